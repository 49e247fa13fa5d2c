/*
 * Plays the far end of three kinds of line for simulated instruments: a serial line with an
 * optional modem, a shared RS-485 bus and a TCP gateway behind a password. Bytes from the PC enter
 * through fromPc, are gathered into frames, logged in stats and passed to an instrument. Answers
 * go through scheduleAnswer, which applies the faults, into one queue of bytes stamped with their
 * due time, and takeDue empties that queue up to a given moment. The code here reads no clock:
 * time is whatever the caller passes as now, so now should not run backwards.
 */
#include "korva/sim/peers.h"

#include "korva/be.h"
#include "korva/le.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace korva::sim {

using instrument::Ack;
using instrument::Dle;
using instrument::Etx;
using instrument::FrameStatus;
using instrument::Nak;

Peer::Peer(Faults f) : faults(f), random_(f.seed) {}

// produce runs first, so bytes it schedules for now or earlier leave in this same call.
std::vector<std::uint8_t> Peer::takeDue(std::uint64_t now) {
  produce(now);
  std::vector<std::uint8_t> due;
  // Looking at the front is enough, because schedule never lets the times in the queue decrease.
  while (!out_.empty() && out_.front().first <= now) {
    due.push_back(out_.front().second);
    out_.pop_front();
  }
  return due;
}

// The largest 64-bit value stands for "nothing pending", which lets std::min combine the two
// sources without a special case.
std::uint64_t Peer::nextDue() const {
  std::uint64_t next = out_.empty() ? std::numeric_limits<std::uint64_t>::max() : out_.front().first;
  return std::min(next, nextProduced());
}

std::uint64_t Peer::nextProduced() const { return std::numeric_limits<std::uint64_t>::max(); }

// Stream frames go straight to schedule, so the cut, drop and corrupt faults and the answer delay
// do not touch them. Only silent does.
void Peer::produceStream(const SimInstrument& instrument, std::uint64_t now) {
  if (faults.silent) return;
  for (auto& [at, payload] : instrument.streamFrames(now)) schedule(instrument::encodeDleFrame(payload), at);
}

// The bytes of one call share one due time. If the last queued byte is due at 120, bytes asked for
// at 101 leave at 120 too.
void Peer::schedule(std::span<const std::uint8_t> bytes, std::uint64_t at) {
  // A line keeps its order: nothing overtakes what was scheduled before.
  if (!out_.empty()) at = std::max(at, out_.back().first);
  for (std::uint8_t b : bytes) out_.emplace_back(at, b);
}

// A share of zero returns before drawing, so a fault that is switched off does not shift the
// random sequence the other faults see.
bool Peer::chance(double share) {
  if (share <= 0) return false;
  return std::uniform_real_distribution<double>(0.0, 1.0)(random_) < share;
}

void Peer::scheduleAnswer(std::vector<std::uint8_t> bytes, std::uint64_t now) {
  // A bus reply with a two-byte payload has 7 bytes and leaves as 5: its length still promises 2,
  // but one payload byte and the check are missing.
  if (faults.cutAnswers && bytes.size() >= 2) bytes.resize(bytes.size() - 2);
  std::vector<std::uint8_t> sent;
  std::uint8_t changed = 0;  // the XOR of every change made to this answer
  for (std::uint8_t b : bytes) {
    if (chance(faults.dropBytes)) continue;
    if (chance(faults.corruptBytes)) {
      // Damage the answer's check byte can see: the changes never cancel out in its XOR.
      auto mask = static_cast<std::uint8_t>(std::uniform_int_distribution<int>(1, 255)(random_));
      // If changed and mask are both 0x10 they would cancel, so mask becomes 0x11 and changed ends
      // as 0x01. When both are 1, flipping bit 0 would make the mask zero and leave the byte
      // undamaged, so bit 1 is flipped instead: mask 3, changed 2.
      if ((changed ^ mask) == 0) mask ^= changed == 1 ? 2 : 1;
      b ^= mask;
      changed ^= mask;
    }
    sent.push_back(b);
  }
  const std::uint64_t start = now + answerDelayMs + faults.delayMs;
  if (lineBaud == 0) return schedule(sent, start);
  // Each byte takes ten bit times, 10000 / baud in milliseconds. Multiplying before dividing keeps
  // the rounding from adding up: at 9600 the first byte comes 1 ms after start and the 25th after
  // 26 ms, not 25.
  for (std::size_t i = 0; i < sent.size(); ++i)
    schedule(std::span(&sent[i], 1), start + (i + 1) * 10000 / lineBaud);
}

Rs232Peer::Rs232Peer(SimInstrument instrument, bool modem, Faults f)
    : Peer(f), instrument_(std::move(instrument)), modem_(modem), body_(4096) {}

void Rs232Peer::fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) {
  for (std::uint8_t b : bytes) {
    // The mode is tested for each byte, because a dial command may end and a frame begin within
    // one call.
    if (modem_ && !dataMode_)
      modemByte(b, now);
    else
      frameByte(b, now);
  }
}

// Collects a line up to CR or LF. The empty line between CR and LF is skipped, so a command ended
// by both counts once. The modem replies even when faults.silent is set, since that quiets only
// the instrument behind it.
void Rs232Peer::modemByte(std::uint8_t b, std::uint64_t now) {
  if (b != '\r' && b != '\n') {
    line_.push_back(static_cast<char>(b));
    return;
  }
  if (line_.empty()) return;
  std::string command = line_;
  line_.clear();
  modemCommands.push_back(command);
  std::string upper = command;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.rfind("ATD", 0) == 0) {
    // An unanswered call is logged, but gets no reply and leaves the modem in command mode.
    if (!modemAnswers) return;
    const std::string reply = "\r\nCONNECT 9600\r\n";
    schedule(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()), now + connectDelayMs);
    // Data mode begins at once, although CONNECT is due only connectDelayMs later. Whatever the
    // instrument sends before then queues up behind it.
    dataMode_ = true;
  } else {
    const std::string reply = "\r\nOK\r\n";
    schedule(std::span(reinterpret_cast<const std::uint8_t*>(reply.data()), reply.size()), now);
  }
}

void Rs232Peer::frameByte(std::uint8_t b, std::uint64_t now) {
  if (modem_) {
    // "+++" outside a frame returns the modem to its command mode.
    plusCount_ = (!inFrame_ && b == '+') ? plusCount_ + 1 : 0;
    // The first two plus signs have already passed below as stray bytes outside a frame, which are
    // ignored there. Inside a frame a plus is data and resets the count.
    if (plusCount_ == 3) {
      plusCount_ = 0;
      dataMode_ = false;
      return;
    }
  }
  // Tested after the plus count, so the modem can still be brought back to command mode when the
  // instrument is silent.
  if (faults.silent) return;
  if (!inFrame_) {
    if (b == Dle) {
      inFrame_ = true;
      // The opening Dle is consumed here. Each frame gets a new decoder, which sees only what
      // follows.
      decoder_ = instrument::DleBodyDecoder(body_);
    } else if (b == Ack) {
      ++stats.acksReceived;
    } else if (b == Nak) {
      ++stats.naksReceived;
    }
    return;
  }
  FrameStatus status = decoder_.feed(b);
  if (status == FrameStatus::NeedMore) return;
  inFrame_ = false;
  // A refused command is neither logged nor passed to the instrument, so a command that is
  // repeated after a Nak appears once in stats.commands.
  if (status == FrameStatus::Invalid || chance(faults.nakCommands)) {
    ++stats.naksSent;
    schedule(std::span(&Nak, 1), now + 1);
    return;
  }
  std::vector<std::uint8_t> command(body_.begin(), body_.begin() + static_cast<std::ptrdiff_t>(decoder_.stored() - 1));
  ++stats.commandFrames;
  stats.commands.push_back(command);
  stats.commandTimes.push_back(now);
  // Scheduled before any answer, so the queue keeps the Ack ahead of it. Single Ack and Nak bytes
  // bypass the faults in scheduleAnswer.
  schedule(std::span(&Ack, 1), now + 1);
  if (instrument_.streamCommand(command, now)) return;
  if (auto answer = instrument_.answer(command)) scheduleAnswer(instrument::encodeDleFrame(*answer), now);
}

Rs485BusPeer::Rs485BusPeer(std::vector<SimInstrument> instruments, Faults f)
    : Peer(f), instruments_(std::move(instruments)) {}

// Byte orders are mixed: the two 16-bit references are big-endian, the four floats from byte 8 on
// little-endian. Byte 3 stays zero.
std::vector<std::uint8_t> encodeBusCalibration(const SimBusCalibration& c) {
  std::vector<std::uint8_t> b(24, 0);
  b[0] = c.valueClass;
  b[1] = c.rangeKind;
  b[2] = c.conversion;
  be::put16(b, 4, c.zeroReference);
  be::put16(b, 6, c.fullScaleReference);
  le::putF32(b, 8, c.lower);
  le::putF32(b, 12, c.upper);
  le::putF32(b, 16, c.secondOffset);
  le::putF32(b, 20, c.displayFactor);
  return b;
}

// Depends on its arguments alone, so a test can work out the expected reading. Address 3, row 5001
// gives 1000 + 30 + 1 = 1031 on channel 0 and 2000 + 7 = 2007 on the other.
std::uint16_t simBusRaw(std::uint8_t address, int channel, std::uint32_t row) {
  return static_cast<std::uint16_t>(channel == 0 ? 1000 + 10 * address + row % 5000 : 2000 + 7 * (row % 1000));
}

void Rs485BusPeer::fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) {
  for (std::uint8_t b : bytes) {
    // A pause on the line starts a new frame.
    if (now - lastByte_ > 50) pending_.clear();
    lastByte_ = now;
    pending_.push_back(b);
    // The start broadcast goes out raw, without length and check.
    static constexpr std::uint8_t start[] = {instrument::Rs485Broadcast, instrument::Rs485Broadcast, 'O', 'S'};
    // Compares only as many bytes as have arrived, so a possible start broadcast is held back
    // until it is complete or differs. A framed broadcast has its length where "OS" stands and
    // would match only with a payload of 0x4F53, that is 20307 bytes.
    if (std::equal(pending_.begin(), pending_.end(), start, start + std::min<std::size_t>(pending_.size(), 4))) {
      if (pending_.size() < 4) continue;
      pending_.clear();
      if (faults.silent) continue;
      broadcasts.push_back('O');
      for (auto& [address, run] : runs_) {
        run.running = true;
        run.startedAt = now;
        run.delivered = 0;
      }
      continue;
    }
    if (pending_.size() < 4) continue;
    // Four header bytes and one check byte surround the payload: a length field of 00 07 means 12
    // bytes in all.
    std::size_t length = ((static_cast<std::size_t>(pending_[2]) << 8) | pending_[3]) + 5;
    if (pending_.size() < length) continue;
    std::vector<std::uint8_t> f;
    f.swap(pending_);
    frame(f, now);
  }
}

void Rs485BusPeer::frame(std::span<const std::uint8_t> f, std::uint64_t now) {
  if (faults.silent) return;
  // The check byte is the XOR of all bytes before it, so the XOR over the whole frame must be
  // zero.
  std::uint8_t check = 0;
  for (std::uint8_t b : f) check ^= b;
  if (check != 0) return;  // the bus has no NAK: a bad frame goes unanswered
  std::span<const std::uint8_t> payload = f.subspan(4, f.size() - 5);
  std::vector<std::uint8_t> command(payload.begin(), payload.end());
  ++stats.commandFrames;
  stats.commands.push_back(command);
  stats.commandTimes.push_back(now);
  // Logged before the address is looked up, so frames to an address that no instrument has are
  // recorded as well.
  framesTaken.emplace_back(f[0], command);
  if (f[0] == instrument::Rs485Broadcast) {
    broadcasts.push_back(payload.empty() ? 0 : payload[0]);
    if (payload.size() >= 2 && payload[0] == 'O' && payload[1] == 'B')
      for (auto& [address, run] : runs_) run.running = false;
    return;
  }
  for (const auto& in : instruments_) {
    if (in.address != f[0]) continue;
    if (in.refuses) {
      // The refusal is one bare byte without framing, and it is not subject to the faults for
      // answers.
      schedule(std::span(&instrument::Rs485Refusal, 1), now + answerDelayMs);
      return;
    }
    if (auto online = onlineAnswer(in.address, command, now)) {
      if (*online) reply(**online, now);
      return;
    }
    auto answer = in.answer(command);
    if (!answer) return;
    reply(*answer, now);
    return;
  }
}

// The outer optional is empty when the command is not an online one and belongs to the instrument.
// The inner one is empty when the instrument must stay silent.
std::optional<std::optional<std::vector<std::uint8_t>>> Rs485BusPeer::onlineAnswer(std::uint8_t address,
                                                                                   std::span<const std::uint8_t> c,
                                                                                   std::uint64_t now) {
  if (c.size() < 2 || c[0] != 'O' || (c[1] != 'P' && c[1] != 'R')) return std::nullopt;
  if (c[1] == 'P') {
    if (c.size() < 7) return std::optional<std::vector<std::uint8_t>>{};
    BusRun& run = runs_[address];
    run = BusRun{c[2], le::u16(c, 3), le::u16(c, 5)};
    std::vector<std::uint8_t> blocks;
    // Blocks run up to the highest set bit, three at most, so mask 2 yields blocks for bits 0 and
    // 1, 48 bytes.
    for (int bit = 0; bit < 3 && (run.mask >> bit) != 0; ++bit) {
      auto it = busCalibration.find({address, bit});
      auto block = encodeBusCalibration(it == busCalibration.end() ? SimBusCalibration{} : it->second);
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
    return std::optional<std::vector<std::uint8_t>>{std::move(blocks)};
  }
  auto it = runs_.find(address);
  // The first answer byte is a status: 1 when no run is going, 2 when the row limit has been
  // reached, 0 when a row count and rows follow.
  if (it == runs_.end() || !it->second.running || c.size() < 3) return std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>{1, 0}};
  BusRun& run = it->second;
  if (auto silent = silentAfterRows.find(address); silent != silentAfterRows.end() && run.delivered >= silent->second)
    return std::optional<std::vector<std::uint8_t>>{};
  if (run.rowLimit != 0 && run.delivered >= run.rowLimit) return std::optional<std::vector<std::uint8_t>>{std::vector<std::uint8_t>{2, 0}};
  // The first row counts as measured at the start, hence the + 1. With an interval of 100 ms, 250
  // ms after the start, 3 rows exist; if 1 was delivered, 2 remain, and a request for at most 1
  // gets 1.
  std::uint64_t measured = run.intervalMs == 0 ? 0 : (now - run.startedAt) / run.intervalMs + 1;
  if (run.rowLimit != 0) measured = std::min<std::uint64_t>(measured, run.rowLimit);
  std::uint64_t handed = c[2];
  if (auto most = rowsPerAnswer.find(address); most != rowsPerAnswer.end()) handed = std::min<std::uint64_t>(handed, most->second);
  // The inner minimum keeps the unsigned subtraction from wrapping. The result fits the count
  // byte, because handed starts from the single byte c[2].
  const std::uint32_t rows = static_cast<std::uint32_t>(std::min<std::uint64_t>(measured - std::min<std::uint64_t>(measured, run.delivered), handed));
  std::vector<std::uint8_t> answer{0, static_cast<std::uint8_t>(rows)};
  for (std::uint32_t r = 0; r < rows; ++r) {
    for (int channel = 0; channel < 2 && (run.mask >> channel) != 0; ++channel) {
      const std::uint16_t raw = simBusRaw(address, channel, run.delivered + r);
      answer.push_back(static_cast<std::uint8_t>(raw & 0xFF));
      answer.push_back(static_cast<std::uint8_t>(raw >> 8));
    }
  }
  // Moved on only after the loop, which numbers its rows from the old value. Rows count as
  // delivered even if a fault spoils the answer on the line.
  run.delivered += rows;
  return std::optional<std::vector<std::uint8_t>>{std::move(answer)};
}

void Rs485BusPeer::reply(const std::vector<std::uint8_t>& answer, std::uint64_t now) {
  // Framed here, not by the link's encoder, so that a wrong layout cannot pass both sides:
  // to the PC (0x00), 0, the length high byte first (its top bit set when marked), the
  // payload, and the XOR of all of it.
  std::vector<std::uint8_t> reply = {0x00, 0x00, static_cast<std::uint8_t>((answer.size() >> 8) & 0x7F),
                                     static_cast<std::uint8_t>(answer.size() & 0xFF)};
  // Must precede the XOR loop, so that the check covers the mark.
  if (markLengthTopBit) reply[2] |= 0x80;
  reply.insert(reply.end(), answer.begin(), answer.end());
  std::uint8_t check = 0;
  for (std::uint8_t b : reply) check ^= b;
  reply.push_back(check);
  scheduleAnswer(std::move(reply), now);
}

TcpGatewayPeer::TcpGatewayPeer(SimInstrument instrument, std::string password, Faults f)
    : Peer(f), instrument_(std::move(instrument)), password_(std::move(password)) {}

void TcpGatewayPeer::connected(std::uint64_t) {
  authorised_ = false;
  closed_ = false;
  receivedPassword.clear();
  buffer_.clear();
}

void TcpGatewayPeer::fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) {
  std::size_t i = 0;
  // The password has no terminator, so it is matched byte by byte. For "abc", "ab" waits for more
  // while "ax" closes the connection. Bytes after the match in the same call are treated as frame
  // data.
  while (!authorised_ && i < bytes.size()) {
    receivedPassword.push_back(static_cast<char>(bytes[i++]));
    if (receivedPassword == password_) {
      authorised_ = true;
      const std::uint8_t welcome = 0xAA;
      schedule(std::span(&welcome, 1), now + 1);
    } else if (password_.compare(0, receivedPassword.size(), receivedPassword) != 0) {
      closed_ = true;
      return;
    }
  }
  if (closed_) return;
  buffer_.insert(buffer_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
  for (;;) {
    auto start = std::find(buffer_.begin(), buffer_.end(), Dle);
    // Drops anything before a Dle, such as acknowledgements from the PC.
    buffer_.erase(buffer_.begin(), start);
    if (buffer_.empty()) return;
    instrument::DecodedFrame d = instrument::decodeDleFrame(buffer_, 4096);
    if (d.status == FrameStatus::NeedMore) return;
    // Damaged frames are removed too, which lets the loop move on. Unlike the serial peer, this
    // one sends neither Ack nor Nak.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(d.consumed));
    if (d.status != FrameStatus::Complete || faults.silent) continue;
    ++stats.commandFrames;
    stats.commands.push_back(d.payload);
    stats.commandTimes.push_back(now);
    if (instrument_.streamCommand(d.payload, now)) continue;
    if (auto answer = instrument_.answer(d.payload)) scheduleAnswer(instrument::encodeDleFrame(*answer), now);
  }
}

}  // namespace korva::sim
