/*
 * Puts a simulated peer behind the serial port and TCP socket interfaces. Written bytes reach the
 * peer at once with the clock's time, and replies are fetched when the caller polls, as far as
 * they are due by then. What was sent is also recorded with its time.
 */
#include "korva/sim/doubles.h"

#include <algorithm>

namespace korva::sim {

SerialOpen SimSerialPort::open(const std::string& device) {
  // The name is checked first, so a foreign device gives NoDevice even while this port is open.
  if (device != device_) return SerialOpen::NoDevice;
  if (open_) return SerialOpen::Busy;
  open_ = true;
  openedDevice = device;
  ++opens;
  // Bytes left from an earlier opening must not show up in the new one.
  received_.clear();
  return SerialOpen::Opened;
}

bool SimSerialPort::setLine(std::uint32_t b, SerialParity p) {
  if (!open_) return false;
  baud = b;
  parity = p;
  return true;
}

bool SimSerialPort::setModemLines(bool d, bool r) {
  if (!open_) return false;
  dtr = d;
  rts = r;
  return true;
}

void SimSerialPort::pull() {
  for (std::uint8_t b : peer_.takeDue(clock_.ticks())) received_.push_back(b);
}

std::size_t SimSerialPort::queued() {
  if (!open_) return 0;
  pull();
  return received_.size();
}

long SimSerialPort::read(std::span<std::uint8_t> out) {
  if (!open_) return -1;
  pull();
  std::size_t n = std::min(out.size(), received_.size());
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = received_.front();
    received_.pop_front();
  }
  return static_cast<long>(n);
}

long SimSerialPort::write(std::span<const std::uint8_t> bytes) {
  if (!open_) return -1;
  // A simulated write failure returns 0, unlike the -1 of a closed port, and neither records the
  // bytes nor passes them on.
  if (failWrites) return 0;
  std::uint64_t now = clock_.ticks();
  for (std::uint8_t b : bytes) written.push_back({b, parity, rts, now});
  peer_.fromPc(bytes, now);
  return static_cast<long>(bytes.size());
}

bool SimTcpSocket::connect(const std::string& address, std::uint16_t port, std::uint32_t,
                           const std::function<void()>&) {
  // Only the loopback gateway listens.
  if (address != "127.0.0.1" || port != port_) return false;
  open_ = true;
  peer_.connected(clock_.ticks());
  return true;
}

long SimTcpSocket::send(std::span<const std::uint8_t> bytes) {
  if (!open_ || peer_.closed()) return -1;
  std::uint64_t now = clock_.ticks();
  sent.insert(sent.end(), bytes.begin(), bytes.end());
  sendTimes.push_back(now);
  peer_.fromPc(bytes, now);
  return static_cast<long>(bytes.size());
}

long SimTcpSocket::receive(std::span<std::uint8_t> out) {
  if (!open_) return -1;
  auto due = peer_.takeDue(clock_.ticks());
  // More than fits stays for the next receive.
  pending_.insert(pending_.end(), due.begin(), due.end());
  // Replies still pending are delivered before the peer's closing is reported as -1.
  if (pending_.empty()) return peer_.closed() ? -1 : 0;
  std::size_t n = std::min(out.size(), pending_.size());
  std::copy_n(pending_.begin(), n, out.begin());
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(n));
  return static_cast<long>(n);
}

}  // namespace korva::sim
