/*
 * Tests the statistics of a measurement, the text that shows them and the dialog that selects
 * them. A measurement is built in memory, opened through a series reader and computed into a
 * result with one entry for each channel. The value tests vary the reader's chunk as well as the
 * data, since the outcome must not depend on where a refill falls. The text is checked against
 * complete expected lines, and the dialog by the selection it leaves behind.
 */
#include "korva/tables/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "korva/debug_log.h"
#include "korva/test_support.h"
#include "series/series_fixtures.h"

using namespace korva;
using namespace korva::tables;
using namespace korva::series::fixtures;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// A current-layout file of the channels with the scans given row by row.
test::Bytes measurement(const std::vector<Channel>& channels, const std::vector<std::vector<float>>& scans) {
  test::Bytes b = currentHeader({}, channels);
  for (const auto& scan : scans)
    for (float v : scan) b.f32(v);
  return b;
}

// Returns the error of opening or, once the file is open, the code of the computation. The reader
// is closed after a failed computation too. If opening fails, the result stays as the caller
// passed it.
int compute(const test::Bytes& bytes, StatisticsResult& result, std::size_t chunk) {
  series::SeriesReader reader;
  reader.chunk = chunk;
  if (const int rc = series::openSeriesBytes(reader, bytes.data()); rc != 0) return rc;
  const int rc = computeStatistics(reader, result);
  series::closeSeries(reader);
  return rc;
}

const std::vector<Channel> TwoChannels = {Channel{.letter = u'p', .numberFlags = 1}, Channel{.letter = u'T', .numberFlags = 12}};

// squareMean is the root of the mean square, and deviation divides by n - 1. For 1, 2, 3, 4 the
// mean square is 30 / 4 = 7.5, and the squared distances from 2.5 add up to 5, which gives the
// root of 5 / 3.
struct Expected {
  float minimum, maximum, mean, squareMean, deviation;
};

struct Case {
  const char* name;
  std::vector<std::vector<float>> scans;
  int result;
  std::uint64_t counted;
  std::vector<Expected> channels;
};

}  // namespace

// Each case runs with the reader's usual chunk and with chunks of a few bytes, so the pass
// also crosses chunk borders inside a scan.
TEST(Statistics, ValuesOfEveryChannel) {
  // In the large-offset case the squares add up to about 3e16, where doubles lie 4 apart, while
  // the squared distances add up to only 64 + 0 + 64 = 128. A deviation taken as the difference of
  // two such sums could lose its digits. The expected value is the root of 128 / 2, which is 8. In
  // the bad-value case the 30 beside the NaN is not counted either, because the scan is dropped as
  // a whole.
  const std::vector<Case> cases = {
      {"four scans",
       {{1, -1}, {2, 0}, {3, 0}, {4, 5}},
       0, 4,
       {{1, 4, 2.5f, std::sqrt(7.5f), std::sqrt(5.0f / 3)}, {-1, 5, 1, std::sqrt(6.5f), std::sqrt(22.0f / 3)}}},
      {"one scan: no deviation, minimum = maximum = mean",
       {{7.25f, -3}},
       0, 1,
       {{7.25f, 7.25f, 7.25f, 7.25f, 0}, {-3, -3, -3, 3, 0}}},
      // Minimum and maximum start from the values, not from +-1e9.
      {"values beyond a billion",
       {{3e9f, -2e9f}, {4e9f, -5e9f}},
       0, 2,
       {{3e9f, 4e9f, 3.5e9f, std::sqrt(12.5e18f), std::sqrt(0.5e18f)},
        {-5e9f, -2e9f, -3.5e9f, std::sqrt(14.5e18f), std::sqrt(4.5e18f)}}},
      // A small spread far from 0: floats at 10^8 lie 8 apart.
      {"a large offset with a small spread",
       {{1e8f, -1e8f}, {100000008, -100000008}, {100000016, -100000016}},
       0, 3,
       {{1e8f, 100000016, 100000008, 100000008, 8}, {-100000016, -1e8f, -100000008, 100000008, 8}}},
      // The statistics take the two scans before the bad value, nothing after it.
      {"a value that cannot be read",
       {{1, 10}, {3, 20}, {NaN, 30}, {100, 100}},
       StatisticsBadValue, 2,
       {{1, 3, 2, std::sqrt(5.0f), std::sqrt(2.0f)}, {10, 20, 15, std::sqrt(250.0f), std::sqrt(50.0f)}}},
  };
  for (const Case& c : cases) {
    // A scan of two floats is 8 bytes, so chunks of 5 also end inside single values.
    for (std::size_t chunk : {series::kSeriesChunk, std::size_t{5}}) {
      SCOPED_TRACE(std::string(c.name) + ", chunk " + std::to_string(chunk));
      StatisticsResult r;
      EXPECT_EQ(compute(measurement(TwoChannels, c.scans), r, chunk), c.result);
      EXPECT_EQ(r.scans, c.counted);
      // Must stop the test on failure, because the lines below index into r.channels.
      ASSERT_EQ(r.channels.size(), c.channels.size());
      EXPECT_EQ(r.channels[0].designation, u"p1");
      EXPECT_EQ(r.channels[1].designation, u"T12");
      for (std::size_t i = 0; i < c.channels.size(); ++i) {
        const Expected& e = c.channels[i];
        const ChannelStatistics& s = r.channels[i];
        // EXPECT_FLOAT_EQ allows a few units in the last place, so the comparison also works for
        // values in the billions.
        EXPECT_FLOAT_EQ(s.minimum, e.minimum) << i;
        EXPECT_FLOAT_EQ(s.maximum, e.maximum) << i;
        EXPECT_FLOAT_EQ(s.mean, e.mean) << i;
        EXPECT_FLOAT_EQ(s.squareMean, e.squareMean) << i;
        EXPECT_FLOAT_EQ(s.deviation, e.deviation) << i;
      }
    }
  }
}

TEST(Statistics, FailuresGiveTheirMessage) {
  StatisticsResult r;
  EXPECT_EQ(compute(measurement(TwoChannels, {}), r, series::kSeriesChunk), StatisticsNoScan);
  EXPECT_TRUE(r.channels.empty());
  // A bad value in the very first scan leaves nothing counted, so the answer is the same as for an
  // empty series and not StatisticsBadValue.
  EXPECT_EQ(compute(measurement(TwoChannels, {{NaN, 1}}), r, series::kSeriesChunk), StatisticsNoScan);
  series::SeriesReader reader;
  // This overload opens the file itself, and after a failed open the reader must not be left open.
  EXPECT_EQ(computeStatistics(reader, "/nonexistent/a.MWF", r), 40);
  EXPECT_FALSE(reader.isOpen());
}

// A million scans of 0.1 and 0.3 in turn: sums kept in single precision drift by about one
// per cent (their steps outgrow the values), the double sums keep every digit shown.
TEST(Statistics, LongSeriesKeepTheirMean) {
  constexpr int Scans = 1000000;
  test::Bytes b = currentHeader({}, {Channel{}});
  std::vector<std::uint8_t> data(4 * std::size_t{Scans});
  const float values[2] = {0.1f, 0.3f};
  // memcpy stores the bytes in the order of the host, and raw() appends them unchanged, so the
  // host must be little-endian like the file.
  for (std::size_t k = 0; k < Scans; ++k) std::memcpy(data.data() + 4 * k, &values[k % 2], 4);
  b.raw(data);
  float singleSum = 0, singleShifted = 0;
  for (int k = 0; k < Scans; ++k) {
    singleSum += values[k % 2];
    // A second way of summing, over the distances from the first value. It drifts less but is
    // still wrong in single precision.
    singleShifted += values[k % 2] - values[0];
  }
  // Both checks are about the fixture and not about the code under test: if neither sum drifted, a
  // single-precision implementation would pass unnoticed.
  ASSERT_GT(std::fabs(singleSum / Scans - 0.2f), 0.0005f) << "the fixture must be long enough to show the drift";
  ASSERT_GT(std::fabs(values[0] + singleShifted / Scans - 0.2f), 0.0001f);
  StatisticsResult r;
  ASSERT_EQ(compute(b, r, series::kSeriesChunk), 0);
  EXPECT_FLOAT_EQ(r.channels[0].mean, 0.2f);
  // The mean square is (0.01 + 0.09) / 2 = 0.05.
  EXPECT_FLOAT_EQ(r.channels[0].squareMean, std::sqrt(0.05f));
  // Half the distance of the two values, for n - 1 degrees of freedom.
  const double half = (double{values[1]} - double{values[0]}) / 2;
  EXPECT_FLOAT_EQ(r.channels[0].deviation, static_cast<float>(half * std::sqrt(Scans / (Scans - 1.0))));
}

TEST(Statistics, TextShowsTheSelectedValues) {
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  StatisticsResult r;
  ASSERT_EQ(compute(measurement(TwoChannels, {{1, -1}, {2, 0}, {3, 0}, {4, 5}}), r, series::kSeriesChunk), 0);
  // The extension is dropped from the file name and the case of its letters kept. The deviation
  // has four decimals, the other values three.
  EXPECT_EQ(statisticsText(r, kAllStatistics, language, u"RUN7.MWF"),
            u"Data file:  RUN7\r\n \r\n"
            u" Var.   Minimum   Maximum  Arithm.m  Square.m Stand.dev\r\n"
            u" p1      1.000     4.000     2.500     2.739    1.2910\r\n"
            u" T12    -1.000     5.000     1.000     2.550    2.7080\r\n");
  // The flags stand in column order, so the second and the fifth pick maximum and deviation. The
  // columns between them close up and leave no gap.
  EXPECT_EQ(statisticsText(r, {false, true, false, false, true}, language, u"run7.mwf"),
            u"Data file:  run7\r\n \r\n"
            u" Var.   Maximum Stand.dev\r\n"
            u" p1      4.000    1.2910\r\n"
            u" T12     5.000    2.7080\r\n");
  language.switchTo(lang::German, nullptr, log);
  const std::u16string german = statisticsText(r, kAllStatistics, language, u"a.MWF");
  // Only the start of the text is compared, with the label taken from the language itself, so the
  // test does not repeat the German wording.
  EXPECT_EQ(german.substr(0, language.text(lang::Block::FileLabels, 0).size()), language.text(lang::Block::FileLabels, 0));
}

// The procedure works on the caller's selection: OK stores the boxes in it, Cancel leaves it
// alone. The second dialog starts from what the first one stored.
TEST(Statistics, SelectionDialogKeepsTheChoice) {
  using Kind = DialogAction::Kind;
  StatisticsSelection selection = kAllStatistics;
  {
    StatisticsSelectionProcedure procedure(selection);
    ScriptedDialog d(statisticsSelectionTemplate(), procedure);
    ASSERT_TRUE(d.start());
    for (int s = 0; s < StatValues; ++s) EXPECT_TRUE(d.state(StatisticsCheckFirst + s).checked) << s;
    ASSERT_TRUE(d.apply({Kind::Uncheck, StatisticsCheckFirst + StatMean}));
    ASSERT_TRUE(d.apply({Kind::Press, IdOk}));
    EXPECT_EQ(d.result(), IdOk);
  }
  EXPECT_EQ(selection, (StatisticsSelection{true, true, false, true, true}));
  {
    StatisticsSelectionProcedure procedure(selection);
    ScriptedDialog d(statisticsSelectionTemplate(), procedure);
    ASSERT_TRUE(d.start());
    EXPECT_FALSE(d.state(StatisticsCheckFirst + StatMean).checked);
    // This change is dropped by Cancel, so the first flag is still true at the end.
    ASSERT_TRUE(d.apply({Kind::Uncheck, StatisticsCheckFirst}));
    ASSERT_TRUE(d.apply({Kind::Press, IdCancel}));
  }
  EXPECT_EQ(selection, (StatisticsSelection{true, true, false, true, true}));
}
