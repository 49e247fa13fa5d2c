// A TCP stream to an instrument gateway: connect, then non-blocking send and receive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace korva {

class TcpSocket {
 public:
  virtual ~TcpSocket() = default;
  // A dotted IPv4 address. Gives up after `timeoutMs`, calling `waited` every few dozen
  // milliseconds meanwhile. False when no connection is made.
  virtual bool connect(const std::string& address, std::uint16_t port, std::uint32_t timeoutMs,
                       const std::function<void()>& waited = nullptr) = 0;
  virtual bool isOpen() const = 0;
  virtual void close() = 0;
  // The count sent (all of it unless the peer is gone), or -1.
  virtual long send(std::span<const std::uint8_t> bytes) = 0;
  // What has arrived, without waiting: the count, 0 when nothing has, -1 when the peer has gone.
  virtual long receive(std::span<std::uint8_t> out) = 0;
};

// BSD sockets.
std::unique_ptr<TcpSocket> makeSystemTcpSocket();

}  // namespace korva
