/*
 * Fills a preset set from text values that a lookup returns by key. A key the lookup does not find
 * leaves its field alone, and the yes/no keys can only switch an option on, so what the caller put
 * into the set beforehand stands as the default.
 */
#include "korva/online/online_presets.h"

#include <limits>

#include "korva/text.h"

namespace korva::online {

// Stops at the first character that is no digit, so "12.7" gives 12 and a text without a number
// gives 0.
std::int32_t leadingInteger(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  long long value = 0;
  constexpr long long kLimit = static_cast<long long>(std::numeric_limits<std::int32_t>::max()) + 1;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    // Saturating at every digit keeps long input from overflowing; 2147483648 itself is kept
    // because its negative still fits.
    if (value > kLimit) value = kLimit;
  }
  if (negative) return static_cast<std::int32_t>(-value);
  return static_cast<std::int32_t>(value >= kLimit ? kLimit - 1 : value);
}

namespace {

bool startsWithYes(const std::optional<std::u16string>& value) { return value && !value->empty() && (*value)[0] == u'Y'; }

// "Y,10,50" selects the channel and sets its range to 10 and 50; without a second comma displayTo
// stays.
void applyChannel(OnlineChannelPreset& channel, std::u16string_view value) {
  if (value.empty()) return;
  if (value[0] == u'Y') channel.selected = true;
  if (value.size() < 2 || value[1] != u',') return;
  std::u16string_view rest = value.substr(2);
  channel.displayFrom = leadingInteger(rest);
  auto comma = rest.find(u',');
  if (comma != std::u16string_view::npos) channel.displayTo = leadingInteger(rest.substr(comma + 1));
}

}  // namespace

void applyOnlinePresets(OnlinePresets& p, const PresetLookup& lookup) {
  if (auto v = lookup(u"TIME")) p.monitoringTime = leadingInteger(*v);
  if (auto v = lookup(u"SCANNING")) p.scanFactor = leadingInteger(*v);
  if (auto v = lookup(u"X-AXIS"); v && !v->empty()) {
    if ((*v)[0] == u't') {
      p.xAxis = XAxisPreset::Time;
    } else {
      p.xAxis = XAxisPreset::Variable;
      // The text counts channels from 1: a 3 after the first character gives index 2.
      std::int32_t position = leadingInteger(std::u16string_view(*v).substr(1));
      p.xAxisChannel = position > 0 ? position - 1 : 0;
    }
  }
  if (startsWithYes(lookup(u"SCALING"))) p.scale = true;
  if (startsWithYes(lookup(u"GRID"))) p.grid = true;
  if (startsWithYes(lookup(u"ZERO-LINE")) || startsWithYes(lookup(u"ZERO_LINE"))) p.zeroLine = true;
  if (startsWithYes(lookup(u"VALUES"))) p.showValues = true;
  for (std::size_t i = 0; i < kOnlinePresetChannels; ++i)
    if (auto v = lookup(format(u"CH%d", static_cast<int>(i + 1)))) applyChannel(p.channels[i], *v);
}

}  // namespace korva::online
