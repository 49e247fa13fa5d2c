#include "korva/presentation/series_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "korva/test_support.h"

namespace korva::presentation {
namespace {

// A current-layout file of two channels p1 (bar) and p2 (mbar), 10 ms scans.
std::filesystem::path writeSeries(const test::TempDir& dir, const std::vector<std::array<float, 2>>& scans) {
  series::SeriesHeader h;
  h.channelCount = 2;
  h.headerLength = series::currentHeaderLength(2);
  h.scanInterval = 10;
  h.scanCount = static_cast<std::uint32_t>(scans.size());
  h.channels[0].letter = u'p';
  h.channels[0].numberFlags = 1;
  h.channels[0].unit = u"bar";
  h.channels[1].letter = u'p';
  h.channels[1].numberFlags = 2;
  h.channels[1].unit = u"mbar";
  const auto image = series::encodeSeriesHeader(h);
  test::Bytes b;
  b.raw(std::vector<std::uint8_t>(image.begin(), image.begin() + h.headerLength));
  for (const auto& s : scans) b.f32(s[0]).f32(s[1]);
  return dir.write("S.MWF", b.data());
}

GraphDescription description(std::u16string x, std::vector<std::u16string> curves) {
  GraphDescription d;
  d.xFormula = std::move(x);
  for (std::size_t i = 0; i < curves.size(); ++i) d.curves[i].formula = curves[i];
  return d;
}

TEST(LoadSeries, ValuesRangesUnitsAndTime) {
  test::TempDir dir;
  const auto file = writeSeries(dir, {{1, 10}, {3, 10}, {2, 10.5f}});
  GraphWindow w;
  w.curveCount = 3;
  series::SeriesReader reader;
  const GraphDescription d = description(u"t", {u"p1", u"p2*2", u"f'(p1)"});
  ASSERT_EQ(loadSeries(w, reader, file, d, {.automaticScaling = false}), 0);
  ASSERT_EQ(w.main.records(), 3u);
  // Per scan: time in seconds, p1, p2*2 and the derivative (0 for the first scan).
  EXPECT_EQ(w.main.values, (std::vector<float>{0, 1, 20, 0, 0.01f, 3, 20, 0.2f, 0.02f, 2, 21, -0.1f}));
  EXPECT_EQ(w.main.sizeBytes(), 3u * 4 * 4);
  EXPECT_EQ(w.xRange, (ValueRange{0, 0.02f}));
  EXPECT_EQ(w.ranges[0], (ValueRange{1, 3}));
  EXPECT_EQ(w.ranges[1], (ValueRange{20, 21}));         // exactly 1.0 wide: kept
  EXPECT_EQ(w.ranges[2], (ValueRange{-0.6f, 0.7f}));    // narrower than 1.0: widened by 0.5
  EXPECT_EQ(w.curves[0].unit, u"bar");
  EXPECT_EQ(w.curves[1].unit, u"mbar");
  EXPECT_TRUE(w.main.xAscending);
  ASSERT_EQ(w.main.pyramids.size(), 3u);
  EXPECT_FALSE(reader.isOpen());

  // Automatic scaling: curves of one letter share the union of their (widened) ranges.
  GraphWindow a;
  a.curveCount = 2;
  ASSERT_EQ(loadSeries(a, reader, file, description(u"t", {u"p1", u"p2"}), {}), 0);
  EXPECT_EQ(a.ranges[0], (ValueRange{1, 11}));
  EXPECT_EQ(a.ranges[1], (ValueRange{1, 11}));
}

TEST(LoadSeries, ConstantCurveIsWidenedToOne) {
  test::TempDir dir;
  const auto file = writeSeries(dir, {{5, 0}, {5, 0}});
  GraphWindow w;
  w.curveCount = 1;
  series::SeriesReader reader;
  ASSERT_EQ(loadSeries(w, reader, file, description(u"t", {u"p1"}), {}), 0);
  EXPECT_EQ(w.ranges[0], (ValueRange{4.5f, 5.5f}));
}

TEST(LoadSeries, Failures) {
  test::TempDir dir;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  series::SeriesReader reader;
  GraphWindow w;
  w.curveCount = 1;
  const auto good = writeSeries(dir, {{1, 2}});
  ASSERT_EQ(loadSeries(w, reader, good, description(u"t", {u"p1"}), {}), 0);
  // A formula naming no channel leaves the previous buffer as it was.
  EXPECT_EQ(loadSeries(w, reader, good, description(u"t", {u"p3"}), {}), LoadBadFormula);
  EXPECT_EQ(loadSeries(w, reader, good, description(u"-t", {u"p1"}), {}), LoadBadFormula);
  EXPECT_EQ(w.main.records(), 1u);
  // The first scan holds an invalid value: nothing is loaded.
  const auto bad = writeSeries(dir, {{nan, 2}, {1, 2}});
  EXPECT_EQ(loadSeries(w, reader, bad, description(u"t", {u"p1"}), {}), LoadNothingRead);
  EXPECT_EQ(loadSeries(w, reader, dir / "missing.MWF", description(u"t", {u"p1"}), {}), 40);
}

TEST(LoadSeries, SortingByX) {
  test::TempDir dir;
  const auto file = writeSeries(dir, {{3, 30}, {1, 10}, {2, 20}});
  series::SeriesReader reader;
  GraphWindow w;
  w.curveCount = 1;
  ASSERT_EQ(loadSeries(w, reader, file, description(u"p1", {u"p2"}), {.sorting = true}), 0);
  EXPECT_EQ(w.main.values, (std::vector<float>{1, 10, 2, 20, 3, 30}));
  EXPECT_TRUE(w.main.xAscending);
  ASSERT_EQ(loadSeries(w, reader, file, description(u"p1", {u"p2"}), {.sorting = false}), 0);
  EXPECT_EQ(w.main.values, (std::vector<float>{3, 30, 1, 10, 2, 20}));
  EXPECT_FALSE(w.main.xAscending);
}

// The envelopes grown during the load are the ones built afterwards from the loaded values,
// at lengths on either side of every block boundary, for ascending and unordered x.
TEST(LoadSeries, EnvelopesGrownWhileLoadingEqualThoseBuiltAfter) {
  test::TempDir dir;
  series::SeriesReader reader;
  for (const std::size_t count : {1u, 63u, 64u, 65u, 511u, 512u, 513u, 4095u, 4096u, 4097u, 32767u, 32768u, 32769u}) {
    std::vector<std::array<float, 2>> scans(count);
    for (std::size_t k = 0; k < count; ++k)
      scans[k] = {static_cast<float>((k * 7919) % 1009) - 500.0f, std::sin(static_cast<float>(k) * 0.01f)};
    const auto file = writeSeries(dir, scans);
    for (const std::u16string x : {u"t", u"p1"}) {
      GraphWindow w;
      w.curveCount = 2;
      ASSERT_EQ(loadSeries(w, reader, file, description(x, {u"p1", u"p2*3"}), {}), 0);
      LoadedSeries after = w.main;
      prepareForDrawing(after);
      ASSERT_EQ(w.main.records(), count);
      EXPECT_EQ(w.main.xAscending, after.xAscending) << count;
      EXPECT_EQ(w.main.xAscending, x == u"t" || count == 1) << count;
      EXPECT_TRUE(w.main.pyramids == after.pyramids) << count;
    }
  }
}

// The envelopes, ranges and ascending flag folded in chunks on workers are those of one
// chunk on one thread, wherever the chunks end: x falling back only where one chunk meets
// the next, and a quotient whose divisor is sometimes 0.
TEST(LoadSeries, ChunksFoldedOnWorkersGiveTheOneThreadWindow) {
  test::TempDir dir;
  series::SeriesReader reader;
  std::vector<std::array<float, 2>> scans(3001);
  for (std::size_t k = 0; k < scans.size(); ++k)
    scans[k] = {k == 1280 ? 0.0f : static_cast<float>(k), static_cast<float>((k * 7919) % 13) - 6.0f};
  const auto file = writeSeries(dir, scans);
  struct Case {
    std::size_t chunk;
    unsigned workers;
  } cases[] = {{1, 3}, {64, 2}, {100, 4}, {1280, 8}, {4096, 3}, {0, 0}};
  for (const std::u16string x : {u"t", u"p1"}) {
    const GraphDescription d = description(x, {u"p1", u"p1/p2", u"p2"});
    GraphWindow one;
    one.curveCount = 3;
    ASSERT_EQ(loadSeries(one, reader, file, d, {.chunkScans = 1u << 20, .workers = 1}), 0);
    ASSERT_EQ(one.main.records(), scans.size());
    EXPECT_EQ(one.main.xAscending, x == u"t");
    for (const Case& c : cases) {
      GraphWindow w;
      w.curveCount = 3;
      ASSERT_EQ(loadSeries(w, reader, file, d, {.chunkScans = c.chunk, .workers = c.workers}), 0);
      const auto same = [](const std::vector<float>& a, const std::vector<float>& b) {
        return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
      };
      EXPECT_TRUE(same(w.main.values, one.main.values)) << c.chunk << " " << c.workers;
      EXPECT_EQ(w.main.xAscending, one.main.xAscending) << c.chunk << " " << c.workers;
      EXPECT_TRUE(w.main.pyramids == one.main.pyramids) << c.chunk << " " << c.workers;
      EXPECT_EQ(w.xRange, one.xRange) << c.chunk << " " << c.workers;
      EXPECT_EQ(w.ranges, one.ranges) << c.chunk << " " << c.workers;
    }
  }
}

}  // namespace
}  // namespace korva::presentation
