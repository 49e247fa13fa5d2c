/*
 * Checks how a graph window is written to disk, as a series file or as tab-separated text, and how
 * statistics text is exported. Most tests build a small window with twoCurves, change the one
 * property under test, write into a temporary directory and read the result back. Series files go
 * through the real SeriesReader, so writer and reader are checked against each other, while text
 * files are compared character by character after decoding.
 */
#include "korva/output/graph_files.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/series/series_reader.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::output {
namespace {

using presentation::GraphWindow;

// Two curves (p1 in bar, T2 in degrees) over t = 0, 0.5, ... 4.5 s; the x scale shows
// 0..10 s unless a test zooms.
GraphWindow twoCurves(int records = 10, float step = 0.5f) {
  // Each record is three floats, the time and then one value per curve: record 4 is 2.0, 5.0,
  // 21.0.
  GraphWindow w;
  w.xLetter = u't';
  w.curveCount = 2;
  w.curves[0].letter = u'p';
  w.curves[0].number = 1;
  w.curves[0].unit = u"bar";
  w.curves[1].letter = u'T';
  w.curves[1].number = 2;
  w.curves[1].unit = u"\u00B0C";
  w.main.curves = 2;
  for (int r = 0; r < records; ++r) {
    w.main.values.push_back(step * r);
    w.main.values.push_back(1.0f + r);
    w.main.values.push_back(20.0f + 0.25f * r);
  }
  w.scales[0][0].x = {0.0f, 10.0f, 1.0f, 0, 10, 1};  // from 0.0, steps of 1.0
  return w;
}

// Returns the first two channels of each scan, which fits the two curves of twoCurves. EXPECT is
// used because ASSERT works only in functions returning void.
std::vector<std::vector<float>> readBack(const std::filesystem::path& path, series::SeriesHeader& header) {
  series::SeriesReader reader;
  reader.chunk = 16;
  EXPECT_EQ(series::openSeries(reader, path), 0);
  header = reader.header;
  std::vector<std::vector<float>> rows;
  series::forEachScan(reader, [&](std::uint32_t, const series::ScanValues& v) {
    rows.push_back({v[0], v[1]});
    return true;
  });
  series::closeSeries(reader);
  return rows;
}

// Requires the UTF-16 little-endian byte order mark FF FE, then drops it, so callers compare plain
// text.
std::u16string fileText(const std::filesystem::path& path) {
  const std::vector<std::uint8_t> bytes = readFile(path).value_or(std::vector<std::uint8_t>{});
  EXPECT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes[0], 0xFF);
  EXPECT_EQ(bytes[1], 0xFE);
  return fromUtf16Le(std::span<const std::uint8_t>(bytes).subspan(2));
}

TEST(SaveGraph, RoundTripsThroughTheReader) {
  test::TempDir dir;
  GraphWindow w = twoCurves();
  w.comment = u"pump test\r\nstep 2";
  ASSERT_EQ(saveGraphSeries(w, dir / "out.MWF", 0), 0);
  series::SeriesHeader h;
  const auto rows = readBack(dir / "out.MWF", h);
  EXPECT_EQ(h.channelCount, 2);
  EXPECT_EQ(h.scanCount, 10u);
  // The 0.5 s between records is stored as 500 ms. The time column itself is no channel, which is
  // why channelCount is 2.
  EXPECT_EQ(h.scanInterval, 500u);
  EXPECT_FALSE(h.microseconds());
  // 620 plus 40 for each of the two channels, 700 in all.
  EXPECT_EQ(h.headerLength, 620 + 2 * 40);
  EXPECT_EQ(h.channels[0].letter, u'p');
  EXPECT_EQ(h.channels[1].numberFlags, 2);
  EXPECT_EQ(h.channels[1].unit, u"\u00B0C");
  EXPECT_EQ(h.comment, w.comment);
  ASSERT_EQ(rows.size(), 10u);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    // Exact comparison works because the values are multiples of 0.25, which a float holds without
    // rounding.
    EXPECT_EQ(rows[r][0], w.main.y(r, 0));
    EXPECT_EQ(rows[r][1], w.main.y(r, 1));
  }
}

TEST(SaveGraph, ZoomedGraphSavesTheRowsShownAndCountsThem) {
  test::TempDir dir;
  GraphWindow w = twoCurves();
  w.zoomLevel = 1;
  // The second index of `scales` is the zoom level, so this entry has to match zoomLevel 1.
  w.scales[0][1].x = {1.0f, 2.0f, 1.0f, 10, 1, 1};  // 1.0 .. 2.0 s
  ASSERT_EQ(saveGraphSeries(w, dir / "zoom.MWF", 0), 0);
  series::SeriesHeader h;
  const auto rows = readBack(dir / "zoom.MWF", h);
  EXPECT_EQ(h.scanCount, 3u);  // t = 1.0, 1.5, 2.0
  ASSERT_EQ(rows.size(), 3u);
  // The record at t = 1.0 is number 2, with p = 1 + 2 = 3; the one at 2.0 is number 4, with p = 5.
  EXPECT_EQ(rows[0][0], 3.0f);
  EXPECT_EQ(rows[2][0], 5.0f);
}

TEST(SaveGraph, IntervalFromTheSecondRecord) {
  struct Case {
    int records;
    float step;
    std::uint32_t interval;
    bool microseconds;
  };
  // A step of 0.0005 s becomes 500 microseconds and one of 2 s becomes 2000 milliseconds. A single
  // record has no step to measure, so the window's own 250 is kept together with its flag.
  for (const Case& c : {Case{10, 0.0005f, 500, true}, Case{10, 2.0f, 2000, false}, Case{1, 1.0f, 250, true}}) {
    test::TempDir dir;
    GraphWindow w = twoCurves(c.records, c.step);
    w.scanInterval = 250;  // the series' own, used without a second record
    // Set in all three cases, so the 2 s case also proves that a measured interval replaces the
    // flag and not just the number.
    w.headerFlags = series::kFlagMicroseconds;
    w.scales[0][0].x = {0.0f, 100.0f, 1.0f, 0, 10, 0};
    ASSERT_EQ(saveGraphSeries(w, dir / "i.MWF", 0), 0) << c.step;
    series::SeriesHeader h;
    readBack(dir / "i.MWF", h);
    EXPECT_EQ(h.scanInterval, c.interval) << c.step;
    EXPECT_EQ(h.microseconds(), c.microseconds) << c.step;
  }
}

// A graph over pressure and one with a curve lettered B are both refused, and no file appears.
TEST(SaveGraph, OnlyTimeGraphsWithoutComputedCurves) {
  test::TempDir dir;
  GraphWindow overPressure = twoCurves();
  overPressure.xLetter = u'p';
  GraphWindow computed = twoCurves();
  computed.curves[1].letter = u'B';
  for (const GraphWindow* w : {&overPressure, &computed}) {
    EXPECT_FALSE(savableAsSeries(*w));
    EXPECT_EQ(saveGraphSeries(*w, dir / "x.MWF", 0), kCodeNotTimeGraph);
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "x.MWF"));
}

TEST(SaveGraph, FailureIsReportedAndLeavesNothingBehind) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "taken.MWF");  // cannot be replaced by a file
  EXPECT_EQ(saveGraphSeries(twoCurves(), dir / "taken.MWF", 0), kCodeCannotCreate);
  EXPECT_EQ(exportGraphText(twoCurves(), dir / "taken.MWF"), kCodeCannotCreate);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.MWF"));
  // The one entry left is the directory taken.MWF itself.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary left
}

// The suffix is compared without regard to case and the name keeps its own spelling. A different
// suffix is not replaced, so run.MWF becomes run.MWF.TXT.
TEST(GraphFilePath, AppendsTheSuffixUnlessTheNameHasIt) {
  const std::filesystem::path d = "/data";
  EXPECT_EQ(graphFilePath(d, u"run", u".MWF"), d / "run.MWF");
  EXPECT_EQ(graphFilePath(d, u"run.mwf", u".MWF"), d / "run.mwf");
  EXPECT_EQ(graphFilePath(d, u"run.TXT", u".TXT"), d / "run.TXT");
  EXPECT_EQ(graphFilePath(d, u"run.MWF", u".TXT"), d / "run.MWF.TXT");
}

TEST(ExportGraphText, LinesWithDecimalCommasAndTabs) {
  test::TempDir dir;
  GraphWindow w = twoCurves(2, 1.5f);
  w.curveCount = 1;
  // Clears the two-curve records first; with one curve a record is only two floats.
  w.main = {};
  w.main.curves = 1;
  w.main.values = {0.0f, 1.0f, 1.5f, 2.25f};
  ASSERT_EQ(exportGraphText(w, dir / "g.TXT"), 0);
  EXPECT_EQ(fileText(dir / "g.TXT"), u"t(sec)\tp1(bar)\r\n0,000\t1,000\r\n1,500\t2,250\r\n");
  // A series in microseconds gets four decimals.
  w.headerFlags = series::kFlagMicroseconds;
  // Writes over the file of the first export, so a leftover of the old content would show.
  ASSERT_EQ(exportGraphText(w, dir / "g.TXT"), 0);
  EXPECT_EQ(fileText(dir / "g.TXT"), u"t(sec)\tp1(bar)\r\n0,0000\t1,0000\r\n1,5000\t2,2500\r\n");
}

// 80 characters give lines of 73 and 7, while a line of exactly 73 is not split. A blank line
// follows the comment, and an empty comment adds nothing, not even that line.
TEST(ExportGraphText, CommentLinesAreCutAt73Characters) {
  struct Case {
    std::u16string comment;
    std::u16string head;  // what comes before the heading line
  };
  const std::u16string a80(80, u'a'), b73(73, u'b');
  for (const Case& c : {Case{a80, a80.substr(0, 73) + u"\r\n" + a80.substr(73) + u"\r\n\r\n"},
                        Case{b73 + u"\r\nxy", b73 + u"\r\nxy\r\n\r\n"},
                        Case{u"", u""}}) {
    test::TempDir dir;
    GraphWindow w = twoCurves(1);
    w.comment = c.comment;
    ASSERT_EQ(exportGraphText(w, dir / "c.TXT"), 0);
    const std::u16string text = fileText(dir / "c.TXT");
    EXPECT_EQ(text.substr(0, text.find(u"t(sec)")), c.head) << toUtf8(c.comment);
  }
}

TEST(ExportGraphText, ZoomedGraphExportsThePartShown) {
  test::TempDir dir;
  GraphWindow w = twoCurves();
  w.zoomLevel = 2;
  // The row at 4.5 is expected although the second field is 4.0, so the part shown does not end at
  // that field.
  w.scales[0][2].x = {3.5f, 4.0f, 1.0f, 35, 1, 1};  // 3.5 .. 4.5 s
  ASSERT_EQ(exportGraphText(w, dir / "z.TXT"), 0);
  const std::u16string text = fileText(dir / "z.TXT");
  EXPECT_EQ(text, u"t(sec)\tp1(bar)\tT2(\u00B0C)\r\n3,500\t8,000\t21,750\r\n4,000\t9,000\t22,000\r\n"
                  u"4,500\t10,000\t22,250\r\n");
}

// Drops the data file line but keeps the empty line after it. Leading spaces vanish, each run of
// spaces becomes one tab, and the last line gains the line end it lacked.
TEST(ExportStatisticsText, WordsJoinedByTabsWithoutTheFileLine) {
  test::TempDir dir;
  const std::u16string text =
      u"Data file: RUN1\r\n\r\nChannel   Minimum   Maximum\r\n  P1(bar)   1.00    9.00\r\nP2(bar) 0.00 8.00";
  ASSERT_EQ(exportStatisticsText(text, dir / "s.TXT"), 0);
  EXPECT_EQ(fileText(dir / "s.TXT"), u"\r\nChannel\tMinimum\tMaximum\r\nP1(bar)\t1.00\t9.00\r\nP2(bar)\t0.00\t8.00\r\n");
  // A missing directory is reported, not created.
  EXPECT_EQ(exportStatisticsText(text, dir / "missing" / "s.TXT"), kCodeCannotCreate);
}

}  // namespace
}  // namespace korva::output
