// The transports of the link. Callers go through `Transport`; the RS485 functions of the bus
// and the tests reach the line-specific steps through the concrete classes.
#pragma once

#include <memory>
#include <vector>

#include "korva/instrument/transport.h"

namespace korva::instrument {

// Shared by the two serial lines: the port of the configured number, and waits through the
// context's clock that tell the events they waited.
class SerialTransportBase : public Transport {
 public:
  explicit SerialTransportBase(const TransportContext& context) : c_(context) {}
  // Only the port: a modem is hung up by close(), never on the way out.
  ~SerialTransportBase() override { closePort(); }
  bool isOpen() const override { return port_ && port_->isOpen(); }
  SerialPort* port() { return port_.get(); }

 protected:
  // The port, open, with its queues: 0, or the port message that says why not.
  int openPort(std::u16string_view name);
  void closePort();
  void waitSince(std::uint64_t since, std::uint32_t ms);
  void discardQueued();

  TransportContext c_;
  std::unique_ptr<SerialPort> port_;
};

// RS232: DLE frames with ACK/NAK, optionally through a dial-up modem or a radio link.
class Rs232Transport final : public SerialTransportBase {
 public:
  using SerialTransportBase::SerialTransportBase;
  int open() override;
  void close() override;
  bool send(int length) override { return sendFrame(length); }
  int receive() override;
  int transact(int length, int timeoutMs) override;
  void reset() override;

  bool sendFrame(int length);
  // n > 0, 0 nothing, -1 corrupt (NAK sent), -2 the instrument sent NAK.
  int receiveFrame();

 private:
  void hangUp();
  std::uint64_t lastSend_ = 0;
};

// RS485: 9600 baud, the address byte marked by MARK parity; command header in command[0..3].
class Rs485Transport final : public SerialTransportBase {
 public:
  using SerialTransportBase::SerialTransportBase;
  int open() override;
  void close() override { closePort(); }
  // The header's length is filled in and the check byte added.
  bool send(int n) override { return sendFrame(n); }
  // Bus answers are polled with receiveFrame by the bus functions: a plain poll is not one.
  int receive() override { return -1; }
  int transact(int n, int timeoutMs) override;
  void reset() override;

  bool sendFrame(int n);
  // The bytes as they stand, without length and check byte.
  bool sendRaw(int n);
  // n > 0 (whole frame), 0 nothing or "?" or not for us, -1 corrupt or too slow, -2 refusal.
  int receiveFrame();
  // Polls receiveFrame until it gives something or `timeoutMs` have passed since `since`:
  // its result, or 0 when nothing came.
  int pollFrame(std::uint64_t since, int timeoutMs);

 private:
  // Sends command[0] marked, then command[1..n) spaced; false when a byte does not go out.
  bool sendMarked(std::span<const std::uint8_t> frame, bool reopenOnAddressFailure);
  void rest();
  std::uint64_t lastSend_ = 0;
};

// TCP/IP: DLE frames without acknowledgements, after a password.
class TcpTransport final : public Transport {
 public:
  explicit TcpTransport(const TransportContext& context) : c_(context) {}
  ~TcpTransport() override { close(); }
  int open() override;
  void close() override;
  bool isOpen() const override { return socket_ && socket_->isOpen(); }
  bool send(int length) override;
  int receive() override {
    int r = receiveFrame();
    return r < -1 ? 0 : r;
  }
  int transact(int length, int timeoutMs) override;
  void reset() override;

  // n > 0, 0 nothing or "?", -1 corrupt or unfinished, -2 the byte 0xAA, -3 the byte 0xFF.
  int receiveFrame();
  bool extraPause = false;  // the next transact waits 1000 ms after sending
  // After a stream: the gateway is asked "?" so that what it still held is taken away.
  int probeGateway() { return probe(); }

 private:
  // n > 0 the instrument answered the probe, 0 the gateway said no, -1 nothing sound came.
  int probe();
  TransportContext c_;
  std::unique_ptr<TcpSocket> socket_;
  std::vector<std::uint8_t> pending_;  // received bytes after the last decoded frame
  std::uint64_t lastSend_ = 0;
};


}  // namespace korva::instrument
