/*
 * Turns a link setting into a transport and supplies what the serial transports share.
 * makeTransport picks the class from the interface value and falls back to a transport that does
 * nothing, so the caller gets an object either way. openPort gets a path and a port object from
 * the device settings, keeps the port in port_ until closePort, and turns a failed open into a
 * message number. The address helpers keep an IPv4 address with its first octet in the lowest
 * byte.
 */
#include "korva/instrument/transport.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "korva/instrument/transports.h"
#include "korva/instrument/usb.h"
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

namespace {

// An interface value the program does not know: nothing opens, nothing is said.
class NoTransport final : public Transport {
 public:
  int open() override { return -1; }
  void close() override {}
  bool isOpen() const override { return false; }
  bool send(int) override { return false; }
  int receive() override { return 0; }
  int transact(int, int) override { return 0; }
  void reset() override {}
};

}  // namespace

std::unique_ptr<Transport> makeTransport(LinkInterface via, const TransportContext& context) {
  switch (via) {
    case LinkInterface::Rs232: return std::make_unique<Rs232Transport>(context);
    case LinkInterface::Rs485: return std::make_unique<Rs485Transport>(context);
    case LinkInterface::Usb: return std::make_unique<UsbTransport>(context);
    case LinkInterface::TcpIp: return std::make_unique<TcpTransport>(context);
  }
  return std::make_unique<NoTransport>();
}

int SerialTransportBase::openPort(std::u16string_view name) {
  const LinkDevices& devices = c_.devices;
  int index = c_.settings.port;
  std::string path = devices.portPath ? devices.portPath(index) : std::string();
  if (path.empty() || !devices.serialPort) return PortCannotBeOpenedMessage;
  port_ = devices.serialPort();
  const SerialOpen opened = port_ ? port_->open(path) : SerialOpen::Failed;
  if (opened != SerialOpen::Opened) {
    // Drops the port that failed, so that closePort and discardQueued do not find one that never
    // opened.
    port_.reset();
    switch (opened) {
      case SerialOpen::NoDevice: return PortMissingMessage;
      case SerialOpen::NoPermission: return PortPermissionMessage;
      case SerialOpen::Busy: return PortBusyMessage;
      default: return PortCannotBeOpenedMessage;
    }
  }
  c_.log.log(std::u16string(name) + u": open " + portName(index) + u" " + fromUtf8(path));
  port_->setQueueSizes(2500, 500);
  return 0;
}

void SerialTransportBase::closePort() {
  if (port_) port_->close();
  port_.reset();
}

// Pauses only for what is left of the interval: with since 1000, ms 50 and the clock at 1020 it
// waits 30, and from 1050 on not at all.
void SerialTransportBase::waitSince(std::uint64_t since, std::uint32_t ms) {
  std::uint64_t now = c_.clock.ticks();
  if (now < since + ms) c_.pause(static_cast<std::uint32_t>(since + ms - now));
}

// Needs an open port. The round limit ends the loop after at most 200000 bytes, even if the other
// side keeps sending.
void SerialTransportBase::discardQueued() {
  std::uint8_t scratch[2000];
  for (int rounds = 0; rounds < 100; ++rounds) {
    std::size_t n = port_->queued();
    if (n == 0) return;
    if (port_->read(std::span(scratch, std::min(n, sizeof scratch))) <= 0) return;
  }
}

}  // namespace korva::instrument
