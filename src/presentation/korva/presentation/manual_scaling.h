// The manual scaling values: x range and the y range of each of the 12 curve positions,
// used when the graph scaling option is "MAN". Kept in KORVAmon_skal.sys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korva::presentation {

inline constexpr std::size_t kCurvePositions = 12;
inline constexpr std::size_t kManualScalingSize = 8 + kCurvePositions * 8;
inline constexpr char kManualScalingFile[] = "KORVAmon_skal.sys";
using ManualScalingImage = std::array<std::uint8_t, kManualScalingSize>;

struct AxisRange {
  float min = 0.0f;
  float max = 100.0f;
  bool operator==(const AxisRange&) const = default;
};

struct ManualScaling {
  AxisRange x{0.0f, 50.0f};
  std::array<AxisRange, kCurvePositions> y{};  // per curve position

  bool operator==(const ManualScaling&) const = default;
};

ManualScalingImage encodeManualScaling(const ManualScaling& values);
ManualScaling decodeManualScaling(std::span<const std::uint8_t, kManualScalingSize> image);

// `preset` overlaid with up to 104 bytes of the file; a missing file leaves the preset.
ManualScaling readManualScaling(const std::filesystem::path& configDir, const ManualScaling& preset = {});
// Replaces the file whole; false (old file intact) on failure.
bool writeManualScaling(const std::filesystem::path& configDir, const ManualScaling& values);

}  // namespace korva::presentation
