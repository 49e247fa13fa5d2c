// The table filter options, kept in KORVAmon_tab.sys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korva::tables {

inline constexpr std::size_t kTableOptionsSize = 16;
inline constexpr char kTableOptionsFile[] = "KORVAmon_tab.sys";
using TableOptionsImage = std::array<std::uint8_t, kTableOptionsSize>;

struct TableOptions {
  std::uint16_t clipping = 0;    // 1: only rows inside the time window
  std::uint16_t smoothing = 10;  // scans averaged into one row: 0 (none), 2, 5 or 10
  std::int32_t start = 0;        // time window, in `timeUnit`
  std::int32_t stop = 1;
  std::uint16_t timeUnit = 0;    // 0 ms, 1 s, 2 min
  std::uint16_t reserved = 0;

  bool operator==(const TableOptions&) const = default;
};

TableOptionsImage encodeTableOptions(const TableOptions& options);
TableOptions decodeTableOptions(std::span<const std::uint8_t, kTableOptionsSize> image);

// The file's record when it holds exactly 16 bytes, else `preset`: a file of any other
// size is from something else and is ignored.
TableOptions readTableOptions(const std::filesystem::path& configDir, const TableOptions& preset = {});
// Replaces the file whole; false (old file intact) on failure.
bool writeTableOptions(const std::filesystem::path& configDir, const TableOptions& options);

}  // namespace korva::tables
