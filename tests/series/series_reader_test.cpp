/*
 * Builds series files byte by byte in each known layout and checks how they are recognised,
 * opened, converted and labelled. A file is first matched to a layout from its leading bytes, its
 * header is then brought into one common SeriesHeader, and scans are read in order from the data
 * offset. Opening reports a code, 0 for success. Passes over the data run through forEachScan, or
 * by hand through readFirstScan, convertScan and readNextScan. Channels with a divisor above 1 are
 * absent from some scans and keep their last value there, which many of the expected tables rely
 * on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korva/series/layout_recognition.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"
#include "series_fixtures.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::fixtures;
using test::Bytes;

namespace {

// Copies at most the size of the image and leaves the rest zero, so a header of a few bytes can be
// passed without reading past its end.
std::array<std::uint8_t, kHeaderImageSize> imageOf(const std::vector<std::uint8_t>& bytes) {
  std::array<std::uint8_t, kHeaderImageSize> image{};
  std::copy_n(bytes.begin(), std::min(bytes.size(), image.size()), image.begin());
  return image;
}

// All scans of a pass, channel values in order.
std::vector<std::vector<float>> readAll(SeriesReader& r) {
  // Values are copied inside the callback, cut to the channels the file has. Returning true keeps
  // the pass going, and every call starts again at the first scan.
  std::vector<std::vector<float>> scans;
  forEachScan(r, [&](std::uint32_t, const ScanValues& v) {
    scans.emplace_back(v.begin(), v.begin() + r.channelCount);
    return true;
  });
  return scans;
}

}  // namespace

// The rows follow the order of precedence: a nonzero first word beats any version mark, then the
// version byte decides, and for some versions also the origin, word 18 or the channel count. For
// 'P' with word 18 at zero, 12 channels still mean DOS 5 while 13 do not.
TEST(LayoutRecognition, DecidesInTheFixedOrder) {
  struct Case {
    const char* what;
    std::uint32_t legacy;
    std::uint8_t version, origin;
    std::uint16_t word18;
    std::uint8_t byte24;
    Layout layout;
    int code;
  };
  const Case cases[] = {
      {"nonzero marker wins over a current mark", 100, 0x60, 'W', 0, 3, Layout::DosOldest, 0},
      {"above 0x60", 0, 0x61, 'W', 0, 3, Layout::Current, 127},
      {"0x60 with a foreign origin", 0, 0x60, 'Z', 0, 3, Layout::Win2, 0},
      {"current", 0, 0x60, 'W', 0, 3, Layout::Current, 0},
      {"current from the text import", 0, 0x60, 'X', 0, 3, Layout::Current, 0},
      {"P, word 0, 12 channels", 0, 'P', 'W', 0, 12, Layout::Dos5, 0},
      {"P with 13 channels, W", 0, 'P', 'W', 0, 13, Layout::Win34, 0},
      {"P with 13 channels, X", 0, 'P', 'X', 0, 13, Layout::Win34, 0},
      {"P with 13 channels, other origin", 0, 'P', 'Z', 0, 13, Layout::Win2, 0},
      {"P with word 18 set", 0, 'P', 'W', 1, 3, Layout::Win34, 0},
      {"Q", 0, 'Q', 0, 0, 3, Layout::Dos5, 0},
      {"R with W", 0, 'R', 'W', 0, 3, Layout::Win2, 0},
      {"R with X", 0, 'R', 'X', 0, 3, Layout::Win34, 0},
      {"below 0", 0, '/', 'W', 0, 3, Layout::Win2, 0},
      {"version 4 copy", 0, 0x40, 'W', 0, 3, Layout::Win34, 0},
  };
  for (const Case& c : cases) {
    Bytes b;
    // Offsets follow from the sizes written: the first word at 0, version at 4, origin at 5, 12
    // zeros to 17, word 18 at 18, four zeros to 23 and the channel count byte at 24.
    b.u32(c.legacy).u8(c.version).u8(c.origin).zeros(12).u16(c.word18).zeros(4).u8(c.byte24);
    LayoutDecision d = recognizeLayout(imageOf(b));
    EXPECT_EQ(d.code, c.code) << c.what;
    // A refused version has no meaningful layout, so the layout column of the 0x61 row is not
    // compared.
    if (c.code == 0) {
      EXPECT_EQ(d.layout, c.layout) << c.what;
    }
    EXPECT_FALSE(d.trace.empty()) << c.what;
  }
}

// The codes separate the causes: 40 when the file cannot be opened, 41 when it is too short or
// cannot be read, 77 for an impossible channel count or slot list, and 127 for an unknown version.
TEST(OpenSeries, RefusesBadFilesWithTheirCodes) {
  test::TempDir dir;
  std::vector<Channel> three(3);
  auto current = [&](General g, const std::vector<Channel>& ch) { return currentHeader(g, ch).data(); };
  std::vector<std::uint8_t> truncated = current({}, three);
  // A current header is 620 bytes plus 40 per channel, so three channels need 740 bytes and this
  // leaves 700.
  truncated.resize(620 + 40 * 2);  // the third channel record is missing
  Bytes noDot;  // oldest layout whose slots never end
  // The nonzero first word selects the oldest layout. Its channel slots of four bytes run until
  // one starts with ".", and none of these 30 does.
  noDot.u32(100);
  for (int i = 0; i < 30; ++i) noDot.u8('P').u8(1).u8(0).u8(0);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int code;
  };
  const Case cases[] = {
      {"empty file", {}, 41},
      {"half a general part", std::vector<std::uint8_t>(300, 0), 41},
      {"truncated channel records", truncated, 41},
      {"channel count 0", current({.channelCount = 0}, three), 77},
      {"channel count 25", current({.channelCount = 25}, std::vector<Channel>(25)), 77},
      {"channel count 24", current({}, std::vector<Channel>(24)), 0},
      {"channel count 200 in a Windows 2 file", win2Header({.version = 0x60, .origin = 'Z', .channelCount = 200}, three), 77},
      {"channel count 200 in a DOS 5 file", dos5Header({.channelCount = 200}, three), 77},
      {"unknown version", current({.version = 0x61}, three), 127},
      {"oldest layout without \".\"", noDot, 77},
      {"oldest layout without channels", Bytes().u32(100).u8('.').u8(0).zeros(8), 77},
  };
  for (const Case& c : cases) {
    SeriesReader r;
    EXPECT_EQ(openSeriesBytes(r, c.bytes), c.code) << c.what;
    EXPECT_EQ(r.isOpen(), c.code == 0) << c.what << ": a refused file is closed";
  }
  // The same refusals come from the file itself.
  SeriesReader r;
  EXPECT_EQ(openSeries(r, dir.write("case.mwf", truncated)), 41);
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(openSeries(r, dir / "missing.MWF"), 40);
  EXPECT_EQ(openSeries(r, dir.path()), 41) << "a directory opens but cannot be read";
}

TEST(OpenSeries, ASecondOpenOfAnOpenFileFails) {
  test::TempDir dir;
  auto path = dir.write("a.MWF", currentHeader({}, {Channel{}}));
  SeriesReader first, second;
  ASSERT_EQ(openSeries(first, path), 0);
  // The first reader holds the file while it is open, so the second gets 40 until closeSeries
  // releases it. The failed open leaves the second reader usable for another try.
  EXPECT_EQ(openSeries(second, path), 40);
  closeSeries(first);
  EXPECT_EQ(openSeries(second, path), 0);
}

TEST(OpenSeries, TracesTheLayoutDecision) {
  test::TempDir dir;
  MemoryDebugLog log;
  log.setEnabled(true);
  SeriesReader r(&log);
  ASSERT_EQ(openSeries(r, dir.write("a.MWF", currentHeader({}, {Channel{}}))), 0);
  ASSERT_FALSE(log.lines.empty());
  EXPECT_EQ(log.lines[0], u"MWF: version WIN 6.x ");
  // The reader is still open on a.MWF here, and opening another file replaces it. Log lines
  // accumulate, so the new decision is searched for instead of expected at index 0.
  ASSERT_EQ(openSeries(r, dir.write("b.MWF", dos5Header({}, {Channel{}}))), 0);
  EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), u"MWF: version DOS 5.0/5.1 "), log.lines.end());
}

TEST(OpenSeries, NormalisesScanCountAndDifferenceLetters) {
  // Two corrections are applied on opening. The count becomes 0x80000001 + 0x10000 = 0x80010001,
  // with bit 31 kept. A channel whose letter is the digit '1' and whose flags are 0x81 becomes the
  // letter d with flags 1, which gives the label "d1 ".
  Bytes b = currentHeader({.scanCount = 0x80000001u}, {Channel{.letter = u'1', .numberFlags = 0x81}});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  EXPECT_EQ(r.scanCount, 0x80010001u) << "bit 31 adds 65536";
  EXPECT_EQ(r.header.channels[0].letter, u'd');
  EXPECT_EQ(r.header.channels[0].numberFlags, 1);
  EXPECT_EQ(*formatChannelLabel(r, 0, false), u"d1 ");
}

// A channel with divisor d is stored in scan k when (k - 1) % d is 0. In scan 4 that holds for
// divisor 3 (3 % 3 = 0) but not for divisor 2 (3 % 2 = 1).
TEST(ReadScans, DivisorsGiveSampleAndHold) {
  // Divisors 1, 2, 3: scan 1 holds 3 values, 2 holds channel 1, 3 channels 1 and 2,
  // 4 channels 1 and 3, 5 channels 1 and 2, 6 channel 1, 7 all three.
  Bytes b = currentHeader({}, {Channel{.divisor = 1}, Channel{.divisor = 2}, Channel{.divisor = 3}});
  values(b, {1, 10, 100});
  values(b, {2});
  values(b, {3, 30});
  // Absent channels take no bytes. The second number here belongs to channel 3, because channel 2
  // is not due in scan 4.
  values(b, {4, 400});
  values(b, {5, 50});
  values(b, {6});
  values(b, {7, 70, 700});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  std::vector<std::vector<float>> expected = {{1, 10, 100}, {2, 10, 100}, {3, 30, 100}, {4, 30, 400},
                                              {5, 50, 400}, {6, 50, 400}, {7, 70, 700}};
  EXPECT_EQ(readAll(r), expected);
  // Reading on after the last scan yields 0 bytes, not an error.
  EXPECT_EQ(readNextScan(r, 8), 0);
}

// The channel with divisor 0 is present in all three scans, just as with divisor 1, while divisor
// 2 skips scan 2.
TEST(ReadScans, ADivisorOfZeroCountsAsOne) {
  Bytes b = currentHeader({}, {Channel{.divisor = 0}, Channel{.divisor = 2}});
  values(b, {1, 10});
  values(b, {2});
  values(b, {3, 30});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  std::vector<std::vector<float>> expected = {{1, 10}, {2, 10}, {3, 30}};
  EXPECT_EQ(readAll(r), expected);
}

TEST(ReadScans, EndsWhereCountOrDataEnds) {
  // Writes four scans of two floats, 8 bytes each, followed by the tail. The pass stops at the
  // scan count or at the last complete scan, whichever comes first, and a count of 0 sets no
  // limit.
  auto file = [&](std::uint32_t scanCount, int headerLength, std::vector<std::uint8_t> tail) {
    Bytes b = currentHeader({.headerLength = headerLength, .scanCount = scanCount}, {Channel{}, Channel{}});
    for (int k = 1; k <= 4; ++k) values(b, {float(k), float(10 * k)});
    b.raw(tail);
    return b;
  };
  struct Case {
    const char* what;
    std::uint32_t scanCount;
    int headerLength;
    std::vector<std::uint8_t> tail;
    std::size_t scans;
  };
  // The five tail bytes are less than an 8-byte scan and are dropped. A header length of 60000
  // puts the data offset behind the end: the file still opens, but has no scans.
  const Case cases[] = {
      {"count smaller than the data", 2, -1, {}, 2},
      {"count 0 reads to the end", 0, -1, {}, 4},
      {"count larger than the data", 1000, -1, {}, 4},
      {"garbage shorter than a scan after the data", 0, -1, {1, 2, 3, 4, 5}, 4},
      {"header length past the end", 0, 60000, {}, 0},
  };
  for (const Case& c : cases) {
    SeriesReader r;
    const Bytes bytes = file(c.scanCount, c.headerLength, c.tail);
    ASSERT_EQ(openSeriesBytes(r, bytes.data()), 0) << c.what;
    EXPECT_EQ(readAll(r).size(), c.scans) << c.what;
    closeSeries(r);
  }
}

TEST(ReadScans, ANonFiniteValueEndsTheSeriesBeforeIt) {
  Bytes b = currentHeader({}, {Channel{}, Channel{}});
  values(b, {1, 2});
  values(b, {3, std::numeric_limits<float>::quiet_NaN()});
  values(b, {5, 6});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  int stop = -1;
  // The result counts the scans delivered, so the one with the NaN is not included, and the finite
  // scan after it is never reached. The stop code is the one convertScan gives for the bad scan.
  EXPECT_EQ(forEachScan(r, [](std::uint32_t, const ScanValues&) { return true; }, &stop), 1u);
  EXPECT_EQ(stop, 1);
  // The same through the single steps: scan 2 converts to 1.
  ASSERT_EQ(readFirstScan(r), 8);
  EXPECT_EQ(convertScan(r), 0);
  ASSERT_EQ(readNextScan(r, 2), 8);
  EXPECT_EQ(convertScan(r), 1);
}

TEST(ReadScans, ReadFirstScanRestartsThePass) {
  Bytes b = currentHeader({}, {Channel{}});
  values(b, {1});
  values(b, {2});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  // Had the second call continued where the first ended, it would find no scans.
  EXPECT_EQ(readAll(r).size(), 2u);
  EXPECT_EQ(readAll(r).size(), 2u);
}

TEST(ReadScans, PassesLargerThanTheReadBuffer) {
  Bytes b = currentHeader({}, {Channel{}, Channel{}, Channel{.divisor = 3}});
  // Two floats per scan make 1,600,000 bytes, and the 66,667 scans that hold channel 3 add 266,668
  // more.
  const std::uint32_t scans = 200000;  // > 1 MiB of data
  for (std::uint32_t k = 1; k <= scans; ++k) {
    b.f32(float(k)).f32(-float(k));
    if (k == 1 || k % 3 == 1) b.f32(0.5f * float(k));
  }
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  // Mismatches are counted and checked once at the end, so a fault does not produce a message for
  // each of the many scans.
  std::uint32_t bad = 0;
  std::uint32_t n = forEachScan(r, [&](std::uint32_t k, const ScanValues& v) {
    // Gives the latest scan number of the form 3n + 1: for k = 6 it is 6 - 5 % 3 = 4, for k = 7 it
    // is 7 itself.
    std::uint32_t held = k == 1 ? 1 : k - (k - 1) % 3;  // last scan that held channel 3
    if (v[0] != float(k) || v[1] != -float(k) || v[2] != 0.5f * float(held)) ++bad;
    return true;
  });
  EXPECT_EQ(n, scans);
  EXPECT_EQ(bad, 0u);
}

TEST(ReadScans, WholeScansAcrossReadChunksKeepTheirValues) {
  // 12-byte scans never line up with the read chunks, so many scans straddle a refill; the
  // values of the last scan must survive the refill that follows it.
  Bytes b = currentHeader({}, {Channel{}, Channel{}, Channel{}});
  const std::uint32_t scans = 100003;
  // Integers of this size and their quarters are exact in a float, so the callback may compare
  // with != and needs no tolerance.
  for (std::uint32_t k = 1; k <= scans; ++k) b.f32(float(k)).f32(-float(k)).f32(0.25f * float(k));
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  std::uint32_t bad = 0;
  const std::uint32_t n = forEachScan(r, [&](std::uint32_t k, const ScanValues& v) {
    if (v[0] != float(k) || v[1] != -float(k) || v[2] != 0.25f * float(k)) ++bad;
    return true;
  });
  EXPECT_EQ(n, scans);
  EXPECT_EQ(bad, 0u);
}

TEST(ReadScans, AnyChunkSizeReadsTheSame) {
  // Chunks smaller than a scan, than the header and around the page size: every refill
  // boundary falls somewhere else. Whole scans (inline path), divided channels (assembled
  // out of line) and a value that is not finite, which ends the pass.
  test::TempDir dir;
  const std::uint32_t scans = 3000, bad = 2500;
  Bytes whole = currentHeader({}, {Channel{}, Channel{}, Channel{}});
  Bytes divided = currentHeader({}, {Channel{}, Channel{.divisor = 3}});
  for (std::uint32_t k = 1; k <= scans; ++k) {
    // Only scan 2500 carries the infinity, so the pass over this file must deliver 2499 scans and
    // stop with code 1, whatever the chunk size.
    whole.f32(float(k)).f32(k == bad ? std::numeric_limits<float>::infinity() : -float(k)).f32(0.25f * float(k));
    divided.f32(float(k));
    if (k % 3 == 1) divided.f32(0.5f * float(k));
  }
  const auto wholePath = dir.write("whole.MWF", whole), dividedPath = dir.write("divided.MWF", divided);
  // From the file and from the same bytes in memory.
  for (bool inMemory : {false, true}) {
    // The sizes shift the refill against the data: 1 and 5 split single values, 12 is exactly one
    // scan of the whole file, 13 moves one byte further with each refill.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{12}, std::size_t{13}, std::size_t{4095},
                              std::size_t{4097}, kSeriesChunk}) {
      SCOPED_TRACE(testing::Message() << (inMemory ? "memory" : "file") << ", chunk " << chunk);
      SeriesReader r;
      r.chunk = chunk;
      auto open = [&](const std::filesystem::path& path, const Bytes& bytes) {
        return inMemory ? openSeriesBytes(r, bytes.data()) : openSeries(r, path);
      };
      ASSERT_EQ(open(wholePath, whole), 0);
      int stop = 0;
      std::uint32_t wrong = 0;
      EXPECT_EQ(forEachScan(r, [&](std::uint32_t k, const ScanValues& v) {
        if (v[0] != float(k) || v[1] != -float(k) || v[2] != 0.25f * float(k)) ++wrong;
        return true;
      }, &stop), bad - 1);
      EXPECT_EQ(stop, 1);
      EXPECT_EQ(wrong, 0u);
      closeSeries(r);
      ASSERT_EQ(open(dividedPath, divided), 0);
      EXPECT_EQ(forEachScan(r, [&](std::uint32_t k, const ScanValues& v) {
        if (v[0] != float(k) || v[1] != 0.5f * float(k - (k - 1) % 3)) ++wrong;
        return true;
      }), scans);
      // The counter is not reset between the two files, so a mismatch in the whole scans shows up
      // here as well.
      EXPECT_EQ(wrong, 0u);
    }
  }
}

TEST(ReadScans, ANonFiniteValueFarIntoTheFileIsFound) {
  // Values are checked in bulk as the data is buffered; the bad one lies past the first
  // buffer, in the middle of a scan, and the pass is run twice.
  const std::uint32_t scans = 150000, badScan = 120001;
  for (float badValue : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()}) {
    Bytes b = currentHeader({}, {Channel{}, Channel{}, Channel{}});
    for (std::uint32_t k = 1; k <= scans; ++k) b.f32(float(k)).f32(k == badScan ? badValue : 1.0f).f32(2.0f);
    SeriesReader r;
    ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
    // The second pass must stop at the same scan with the same code, which shows that restarting
    // does not lose the check.
    for (int pass = 0; pass < 2; ++pass) {
      int stop = 0;
      EXPECT_EQ(forEachScan(r, [](std::uint32_t, const ScanValues&) { return true; }, &stop), badScan - 1);
      EXPECT_EQ(stop, 1);
    }
  }
}

TEST(OldestLayout, ConvertsMantissaAndDecimalsUntilTheMarker) {
  // Each value is a mantissa with a count of decimals, so -1234 with 2 is -12.34 and 300 with 3 is
  // 0.3.
  Bytes withMarker = oldestHeader(250, {Channel{.letter = 'P', .numberFlags = 1}, Channel{.letter = 'T', .numberFlags = 0x42}});
  oldestValue(withMarker, -1234, 2);
  oldestValue(withMarker, 5, 0);
  oldestValue(withMarker, 7, 1);
  oldestValue(withMarker, 300, 3);
  // The copy must be taken before the marker is appended. It then ends simply where the data ends,
  // and both versions have to give the same two scans.
  Bytes withoutMarker = withMarker;
  // The marker fills one whole scan of two 4-byte slots, with the first slot all ones.
  withMarker.u32(0xFFFFFFFF).u32(0);
  oldestValue(withMarker, 1, 0);  // after the marker: never read
  oldestValue(withMarker, 1, 0);

  for (const auto& bytes : {withMarker, withoutMarker}) {
    SeriesReader r;
    ASSERT_EQ(openSeriesBytes(r, bytes.data()), 0);
    EXPECT_TRUE(r.oldestLayout());
    EXPECT_EQ(r.channelCount, 2);
    // The header is the first word of 4 bytes, two slots of 4 and the two closing bytes that start
    // with ".", 14 in all.
    EXPECT_EQ(r.dataOffset, 4u * 2 + 6);
    EXPECT_EQ(r.header.scanInterval, 250u);
    auto scans = readAll(r);
    ASSERT_EQ(scans.size(), 2u);
    EXPECT_FLOAT_EQ(scans[0][0], -12.34f);
    EXPECT_FLOAT_EQ(scans[0][1], 5.0f);
    EXPECT_FLOAT_EQ(scans[1][0], 0.7f);
    EXPECT_FLOAT_EQ(scans[1][1], 0.3f);
    EXPECT_EQ(*formatChannelLabel(r, 1, true), u"\uFFE4T2 ") << "DOS prefix, no units";
  }
}

TEST(OldestLayout, FirstSlotScaleDecidesTheScan) {
  struct Case {
    std::uint16_t decimals;
    int result;
  };
  // Up to 10 decimals the scan converts (0), 11 ends the series (1) and 0xFFFF is the end marker
  // (2). 0x8000 is accepted although it is above 10 as an unsigned number; as a signed 16-bit
  // value it is negative.
  for (Case c : {Case{10, 0}, Case{11, 1}, Case{0xFFFF, 2}, Case{0x8000, 0}}) {
    Bytes b = oldestHeader(100, {Channel{}});
    oldestValue(b, 1, c.decimals);
    SeriesReader r;
    ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
    ASSERT_EQ(readFirstScan(r), 4);
    EXPECT_EQ(convertScan(r), c.result) << c.decimals;
  }
}

TEST(Dos5Layout, ReadsItsHeaderAndLabels) {
  Bytes b = dos5Header({.year = 1998, .month = 7, .day = 14, .hour = 8, .minute = 30, .scanCount = 3,
                        .internalMark = 9, .interval = 500, .commentLines = {"first", "second"}},
                       {Channel{.letter = 'P', .numberFlags = 0x43, .divisor = 1, .unitNumber = 1},
                        Channel{.letter = 'T', .numberFlags = 1, .divisor = 2, .unitNumber = 0}});
  // The divisors are 1 and 2, so scans 1 and 3 hold two values and scan 2 only one.
  values(b, {1, 10});
  values(b, {2});
  values(b, {3, 30});
  values(b, {4});  // beyond the scan count
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  EXPECT_EQ(r.layout, Layout::Dos5);
  EXPECT_EQ(r.dataOffset, 512u);
  EXPECT_EQ(r.header.scanInterval, 500u);
  EXPECT_EQ(r.header.internalMark, 9);
  // All four comment lines get a line end, including the two that were left empty.
  EXPECT_EQ(r.header.comment, u"first\r\nsecond\r\n\r\n\r\n");
  EXPECT_EQ(formatRecordingDate(r), u"14.07.1998   8:30");
  // Bit 6 of the flags puts a prefix before the letter. In this layout it is U+FFE4, where the
  // current layout shows U+00F5. The low bits of 0x43 give channel number 3.
  EXPECT_EQ(*formatChannelLabel(r, 0, true), u"\uFFE4P3(bar) ");
  EXPECT_EQ(*formatChannelLabel(r, 1, true), u"T1 ") << "unit number 0 shows no unit";
  std::vector<std::vector<float>> expected = {{1, 10}, {2, 10}, {3, 30}};
  EXPECT_EQ(readAll(r), expected);
}

TEST(Dos5Layout, VersionPReadsAsDos5) {
  Bytes b = dos5Header({.version = 'P'}, {Channel{}});
  values(b, {4.5f});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  EXPECT_EQ(r.layout, Layout::Dos5);
  // Byte 4 of the kept header image is the version. It is rewritten from 'P' to 'Q', so both
  // versions look alike after opening.
  EXPECT_EQ(r.image[4], 'Q');
  EXPECT_EQ(readAll(r), std::vector<std::vector<float>>{{4.5f}});
}

TEST(Win2Layout, WidensEveryField) {
  // Four lines of 73 characters are already 292 without their line ends, one more than the comment
  // may hold.
  std::string full(73, 'x');
  Bytes b = win2Header({.version = 0x60, .origin = 'Z', .scanCount = 2, .interval = 20, .rangesValid = 1,
                        .flags = 1, .reserved = 7, .commentLines = {full, full, full, full}},
                       {Channel{.letter = u'\xE4', .numberFlags = 0x41, .unit = u"l/min", .divisor = 1,
                                .instrumentWord = 77, .sourcePosition = 3, .minimum = -1, .maximum = 9}});
  values(b, {1.5f});
  values(b, {2.5f});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  const SeriesHeader& h = r.header;
  EXPECT_EQ(r.layout, Layout::Win2);
  EXPECT_EQ(h.comment.size(), 291u) << "four full lines are cut at 291 characters";
  EXPECT_EQ(h.comment.substr(73, 2), u"\r\n");
  // The file carries origin 'Z', but the widened header reports 0 for origin and revision.
  EXPECT_EQ(h.originMark, 0);
  EXPECT_EQ(h.revision, 0);
  EXPECT_EQ(h.headerLength, 896);
  EXPECT_EQ(h.scanInterval, 20u);
  EXPECT_EQ(h.rangesValid, 1);
  EXPECT_TRUE(h.microseconds());
  EXPECT_EQ(h.reserved, 7);
  const ChannelRecord& c = h.channels[0];
  // The byte 0xE4 is -28 when signed, and widening that to 16 bits gives 0xFFE4 instead of 0x00E4.
  EXPECT_EQ(c.letter, u'\uFFE4') << "the letter is a signed byte";
  EXPECT_EQ(c.unit, u"l/min");
  EXPECT_EQ(c.instrumentWord, 77);
  EXPECT_EQ(c.sourcePosition, 3);
  EXPECT_EQ(c.minimum, -1.0f);
  EXPECT_EQ(c.maximum, 9.0f);
  EXPECT_EQ(readAll(r), (std::vector<std::vector<float>>{{1.5f}, {2.5f}}));
}

TEST(Win34Layout, WidensCommentAndUnits) {
  Bytes b = win34Header({.version = 0x40, .seriesId = 12, .commentLines = {"caf\xE9"}},
                        {Channel{.letter = 'Q', .numberFlags = 2, .unit = u"l/h", .sourcePosition = 2},
                         Channel{.letter = 'A', .numberFlags = 0x23, .unit = u"V"}});
  values(b, {1, 2});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  EXPECT_EQ(r.layout, Layout::Win34);
  EXPECT_EQ(r.dataOffset, 328u + 2 * 28);
  // Comment bytes widen without a sign, so 0xE9 becomes U+00E9, unlike the channel letter of the
  // Windows 2 layout.
  EXPECT_EQ(r.header.comment, u"caf\u00E9");
  EXPECT_EQ(r.header.seriesId, 12u);
  EXPECT_EQ(*formatChannelLabel(r, 0, true), u"Q2(l/h) ");
  EXPECT_EQ(*formatChannelLabel(r, 1, true), u"AA3(V) ");
  EXPECT_EQ(readAll(r), (std::vector<std::vector<float>>{{1, 2}}));
}

TEST(ChannelLabels, DesignationUnitAndLimits) {
  Bytes b = currentHeader({}, {Channel{.letter = 'A', .numberFlags = 0x23, .unit = u"V"},
                               Channel{.letter = 'P', .numberFlags = 0xC2, .unit = u"bar"},
                               Channel{.letter = 'T', .numberFlags = 5, .unit = u"0123456789"},
                               Channel{.letter = 'n', .numberFlags = 63}});
  SeriesReader r;
  ASSERT_EQ(openSeriesBytes(r, b.data()), 0);
  EXPECT_EQ(*formatChannelLabel(r, 0, true), u"AA3(V) ");
  EXPECT_EQ(*formatChannelLabel(r, 0, false), u"AA3 ");
  EXPECT_EQ(*formatChannelLabel(r, 1, true), u"\u00F5dP2(bar) ");
  // "T5(0123456789) " would be 15 characters, so the closing blank is cut off.
  EXPECT_EQ(formatChannelLabel(r, 2, true)->size(), 14u) << "never more than 14 characters";
  // An empty unit still leaves its brackets here.
  EXPECT_EQ(*formatChannelLabel(r, 3, true), u"n63() ");
  // An index outside the channels gives an empty result, so callers have to test it before they
  // dereference it.
  EXPECT_FALSE(formatChannelLabel(r, 4, true));
  EXPECT_FALSE(formatChannelLabel(r, -1, true));
}

TEST(ChannelList, LettersDigitsAndFlagBits) {
  test::TempDir dir;
  std::vector<Channel> ch = {Channel{.letter = 'P', .numberFlags = 1}, Channel{.letter = 'N', .numberFlags = 12},
                             Channel{.letter = 'T', .numberFlags = 0x83}};
  auto current = dir.write("c.MWF", currentHeader({}, ch));
  auto dos5 = dir.write("d.MWF", dos5Header({}, ch));
  SeriesReader r;
  std::u16string list;
  // Bit 7 of the channel flags travels on the digit: '3' is 0x33, and with the bit it is 0xB3. The
  // list itself ends with a NUL that counts in its length.
  const char16_t t3 = u'3' | 0x80;
  EXPECT_EQ(buildChannelList(r, current, false, list), 0);
  // In the current layout N turns into n even without the option, while P turns into p only with
  // it.
  EXPECT_EQ(list, std::u16string(u"P1n12T") + t3 + u'\0');
  // buildChannelList opens and closes the file itself, so the same path can be listed again at
  // once.
  EXPECT_FALSE(r.isOpen());
  EXPECT_EQ(buildChannelList(r, current, true, list), 0);
  EXPECT_EQ(list, std::u16string(u"p1n12T") + t3 + u'\0');
  EXPECT_EQ(buildChannelList(r, dos5, false, list), 0);
  EXPECT_EQ(list, std::u16string(u"P1N12T") + t3 + u'\0') << "old layouts rename only with the option";
  EXPECT_EQ(buildChannelList(r, dos5, true, list), 0);
  EXPECT_EQ(list, std::u16string(u"p1n12T") + t3 + u'\0');
  EXPECT_EQ(buildChannelList(r, dir / "none.MWF", false, list), 40);
}

TEST(RecordingDate, FromTheHeaderOrTheFileTime) {
  test::TempDir dir;
  SeriesReader r;
  ASSERT_EQ(openSeries(r, dir.write("a.MWF", currentHeader({}, {Channel{}}))), 0);
  EXPECT_EQ(formatRecordingDate(r), u"05.03.2013   9:07");
  // Day 32 makes the header's date invalid, and the creation time of the file is used in its
  // place.
  auto undated = dir.write("b.MWF", currentHeader({.day = 32}, {Channel{}}));
  ASSERT_EQ(openSeries(r, undated), 0);
  RecordingDate d = localRecordingDate(fileTimes(undated)->creation);
  EXPECT_EQ(formatRecordingDate(r), format(u"%02d.%02d.%4d  %2d:%02d", d.day, d.month, d.year, d.hour, d.minute));
  // Characters 6 to 9 of dd.mm.yyyy are the year. The header still says 2013, so any other year
  // shows that its date was not used.
  EXPECT_NE(formatRecordingDate(r).substr(6, 4), u"2013");
}

TEST(SeriesFilePath, AppendsTheExtensionOnlyWhenMissing) {
  EXPECT_EQ(seriesFilePath("/d", u"run1"), std::filesystem::path("/d/run1.MWF"));
  // The extension is matched without regard to case, and the spelling given is kept.
  EXPECT_EQ(seriesFilePath("/d", u"run1.mwf"), std::filesystem::path("/d/run1.mwf"));
}
