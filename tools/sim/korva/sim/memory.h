// The instrument's memory: stored series with known physical values, and the answers to the
// read-out commands ("M?", "MU", "AR", "AKA", "AKV", "MT", "MR", "MF"/"Mf", "MC?", "MCR", "MI"),
// each value encoded in the wire format of its transfer variant.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/instrument/readout.h"

namespace korva::sim {

struct SimStoredChannel {
  std::string designation;  // 3 instrument bytes, e.g. "p1 ", "dP1", "AA3"
  std::string unit;         // instrument bytes; 0xF8 is the degree sign
  int decimals = 2;         // "MT": the BCD value's decimals
  int position = -1;        // "MR": the instrument channel position (bit of the masks)
  std::uint16_t divisor = 1;  // Stativa 41: the scan divisor and instrument word of the header
  std::uint16_t word = 0;
};

struct SimSeries {
  std::string name;  // at most 12 characters; empty: a free slot
  std::vector<SimStoredChannel> channels;
  std::uint16_t interval = 500;
  std::uint8_t intervalUnit = 0;  // as the wire carries it
  std::uint32_t id = 0;
  std::string comment;
  std::string suggestedName;
  std::vector<std::vector<float>> values;  // rows of physical values, one per channel
  // "MR" only: the channel setup and the calibration of every position in use.
  instrument::ChannelSetup setup;
  std::vector<instrument::ChannelCalibration> calibrations = std::vector<instrument::ChannelCalibration>(16);
  std::vector<std::uint16_t> zeroReference = std::vector<std::uint16_t>(16);
  std::uint8_t imperial = 0;  // old layout: the values are in psi and degrees F
  std::string triggerText;  // "MI" 'T' answer from its second byte on; empty: no answer
  // "MI" 'K' answers by channel position: the NUL-separated fields; none: no answer.
  std::map<int, std::string> channelFields;
};

struct SimMemory {
  // What the memory needs to know of the instrument's identification.
  instrument::DeviceInfo device;
  std::vector<SimSeries> series;
  int copyPolls = 3;  // "MC?" answers busy this many times after "MCR"
  // Mutable state of the memory-card copy.
  int copyBusy = 0;
  // The next this many block answers come one byte short (in a sound frame).
  int shortBlocks = 0;

  // The answer payload, or nullopt when the command is not a memory command.
  std::optional<std::optional<std::vector<std::uint8_t>>> answer(std::span<const std::uint8_t> command);
};

// The wire form of a value: BCD of format 1 with `decimals` decimals.
std::vector<std::uint8_t> encodeBcd(float value, int decimals);

// The memories of the families: an "MT" instrument, the Stativa 43 with "MR", a memory-card
// Stativa 33 with "MF"/"Mf", the Stativa 27 with the old "MU" layout.
SimMemory bcdMemory(const instrument::DeviceInfo& device);
SimMemory rawMemory(const instrument::DeviceInfo& device);
SimMemory floatMemory(const instrument::DeviceInfo& device);
// A Stativa 27 from firmware 2.0: "MR" after the old "MU" layout, in imperial units.
SimMemory oldLayoutMemory(const instrument::DeviceInfo& device);
// The Stativa 41: the old "MU" layout too, divisors and comment lines in its series header.
SimMemory stativa41Memory(const instrument::DeviceInfo& device);

// The Modarel 37 (two analogue channels and a flow) and the Modarel 39 (two frequencies), each
// with its own "MU" layout and "MR" with a two-byte position; `identified` is the instrument as
// the PC identifies it, before the "MU" answer names its channels.
SimMemory modarel37Memory(const instrument::DeviceInfo& identified);
SimMemory modarel39Memory(const instrument::DeviceInfo& identified);

}  // namespace korva::sim
