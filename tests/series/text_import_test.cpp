/*
 * Checks that recordings exported as text come back as the same series, and that text which cannot
 * be read is refused with the right code and line. Most tests go through files: a Fixture holds a
 * temporary directory, the text is exported or written there by hand, imported into a target
 * series, and the target is then opened, compared and closed. The later tests call the parser in
 * memory through parse(), which gathers what the sink receives into a Parsed, so that whole runs
 * compare with ==. Those runs vary read sizes, encodings and worker counts against a plain
 * reference run.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "exchange_fixtures.h"
#include "korva/series/text_export.h"
#include "korva/series/text_import.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::exchange;

namespace {

// A fixed date handed to each import, so that no result depends on when the tests run.
const RecordingDate kNow{2026, 12, 18, 15, 0};

// Values with every sign and magnitude the export prints with 3 decimals.
float sample(std::uint32_t k, int i) {
  // Row k starts one value further on, so each channel meets all six values within six scans.
  // Channel 2 is negated: scan 0 gives 1.5, -0.25 and -12345678.
  static const float v[] = {1.5f, -0.25f, 12345678.0f, 0.0005f, -999.999f, 0.0f};
  return v[(k + static_cast<std::uint32_t>(i)) % 6] * (i == 2 ? -1.0f : 1.0f);
}

// `dir` must stay the first member: the three paths are built from it, and members are initialised
// in the order of their declaration.
struct Fixture {
  test::TempDir dir;
  Languages languages;
  SeriesReader reader;
  std::filesystem::path source = dir / "s.MWF", text = dir / "s.TXT", target = dir / "back.MWF";
  std::u16string rejected;

  // Expects s.TXT to be in place already, from an export or from importBytes. A refused line is
  // left in `rejected`.
  int importFile(const ConversionOptions& o, const lang::Language& language) {
    return readTextImport(text, target, o, language, kNow, &rejected);
  }
  // Writes s.TXT, the file `text` points to, and so replaces an earlier text in the same Fixture.
  int importBytes(const std::vector<std::uint8_t>& bytes, const ConversionOptions& o = {}) {
    dir.write("s.TXT", bytes);
    return importFile(o, languages.english);
  }
};

// A valid header for two channels, so a data line under it holds a time and two values.
// MalformedHeaders swaps pieces of it by exact match, spaces included: if the wording here changes
// and a piece is no longer found, replace() throws std::out_of_range. Its characters all lie below
// 256, so it can also be written as 8-bit text.
const std::u16string kHeader =
    u"\\Name of source file: s <new>\r\n"
    u"\\Recording from 05.03.2013   9:07\r\n"
    u"\\Channels: 2\r\n"
    u"\\Scanning rate:   10 ms =  0.010 sec \r\n"
    u"\\Variable  1: P1(bar) \r\n"
    u"\\Variable  2: T2(\u00B0C) \r\n"
    u"\\Internal mark:7H0\r\n";

}  // namespace

TEST(TextImport, RoundTripInEveryFormat) {
  // The second channel has a high bit set beside its number 2, so the comparison of numberFlags
  // also shows that the bit survives the text.
  const SeriesHeader h = headerOf({{u'P', 1, u"bar"}, {u'T', 0x82, u"\u00B0C"}, {u'n', 3, u"U/min"}}, 500, kFlagMicroseconds);
  // 4 x 2 x 2 x 2 = 32 combinations. `marking` starts at 1 because an export with headerMarking 0
  // is refused on import, as OnlyStandardWithHeaderIsRead checks.
  for (std::uint8_t field = 0; field < 4; ++field)
    for (std::uint8_t record = 0; record < 2; ++record)
      for (std::uint8_t decimal = 0; decimal < 2; ++decimal)
        for (std::uint8_t marking = 1; marking < 3; ++marking) {
          SCOPED_TRACE(testing::Message() << "field " << int(field) << " record " << int(record) << " decimal "
                                          << int(decimal) << " marking " << int(marking));
          Fixture f;
          writeSeries(f.source, h, 40, sample);
          // The options are filled in by position, so reordering the members of ConversionOptions
          // would change what these loops cover. The same `o` serves export and import, since the
          // reader has to be told the separators the text was written with.
          ConversionOptions o{0, marking, field, record, decimal, 0};
          ASSERT_EQ(writeTextExport(f.reader, f.source, f.text, o, f.languages.english), 0);
          ASSERT_EQ(f.importFile(o, f.languages.english), 0);
          ASSERT_EQ(openSeries(f.reader, f.target), 0);
          const SeriesHeader& got = f.reader.header;
          EXPECT_EQ(got.originMark, 'X');
          EXPECT_EQ(got.scanInterval, 500u);
          EXPECT_EQ(got.flags, kFlagMicroseconds);
          EXPECT_EQ(got.internalMark, 7);
          EXPECT_EQ(got.comment, h.comment);
          EXPECT_EQ(got.date, h.date);
          EXPECT_EQ(got.scanCount, 40u);
          EXPECT_EQ(got.headerLength, 620 + 3 * 40);
          // Fatal on a mismatch, because the loop below indexes three channels.
          ASSERT_EQ(got.channelCount, 3);
          for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(got.channels[i].letter, h.channels[i].letter);
            EXPECT_EQ(got.channels[i].numberFlags, h.channels[i].numberFlags);
            EXPECT_EQ(got.channels[i].unit, h.channels[i].unit);
          }
          // Counts the visits, since the comparisons inside the callback would pass unnoticed if
          // no scan were delivered.
          std::uint32_t scans = 0;
          forEachScan(f.reader, [&](std::uint32_t k, const ScanValues& v) {
            // The text keeps three decimals, so the expected value is rounded the same way: 0.0005
            // becomes 0.5 thousandths, a little above the half as a float, and comes back as
            // 0.001.
            for (int i = 0; i < 3; ++i)
              EXPECT_FLOAT_EQ(v[i], std::nearbyint(double(sample(k, i)) * 1000.0) / 1000.0) << k << " " << i;
            ++scans;
            return true;
          });
          EXPECT_EQ(scans, 40u);
          EXPECT_EQ(got.rangesValid, 1);
          // Scan 0 holds 12345678 negated in this channel. The number is below 2^24, so a float
          // holds it exactly.
          EXPECT_FLOAT_EQ(got.channels[2].minimum, -12345678.0f);
          closeSeries(f.reader);
        }
}

// Runs 5 x 5 = 25 pairs, so the header must be understood even when the reading language differs
// from the one that wrote it.
TEST(TextImport, TextExportedInAnyLanguageIsReadInEvery) {
  MemoryDebugLog log;
  std::array<lang::Language, 5> languages;
  for (int code = 0; code < 5; ++code) languages[static_cast<std::size_t>(code)].switchTo(code, nullptr, log);
  SeriesHeader h = headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}}, 250, kFlagMicroseconds);
  for (int exported = 0; exported < 5; ++exported)
    for (int reading = 0; reading < 5; ++reading) {
      SCOPED_TRACE(testing::Message() << "exported in " << exported << ", read in " << reading);
      Fixture f;
      writeSeries(f.source, h, 3, sample);
      ASSERT_EQ(writeTextExport(f.reader, f.source, f.text, {}, languages[static_cast<std::size_t>(exported)]), 0);
      // On failure the message shows the header line that this pair of languages could not agree
      // on.
      ASSERT_EQ(f.importFile({}, languages[static_cast<std::size_t>(reading)]), 0) << toUtf8(f.rejected);
      ASSERT_EQ(openSeries(f.reader, f.target), 0);
      EXPECT_EQ(f.reader.header.date, h.date);
      EXPECT_EQ(f.reader.header.scanInterval, 250u);
      EXPECT_EQ(f.reader.header.comment, h.comment);
      EXPECT_EQ(f.reader.header.channels[1].unit, u"\u00B0C");
      EXPECT_EQ(f.reader.header.scanCount, 3u);
      closeSeries(f.reader);
    }
}

TEST(TextImport, OnlyStandardWithHeaderIsRead) {
  for (std::uint8_t layout : {1, 2, 0}) {
    Fixture f;
    writeSeries(f.source, headerOf({{u'P', 1, u"bar"}}), 3, sample);
    ConversionOptions o;
    // Values 1 and 2 are refused for their layout. Layout 0 is the one that can be imported, so
    // its pass also drops the header, which is then the only reason for the refusal.
    o.dataFormat = layout;
    if (layout == 0) o.headerMarking = 0;
    ASSERT_EQ(writeTextExport(f.reader, f.source, f.text, o, f.languages.english), 0);
    EXPECT_EQ(f.importFile({}, f.languages.english), kCodeTextBadHeader) << int(layout);
  }
}

TEST(TextImport, MalformedHeaders) {
  // Replaces the first match in kHeader and adds one good data line, so that the altered header
  // piece is the only thing wrong with the text.
  auto with = [](std::u16string_view from, std::u16string_view to) {
    std::u16string h = kHeader;
    h.replace(h.find(from), from.size(), to);
    return h + u"0.000\t1.000\t2.000\t\r\n";
  };
  // Gives the case with 25 channels a variable line for each of them. It is still refused at the
  // \Channels line, which shows that the count itself is the limit and not a lack of variable
  // lines.
  std::u16string vars25;
  for (int i = 1; i <= 25; ++i) vars25 += u"\\Variable " + fromUtf8(std::to_string(i)) + u": P" + fromUtf8(std::to_string(i)) + u"() \r\n";
  // On 65, the line that was not understood: a malformed one, or where an incomplete
  // header gave way to the data.
  const std::u16string firstData = u"0.000\t1.000\t2.000\t";
  // `rejected` stays empty when the text ends inside the header, as no line was misread. Cutting
  // 10 characters off kHeader removes "mark:7H0" and its line end, so the text stops within the
  // last header line. With three channels declared but two described, the header is still
  // incomplete when data begins, so the first data line is the one named.
  struct Case {
    const char* what;
    std::u16string text;
    int code;
    std::u16string rejected;
  } cases[] = {
      {"prefix channel", with(u"P1(bar)", u"\u00F5P1(bar)"), kCodeTextBadHeader, u"\\Variable  1: \u00F5P1(bar) "},
      {"AA channel", with(u"P1(bar)", u"AA3(V)"), kCodeTextBadHeader, u"\\Variable  1: AA3(V) "},
      {"number 33", with(u"P1(bar)", u"P33(bar)"), kCodeTextBadHeader, u"\\Variable  1: P33(bar) "},
      {"fewer variables", with(u"\\Channels: 2", u"\\Channels: 3"), kCodeTextBadHeader, firstData},
      {"more than 24 channels", with(u"\\Channels: 2", u"\\Channels: 25"), kCodeTextBadHeader, u"\\Channels: 25"},
      {"25 variable lines", with(u"\\Channels: 2", u"\\Channels: 25\r\n" + vars25), kCodeTextBadHeader,
       u"\\Channels: 25"},
      {"no interval", with(u"  10 ms", u"  0 ms = 0"), kCodeTextBadHeader,
       u"\\Scanning rate:   0 ms = 0 =  0.010 sec "},
      {"no H in the mark", with(u"7H0", u"7"), kCodeTextBadHeader, u"\\Internal mark:7"},
      {"H too far", with(u"7H0", u"7             H0"), kCodeTextBadHeader, u"\\Internal mark:7             H0"},
      {"line of 400", with(u"\\Channels: 2", u"\\Channels: 2" + std::u16string(400, u' ')), kCodeTextBadHeader,
       (u"\\Channels: 2" + std::u16string(400, u' ')).substr(0, kHeaderLineLimit)},
      {"not a header", u"Time\tP1\tT2\r\n" + firstData + u"\r\n", kCodeTextBadHeader, u"Time\tP1\tT2"},
      {"ends in the header", kHeader.substr(0, kHeader.size() - 10), kCodeTextEndsInHeader, u""},
      {"header only", kHeader, kCodeTextEndsInHeader, u""},
      {"unit without its closing bracket", with(u"T2(\u00B0C) ", u"T2(\u00B0C"), 0, u""},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.importBytes(utf16File(c.text)), c.code) << c.what;
    // The target may exist only after success: a refused header must not leave a series behind.
    EXPECT_EQ(std::filesystem::exists(f.target), c.code == 0) << c.what;
    EXPECT_EQ(toUtf8(f.rejected), toUtf8(c.rejected)) << c.what;
  }
}

// With a comma as both signs, the fields are joined again in pairs: "0,000,1,0,1999...9,0" reads
// as 0.000, 1.0 and a number of 46 digits, which is beyond the float limit of about 3.4e38 and is
// refused.
TEST(TextImport, DataLines) {
  struct Case {
    const char* what;
    std::u16string data;
    int code;
    // One pair per scan, without the time column. In the short-line case "1" lacks its values and
    // ends the data without an error, so the good line after it is not read and one pair remains.
    std::vector<std::array<float, 2>> values;
    std::u16string rejected = {};  // the line named with a refused value
    ConversionOptions options = {};
  } cases[] = {
      {"last line without separator", u"0.000\t1.000\t2.000\t\r\n0.010\t3.000\t4.000", 0, {{1, 2}, {3, 4}}},
      {"short lines end the data", u"0.000\t1.000\t2.000\t\r\n1\r\n0.020\t5.000\t6.000\t\r\n", 0, {{1, 2}}},
      {"exponents and signs", u"0.000\t-1e3\t+2.5\t\r\n", 0, {{-1000, 2.5f}}},
      {"line of 200", u"0.000\t1.000\t2.000\t\r\n0.010\t" + std::u16string(200, u'1') + u"\r\n", kCodeTextLineTooLong, {}},
      // A data file cannot hold these: they would read back as the end of the data, or as 0.
      // The refused line is named as it stands in the text.
      {"nan", u"0.000\t1.000\t2.000\t\r\n0.010\tnan\t4.000\t\r\n", kCodeTextBadValue, {}, u"0.010\tnan\t4.000\t"},
      {"inf", u"0.000\tinf\t2.000\t\r\n", kCodeTextBadValue, {}, u"0.000\tinf\t2.000\t"},
      {"-infinity", u"0.000\t1.000\t-infinity\t\r\n", kCodeTextBadValue, {}, u"0.000\t1.000\t-infinity\t"},
      {"beyond the float range", u"0.000\t1\t2\t\r\n0.010\t1\t2\t\r\n0.020\t1e39\t2\t\r\n", kCodeTextBadValue, {},
       u"0.020\t1e39\t2\t"},
      {"below the float range", u"0.000\t1.000\t-1e39\t\r\n", kCodeTextBadValue, {}, u"0.000\t1.000\t-1e39\t"},
      {"decimal commas shown as written", u"0,000\t1,5\t1e39\r\n", kCodeTextBadValue, {}, u"0,000\t1,5\t1e39",
       {.fieldFormat = 3, .decimalSign = 1}},
      {"comma for decimals and fields", u"0,000,1,0,1" + std::u16string(45, u'9') + u",0\r\n", kCodeTextBadValue, {},
       u"0,000,1,0,1" + std::u16string(45, u'9') + u",0", {.fieldFormat = 2, .decimalSign = 1}},
      {"a time out of range is no value", u"1e39\t1.000\t2.000\t\r\n", 0, {{1, 2}}},
  };
  for (const Case& c : cases) {
    Fixture f;
    EXPECT_EQ(f.importBytes(utf16File(kHeader + c.data), c.options), c.code) << c.what;
    EXPECT_EQ(toUtf8(f.rejected), toUtf8(c.rejected)) << c.what;
    // Some refused texts have good lines before the bad one, two of them in the case of 1e39 in
    // the third line. Even then no partly filled target may remain.
    if (c.code != 0) {
      EXPECT_FALSE(std::filesystem::exists(f.target)) << c.what;
      continue;
    }
    ASSERT_EQ(openSeries(f.reader, f.target), 0);
    std::vector<std::array<float, 2>> got;
    forEachScan(f.reader, [&](std::uint32_t, const ScanValues& v) {
      got.push_back({v[0], v[1]});
      return true;
    });
    // Exact comparison works because the expected values, such as 2.5 and -1000, have exact float
    // forms.
    EXPECT_EQ(got, c.values) << c.what;
    EXPECT_EQ(f.reader.header.scanCount, c.values.size());
    closeSeries(f.reader);
  }
}

// "0,001,-2,250," splits into the time 0.001 and the value -2.250, so each number takes up two
// comma-separated parts.
TEST(TextImport, EightBitTextAndDecimalInterval) {
  // 8-bit, a sub-millisecond interval in its decimal form, the comma as both signs.
  std::string text =
      "\\Channels: 1\r\n\\Scanning rate: 0,250 ms\r\n\\Variable  1: dQ2 \r\n"
      "0,000,1,500,\r\n0,001,-2,250,\r\n";
  Fixture f;
  ConversionOptions o;
  o.fieldFormat = 2;
  o.decimalSign = 1;
  ASSERT_EQ(f.importBytes(std::vector<std::uint8_t>(text.begin(), text.end()), o), 0);
  ASSERT_EQ(openSeries(f.reader, f.target), 0);
  // 0,250 ms is 250 microseconds. The interval comes from the header: the times in the data lie
  // 0.001 s apart and do not alter it.
  EXPECT_EQ(f.reader.header.scanInterval, 250u);
  EXPECT_EQ(f.reader.header.flags, kFlagMicroseconds);
  EXPECT_EQ(f.reader.header.channels[0].letter, u'Q');
  EXPECT_EQ(f.reader.header.channels[0].numberFlags, kDifferenceBit | 2);
  EXPECT_EQ(f.reader.header.channels[0].unit, u"");  // units only from files marked <new>
  std::vector<float> got;
  forEachScan(f.reader, [&](std::uint32_t, const ScanValues& v) {
    got.push_back(v[0]);
    return true;
  });
  EXPECT_EQ(got, (std::vector<float>{1.5f, -2.25f}));
  closeSeries(f.reader);
}

TEST(TextImport, CommentTextIsNotTakenForAField) {
  Fixture f;
  SeriesHeader h = headerOf({{u'P', 1, u"bar"}});
  // Both comment lines read like header fields. Taken as such, the first would ask for nine
  // channels and the second would disturb the date.
  h.comment = u"Channels: 9\r\nRecording from the pump";
  writeSeries(f.source, h, 2, sample);
  ASSERT_EQ(writeTextExport(f.reader, f.source, f.text, {}, f.languages.english), 0);
  ASSERT_EQ(f.importFile({}, f.languages.english), 0);
  ASSERT_EQ(openSeries(f.reader, f.target), 0);
  EXPECT_EQ(f.reader.header.comment, h.comment);
  EXPECT_EQ(f.reader.header.date, h.date);
  closeSeries(f.reader);
}

// The steps build on each other: the second import of s.TXT is refused because the first one has
// just created s.MWF.
TEST(TextImport, TargetRules) {
  Fixture f;
  f.dir.write("s.TXT", utf16File(kHeader + u"0.000\t1.000\t2.000\t\r\n"));
  ImportQuestions q;
  std::filesystem::path written;
  EXPECT_EQ(importText(f.dir / "none.TXT", {}, f.languages.english, q, kNow), kCodeTextCannotOpen);
  ASSERT_EQ(importText(f.text, {}, f.languages.english, q, kNow, &written), 0);
  EXPECT_EQ(written, f.dir / "s.MWF");
  EXPECT_EQ(importText(f.text, {}, f.languages.english, q, kNow), kCodeSeriesExists);
  ConversionOptions o;
  o.targetName = 1;
  // Everything after the first dot of the chosen name gives way to the series extension, so
  // "named.x.y" becomes "named.MWF".
  q.askName = [&]() -> std::optional<std::filesystem::path> { return f.dir / "named.x.y"; };
  ASSERT_EQ(importText(f.text, o, f.languages.english, q, kNow, &written), 0);
  EXPECT_EQ(written, f.dir / "named.MWF");
  // An empty answer cancels the import.
  q.askName = [] { return std::nullopt; };
  EXPECT_EQ(importText(f.text, o, f.languages.english, q, kNow), kCodeCancelled);
}

namespace {

// kHeader and `lines` tab-separated data lines: above 66 KB from about 2600 lines.
std::u16string dataText(int lines) {
  std::u16string text = kHeader;
  // Line k holds 0.01k, 1.5k and -0.25k. Multiples of 0.25 fit in three decimals and in a float,
  // so the values come back exactly and tests can compare them with ==.
  for (int k = 0; k < lines; ++k)
    text += format(u"%1.3f\t%1.3f\t%1.3f\t\r\n", 0.01 * k, 1.5 * k, -0.25 * k);
  return text;
}

// The same characters one byte each (all below 256: Latin-1 as an editor writes it).
std::vector<std::uint8_t> eightBit(std::u16string_view text) { return {text.begin(), text.end()}; }

// All that one parse delivers, compared member by member. `code` starts at -1 to stand apart from
// the 0 of a successful parse.
struct Parsed {
  int code = -1;
  SeriesHeader header;
  std::vector<std::vector<float>> scans;
  std::u16string rejected;
  bool operator==(const Parsed&) const = default;
};

// parseTextImport asking `chunk` bytes at a time of a reader that hands out at most `most`.
Parsed parse(std::span<const std::uint8_t> bytes, std::size_t chunk, std::size_t most, const ImportChunks& pieces = {}) {
  // Needed only for its English language: the text comes from memory and the scans go to the sink,
  // so no file is written.
  Fixture f;
  Parsed p;
  // Each call takes n bytes off the front of `bytes` and returns 0 once nothing is left. With
  // chunk 3 and most 2, a request for 3 bytes gets 2, so the parser has to cope with short reads.
  auto read = [&](std::span<std::uint8_t> out) {
    const std::size_t n = std::min({out.size(), bytes.size(), most});
    std::copy_n(bytes.begin(), n, out.begin());
    bytes = bytes.subspan(n);
    return n;
  };
  TextImportSink sink;
  sink.begin = [&](const SeriesHeader& h) {
    p.header = h;
    return 0;
  };
  // The span is only a view, so the values are copied to outlast the call.
  sink.scan = [&](std::span<const float> v) {
    p.scans.emplace_back(v.begin(), v.end());
    return 0;
  };
  sink.rejected = [&](std::u16string_view line) { p.rejected = line; };
  p.code = parseTextImport(read, {}, f.languages.english, kNow, sink, chunk, pieces);
  return p;
}

}  // namespace

// Reads of any size, in either encoding, cross the refills of the decoder without changing
// what is read: the text is well over one default chunk.
TEST(TextImport, ChunksAndEncodingsGiveTheSameSeries) {
  const std::u16string text = dataText(3000);
  const std::vector<std::uint8_t> narrow = eightBit(text);
  const std::vector<std::uint8_t> wide = utf16File(text);
  // Without its first two bytes, the byte order mark, the text has to be recognised as UTF-16 from
  // its content.
  const std::vector<std::uint8_t> wideWithoutMark(wide.begin() + 2, wide.end());
  // The 8-bit form is the shortest of the three, so if it exceeds a chunk, the others do too.
  // Should the chunk size grow, this fails instead of letting the test lose its refills.
  ASSERT_GT(narrow.size(), kTextImportChunk);

  const Parsed reference = parse(narrow, kTextImportChunk, SIZE_MAX);
  ASSERT_EQ(reference.code, 0);
  ASSERT_EQ(reference.scans.size(), 3000u);
  // The last line has k = 2999: 1.5 x 2999 = 4498.5 and -0.25 x 2999 = -749.75.
  EXPECT_EQ(reference.scans.back(), (std::vector<float>{4498.5f, -749.75f}));
  EXPECT_EQ(reference.header.channels[1].unit, u"\u00B0C");
  struct Case {
    std::size_t chunk, most;
  };
  // Chunks of one byte, or reads of at most one, split every UTF-16 character between two reads.
  // Odd sizes such as 7 and 99 do so at changing places.
  const Case cases[] = {{1, SIZE_MAX}, {2, SIZE_MAX}, {3, 2},   {7, SIZE_MAX},     {99, 13},
                        {100, SIZE_MAX}, {101, 1}, {4096, 4095}, {kTextImportChunk, 1000}};
  for (const Case& c : cases)
    for (const auto* bytes : {&narrow, &wide, &wideWithoutMark}) {
      SCOPED_TRACE(testing::Message() << "chunk " << c.chunk << " reads of at most " << c.most << ", "
                                      << (bytes == &narrow ? "8-bit" : bytes == &wide ? "UTF-16" : "UTF-16 unmarked"));
      EXPECT_TRUE(parse(*bytes, c.chunk, c.most) == reference);
    }
}

// The data lines are cut into pieces at record separators and parsed on worker threads: the
// scans, the result and the refused line are those of the one-thread parse, wherever the
// pieces, the reads and the line that ends the data fall.
TEST(TextImport, PiecesOnWorkersGiveTheOneThreadSeries) {
  auto withLine = [](int at, std::u16string_view replacement) {
    std::u16string text = dataText(1200);
    std::size_t from = kHeader.size();
    for (int k = 0; k < at; ++k) from = text.find(u'\n', from) + 1;
    return text.replace(from, text.find(u'\n', from) + 1 - from, replacement);
  };
  struct Text {
    const char* what;
    std::u16string text;
    int code;
  } texts[] = {
      {"whole", dataText(1200), 0},
      {"last record without separator", dataText(1200) + u"12.000\t1.0\t2.0", 0},
      {"short line", withLine(1011, u"1\r\n"), 0},
      {"nan", withLine(703, u"7.030\tnan\t4.000\t\r\n"), kCodeTextBadValue},
      {"line too long", withLine(1122, std::u16string(300, u'7') + u"\r\n"), kCodeTextLineTooLong},
      {"non-ASCII in a line", withLine(999, u"9.990\t1.5\u00B0\t2\u0416\t\r\n"), 0},
  };
  // The sizes run from pieces of one byte, far shorter than a line, to 4096 bytes, and are mixed
  // with short reads so that piece ends and read ends fall in different places.
  struct Case {
    std::size_t chunk, most, bytes;
    unsigned workers;
  } cases[] = {{7, 5, 1, 3}, {64, SIZE_MAX, 150, 2}, {kTextImportChunk, 777, 4096, 4}, {13, 13, 300, 8},
               {kTextImportChunk, SIZE_MAX, 0, 0}};
  for (const Text& t : texts) {
    for (const auto& bytes : {eightBit(t.text), utf16File(t.text)}) {
      SCOPED_TRACE(testing::Message() << t.what << (bytes.size() > t.text.size() + 2 ? ", UTF-16" : ", 8-bit"));
      // The one-thread result is taken anew for each encoding, because eightBit keeps only the low
      // byte: U+0416 turns into 0x16, and the two forms of that text differ.
      const Parsed one = parse(bytes, kTextImportChunk, SIZE_MAX, {0, 1});
      EXPECT_EQ(one.code, t.code);
      EXPECT_GT(one.scans.size(), 700u);
      for (const Case& c : cases)
        EXPECT_TRUE(parse(bytes, c.chunk, c.most, {c.bytes, c.workers}) == one)
            << c.chunk << " " << c.most << " " << c.bytes << " " << c.workers;
    }
  }
  // Picks the nan text by its index, so a new entry placed before it in `texts` must change this
  // number.
  EXPECT_EQ(parse(eightBit(texts[3].text), 7, 5, {100, 3}).rejected, u"7.030\tnan\t4.000\t");
}

// Files of 8-bit text above the decoder's chunk once overran its buffer.
TEST(TextImport, LargeEightBitFileImportsLikeItsUtf16Twin) {
  const std::u16string text = dataText(20000);
  Fixture f;
  f.dir.write("s.TXT", eightBit(text));
  ASSERT_EQ(f.importFile({}, f.languages.english), 0);
  const auto fromNarrow = readFile(f.target);
  // Removed so that the second read cannot pick up the file of the first import.
  std::filesystem::remove(f.target);
  f.dir.write("s.TXT", utf16File(text));
  ASSERT_EQ(f.importFile({}, f.languages.english), 0);
  const auto fromWide = readFile(f.target);
  ASSERT_TRUE(fromNarrow && fromWide);
  EXPECT_TRUE(*fromNarrow == *fromWide);
  ASSERT_EQ(openSeries(f.reader, f.target), 0);
  // Equal files could both have been cut short at the same place, and the count rules that out.
  EXPECT_EQ(f.reader.header.scanCount, 20000u);
  closeSeries(f.reader);
}
