// The options record: one 1768-byte record for the whole run, the exact image of
// KORVAmon_opt.sys. It holds the link settings, the TCP/IP address, port and password, the
// yes/no program options and the language code. The port sits in two bytes that records of
// older versions leave zero, which reads as the gateway's own port.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "korva/instrument/link_settings.h"

namespace korva::app {

inline constexpr std::size_t kOptionsRecordSize = 1768;
inline constexpr char kOptionsFile[] = "KORVAmon_opt.sys";
using OptionsImage = std::array<std::uint8_t, kOptionsRecordSize>;

// Field lengths in UTF-16 units, terminator included.
inline constexpr std::size_t kPasswordUnits = 20;
inline constexpr std::size_t kModemStringUnits = 31;

// The instrument address of a new record: a fixed private address the user replaces in the
// options dialog. Octet i is byte i of the stored address.
inline constexpr std::array<std::uint8_t, 4> kDefaultInstrumentAddress{192, 168, 100, 10};
// The stored form of an address: octets in network order, read as a little-endian u32.
constexpr std::uint32_t storedAddress(std::array<std::uint8_t, 4> octets) {
  return octets[0] | (octets[1] << 8) | (octets[2] << 16) | (static_cast<std::uint32_t>(octets[3]) << 24);
}

struct OptionsRecord {
  instrument::LinkSettings link{.tcpAddress = storedAddress(kDefaultInstrumentAddress)};
  std::uint8_t explorerAutoGraph = 1;     // open MWF files from the file manager with an automatic description
  std::uint8_t oldFormatFiles = 0;        // old format files for the software (P1 for p1 and P1)
  std::uint8_t disableAutoConnect = 0;    // no automatic connection to a USB instrument
  std::uint8_t saveVersion4 = 0;          // save MWF files in the version 4 layout (no Unicode)
  std::uint8_t standardFileDialogs = 1;   // the desktop's file dialogs instead of the program's own
  std::uint8_t sameForKbfTbf = 0;         // ... also for KBF/TBF files
  std::uint8_t language = 0;              // 0 German, 1 English, 2 French, 3 Italian, 4 Russian
  // The reserved bytes as read, so that a rewrite keeps what a newer version stored there.
  OptionsImage kept{};

};

OptionsImage encodeOptionsRecord(const OptionsRecord& record);
OptionsRecord decodeOptionsRecord(std::span<const std::uint8_t, kOptionsRecordSize> image);

// `preset` overlaid with up to 1768 bytes of the file; a missing file leaves the preset.
OptionsRecord readOptionsRecord(const std::filesystem::path& configDir, const OptionsRecord& preset = {});
// WriteOptionsRecord: replaces the file whole, readable by the user only (it holds the
// password). False (old file intact) on failure; callers do not report it.
bool writeOptionsRecord(const std::filesystem::path& configDir, const OptionsRecord& record);

// Dotted decimal text to the stored address; nullopt when the text is no valid address
// (a port behind it included).
std::optional<std::uint32_t> parseIpv4(std::u16string_view text);
std::u16string formatIpv4(std::uint32_t stored);

}  // namespace korva::app
