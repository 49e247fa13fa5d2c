// How the instrument is reached. Read from and stored in the options record.
#pragma once

#include <cstdint>
#include <string>

namespace korva::instrument {

enum class LinkInterface : std::uint8_t { Rs232 = 0, Rs485 = 1, Usb = 2, TcpIp = 3 };

// The port a gateway listens on unless set otherwise.
inline constexpr std::uint16_t kDefaultGatewayPort = 4000;

struct LinkSettings {
  // Kept as the raw byte: an unknown value makes every link operation do nothing.
  std::uint8_t interface = static_cast<std::uint8_t>(LinkInterface::Usb);
  std::uint8_t port = 0;  // 0..8 = "COM1".."COM9"
  std::uint8_t baud = 3;  // 0 2400, 1 9600, 2 19200, 3 38400, other 57600
  std::uint8_t modem = 0;
  std::u16string connectString;     // at most 30 characters
  std::u16string disconnectString;  // at most 30 characters
  std::uint8_t radio = 0;
  std::uint32_t highestRs485Address = 10;
  std::uint32_t tcpAddress = 0;  // IPv4, network byte order as stored
  std::u16string tcpPassword;    // never written to the debug log
  std::uint16_t tcpPort = kDefaultGatewayPort;

  LinkInterface linkInterface() const { return static_cast<LinkInterface>(interface); }
};

}  // namespace korva::instrument
