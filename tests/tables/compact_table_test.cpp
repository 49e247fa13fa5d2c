/*
 * Tests the compact table as text, as a dialog and as a drawing. The text tests build a
 * measurement in memory, open it through a series reader, describe its channels, make the table
 * and compare it line by line. The dialog tests play scripted actions against settings that
 * outlive the single dialog. The drawing tests put finished lines into a window and read back the
 * text calls a recording canvas has kept.
 */
#include "korva/tables/compact_table.h"

#include <gtest/gtest.h>

#include <limits>

#include "korva/test_support.h"
#include "korva/text.h"
#include "series/series_fixtures.h"

namespace korva::tables {
namespace {

using namespace korva::series::fixtures;
using A = DialogAction;
using K = DialogAction::Kind;
namespace c = compact_dialog;

// A current-layout file: `scans` scans of the channels, scan k holding k + i / 10 in channel i.
test::Bytes measurement(const std::vector<Channel>& channels, int scans, std::uint32_t interval = 100,
                        std::uint8_t flags = 0) {
  test::Bytes b = currentHeader({.interval = interval, .flags = flags}, channels);
  // Scans count from 1 and are stored row by row: with two channels scan 101 is 101.0, 101.1. The
  // expected lines below can therefore be read as record numbers.
  for (int k = 1; k <= scans; ++k)
    for (std::size_t i = 0; i < channels.size(); ++i) b.f32(static_cast<float>(k) + static_cast<float>(i) / 10.0f);
  return b;
}

// Splits at CR LF and drops the separators. Empty lines are kept as empty strings, an empty text
// gives no lines, and a last line without its CR LF fails the expectation and is left out.
std::vector<std::u16string> lines(std::u16string_view text) {
  std::vector<std::u16string> out;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find(u"\r\n", at);
    EXPECT_NE(end, std::u16string_view::npos) << "every line ends with CR LF";
    // Without this, npos + 2 would wrap round to 1 and the loop would start over without end.
    if (end == std::u16string_view::npos) break;
    out.emplace_back(text.substr(at, end - at));
    at = end + 2;
  }
  return out;
}

struct Table {
  // Differs from the success code 0, so a result that was never set cannot pass for one.
  int result = -1;
  std::vector<std::u16string> lines;
  std::vector<CompactChannel> channels;
};

// The table of the bytes read a few bytes at a time, so scans cross the reader's refills.
Table table(const test::Bytes& bytes, CompactTableSettings s, const std::optional<std::u16string>& information = {}) {
  series::SeriesReader reader;
  // 13 is no multiple of 4, so a refill can split a single value and not just a scan.
  reader.chunk = 13;
  Table t;
  // ASSERT_EQ returns without a value and cannot be used in a function that returns a Table, so a
  // failed open is only recorded here.
  EXPECT_EQ(series::openSeriesBytes(reader, bytes.data()), 0);
  t.channels = compactChannels(reader, information, {u"Name of channel"});
  std::u16string text;
  t.result = compactTableText(reader, t.channels, s, scanStepMs(reader), u"Data file: ", u"PUMP.MWF", text);
  series::closeSeries(reader);
  t.lines = lines(text);
  return t;
}

// Sets the step and selects all channels but leaves the heading flags at their defaults. The first
// test shows that title, variables, names and units are then on.
CompactTableSettings all(int every) {
  CompactTableSettings s;
  s.every = every;
  s.selected.fill(true);
  return s;
}

// The high bit of 0x82 marks a difference and the rest is the number 2, hence the heading dT2.
const std::vector<Channel> Two = {Channel{.letter = u'p', .numberFlags = 1, .unit = u"bar"},
                                  Channel{.letter = u'T', .numberFlags = 0x82, .unit = u"\u00B0C"}};

std::u16string information(std::initializer_list<const char16_t*> names) {
  std::u16string text;
  // These 18 lines carry the same label as the real name lines. A search that started too early
  // would take its names from here.
  for (int i = 0; i < 18; ++i) text += u"Name of channel: header line, not a channel\r\n";
  // The blanks around the name are there to be trimmed: the expected names have none.
  for (const char16_t* n : names) text += std::u16string(u"Comment\r\nName of channel:   ") + n + u"  \r\n";
  return text;
}

TEST(CompactTable, EveryHundredthOfTenThousandRecordsWithAllHeadings) {
  const Table t = table(measurement(Two, 10000), all(100));
  ASSERT_EQ(t.result, 0);
  ASSERT_EQ(t.lines.size(), static_cast<std::size_t>(CompactTableLines));
  EXPECT_EQ(t.lines[0], u"Data file: PUMP.MWF");
  EXPECT_EQ(t.lines[1], u"     t     p1    dT2 ");
  // No information file was given, so the line of names is blank but keeps its place.
  EXPECT_EQ(t.lines[2], u"                     ");
  EXPECT_EQ(t.lines[3], u"  [sec]   bar     \u00B0C ");
  EXPECT_EQ(t.lines[4], u"");
  // Records 1, 101, 201, ...: 34 of them; 100 x 100 ms apart.
  EXPECT_EQ(t.lines[5], u"   0.0  1.000  1.100 ");
  // 101.000 has seven characters and outgrows its cell of 6. The line gets longer, the value is
  // not cut.
  EXPECT_EQ(t.lines[6], u"  10.0 101.000 101.100 ");
  // The 34th record is scan 1 + 33 x 100 = 3301, at 33 x 10 s = 330.0.
  EXPECT_EQ(t.lines[38], u" 330.0 3301.000 3301.100 ");
}

// The decimals of the time follow the step: 3 for every record and every 7th, 2 for every 10th,
// none for every 1000th. An empty line separates column headings from the values, but a title
// alone gets none.
TEST(CompactTable, NamesHeadingsAndTimeFormats) {
  const struct {
    const char* what;
    int every;
    std::uint32_t interval;
    std::uint8_t flags;
    bool variables, names, units, title;
    std::vector<std::u16string> expected;
  } cases[] = {
      {"names widen the cells", 1, 10, 0, true, true, false, false,
       {u"     t              p1             dT2 ", u"        inlet pressure                 ", u"",
        u" 0.000           1.000           1.100 ", u" 0.010           2.000           2.100 ",
        u" 0.020           3.000           3.100 "}},
      {"every 10th, microseconds", 10, 2500, series::kFlagMicroseconds, false, false, false, true,
       {u"Data file: PUMP.MWF", u"  0.00  1.000  1.100 ", u"  0.03 11.000 11.100 "}},
      {"every 1000th, no headings: no empty line", 1000, 1, 0, false, false, false, false,
       {u"     0  1.000  1.100 "}},
      {"every 7th", 7, 1000, 0, false, false, true, false, {u"  [sec]   bar     \u00B0C ", u"", u" 0.000  1.000  1.100 "}},
  };
  for (const auto& k : cases) {
    CompactTableSettings s = all(k.every);
    s.variables = k.variables;
    s.names = k.names;
    s.units = k.units;
    s.title = k.title;
    // 12 scans at every 10th give records 1 and 11. 5 scans at every 7th or 1000th give only
    // record 1. At 2500 microseconds record 11 lies 10 x 2.5 ms = 0.025 s after the first and
    // shows as 0.03.
    const int scans = k.every == 1 ? 3 : k.every == 10 ? 12 : 5;
    const Table t = table(measurement(Two, scans, k.interval, k.flags), s, information({u"inlet pressure", u"-"}));
    EXPECT_EQ(t.result, 0) << k.what;
    EXPECT_EQ(t.lines, k.expected) << k.what;
  }
}

TEST(CompactTable, ChannelsAndNamesFromTheInformationFile) {
  series::SeriesReader reader;
  const test::Bytes bytes =
      measurement({Channel{.letter = u'A', .numberFlags = 0x23, .unit = u"V"}, Channel{.letter = u'p', .numberFlags = 2},
                   Channel{.letter = u'Q', .numberFlags = 1}},
                  1);
  ASSERT_EQ(series::openSeriesBytes(reader, bytes.data()), 0);
  // A name is cut to 15 characters; "-" names no one; a channel after the last name line has none.
  const auto channels = compactChannels(reader, information({u"a very long channel name", u"-"}), {u"Name of channel"});
  // The descriptions are used after the reader is closed, so they must not depend on it being
  // open.
  series::closeSeries(reader);
  ASSERT_EQ(channels.size(), 3u);
  // 0x23 is the adapter bit 0x20 and the number 3.
  EXPECT_EQ(channels[0].designation, u"AA3");
  EXPECT_EQ(channels[0].unit, u"V");
  EXPECT_EQ(channels[0].name, u"a very long cha");
  EXPECT_EQ(channels[1].name, u"");
  EXPECT_EQ(channels[2].name, u"");
  EXPECT_EQ(channels[2].designation, u"Q1");
}

TEST(CompactTable, AnUnreadableValueEndsTheTableAndSaysSo) {
  test::Bytes b = currentHeader({}, {Channel{.letter = u'p', .numberFlags = 1}});
  // The 4.0 after the NaN shows that the table stops at the bad value and does not skip it: the
  // two lines before it stay, and none follows.
  b.f32(1.0f).f32(2.0f).f32(std::numeric_limits<float>::quiet_NaN()).f32(4.0f);
  CompactTableSettings s = all(1);
  s.variables = s.names = s.units = s.title = false;
  const Table t = table(b, s);
  EXPECT_EQ(t.result, CompactBadValue);
  EXPECT_EQ(t.lines, (std::vector<std::u16string>{u" 0.000  1.000 ", u" 0.100  2.000 "}));
}

TEST(CompactTable, LineLimitsOfTheWindows) {
  const struct {
    int layout, window, limit;
  } cases[] = {{5, 0, 40}, {7, 3, 40}, {8, 0, 40}, {8, 1, 40}, {8, 2, 80}, {4, 0, 60}, {6, 1, 60},
               {12, 1, 60}, {12, 4, 60}, {12, 0, 125}, {12, 5, 125}, {1, 0, 125}, {9, 1, 125}};
  // The limit depends on both numbers: layout 8 allows 40 in windows 0 and 1 but 80 in window 2.
  // In this loop c is the case and hides the namespace alias of the same name.
  for (const auto& c : cases) EXPECT_EQ(compactLineLimit(c.layout, c.window), c.limit) << c.layout << "/" << c.window;
}

// Holds what lasts from one dialog to the next: settings, channels and the error numbers reported
// so far. Each run builds a new procedure and dialog on them and tells whether the dialog ended.
// Errors add up over the runs until a test clears them.
struct Dialog {
  CompactTableSettings settings;
  std::vector<CompactChannel> channels;
  std::vector<int> errors;
  bool run(int limit, const std::vector<A>& actions, ScriptedDialog::ControlState* firstFree = nullptr) {
    CompactTableProcedure p(settings, channels, limit, [&](int n) { errors.push_back(n); });
    ScriptedDialog dialog(compactTableTemplate(), p);
    dialog.start();
    // Taken before the actions run: the state of the first channel box that has no channel behind
    // it.
    if (firstFree) *firstFree = dialog.state(c::Channel + static_cast<int>(channels.size()));
    for (const A& a : actions) EXPECT_TRUE(dialog.apply(a)) << a.control;
    return dialog.ended();
  }
};

TEST(CompactTableDialog, ChecksTheWidthTheWindowTakes) {
  Dialog d;
  d.channels.assign(17, CompactChannel{u"p1", u"bar", u""});
  ScriptedDialog::ControlState free;
  // 17 cells of 6 and their blanks after the time: 7 + 17 x 7 = 126, one too many.
  EXPECT_FALSE(d.run(125, {{K::Expect, c::Channel, u"p1"}, {K::Press, IdOk}}, &free));
  EXPECT_EQ(d.errors, std::vector<int>{CompactTooWide});
  EXPECT_FALSE(free.enabled);
  EXPECT_FALSE(free.checked);
  // Without channel 16 the line is 7 + 16 x 7 = 119 wide and fits, so the dialog ends and the
  // settings are taken.
  EXPECT_TRUE(d.run(125, {{K::Uncheck, c::Channel + 16}, {K::Set, c::Every, u"100"}, {K::Press, IdOk}}));
  EXPECT_EQ(d.settings.every, 100);
  EXPECT_FALSE(d.settings.selected[16]);
  EXPECT_TRUE(d.settings.selected[15]);
  EXPECT_EQ(compactLineWidth(d.channels, d.settings), 7 + 16 * 7);
  // A long name widens every cell, but only while names are shown.
  d.channels[0].name = u"fourteen chars";
  d.errors.clear();
  // Sixteen cells of at least 14 characters are over 224 wide, so OK is refused again, although
  // channel 16 is still off.
  EXPECT_FALSE(d.run(125, {{K::Expect, c::Channel, u"p1 (fourteen chars)"}, {K::Press, IdOk}}));
  EXPECT_EQ(d.errors, std::vector<int>{CompactTooWide});
  // With the names hidden the cells shrink to 6 again and the line to 119.
  EXPECT_TRUE(d.run(125, {{K::Uncheck, c::Names}, {K::Uncheck, c::Channel + 16}, {K::Press, IdOk}}));
  EXPECT_FALSE(d.settings.names);
}

TEST(CompactTableDialog, TheRecordStepIsAPositiveNumber) {
  for (const char16_t* text : {u"0", u"", u"-5", u"2.5", u"x"}) {
    // A new Dialog for each text, because errors and settings would otherwise carry over.
    Dialog d;
    d.channels = {CompactChannel{u"p1", u"bar", u""}};
    // 2.5 must be refused and not read as 2. After a refusal the step keeps its default of 10.
    EXPECT_FALSE(d.run(125, {{K::Set, c::Every, text}, {K::Press, IdOk}})) << toUtf8(text);
    EXPECT_EQ(d.errors, std::vector<int>{CompactBadStep});
    EXPECT_EQ(d.settings.every, 10);
  }
}

}  // namespace
}  // namespace korva::tables

namespace korva::tables {
namespace {

struct Drawn {
  std::vector<std::u16string> texts;
  std::vector<int> ys;
  std::vector<int> fontHeights;
};

// A window of 300 x 400 pixels in an area whose narrow font is 9 pixels high (a recording
// canvas draws fixed-pitch characters half as wide as high).
Drawn draw(const std::vector<std::u16string>& lines, bool printer) {
  presentation::Workspace ws;
  ws.area = {0, 0, 1000, 400};
  presentation::PresentationWindow& w = ws.windows[0];
  w.rect = {0, 0, 300, 400};
  w.kind = presentation::WindowKind::CompactTable;
  std::u16string text;
  // Each line gets its CR LF, the last one too, as in the text the table builder makes.
  for (const auto& l : lines) text += l + u"\r\n";
  appendUtf16Le(w.primary, text);
  RecordingCanvas canvas({1000, 400}, printer);
  drawCompactTable(canvas, ws, 0);
  Drawn d;
  for (const auto& e : canvas.entries)
    if (e.op == RecordingCanvas::Op::Text) {
      d.texts.push_back(e.text);
      d.ys.push_back(e.points.at(0).y);
      // Read when drawing is over, so each entry gets the height the canvas has at the end, not
      // the one its own text was drawn with.
      d.fontHeights.push_back(canvas.font.height);
    }
  return d;
}

TEST(CompactTableRenderer, APrinterPageSpreadsTheLinesAndNarrowsTheFontInsteadOfWrapping) {
  const std::u16string wide(80, u'8'), fitting(60, u'6');  // 80 x 4 pixels > 300 - 4; 60 x 4 fits
  const struct {
    const char* what;
    std::u16string line;
    int font;
  } cases[] = {{"too wide for the narrow font", wide, 7}, {"fits", fitting, 9}};
  for (const auto& c : cases) {
    const std::vector<std::u16string> lines = {u"Data file: X.MWF", c.line, u"", c.line, c.line};
    const Drawn page = draw(lines, true);
    EXPECT_EQ(page.texts, lines) << c.what << ": every line whole, none wrapped";
    // The five lines share the 400 - 3 = 397 pixels below the top margin. 397 / 5 is 79 in
    // integers, which puts them at 3, 82, 161, 240 and 319.
    for (std::size_t i = 0; i < page.ys.size(); ++i) EXPECT_EQ(page.ys[i], 3 + static_cast<int>(i) * (397 / 5)) << c.what;
    // Heights 9 and 8 both give characters 4 pixels wide, 320 for the wide line. Only 7 gives 3
    // pixels, and 80 x 3 = 240 fits.
    EXPECT_EQ(page.fontHeights.back(), c.font) << c.what;
  }
  // The screen draws it as any text: the wide line wraps there.
  EXPECT_GT(draw({wide}, false).texts.size(), 1u);
}

}  // namespace
}  // namespace korva::tables
