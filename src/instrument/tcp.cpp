#include "korva/instrument/frames.h"
#include "korva/instrument/link.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {
constexpr std::size_t ReceiveArea = 3000;
constexpr std::uint32_t FrameLimitMs = 3000;
constexpr std::uint32_t ConnectLimitMs = 5000;
}  // namespace

int Link::tcpOpen() {
  tcpExtraPause = false;
  lastSendTcp_ = clock_.ticks();
  if (tcpConnected_) {
    tcpClose();
    clock_.sleep(500);
  }
  tcp_ = devices.tcpSocket();
  std::string address = dottedAddress(settings.tcpAddress);
  if (!tcp_ || !tcp_->connect(address, settings.tcpPort, ConnectLimitMs)) {
    log_.log(u"TCP: no connection to " + fromUtf8(address));
    tcp_.reset();
    return 0;
  }
  tcpConnected_ = true;
  log_.log(format(u"TCP: connected to %s:%d", address, settings.tcpPort));
  // The password goes out once, as plain low bytes; it is never logged.
  std::string password = narrow(settings.tcpPassword);
  tcp_->send(std::span(reinterpret_cast<const std::uint8_t*>(password.data()), password.size()));
  clock_.sleep(250);
  tcpReceiveFrame();
  if (tcpProbe() == -1) {
    tcpClose();
    return -1;
  }
  return 1;
}

void Link::tcpClose() {
  if (tcp_) tcp_->close();
  tcp_.reset();
  tcpConnected_ = false;
  tcpPending_.clear();
}

bool Link::tcpSendFrame(int length) {
  if (!tcp_ || !tcp_->isOpen() || length < 0 || length > static_cast<int>(CommandBufferSize)) return false;
  waitSince(lastSendTcp_, 100);
  lastSendTcp_ = clock_.ticks();
  std::vector<std::uint8_t> frame = encodeDleFrame(std::span(command.data(), static_cast<std::size_t>(length)));
  return tcp_->send(frame) == static_cast<long>(frame.size());
}

int Link::tcpReceiveFrame() {
  if (!tcp_) return 0;
  std::uint8_t area[ReceiveArea];
  if (tcpPending_.empty()) {
    long got = tcp_->receive(area);
    if (got <= 0) return 0;
    tcpPending_.assign(area, area + got);
  }
  if (tcpPending_.size() == 1 && (tcpPending_[0] == 0xFF || tcpPending_[0] == 0xAA)) {
    int r = tcpPending_[0] == 0xFF ? -3 : -2;
    answer[0] = tcpPending_[0];
    tcpPending_.clear();
    return r;
  }
  std::size_t i = 0;
  while (i < tcpPending_.size() && tcpPending_[i] == 0xAA) ++i;
  if (i == tcpPending_.size() || tcpPending_[i] != Dle) {
    if (i < tcpPending_.size()) answer[0] = tcpPending_[i];
    tcpPending_.clear();
    return 0;
  }
  answer[0] = Dle;
  ++i;
  DleBodyDecoder decoder{std::span<std::uint8_t>(answer).subspan(1)};
  FrameStatus status = FrameStatus::NeedMore;
  std::uint64_t start = clock_.ticks();
  // A frame may come in several receptions; one whose end never comes is given up.
  for (;;) {
    while (i < tcpPending_.size() && status == FrameStatus::NeedMore) status = decoder.feed(tcpPending_[i++]);
    if (status != FrameStatus::NeedMore) break;
    tcpPending_.clear();
    i = 0;
    if (clock_.ticks() - start > FrameLimitMs) {
      log_.log(u"TCP: frame not finished");
      return -1;
    }
    long got = tcp_->receive(area);
    if (got < 0) return -1;
    if (got == 0) {
      clock_.sleep(1);
      continue;
    }
    tcpPending_.assign(area, area + got);
  }
  // Bytes after the frame belong to the next one.
  tcpPending_.erase(tcpPending_.begin(), tcpPending_.begin() + static_cast<std::ptrdiff_t>(i));
  if (status != FrameStatus::Complete) return -1;
  int n = static_cast<int>(decoder.stored()) + 1;
  if (n == 3 && answer[1] == '?') return 0;
  return n;
}

int Link::tcpTransact(int length, int timeoutMs) {
  if (!tcpSendFrame(length)) return NotSent;
  log_.log(u"TCP Senden Ende ");
  if (tcpExtraPause) {
    clock_.sleep(1000);
    tcpExtraPause = false;
  }
  int r = 0;
  for (int poll = 0; poll < timeoutMs; ++poll) {
    r = tcpReceiveFrame();
    // A corrupt answer is reported as such rather than waited past.
    if (r > 0 || r == -1 || r == -2 || r == -3) break;
    log_.log(u"TCP Warten auf Antwort ");
    clock_.sleep(1);
  }
  log_.log(u"TCP Empfang ready ");
  return r < -1 ? 0 : r;
}

int Link::tcpProbe() {
  command[0] = '?';
  tcpSendFrame(1);
  for (int poll = 0; poll < 30; ++poll) {
    int r = tcpReceiveFrame();
    if (r > 0) return r;
    if (r == -2 || r == -3) return 0;
    clock_.sleep(10);
  }
  return -1;
}

}  // namespace korva::instrument
