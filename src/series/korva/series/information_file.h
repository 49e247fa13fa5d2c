// Reading the measurement information file (.MWI) back: the text as UTF-16 whatever it was
// written in, and the search for a labelled value that the TDM header and the DiaDem text
// layout take from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korva::series {

// The test of the first bytes of a text file: UTF-16LE (with or without its byte order mark)
// or 8-bit text. Only the first 100 bytes are looked at.
bool looksLikeUtf16(std::span<const std::uint8_t> bytes);

// The content as UTF-16: read 2 bytes per character when it looks like UTF-16 (the byte order
// mark dropped), else widened byte by byte.
std::u16string decodeInformationText(std::span<const std::uint8_t> bytes);

// The path of the series' information file: the extension replaced by ".MWI".
std::filesystem::path informationFilePath(const std::filesystem::path& seriesPath);
// The whole text, or nullopt when the file cannot be read.
std::optional<std::u16string> readInformationFile(const std::filesystem::path& path);

// The forward search through the text: a label, then the next ":", the blanks behind it,
// and the value up to the next CR (or the end). A value found moves the position behind it;
// a label not found leaves the position where it was.
class InformationSearch {
 public:
  explicit InformationSearch(std::u16string_view text) : text_(text) {}
  std::optional<std::u16string> value(std::u16string_view label, std::u16string_view alternative = {});
  // Puts the position behind the first `lines` lines (each ending with LF), or at the end.
  void skipLines(std::size_t lines);
  std::size_t position() const { return position_; }
  void setPosition(std::size_t position) { position_ = position < text_.size() ? position : text_.size(); }
  std::u16string_view text() const { return text_; }

 private:
  std::optional<std::u16string> valueAfter(std::size_t labelAt, std::size_t labelLength);
  std::u16string_view text_;
  std::size_t position_ = 0;
};

// The display unit of the scan interval ("µsec", "ms", "sec", "min") and the interval
// expressed in it, as the information file writes them.
struct IntervalDisplay {
  std::u16string_view unit;
  std::uint32_t value = 0;
};
IntervalDisplay intervalDisplay(std::uint32_t interval, bool microseconds);

}  // namespace korva::series
