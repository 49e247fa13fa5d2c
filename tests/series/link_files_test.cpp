/*
 * Checks the linking of two measurement files of one series into a third that holds the channels
 * of both, scan by scan. The calls build on each other: readLinkSource accepts or refuses a single
 * file, checkLinkPair judges the two together, and writeLinkedSeries joins them and reports how
 * many scans are left over. The sample values encode file, channel and scan, so a value that lands
 * in the wrong place shows up at once.
 */
#include <gtest/gtest.h>

#include "exchange_fixtures.h"
#include "korva/series/link_files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::exchange;

namespace {

// Holds the directory, one reader shared by both sources, and the sources themselves. Members are
// destroyed in reverse order, so the directory outlives the reader and the sources.
struct Fixture {
  test::TempDir dir;
  SeriesReader reader;
  LinkSource a, b;

  // Two files of one series: values 100 * file + 10 * channel + scan.
  void make(const SeriesHeader& ha, const SeriesHeader& hb, std::uint32_t scansA, std::uint32_t scansB) {
    writeSeries(dir / "a.MWF", ha, scansA, [](std::uint32_t k, int i) { return 100.0f + 10.0f * i + k; });
    // For example, scan 3 of the second channel in this file is 200 + 10 + 3 = 213.
    writeSeries(dir / "b.MWF", hb, scansB, [](std::uint32_t k, int i) { return 200.0f + 10.0f * i + k; });
  }
  int read() {
    // The first failure is returned and the second file is then not read, which leaves b as it
    // was.
    int code = readLinkSource(reader, dir / "a.MWF", a);
    return code != 0 ? code : readLinkSource(reader, dir / "b.MWF", b);
  }
};

std::vector<std::u16string> designations(const SeriesHeader& h) {
  std::vector<std::u16string> out;
  for (int i = 0; i < h.channelCount; ++i) out.push_back(channelDesignation(h.channels[i]));
  return out;
}

}  // namespace

TEST(LinkFiles, AnyChunkCopiesTheSame) {
  // Scans of 8 and 4 bytes against chunks that split them anywhere.
  Fixture f;
  // Two channels make scans of 8 bytes and one channel makes 4, so a joined scan has 12.
  f.make(headerOf({{u'P', 1, u"bar"}, {u'P', 2, u"bar"}}), headerOf({{u'T', 1, u"K"}}), 300, 300);
  ASSERT_EQ(f.read(), 0);
  std::uint32_t left = 0;
  // Written with the default chunk size; the runs below must match it byte for byte.
  ASSERT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "reference.MWF", left), 0);
  const auto reference = readFile(f.dir / "reference.MWF");
  ASSERT_TRUE(reference);
  ASSERT_EQ(reference->size(), currentHeaderLength(3) + 300u * 12u);
  // Sizes 1, 3 and 5 end in the middle of a float, 8 ends on a scan border, and 4096 is larger
  // than the scan data of either file.
  for (std::size_t chunk : {1, 3, 5, 8, 4096}) {
    ASSERT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "c.MWF", left, chunk), 0) << chunk;
    EXPECT_EQ(readFile(f.dir / "c.MWF"), reference) << chunk;
  }
}

TEST(LinkFiles, JoinsChannelsAndScans) {
  Fixture f;
  SeriesHeader ha = headerOf({{u'P', 1, u"bar"}, {u'P', 2, u"bar"}});
  ha.comment = u"the first file's comment";
  SeriesHeader hb = headerOf({{u'P', 1, u"mbar"}, {u'T', 1, u"\u00B0C"}}, 999);
  // A date unlike the first file's, so the check further down can tell whose date was taken.
  hb.date = {2020, 1, 1, 0, 0};
  f.make(ha, hb, 500, 500);
  ASSERT_EQ(f.read(), 0);
  // A value the check does not give, which proves that it sets the warning even when there is
  // nothing to warn about.
  int warning = -5;
  ASSERT_EQ(checkLinkPair(f.a, f.b, warning), 0);
  EXPECT_EQ(warning, 0);
  std::uint32_t left = 9;
  ASSERT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "c.MWF", left), 0);
  EXPECT_EQ(left, 0u);
  // The header is 620 bytes plus 4 records of 40, which makes 780; a scan is 4 floats of 4 bytes.
  EXPECT_EQ(std::filesystem::file_size(f.dir / "c.MWF"), 780u + 500u * 16u);

  ASSERT_EQ(openSeries(f.reader, f.dir / "c.MWF"), 0);
  const SeriesHeader& c = f.reader.header;
  EXPECT_EQ(c.headerLength, 780);
  EXPECT_EQ(c.versionMark, 0x60);
  // The second file's P1 would clash with the first file's, so it is counted on to P3. Its T1 is
  // the first of its letter and keeps its number.
  EXPECT_EQ(designations(c), (std::vector<std::u16string>{u"P1", u"P2", u"P3", u"T1"}));
  EXPECT_EQ(c.channels[2].unit, u"mbar");
  EXPECT_EQ(c.date, ha.date);
  EXPECT_EQ(c.scanInterval, ha.scanInterval);
  EXPECT_EQ(c.comment, ha.comment);
  EXPECT_EQ(c.scanCount, 500u);
  std::uint32_t scans = 0;
  forEachScan(f.reader, [&](std::uint32_t k, const ScanValues& v) {
    EXPECT_EQ(v[0], 100.0f + k);
    EXPECT_EQ(v[1], 110.0f + k);
    EXPECT_EQ(v[2], 200.0f + k);
    EXPECT_EQ(v[3], 210.0f + k);
    ++scans;
    return true;
  });
  // The comparisons above run inside the callback and would pass unnoticed if no scan were
  // delivered.
  EXPECT_EQ(scans, 500u);
  closeSeries(f.reader);
}

TEST(LinkFiles, RenumbersEachKindOfChannel) {
  struct Case {
    std::vector<Chan> channels;
    std::vector<std::u16string> expected;
  } cases[] = {
      {{{u'P', 1, u""}, {u'P', kDifferenceBit | 1, u""}, {u'P', 1, u""}}, {u"P1", u"dP1", u"P2"}},
      {{{u'P', 1, u""}, {u'T', 1, u""}, {u'P', 1, u""}, {u'P', 2, u""}}, {u"P1", u"T1", u"P2", u"P3"}},
      {{{u'P', kPrefixBit | 3, u""}, {u'P', 7, u""}, {u'P', kPrefixBit | 1, u""}, {u'A', kAaBit | 4, u""}},
       {u"\u00F5P1", u"P1", u"\u00F5P2", u"A1"}},
  };
  // Numbers are given afresh from 1 in channel order, with a separate count per letter and for
  // difference and prefixed channels. In the last row P7 becomes P1 because the prefixed channel
  // before it does not count, and the next prefixed one becomes 2.
  for (const Case& c : cases) {
    SeriesHeader h = headerOf(c.channels);
    renumberChannels(h);
    EXPECT_EQ(designations(h), c.expected);
  }
}

TEST(LinkFiles, RefusedPairs) {
  const SeriesHeader p = headerOf({{u'P', 1, u"bar"}});
  SeriesHeader other = p;
  other.seriesId = 18;
  // 20 channels here and 5 in the other file make 25, one above the limit.
  SeriesHeader wide = headerOf(std::vector<Chan>(20, Chan{u'T', 1, u"K"}));
  const SeriesHeader five = headerOf(std::vector<Chan>(5, Chan{u'P', 1, u"bar"}));
  struct Case {
    const char* what;
    SeriesHeader a, b;
    std::uint32_t scansA, scansB;
    int code, warning;
  } cases[] = {
      {"other series", p, other, 5, 5, kCodeLinkRefused, 0},
      {"first has more scans", p, p, 6, 5, kCodeLinkRefused, kCodeLinkMoreScans},
      {"first has fewer scans", p, p, 5, 6, kCodeLinkRefused, 0},
      {"more than 24 channels", wide, five, 5, 5, kCodeChannelCount, 0},
  };
  for (const Case& c : cases) {
    Fixture f;
    f.make(c.a, c.b, c.scansA, c.scansB);
    // Both files are accepted on their own; it is the pair that gets refused. More scans in the
    // first file also sets a warning, fewer scans does not.
    ASSERT_EQ(f.read(), 0) << c.what;
    int warning = -5;
    EXPECT_EQ(checkLinkPair(f.a, f.b, warning), c.code) << c.what;
    EXPECT_EQ(warning, c.warning) << c.what;
  }
  Fixture f;  // the same file twice
  f.make(p, p, 5, 5);
  ASSERT_EQ(readLinkSource(f.reader, f.dir / "a.MWF", f.a), 0);
  ASSERT_EQ(readLinkSource(f.reader, f.dir / "a.MWF", f.b), 0);
  int warning = 0;
  EXPECT_EQ(checkLinkPair(f.a, f.b, warning), kCodeLinkRefused);
}

TEST(LinkFiles, FilesThatCannotBeLinked) {
  struct Case {
    const char* what;
    std::function<void(SeriesHeader&)> change;
  } cases[] = {
      {"series identifier 0", [](SeriesHeader& h) { h.seriesId = 0; }},
      {"revision 0", [](SeriesHeader& h) { h.revision = 0; }},
      {"negative revision", [](SeriesHeader& h) { h.revision = 0xFFFF; }},
      {"individual scan rates", [](SeriesHeader& h) { h.channels[1].scanDivisor = 2; }},
  };
  // These faults lie in a single file, so readLinkSource already refuses it and no pair check is
  // needed. The revision 0xFFFF is -1 as a signed 16-bit number.
  for (const Case& c : cases) {
    Fixture f;
    SeriesHeader h = headerOf({{u'P', 1, u"bar"}, {u'T', 1, u"K"}});
    c.change(h);
    writeSeries(f.dir / "a.MWF", h, 4, [](std::uint32_t k, int) { return float(k); });
    EXPECT_EQ(readLinkSource(f.reader, f.dir / "a.MWF", f.a), kCodeLinkRefused) << c.what;
    // A refusal must not leave the shared reader open.
    EXPECT_FALSE(f.reader.isOpen());
  }
}

TEST(LinkFiles, EarlyStopAndTarget) {
  Fixture f;
  const SeriesHeader p = headerOf({{u'P', 1, u"bar"}});
  f.make(p, headerOf({{u'T', 1, u"K"}}), 10, 10);
  // The second file lost its last 3 scans (and half a value).
  std::filesystem::resize_file(f.dir / "b.MWF", 660 + 4 * 7 + 2);
  // The shortened file is still accepted, as its header goes on promising 10 scans; the loss shows
  // up during writing.
  ASSERT_EQ(f.read(), 0);
  std::uint32_t left = 0;
  EXPECT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "c.MWF", left), kCodeLinkStopped);
  // 10 promised scans less the 7 complete ones.
  EXPECT_EQ(left, 3u);
  // Whole scans only: a 700-byte header and 7 scans of 8 bytes, with nothing written for the half
  // value.
  EXPECT_EQ(std::filesystem::file_size(f.dir / "c.MWF"), 700u + 7u * 8u);
  // The target is never one of the sources, and must be creatable.
  auto before = std::filesystem::file_size(f.dir / "a.MWF");
  EXPECT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "a.MWF", left), kCodeLinkTarget);
  // The refusal has to come before the target is opened for writing, which would empty the source.
  EXPECT_EQ(std::filesystem::file_size(f.dir / "a.MWF"), before);
  // The directory "none" does not exist, so the target cannot be created.
  EXPECT_EQ(writeLinkedSeries(f.a, f.b, f.dir / "none" / "c.MWF", left), kCodeLinkTarget);
}
