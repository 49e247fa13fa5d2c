// The termios and socket implementations on a pseudo-terminal and a loopback socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "korva/serial_port.h"
#include "korva/tcp_socket.h"

namespace korva {
namespace {

struct Pty {
  int master = -1;
  std::string slave;
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master >= 0 && grantpt(master) == 0 && unlockpt(master) == 0) slave = ptsname(master);
  }
  ~Pty() {
    if (master >= 0) ::close(master);
  }
  std::vector<std::uint8_t> readMaster(std::size_t n) {
    std::vector<std::uint8_t> got;
    for (int rounds = 0; got.size() < n && rounds < 100; ++rounds) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      std::uint8_t b[64];
      ssize_t r = ::read(master, b, sizeof b);
      if (r > 0) got.insert(got.end(), b, b + r);
    }
    return got;
  }
};

TEST(SystemSerialPort, ExclusiveRawLineBothWays) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  auto port = makeSystemSerialPort();
  ASSERT_EQ(port->open(pty.slave), SerialOpen::Opened);
  EXPECT_EQ(makeSystemSerialPort()->open(pty.slave), SerialOpen::Busy);  // a second holder is refused
  ASSERT_TRUE(port->setLine(9600, SerialParity::None));
  EXPECT_FALSE(port->setLine(12345, SerialParity::None));
  EXPECT_TRUE(port->setLine(9600, SerialParity::Mark));
  EXPECT_TRUE(port->setModemLines(true, false));
  port->setTimeouts({.readInterval = 2, .readTotalMultiplier = 2, .readTotalConstant = 5,
                     .writeTotalMultiplier = 2, .writeTotalConstant = 100});

  // Raw: CR, LF, DLE and 0xFF pass untouched.
  const std::vector<std::uint8_t> bytes = {0x10, 0x0D, 0x0A, 0x03, 0xFF, 0x00};
  EXPECT_EQ(port->write(bytes), 6);
  EXPECT_EQ(pty.readMaster(6), bytes);
  ASSERT_EQ(::write(pty.master, bytes.data(), bytes.size()), 6);
  for (int rounds = 0; port->queued() < 6 && rounds < 100; ++rounds) usleep(1000);
  EXPECT_EQ(port->queued(), 6u);
  std::vector<std::uint8_t> in(10);
  EXPECT_EQ(port->read(std::span(in).first(4)), 4);
  EXPECT_EQ(port->read(in), 2);
  EXPECT_EQ(in[0], 0xFF);
  EXPECT_EQ(in[1], 0x00);
  EXPECT_EQ(port->read(in), 0);  // nothing there: the read time-out ends it
  port->close();
  EXPECT_EQ(makeSystemSerialPort()->open(pty.slave), SerialOpen::Opened);
}

// The reason of a failed open, so the user is told the fix.
TEST(SystemSerialPort, FailedOpenSaysWhy) {
  EXPECT_EQ(makeSystemSerialPort()->open("/dev/korvamon-no-such-port"), SerialOpen::NoDevice);
  EXPECT_EQ(makeSystemSerialPort()->open("/dev/null"), SerialOpen::Failed);  // no serial line

  // Another program holds the line with TIOCEXCL only (no lock): refused even for root.
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  const int holder = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  EXPECT_EQ(makeSystemSerialPort()->open(pty.slave), SerialOpen::Busy);
  ::ioctl(holder, TIOCNXCL);
  EXPECT_EQ(makeSystemSerialPort()->open(pty.slave), SerialOpen::Opened);
  ::close(holder);
}

// A line the user may not open: the file mode does not stop root, so a child that is root
// becomes an unprivileged user first.
TEST(SystemSerialPort, FailedOpenWithoutPermission) {
  Pty pty;
  ASSERT_FALSE(pty.slave.empty());
  ASSERT_EQ(::chmod(pty.slave.c_str(), 0), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::getuid() == 0 && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) _exit(99);
    _exit(static_cast<int>(makeSystemSerialPort()->open(pty.slave)));
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 99) GTEST_SKIP() << "cannot become an unprivileged user here to show a refused open";
  EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(SerialOpen::NoPermission));
}

TEST(SystemTcpSocket, LoopbackExchangeAndRefusedConnect) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 1), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  std::uint16_t port = ntohs(at.sin_port);

  auto socket = makeSystemTcpSocket();
  EXPECT_FALSE(socket->connect("not an address", port, 1000));
  ASSERT_TRUE(socket->connect("127.0.0.1", port, 1000));
  int peer = ::accept(listener, nullptr, nullptr);
  ASSERT_GE(peer, 0);
  std::uint8_t buffer[16];
  EXPECT_EQ(socket->receive(buffer), 0);  // nothing yet, and no waiting for it
  const std::uint8_t hello[] = {'p', 'w', 0x10, 0x03};
  EXPECT_EQ(socket->send(hello), 4);
  EXPECT_EQ(::recv(peer, buffer, sizeof hello, MSG_WAITALL), 4);
  ASSERT_EQ(::send(peer, hello, 2, 0), 2);
  long got = 0;
  for (int rounds = 0; got == 0 && rounds < 100; ++rounds) {
    got = socket->receive(buffer);
    if (got == 0) usleep(1000);
  }
  EXPECT_EQ(got, 2);
  ::close(peer);
  for (int rounds = 0; got >= 0 && rounds < 100; ++rounds) {
    got = socket->receive(buffer);
    if (got == 0) usleep(1000);
  }
  EXPECT_EQ(got, -1);  // the gateway has gone
  socket->close();
  ::close(listener);
  // Nobody listens there any more.
  EXPECT_FALSE(makeSystemTcpSocket()->connect("127.0.0.1", port, 1000));
}

// A gateway that takes no more connections leaves the connect waiting to its time-out; the
// one who waits hears of it all along.
TEST(SystemTcpSocket, ConnectThatHangsTellsItsWaits) {
  int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof at;
  ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
  ASSERT_EQ(::listen(listener, 0), 0);
  ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &len), 0);
  std::uint16_t port = ntohs(at.sin_port);
  // Fill the accept queue; nobody accepts, so a further handshake is never answered.
  std::vector<std::unique_ptr<TcpSocket>> queued;
  int waits = 0;
  bool hung = false;
  for (int i = 0; i < 8 && !hung; ++i) {
    auto socket = makeSystemTcpSocket();
    waits = 0;
    hung = !socket->connect("127.0.0.1", port, 400, [&] { ++waits; });
    queued.push_back(std::move(socket));
  }
  ::close(listener);
  ASSERT_TRUE(hung) << "the loopback queue never filled";
  EXPECT_GE(waits, 5);
}

}  // namespace
}  // namespace korva
