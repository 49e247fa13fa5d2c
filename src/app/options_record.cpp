/*
 * Converts the options between their struct and a fixed-size binary image, and reads and writes
 * that image in the configuration directory. Reading lays the file over an encoded preset and
 * decodes the result; writing encodes the record and replaces the file in one step. Bytes that no
 * field names travel along in the record's kept image, so a read followed by a write preserves
 * them. The IPv4 helpers convert between dotted text and the stored 32-bit form.
 */
#include "korva/app/options_record.h"

#include <algorithm>

#include "korva/files.h"
#include "korva/le.h"
#include "korva/text.h"

namespace korva::app {

namespace {
// Byte positions in the image. They define the file format, so moving one makes existing files
// decode wrongly.
enum Offset : std::size_t {
  Port = 0, Interface = 1, Baud = 2, ExplorerAutoGraph = 3,
  OldFormatFiles = 1564, DisableAutoConnect = 1565, SaveVersion4 = 1566,
  HighestRs485Address = 1568, TcpAddress = 1572, Password = 1576,
  Modem = 1616, ConnectString = 1618, DisconnectString = 1680,
  StandardFileDialogs = 1742, SameForKbfTbf = 1743, TcpPort = 1744, Language = 1764, Radio = 1765,
};
// Text fields take two bytes per unit, so 20 password units from 1576 end at 1616. The checks stop
// the build if a field length and the offset after it disagree.
static_assert(Password + 2 * kPasswordUnits == Modem);
static_assert(ConnectString + 2 * kModemStringUnits == DisconnectString);
static_assert(DisconnectString + 2 * kModemStringUnits == StandardFileDialogs);
static_assert(Radio + 3 == kOptionsRecordSize);
}  // namespace

OptionsImage encodeOptionsRecord(const OptionsRecord& r) {
  // Starting from the kept image carries over the bytes between the named fields; starting from
  // zeros would wipe them on the next save.
  OptionsImage image = r.kept;
  le::put8(image, Port, r.link.port);
  le::put8(image, Interface, r.link.interface);
  le::put8(image, Baud, r.link.baud);
  le::put8(image, ExplorerAutoGraph, r.explorerAutoGraph);
  le::put8(image, OldFormatFiles, r.oldFormatFiles);
  le::put8(image, DisableAutoConnect, r.disableAutoConnect);
  le::put8(image, SaveVersion4, r.saveVersion4);
  le::put32(image, HighestRs485Address, r.link.highestRs485Address);
  le::put32(image, TcpAddress, r.link.tcpAddress);
  writeFixedText(image, Password, kPasswordUnits, r.link.tcpPassword);
  le::put8(image, Modem, r.link.modem);
  writeFixedText(image, ConnectString, kModemStringUnits, r.link.connectString);
  writeFixedText(image, DisconnectString, kModemStringUnits, r.link.disconnectString);
  le::put8(image, StandardFileDialogs, r.standardFileDialogs);
  le::put8(image, SameForKbfTbf, r.sameForKbfTbf);
  // The default port is written as 0, and decoding turns 0 back into the default. Both sides must
  // keep this pairing.
  le::put16(image, TcpPort, r.link.tcpPort == instrument::kDefaultGatewayPort ? 0 : r.link.tcpPort);
  le::put8(image, Language, r.language);
  le::put8(image, Radio, r.link.radio);
  return image;
}

// Takes the values as they stand, without range checks, so users of codes such as port, interface
// and baud must bound them themselves.
OptionsRecord decodeOptionsRecord(std::span<const std::uint8_t, kOptionsRecordSize> image) {
  OptionsRecord r;
  std::copy(image.begin(), image.end(), r.kept.begin());
  r.link.port = le::u8(image, Port);
  r.link.interface = le::u8(image, Interface);
  r.link.baud = le::u8(image, Baud);
  r.explorerAutoGraph = le::u8(image, ExplorerAutoGraph);
  r.oldFormatFiles = le::u8(image, OldFormatFiles);
  r.disableAutoConnect = le::u8(image, DisableAutoConnect);
  r.saveVersion4 = le::u8(image, SaveVersion4);
  r.link.highestRs485Address = le::u32(image, HighestRs485Address);
  r.link.tcpAddress = le::u32(image, TcpAddress);
  r.link.tcpPassword = readFixedText(image, Password, kPasswordUnits);
  r.link.modem = le::u8(image, Modem);
  r.link.connectString = readFixedText(image, ConnectString, kModemStringUnits);
  r.link.disconnectString = readFixedText(image, DisconnectString, kModemStringUnits);
  r.standardFileDialogs = le::u8(image, StandardFileDialogs);
  r.sameForKbfTbf = le::u8(image, SameForKbfTbf);
  const std::uint16_t port = le::u16(image, TcpPort);
  r.link.tcpPort = port == 0 ? instrument::kDefaultGatewayPort : port;
  r.language = le::u8(image, Language);
  r.link.radio = le::u8(image, Radio);
  return r;
}

OptionsRecord readOptionsRecord(const std::filesystem::path& configDir, const OptionsRecord& preset) {
  // The preset fills the image first, so whatever the read does not overwrite keeps the preset's
  // value.
  auto image = encodeOptionsRecord(preset);
  readFileOver(configDir / kOptionsFile, image);
  return decodeOptionsRecord(image);
}

bool writeOptionsRecord(const std::filesystem::path& configDir, const OptionsRecord& record) {
  // Mode 0600 limits the file to its owner, as the record includes the TCP/IP password.
  return atomicReplace(configDir / kOptionsFile, encodeOptionsRecord(record), 0600);
}

// Accepts exactly four decimal octets separated by dots, with no blanks, so callers trim first.
// Leading zeros are plain decimal: "010" is 10.
std::optional<std::uint32_t> parseIpv4(std::u16string_view text) {
  constexpr std::nullopt_t kNone = std::nullopt;
  std::array<std::uint8_t, 4> octets{};
  std::size_t i = 0;
  for (std::size_t n = 0; n < 4; ++n) {
    if (n > 0) {
      if (i >= text.size() || text[i] != u'.') return kNone;
      ++i;
    }
    unsigned value = 0;
    std::size_t digits = 0;
    // Up to four digits are read so that a fourth one is seen and refused below, while the value
    // stays under 10000 and cannot overflow.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 4; ++i, ++digits)
      value = value * 10 + (text[i] - u'0');
    if (digits == 0 || digits > 3 || value > 255) return kNone;
    octets[n] = static_cast<std::uint8_t>(value);
  }
  // Anything after the fourth octet, such as a port suffix, makes the whole text invalid.
  if (i != text.size()) return kNone;
  return storedAddress(octets);
}

std::u16string formatIpv4(std::uint32_t stored) {
  return format(u"%u.%u.%u.%u", stored & 0xFF, (stored >> 8) & 0xFF, (stored >> 16) & 0xFF, stored >> 24);
}

}  // namespace korva::app
