// A serial port and a TCP socket wired to a simulated peer: bytes the link writes reach the
// peer at once, and the peer's bytes become readable when the clock reaches their time.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "korva/clock.h"
#include "korva/serial_port.h"
#include "korva/sim/peers.h"
#include "korva/tcp_socket.h"

namespace korva::sim {

class SimSerialPort final : public SerialPort {
 public:
  struct Written {
    std::uint8_t byte;
    SerialParity parity;  // the line's parity when the byte went out
    bool rts;
    std::uint64_t time;
  };

  SimSerialPort(Peer& peer, Clock& clock, std::string device = "/dev/ttySIM0")
      : peer_(peer), clock_(clock), device_(std::move(device)) {}

  SerialOpen open(const std::string& device) override;
  void close() override { open_ = false; }
  bool isOpen() const override { return open_; }
  bool setLine(std::uint32_t baud, SerialParity parity) override;
  void setQueueSizes(std::size_t, std::size_t) override {}
  void setTimeouts(const SerialTimeouts& t) override { timeouts = t; }
  bool setModemLines(bool dtr, bool rts) override;
  std::size_t queued() override;
  long read(std::span<std::uint8_t> out) override;
  long write(std::span<const std::uint8_t> bytes) override;
  unsigned takeErrors() override { return 0; }

  // What the link did to the line, for tests.
  std::vector<Written> written;
  std::string openedDevice;
  std::uint32_t baud = 0;
  SerialParity parity = SerialParity::None;
  bool dtr = false;
  bool rts = false;
  SerialTimeouts timeouts{};
  int opens = 0;
  bool failWrites = false;  // every write transfers nothing, as on a line that is gone

 private:
  void pull();
  Peer& peer_;
  Clock& clock_;
  std::string device_;
  bool open_ = false;
  std::deque<std::uint8_t> received_;
};

class SimTcpSocket final : public TcpSocket {
 public:
  SimTcpSocket(Peer& peer, Clock& clock, std::uint16_t port) : peer_(peer), clock_(clock), port_(port) {}
  bool connect(const std::string& address, std::uint16_t port, std::uint32_t timeoutMs,
               const std::function<void()>& waited = nullptr) override;
  bool isOpen() const override { return open_; }
  void close() override { open_ = false; }
  long send(std::span<const std::uint8_t> bytes) override;
  long receive(std::span<std::uint8_t> out) override;

  std::vector<std::uint8_t> sent;  // everything the link sent, for tests
  std::vector<std::uint64_t> sendTimes;

 private:
  Peer& peer_;
  Clock& clock_;
  std::uint16_t port_;
  bool open_ = false;
  std::vector<std::uint8_t> pending_;
};

}  // namespace korva::sim
