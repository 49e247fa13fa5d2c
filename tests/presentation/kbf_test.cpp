#include "korva/presentation/kbf.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using test::Bytes;

GraphDescription sample() {
  GraphDescription d;
  d.unitsFlag = 1;
  d.reserved = {7, 8, 9};
  d.title = u"Pump test \u00E4";
  d.xLabel = u"[sec]";
  d.xFormula = u"t";
  d.curves[0] = {u"p1 inlet", u"p1", 0, 9, 2, 1};
  d.curves[1] = {u"diff", u"p1-p2", 5, 14, 0, 6};
  return d;
}

TEST(Kbf, CurrentLayoutFieldsAndRoundTrip) {
  const GraphDescription d = sample();
  const auto image = encodeKbf(d);
  EXPECT_EQ(image[0], 'W');
  EXPECT_EQ(image[1], 'P');
  EXPECT_EQ(image[2], 1);
  EXPECT_EQ(image[6], 'P');                       // title
  EXPECT_EQ(image[108], '[');                     // x label
  EXPECT_EQ(image[210], 't');                     // x formula
  EXPECT_EQ(image[340 + 244 + 102], 'p');         // curve 1 formula
  EXPECT_EQ(image[340 + 244 + 232], 5);           // reserved byte
  EXPECT_EQ(image[340 + 244 + 233], 14);          // colour
  EXPECT_EQ(image[340 + 236], 2);                 // style of curve 0
  EXPECT_EQ(image[340 + 244 + 240], 6);           // width of curve 1
  EXPECT_EQ(decodeKbf(image), d);
  EXPECT_EQ(d.curveCount(), 2);

  GraphDescription w;
  MemoryDebugLog log;
  log.setEnabled(true);
  ASSERT_EQ(readKbfBytes(image, w, log), 0);
  EXPECT_EQ(w, d);
  EXPECT_EQ(log.lines, std::vector<std::u16string>{u"KBF: version WIN (Unicode) "});
}

TEST(Kbf, OldLayoutsBySize) {
  // WIN 2.x, 537 bytes: title at 0, x formula at 31, x label at 62, curves of 39 bytes from 68.
  Bytes win2;
  win2.text8("Old title", 31).text8("t", 31).text8("[s]", 6);
  win2.text8("p1", 31).text8("Lbl", 6).u8(3).u8(4);  // formula, label, reserved, colour
  win2.zeros(537 - win2.size());
  // WIN 3.0, 1277 bytes: title 6, x label 57, x formula 108, curves of 94 bytes from 149.
  Bytes win30;
  win30.u8('W').u8('0').zeros(4).text8("T30", 51).text8("xl", 51).text8("t", 41);
  win30.text8("label", 51).text8("T2*2", 41).u8(0).u8(12);
  win30.zeros(1277 - win30.size());
  // WIN 3.1/4.4, 1712 bytes: as 3.0 but x formula of 68 bytes and curves of 128 with style and width.
  Bytes win31;
  win31.u8('W').u8('M').zeros(4).text8("T31", 51).text8("xl", 51).text8("p1", 68);
  win31.text8("lab", 51).text8("Q2", 65).u8(1).u8(2).zeros(2).u32(3).u32(4);
  win31.zeros(1712 - win31.size());

  MemoryDebugLog log;
  log.setEnabled(true);
  GraphDescription w = sample();  // units flag and reserved bytes must survive
  ASSERT_EQ(readKbfBytes(win2.data(), w, log), 0);
  EXPECT_EQ(w.version, '"');
  EXPECT_EQ(w.title, u"Old title");
  EXPECT_EQ(w.xFormula, u"t");
  EXPECT_EQ(w.xLabel, u"[s]");
  EXPECT_EQ(w.curves[0], (CurveDescription{u"Lbl", u"p1", 3, 4, 0, 1}));
  EXPECT_EQ(w.curves[1], (CurveDescription{u"", u"", 0, 0, 0, 1}));
  EXPECT_EQ(w.unitsFlag, 1);
  EXPECT_EQ(w.reserved, (std::array<std::uint8_t, 3>{7, 8, 9}));
  EXPECT_EQ(w.curveCount(), 1);

  auto win2short = win2.data();
  win2short.pop_back();
  ASSERT_EQ(readKbfBytes(win2short, w, log), 0);  // 536 bytes is WIN 2.x too

  ASSERT_EQ(readKbfBytes(win30.data(), w, log), 0);
  EXPECT_EQ(w.version, '0');
  EXPECT_EQ(w.title, u"T30");
  EXPECT_EQ(w.xLabel, u"xl");
  EXPECT_EQ(w.curves[0], (CurveDescription{u"label", u"T2*2", 0, 12, 0, 1}));

  ASSERT_EQ(readKbfBytes(win31.data(), w, log), 0);
  EXPECT_EQ(w.version, 'M');
  EXPECT_EQ(w.xFormula, u"p1");
  EXPECT_EQ(w.curves[0], (CurveDescription{u"lab", u"Q2", 1, 2, 3, 4}));
  EXPECT_EQ(log.lines, (std::vector<std::u16string>{u"KBF: version WIN 2.x ", u"KBF: version WIN 2.x ",
                                                    u"KBF: version WIN 3.0 ", u"KBF: version WIN 3.1/4.4 "}));
}

TEST(Kbf, RefusedSizesAndVersions) {
  MemoryDebugLog log;
  const GraphDescription before = sample();
  GraphDescription w = before;
  EXPECT_EQ(readKbfBytes(std::vector<std::uint8_t>(538), w, log), KbfUnknownSize);
  EXPECT_EQ(readKbfBytes(std::vector<std::uint8_t>(0), w, log), KbfUnknownSize);
  auto newer = encodeKbf(before);
  newer[1] = 'Q';
  EXPECT_EQ(readKbfBytes(newer, w, log), KbfNewerVersion);
  std::vector<std::uint8_t> newer31(1712);
  newer31[1] = 'Q';
  EXPECT_EQ(readKbfBytes(newer31, w, log), KbfNewerVersion);
  EXPECT_EQ(w, before);
  // Only the first 3268 bytes count: a longer file reads as the current layout.
  const auto image = encodeKbf(before);
  std::vector<std::uint8_t> longer(image.begin(), image.end());
  longer.resize(4000, 0xEE);
  EXPECT_EQ(readKbfBytes(longer, w, log), 0);
  EXPECT_EQ(readDescription("/nonexistent/x.KBF", w, log), KbfCannotOpen);
}

TEST(Kbf, WriteChecksInOrderThenWritesTheFile) {
  test::TempDir dir;
  auto never = [] { return false; };
  struct Case {
    const char* what;
    std::function<void(GraphDescription&)> change;
    std::u16string name;
    int expected;
  };
  const Case cases[] = {
      {"empty name", [](GraphDescription&) {}, u"", KbfBadName},
      {"dot in name", [](GraphDescription&) {}, u"a.b", KbfBadName},
      {"empty x formula", [](GraphDescription& d) { d.xFormula = u"  "; }, u"n", KbfBadXFormula},
      {"bad x formula", [](GraphDescription& d) { d.xFormula = u"-t"; }, u"n", KbfBadXFormula},
      {"bad curve formula", [](GraphDescription& d) { d.curves[1].formula = u"((p1))"; }, u"n", KbfBadCurve},
      {"colour 15", [](GraphDescription& d) { d.curves[0].colour = 15; }, u"n", KbfBadColour},
      {"colour without formula", [](GraphDescription& d) { d.curves[5].colour = 3; }, u"n", KbfBadCurve},
      {"label without formula", [](GraphDescription& d) { d.curves[5].label = u"x"; }, u"n", KbfBadCurve},
  };
  for (const Case& c : cases) {
    GraphDescription d = sample();
    c.change(d);
    EXPECT_EQ(writeDescription(d, dir.path(), c.name, false, never), c.expected) << c.what;
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "n.KBF"));

  GraphDescription d = sample();
  d.xFormula = u"  t";
  d.version = '0';
  ASSERT_EQ(writeDescription(d, dir.path(), u"n", false, never), 0);
  EXPECT_EQ(d.xFormula, u"t");
  auto bytes = readFile(dir / "n.KBF");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), KbfSize);
  EXPECT_EQ((*bytes)[1], 'P');
  GraphDescription back;
  MemoryDebugLog log;
  ASSERT_EQ(readDescription(dir / "n.KBF", back, log), 0);
  EXPECT_EQ(back, d);

  // The file exists now: refused unless the question says yes or overwriting is allowed.
  EXPECT_EQ(writeDescription(d, dir.path(), u"n", false, never), KbfNotOverwritten);
  EXPECT_EQ(writeDescription(d, dir.path(), u"n", false, [] { return true; }), 0);
  EXPECT_EQ(writeDescription(d, dir.path(), u"n", true, never), 0);
}

TEST(Kbf, DescriptionFits) {
  GraphDescription d;
  d.xFormula = u"t";
  // Channel list text of p1, p12, N3 and dP2 (bit 7 on the first digit).
  const std::u16string list = std::u16string(u"p1p12n3P") + char16_t(u'2' | 0x80);
  auto fits = [&](std::u16string formula, std::u16string channels, bool old = false) {
    d.curves[0].formula = formula;
    return descriptionFits(d, channels, old);
  };
  EXPECT_TRUE(fits(u"p12", list));
  EXPECT_TRUE(fits(u"p1*2", list));
  EXPECT_FALSE(fits(u"p1", u"p12p1"));  // the first p1 is the start of p12
  EXPECT_TRUE(fits(u"N3+n3", list));    // N is always written as n
  EXPECT_TRUE(fits(u"dP2", list));
  EXPECT_FALSE(fits(u"P2", list));      // the difference channel only
  EXPECT_FALSE(fits(u"p2", list));
  EXPECT_TRUE(fits(u"P1", list, true));  // old-format letters read P as p
  EXPECT_FALSE(fits(u"P1", list, false));
  EXPECT_FALSE(fits(u"p1+", list));      // invalid formula
  d.curves[0].formula = u"p1*2";
  d.xFormula = u"T1";
  EXPECT_FALSE(descriptionFits(d, list, false));
}

TEST(Kbf, DescriptionName) {
  EXPECT_EQ(descriptionName(u"Pump.KBF"), u"Pump");
  EXPECT_EQ(descriptionName(u"Pump"), u"Pump");
}

}  // namespace
}  // namespace korva::presentation
