// The instrument's side of a line: fed with the bytes the PC writes, it schedules the bytes
// the PC will read, each at its own time. The same peers serve the in-process doubles on a
// VirtualClock and korvamon-sim on a pseudo-terminal or a TCP port.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "korva/instrument/frames.h"
#include "korva/sim/instruments.h"

namespace korva::sim {

// Deterministic for a given seed.
struct Faults {
  double nakCommands = 0;     // share of sound command frames rejected with NAK
  double corruptBytes = 0;    // share of answer bytes changed on the way
  double dropBytes = 0;       // share of answer bytes lost on the way
  std::uint32_t delayMs = 0;  // extra delay before every answer
  bool cutAnswers = false;    // answers stop before their end marker
  bool silent = false;        // the instrument hears nothing
  std::uint32_t seed = 1;
};

struct PeerStats {
  int commandFrames = 0;  // sound frames the instrument took
  int naksSent = 0;       // by the instrument
  int acksReceived = 0;   // from the PC
  int naksReceived = 0;   // from the PC
  std::vector<std::vector<std::uint8_t>> commands;  // payloads taken, in order
  std::vector<std::uint64_t> commandTimes;           // when each was complete
};

class Peer {
 public:
  explicit Peer(Faults faults = {});
  virtual ~Peer() = default;
  virtual void fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) = 0;
  // A TCP connection was made.
  virtual void connected(std::uint64_t) {}
  // The bytes due by `now`, in order.
  std::vector<std::uint8_t> takeDue(std::uint64_t now);
  // When the next byte is due; UINT64_MAX when none is scheduled.
  std::uint64_t nextDue() const;
  // The peer has ended the connection (a TCP gateway refusing the password).
  bool closed() const { return closed_; }

  Faults faults;
  PeerStats stats;
  std::uint32_t answerDelayMs = 5;
  // Nonzero: answer bytes leave one after the other at this line speed (10 bits a byte).
  std::uint32_t lineBaud = 0;

 protected:
  // A stream the peer sends by itself: its frames are scheduled when their time has come.
  virtual void produce(std::uint64_t) {}
  virtual std::uint64_t nextProduced() const;
  void schedule(std::span<const std::uint8_t> bytes, std::uint64_t at);
  // Schedules the instrument's stream frames due by `now`.
  void produceStream(const SimInstrument& instrument, std::uint64_t now);
  // An answer on its way: delay, then loss and damage by the faults.
  void scheduleAnswer(std::vector<std::uint8_t> bytes, std::uint64_t now);
  bool chance(double share);
  bool closed_ = false;

 private:
  std::deque<std::pair<std::uint64_t, std::uint8_t>> out_;
  std::mt19937 random_;
};

// One instrument on RS232, optionally behind a Hayes modem that must dial first.
class Rs232Peer final : public Peer {
 public:
  explicit Rs232Peer(SimInstrument instrument, bool modem = false, Faults faults = {});
  void fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) override;
  bool online() const { return !modem_ || dataMode_; }
  SimInstrument& instrument() { return instrument_; }
  std::vector<std::string> modemCommands;  // the lines the modem was given
  std::uint32_t connectDelayMs = 0;
  bool modemAnswers = true;  // false: the dial never connects

 protected:
  void produce(std::uint64_t now) override { produceStream(instrument_, now); }
  std::uint64_t nextProduced() const override { return instrument_.nextStreamFrame(); }

 private:
  void modemByte(std::uint8_t b, std::uint64_t now);
  void frameByte(std::uint8_t b, std::uint64_t now);
  SimInstrument instrument_;
  bool modem_;
  bool dataMode_ = false;
  std::string line_;
  int plusCount_ = 0;
  bool inFrame_ = false;
  std::vector<std::uint8_t> body_;
  instrument::DleBodyDecoder decoder_{body_};
};

// What a bus instrument answers of one channel to "OP": the calibration block's fields.
struct SimBusCalibration {
  std::uint8_t valueClass = 0;  // 0 analogue, else frequency
  std::uint8_t rangeKind = 0;
  std::uint8_t conversion = 0;
  std::uint16_t zeroReference = 0, fullScaleReference = 10000;
  float lower = 0, upper = 100, secondOffset = 0, displayFactor = 1;
};
std::vector<std::uint8_t> encodeBusCalibration(const SimBusCalibration& c);

// The raw reading of channel 0 or 1 of the bus instrument at `address` in row `row` (0-based)
// of an online run: analogue, so that with the default calibration the value is raw / 100.
std::uint16_t simBusRaw(std::uint8_t address, int channel, std::uint32_t row);

// A bus of instruments at their addresses. In an online run each instrument measures a row
// every interval from the "OS" broadcast on, up to its row limit, and hands them out to "OR".
class Rs485BusPeer final : public Peer {
 public:
  explicit Rs485BusPeer(std::vector<SimInstrument> instruments, Faults faults = {});
  void fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) override;
  bool markLengthTopBit = true;  // answers set the bit that is not part of the length
  std::vector<std::uint8_t> broadcasts;  // first payload byte of each broadcast frame
  // Per address and channel (0, 1, 2 = difference): the "OP" answer; the default otherwise.
  std::map<std::pair<std::uint8_t, int>, SimBusCalibration> busCalibration;
  // Per address: the instrument falls silent to "OR" after handing out this many rows.
  std::map<std::uint8_t, std::uint32_t> silentAfterRows;
  // Per address: at most this many rows an "OR" answer, whatever was asked.
  std::map<std::uint8_t, std::uint32_t> rowsPerAnswer;
  // Every frame taken: its address and payload, in order.
  std::vector<std::pair<std::uint8_t, std::vector<std::uint8_t>>> framesTaken;
  std::vector<SimInstrument>& instruments() { return instruments_; }

 private:
  struct BusRun {
    std::uint8_t mask = 0;
    std::uint16_t intervalMs = 0, rowLimit = 0;
    bool running = false;
    std::uint64_t startedAt = 0;
    std::uint32_t delivered = 0;
  };
  void frame(std::span<const std::uint8_t> f, std::uint64_t now);
  // Answers of the online run; nullopt when the command is not one of them.
  std::optional<std::optional<std::vector<std::uint8_t>>> onlineAnswer(std::uint8_t address,
                                                                     std::span<const std::uint8_t> command,
                                                                     std::uint64_t now);
  void reply(const std::vector<std::uint8_t>& answer, std::uint64_t now);
  std::vector<SimInstrument> instruments_;
  std::map<std::uint8_t, BusRun> runs_;
  std::vector<std::uint8_t> pending_;
  std::uint64_t lastByte_ = 0;
};

// The gateway in front of a network instrument: the password first, then DLE frames both ways
// without acknowledgements.
class TcpGatewayPeer final : public Peer {
 public:
  TcpGatewayPeer(SimInstrument instrument, std::string password, Faults faults = {});
  void fromPc(std::span<const std::uint8_t> bytes, std::uint64_t now) override;
  void connected(std::uint64_t now) override;
  bool authorised() const { return authorised_; }
  SimInstrument& instrument() { return instrument_; }
  std::string receivedPassword;

 protected:
  void produce(std::uint64_t now) override {
    if (authorised_) produceStream(instrument_, now);
  }
  std::uint64_t nextProduced() const override { return instrument_.nextStreamFrame(); }

 private:
  SimInstrument instrument_;
  std::string password_;
  bool authorised_ = false;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace korva::sim
