/*
 * Tests loadTable, which turns a measurement series into rows of floats: which scans a filter
 * keeps, how columns are laid out and what a failure leaves behind. writeSeries makes files whose
 * values follow from the scan number, so each expected number can be worked out by hand. describe
 * and filterOf build the other inputs, and load runs one call with a chosen chunk size and memory
 * limit. Chunks of a few bytes make scans straddle the reader's refills and must not change the
 * rows.
 */
#include "korva/tables/table_load.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korva/test_support.h"
#include "series/series_fixtures.h"

using namespace korva;
using namespace korva::tables;
using namespace korva::series::fixtures;

namespace {

// 16 GiB, far more than these tables need, so the memory limit matters only where a case passes
// its own.
constexpr std::uint64_t Plenty = 1ull << 34;
// Letter and number together form the names used in formulas, p1 and T2. The order here is the
// order of the floats in each scan.
const std::vector<Channel> Two = {Channel{.letter = u'p', .numberFlags = 1}, Channel{.letter = u'T', .numberFlags = 2}};

// Scan k (0-based) holds p1 = k + 1 and T2 = 10 (k + 1), or NaN from `badFrom` on.
std::filesystem::path writeSeries(const test::TempDir& dir, std::uint32_t scans, std::uint32_t interval,
                                  bool microseconds, std::uint32_t badFrom = UINT32_MAX) {
  General g;
  g.interval = interval;
  // With the flag the interval counts microseconds, so 100 means 0.1 ms between scans; without it,
  // milliseconds.
  g.flags = microseconds ? series::kFlagMicroseconds : 0;
  test::Bytes b = currentHeader(g, Two);
  for (std::uint32_t k = 0; k < scans; ++k) {
    // badFrom counts from 0: with 60, scans 0 to 59 are readable. T2 stays readable throughout.
    const float p = k >= badFrom ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(k + 1);
    b.f32(p).f32(10.0f * static_cast<float>(k + 1));
  }
  return dir.write("SERIES.MWF", b);
}

TableDescription describe(std::initializer_list<std::pair<int, const char16_t*>> formulas) {
  TableDescription d;
  for (const auto& [column, formula] : formulas) d.columns[static_cast<std::size_t>(column)] = {u"h", formula, 3};
  return d;
}

// Uses a new reader for each call, so nothing carries over, and checks on success and failure
// alike that the file was closed.
int load(const std::filesystem::path& file, const TableDescription& d, const TableFilter& filter, TableRows& rows,
         std::size_t chunk, std::uint64_t memory = Plenty) {
  series::SeriesReader reader;
  reader.chunk = chunk;
  const int rc = loadTable(reader, file, d, filter, false, {memory}, rows);
  EXPECT_FALSE(reader.isOpen()) << "the file stays open";
  return rc;
}

TableFilter filterOf(std::uint16_t smoothing, std::uint16_t clipping = 0, std::int32_t start = 0, std::int32_t stop = 1,
                     std::uint16_t unit = 0) {
  TableFilter f;
  f.on = true;
  f.options = {clipping, smoothing, start, stop, unit, 0};
  return f;
}

}  // namespace

// The rows each filter keeps: their count, the first and last row's time (ms) and first
// column (p1, the scan number counted from 1; averaged over a group when smoothing). Each
// case also runs with a chunk of a few bytes, so scans cross the reader's refills.
TEST(LoadTable, RowsTheFilterKeeps) {
  struct Case {
    const char* name;
    std::uint32_t scans, interval;
    bool microseconds;
    TableFilter filter;
    std::size_t rows;
    float firstTime, firstValue, lastTime, lastValue;
  };
  TableFilter off = filterOf(5, 1, 0, 0);
  off.on = false;
  // A smoothed row carries the time of its group's first scan and the mean of its values: scans 6
  // to 10 at 10 ms give time 50 and value 8. An incomplete last group is dropped. Clipping tests
  // the group's last scan instead: groups of 5 end at 40, 90, 140 and 190 ms, so the window
  // 40..140 keeps three, the first of them with time 0. In the 100 us case scans k = 9999 to 20001
  // stay, which makes 10003 rows.
  const std::vector<Case> cases = {
      {"filter off keeps every scan whatever the options", 12, 10, false, off, 12, 0, 1, 110, 12},
      {"smoothing 5 over 12 scans: scans 1-5 and 6-10", 12, 10, false, filterOf(5), 2, 0, 3, 50, 8},
      {"smoothing 2 over 5 scans drops the last", 5, 10, false, filterOf(2), 2, 0, 1.5f, 20, 3.5f},
      {"smoothing 10 shorter than a group: no row", 9, 10, false, filterOf(10), 0, 0, 0, 0, 0},
      {"clipping 1..2 s of 100 us scans: 999.9 to 2000.1 ms", 30000, 100, true, filterOf(0, 1, 1, 2, 1), 10003,
       999.9f, 10000, 2000.1f, 20002},
      {"clipping in ms: 20..40 ms of 10 ms scans", 10, 10, false, filterOf(0, 1, 20, 40, 0), 3, 20, 3, 40, 5},
      {"clipping in minutes keeps a whole short file", 10, 1000, false, filterOf(0, 1, 0, 1, 2), 10, 0, 1, 9000, 10},
      {"clipping after smoothing looks at the group's last scan", 20, 10, false, filterOf(5, 1, 40, 140, 0), 3, 0, 3,
       100, 13},
  };
  test::TempDir dir;
  for (const Case& c : cases) {
    const auto file = writeSeries(dir, c.scans, c.interval, c.microseconds);
    // A scan is two floats, 8 bytes, so a 7-byte chunk can never hold a whole one.
    for (std::size_t chunk : {series::kSeriesChunk, std::size_t{7}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      TableRows rows;
      ASSERT_EQ(load(file, describe({{0, u"p1"}, {1, u"T2"}}), c.filter, rows, chunk), 0);
      ASSERT_EQ(rows.columnCount, 2);
      ASSERT_EQ(rows.rows(), c.rows);
      if (c.rows == 0) continue;
      EXPECT_FLOAT_EQ(rows.row(0)[0], c.firstTime);
      EXPECT_FLOAT_EQ(rows.row(0)[1], c.firstValue);
      // Index 0 is the time, so column c sits at index c + 1. T2 is ten times p1 in each scan, and
      // averaging keeps that ratio.
      EXPECT_FLOAT_EQ(rows.row(0)[2], 10 * c.firstValue);
      EXPECT_FLOAT_EQ(rows.row(c.rows - 1)[0], c.lastTime);
      EXPECT_FLOAT_EQ(rows.row(c.rows - 1)[1], c.lastValue);
    }
  }
}

// A row holds the time and one value per column up to the last one with a formula; the
// columns before it without a formula hold 0. Formulas are evaluated, "t" is in seconds.
TEST(LoadTable, ColumnsUpToTheLastFormula) {
  test::TempDir dir;
  const auto file = writeSeries(dir, 4, 250, false);
  TableRows rows;
  ASSERT_EQ(load(file, describe({{5, u"p1*2+T2"}}), {}, rows, 5), 0);
  ASSERT_EQ(rows.columnCount, 6);
  ASSERT_EQ(rows.rows(), 4u);
  for (std::size_t r = 0; r < 4; ++r) {
    const auto row = rows.row(r);
    EXPECT_FLOAT_EQ(row[0], 250.0f * static_cast<float>(r));
    for (int c = 1; c <= 5; ++c) EXPECT_EQ(row[static_cast<std::size_t>(c)], 0.0f);
    // 2 (r + 1) + 10 (r + 1) gives 12 (r + 1).
    EXPECT_FLOAT_EQ(row[6], 12.0f * static_cast<float>(r + 1));
  }
  // Loads into the rows already filled above, so the old six-column content must be replaced, not
  // extended. Scan 3 lies at 750 ms, hence 0.75 for "t".
  ASSERT_EQ(load(file, describe({{0, u"t"}, {2, u"T2"}}), {}, rows, 5), 0);
  EXPECT_FLOAT_EQ(rows.row(3)[1], 0.75f);
  EXPECT_FLOAT_EQ(rows.row(3)[3], 40.0f);
}

// The failures: what comes back and what is left of the rows.
TEST(LoadTable, Failures) {
  test::TempDir dir;
  const auto file = writeSeries(dir, 100, 10, false, 60);
  struct Case {
    const char* name;
    std::filesystem::path file;
    TableDescription description;
    std::uint64_t memory;
    int result;
    std::size_t rows;
  };
  // The memory needed is reckoned for all 100 scans before reading: 4 bytes times 2 floats (time
  // and one column) times 100 is 800. One byte less gives 43 and no rows; exactly 800 gets past
  // that check and fails only at the unreadable scan, with 60 rows kept.
  const std::vector<Case> cases = {
      {"a formula naming a channel the file lacks", file, describe({{0, u"p1"}, {1, u"p7"}}), Plenty, 42, 0},
      {"a formula that does not parse", file, describe({{0, u"p1*"}}), Plenty, 42, 0},
      {"less memory than the rows need", file, describe({{0, u"p1"}}), 4 * 2 * 100 - 1, 43, 0},
      {"exactly the memory the rows need", file, describe({{0, u"p1"}}), 4 * 2 * 100, 44, 60},
      {"a value that cannot be read keeps the rows before it", file, describe({{0, u"p1"}}), Plenty, 44, 60},
      {"no such file", dir / "NONE.MWF", describe({{0, u"p1"}}), Plenty, 40, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TableRows rows;
    EXPECT_EQ(load(c.file, c.description, {}, rows, 11, c.memory), c.result);
    // The stride can be 0 when a load fails early, so the divisor is held at 1 or more.
    EXPECT_EQ(rows.values.size() / std::max<std::size_t>(1, rows.stride()), c.rows);
    if (c.rows) EXPECT_FLOAT_EQ(rows.row(c.rows - 1)[1], static_cast<float>(c.rows));
  }
}
