/*
 * Exchanges framed commands and answers with an instrument over a serial line, directly, by radio
 * or through a modem. open() sets up the port, dials if asked and sends a 'B' command; transact()
 * then sends what the caller left in the shared command buffer and polls until the shared answer
 * buffer holds a frame or time runs out. lastSend_ links both halves, since it spaces out the
 * sends and starts the answer timeout.
 */
#include <string>

#include "korva/instrument/frames.h"
#include "korva/instrument/modem.h"
#include "korva/instrument/models.h"
#include "korva/instrument/transports.h"

namespace korva::instrument {

namespace {

std::uint32_t baudRate(std::uint8_t index) {
  switch (index) {
    case 0: return 2400;
    case 1: return 9600;
    case 2: return 19200;
    case 3: return 38400;
    default: return 57600;
  }
}

}  // namespace

int Rs232Transport::open() {
  close();
  const LinkSettings& s = c_.settings;
  if (int failure = openPort(u"RS232")) return failure;
  std::uint32_t baud = baudRate(s.baud);
  if (!port_->setLine(baud, SerialParity::None)) {
    closePort();
    return 4;
  }
  // Slow lines need a longer gap allowance: ten bits take about 4 ms at 2400 baud but 1 ms at
  // 9600. Modem is tested last, so with radio set as well the value is 10, not 1000.
  std::uint32_t v = baud == 2400 ? 10 : baud == 9600 ? 3 : 2;
  if (s.radio) v = 1000;
  if (s.modem) v = 10;
  port_->setTimeouts({.readInterval = v, .readTotalMultiplier = v, .readTotalConstant = 5,
                      .writeTotalMultiplier = v, .writeTotalConstant = 100});
  if (s.modem && !c_.events.dialModem(*port_, s.connectString)) {
    closePort();
    return 4;
  }
  // The outcome is not checked, so a silent instrument does not make open() fail.
  reset();
  lastSend_ = c_.clock.ticks();
  c_.pause(s.modem ? 250 : 1250);
  return 0;
}

void Rs232Transport::close() {
  // Hanging up writes to the port, so it has to come before closePort().
  if (isOpen() && c_.settings.modem) hangUp();
  closePort();
}

void Rs232Transport::hangUp() {
  const std::uint8_t escape[] = {'+', '+', '+'};
  port_->write(escape);
  // The modem needs this silence after +++ to enter command mode; sent sooner, the disconnect
  // string would pass as data.
  c_.pause(1000);
  if (!c_.settings.disconnectString.empty()) port_->write(modemLine(c_.settings.disconnectString));
}

// Overwrites the first command byte, so callers must fill the command buffer afterwards.
void Rs232Transport::reset() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (isOpen()) discardQueued();
    c_.command[0] = 'B';
    if (sendFrame(1)) return;
    c_.pause(25);
  }
}

bool Rs232Transport::sendFrame(int length) {
  if (!isOpen() || length < 0 || length > static_cast<int>(CommandBufferSize)) return false;
  waitSince(lastSend_, 100);
  lastSend_ = c_.clock.ticks();
  discardQueued();
  std::vector<std::uint8_t> frame = encodeDleFrame(std::span(c_.command.data(), static_cast<std::size_t>(length)));
  std::span<const std::uint8_t> bytes(frame);
  if (port_->write(bytes.first(bytes.size() - 2)) <= 0) return false;
  if (port_->write(bytes.last(2)) < 2) return false;
  // Here radio wins over modem, the reverse of the order in open().
  std::uint32_t ackWait = c_.settings.radio ? 1000 : c_.settings.modem ? 500 : 150;
  std::uint64_t start = c_.clock.ticks();
  while (port_->queued() == 0) {
    if (c_.clock.ticks() - start >= ackWait) return false;
    c_.pause(1);
  }
  // Bytes ahead of the Ack are skipped, and those behind it stay queued for receiveFrame(). A
  // queue that runs dry without an Ack counts as a failed send.
  while (port_->queued() > 0) {
    std::uint8_t b = 0;
    if (port_->read(std::span(&b, 1)) != 1) return false;
    if (b == Ack) return true;
  }
  return false;
}

// Returns the length with the leading byte included, 0 for no answer yet, -1 for a bad or
// unfinished frame, -2 for a Nak.
int Rs232Transport::receiveFrame() {
  AnswerBuffer& answer = c_.answer;
  if (!isOpen() || port_->queued() == 0) return 0;
  if (port_->read(std::span(answer.data(), 1)) != 1) return 0;
  if (answer[0] == Nak) {
    c_.events.alert();
    return -2;
  }
  if (answer[0] != Dle) {
    c_.events.alert();
    // A stray byte followed by more is taken as the frame's start.
    if (port_->queued() == 0) return 0;
  }
  DleBodyDecoder decoder{std::span<std::uint8_t>(answer).subspan(1)};
  FrameStatus status = FrameStatus::NeedMore;
  std::uint64_t start = c_.clock.ticks();
  while (status == FrameStatus::NeedMore) {
    if (c_.clock.ticks() - start > 3000) {
      status = FrameStatus::Invalid;
      break;
    }
    if (port_->queued() == 0) {
      c_.pause(1);
      continue;
    }
    std::uint8_t b = 0;
    if (port_->read(std::span(&b, 1)) != 1) continue;
    status = decoder.feed(b);
  }
  if (status == FrameStatus::Complete) c_.pause(10);
  const std::uint8_t reply = status == FrameStatus::Complete ? Ack : Nak;
  port_->write(std::span(&reply, 1));
  if (status != FrameStatus::Complete) return -1;
  // stored() leaves out the first byte, hence the 1. Two stored bytes starting with '?' give n = 3
  // and report 0, so transact() keeps waiting.
  int n = static_cast<int>(decoder.stored()) + 1;
  if (n == 3 && answer[1] == '?') return 0;
  return n;
}

int Rs232Transport::receive() {
  int r = receiveFrame();
  return r < -1 ? 0 : r;
}

int Rs232Transport::transact(int length, int timeoutMs) {
  const LinkSettings& s = c_.settings;
  std::uint64_t limit = static_cast<std::uint64_t>(timeoutMs < 0 ? 0 : timeoutMs);
  if (s.radio) limit *= 4;
  // The factors multiply: 500 ms becomes 4000 with radio and a slow model.
  if (modelQuirks(c_.device.type) & quirk::SlowRs232Answers) limit *= 2;
  if (!sendFrame(length)) {
    c_.pause(s.modem ? 1000 : 550);
    if (!sendFrame(length)) return NotSent;
  }
  if (s.modem) limit *= 4;
  // Stamped before the frame was written, so the wait for the Ack uses up part of the limit.
  std::uint64_t sent = lastSend_;
  int r = 0;
  for (;;) {
    r = receiveFrame();
    if (r != 0 || c_.clock.ticks() - sent > limit) break;
    c_.pause(1);
  }
  return r == -2 ? 0 : r;
}

}  // namespace korva::instrument
