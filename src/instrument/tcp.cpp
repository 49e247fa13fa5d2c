/*
 * Carries DLE-framed commands over a TCP connection to a gateway. open() connects, sends the
 * password, drops one reply and succeeds only if probe() gets a reaction. Socket reads do not
 * follow frame boundaries, so received bytes collect in pending_, from which receiveFrame() takes
 * one frame per call and leaves the rest for the next.
 */
#include "korva/instrument/frames.h"
#include "korva/instrument/transports.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {
constexpr std::size_t ReceiveArea = 3000;
constexpr std::uint32_t FrameLimitMs = 3000;
constexpr std::uint32_t ConnectLimitMs = 5000;
}  // namespace

int TcpTransport::open() {
  extraPause = false;
  lastSend_ = c_.clock.ticks();
  if (socket_) {
    close();
    c_.pause(500);
  }
  socket_ = c_.devices.tcpSocket ? c_.devices.tcpSocket() : nullptr;
  std::string address = dottedAddress(c_.settings.tcpAddress);
  if (!socket_ || !socket_->connect(address, c_.settings.tcpPort, ConnectLimitMs, [this] { c_.events.waited(); })) {
    c_.log.log(u"TCP: no connection to " + fromUtf8(address));
    socket_.reset();
    return 80;
  }
  c_.log.log(format(u"TCP: connected to %s:%d", address, c_.settings.tcpPort));
  // The password goes out once, as plain low bytes; it is never logged.
  std::string password = narrow(c_.settings.tcpPassword);
  socket_->send(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
  c_.pause(250);
  receiveFrame();
  // A single-byte reply makes probe() return 0 and counts as a live gateway; only silence or
  // nothing but bad frames ends in 98.
  if (probe() == -1) {
    close();
    return 98;
  }
  return 0;
}

void TcpTransport::close() {
  if (socket_) socket_->close();
  socket_.reset();
  // Leftover bytes must not be taken for the start of a frame on the next connection.
  pending_.clear();
}

bool TcpTransport::send(int length) {
  if (!isOpen() || length < 0 || length > static_cast<int>(CommandBufferSize)) return false;
  std::uint64_t now = c_.clock.ticks();
  // Keeps sends 100 ms apart: last send at 1000, now 1030, pause 70.
  if (now < lastSend_ + 100) c_.pause(static_cast<std::uint32_t>(lastSend_ + 100 - now));
  lastSend_ = c_.clock.ticks();
  std::vector<std::uint8_t> frame = encodeDleFrame(std::span(c_.command.data(), static_cast<std::size_t>(length)));
  return socket_->send(frame) == static_cast<long>(frame.size());
}

void TcpTransport::reset() {
  c_.command[0] = 'B';
  send(1);
  // The gateway's answer to the break is waited for and dropped.
  c_.pause(125);
  receiveFrame();
}

int TcpTransport::receiveFrame() {
  if (!socket_) return 0;
  AnswerBuffer& answer = c_.answer;
  std::uint8_t area[ReceiveArea];
  if (pending_.empty()) {
    long got = socket_->receive(area);
    if (got <= 0) return 0;
    pending_.assign(area, area + got);
  }
  // Alone, either byte is a complete answer. 0xAA in front of more data is only skipped, so AA AA
  // Dle starts its frame at index 2.
  if (pending_.size() == 1 && (pending_[0] == 0xFF || pending_[0] == 0xAA)) {
    int r = pending_[0] == 0xFF ? -3 : -2;
    answer[0] = pending_[0];
    pending_.clear();
    return r;
  }
  std::size_t i = 0;
  while (i < pending_.size() && pending_[i] == 0xAA) ++i;
  // Without a Dle here the whole reception is dropped, including any frame further back in it.
  if (i == pending_.size() || pending_[i] != Dle) {
    if (i < pending_.size()) answer[0] = pending_[i];
    pending_.clear();
    return 0;
  }
  answer[0] = Dle;
  ++i;
  DleBodyDecoder decoder{std::span<std::uint8_t>(answer).subspan(1)};
  FrameStatus status = FrameStatus::NeedMore;
  std::uint64_t start = c_.clock.ticks();
  // A frame may come in several receptions; one whose end never comes is given up.
  for (;;) {
    while (i < pending_.size() && status == FrameStatus::NeedMore) status = decoder.feed(pending_[i++]);
    if (status != FrameStatus::NeedMore) break;
    // All bytes are used up here. The index restarts with the new block, so the erase after the
    // loop removes only what the decoder consumed.
    pending_.clear();
    i = 0;
    if (c_.clock.ticks() - start > FrameLimitMs) {
      c_.log.log(u"TCP: frame not finished");
      return -1;
    }
    long got = socket_->receive(area);
    if (got < 0) return -1;
    if (got == 0) {
      c_.pause(1);
      continue;
    }
    pending_.assign(area, area + got);
  }
  // Bytes after the frame belong to the next one.
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
  if (status != FrameStatus::Complete) return -1;
  int n = static_cast<int>(decoder.stored()) + 1;
  if (n == 3 && answer[1] == '?') return 0;
  return n;
}

int TcpTransport::transact(int length, int timeoutMs) {
  if (!send(length)) return NotSent;
  c_.log.log(u"TCP Senden Ende ");
  // Works once: the flag is cleared after use, and open() clears it too.
  if (extraPause) {
    c_.pause(1000);
    extraPause = false;
  }
  int r = 0;
  // The timeout counts polls with a 1 ms pause each, not clock time, so a frame arriving in pieces
  // can stretch it. With 0 or less nothing is received and the result is 0.
  for (int poll = 0; poll < timeoutMs; ++poll) {
    r = receiveFrame();
    // A corrupt answer is reported as such rather than waited past.
    if (r > 0 || r == -1 || r == -2 || r == -3) break;
    c_.log.log(u"TCP Warten auf Antwort ");
    c_.pause(1);
  }
  c_.log.log(u"TCP Empfang ready ");
  // The single-byte answers -2 and -3 look like no answer to the caller; -1 still marks a corrupt
  // frame.
  return r < -1 ? 0 : r;
}

// Overwrites the first command byte. A corrupt frame does not end the polling, which lasts about
// 300 ms.
int TcpTransport::probe() {
  c_.command[0] = '?';
  send(1);
  for (int poll = 0; poll < 30; ++poll) {
    int r = receiveFrame();
    if (r > 0) return r;
    if (r == -2 || r == -3) return 0;
    c_.pause(10);
  }
  return -1;
}

}  // namespace korva::instrument
