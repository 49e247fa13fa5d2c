// The graph options: one byte per option, kept in KORVAmon_graf.sys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korva::presentation {

inline constexpr std::size_t kGraphOptionsSize = 14;
inline constexpr char kGraphOptionsFile[] = "KORVAmon_graf.sys";
using GraphOptionsImage = std::array<std::uint8_t, kGraphOptionsSize>;

struct GraphOptions {
  std::uint8_t smoothing = 0;      // 0: 2 values, 1: 5 values, 2: 10 values
  std::uint8_t legend = 1;         // 0 none, 1 standard, 2 annotations
  std::uint8_t scaling = 1;        // 0 manual, 1 automatic
  std::uint8_t sorting = 0;
  std::uint8_t printSymbols = 0;   // mark curves with symbols for print
  std::uint8_t colours = 1;        // display, printer, clipboard
  std::uint8_t printLogo = 0;
  std::uint8_t spotLines = 0;
  std::uint8_t date = 0;
  std::uint8_t plotter = 0;        // 0 A4, 1 A3: stored and edited only
  std::uint8_t axisDigits = 0;     // 0 three digits, 1 four digits
  std::uint8_t printPenWidth = 0;  // 0, 1, 2 for pens of 1, 2, 3
  std::uint8_t zeroLine = 0;
  std::uint8_t gridLines = 10;     // 10 or 20

  bool operator==(const GraphOptions&) const = default;
};

GraphOptionsImage encodeGraphOptions(const GraphOptions& options);
GraphOptions decodeGraphOptions(std::span<const std::uint8_t, kGraphOptionsSize> image);

// `preset` overlaid with up to 14 bytes of the file; a missing file leaves the preset.
GraphOptions readGraphOptions(const std::filesystem::path& configDir, const GraphOptions& preset = {});
// Replaces the file whole; false (old file intact) on failure.
bool writeGraphOptions(const std::filesystem::path& configDir, const GraphOptions& options);

}  // namespace korva::presentation
