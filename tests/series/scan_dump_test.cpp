#include <gtest/gtest.h>

#include <string>

#include "exchange_fixtures.h"
#include "korva/series/scan_dump.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::exchange;

namespace {

float value(std::uint32_t k, int i) { return static_cast<float>(k * 37u % 1009u) / (i == 0 ? 7.0f : -3.0f) + 1e-3f * i; }

// The text as the scans define it: forEachScan's values, one line each.
std::string expectedText(SeriesReader& reader) {
  std::string text;
  forEachScan(reader, [&](std::uint32_t, const ScanValues& v) {
    for (int i = 0; i < reader.channelCount; ++i) text += (i ? "\t" : "") + shortestFloat(v[static_cast<std::size_t>(i)]);
    text += '\n';
    return true;
  });
  return text;
}

}  // namespace

// Chunks formatted on workers give the text of the scans in order, whatever the chunk, the
// thread count and the read size; a failed write stops the pass and is reported.
TEST(ScanDump, ChunksOnWorkersGiveEveryScanInOrder) {
  test::TempDir dir;
  const auto path = dir / "s.MWF";
  writeSeries(path, headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C", 3}, {u'Q', 3, u""}}), 913, value);
  SeriesReader plain;
  ASSERT_EQ(openSeries(plain, path), 0);
  const std::string expected = expectedText(plain);
  closeSeries(plain);
  ASSERT_EQ(std::count(expected.begin(), expected.end(), '\n'), 913);
  struct Case {
    std::size_t read, scans;
    unsigned workers;
  } cases[] = {{kSeriesChunk, 0, 1}, {7, 1, 3}, {13, 10, 2}, {kSeriesChunk, 913, 4}, {29, 912, 8}, {kSeriesChunk, 0, 0}};
  for (const Case& c : cases) {
    SeriesReader reader;
    reader.chunk = c.read;
    ASSERT_EQ(openSeries(reader, path), 0);
    std::string text;
    EXPECT_TRUE(dumpScans(reader, [&](std::string_view t) { text += t; return true; }, {c.scans, c.workers}));
    EXPECT_EQ(text, expected) << c.read << " " << c.scans << " " << c.workers;
    closeSeries(reader);
  }
  SeriesReader reader;
  ASSERT_EQ(openSeries(reader, path), 0);
  int writes = 0;
  EXPECT_FALSE(dumpScans(reader, [&](std::string_view) { return ++writes < 2; }, {10, 4}));
  EXPECT_EQ(writes, 2);
}
