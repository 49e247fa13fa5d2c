#include "korva/instrument/link.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "korva/text.h"

namespace korva::instrument {

std::u16string portName(int index) { return format(u"COM%d", index + 1); }

std::string dottedAddress(std::uint32_t a) {
  return std::to_string(a & 0xFF) + "." + std::to_string((a >> 8) & 0xFF) + "." + std::to_string((a >> 16) & 0xFF) +
         "." + std::to_string(a >> 24);
}

bool parseDottedAddress(std::string_view text, std::uint32_t& address) {
  std::uint32_t result = 0;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (int octet = 0; octet < 4; ++octet) {
    unsigned value = 0;
    auto [next, ec] = std::from_chars(p, end, value);
    if (ec != std::errc() || next == p || value > 255) return false;
    result |= value << (8 * octet);
    p = next;
    if (octet < 3) {
      if (p == end || *p != '.') return false;
      ++p;
    }
  }
  if (p != end) return false;
  address = result;
  return true;
}

Link::Link(UserInterface& ui, Clock& clock, DebugLog& log, const lang::Language& language,
           const lang::MessageFile& messages, DeviceInfo& device)
    : ui_(ui), clock_(clock), log_(log), language_(language), messages_(messages), device_(device) {}

Link::~Link() {
  if (rs232_) rs232_->close();
  if (rs485_) rs485_->close();
  if (tcp_) tcp_->close();
}

void Link::report(int message) { lang::showError(ui_, language_, messages_, message); }

void Link::waitSince(std::uint64_t since, std::uint32_t ms) {
  std::uint64_t now = clock_.ticks();
  if (now < since + ms) clock_.sleep(static_cast<std::uint32_t>(since + ms - now));
}

std::unique_ptr<SerialPort> Link::openSerialPort(std::u16string_view transport) {
  std::string path = devices.portPath ? devices.portPath(settings.port) : std::string();
  if (path.empty() || !devices.serialPort) return nullptr;
  std::unique_ptr<SerialPort> port = devices.serialPort();
  if (!port || !port->open(path)) return nullptr;
  log_.log(std::u16string(transport) + u": open " + portName(settings.port) + u" " + fromUtf8(path));
  port->setQueueSizes(2500, 500);
  return port;
}

void Link::discardQueued(SerialPort& port) {
  std::uint8_t scratch[2000];
  for (int rounds = 0; rounds < 100; ++rounds) {
    std::size_t n = port.queued();
    if (n == 0) return;
    if (port.read(std::span(scratch, std::min(n, sizeof scratch))) <= 0) return;
  }
}

int Link::open() {
  LinkCursor cursor(ui_);
  switch (settings.linkInterface()) {
    case LinkInterface::Rs232:
      if (rs232Open()) return 1;
      report(4);
      return 0;
    case LinkInterface::Rs485:
      if (rs485Open()) return 1;
      report(4);
      return 0;
    case LinkInterface::Usb:
      // The USB transport is not available in this build.
      report(114);
      return 0;
    case LinkInterface::TcpIp: {
      int r = tcpOpen();
      if (r == 1) return 1;
      report(r == 0 ? 80 : 98);
      return 0;
    }
  }
  return 0;
}

void Link::close() {
  rs232Close();
  rs485Close();
  tcpClose();
  device_.connected = 0;
}

int Link::transact(int length, int timeoutMs) {
  LinkCursor cursor(ui_);
  switch (settings.linkInterface()) {
    case LinkInterface::Rs232: return rs232Transact(length, timeoutMs);
    case LinkInterface::Rs485: return rs485Transact(length, timeoutMs);
    case LinkInterface::TcpIp: return tcpTransact(length, timeoutMs);
    case LinkInterface::Usb: break;
  }
  return 0;
}

bool Link::sendCommand(int length) {
  switch (settings.linkInterface()) {
    case LinkInterface::Rs232: return rs232SendFrame(length);
    case LinkInterface::Rs485: return rs485SendFrame(length);
    case LinkInterface::TcpIp: return tcpSendFrame(length);
    case LinkInterface::Usb: break;
  }
  return false;
}

int Link::receiveAnswer() {
  int r = 0;
  switch (settings.linkInterface()) {
    case LinkInterface::Rs232: r = rs232ReceiveFrame(); break;
    case LinkInterface::Rs485: return -1;
    case LinkInterface::TcpIp: r = tcpReceiveFrame(); break;
    case LinkInterface::Usb: break;
  }
  return r < -1 ? 0 : r;
}

void Link::reset() {
  bool tcp = settings.linkInterface() == LinkInterface::TcpIp;
  int attempts = tcp ? 1 : 5;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (settings.linkInterface() == LinkInterface::Rs232 && rs232_) discardQueued(*rs232_);
    command[0] = 'B';
    bool sent = sendCommand(1);
    if (sent && !tcp) return;
    clock_.sleep(25);
    if (tcp) {
      clock_.sleep(100);
      tcpReceiveFrame();
    }
  }
}

}  // namespace korva::instrument
