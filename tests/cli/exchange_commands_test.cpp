/*
 * Runs korvamon-cli on small series files built in a temporary directory and checks its export,
 * import, tdm, link and identify commands from outside, by exit status, printed text and the files
 * left behind. Each run goes through the shell, with both output streams redirected to files that
 * are read back afterwards. For the exports, the library's own text export supplies the expected
 * bytes; other results are judged by exporting them again, by their size or by single bytes.
 * Failing runs exit with 2 and put message numbers on the error stream.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/series_reader.h"
#include "korva/series/tdm_export.h"
#include "korva/series/text_export.h"
#include "korva/series/text_import.h"
#include "korva/text.h"
#include "series/series_fixtures.h"

using namespace korva::series::fixtures;
using korva::test::Bytes;
using korva::test::TempDir;

namespace {

struct CliRun {
  int status = -1;
  std::string out, err;
};

// Bytes are taken over undecoded, zero bytes included, so UTF-16 texts and binary series files can
// be compared as strings. A file that cannot be read gives a marker text instead of an empty one.
std::string fileText(const std::filesystem::path& path) {
  auto bytes = korva::readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// korvamon-cli with the arguments, each quoted for the shell.
CliRun korvamonCli(const TempDir& dir, const std::vector<std::string>& args) {
  // There is no change of directory here: a relative path would be taken from the test's own
  // working directory, so callers pass full paths.
  std::string command = KORVAMON_CLI;
  for (const auto& a : args) command += " '" + a + "'";
  command += " >'" + (dir / "out.txt").string() + "' 2>'" + (dir / "err.txt").string() + "'";
  // std::system returns a wait status rather than the exit code: on Linux an exit with 2 arrives
  // as 512, which WEXITSTATUS turns back into 2.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir / "out.txt"), fileText(dir / "err.txt")};
}

// Two channels of series 42 with three scans, negative and rounding values among them.
Bytes series42(std::vector<Channel> channels, std::uint32_t scans = 3) {
  Bytes b = currentHeader({.scanCount = scans, .seriesId = 42, .interval = 10, .comment = u"bench A"}, channels);
  // With two channels, scan 1 holds -1.0005 and 12345679. The large values stay exact in a float
  // because they lie below 2^24 = 16777216, even at scan 5999 with 12351677. Any other channel
  // list gets one value per scan, so it has to consist of a single channel.
  for (std::uint32_t k = 0; k < scans; ++k)
    if (channels.size() == 2) values(b, {-1.0005f * static_cast<float>(k), 12345678.0f + static_cast<float>(k)});
    else values(b, {0.25f * static_cast<float>(k)});
  return b;
}

const std::vector<Channel> kPressures{Channel{.letter = 'P', .numberFlags = 1, .unit = u"bar"},
                                      Channel{.letter = 'P', .numberFlags = 2, .unit = u"bar"}};

TEST(ExchangeCli, ExportWritesWhatTheProgramWrites) {
  TempDir dir;
  const auto mwf = dir.write("a.MWF", series42(kPressures));
  korva::MemoryDebugLog log;
  korva::lang::Language english;
  english.switchTo(korva::lang::English, nullptr, log);
  struct Case {
    std::vector<std::string> options;
    korva::series::ConversionOptions expected;
  };
  // Each option word is paired with the number the library uses for it: --field blank is 1,
  // --field comma is 2. Members not named keep their defaults, and the first case demands that a
  // run without options equals a default ConversionOptions.
  const Case cases[] = {
      {{}, {}},
      {{"--field", "comma", "--decimal", "comma", "--record", "semicolon", "--marking", "semicolon"},
       {.headerMarking = 2, .fieldFormat = 2, .recordFormat = 1, .decimalSign = 1}},
      {{"--layout", "special", "--field", "formatted"}, {.fieldFormat = 0, .dataFormat = 1}},
      {{"--layout", "diadem", "--marking", "none", "--field", "blank"}, {.headerMarking = 0, .fieldFormat = 1, .dataFormat = 2}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args{"export", mwf.string(), "-o", (dir / "cli.TXT").string()};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const CliRun r = korvamonCli(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, (dir / "cli.TXT").string() + "\n");
    korva::series::SeriesReader reader(&log);
    ASSERT_EQ(korva::series::writeTextExport(reader, mwf, dir / "lib.TXT", c.expected, english), 0);
    EXPECT_EQ(fileText(dir / "cli.TXT"), fileText(dir / "lib.TXT")) << c.options.size();
  }
  // Without -o the text goes beside the file under the series name.
  const CliRun r = korvamonCli(dir, {"export", mwf.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  korva::series::SeriesReader reader(&log);
  ASSERT_EQ(korva::series::writeTextExport(reader, mwf, dir / "lib.TXT", {}, english), 0);
  EXPECT_EQ(fileText(dir / "a.TXT"), fileText(dir / "lib.TXT"));
}

TEST(ExchangeCli, ImportReadsTheExportBack) {
  TempDir dir;
  const auto mwf = dir.write("a.MWF", series42(kPressures));
  ASSERT_EQ(korvamonCli(dir, {"export", mwf.string()}).status, 0);
  const CliRun r = korvamonCli(dir, {"import", (dir / "a.TXT").string(), "-o", (dir / "back.MWF").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "back.MWF").string() + "\n");
  // The values, channels and units come back: both export to the same header-less text.
  for (const char* name : {"a", "back"})
    ASSERT_EQ(korvamonCli(dir, {"export", (dir / (std::string(name) + ".MWF")).string(), "--marking", "none", "-o",
                             (dir / (std::string(name) + "-values.TXT")).string()})
                  .status,
              0);
  EXPECT_EQ(fileText(dir / "back-values.TXT"), fileText(dir / "a-values.TXT"));
  // Searches for 12345678 in UTF-16 with the low byte first: eight digits of two bytes make 16.
  // The length has to be given because the literal contains zero bytes and would otherwise end
  // after the 1. Three octal digits per escape keep the following digit out of it.
  EXPECT_NE(fileText(dir / "a-values.TXT").find(std::string("1\0002\0003\0004\0005\0006\0007\0008\000", 16)),
            std::string::npos)
      << "values above 10^7 are written in full";
}

// An editor saves the exported text as 8 bits per character: well above the import's
// chunk, it reads back to the same file as the original.
TEST(ExchangeCli, ImportOfLargeEightBitTextEqualsItsUtf16Original) {
  TempDir dir;
  const auto mwf = dir.write("a.MWF", series42(kPressures, 6000));
  ASSERT_EQ(korvamonCli(dir, {"export", mwf.string(), "--field", "tab", "-o", (dir / "wide.TXT").string()}).status, 0);
  const auto wide = korva::readFile(dir / "wide.TXT");
  ASSERT_TRUE(wide);
  std::vector<std::uint8_t> narrow;
  // Starts past the first two bytes and keeps the low byte of each pair, so 31 00 in hex becomes
  // 31. Dropping a high byte other than 0 would change the character, hence the assertion.
  for (std::size_t i = 2; i + 1 < wide->size(); i += 2) {
    ASSERT_EQ((*wide)[i + 1], 0) << "the export of this series is Latin-1";
    narrow.push_back((*wide)[i]);
  }
  // Makes the import go on past its first chunk; a shorter series would let the comparison below
  // pass without testing that.
  ASSERT_GT(narrow.size(), 2 * korva::series::kTextImportChunk);
  dir.write("narrow.TXT", narrow);
  for (const char* name : {"wide", "narrow"}) {
    const CliRun r = korvamonCli(dir, {"import", (dir / (std::string(name) + ".TXT")).string(), "--field", "tab", "-o",
                                       (dir / (std::string(name) + ".MWF")).string()});
    ASSERT_EQ(r.status, 0) << name << ": " << r.err;
  }
  EXPECT_EQ(fileText(dir / "narrow.MWF"), fileText(dir / "wide.MWF"));
  // A header with four channels takes 780 bytes, as in the link test; two channel records of 40
  // fewer leave 700. Each scan adds two 4-byte floats, giving 700 + 48000 = 48700.
  EXPECT_EQ(fileText(dir / "wide.MWF").size(), 780u - 2 * 40 + 6000 * 8) << "two channels, 6000 scans";
}

TEST(ExchangeCli, ImportReadsTextsExportedInEveryLanguage) {
  TempDir dir;
  const auto mwf = dir.write("a.MWF", series42(kPressures));
  korva::MemoryDebugLog log;
  for (int code = korva::lang::German; code <= korva::lang::Russian; ++code) {
    korva::lang::Language language;
    language.switchTo(code, nullptr, log);
    korva::series::SeriesReader reader(&log);
    const auto text = dir / ("lang" + std::to_string(code) + ".TXT");
    ASSERT_EQ(korva::series::writeTextExport(reader, mwf, text, {}, language), 0);
    const auto back = dir / ("lang" + std::to_string(code) + ".MWF");
    const CliRun r = korvamonCli(dir, {"import", text.string(), "-o", back.string()});
    EXPECT_EQ(r.status, 0) << code << ": " << r.err;
    EXPECT_EQ(fileText(back).size(), fileText(mwf).size()) << code;
  }
}

TEST(ExchangeCli, TdmWritesTheHeaderBesideTheFile) {
  TempDir dir;
  const auto mwf = dir.write("a.MWF", series42(kPressures));
  const CliRun r = korvamonCli(dir, {"tdm", mwf.string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "a.tdm").string() + "\n");
  const std::string xml = fileText(dir / "a.tdm");
  EXPECT_NE(xml.find("<usi:tdm"), std::string::npos);
  EXPECT_NE(xml.find("a.MWF"), std::string::npos) << "the header names the file holding the values";
}

TEST(ExchangeCli, LinkJoinsTheChannelsOfTwoFiles) {
  TempDir dir;
  const auto a = dir.write("a.MWF", series42(kPressures));
  const auto b = dir.write("b.MWF", series42({Channel{.letter = 'P', .numberFlags = 1, .unit = u"bar"},
                                              Channel{.letter = 'T', .numberFlags = 1, .unit = u"\u00B0C"}}));
  // Both inputs have three scans; unequal counts are refused. They share a P channel with
  // numberFlags 1 and are still joined, whereas the same file given twice ends in error 111 in the
  // failures test.
  const CliRun r = korvamonCli(dir, {"link", a.string(), b.string(), "-o", (dir / "c.MWF").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, (dir / "c.MWF").string() + "\n");
  const auto c = korva::readFile(dir / "c.MWF");
  ASSERT_TRUE(c);
  ASSERT_EQ(c->size(), 780u + 3 * 16);  // four channel records, three scans of four values
  // The length is stored low byte first: 780 is 0x030C, so byte 8 holds 12 and byte 9 holds 3, and
  // 12 + 3 * 256 = 780.
  EXPECT_EQ((*c)[8] | (*c)[9] << 8, 780);  // header length
  EXPECT_EQ((*c)[32], 4);                  // channel count
}

// A serial port that does not open says why and names the device: here missing, and held
// by another program with TIOCEXCL.
TEST(IdentifyCli, PortFailureSaysWhyAndNamesTheDevice) {
  TempDir dir;
  const CliRun missing = korvamonCli(dir, {"identify", "--rs232", "/nonexistent"});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(korva::test::messageNumbers(missing.err), "error 139\n") << missing.err;
  EXPECT_NE(missing.err.find("does not exist"), std::string::npos) << missing.err;
  EXPECT_NE(missing.err.find("COM1: /nonexistent"), std::string::npos) << missing.err;

  // A pseudo-terminal takes the place of the serial device. grantpt and unlockpt must come before
  // its slave side is opened, and O_NOCTTY keeps it from becoming the controlling terminal of the
  // test process.
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  const int holder = ::open(slave.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(holder, 0);
  // From here on Linux refuses further opens of the terminal with EBUSY, except for a process with
  // CAP_SYS_ADMIN, so the expected failure needs a run without that privilege.
  ASSERT_EQ(::ioctl(holder, TIOCEXCL), 0);
  // Both descriptors stay open during the run: the holder keeps the exclusive mode in force, and
  // the master keeps the device in existence.
  const CliRun busy = korvamonCli(dir, {"identify", "--rs232", slave});
  ::close(holder);
  ::close(master);
  EXPECT_EQ(busy.status, 2);
  EXPECT_EQ(korva::test::messageNumbers(busy.err), "error 141\n") << busy.err;
  EXPECT_NE(busy.err.find("ModemManager"), std::string::npos) << busy.err;
  EXPECT_NE(busy.err.find("COM1: " + slave), std::string::npos) << busy.err;
}

// Every failure: exit 2 and the message number on stderr, nothing written.
TEST(ExchangeCli, FailuresExitTwoWithTheMessageNumber) {
  TempDir dir;
  const auto a = dir.write("a.MWF", series42(kPressures));
  const auto shorter = dir.write("short.MWF", series42({Channel{.letter = 'T', .numberFlags = 1, .unit = u"K"}}, 2));
  const auto longer = dir.write("long.MWF", series42({Channel{.letter = 'T', .numberFlags = 1, .unit = u"K"}}, 4));
  // Prepares inputs for the table below: plain.TXT has no header, special.TXT has another layout,
  // and a.TXT sits beside a.MWF, so an import without -o would aim at the existing series.
  ASSERT_EQ(korvamonCli(dir, {"export", a.string(), "--marking", "none", "-o", (dir / "plain.TXT").string()}).status, 0);
  ASSERT_EQ(korvamonCli(dir, {"export", a.string(), "--layout", "special", "-o", (dir / "special.TXT").string()}).status, 0);
  ASSERT_EQ(korvamonCli(dir, {"export", a.string()}).status, 0);
  const std::string missing = (dir / "missing.MWF").string(), out = (dir / "out.MWF").string();
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"export", missing, "-o", (dir / "m.TXT").string()}, "error 40\n"},
      {{"import", (dir / "missing.TXT").string(), "-o", out}, "error 2\n"},
      {{"tdm", missing}, "error 40\n"},
      {{"link", missing, a.string(), "-o", out}, "error 40\n"},
      // Unequal scan counts; when the first has more, 112 comes first.
      {{"link", a.string(), shorter.string(), "-o", out}, "error 112\nerror 111\n"},
      {{"link", a.string(), longer.string(), "-o", out}, "error 111\n"},
      {{"link", a.string(), a.string(), "-o", out}, "error 111\n"},
      // Texts without the Standard header are not read back.
      {{"import", (dir / "plain.TXT").string(), "-o", out}, "error 65\n"},
      {{"import", (dir / "special.TXT").string(), "-o", out}, "error 65\n"},
      // Named after the text, the target would replace a.MWF.
      {{"import", (dir / "a.TXT").string()}, "error 69\n"},
  };
  const auto original = korva::readFile(a);
  for (const Case& c : cases) {
    const CliRun r = korvamonCli(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1];
    // The numbers are compared as a whole, so a further message, a wrong order or a number without
    // its text fails as well.
    EXPECT_EQ(korva::test::messageNumbers(r.err), c.err) << c.args[0] << " " << c.args[1];
    EXPECT_FALSE(std::filesystem::exists(out)) << c.args[0] << " " << c.args[1];
  }
  EXPECT_EQ(korva::readFile(a), original);
  EXPECT_FALSE(std::filesystem::exists(dir / "missing.tdm"));

  // Individual scan rates cannot be described as full records: said so, no header.
  const auto divided = dir.write("divided.MWF", series42({Channel{.letter = 'T', .numberFlags = 1, .unit = u"K",
                                                                  .divisor = 2}}));
  const CliRun r = korvamonCli(dir, {"tdm", divided.string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(korva::test::messageNumbers(r.err), "error 122\n") << "the wrong kind of file, with its number";
  // The number names just the kind of failure; the reason is in the text, converted to UTF-8 to
  // match the captured bytes.
  EXPECT_NE(r.err.find(korva::toUtf8(korva::series::tdmRefusalText(korva::lang::English,
                                                                    korva::series::TdmRefusal::IndividualRates).text)),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "divided.tdm"));
}

}  // namespace
