// Modelled instruments: what each family answers to the commands of the identification.
#pragma once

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
  // Direct line: the channel list "K" (RS485 instruments list `channels`).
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

  // The answer payload to a command payload; nullopt when the instrument stays silent.
  std::optional<std::vector<std::uint8_t>> answer(std::span<const std::uint8_t> command) const;
};

// The wire form of a value in value format 2: sign, scale, decimals and four digits.
std::vector<std::uint8_t> encodeFormat2(float value);
// The answer to "s" for the channels of `mask` (bit i: reading i), each in `valueFormat`.
std::vector<std::uint8_t> valueAnswer(const std::vector<SimReading>& readings, std::uint32_t mask, int valueFormat,
                                      int answerNumber);

// The families.
SimInstrument stativa27Short();  // short answer 'r', 0x21, 0x00 (Stativa 27, firmware 2.1)
SimInstrument stativa43Long();   // long answer with serial number 123456 and owner text
SimInstrument stativa41(std::uint16_t version = 0x2300);
SimInstrument stativa27Bcd();    // short answer 'r', 0x14, 0x00: no extended memory, series by "MT"
SimInstrument stativa33Card();   // memory card: series by "Mf" after the copy "MCR"
SimInstrument parivo(std::uint8_t address, std::vector<SimChannel> channels);
SimInstrument modarel37();  // short answer 'u': its channels named by its own "MU" layout
SimInstrument modarel39();  // long answer, type 0x0037 subtype 0x3200
SimInstrument withoutOwner();      // long answer; "PCR" unanswered
SimInstrument questionMarkOnly();  // knows no command
SimInstrument acknowledgeOnly();   // takes "V" and gives no answer

// A family by its name on the korvamon-sim command line; nullopt when unknown.
std::optional<SimInstrument> familyByName(const std::string& name);

}  // namespace korva::sim
