// Modelled instruments: what each family answers to the commands of the identification.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/sim/memory.h"

namespace korva::sim {

// The fields of the long identification answer, laid out by encodeLongIdentification.
struct LongIdentification {
  std::uint16_t type = 0;
  std::uint16_t subtype = 0;
  std::uint16_t version = 0;
  std::uint16_t transmitBuffer = 1000;
  std::uint16_t receiveBuffer = 50;
  std::uint16_t maxSeries = 0;
  float timeBase = 1e-6f;
  std::uint8_t valueFormat = 1;
  std::uint8_t addressWidth = 2;
  std::uint8_t featureFlags = 0;
  std::uint8_t adChannels = 0;
  std::uint8_t reserved = 0;
  std::uint8_t frequencyChannels = 0;
  std::uint8_t frequencyFormat = '1';
  std::uint8_t otherChannels = 0;
  std::uint8_t dioChannels = 0;
  std::uint8_t minIntervalRs232 = 0;
  std::uint8_t minIntervalUsb = 0;
  std::string name;     // written as it stands, then a NUL unless `nameWithoutNul`
  bool nameWithoutNul = false;
};
std::vector<std::uint8_t> encodeLongIdentification(const LongIdentification& id);

struct SimChannel {
  char letter = 'p';
  std::uint8_t number = 1;  // 0..63
  bool difference = false;
  bool prefix = false;
  std::string unit = "bar";  // the two texts of an extended channel entry
  std::string comment;
};

// What the instrument measures on one channel for the value request "s".
struct SimReading {
  float value = 0;           // the first answer
  float step = 0;            // added with every value request after the first
  std::uint16_t status = 0;  // nonzero: sent instead of a value (the instrument's status word)
};

// A channel of a directly connected instrument's channel list "K".
struct SimListChannel {
  std::string designation;  // up to 3 instrument bytes, e.g. "p1", "T2", "E1"
  std::string unit;
};

// The online stream: the channel list "K" names, and the rows "S" starts.
struct SimStreamChannel {
  std::string designation;  // instrument bytes: "p1" (two bytes) or "dp1" (extended list)
  std::string unit;         // instrument bytes; 0xF8 is the degree sign
};

struct SimOnline {
  std::vector<SimStreamChannel> channels;  // in position order
  bool extendedList = true;   // NUL-terminated designations, else letter and number character
  bool units = true;          // a NUL-terminated unit follows every entry
  int valueFormat = 1;
  int decimals = 2;
  bool wide = false;          // u32 interval and rows and the mode byte (Stativa 33 and 43)
  bool maskHigh = false;      // the mask has four bytes (more than 16 channels)
  bool intervalTens = false;  // the interval field counts 10 ms
  std::uint8_t ready = 0;     // first byte of the "PSZ" answer
  int rowsPerFrame = 0;       // 0: the rows of 200 ms, at least one
};

// The state of a running stream.
struct SimStream {
  bool running = false;
  std::uint32_t mask = 0;
  std::uint32_t intervalMs = 0;
  std::uint32_t rows = 0;  // 0: endless
  std::uint64_t start = 0;
  std::uint64_t sent = 0;  // rows sent so far
  int perFrame = 1;
  std::vector<std::vector<std::uint8_t>> starts;  // every "S" taken, as it came
};

// The value of the stream row `row` (0-based) of the channel at `position`, as the PC decodes it.
float streamValue(int position, std::uint64_t row, int decimals = 2);
// Its wire form in value format 1 or 2.
std::vector<std::uint8_t> encodeStreamValue(float value, int decimals, int valueFormat);
// The two linearisation tables of a Parivo as the "L" commands carry them: per channel 20
// numbers (actual and reference values) and the end value, 3 bytes each.
struct SimLinearisation {
  std::array<std::vector<std::uint8_t>, 2> tables;
  int writes = 0;   // "LW" taken
  int deletes = 0;  // "LD" taken
};
// Channel 1: 1/1.1, 2/2.05, 3/3.0 and end value 100; channel 2: empty.
SimLinearisation sampleLinearisation();

struct SimInstrument {
  enum class Behaviour {
    Normal,
    QuestionMarkOnly,  // answers "?" to everything
    AcknowledgeOnly,   // takes every command and answers none
  };
  std::vector<std::uint8_t> identification;  // payload of "V"
  bool answersIdentification = true;         // false: "V" goes unanswered, the rest is normal
  std::optional<std::uint32_t> serialNumber;  // "PGS"
  std::optional<std::string> owner;           // "PCR"; none: no answer
  Behaviour behaviour = Behaviour::Normal;
  std::uint8_t presence = 1;  // payload of "?": 2 for a bus instrument
  // RS485
  std::uint8_t address = 0;
  std::vector<SimChannel> channels;
  std::uint16_t onlineState = 0;
  bool refuses = false;  // answers every bus command with the refusal byte
  // Direct line: the channel list "K" of a family without `online` (RS485 instruments list
  // `channels`).
  std::vector<SimListChannel> channelList;
  bool answersChannelList = true;  // false: "K" goes unanswered
  // "s": one reading per channel, in channel order (the list's, or the bus channels').
  std::vector<SimReading> readings;
  // The value requests numbered from `silentFrom` on (0-based), `silentCount` of them, go
  // unanswered: an instrument that falls silent and comes back.
  int silentFrom = -1;
  int silentCount = 1 << 30;
  mutable int valueRequests = 0;
  // Stored series and the read-out commands; changes as the copy from the memory card runs.
  mutable std::optional<SimMemory> memory;
  // "LR", "LW", "LD"; none: the instrument answers them with "?".
  mutable std::optional<SimLinearisation> linearisation;

  // The online stream, for the families that stream.
  std::optional<SimOnline> online;
  mutable SimStream stream;

  // The answer payload to a command payload; nullopt when the instrument stays silent.
  std::optional<std::vector<std::uint8_t>> answer(std::span<const std::uint8_t> command) const;
  // "S" starts the stream and "B" stops it; true when the command was one of them.
  bool streamCommand(std::span<const std::uint8_t> command, std::uint64_t now) const;
  // The stream's frames (payloads) due by `now`, each with its time.
  std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>> streamFrames(std::uint64_t now) const;
  // When the next stream frame is due; UINT64_MAX when none.
  std::uint64_t nextStreamFrame() const;
};

// The wire form of a value in value format 2: sign, scale, decimals and four digits.
std::vector<std::uint8_t> encodeFormat2(float value);
// The answer to "s" for the channels of `mask` (bit i: reading i), each in `valueFormat`.
std::vector<std::uint8_t> valueAnswer(const std::vector<SimReading>& readings, std::uint32_t mask, int valueFormat,
                                      int answerNumber);

// The families.
SimInstrument stativa27Short();  // short answer 'r', 0x21, 0x00 (Stativa 27, firmware 2.1)
SimInstrument stativa43Long();
SimInstrument stativa43Fast();   // the same with the fast online stream (feature bit 4), 1 ms on USB   // long answer with serial number 123456 and owner text
SimInstrument stativa41(std::uint16_t version = 0x2300);
SimInstrument stativa27Bcd();    // short answer 'r', 0x14, 0x00: no extended memory, series by "MT"
SimInstrument stativa33Card();   // memory card: series by "Mf" after the copy "MCR"
SimInstrument parivo(std::uint8_t address, std::vector<SimChannel> channels);
SimInstrument modarel37();  // short answer 'u': its channels named by its own "MU" layout
SimInstrument modarel39();  // long answer, type 0x0037 subtype 0x3200
SimInstrument withoutOwner();      // long answer; "PCR" unanswered
SimInstrument questionMarkOnly();  // knows no command
SimInstrument acknowledgeOnly();   // takes "V" and gives no answer
// The demo instrument: a Stativa 27-2mA of firmware 1.5 that streams six channels (the
// Stativa 43 above streams too, with its wide "S"), and the BCD memory of stativa27Bcd.
SimInstrument stativa27Online();

// A family by its name on the korvamon-sim command line; nullopt when unknown.
std::optional<SimInstrument> familyByName(const std::string& name);

}  // namespace korva::sim
