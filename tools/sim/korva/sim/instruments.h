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
  // Stored series and the read-out commands; changes as the copy from the memory card runs.
  mutable std::optional<SimMemory> memory;
  // "LR", "LW", "LD"; none: the instrument answers them with "?".
  mutable std::optional<SimLinearisation> linearisation;

  // The answer payload to a command payload; nullopt when the instrument stays silent.
  std::optional<std::vector<std::uint8_t>> answer(std::span<const std::uint8_t> command) const;
};

// The families.
SimInstrument stativa27Short();  // short answer 'r', 0x21, 0x00 (Stativa 27, firmware 2.1)
SimInstrument stativa43Long();   // long answer with serial number 123456 and owner text
SimInstrument stativa41(std::uint16_t version = 0x2300);
SimInstrument stativa27Bcd();    // short answer 'r', 0x14, 0x00: no extended memory, series by "MT"
SimInstrument stativa33Card();   // memory card: series by "Mf" after the copy "MCR"
SimInstrument parivo(std::uint8_t address, std::vector<SimChannel> channels);
SimInstrument withoutOwner();      // long answer; "PCR" unanswered
SimInstrument questionMarkOnly();  // knows no command
SimInstrument acknowledgeOnly();   // takes "V" and gives no answer

// A family by its name on the korvamon-sim command line; nullopt when unknown.
std::optional<SimInstrument> familyByName(const std::string& name);

}  // namespace korva::sim
