/*
 * Carries bytes over a TCP connection with a non-blocking socket, so that no call waits without a
 * bound. Connecting and sending wait in short slices of poll(), while receiving does not wait at
 * all. The descriptor is stored only once the connection stands, so a failed attempt leaves the
 * object closed.
 */
#include "korva/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace korva {

namespace {

class BsdTcpSocket final : public TcpSocket {
 public:
  ~BsdTcpSocket() override { close(); }

  bool connect(const std::string& address, std::uint16_t port, std::uint32_t timeoutMs,
               const std::function<void()>& waited = nullptr) override {
    close();
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    // Takes a numeric IPv4 address only; a host name fails here, with no lookup that could block.
    if (inet_pton(AF_INET, address.c_str(), &to.sin_addr) != 1) return false;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      if (errno != EINPROGRESS) {
        ::close(fd);
        return false;
      }
      // In slices, so that the one who waits can keep its windows painted.
      const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
      int ready = 0;
      for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLOUT, 0};
        // With 100 ms allowed the slices are about 40, 40 and 20 ms, and the callback runs after
        // each one that ends without an answer.
        ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 40)));
        if (ready != 0 || (ready < 0 && errno != EINTR)) break;
        if (waited) waited();
      }
      int error = 0;
      socklen_t len = sizeof error;
      // A refused connection makes the socket writable too, so only SO_ERROR tells success from
      // failure. When time runs out, ready is still 0 and fails the first test.
      if (ready != 1 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        ::close(fd);
        return false;
      }
    }
    int one = 1;
    // Frames are small and spaced; they must not wait for more bytes.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
    return true;
  }

  bool isOpen() const override { return fd_ >= 0; }

  void close() override {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  long send(std::span<const std::uint8_t> bytes) override {
    if (fd_ < 0) return -1;
    std::size_t done = 0;
    // The bound on rounds, with waits of 10 ms, gives up on a peer that takes nothing after about
    // ten seconds. The count returned may then be short, even 0.
    for (int rounds = 0; done < bytes.size() && rounds < 1000; ++rounds) {
      // Without MSG_NOSIGNAL, sending to a peer that has gone would raise SIGPIPE and by default
      // end the process.
      ssize_t r = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (r > 0) {
        done += static_cast<std::size_t>(r);
      } else if (r < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd p{fd_, POLLOUT, 0};
        ::poll(&p, 1, 10);
      } else {
        return done ? static_cast<long>(done) : -1;
      }
    }
    return static_cast<long>(done);
  }

  long receive(std::span<std::uint8_t> out) override {
    if (fd_ < 0) return -1;
    ssize_t r = ::recv(fd_, out.data(), out.size(), MSG_DONTWAIT);
    if (r > 0) return static_cast<long>(r);
    // Zero from recv means the peer has closed its side. It becomes -1 because 0 tells the caller
    // that nothing has arrived yet; the descriptor stays open until close().
    if (r == 0) return -1;
    return (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) ? 0 : -1;
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::unique_ptr<TcpSocket> makeSystemTcpSocket() { return std::make_unique<BsdTcpSocket>(); }

}  // namespace korva
