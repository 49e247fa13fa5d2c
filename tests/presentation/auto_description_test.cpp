/*
 * Checks how a curve formula is spelled from a channel's letter and number flags, and how an
 * automatic graph description is filled from a series header and the text of an information file.
 * The selection test hands the list returned by automaticDescription to applyCurveSelection
 * together with the same description, so the two calls depend on that order.
 */
#include "korva/presentation/auto_description.h"

#include <gtest/gtest.h>

#include "korva/presentation/formula.h"

namespace korva::presentation {
namespace {

// Channels become p1, p2 and so on with no flag bits set. The loop indexes h.channels unchecked,
// so the count must fit that array.
series::SeriesHeader header(int channels) {
  series::SeriesHeader h;
  h.channelCount = static_cast<std::uint8_t>(channels);
  for (int i = 0; i < channels; ++i) {
    h.channels[i].letter = u'p';
    h.channels[i].numberFlags = static_cast<std::uint8_t>(i + 1);
  }
  return h;
}

TEST(ChannelFormula, PrefixesAndAaChannels) {
  EXPECT_EQ(channelFormula(u'P', 2), u"P2");
  // The low bits hold the number and a higher bit picks the spelling: 0x82 is 0x80 plus 2 and
  // gives dP2, 0x23 is 0x20 plus 3 and gives AA3.
  EXPECT_EQ(channelFormula(u'P', 0x82), u"dP2");
  EXPECT_EQ(channelFormula(u'T', 0x41), std::u16string(1, SignPrefixB) + u"T1");
  EXPECT_EQ(channelFormula(u'A', 0x23), u"AA3");
  for (auto [letter, flags] : {std::pair{u'P', 0x82}, {u'T', 0x41}, {u'A', 0x23}, {u'n', 12}})
    EXPECT_EQ(checkFormula(channelFormula(letter, static_cast<std::uint8_t>(flags)), 64), 0);
}

TEST(AutomaticDescription, LabelsFromTheInformationFile) {
  std::u16string info;
  // These lines carry a valid key, so a search that began too early would label p1 "header line"
  // instead of Inlet.
  for (int i = 0; i < 18; ++i) info += u"Name of channel: header line\r\n";  // skipped
  info += u"Name of channel: Inlet\r\nUnit: bar\r\nMessbezeichnung:   Outlet  \r\nName of channel: -\r\n";
  GraphDescription d;
  const auto keys = channelNameKeys(1);
  EXPECT_EQ(keys[0], u"Name of channel");
  EXPECT_EQ(keys[1], u"Messbezeichnung");
  const auto pick = automaticDescription(d, header(5), info, keys, u"Display as graphic", 0);
  ASSERT_EQ(pick.size(), 5u);
  EXPECT_EQ(d.curves[0].label, u"p1 Inlet");
  EXPECT_EQ(d.curves[1].label, u"p2 Outlet");
  EXPECT_EQ(d.curves[2].label, u"p3(t)");  // "-"
  EXPECT_EQ(d.curves[3].label, u"p4");     // no further key line
  EXPECT_EQ(d.title, u"Display as graphic");
  EXPECT_EQ(d.xFormula, u"t");
  EXPECT_EQ(d.xLabel, u"[sec]");
  EXPECT_EQ(d.unitsFlag, 1);
  EXPECT_EQ(d.curveCount(), 5);

  GraphDescription none;
  automaticDescription(none, header(1), std::nullopt, keys, u"T", 0);
  EXPECT_EQ(none.curves[0].label, u"p1(t)");
}

TEST(AutomaticDescription, ColourCounterLimitAndSelection) {
  GraphDescription d;
  const auto pick = automaticDescription(d, header(14), std::nullopt, channelNameKeys(1), u"T", 6);
  ASSERT_EQ(pick.size(), 14u);
  EXPECT_EQ(d.curveCount(), 6);
  // Twelve entries carry colours although six curves count; the colours run from 9 to 13 and go on
  // at 1.
  const int colours[12] = {9, 10, 11, 12, 13, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(d.curves[i].colour, colours[i]) << i;
  EXPECT_EQ(d.curves[0].width, 0u);

  std::vector<bool> checked(14, false);
  checked[2] = checked[9] = checked[13] = true;
  // Checked entries are packed to the front, and the entry behind the last one is emptied.
  applyCurveSelection(d, pick, checked);
  EXPECT_EQ(d.curveCount(), 3);
  EXPECT_EQ(d.curves[0].formula, u"p3");
  EXPECT_EQ(d.curves[1].formula, u"p10");
  EXPECT_EQ(d.curves[2].formula, u"p14");
  EXPECT_EQ(d.curves[1].colour, 10);  // colours stay with the record positions
  EXPECT_TRUE(d.curves[3].formula.empty());
}

}  // namespace
}  // namespace korva::presentation
