#include "korva/instrument/frames.h"
#include "korva/instrument/link.h"
#include "korva/text.h"

namespace korva::instrument {

bool Link::rs485Open() {
  rs485Close();
  rs485_ = openSerialPort(u"RS485");
  if (!rs485_) return false;
  if (!rs485_->setLine(9600, SerialParity::None)) {
    rs485_->close();
    rs485_.reset();
    return false;
  }
  rs485_->setTimeouts({.readInterval = 2, .readTotalMultiplier = 2, .readTotalConstant = 5,
                       .writeTotalMultiplier = 60, .writeTotalConstant = 200});
  lastSend485_ = clock_.ticks();
  clock_.sleep(250);
  rs485Rest();
  return true;
}

void Link::rs485Close() {
  if (rs485_) rs485_->close();
  rs485_.reset();
}

// Between frames the bus rests with the driver off and the next byte marked as an address.
void Link::rs485Rest() {
  rs485_->setModemLines(true, false);
  rs485_->setLine(9600, SerialParity::Mark);
}

bool Link::rs485SendFrame(int n) {
  // The header alone is four bytes; anything shorter has no room for its length.
  if (!rs485_ || !rs485_->isOpen() || n < 4 || n + 1 > static_cast<int>(CommandBufferSize)) return false;
  rs485_->setModemLines(false, true);
  clock_.sleep(2);
  waitSince(lastSend485_, 20);
  discardQueued(*rs485_);
  lastSend485_ = clock_.ticks();
  command[2] = static_cast<std::uint8_t>((n - 4) >> 8);
  command[3] = static_cast<std::uint8_t>(n - 4);
  long w = rs485_->write(std::span(command.data(), 1));
  clock_.sleep(2);
  if (w != 1) {
    rs485Open();
    return false;
  }
  rs485_->setLine(9600, SerialParity::Space);
  std::uint8_t check = command[0];
  // One byte at a time, as the bus driver expects.
  for (int i = 1; i < n; ++i) {
    if (rs485_->write(std::span(command.data() + i, 1)) != 1) {
      rs485_->takeErrors();
      rs485Rest();
      return false;
    }
    check ^= command[static_cast<std::size_t>(i)];
  }
  w = rs485_->write(std::span(&check, 1));
  clock_.sleep(2);
  rs485_->takeErrors();
  rs485Rest();
  return w == 1;
}

bool Link::rs485SendRaw(int n) {
  if (!rs485_ || !rs485_->isOpen() || n < 1 || n > static_cast<int>(CommandBufferSize)) return false;
  rs485_->setModemLines(false, true);
  clock_.sleep(2);
  waitSince(lastSend485_, 20);
  discardQueued(*rs485_);
  lastSend485_ = clock_.ticks();
  long w = rs485_->write(std::span(command.data(), 1));
  clock_.sleep(2);
  if (w != 1) {
    rs485Rest();
    return false;
  }
  rs485_->setLine(9600, SerialParity::Space);
  bool ok = true;
  for (int i = 1; i < n && ok; ++i) ok = rs485_->write(std::span(command.data() + i, 1)) == 1;
  clock_.sleep(2);
  rs485_->takeErrors();
  rs485Rest();
  return ok;
}

int Link::rs485ReceiveFrame() {
  if (!rs485_ || !rs485_->isOpen() || rs485_->queued() == 0) return 0;
  if (rs485_->read(std::span(answer.data(), 1)) != 1) return 0;
  if (answer[0] == Rs485Refusal) {
    ui_.beep();
    return -2;
  }
  if (answer[0] != 0x00) {
    ui_.beep();
    return 0;
  }
  Rs485BodyDecoder decoder(answer, answer[0]);
  std::uint64_t start = clock_.ticks();
  for (;;) {
    if (clock_.ticks() - start > 3000) return -1;
    if (rs485_->queued() == 0) {
      clock_.sleep(1);
      continue;
    }
    std::uint8_t b = 0;
    if (rs485_->read(std::span(&b, 1)) != 1) continue;
    FrameStatus status = decoder.feed(b);
    if (status == FrameStatus::Invalid) return -1;
    if (status == FrameStatus::Complete) break;
  }
  int n = static_cast<int>(decoder.length());
  if (n == 6 && answer[4] == '?') return 0;
  return decoder.checkGood() ? n : -1;
}

int Link::rs485Transact(int n, int timeoutMs) {
  if (!rs485SendFrame(n)) {
    clock_.sleep(550);
    if (!rs485SendFrame(n)) return NotSent;
  }
  std::uint64_t sent = lastSend485_;
  int r = 0;
  for (;;) {
    r = rs485ReceiveFrame();
    if (r != 0 || clock_.ticks() - sent > static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs)) break;
    clock_.sleep(1);
  }
  return r == -2 ? 0 : r;
}

}  // namespace korva::instrument
