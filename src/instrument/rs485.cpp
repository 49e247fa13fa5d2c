#include "korva/instrument/frames.h"
#include "korva/instrument/transports.h"

namespace korva::instrument {

int Rs485Transport::open() {
  close();
  if (int failure = openPort(u"RS485")) return failure;
  if (!port_->setLine(9600, SerialParity::None)) {
    closePort();
    return 4;
  }
  port_->setTimeouts({.readInterval = 2, .readTotalMultiplier = 2, .readTotalConstant = 5,
                      .writeTotalMultiplier = 60, .writeTotalConstant = 200});
  lastSend_ = c_.clock.ticks();
  c_.pause(250);
  rest();
  return 0;
}

// Between frames the bus rests with the driver off and the next byte marked as an address.
void Rs485Transport::rest() {
  port_->setModemLines(true, false);
  port_->setLine(9600, SerialParity::Mark);
}

// A one-byte "B" has no room for the bus header, so no attempt goes out; the pauses stay.
void Rs485Transport::reset() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    c_.command[0] = 'B';
    if (sendFrame(1)) return;
    c_.pause(25);
  }
}

bool Rs485Transport::sendMarked(std::span<const std::uint8_t> frame, bool reopenOnAddressFailure) {
  port_->setModemLines(false, true);
  c_.pause(2);
  waitSince(lastSend_, 20);
  discardQueued();
  lastSend_ = c_.clock.ticks();
  long w = port_->write(frame.first(1));
  c_.pause(2);
  if (w != 1) {
    if (reopenOnAddressFailure)
      open();
    else
      rest();
    return false;
  }
  port_->setLine(9600, SerialParity::Space);
  bool ok = true;
  // One byte at a time, so the parity switch falls exactly after the address byte.
  for (std::size_t i = 1; i < frame.size() && ok; ++i) ok = port_->write(frame.subspan(i, 1)) == 1;
  c_.pause(2);
  port_->takeErrors();
  rest();
  return ok;
}

bool Rs485Transport::sendFrame(int n) {
  // The header alone is four bytes; anything shorter has no room for its length.
  if (!isOpen() || n < 4 || n + 1 > static_cast<int>(CommandBufferSize)) return false;
  std::vector<std::uint8_t> frame =
      encodeRs485Frame(c_.command[0], std::span(c_.command.data() + 4, static_cast<std::size_t>(n - 4)));
  // The command buffer shows the length as it went out.
  c_.command[2] = frame[2];
  c_.command[3] = frame[3];
  return sendMarked(frame, true);
}

bool Rs485Transport::sendRaw(int n) {
  if (!isOpen() || n < 1 || n > static_cast<int>(CommandBufferSize)) return false;
  return sendMarked(std::span(c_.command.data(), static_cast<std::size_t>(n)), false);
}

int Rs485Transport::receiveFrame() {
  AnswerBuffer& answer = c_.answer;
  if (!isOpen() || port_->queued() == 0) return 0;
  if (port_->read(std::span(answer.data(), 1)) != 1) return 0;
  if (answer[0] == Rs485Refusal) {
    c_.events.alert();
    return -2;
  }
  if (answer[0] != 0x00) {
    c_.events.alert();
    return 0;
  }
  Rs485BodyDecoder decoder(answer, answer[0]);
  std::uint64_t start = c_.clock.ticks();
  for (;;) {
    if (c_.clock.ticks() - start > 3000) return -1;
    if (port_->queued() == 0) {
      c_.pause(1);
      continue;
    }
    std::uint8_t b = 0;
    if (port_->read(std::span(&b, 1)) != 1) continue;
    FrameStatus status = decoder.feed(b);
    if (status == FrameStatus::Invalid) return -1;
    if (status == FrameStatus::Complete) break;
  }
  int n = static_cast<int>(decoder.length());
  if (n == 6 && answer[4] == '?') return 0;
  return decoder.checkGood() ? n : -1;
}

int Rs485Transport::transact(int n, int timeoutMs) {
  if (!sendFrame(n)) {
    c_.pause(550);
    if (!sendFrame(n)) return NotSent;
  }
  const int r = pollFrame(lastSend_, timeoutMs);
  return r == -2 ? 0 : r;
}

int Rs485Transport::pollFrame(std::uint64_t since, int timeoutMs) {
  for (;;) {
    const int r = receiveFrame();
    if (r != 0 || c_.clock.ticks() - since > static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs)) return r;
    c_.pause(1);
  }
}

}  // namespace korva::instrument
