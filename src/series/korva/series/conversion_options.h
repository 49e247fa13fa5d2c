// The choices of the data exchange (text export and import), kept in KORVAmon_conv.sys.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>

namespace korva::series {

inline constexpr std::size_t kConversionOptionsSize = 6;
inline constexpr char kConversionOptionsFile[] = "KORVAmon_conv.sys";
using ConversionOptionsImage = std::array<std::uint8_t, kConversionOptionsSize>;

struct ConversionOptions {
  std::uint8_t targetName = 0;     // 0 name of the source, 1 the user names it
  std::uint8_t headerMarking = 1;  // 0 no header, 1 '\', 2 ';'
  std::uint8_t fieldFormat = 3;    // 0 formatted, 1 one blank, 2 comma, 3 tabulator
  std::uint8_t recordFormat = 0;   // 0 CR/LF, 1 semicolon
  std::uint8_t decimalSign = 0;    // 0 point, 1 comma
  std::uint8_t dataFormat = 0;     // 0 standard, 1 special, 2 for DiaDem

  bool operator==(const ConversionOptions&) const = default;
};

ConversionOptionsImage encodeConversionOptions(const ConversionOptions& options);
ConversionOptions decodeConversionOptions(std::span<const std::uint8_t, kConversionOptionsSize> image);

// `preset` overlaid with up to 6 bytes of the file; a missing file leaves the preset.
ConversionOptions readConversionOptions(const std::filesystem::path& configDir, const ConversionOptions& preset = {});
// Replaces the file whole; false (old file intact) on failure.
bool writeConversionOptions(const std::filesystem::path& configDir, const ConversionOptions& options);

}  // namespace korva::series
