// Presets of the online parameters from the profile KORVAmon_dlg.ini, section
// "DIALOG_ONLINE". A key that is missing leaves its parameter at the initial value.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace korva::online {

inline constexpr char kOnlinePresetsFile[] = "KORVAmon_dlg.ini";
inline constexpr std::u16string_view kOnlinePresetsSection = u"DIALOG_ONLINE";
inline constexpr std::size_t kOnlinePresetChannels = 24;

enum class XAxisPreset : std::uint8_t { None, Time, Variable };

struct OnlineChannelPreset {
  bool selected = false;
  std::int32_t displayFrom = 0;
  std::int32_t displayTo = 100;
  bool operator==(const OnlineChannelPreset&) const = default;
};

struct OnlinePresets {
  std::int32_t monitoringTime = 1;  // minutes
  std::int32_t scanFactor = 5;
  XAxisPreset xAxis = XAxisPreset::None;
  std::int32_t xAxisChannel = 0;  // index in variable mode
  bool scale = false;
  bool grid = false;
  bool zeroLine = false;
  bool showValues = false;
  std::array<OnlineChannelPreset, kOnlinePresetChannels> channels{};  // channel positions 1..24
  bool operator==(const OnlinePresets&) const = default;
};

// The value of a key in the presets section, or nullopt when the key is missing.
using PresetLookup = std::function<std::optional<std::u16string>(std::u16string_view key)>;

// Applies every key that `lookup` finds. A value other than 'Y' never switches anything off.
void applyOnlinePresets(OnlinePresets& presets, const PresetLookup& lookup);

// The leading decimal integer of a text (blanks, then an optional sign, then digits);
// 0 when the text does not start with a number. Saturates at the int32 range.
std::int32_t leadingInteger(std::u16string_view text);

}  // namespace korva::online
