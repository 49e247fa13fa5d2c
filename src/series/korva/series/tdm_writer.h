// A TDM header writer: the calls that describe a binary data file as one root, channel
// groups and channels, written as a .tdm XML file when the handle is closed.
//
// Every call takes the error variable last and sets it when the call fails (keeping the first
// failure); a property call belongs to the object the latest create call made.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

namespace korva::series::tdm {

enum ByteOrder : int { LittleEndian = 0 };
enum ValueType : int { Float32 = 8 };
enum Property : int { Description = 0, Author = 2, UnitString = 4, Minimum = 5, Maximum = 6 };
enum Error : std::int32_t {
  Ok = 0,
  CannotCreate = 1,      // the header file cannot be written
  NoObject = 2,          // a property before any create call, or one the object does not carry
  BadArgument = 3,       // unknown code, negative size, block number not set up
  CountMismatch = 4,     // more groups or channels than declared, or fewer at the close
  WrongOrder = 5,        // a call out of its place (file after blocks, channel before group ...)
};

struct Document;
struct DocumentDeleter {
  void operator()(Document* d) const;
};
using Handle = std::unique_ptr<Document, DocumentDeleter>;

Handle tdmwOpen(const std::filesystem::path& headerPath, std::int32_t* error);
void tdmwSetupFile(Document& h, std::u16string_view dataFileName, int byteOrder, std::int32_t* error);
// Declares block number k (0, 1, ... in call order): `length` values of `valueType`, the
// first at blockOffset + byteOffset and each next one blockSize bytes further.
void tdmwSetupBlockChannel(Document& h, std::int64_t blockOffset, std::int64_t blockSize, std::int64_t byteOffset,
                           std::int64_t length, int valueType, std::int32_t* error);
void tdmwCreateRoot(Document& h, std::u16string_view name, int groupCount, std::int32_t* error);
void tdmwCreateChannelGroup(Document& h, std::u16string_view name, int channelCount, std::int32_t* error);
// A channel whose values are start + k * step for k = 0 ... length - 1. `representation` 0 is
// the only one known (implicit linear).
void tdmwCreateImplicitChannelDouble(Document& h, std::u16string_view name, std::int64_t length, int representation,
                                     double start, double step, std::int32_t* error);
// A channel whose values are those of block number `block`.
void tdmwCreateChannel(Document& h, std::u16string_view name, int block, std::int32_t* error);
void tdmwAddPropertyString(Document& h, int property, std::u16string_view value, std::int32_t* error);
void tdmwAddPropertyDouble(Document& h, int property, double value, std::int32_t* error);
void tdmwAddCustomPropertyString(Document& h, std::u16string_view name, std::u16string_view value, std::int32_t* error);
// Writes the file (replacing one of the same name) and ends the handle; nothing is written
// after a failed call.
void tdmwClose(Handle h, std::int32_t* error);

// A number as the header writes it: up to 15 significant digits, never by the locale.
std::string formatNumber(double value);

}  // namespace korva::series::tdm
