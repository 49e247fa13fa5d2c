/*
 * Drives a serial line through termios, with time-outs kept by poll() rather than by the driver.
 * The descriptor is non-blocking, so reading and writing take what they can at once and then wait
 * for the rest of their time limit. A port must be opened before the line is set or data moves;
 * without a descriptor those calls fail or report nothing. One port object holds one descriptor,
 * and opening again closes the former one first.
 */
#include "korva/serial_port.h"

#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

namespace korva {

namespace {

speed_t speedFor(std::uint32_t baud) {
  switch (baud) {
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    // B0 means hang up to termios and is no usable speed here, so it serves as the mark for an
    // unsupported rate; setLine() refuses it before touching the port.
    default: return B0;
  }
}

// Taken from the steady clock, so a change of the system time neither stretches nor cuts a
// time-out.
std::uint64_t nowMs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

class TermiosSerialPort final : public SerialPort {
 public:
  ~TermiosSerialPort() override { close(); }

  SerialOpen open(const std::string& device) override {
    close();
    // O_NONBLOCK keeps the open from waiting for a carrier and leaves all waiting to poll();
    // O_NOCTTY keeps the port from becoming the program's controlling terminal.
    int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      switch (errno) {
        case ENOENT:
        case ENODEV:
        case ENXIO: return SerialOpen::NoDevice;  // ENXIO: the node is there, the adapter is not
        case EACCES:
        case EPERM: return SerialOpen::NoPermission;
        case EBUSY: return SerialOpen::Busy;  // another program's TIOCEXCL
        default: return SerialOpen::Failed;
      }
    }
    // Exclusive: a second program (or a second open here) must not share the line. Root gets
    // past another program's TIOCEXCL, so the flag is asked as well.
    int exclusive = 0;
    // The flock belongs to this one open, so it also refuses a second open inside the same
    // process. It ends when the descriptor is closed.
    const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0 || (::ioctl(fd, TIOCGEXCL, &exclusive) == 0 && exclusive);
    if (busy || !isatty(fd)) {
      ::close(fd);
      return busy ? SerialOpen::Busy : SerialOpen::Failed;
    }
    ::ioctl(fd, TIOCEXCL);
    fd_ = fd;
    return SerialOpen::Opened;
  }

  void close() override {
    if (fd_ < 0) return;
    ::ioctl(fd_, TIOCNXCL);
    ::close(fd_);
    fd_ = -1;
  }

  bool isOpen() const override { return fd_ >= 0; }

  bool setLine(std::uint32_t baud, SerialParity parity) override {
    if (fd_ < 0) return false;
    speed_t speed = speedFor(baud);
    if (speed == B0) return false;
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return false;
    cfmakeraw(&t);
    // The old settings may come from another program, so size, stop bits, parity and flow control
    // are cleared before the wanted ones are set.
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // CMSPAR makes the parity bit constant instead of computed: with PARODD it is 1 (mark),
    // without it 0 (space).
    if (parity != SerialParity::None) t.c_cflag |= PARENB | CMSPAR;
    if (parity == SerialParity::Mark) t.c_cflag |= PARODD;
    // Answers on the bus arrive with the other parity than the one we send with; checking
    // input parity would turn every such byte into 0, so received bytes are kept as they are.
    t.c_iflag &= ~(INPCK | PARMRK | IGNPAR);
    // With both at zero a read returns at once with what is there, even nothing; read() does the
    // timing itself.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    // TCSADRAIN lets bytes already written leave with the old speed and parity before the new ones
    // apply. Switching at once could change the parity bit of bytes still waiting.
    return tcsetattr(fd_, TCSADRAIN, &t) == 0;
  }

  void setQueueSizes(std::size_t, std::size_t) override {}  // the kernel's buffers are larger

  void setTimeouts(const SerialTimeouts& timeouts) override { timeouts_ = timeouts; }

  bool setModemLines(bool dtr, bool rts) override {
    if (fd_ < 0) return false;
    // Bytes still on their way go out before the lines change, which matters when a line switches
    // the direction of a transceiver.
    tcdrain(fd_);
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) bits = 0;
    bits = dtr ? (bits | TIOCM_DTR) : (bits & ~TIOCM_DTR);
    bits = rts ? (bits | TIOCM_RTS) : (bits & ~TIOCM_RTS);
    // A pseudo-terminal has no modem lines; that is no reason to fail the link.
    if (::ioctl(fd_, TIOCMSET, &bits) != 0 && errno != ENOTTY && errno != EINVAL) return false;
    return true;
  }

  std::size_t queued() override {
    if (fd_ < 0) return 0;
    int n = 0;
    if (::ioctl(fd_, FIONREAD, &n) != 0 || n < 0) return 0;
    return static_cast<std::size_t>(n);
  }

  long read(std::span<std::uint8_t> out) override {
    if (fd_ < 0) return -1;
    if (out.empty()) return 0;
    // The limit grows with the size asked for: a constant of 50 and a multiplier of 2 give 70 ms
    // for 10 bytes. With both at zero the read takes what is there and does not wait.
    std::uint64_t limit = timeouts_.readTotalConstant +
                          static_cast<std::uint64_t>(timeouts_.readTotalMultiplier) * out.size();
    std::uint64_t start = nowMs();
    std::size_t got = 0;
    while (got < out.size()) {
      ssize_t r = ::read(fd_, out.data() + got, out.size() - got);
      if (r > 0) {
        got += static_cast<std::size_t>(r);
        // Goes on without looking at the clock, so bytes already received are collected even when
        // the limit has passed.
        continue;
      }
      if (r < 0 && errno != EAGAIN && errno != EINTR) return got ? static_cast<long>(got) : -1;
      std::uint64_t elapsed = nowMs() - start;
      if (elapsed >= limit) break;
      std::uint64_t wait = limit - elapsed;
      // Between bytes, the interval time-out ends the read early.
      if (got > 0 && timeouts_.readInterval > 0 && wait > timeouts_.readInterval) wait = timeouts_.readInterval;
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, static_cast<int>(wait));
      // Some bytes came and then silence for the interval or the rest of the limit: what was read
      // is the result. With nothing read yet, the loop goes round and the check of the total limit
      // ends it.
      if (ready == 0 && got > 0) break;
      if (ready < 0 && errno != EINTR) break;
    }
    return static_cast<long>(got);
  }

  long write(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return -1;
    std::uint64_t limit = timeouts_.writeTotalConstant +
                          static_cast<std::uint64_t>(timeouts_.writeTotalMultiplier) * bytes.size();
    // Unlike in read(), zero does not mean "do not wait": a full output buffer gets up to a second
    // to drain.
    if (limit == 0) limit = 1000;
    std::uint64_t start = nowMs();
    std::size_t done = 0;
    while (done < bytes.size()) {
      ssize_t r = ::write(fd_, bytes.data() + done, bytes.size() - done);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
        continue;
      }
      // After a partial write the count is returned instead of the error, so the caller knows how
      // much went out.
      if (r < 0 && errno != EAGAIN && errno != EINTR) return done ? static_cast<long>(done) : -1;
      std::uint64_t elapsed = nowMs() - start;
      if (elapsed >= limit) break;
      pollfd p{fd_, POLLOUT, 0};
      ::poll(&p, 1, static_cast<int>(limit - elapsed));
    }
    return static_cast<long>(done);
  }

  // Bit 0 framing, bit 1 parity, bit 2 overrun; drivers without counters report none.
  unsigned takeErrors() override {
    if (fd_ < 0) return 0;
    serial_icounter_struct c{};
    if (::ioctl(fd_, TIOCGICOUNT, &c) != 0) return 0;
    // The driver's counters only add up, so each is compared with its value at the last call. If
    // frame goes from 3 to 5 and the others stand still, the result is 1; how many errors there
    // were is not told.
    unsigned errors = (c.frame != counts_.frame ? 1u : 0u) | (c.parity != counts_.parity ? 2u : 0u) |
                      (c.overrun + c.buf_overrun != counts_.overrun + counts_.buf_overrun ? 4u : 0u);
    counts_ = c;
    return errors;
  }

 private:
  int fd_ = -1;
  SerialTimeouts timeouts_{};
  serial_icounter_struct counts_{};
};

}  // namespace

std::unique_ptr<SerialPort> makeSystemSerialPort() { return std::make_unique<TermiosSerialPort>(); }

}  // namespace korva
