// The RS485 configuration: for every bus address 1..31 the variable, unit and name of the
// instrument's three channels. Kept in KORVAmon_konf.sys; labels the value display and the
// RS485 online mode.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace korva::instrument {

inline constexpr std::size_t kRs485Addresses = 31;
inline constexpr std::size_t kRs485Channels = 3;
inline constexpr std::size_t kRs485VariableUnits = 5;  // 4 characters and the terminator
inline constexpr std::size_t kRs485UnitUnits = 11;     // 10 characters and the terminator
inline constexpr std::size_t kRs485NameUnits = 11;
inline constexpr std::size_t kRs485StationSize =
    kRs485Channels * 2 * (kRs485VariableUnits + kRs485UnitUnits + kRs485NameUnits);
inline constexpr std::size_t kRs485ConfigurationSize = kRs485Addresses * kRs485StationSize;
inline constexpr char kRs485ConfigurationFile[] = "KORVAmon_konf.sys";
// Message when the file has another size than the table.
inline constexpr int kRs485ConfigurationWrongSize = 125;

struct Rs485Channel {
  std::u16string variable;  // at most 4 characters
  std::u16string unit;      // an entry of the unit list, at most 10 characters
  std::u16string name;      // at most 10 characters
  bool operator==(const Rs485Channel&) const = default;
};

struct Rs485Station {
  std::array<Rs485Channel, kRs485Channels> channels{};
  bool operator==(const Rs485Station&) const = default;
};

struct Rs485Configuration {
  std::array<Rs485Station, kRs485Addresses> stations{};  // index = bus address - 1
  bool operator==(const Rs485Configuration&) const = default;
};

std::vector<std::uint8_t> encodeRs485Configuration(const Rs485Configuration& config);
Rs485Configuration decodeRs485Configuration(std::span<const std::uint8_t, kRs485ConfigurationSize> image);

// LoadRs485Configuration: the table is cleared; a missing or unreadable file leaves it empty (0); a file
// of another size leaves it empty and gives 125; else the file's table (0).
int loadRs485Configuration(const std::filesystem::path& configDir, Rs485Configuration& config);
// SaveRs485Configuration: replaces the file whole; false (old file intact) on failure.
bool saveRs485Configuration(const std::filesystem::path& configDir, const Rs485Configuration& config);

}  // namespace korva::instrument
