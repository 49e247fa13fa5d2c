// The start record: the workspace layout and the three standard directories, kept between
// runs in KORVAmon_start.sys (read at start-up, written at exit).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace korva::app {

inline constexpr std::size_t kDirectoryUnits = 256;  // terminator included
inline constexpr std::size_t kStartRecordSize = 1 + 3 * kDirectoryUnits * 2;
inline constexpr char kStartFile[] = "KORVAmon_start.sys";
inline constexpr std::uint8_t kHighestLayout = 12;
using StartImage = std::array<std::uint8_t, kStartRecordSize>;

struct StartRecord {
  std::uint8_t layout = 0;    // workspace layout number 0..12
  // Each ends with the path separator once set; empty until set.
  std::u16string dataDirectory;
  std::u16string formatDirectory;
  std::u16string archiveDirectory;

  bool operator==(const StartRecord&) const = default;
};

StartImage encodeStartRecord(const StartRecord& record);
// A layout number outside 0..12 becomes 0.
StartRecord decodeStartRecord(std::span<const std::uint8_t, kStartRecordSize> image);

// `preset` overlaid with up to 1537 bytes of the file; a missing file leaves the preset.
StartRecord readStartRecord(const std::filesystem::path& configDir, const StartRecord& preset = {});
// WriteStartRecord: replaces the file whole; false (old file intact) on failure, not reported.
bool writeStartRecord(const std::filesystem::path& configDir, const StartRecord& record);

}  // namespace korva::app
