/*
 * Checks the conversions between measurement file layouts: upgradeOldDos and upgradeDos5 bring DOS
 * files to the current layout, and writeVersion4Copy goes back to the version 4 one. The tests
 * write a file, convert it in place, and read it again with readAll, so most comparisons rest on
 * the reader understanding both the old and the new layout. Besides the result codes they check
 * what becomes of the old file, which is either kept beside the new one as .MW$ or removed.
 */
#include <gtest/gtest.h>

#include <limits>

#include "korva/files.h"
#include "korva/series/legacy.h"
#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "series_fixtures.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::fixtures;
using test::Bytes;

namespace {

// Gives one vector per scan. A file that cannot be opened gives an empty result and leaves header
// and layout untouched, so callers that expect scans should check their number before indexing.
std::vector<std::vector<float>> readAll(const std::filesystem::path& path, SeriesHeader* header = nullptr,
                                        Layout* layout = nullptr) {
  SeriesReader r;
  std::vector<std::vector<float>> scans;
  if (openSeries(r, path) != 0) return scans;
  if (header) *header = r.header;
  if (layout) *layout = r.layout;
  forEachScan(r, [&](std::uint32_t, const ScanValues& v) {
    // Copies just the channels in use; the values belong to the reader's callback and are not kept
    // by reference.
    scans.emplace_back(v.begin(), v.begin() + r.channelCount);
    return true;
  });
  return scans;
}

// Two scans of two channels, stored scan by scan as a mantissa and a number of decimals: -1234
// with 2 is -12.34, 215 with 1 is 21.5, 1000 with 3 is 1.0, and -5 with 0 is -5. Several tests
// rely on these numbers.
Bytes oldestFile() {
  Bytes b = oldestHeader(500, {Channel{.letter = 'P', .numberFlags = 1, .sourcePosition = 4},
                               Channel{.letter = 'T', .numberFlags = 0x82}});
  oldestValue(b, -1234, 2);
  oldestValue(b, 215, 1);
  oldestValue(b, 1000, 3);
  oldestValue(b, -5, 0);
  return b;
}

}  // namespace

TEST(UpgradeOldDos, ConvertsKeepsTheOldFileAndStoresRanges) {
  test::TempDir dir;
  auto path = dir.write("OLD.MWF", oldestFile());
  // The oldest layout has no date field, so the recording date comes from the creation time of the
  // file. It has to be read before the conversion puts a new file at this path.
  auto created = fileTimes(path)->creation;
  int edits = 0;
  // The callback sees the header filled from the old file and may change it before it is stored.
  // Returning 0 lets the conversion go on.
  ASSERT_EQ(upgradeOldDos(path, [&](SeriesHeader& h) {
              ++edits;
              EXPECT_EQ(h.channelCount, 2);
              EXPECT_EQ(h.scanInterval, 500u);
              h.comment = u"converted";
              h.channels[0].unit = u"bar";
              return 0;
            }),
            0);
  EXPECT_EQ(edits, 1);
  EXPECT_EQ(readFile(dir / "OLD.MW$"), oldestFile().data()) << "the old file stays beside the new one";
  SeriesHeader h;
  Layout layout{};
  auto scans = readAll(path, &h, &layout);
  EXPECT_EQ(layout, Layout::Current);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_FLOAT_EQ(scans[0][0], -12.34f);
  EXPECT_FLOAT_EQ(scans[0][1], 21.5f);
  EXPECT_FLOAT_EQ(scans[1][0], 1.0f);
  EXPECT_FLOAT_EQ(scans[1][1], -5.0f);
  EXPECT_EQ(h.comment, u"converted");
  EXPECT_EQ(h.channels[0].unit, u"bar");
  EXPECT_EQ(h.channels[1].letter, u'T');
  EXPECT_EQ(h.channels[1].numberFlags, 0x82);
  EXPECT_EQ(h.scanCount, 2u);
  EXPECT_EQ(h.rangesValid, 1);
  // The old header holds no ranges, so they come from the values: P has -12.34 and 1.0, T has 21.5
  // and -5.0.
  EXPECT_FLOAT_EQ(h.channels[0].minimum, -12.34f);
  EXPECT_FLOAT_EQ(h.channels[1].maximum, 21.5f);
  EXPECT_EQ(h.date, localRecordingDate(created));
}

TEST(UpgradeOldDos, CancelAndRefusals) {
  test::TempDir dir;
  auto path = dir.write("OLD.MWF", oldestFile());
  // A nonzero result from the callback ends the conversion and is passed on as its code.
  EXPECT_EQ(upgradeOldDos(path, [](SeriesHeader&) { return -1; }), -1);
  EXPECT_EQ(readFile(path), oldestFile().data()) << "a cancelled upgrade leaves the file as it was";
  EXPECT_FALSE(std::filesystem::exists(dir / "OLD.MW$"));

  auto current = dir.write("NEW.MWF", currentHeader({}, {Channel{}}));
  EXPECT_EQ(upgradeOldDos(current, {}), 126);
  auto v4 = dir.write("V4.MWF", win34Header({.version = 0x40}, {Channel{}}));
  EXPECT_EQ(upgradeOldDos(v4, {}), 126);
  auto dos5 = dir.write("D5.MWF", dos5Header({}, {Channel{}}));
  EXPECT_EQ(upgradeOldDos(dos5, {}), 126) << "only the oldest layout is converted here";
  EXPECT_EQ(upgradeOldDos(dir / "NONE.MWF", {}), 40);
}

TEST(UpgradeOldDos, NeverConvertsTheKeptOldFile) {
  test::TempDir dir;
  // The empty callback used below is allowed: the conversion then runs without the editing step.
  auto path = dir.write("OLD.MWF", oldestFile());
  // Converting the kept ".MW$" file itself would move it onto itself and lose it.
  ASSERT_EQ(upgradeOldDos(path, {}), 0);
  EXPECT_EQ(upgradeOldDos(dir / "OLD.MW$", {}), 40);
  EXPECT_EQ(upgradeDos5(dir / "OLD.MW$"), 40);
  EXPECT_EQ(readFile(dir / "OLD.MW$"), oldestFile().data());
}

TEST(UpgradeOldDos, AnInvalidValueKeepsTheScansBeforeIt) {
  test::TempDir dir;
  Bytes b = oldestFile();
  oldestValue(b, 1, 11);  // a scale above 10: invalid
  // Completes the third scan, so the failure comes from the scale and not from a scan cut short.
  oldestValue(b, 1, 0);
  auto path = dir.write("BAD.MWF", b);
  EXPECT_EQ(upgradeOldDos(path, {}), 44);
  // The error code does not mean that nothing was written: the two good scans are in the file at
  // the original path.
  EXPECT_EQ(readAll(path).size(), 2u);
}

TEST(UpgradeDos5, CarriesHeaderScanRatesAndValues) {
  test::TempDir dir;
  Bytes b = dos5Header({.year = 1999, .month = 12, .day = 31, .hour = 23, .minute = 59, .scanCount = 4,
                        .internalMark = 3, .interval = 1000, .flags = 1, .reserved = 5,
                        .commentLines = {"abc", "def"}},
                       {Channel{.letter = 'P', .numberFlags = 0x41, .divisor = 1, .instrumentWord = 9,
                                .sourcePosition = 2, .unitNumber = 2},
                        Channel{.letter = 'Q', .numberFlags = 2, .divisor = 2, .unitNumber = 14}});
  // The second channel has divisor 2, so it is stored with scans 1 and 3 only; scans 2 and 4 hold
  // a single value.
  values(b, {1, 10});
  values(b, {2});
  values(b, {3, 30});
  values(b, {4});
  auto path = dir.write("D5.MWF", b);
  auto before = readAll(path);
  ASSERT_EQ(before.size(), 4u);
  // Read before the conversion, which rewrites the file and must then put the old time back.
  auto lastWrite = fileTimes(path)->lastWrite;
  ASSERT_EQ(upgradeDos5(path), 0);
  EXPECT_FALSE(std::filesystem::exists(dir / "D5.MW$")) << "the old file is removed when all went well";
  SeriesHeader h;
  Layout layout{};
  EXPECT_EQ(readAll(path, &h, &layout), before);
  EXPECT_EQ(layout, Layout::Current);
  EXPECT_EQ(h.date, (RecordingDate{1999, 12, 31, 23, 59}));
  EXPECT_EQ(h.scanCount, 4u);
  EXPECT_EQ(h.scanInterval, 1000u);
  EXPECT_EQ(h.internalMark, 3);
  EXPECT_EQ(h.flags, 1);
  EXPECT_EQ(h.reserved, 5);
  // The DOS header has four fixed comment lines. Each gets a line end, so the two unused ones show
  // up as the extra pairs at the end.
  EXPECT_EQ(h.comment, u"abc\r\ndef\r\n\r\n\r\n");
  // DOS 5 stores a unit as a number, which the conversion turns into text: 2 gives mbar and 14
  // gives l/min.
  EXPECT_EQ(h.channels[0].unit, u"mbar");
  EXPECT_EQ(h.channels[0].instrumentWord, 9);
  EXPECT_EQ(h.channels[0].sourcePosition, 2);
  EXPECT_EQ(h.channels[1].unit, u"l/min");
  EXPECT_EQ(h.channels[1].scanDivisor, 2);
  EXPECT_EQ(h.rangesValid, 1);
  // DOS 5 channel records have no range fields, so this 30 is found from the stored values 10 and
  // 30.
  EXPECT_EQ(h.channels[1].maximum, 30.0f);
  EXPECT_EQ(fileTimes(path)->lastWrite, lastWrite);
}

TEST(UpgradeDos5, AnInvalidValueKeepsTheOldFile) {
  test::TempDir dir;
  Bytes b = dos5Header({}, {Channel{}});
  values(b, {1.0f});
  values(b, {std::numeric_limits<float>::infinity()});
  values(b, {3.0f});
  auto path = dir.write("D5.MWF", b);
  EXPECT_EQ(upgradeDos5(path), 44);
  // Infinity counts as invalid and ends the copying, so the good third scan is missing here as
  // well. That is why the old file must stay, unlike after a full success.
  EXPECT_EQ(readAll(path), std::vector<std::vector<float>>{{1.0f}});
  EXPECT_EQ(readFile(dir / "D5.MW$"), b.data()) << "the data after the invalid value stays in the old file";
}

// upgradeDos5 takes the oldest layout too, whereas upgradeOldDos refuses a DOS 5 file.
TEST(UpgradeDos5, ConvertsOldestLayoutValues) {
  test::TempDir dir;
  auto path = dir.write("OLD.MWF", oldestFile());
  ASSERT_EQ(upgradeDos5(path), 0);
  SeriesHeader h;
  auto scans = readAll(path, &h);
  ASSERT_EQ(scans.size(), 2u);
  EXPECT_FLOAT_EQ(scans[0][0], -12.34f);
  EXPECT_FLOAT_EQ(scans[1][1], -5.0f);
  EXPECT_EQ(h.channels[0].sourcePosition, 4);
  EXPECT_EQ(upgradeDos5(path), 126) << "a current file is not converted again";
}

TEST(Version4Copy, ThreeChannelsReadBackTheSame) {
  test::TempDir dir;
  auto path = dir / "V.MWF";
  SeriesHeader h = newSeriesHeader({2021, 4, 5, 6, 7}, std::nullopt, {});
  h.scanInterval = 100;
  h.comment = u"K\u00E4lte \u20AC";  // the euro sign keeps only its low byte
  h.channelCount = 3;
  h.channels[0] = {.letter = u'P', .numberFlags = 1, .unit = u"bar"};
  h.channels[1] = {.scanDivisor = 2, .letter = u'T', .numberFlags = 2, .unit = u"\u00B0C", .sourcePosition = 5};
  h.channels[2] = {.letter = u'Q', .numberFlags = 3, .unit = u"0123456789"};
  SeriesWriter w;
  ASSERT_EQ(w.create(path, h), 0);
  for (std::uint32_t k = 1; k <= 5; ++k) {
    // These values are exact in binary, and the copy does not recompute them, so the scans can be
    // compared with plain equality later.
    std::array<float, 3> v = {float(k), 0.5f * float(k), -float(k)};
    ASSERT_EQ(w.writeScan(k, v), 0);
  }
  ASSERT_EQ(finishSeries(w, 5, true), 0);
  // Has to be read now, since the version 4 copy takes the place of the file at the same path.
  auto before = readAll(path);

  ASSERT_EQ(writeVersion4Copy(path, 1), 0);
  auto bytes = *readFile(path);
  EXPECT_EQ(bytes[4], 0x40);
  // The header length is stored low byte first: 328 bytes of general part and 3 records of 28 make
  // 412.
  EXPECT_EQ(bytes[8] | (bytes[9] << 8), 412);
  SeriesHeader v4;
  Layout layout{};
  EXPECT_EQ(readAll(path, &v4, &layout), before);
  EXPECT_EQ(layout, Layout::Win34);
  EXPECT_EQ(v4.headerLength, 412);
  // Version 4 text has one byte per character: U+00E4 fits, while U+20AC is cut to 0xAC and reads
  // back as U+00AC.
  EXPECT_EQ(v4.comment, u"K\u00E4lte \u00AC");
  EXPECT_EQ(v4.channels[1].unit, u"\u00B0C");
  EXPECT_EQ(v4.channels[1].sourcePosition, 5);
  // Ten characters are the longest unit that fits the 11-byte field with its closing zero.
  EXPECT_EQ(v4.channels[2].unit, u"0123456789");
  EXPECT_EQ(v4.date, h.date);
  EXPECT_EQ(v4.scanCount, 5u);
  EXPECT_EQ(writeVersion4Copy(path, 1), 126) << "already version 4";
}

TEST(Version4Copy, RussianAndTinyFilesAreLeftAloneWithTheirErrors) {
  test::TempDir dir;
  auto path = dir.write("R.MWF", currentHeader({}, {Channel{}}));
  auto before = readFile(path);
  // The same call with 1 converts a current file; with 4 it is refused before the file is touched.
  EXPECT_EQ(writeVersion4Copy(path, 4), 130);
  EXPECT_EQ(readFile(path), before);
  auto tiny = dir.write("T.MWF", {1, 2, 3});
  EXPECT_EQ(writeVersion4Copy(tiny, 1), 41) << "too short for a header: an error, not a copy";
  EXPECT_EQ(readFile(tiny)->size(), 3u);
  EXPECT_EQ(writeVersion4Copy(dir / "none.MWF", 1), 40);
}
