/*
 * Writes series files and reads them back, and checks the helpers that prepare a header: date,
 * series name, channel order, designation and default unit. A writer goes through create, the
 * scans in order numbered from 1, optionally storeChannelRanges, and finishSeries with the scan
 * count. The last step either closes the file or leaves it open for a later header. Reading back
 * with SeriesReader shows that both sides agree on which channels are stored in which scan.
 */
#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "korva/test_support.h"
#include "korva/text.h"

using namespace korva;
using namespace korva::series;

namespace {

// Divisors 1, 2 and 3 make the channels drop out of different scans, and the unit of ten
// characters and the flag bits check that those fields are stored in full.
SeriesHeader sampleHeader() {
  SeriesHeader h = newSeriesHeader({2024, 6, 1, 12, 30}, std::nullopt, {});
  h.scanInterval = 250;
  h.flags = kFlagMicroseconds;
  h.seriesId = 4711;
  h.comment = u"line one\r\nline two \u00B0";
  h.channelCount = 3;
  h.channels[0] = {.scanDivisor = 1, .instrumentWord = 5, .letter = u'P', .numberFlags = 1, .unit = u"bar", .sourcePosition = 2};
  h.channels[1] = {.scanDivisor = 2, .letter = u'T', .numberFlags = 0x82, .unit = u"\u00B0C"};
  h.channels[2] = {.scanDivisor = 3, .letter = u'A', .numberFlags = 0x23, .unit = u"0123456789"};
  return h;
}

}  // namespace

TEST(SeriesWriter, RoundTripKeepsHeaderAndValues) {
  test::TempDir dir;
  auto path = dir / "w.MWF";
  SeriesHeader h = sampleHeader();
  SeriesWriter w;
  ASSERT_EQ(w.create(path, h), 0);
  ChannelRanges ranges;
  std::vector<std::array<float, 3>> written;
  for (std::uint32_t k = 1; k <= 10; ++k) {
    std::array<float, 3> v = {float(k), -2.0f * float(k), 0.25f * float(k)};
    // The scan number decides which channels are stored. All three values are passed each time,
    // and the writer leaves out those that are not due.
    ASSERT_EQ(w.writeScan(k, v), 0);
    ranges.add(v);
    written.push_back(v);
  }
  // The ranges have to be stored before finishSeries, which with true closes the file.
  ASSERT_EQ(storeChannelRanges(w, ranges), 0);
  ASSERT_EQ(finishSeries(w, 10, true), 0);
  EXPECT_FALSE(w.isOpen());
  // Scan 1 holds 3 values, then per scan 1 + (k odd) + (k mod 3 = 1).
  std::size_t values = 3;
  // Scans 2 to 10 hold 9 values of channel 1, 4 of channel 2 and 3 of channel 3. With the first
  // scan that makes 19 values, and a file of 740 + 76 = 816 bytes.
  for (std::uint32_t k = 2; k <= 10; ++k) values += 1 + (k % 2 == 1) + (k % 3 == 1);
  EXPECT_EQ(std::filesystem::file_size(path), 620 + 40 * 3 + 4 * values);

  SeriesReader r;
  ASSERT_EQ(openSeries(r, path), 0);
  // Only the fields filled in while writing differ from the header given to create: length, scan
  // count, the range mark and the ranges.
  SeriesHeader expected = h;
  expected.headerLength = 740;
  expected.scanCount = 10;
  expected.rangesValid = 1;
  for (int i = 0; i < 3; ++i) {
    expected.channels[i].minimum = ranges.minimum[i];
    expected.channels[i].maximum = ranges.maximum[i];
  }
  EXPECT_EQ(r.header, expected);
  // The minimum comes from scan 10, in which channel 2 is not stored. The ranges cover every value
  // passed to add, not just those in the file, where the lowest is -18.
  EXPECT_EQ(r.header.channels[1].minimum, -20.0f);
  EXPECT_EQ(r.header.channels[1].maximum, -2.0f);
  std::uint32_t seen = 0;
  forEachScan(r, [&](std::uint32_t k, const ScanValues& v) {
    // Channels absent from a scan hold their last written value.
    std::uint32_t k2 = k == 1 ? 1 : (k % 2 == 1 ? k : k - 1);
    // The last scan that stored channel 3: for k = 6 it is 6 - 5 % 3 = 4.
    std::uint32_t k3 = k == 1 ? 1 : k - (k - 1) % 3;
    EXPECT_EQ(v[0], written[k - 1][0]);
    EXPECT_EQ(v[1], written[k2 - 1][1]) << k;
    EXPECT_EQ(v[2], written[k3 - 1][2]) << k;
    ++seen;
    return true;
  });
  EXPECT_EQ(seen, 10u);
}

TEST(SeriesWriter, HeaderWrittenLaterAndRefusals) {
  test::TempDir dir;
  auto path = dir / "later.MWF";
  SeriesWriter w;
  SeriesHeader bad = sampleHeader();
  bad.channelCount = 25;
  // A refused header leaves the writer closed to no file, so the same writer and path work with a
  // good header afterwards.
  EXPECT_EQ(w.create(path, bad), 77);
  bad.channelCount = 0;
  EXPECT_EQ(w.create(path, bad), 77);

  ASSERT_EQ(w.create(path, sampleHeader()), 0);
  SeriesWriter second;
  EXPECT_EQ(second.create(path, sampleHeader()), 40) << "the file is held exclusively";
  std::array<float, 3> v = {1, 2, 3};
  ASSERT_EQ(w.writeScan(1, v), 0);
  // The span must hold one value per channel, even for those the scan does not store. Scan 2 would
  // store only channel 1, yet two values are refused.
  EXPECT_EQ(w.writeScan(2, std::span<const float>(v.data(), 2)), 40) << "too few values";
  // With false the file stays open after the count is set. The header can then still be changed
  // through header(), and writeHeaderAndClose stores it.
  ASSERT_EQ(finishSeries(w, 1, false), 0);
  EXPECT_TRUE(w.isOpen());
  w.header().comment = u"given after the scans";
  ASSERT_EQ(w.writeHeaderAndClose(), 0);

  SeriesReader r;
  ASSERT_EQ(openSeries(r, path), 0);
  EXPECT_EQ(r.header.comment, u"given after the scans");
  EXPECT_EQ(r.header.scanCount, 1u);
  // storeChannelRanges was not called, so the ranges are not marked valid.
  EXPECT_EQ(r.header.rangesValid, 0);
}

TEST(SeriesWriter, ThePlacementDecidesWhatAnEndedSeriesLeaves) {
  test::TempDir dir;
  const std::array<float, 3> v = {1, 2, 3};
  // Counts everything in the directory, so a leftover working file would show up as a second
  // entry.
  const auto entries = [&] { return std::distance(std::filesystem::directory_iterator(dir.path()), {}); };
  {
    // A conversion stopped half-way leaves nothing, and the old file stays under its name.
    const auto path = dir.write("copy.MWF", {9, 9, 9});
    SeriesWriter w;
    ASSERT_EQ(w.create(path, sampleHeader()), 0);
    ASSERT_EQ(w.writeScan(1, v), 0);
    // Flushing first makes sure the result does not depend on data still waiting in a buffer.
    ASSERT_EQ(w.flush(), 0);
    // Closing without finishSeries is what abandons the new file here.
    w.close();
    EXPECT_EQ(readFile(path), (std::vector<std::uint8_t>{9, 9, 9}));
    EXPECT_EQ(entries(), 1);
  }
  {
    // A recording keeps what it has, under its own name, whatever ends it.
    const auto path = dir / "live.MWF";
    SeriesWriter w;
    // Live placement is the opposite case: the same close without finishSeries leaves a file that
    // opens and gives both scans.
    ASSERT_EQ(w.create(path, sampleHeader(), SeriesWriter::Placement::Live), 0);
    ASSERT_EQ(w.writeScan(1, v), 0);
    ASSERT_EQ(w.writeScan(2, v), 0);
    w.close();
    SeriesReader r;
    ASSERT_EQ(openSeries(r, path), 0);
    std::uint32_t scans = 0;
    forEachScan(r, [&](std::uint32_t, const ScanValues& got) {
      EXPECT_EQ(got[0], 1.0f);
      ++scans;
      return true;
    });
    EXPECT_EQ(scans, 2u);
  }
}

// A usable instrument date comes first, then a date in the series name, then the current time. A
// single bad part of the name rejects the whole of it.
TEST(NewSeriesHeader, DateFromInstrumentOrSeriesName) {
  const RecordingDate now{2026, 12, 18, 14, 5};
  struct Case {
    const char* what;
    std::optional<RecordingDate> instrument;
    std::u16string name;
    RecordingDate date;
  };
  // Names are read as ddmmyy-hh:mm. Year 99 becomes 1999 and 89 becomes 2089, hour 24 is accepted,
  // and text after the minutes is ignored.
  const Case cases[] = {
      {"no information", std::nullopt, u"", now},
      {"instrument date", RecordingDate{2020, 2, 3, 4, 5}, u"310199-24:00", {2020, 2, 3, 4, 5}},
      {"instrument year 0 falls back to the name", RecordingDate{0, 2, 3, 4, 5}, u"310199-24:00", {1999, 1, 31, 24, 0}},
      {"series name, 2000s", std::nullopt, u"010389-00:59xyz", {2089, 3, 1, 0, 59}},
      {"day 32", std::nullopt, u"320199-24:00", now},
      {"day 0", std::nullopt, u"000199-10:00", now},
      {"month 13", std::nullopt, u"011399-10:00", now},
      {"hour 25", std::nullopt, u"010199-25:00", now},
      {"minute 60", std::nullopt, u"010199-10:60", now},
      {"no dash", std::nullopt, u"010199 10:00", now},
      {"no colon", std::nullopt, u"010199-10.00", now},
      {"too short", std::nullopt, u"010199-10:0", now},
      {"not digits", std::nullopt, u"0a0199-10:00", now},
  };
  for (const Case& c : cases) {
    SeriesHeader h = newSeriesHeader(now, c.instrument, c.name);
    EXPECT_EQ(h.date, c.date) << c.what;
  }
  SeriesHeader h = newSeriesHeader(now, std::nullopt, u"");
  EXPECT_EQ(h.versionMark, 0x60);
  EXPECT_EQ(h.originMark, 'W');
  EXPECT_EQ(h.revision, 3);
  // Every channel entry starts with divisor 1, including those beyond the channel count.
  for (const auto& c : h.channels) EXPECT_EQ(c.scanDivisor, 1);
}

TEST(CheckSeriesName, LengthCharactersAndExistingFiles) {
  test::TempDir dir;
  std::filesystem::path path;
  // With no questions set, an existing file is not asked about and the check returns 9.
  SeriesNameQuestions none;
  struct Case {
    std::u16string name;
    int code;
  };
  const Case cases[] = {
      {std::u16string(60, u'a'), 0}, {std::u16string(61, u'a'), 91}, {u"a.b", 1},  {u"a<b", 1},
      {u"a>b", 1},                   {u"../x", 1},                   {u"sub/x", 1}, {u"", 1},
  };
  for (const Case& c : cases) {
    // The name is passed by a copy because checkSeriesName can change it, as the case with another
    // name below shows.
    std::u16string name = c.name;
    EXPECT_EQ(checkSeriesName(name, dir.path(), none, path), c.code) << toUtf8(c.name);
  }
  std::u16string name = u"run";
  ASSERT_EQ(checkSeriesName(name, dir.path(), none, path), 0);
  EXPECT_EQ(path, dir / "run.MWF");

  dir.write("run.MWF", {1, 2, 3});
  EXPECT_EQ(checkSeriesName(name, dir.path(), none, path), 9) << "exists, no, own dialogs";
  EXPECT_TRUE(std::filesystem::exists(dir / "run.MWF"));

  int asked = 0;
  // Answering no leads to the second question for another name. Its extension is taken off the
  // name but is present in the path.
  SeriesNameQuestions no{[&] { ++asked; return false; }, [] { return std::optional<std::u16string>(u"other.MWF"); }};
  ASSERT_EQ(checkSeriesName(name, dir.path(), no, path), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(name, u"other");
  EXPECT_EQ(path, dir / "other.MWF");

  name = u"run";
  // No new name means the user gave up, which is reported as -1.
  SeriesNameQuestions cancel{[] { return false; }, [] { return std::optional<std::u16string>(); }};
  EXPECT_EQ(checkSeriesName(name, dir.path(), cancel, path), -1);

  SeriesNameQuestions yes{[] { return true; }, {}};
  ASSERT_EQ(checkSeriesName(name, dir.path(), yes, path), 0);
  EXPECT_EQ(path, dir / "run.MWF");
  EXPECT_TRUE(std::filesystem::exists(dir / "run.MWF")) << "kept until the new series replaces it";
}

TEST(OrderChannels, SortsBySignedSourcePositionMovingFourFields) {
  // Sorting by source position puts B (-1) first, then C (1), D (2) and A (3). Letter, number
  // flags, unit and source position move together; divisor, instrument word and ranges stay with
  // their place.
  SeriesHeader h;
  h.channelCount = 4;
  h.channels[0] = {.scanDivisor = 1, .instrumentWord = 10, .letter = u'A', .numberFlags = 1, .unit = u"123456789", .sourcePosition = 3, .minimum = 1};
  h.channels[1] = {.scanDivisor = 2, .instrumentWord = 20, .letter = u'B', .numberFlags = 2, .unit = u"bar", .sourcePosition = 0xFF};
  h.channels[2] = {.scanDivisor = 3, .instrumentWord = 30, .letter = u'C', .numberFlags = 3, .unit = u"12345678", .sourcePosition = 1};
  h.channels[3] = {.scanDivisor = 4, .instrumentWord = 40, .letter = u'D', .numberFlags = 4, .unit = u"V", .sourcePosition = 2};
  orderChannels(h, 4);
  std::u16string letters;
  for (int i = 0; i < 4; ++i) letters += h.channels[i].letter;
  EXPECT_EQ(letters, u"BCDA") << "0xFF is -1 and comes first";
  EXPECT_EQ(h.channels[0].unit, u"bar");
  EXPECT_EQ(h.channels[1].unit, u"12345678");
  EXPECT_EQ(h.channels[3].unit, u"") << "units longer than 8 characters are emptied";
  EXPECT_EQ(h.channels[3].numberFlags, 1);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(h.channels[i].scanDivisor, i + 1) << "divisors stay in place";
    EXPECT_EQ(h.channels[i].instrumentWord, 10 * (i + 1));
  }
  // This minimum was set on A and remains at the first place, which now holds B.
  EXPECT_EQ(h.channels[0].minimum, 1.0f);

  // The second argument decides how many channels take part. With 1 the function returns early, so
  // even the emptying of long units does not happen.
  SeriesHeader one;
  one.channels[0].unit = u"123456789";
  orderChannels(one, 1);
  EXPECT_EQ(one.channels[0].unit, u"123456789") << "nothing is done below 2 channels";
}

TEST(ChannelDesignation, TextAndDefaultUnit) {
  struct Case {
    char16_t letter;
    std::uint8_t flags;
    bool dos;
    std::u16string designation;
    std::u16string unit;
  };
  // The low six bits are the number, so 0x23 is 35 with the DOS form; otherwise bit 0x20 on A
  // gives the second A and leaves 3.
  const Case cases[] = {
      {u'P', 2, false, u"P2", u"bar"},        {u'P', 0x82, false, u"dP2", u""},
      {u'p', 0x81, false, u"dp1", u"bar"},    {u'Q', 0x81, false, u"dQ1", u"l/min"},
      {u'A', 0x23, false, u"AA3", u""},       {u'A', 0x23, true, u"A35", u""},
      {u'T', 0x41, false, u"\u00F5T1", u""},  {u'T', 0x41, true, u"\uFFE4T1", u""},
      {u'I', 1, false, u"I1", u"A"},          {u'U', 1, false, u"U1", u"V"},
      {u'n', 7, false, u"n7", u"U/min"},      {u'T', 9, false, u"T9", u"\u00B0C"},
      {u'Q', 1, false, u"Q1", u"l/min"},      {u'X', 1, false, u"X1", u""},
  };
  for (const Case& c : cases) {
    std::u16string d = channelDesignation(c.letter, c.flags, c.dos);
    EXPECT_EQ(d, c.designation) << toUtf8(c.designation);
    // The default unit is looked up from the finished designation, not the letter, so a prefix can
    // change it: P2 proposes bar, dP2 nothing, and dp1 bar again.
    EXPECT_EQ(std::u16string(defaultUnit(d)), c.unit) << toUtf8(c.designation);
  }
  EXPECT_EQ(UnitTable.size(), 28u);
  // The entry keeps its trailing blank, which is part of the text to compare.
  EXPECT_EQ(UnitTable[23], u"mm/s ");
  for (auto u : UnitTable) EXPECT_LE(u.size(), 5u);
}

// Scans written in blocks are the bytes of the same scans written one by one, with and
// without channels that are absent from some scans.
TEST(SeriesWriter, BlocksOfScansWriteWhatSingleScansWrite) {
  SeriesHeader every = sampleHeader();
  // With all divisors at 1 every scan is complete, so the loop covers both whole scans and scans
  // with gaps.
  for (int i = 0; i < 3; ++i) every.channels[static_cast<std::size_t>(i)].scanDivisor = 1;
  for (const SeriesHeader& h : {sampleHeader(), every}) {
    test::TempDir dir;
    std::vector<float> values(3 * 1000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) * 0.37f - 200.0f;
    SeriesWriter single, blocks;
    ASSERT_EQ(single.create(dir / "single.MWF", h), 0);
    ASSERT_EQ(blocks.create(dir / "blocks.MWF", h), 0);
    for (std::uint32_t k = 1; k <= 1000; ++k)
      ASSERT_EQ(single.writeScan(k, std::span<const float>(values).subspan(3 * (k - 1), 3)), 0);
    std::uint32_t k = 1;
    // The blocks add up to 1000 scans and start at scans 1, 2, 4, 11 and 401, so they begin at
    // different points of the divisor pattern.
    for (std::size_t count : {1u, 2u, 7u, 390u, 600u}) {
      // The number of the first scan is passed along, since the channels due in each scan of the
      // block are worked out from it.
      ASSERT_EQ(blocks.writeScans(k, std::span<const float>(values).subspan(3 * (k - 1), 3 * count), count), 0);
      k += static_cast<std::uint32_t>(count);
    }
    EXPECT_EQ(blocks.scansWritten(), 1000u);
    ASSERT_EQ(finishSeries(single, 1000, true), 0);
    ASSERT_EQ(finishSeries(blocks, 1000, true), 0);
    EXPECT_EQ(readFile(dir / "blocks.MWF"), readFile(dir / "single.MWF"));
  }
}
