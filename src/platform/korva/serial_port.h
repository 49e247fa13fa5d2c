// A serial line as the instrument link uses it: exclusive open, line settings with MARK and
// SPACE parity (the RS485 bus marks address bytes with the ninth bit), modem-control lines,
// time-outs and a receive queue that can be looked at without reading.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace korva {

enum class SerialParity { None, Mark, Space };

// Why an open failed, so the user can be told the fix.
enum class SerialOpen { Opened, NoDevice, NoPermission, Busy, Failed };

struct SerialTimeouts {
  std::uint32_t readInterval = 0;
  std::uint32_t readTotalMultiplier = 0;
  std::uint32_t readTotalConstant = 0;
  std::uint32_t writeTotalMultiplier = 0;
  std::uint32_t writeTotalConstant = 0;
};

class SerialPort {
 public:
  virtual ~SerialPort() = default;
  // Read and write, exclusive, existing device only.
  virtual SerialOpen open(const std::string& device) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // 8 data bits, 1 stop bit. Bytes already written leave the line first.
  virtual bool setLine(std::uint32_t baud, SerialParity parity) = 0;
  virtual void setQueueSizes(std::size_t receive, std::size_t transmit) = 0;
  virtual void setTimeouts(const SerialTimeouts& timeouts) = 0;
  // Bytes already written leave the line before the lines change.
  virtual bool setModemLines(bool dtr, bool rts) = 0;
  // Bytes received and not yet read.
  virtual std::size_t queued() = 0;
  // Up to out.size() bytes, waiting at most the read time-outs: the count, or -1.
  virtual long read(std::span<std::uint8_t> out) = 0;
  // Waits at most the write time-outs: the count written, or -1.
  virtual long write(std::span<const std::uint8_t> bytes) = 0;
  // Line errors (parity, framing, overrun) since the last call.
  virtual unsigned takeErrors() = 0;
};

// termios on a tty device.
std::unique_ptr<SerialPort> makeSystemSerialPort();

}  // namespace korva
