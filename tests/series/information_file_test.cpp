/*
 * Pins down how an information file is read: telling UTF-16 from 8-bit text, finding values by
 * name in the decoded text, and choosing a unit for a scan interval. InformationSearch keeps a
 * position between calls, so the order of the lookups in that test matters.
 */
#include "korva/series/information_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace korva::series;

TEST(InformationFile, EncodingTest) {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  // The FE FF row is read as 8-bit text, so four bytes give four characters. Its explicit length
  // of 4 is needed because the text contains a zero.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> data;
    bool utf16;
    std::u16string text;
  } cases[] = {
      {"byte order mark", {0xFF, 0xFE, 'A', 0, 0xB5, 0}, true, u"A\u00B5"},
      {"UTF-16 without mark", {'C', 0, 'o', 0, ':', 0, ' ', 0}, true, u"Co: "},
      {"8-bit", bytes("Unit : \xB0""C\r\n"), false, u"Unit : \u00B0C\r\n"},
      {"big-endian mark is not ours", {0xFE, 0xFF, 0, 'A'}, false, std::u16string(u"\u00FE\u00FF\0A", 4)},
      {"empty", {}, false, u""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(looksLikeUtf16(c.data), c.utf16) << c.what;
    EXPECT_EQ(decodeInformationText(c.data), c.text) << c.what;
  }
}

TEST(InformationFile, ValueSearchMovesForwardOnlyWhenFound) {
  const std::u16string text =
      u"Company   :  ACME\r\nName of channel :  \r\nName of channel:Pump\r\nZero point :   1.5 bar";
  InformationSearch s(text);
  EXPECT_EQ(s.value(u"Company"), u"ACME");
  EXPECT_EQ(s.value(u"Company"), std::nullopt);  // searched on from behind the first value
  const std::size_t at = s.position();
  EXPECT_EQ(s.value(u"Trigger"), std::nullopt);
  EXPECT_EQ(s.position(), at);
  // The name is present with nothing behind the colon: that is an empty value, not nullopt, and
  // the position still moves on, so the next call finds Pump.
  EXPECT_EQ(s.value(u"Name of channel"), u"");
  EXPECT_EQ(s.value(u"Name of channel"), u"Pump");
  EXPECT_EQ(s.value(u"Zero point alignment", u"Zero point"), u"1.5 bar");  // to the end of the text
  EXPECT_EQ(s.position(), text.size());
  InformationSearch lines(text);
  lines.skipLines(2);
  EXPECT_EQ(lines.value(u"Name of channel"), u"Pump");
  // Skipping more lines than are left stops at the end of the text.
  lines.skipLines(10);
  EXPECT_EQ(lines.position(), text.size());
}

TEST(InformationFile, IntervalDisplayUnit) {
  struct Case {
    std::uint32_t interval;
    bool us;
    std::u16string unit;
    std::uint32_t value;
  } cases[] = {{250, true, u"\u00B5sec", 250}, {1500, false, u"ms", 1500}, {2000, false, u"sec", 2},
               {120000, false, u"min", 2}, {0, false, u"min", 0}};
  // The largest unit that divides the interval evenly wins: 1500 stays in ms, 2000 becomes 2 sec,
  // 120000 becomes 2 min. Zero divides evenly by all of them and ends at min.
  for (const Case& c : cases) {
    IntervalDisplay d = intervalDisplay(c.interval, c.us);
    EXPECT_EQ(d.unit, c.unit) << c.interval;
    EXPECT_EQ(d.value, c.value) << c.interval;
  }
}
