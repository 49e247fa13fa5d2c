/*
 * Checks how textual presets for an online run turn into values, with an in-memory key table as
 * the source. The preset tests pass their keys through one helper that starts from a
 * default-constructed record, so a field without a key shows its initial value. Integer parsing is
 * also tested directly, without the table.
 */
#include "korva/online/online_presets.h"

#include <gtest/gtest.h>

#include <map>

using namespace korva::online;

namespace {

OnlinePresets apply(const std::map<std::u16string, std::u16string>& keys) {
  OnlinePresets p;
  // A key missing from the map yields nullopt, which keeps it distinct from a key present with an
  // empty value; the empty CH3 and X-AXIS cases depend on that difference.
  applyOnlinePresets(p, [&](std::u16string_view key) -> std::optional<std::u16string> {
    auto it = keys.find(std::u16string(key));
    if (it == keys.end()) return std::nullopt;
    return it->second;
  });
  return p;
}

}  // namespace

TEST(OnlinePresets, MissingKeysKeepTheInitialValues) {
  const OnlinePresets p = apply({});
  EXPECT_EQ(p.monitoringTime, 1);
  EXPECT_EQ(p.scanFactor, 5);
  EXPECT_EQ(p.xAxis, XAxisPreset::None);
  EXPECT_FALSE(p.scale || p.grid || p.zeroLine || p.showValues);
  for (const auto& ch : p.channels) EXPECT_EQ(ch, (OnlineChannelPreset{false, 0, 100}));
}

TEST(OnlinePresets, ChannelValues) {
  struct Case { std::u16string value; OnlineChannelPreset expected; };
  const Case cases[] = {
      {u"Y,-5,250", {true, -5, 250}},
      {u"N,-5,250", {false, -5, 250}},  // the range applies without the selection
      {u"Y", {true, 0, 100}},
      {u"Y,20", {true, 20, 100}},
      {u"Yes,5,6", {true, 0, 100}},     // no comma right after the first character
      {u"y,5,6", {false, 5, 6}},        // only a capital Y selects
      {u"Y,x,7", {true, 0, 7}},         // not a number: 0
      {u"", {false, 0, 100}},
  };
  // Key numbers count from 1 and the array from 0, so CH3 lands in channels[2]. Each case gets a
  // fresh record, so no range carries over from the case before.
  for (const Case& c : cases) EXPECT_EQ(apply({{u"CH3", c.value}}).channels[2], c.expected);

  // CH24 must reach index 23 with both digits read; channels[1] staying unselected shows that it
  // is not taken for CH2.
  const OnlinePresets p = apply({{u"CH1", u"Y"}, {u"CH24", u"Y,1,2"}});
  EXPECT_TRUE(p.channels[0].selected);
  EXPECT_EQ(p.channels[23], (OnlineChannelPreset{true, 1, 2}));
  EXPECT_FALSE(p.channels[1].selected);
}

TEST(OnlinePresets, ScalarKeys) {
  // "30 min" gives 30 because the text after the number is ignored, and "Yes" switches a flag on
  // just as "Y" does.
  const OnlinePresets p = apply({{u"TIME", u"30 min"}, {u"SCANNING", u"-12"}, {u"SCALING", u"Y"}, {u"GRID", u"no"},
                                 {u"ZERO_LINE", u"Yes"}, {u"VALUES", u"Y"}});
  EXPECT_EQ(p.monitoringTime, 30);
  EXPECT_EQ(p.scanFactor, -12);
  EXPECT_TRUE(p.scale);
  EXPECT_FALSE(p.grid);
  EXPECT_TRUE(p.zeroLine);
  EXPECT_TRUE(p.showValues);
  EXPECT_TRUE(apply({{u"ZERO-LINE", u"Y"}}).zeroLine);
  EXPECT_TRUE(apply({{u"ZERO-LINE", u"N"}, {u"ZERO_LINE", u"Y"}}).zeroLine);  // either key switches it on
}

TEST(OnlinePresets, XAxis) {
  struct Case { std::u16string value; XAxisPreset mode; int channel; };
  const Case cases[] = {
      {u"t", XAxisPreset::Time, 0},   {u"time", XAxisPreset::Time, 0},
      {u"v3", XAxisPreset::Variable, 2}, {u"p1", XAxisPreset::Variable, 0},
      {u"v0", XAxisPreset::Variable, 0}, {u"v-4", XAxisPreset::Variable, 0},  // negative index gives 0
      {u"T3", XAxisPreset::Variable, 2},  // only a small t is the time axis
      {u"", XAxisPreset::None, 0},
  };
  for (const Case& c : cases) {
    // The number in the text counts from 1, so "v3" gives index 2, while "v0" stays at 0 instead
    // of becoming -1.
    const OnlinePresets p = apply({{u"X-AXIS", c.value}});
    EXPECT_EQ(p.xAxis, c.mode) << std::string(c.value.begin(), c.value.end());
    EXPECT_EQ(p.xAxisChannel, c.channel) << std::string(c.value.begin(), c.value.end());
  }
}

TEST(OnlinePresets, LeadingInteger) {
  struct Case { std::u16string text; std::int32_t value; };
  // Leading blanks and one sign are accepted, reading stops at the first non-digit, and text
  // without digits gives 0. Values beyond 32 bits clamp to the nearest limit; the lowest is
  // written as a subtraction because 2147483648 does not fit an int.
  const Case cases[] = {
      {u"42", 42}, {u"-7x", -7}, {u"+8", 8}, {u"  15", 15}, {u"abc", 0}, {u"", 0}, {u"-", 0},
      {u"2147483647", 2147483647}, {u"99999999999", 2147483647}, {u"-99999999999", -2147483647 - 1},
  };
  for (const Case& c : cases) EXPECT_EQ(leadingInteger(c.text), c.value) << std::string(c.text.begin(), c.text.end());
}
