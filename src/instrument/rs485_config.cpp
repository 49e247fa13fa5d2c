/*
 * Converts the channel texts of all RS485 stations to and from one fixed-size binary image, and
 * keeps that image in a file. Encoding and decoding walk stations and channels with the same
 * offsets, so a layout change must be made in both.
 */
#include "korva/instrument/rs485_config.h"

#include "korva/files.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {
// Within a station: the three variables, then the three units, then the three names.
constexpr std::size_t kVariables = 0;
// Each text unit takes two bytes. Three variables of five units fill bytes 0 to 29, so the units
// start at 30.
constexpr std::size_t kUnits = kVariables + kRs485Channels * kRs485VariableUnits * 2;
constexpr std::size_t kNames = kUnits + kRs485Channels * kRs485UnitUnits * 2;
// These sizes are the file format: 31 stations of 162 bytes make 5022. Changing one makes saved
// files unreadable.
static_assert(kUnits == 30 && kNames == 96);
static_assert(kRs485StationSize == 162);
static_assert(kRs485ConfigurationSize == 5022);
}  // namespace

std::vector<std::uint8_t> encodeRs485Configuration(const Rs485Configuration& config) {
  std::vector<std::uint8_t> image(kRs485ConfigurationSize, 0);
  std::span<std::uint8_t> all(image);
  for (std::size_t s = 0; s < kRs485Addresses; ++s) {
    auto station = all.subspan(s * kRs485StationSize, kRs485StationSize);
    for (std::size_t c = 0; c < kRs485Channels; ++c) {
      const Rs485Channel& ch = config.stations[s].channels[c];
      writeFixedText(station, kVariables + c * kRs485VariableUnits * 2, kRs485VariableUnits, ch.variable);
      writeFixedText(station, kUnits + c * kRs485UnitUnits * 2, kRs485UnitUnits, ch.unit);
      writeFixedText(station, kNames + c * kRs485NameUnits * 2, kRs485NameUnits, ch.name);
    }
  }
  return image;
}

Rs485Configuration decodeRs485Configuration(std::span<const std::uint8_t, kRs485ConfigurationSize> image) {
  Rs485Configuration config;
  for (std::size_t s = 0; s < kRs485Addresses; ++s) {
    auto station = image.subspan(s * kRs485StationSize, kRs485StationSize);
    for (std::size_t c = 0; c < kRs485Channels; ++c) {
      Rs485Channel& ch = config.stations[s].channels[c];
      ch.variable = readFixedText(station, kVariables + c * kRs485VariableUnits * 2, kRs485VariableUnits);
      ch.unit = readFixedText(station, kUnits + c * kRs485UnitUnits * 2, kRs485UnitUnits);
      ch.name = readFixedText(station, kNames + c * kRs485NameUnits * 2, kRs485NameUnits);
    }
  }
  return config;
}

int loadRs485Configuration(const std::filesystem::path& configDir, Rs485Configuration& config) {
  // Cleared first, so the caller gets an empty configuration, never stale texts, when there is no
  // file (still 0) or its size is wrong.
  config = {};
  auto bytes = readFile(configDir / kRs485ConfigurationFile);
  if (!bytes) return 0;
  if (bytes->size() != kRs485ConfigurationSize) return kRs485ConfigurationWrongSize;
  // The fixed-extent span requires exactly this many bytes, which the size check above guarantees.
  config = decodeRs485Configuration(std::span<const std::uint8_t, kRs485ConfigurationSize>(bytes->data(), kRs485ConfigurationSize));
  return 0;
}

bool saveRs485Configuration(const std::filesystem::path& configDir, const Rs485Configuration& config) {
  return atomicReplace(configDir / kRs485ConfigurationFile, encodeRs485Configuration(config));
}

}  // namespace korva::instrument
