/*
 * Tests table descriptions: a title and 12 columns, each with heading, formula and decimals.
 * Images of the current layout come from the encoder, older ones from a builder driven by field
 * offsets. The decoder is expected to tell the layouts apart by their size and to leave the
 * description alone when it refuses. The later tests match the formulas of a description against a
 * list of channels and generate a description from the header of a series.
 */
#include "korva/tables/table_description.h"

#include <gtest/gtest.h>

#include "korva/lang/language.h"
#include "korva/presentation/formula.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::tables;

namespace {

// An older layout built field by field: title, then 12 columns of heading, formula and
// decimals, each text zero-padded to its field.
struct OldLayoutFixture {
  // titleAt and columnsAt count from the start of the file, decimalsAt from the start of a column.
  // The builder subtracts these sizes unsigned, so decimalsAt must be at least 11 + formulaBytes,
  // and columnSize at least decimalsAt + 2.
  std::size_t titleAt, columnsAt, columnSize, formulaBytes, decimalsAt;
};

test::Bytes oldTbf(const OldLayoutFixture& l, std::uint8_t byte1, const std::string& title) {
  test::Bytes b;
  // Only a layout whose title starts at byte 2 has these two bytes. For the oldest one, with its
  // title at 0, byte1 is not used.
  if (l.titleAt == 2) b.u8('W').u8(byte1);                      // 0 format letter, 1 version
  b.text8(title, l.columnsAt - l.titleAt);                      // title up to the first column
  for (int i = 0; i < TableColumns; ++i) {
    const std::string heading = i == 0 ? "[sec]" : i == 5 ? "Pressure" : "";
    const std::string formula = i == 0 ? "t" : i == 5 ? "p1*10" : "";
    b.text8(heading, 11)                                        // +0 heading
        .text8(formula, l.formulaBytes)                         // +11 formula
        .zeros(l.decimalsAt - 11 - l.formulaBytes)              // (nothing between)
        .u16(static_cast<std::uint16_t>(i == 5 ? 2 : 3))        // decimals
        .zeros(l.columnSize - l.decimalsAt - 2);                // rest of the column
  }
  return b;
}

// With 12 columns the sizes come to 56 + 12 x 84 = 1064, 54 + 12 x 54 = 702 and 31 + 12 x 44 =
// 559.
constexpr OldLayoutFixture Win31{2, 56, 84, 65, 76}, Win30{2, 54, 54, 41, 52}, Win2{0, 31, 44, 31, 42};

// The Ω does not fit an 8-bit Latin-1 text, so it shows whether the title is really kept as
// UTF-16. Columns 1 to 4 are left blank as a gap before column 5.
TableDescription sample() {
  TableDescription d;
  d.title = u"Pump test Ω";
  d.columns[0] = {u"[sec]", u"t", 3};
  d.columns[5] = {u"Druck", u"p1*10", 2};
  return d;
}

}  // namespace

TEST(TableDescription, CurrentLayoutRoundTrip) {
  const TableDescription d = sample();
  const auto image = encodeTableDescription(d);
  EXPECT_EQ(image[0], 'W');
  EXPECT_EQ(image[1], 'P');
  EXPECT_EQ(image[2], 'P');  // the title's first unit, UTF-16LE
  // Columns start at byte 104 and take 160 bytes each, with the formula at +22 and the decimals at
  // +152. For column 5 that is 904 + 22 = 926 and 904 + 152 = 1056.
  EXPECT_EQ(image[104 + 5 * 160 + 22], 'p');  // column 5's formula
  EXPECT_EQ(image[104 + 5 * 160 + 152], 2);   // its decimals
  MemoryDebugLog log;
  log.setEnabled(true);
  TableDescription back;
  ASSERT_EQ(decodeTableDescription(image, back, log), 0);
  EXPECT_EQ(back, d);
  // The count reaches to the last column in use and includes the gaps: index 5 gives 6.
  EXPECT_EQ(back.columnCount(), 6);  // columns 1 to 4 stay blank
  EXPECT_EQ(log.lines, (std::vector<std::u16string>{u"TBF: version WIN (Unicode) "}));
}

TEST(TableDescription, OlderLayoutsByTheirSize) {
  const struct {
    OldLayoutFixture layout;
    std::size_t size;
    std::uint8_t version;
    const char16_t* log;
  } cases[] = {
      {Win31, 1064, 'K', u"TBF: version WIN 3.1/4.4 "},
      {Win30, 702, '0', u"TBF: version WIN 3.0 "},
      {Win2, 559, '"', u"TBF: version WIN 2.x "},  // the title starts at byte 0
  };
  for (const auto& c : cases) {
    // All three get 'K' as byte1, and the 3.0 image stores it, yet its version must come out as
    // '0'. There the version follows from the size and not from the byte in the file.
    const test::Bytes b = oldTbf(c.layout, 'K', "Pumpe \xE4");
    ASSERT_EQ(b.size(), c.size);
    MemoryDebugLog log;
    log.setEnabled(true);
    TableDescription d;
    ASSERT_EQ(decodeTableDescription(b.data(), d, log), 0) << c.size;
    EXPECT_EQ(d.formatLetter, 'W') << c.size;
    EXPECT_EQ(d.version, c.version) << c.size;
    // The single byte E4 of the 8-bit title becomes the code unit U+00E4.
    EXPECT_EQ(d.title, u"Pumpe \u00E4") << c.size;
    EXPECT_EQ(d.columns[0], (TableColumn{u"[sec]", u"t", 3})) << c.size;
    EXPECT_EQ(d.columns[5], (TableColumn{u"Pressure", u"p1*10", 2})) << c.size;
    EXPECT_EQ(d.columnCount(), 6) << c.size;
    EXPECT_EQ(log.lines, (std::vector<std::u16string>{c.log})) << c.size;
  }
}

TEST(TableDescription, RefusedFilesLeaveTheDescription) {
  test::TempDir dir;
  const TableDescription before = sample();
  auto current = encodeTableDescription(before);
  std::vector<std::uint8_t> newer(current.begin(), current.end());
  // One letter beyond the current 'P'. The size is still right, so it is the version that gets the
  // file refused.
  newer[1] = 'Q';
  std::vector<std::uint8_t> newer31 = oldTbf(Win31, 'Q', "x");
  std::vector<std::uint8_t> tooLong(current.begin(), current.end());
  // 104 + 12 x 160 = 2024 bytes is the right size, and a single byte more already makes it
  // unknown.
  tooLong.push_back(0);
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
    int result;
  } cases[] = {
      {"1065.TBF", std::vector<std::uint8_t>(1065, 0), TbfUnknownSize},
      {"2025.TBF", tooLong, TbfUnknownSize},
      {"empty.TBF", {}, TbfUnknownSize},
      {"newer.TBF", newer, TbfNewerVersion},
      {"newer31.TBF", newer31, TbfNewerVersion},
  };
  MemoryDebugLog log;
  for (const auto& c : cases) {
    // A filled copy for each case, so that a decoder which clears or half fills the description
    // before it refuses would be noticed.
    TableDescription d = before;
    EXPECT_EQ(readTableDescription(dir.write(c.name, c.bytes), d, log), c.result) << c.name;
    EXPECT_EQ(d, before) << c.name;
  }
  TableDescription d;
  EXPECT_EQ(readTableDescription(dir / "none.TBF", d, log), TbfCannotOpen);
  // The same reader accepts an intact file, and d, blank until now, takes its content.
  EXPECT_EQ(readTableDescription(dir.write("ok.TBF", std::vector<std::uint8_t>(current.begin(), current.end())), d, log), 0);
  EXPECT_EQ(d, before);
}

TEST(TableDescription, FitsOnlyWhenEveryChannelExists) {
  test::TempDir dir;
  // The channels p12, Q2 and T3 written one after the other without a separator, so a plain text
  // search would find p1 inside p12.
  const std::u16string list = u"p12Q2T3";
  auto fits = [&](std::u16string formula, bool old = false) {
    TableDescription d;
    d.columns[0] = {u"[sec]", u"t", 3};  // the time always fits
    d.columns[4] = {u"x", formula, 3};
    return tableDescriptionFits(d, list, old);
  };
  EXPECT_TRUE(fits(u"Q2*T3"));
  EXPECT_TRUE(fits(u"lg(p12)"));
  EXPECT_FALSE(fits(u"p1"));  // only the start of p12
  EXPECT_FALSE(fits(u"v4"));
  EXPECT_TRUE(fits(u"P12", true));  // old-format letters read P as p
  EXPECT_FALSE(fits(u"P12", false));
  TableDescription d;
  d.columns[2] = {u"", u"Q2", 1};
  EXPECT_TRUE(tableDescriptionFitsFile(dir.write("a.TBF", [&] {
    auto i = encodeTableDescription(d);
    return std::vector<std::uint8_t>(i.begin(), i.end());
  }()), list, false));
  // A file that cannot be decoded counts as not fitting and gives no error of its own.
  EXPECT_FALSE(tableDescriptionFitsFile(dir.write("b.TBF", std::vector<std::uint8_t>(1065, 0)), list, false));
}

namespace {
// Fills the channels in order and counts them as it goes. The list must not be longer than the
// header's channel array.
series::SeriesHeader headerOf(std::initializer_list<series::ChannelRecord> channels, std::uint8_t flags = 0) {
  series::SeriesHeader h;
  h.flags = flags;
  for (const auto& c : channels) h.channels[h.channelCount++] = c;
  return h;
}
}  // namespace

TEST(TableDescription, AutomaticOneColumnPerChannel) {
  const struct {
    const char* name;
    series::SeriesHeader header;
    int result;
    std::uint16_t timeDecimals;
    std::vector<TableColumn> channelColumns;
  } cases[] = {
      {"plain", headerOf({{.letter = u'p', .numberFlags = 1}, {.letter = u'T', .numberFlags = 12}}), 0, 3,
       {{u"p1(t)", u"p1", 3}, {u"T12(t)", u"T12", 3}}},
      {"difference, adapter, sign",
       headerOf({{.letter = u'P', .numberFlags = 0x82}, {.letter = u'A', .numberFlags = 0x23},
                 {.letter = u'Q', .numberFlags = 0x41}},
                series::kFlagMicroseconds),
       0, 5, {{u"dP2(t)", u"dP2", 3}, {u"AA3 (t)", u"AA3 ", 3}, {u"\uFFF5Q1(t)", u"\uFFF5Q1", 3}}},
      {"difference adapter", headerOf({{.letter = u'A', .numberFlags = 0xB1}}), 0, 3, {{u"dAA17 (t)", u"dAA17 ", 3}}},
      {"none", headerOf({}), 0, 3, {}},
  };
  for (const auto& c : cases) {
    // The old title and the formula in column 5 must not show through. The case without channels
    // would reveal a leftover column.
    TableDescription d = sample();  // whatever was there before is replaced
    const std::u16string_view title = lang::blockText(lang::English, lang::Block::WindowTitles, TableDefaultTitle);
    EXPECT_EQ(automaticTableDescription(d, c.header, title), c.result) << c.name;
    EXPECT_EQ(d.formatLetter, 'W');
    EXPECT_EQ(d.version, 'P');
    EXPECT_EQ(d.title, u"Display as table") << c.name;
    EXPECT_EQ(d.columns[0], (TableColumn{u"[sec]", u"t", c.timeDecimals})) << c.name;
    // One more than the channels, because column 0 is the time.
    EXPECT_EQ(d.columnCount(), static_cast<int>(c.channelColumns.size()) + 1) << c.name;
    // Goes through all the columns, so those behind the last channel are checked to be blank.
    for (std::size_t i = 1; i < TableColumns; ++i) {
      const TableColumn expected = i <= c.channelColumns.size() ? c.channelColumns[i - 1] : TableColumn{};
      EXPECT_EQ(d.columns[i], expected) << c.name << " column " << i;
      if (!expected.formula.empty()) {
        // In the image the formula starts 22 bytes into a column, which leaves 11 UTF-16 units for
        // the heading: 10 characters and one zero.
        EXPECT_LE(d.columns[i].heading.size(), 10u);
        // Every column names its channel in a form the formula language takes.
        EXPECT_EQ(presentation::checkFormula(d.columns[i].formula, presentation::TableFormulaLength), 0) << c.name;
        std::vector<presentation::ChannelReference> refs;
        ASSERT_TRUE(presentation::formulaChannels(d.columns[i].formula, presentation::TableFormulaLength, refs));
        ASSERT_EQ(refs.size(), 1u);
        EXPECT_EQ(refs[0].letter, c.header.channels[i - 1].letter) << c.name;
        // The reference must give back the whole byte with its flag bits. dP2 has to be read as
        // 0x82 and not just as 2, or the column would name another channel.
        EXPECT_EQ(refs[0].number, c.header.channels[i - 1].numberFlags) << c.name;
      }
    }
  }
}

TEST(TableDescription, AutomaticRefusesToDropChannelsSilently) {
  for (int channels : {11, 12, 13, 24}) {
    series::SeriesHeader h;
    h.channelCount = static_cast<std::uint8_t>(channels);
    // Numbers up to 24 stay below the flag bits, so the names are plain p1, p2 and so on.
    for (int i = 0; i < channels; ++i) h.channels[i] = {.letter = u'p', .numberFlags = static_cast<std::uint8_t>(i + 1)};
    TableDescription d;
    // Beside the time there is room for 11 channels; a twelfth would be lost without a word.
    EXPECT_EQ(automaticTableDescription(d, h, u"x"), channels > 11 ? TbfTooManyChannels : 0) << channels;
    // With too many channels the description is still filled with the first 11, and only the
    // result tells that some are left out.
    EXPECT_EQ(d.columnCount(), 12) << channels;
    EXPECT_EQ(d.columns[11].formula, u"p11") << channels;
  }
}
