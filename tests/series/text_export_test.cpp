/*
 * Checks the text export of series files: number formatting, the three layouts, target naming,
 * error codes and threaded writing. Most tests write a series file with known values, export it
 * and compare the UTF-16 text with literals. Exported::run does these steps in order and also
 * checks the byte order mark and that the reader was closed. The number formatter is compared with
 * snprintf, and the threaded output with the bytes of a one-thread run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <clocale>
#include <cstdlib>
#include <fstream>

#include "exchange_fixtures.h"
#include "korva/series/text_export.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series;
using namespace korva::series::exchange;

namespace {

// Scan k counts from 1. For the short exports the values are multiples of 0.25, which floats hold
// exactly, so the three decimals in the expected texts involve no rounding.
float sample(std::uint32_t k, int i) { return i == 0 ? 1.5f * static_cast<float>(k) : -0.25f * static_cast<float>(k); }

// The directory must stay ahead of source and target, whose initializers use it.
struct Exported {
  test::TempDir dir;
  Languages languages;
  std::filesystem::path source = dir / "s.MWF", target = dir / "s.TXT";
  SeriesReader reader;

  std::u16string run(const ConversionOptions& o, const SeriesHeader& h, std::uint32_t scans = 3) {
    writeSeries(source, h, scans, sample);
    EXPECT_EQ(writeTextExport(reader, source, target, o, languages.english), 0);
    EXPECT_FALSE(reader.isOpen());
    auto bytes = readFile(target);
    // FF FE marks little-endian UTF-16. The size is tested before the bytes are read. The text
    // returned below no longer has the mark, so tests compare from the first character.
    EXPECT_TRUE(bytes && bytes->size() >= 2 && (*bytes)[0] == 0xFF && (*bytes)[1] == 0xFE);
    return readText(target);
  }
};

const SeriesHeader kTwoChannels = headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}});

}  // namespace

TEST(FormatFixed3, MatchesSnprintfOnEveryValue) {
  // Hand-picked edges: both zeros, values around half of the last decimal, carries such as
  // 999.9995, magnitudes beyond the integer types, and infinity.
  std::vector<float> values = {0.0f, -0.0f, 0.0005f, -0.0005f, 0.0015f, 0.0025f, 1.0005f, 2.5005f, 0.0004999f,
                               -1.2345f, 999.9995f, 1.0e7f, 1.2345678e7f, -3.3e7f, 9.9e8f, 1.0e12f, -4.0e15f,
                               3.0e38f, 1.0e-30f, -1.0e-30f, INFINITY, -INFINITY};
  // A fixed start value gives the same sequence on each run, so a failure can be repeated. The
  // unsigned arithmetic wraps by definition.
  std::uint32_t state = 99;
  for (int i = 0; i < 200000; ++i) {
    state = state * 1664525u + 1013904223u;
    // The upper 24 bits fit a float exactly, so unit lies from -0.5 up to but not including 0.5
    // before it is scaled.
    float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
    static const float scales[] = {0.002f, 1.0f, 1000.0f, 2.0e7f, 1.0e10f};
    values.push_back(unit * scales[i % 5]);
    // Exact ties of the third decimal: k / 2000.
    values.push_back(static_cast<float>(static_cast<int>(state % 400000) - 200000) / 2000.0f);
  }
  struct Case {
    const char* printf;
    // Must agree with the width in the printf pattern. 0 stands for %1.3f, where the width has no
    // effect because a number with three decimals is always longer.
    int width;
  } cases[] = {{"%1.3f", 0}, {"%8.3f", 8}, {"%10.3f", 10}};
  for (const Case& c : cases) {
    for (float v : values) {
      char expected[128], got[80];
      std::snprintf(expected, sizeof expected, c.printf, static_cast<double>(v));
      std::size_t n = formatFixed3(v, c.width, '.', got);
      ASSERT_EQ(std::string(got, n), expected) << c.printf << " of " << v;
    }
  }
  char got[80];
  // The buffer is filled while the arguments are evaluated, before the string copies from it.
  EXPECT_EQ(std::string(got, formatFixed3(-12.5f, 0, ',', got)), "-12,500");
}

TEST(TextExport, StandardTabulatorWithHeader) {
  Exported e;
  // The default options put a backslash before header lines, a tab after each field, including the
  // last, and CR LF after each scan. The time starts at 0, so the third scan at 10 ms is 0.020.
  std::u16string text = e.run(ConversionOptions{}, kTwoChannels);
  EXPECT_EQ(text,
            u"\\Name of source file: s <new>\r\n"
            u"\\Recording from 05.03.2013   9:07\r\n"
            u"\\Channels: 2\r\n"
            u"\\Scanning rate:   10 ms =  0.010 sec \r\n"
            u"\\Variable  1: P1(bar) \r\n"
            u"\\Variable  2: T2(\u00B0C) \r\n"
            u"\\Internal mark:7H0\r\n"
            u"\\Information1:first line\r\n"
            u"\\Information2:second line\r\n"
            u"0.000\t1.500\t-0.250\t\r\n"
            u"0.010\t3.000\t-0.500\t\r\n"
            u"0.020\t4.500\t-0.750\t\r\n");
}

TEST(TextExport, FieldRecordAndDecimalFormats) {
  struct Case {
    // Header marking 0 writes no header and 2 starts its lines with a semicolon. Field format 0
    // pads the time to 8 and values to 10 characters, 1 puts a blank, 2 a comma and 3 a tab after
    // each field. Record format 1 ends a scan with a semicolon in place of CR LF, and decimal sign
    // 1 is a comma, also in the header.
    std::uint8_t marking, field, record, decimal;
    std::u16string header, data;
  } cases[] = {
      {0, 0, 0, 0, u"", u"   0.000      1.500     -0.250 \r\n   0.010      3.000     -0.500 \r\n"},
      {0, 1, 0, 0, u"", u"0.000 1.500 -0.250 \r\n0.010 3.000 -0.500 \r\n"},
      {0, 2, 1, 0, u"", u"0.000,1.500,-0.250,;0.010,3.000,-0.500,;"},
      {2, 3, 1, 1, u";Scanning rate:   10 ms =  0,010 sec \r\n", u"0,000\t1,500\t-0,250\t;0,010\t3,000\t-0,500\t;"},
  };
  for (const Case& c : cases) {
    Exported e;
    ConversionOptions o;
    o.headerMarking = c.marking;
    o.fieldFormat = c.field;
    o.recordFormat = c.record;
    o.decimalSign = c.decimal;
    std::u16string text = e.run(o, kTwoChannels, 2);
    EXPECT_TRUE(text.ends_with(c.data)) << toUtf8(text);
    if (c.marking == 0) EXPECT_EQ(text, c.data);
    else EXPECT_NE(text.find(c.header), std::u16string::npos) << toUtf8(text);
  }
}

TEST(TextExport, MicrosecondIntervalIsWrittenAsStoredWithItsFlag) {
  Exported e;
  std::u16string text = e.run(ConversionOptions{}, headerOf({{u'P', 1, u"bar"}}, 500, kFlagMicroseconds), 2);
  // The number is not converted: 500 is written as milliseconds, and the time column counts the
  // same way, so the second scan is at 0.500. The flag shows in the last digit of the internal
  // mark, which is 1 here and 0 without it.
  EXPECT_NE(text.find(u"\\Scanning rate:   500 ms =  0.500 sec \r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\\Internal mark:7H1\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"0.500\t3.000\t\r\n"), std::u16string::npos);
}

TEST(TextExport, TimeColumnIsExactOnLongRecordings) {
  // 999 ms over 20,001 scans: a time kept in single precision is off by milliseconds from
  // scan 16,402 on.
  Exported e;
  const std::u16string text = e.run(ConversionOptions{}, headerOf({{u'P', 1, u"bar"}}, 999), 20001);
  // The first data row is the first line that starts with time 0. Adding 2 steps over the line
  // end, so that at stands on the first digit.
  std::size_t at = text.find(u"\r\n0.000\t");
  ASSERT_NE(at, std::u16string::npos);
  at += 2;
  std::uint32_t wrong = 0, lines = 0;
  for (std::uint64_t k = 1; at < text.size(); ++k, ++lines) {
    const std::size_t tab = text.find(u'\t', at);
    ASSERT_NE(tab, std::u16string::npos);
    // The expected time is computed in integers, so it has no rounding of its own.
    const std::uint64_t ms = (k - 1) * 999;
    // Counts each wrong row but reports just the first three, because the increment is part of the
    // condition.
    if (text.substr(at, tab - at) != format(u"%d.%03d", ms / 1000, ms % 1000) && ++wrong < 4)
      ADD_FAILURE() << "scan " << k << ": " << toUtf8(text.substr(at, tab - at));
    at = text.find(u"\r\n", tab) + 2;
  }
  EXPECT_EQ(lines, 20001u);
  EXPECT_EQ(wrong, 0u);
  // The last scan is at 20000 * 999 ms = 19,980,000 ms.
  EXPECT_NE(text.find(u"\r\n19980.000\t"), std::u16string::npos);
}

TEST(TextExport, SpecialLayout) {
  Exported e;
  ConversionOptions o;
  o.dataFormat = 1;
  o.fieldFormat = 0;  // the Standard parameters do not apply
  SeriesHeader h = kTwoChannels;
  // Longer than a line of this layout: the 80 characters are broken into 73 and 7.
  h.comment = std::u16string(80, u'x');
  std::u16string text = e.run(o, h, 2);
  EXPECT_EQ(text, std::u16string(73, u'x') + u"\r\n" + std::u16string(7, u'x') +
                      u"\r\n\r\nt(sec)\tP1(bar) \tT2(\u00B0C) \r\n0.000\t1.500\t-0.250\t\r\n0.010\t3.000\t-0.500\t\r\n");
}

TEST(TextExport, DiademLayoutTakesRowsFromTheInformationFile) {
  // The second channel has the entry yes (3), so its scanning rate below is 3 * 10 ms = 30 ms. The
  // series header has no such divisor, which shows that these rows come from the information file.
  // The values are copied as text and keep their point although the decimal sign is a comma; an
  // empty filter entry still takes up its column.
  const std::u16string info =
      u"Company             :  ACME Hydraulics\r\n"
      u"Channels            :  P1 T2 \r\n\r\n"
      u"Variable                      :  P1\r\n"
      u"Name of channel               :  Pump\r\n"
      u"Individ. Scan.rate            :  no\r\n"
      u"Zero point alignment          :  0.000 bar\r\n"
      u"Filter settings               :  \r\n\r\n"
      u"Variable                      :  T2\r\n"
      u"Name of channel               :  -\r\n"
      u"Individ. Scan.rate            :  yes (3)\r\n"
      u"Zero point alignment          :  1.500 \u00B0C\r\n"
      u"Filter settings               :  10 Hz\r\n";
  ConversionOptions o;
  o.dataFormat = 2;
  o.decimalSign = 1;
  // Ends right after the label, so that both runs can share it: one continues with the company
  // name, the other with the line end.
  const std::u16string rows =
      u"Name of source file: s.MWF\r\nRecording from 05.03.2013   9:07\r\nCompany";
  const std::u16string comment = u"\r\nfirst line\r\nsecond line\r\n\r\n\r\n\r\n";
  const std::u16string tail =
      u"t\tP1 \tT2 \r\nsec\tbar\t\u00B0C\r\n0,000\t1,500\t-0,250\t\r\n0,010\t3,000\t-0,500\t\r\n";
  {
    Exported e;
    e.dir.write("s.MWI", utf16File(info));
    EXPECT_EQ(e.run(o, kTwoChannels, 2),
              rows + u"ACME Hydraulics" + comment +
                  u"Scanning rate\t10 ms\t30 ms\r\nFilter\t\t10 Hz\r\nZero point alignement\t0.000 bar\t1.500 \u00B0C\r\n"
                  u"Name channel\tPump\t-\r\n" + tail);
  }
  {
    Exported e;  // without the information file the rows keep only their labels
    EXPECT_EQ(e.run(o, kTwoChannels, 2),
              rows + comment + u"Scanning rate\r\nFilter\r\nZero point alignement\r\nName channel\r\n" + tail);
  }
}

TEST(TextExport, TargetRules) {
  Exported e;
  writeSeries(e.source, kTwoChannels, 2, sample);
  ConversionOptions o;
  int asked = 0;
  ExportQuestions q;
  // Refuses to replace a file and counts the questions, so the test can tell whether the user
  // would have been asked.
  q.overwrite = [&] { ++asked; return false; };
  std::filesystem::path written;
  ASSERT_EQ(exportText(e.reader, e.source, o, e.languages.english, q, &written), 0);
  EXPECT_EQ(written, e.target);
  // The target did not exist yet, so there was nothing to ask.
  EXPECT_EQ(asked, 0);
  // Exists: "no" keeps it.
  EXPECT_EQ(exportText(e.reader, e.source, o, e.languages.english, q), kCodeTextNotReplaced);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(e.reader.isOpen());
  q.overwrite = [] { return true; };
  EXPECT_EQ(exportText(e.reader, e.source, o, e.languages.english, q), 0);
  // New name: cut at its first "." with no question; cancel gives -1.
  o.targetName = 1;
  q.askName = [&]() -> std::optional<std::filesystem::path> { return e.dir / "other.v2.dat"; };
  ASSERT_EQ(exportText(e.reader, e.source, o, e.languages.english, q, &written), 0);
  EXPECT_EQ(written, e.dir / "other.TXT");
  EXPECT_TRUE(std::filesystem::exists(e.dir / "other.TXT"));
  q.askName = [] { return std::nullopt; };
  EXPECT_EQ(exportText(e.reader, e.source, o, e.languages.english, q), kCodeCancelled);
  // The reader must be closed after a cancelled run too, so that it can be used for the next file.
  EXPECT_FALSE(e.reader.isOpen());
}

TEST(TextExport, Failures) {
  Exported e;
  EXPECT_EQ(writeTextExport(e.reader, e.dir / "missing.MWF", e.target, {}, e.languages.english), kCodeCannotOpen);
  writeSeries(e.source, kTwoChannels, 2, sample);
  // The source is valid here and the directory of the target is missing, so this code differs from
  // that of a missing source.
  EXPECT_EQ(writeTextExport(e.reader, e.source, e.dir / "no" / "x.TXT", {}, e.languages.english),
            kCodeCannotCreateText);
  EXPECT_FALSE(e.reader.isOpen());
}

// The text opens in a spreadsheet: headless conversion to CSV with the UTF-16 import options.
TEST(TextExport, OpensInSpreadsheet) {
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  Exported e;
  e.run(ConversionOptions{}, kTwoChannels, 3);
  // HOME points to the temporary directory, so the program does not use or change the profile of
  // the person running the tests. The filter options set the tab as separator for reading and the
  // comma for writing.
  std::string cmd = "cd '" + e.dir.path().string() +
                    "' && HOME='" + e.dir.path().string() +
                    "' soffice --headless --infilter='Text - txt - csv (StarCalc):9,34,65535,1' --convert-to 'csv:Text - txt - csv (StarCalc):44,34,76,1' s.TXT >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  std::ifstream csv(e.dir / "s.csv");
  std::string all((std::istreambuf_iterator<char>(csv)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("\"\\Variable  2: T2(\u00B0C) \",,\n"), std::string::npos) << all;
  // The cells arrive as numbers: 1.500 in the text comes back as 1.5. The tab at the end of a row
  // adds no fourth column.
  EXPECT_NE(all.find("\n0,1.5,-0.25\n"), std::string::npos) << all;
  EXPECT_NE(all.find("0.02,4.5,-0.75"), std::string::npos) << all;
}

TEST(TextExport, ProcessLocaleTakesNoPart) {
  // The German locale has a decimal comma, which the printf family would follow. setlocale returns
  // null when the locale is not installed.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
  Exported e;
  std::u16string text = e.run(ConversionOptions{}, kTwoChannels, 2);
  // Reset before the checks, so that the tests that run later in this process do not inherit the
  // locale.
  std::setlocale(LC_ALL, "C");
  EXPECT_NE(text.find(u"=  0.010 sec \r\n"), std::u16string::npos);
  EXPECT_TRUE(text.ends_with(u"0.010\t3.000\t-0.500\t\r\n"));
}

// The rows are formatted in chunks on worker threads and written in order: the text is the
// same, byte for byte, whatever the chunk, the thread count and the read size (a few bytes,
// so reads end inside a scan).
TEST(TextExport, ChunkedRowsGiveTheOneThreadText) {
  // Rows of varying length: signs, magnitudes and digit counts change from scan to scan.
  auto value = [](std::uint32_t k, int i) {
    // Spreads the scans over 0 to 200002 without a random source, so each run formats the same
    // numbers.
    const float m = static_cast<float>((k * 7919u + static_cast<std::uint32_t>(i) * 104729u) % 200003u);
    return (i % 2 ? -0.37f : 12.5f) * m / static_cast<float>(1 + k % 5);
  };
  struct File {
    const char* name;
    SeriesHeader header;
    std::uint32_t scans;
  } files[] = {
      {"whole scans", headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}, {u'Q', 3, u""}}, 7), 1001},
      {"second channel on every second scan", headerOf({{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C", 2}}, 3), 777},
  };
  struct Case {
    // Bytes per read and scans per chunk. 7 bytes are less than one scan, 2000 scans are more than
    // either file has, and the last case passes 0 for both scans and workers, which must give the
    // same text too.
    std::size_t read, scans;
    unsigned workers;
  } cases[] = {{7, 1, 3}, {13, 5, 2}, {kSeriesChunk, 64, 4}, {29, 1000, 8}, {31, 2000, 3}, {kSeriesChunk, 0, 0}};
  ConversionOptions fixedWidth;
  fixedWidth.fieldFormat = 0;
  for (const ConversionOptions& o : {ConversionOptions{}, fixedWidth}) {
    for (const File& file : files) {
      SCOPED_TRACE(file.name);
      Exported e;
      writeSeries(e.source, file.header, file.scans, value);
      // The reference: one worker and a chunk larger than either file, so the rows are formatted
      // in one piece.
      ASSERT_EQ(writeTextExport(e.reader, e.source, e.target, o, e.languages.english, {1u << 20, 1}), 0);
      const auto one = readFile(e.target);
      ASSERT_TRUE(one);
      // The one-thread text holds every scan: the last row carries the last scan's time.
      const std::u16string text = readText(e.target);
      // 1000 * 7 ms gives 7.000 for the first file and 776 * 3 ms gives 2.328 for the second.
      const std::uint64_t last = (file.scans - 1) * std::uint64_t{file.header.scanInterval};
      // The text ends with CR LF at size - 2. Searching back from size - 3 skips that one and
      // finds the line end before the last row.
      const std::size_t from = text.rfind(u"\r\n", text.size() - 3);
      ASSERT_NE(from, std::u16string::npos);
      // With fixed width the time has blanks in front of it, so skip them before cutting at the
      // next blank or tab.
      const std::size_t digits = text.find_first_not_of(u' ', from + 2);
      EXPECT_EQ(text.substr(digits, text.find_first_of(u" \t", digits) - digits),
                format(u"%d.%03d", last / 1000, last % 1000));
      for (const Case& c : cases) {
        // A new reader for each case, so that the read size is set before the file is opened and
        // nothing carries over.
        SeriesReader reader;
        reader.chunk = c.read;
        ASSERT_EQ(writeTextExport(reader, e.source, e.target, o, e.languages.english, {c.scans, c.workers}), 0);
        EXPECT_EQ(readFile(e.target), one) << c.read << " " << c.scans << " " << c.workers;
      }
    }
  }
}
