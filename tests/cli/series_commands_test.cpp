/*
 * Runs korvamon-cli as a separate process on small series files and checks what a user or script
 * sees: the exit status, the text on standard output and the numbered message on standard error.
 * Each test builds a file in memory from a fixture header and scan values, writes it to a
 * temporary directory and passes its path to cli(). Successful runs are compared with literal text
 * or searched for parts of it, while failures are identified by status and message number. The
 * conversion commands rewrite their input, so the steps within those tests build on each other and
 * must keep their order.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <limits>
#include <sstream>

#include "cli/cli_messages.h"
#include "series/series_fixtures.h"

using namespace korva::series::fixtures;
using korva::test::Bytes;

namespace {

// The status stays -1 if the command could not be started or did not exit normally, which no test
// accepts as a result.
struct Result {
  int status = -1;
  std::string out, err;
};

// Runs korvamon-cli with the arguments (each quoted for the shell).
Result cli(const korva::test::TempDir& dir, const std::vector<std::string>& args) {
  std::string command = KORVAMON_CLI;
  for (const auto& a : args) {
    std::string quoted = "'";
    // A quote inside an argument ends the quoted string, adds an escaped quote and starts it
    // again, so the shell passes the argument on unchanged.
    for (char c : a) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    command += " " + quoted + "'";
  }
  auto errPath = dir / "stderr.txt";
  command += " 2>'" + errPath.string() + "'";
  Result r;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return r;
  // The pipe is read to its end before pclose. A command that writes more than the pipe holds
  // would otherwise block or be cut off.
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the command to end, so stderr.txt is complete when it is read below.
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream err(errPath);
  std::stringstream ss;
  ss << err.rdbuf();
  r.err = ss.str();
  return r;
}

}  // namespace

TEST(InfoCommand, JsonHasEveryField) {
  korva::test::TempDir dir;
  // The values are chosen to show each conversion: the origin 'X' prints as 88, the number flags
  // 0x23 as 35 and, with the letter A, as the designation AA3. The comment holds quotes, a
  // backslash, a line break, a degree sign and a control character, each of which takes its own
  // path through the JSON output.
  Bytes b = currentHeader({.origin = 'X', .scanCount = 2, .seriesId = 42, .internalMark = 3, .interval = 1500,
                           .rangesValid = 1, .flags = 1, .comment = u"a \"q\" \\ \r\n\u00B0\x01"},
                          {Channel{.letter = 'A', .numberFlags = 0x23, .unit = u"V", .divisor = 2,
                                   .instrumentWord = 9, .sourcePosition = 1, .minimum = -0.5f, .maximum = 1e7f},
                           Channel{.letter = 'p', .numberFlags = 0x41, .unit = u"bar"}});
  values(b, {1.5f, 2});
  values(b, {3});
  auto path = dir.write("a.MWF", b);
  Result r = cli(dir, {"info", "--json", path.string()});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"layout\":\"current\",\"version_mark\":96,\"origin_mark\":88,\"revision\":3,\"header_length\":700,"
            "\"date\":\"05.03.2013   9:07\",\"scan_count\":2,\"series_id\":42,\"internal_mark\":3,"
            "\"scan_interval\":1500,\"microseconds\":true,\"ranges_valid\":true,"
            "\"comment\":\"a \\\"q\\\" \\\\ \\r\\n\xC2\xB0\\u0001\",\"channels\":["
            "{\"designation\":\"AA3\",\"label\":\"AA3(V) \",\"letter\":\"A\",\"number_flags\":35,\"unit\":\"V\","
            "\"divisor\":2,\"instrument_word\":9,\"source_position\":1,\"min\":-0.5,\"max\":1e+07},"
            "{\"designation\":\"\xC3\xB5p1\",\"label\":\"\xC3\xB5p1(bar) \",\"letter\":\"p\",\"number_flags\":65,"
            "\"unit\":\"bar\",\"divisor\":1,\"instrument_word\":0,\"source_position\":0,\"min\":0,\"max\":0}]}\n");
  Result text = cli(dir, {"info", path.string()});
  EXPECT_EQ(text.status, 0);
  EXPECT_NE(text.out.find("AA3(V)"), std::string::npos);
}

TEST(InfoAndDump, EveryLayout) {
  korva::test::TempDir dir;
  std::vector<Channel> two = {Channel{.letter = 'P', .numberFlags = 1}, Channel{.letter = 'T', .numberFlags = 2}};
  Bytes oldest = oldestHeader(100, two);
  // The integer is followed by its number of decimal places: -1234 with 2 is -12.34, 5 with 1 is
  // 0.5, 7 with 0 is 7 and 1 with 3 is 0.001. These are the same two scans that the other layouts
  // store as floats.
  oldestValue(oldest, -1234, 2);
  oldestValue(oldest, 5, 1);
  oldestValue(oldest, 7, 0);
  oldestValue(oldest, 1, 3);
  // These eight bytes follow the second scan and must not show up as a third one in the dump.
  oldest.u32(0xFFFFFFFF).u32(0);
  // Takes the header by value and appends to that copy. The single byte at the end must not count
  // as a scan.
  auto withScans = [](Bytes b) {
    values(b, {-12.34f, 0.5f});
    values(b, {7, 0.001f});
    b.u8(0xAB);  // garbage shorter than a scan
    return b;
  };
  struct Case {
    const char* layout;
    Bytes bytes;
  };
  const Case cases[] = {
      {"dos-oldest", oldest},
      {"dos5", withScans(dos5Header({}, two))},
      {"win2", withScans(win2Header({.version = 0x60, .origin = 'Z'}, two))},
      {"win3-4", withScans(win34Header({.version = 0x40}, two))},
      {"current", withScans(currentHeader({}, two))},
  };
  for (const Case& c : cases) {
    auto path = dir.write("f.MWF", c.bytes);
    Result info = cli(dir, {"info", "--json", path.string()});
    EXPECT_EQ(info.status, 0) << c.layout << info.err;
    EXPECT_NE(info.out.find(std::string("{\"layout\":\"") + c.layout + "\""), std::string::npos) << info.out;
    Result dump = cli(dir, {"dump", path.string()});
    EXPECT_EQ(dump.status, 0) << c.layout;
    // One expected text serves all five layouts. It also fixes the short number format: the float
    // nearest to -12.34 prints as -12.34, without the digits of its binary rounding.
    EXPECT_EQ(dump.out, "-12.34\t0.5\n7\t0.001\n") << c.layout;
  }
}

TEST(InfoAndDump, FailuresPrintTheMessageNumber) {
  korva::test::TempDir dir;
  // With `--json` a failure appears on both streams: as an object on standard output for a script,
  // and as the numbered message on standard error.
  Result missing = cli(dir, {"info", "--json", (dir / "none.MWF").string()});
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "{\"error\": 40}\n");
  EXPECT_EQ(korva::test::messageNumbers(missing.err), "error 40\n");
  // The header claims no channels although one is described, which the reader refuses with 77.
  auto bad = dir.write("bad.MWF", currentHeader({.channelCount = 0}, {Channel{}}));
  Result dump = cli(dir, {"dump", bad.string()});
  EXPECT_EQ(dump.status, 2);
  EXPECT_EQ(korva::test::messageNumbers(dump.err), "error 77\n");
  // The version 0x61 is one above the 0x60 of the current layout.
  auto unknown = dir.write("v.MWF", currentHeader({.version = 0x61}, {Channel{}}));
  EXPECT_EQ(korva::test::messageNumbers(cli(dir, {"info", unknown.string()}).err), "error 127\n");
}

TEST(ConversionCommands, UpgradeThenVersion4Copy) {
  korva::test::TempDir dir;
  Bytes old = oldestHeader(100, {Channel{.letter = 'P', .numberFlags = 1}, Channel{.letter = 'T', .numberFlags = 2},
                                 Channel{.letter = 'Q', .numberFlags = 3}});
  // The raw value is 100 * k + i with one decimal place, so scan 1 of the third channel is 102 and
  // reads 10.2.
  for (int k = 1; k <= 3; ++k)
    for (int i = 0; i < 3; ++i) oldestValue(old, static_cast<std::int16_t>(100 * k + i), 1);
  auto path = dir.write("RUN.MWF", old);
  // One unit is given by designation (T2) and one by a bare number, which here leads to Q3. P1
  // gets no unit on the command line, so its "bar" has to come from the program's own proposal.
  Result up = cli(dir, {"upgrade-dos", path.string(), "--comment", "from DOS", "--unit", "T2=K", "--unit", "3=m3/h"});
  ASSERT_EQ(up.status, 0) << up.err;
  EXPECT_TRUE(std::filesystem::exists(dir / "RUN.MW$"));
  Result info = cli(dir, {"info", "--json", path.string()});
  EXPECT_NE(info.out.find("\"comment\":\"from DOS\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"label\":\"P1(bar) \""), std::string::npos) << "proposed unit: " << info.out;
  EXPECT_NE(info.out.find("\"label\":\"T2(K) \""), std::string::npos);
  EXPECT_NE(info.out.find("\"label\":\"Q3(m3/h) \""), std::string::npos);
  // The same text is expected after the upgrade and again after the version 4 copy, so neither
  // step may alter a value.
  const std::string scans = "10\t10.1\t10.2\n20\t20.1\t20.2\n30\t30.1\t30.2\n";
  EXPECT_EQ(cli(dir, {"dump", path.string()}).out, scans);

  // Works on the file that the upgrade has just replaced; the original layout is by now only in
  // RUN.MW$.
  Result copy = cli(dir, {"v4copy", path.string(), "--comment", "copied"});
  ASSERT_EQ(copy.status, 0) << copy.err;
  info = cli(dir, {"info", "--json", path.string()});
  EXPECT_NE(info.out.find("\"layout\":\"win3-4\""), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("\"header_length\":412"), std::string::npos);
  EXPECT_NE(info.out.find("\"comment\":\"copied\""), std::string::npos);
  EXPECT_EQ(cli(dir, {"dump", path.string()}).out, scans);

  // The file is now in the win3-4 layout, which this upgrade refuses with 126.
  EXPECT_EQ(korva::test::messageNumbers(cli(dir, {"upgrade-dos", path.string()}).err), "error 126\n");
  EXPECT_EQ(cli(dir, {"upgrade-dos", (dir / "RUN2.MWF").string()}).status, 2);
  // RUN.MW$ was seen to exist above, so 40 does not stand for a missing file here.
  Result kept = cli(dir, {"upgrade-dos", (dir / "RUN.MW$").string()});
  EXPECT_EQ(korva::test::messageNumbers(kept.err), "error 40\n") << "the kept old file is never converted in place";
  EXPECT_TRUE(std::filesystem::exists(dir / "RUN.MW$"));
}

TEST(ConversionCommands, UpgradeDos5) {
  korva::test::TempDir dir;
  // The channel carries only the unit number 1, and the upgrade has to turn it into the text
  // "bar". Both values are exact in binary, so the dump shows them without rounding.
  Bytes b = dos5Header({.scanCount = 2}, {Channel{.letter = 'P', .numberFlags = 1, .unitNumber = 1}});
  values(b, {1.25f});
  values(b, {2.5f});
  auto path = dir.write("D5.MWF", b);
  ASSERT_EQ(cli(dir, {"upgrade-dos5", path.string()}).status, 0);
  Result info = cli(dir, {"info", "--json", path.string()});
  EXPECT_NE(info.out.find("\"layout\":\"current\""), std::string::npos);
  EXPECT_NE(info.out.find("\"unit\":\"bar\""), std::string::npos);
  EXPECT_EQ(cli(dir, {"dump", path.string()}).out, "1.25\n2.5\n");
}

TEST(StatsCommand, TextAndJsonOfEveryChannel) {
  korva::test::TempDir dir;
  Bytes b = currentHeader({}, {Channel{.letter = 'p', .numberFlags = 1}, Channel{.letter = 'Q', .numberFlags = 2}});
  // For p1 the values 1, 2, 3 and 4 give the mean 2.5 and the square mean sqrt(30 / 4) = 2.7386.
  // The deviation divides by n - 1: sqrt(5 / 3) = 1.2910. For Q2 the values -1, 0, 0 and 5 give 1,
  // sqrt(26 / 4) = 2.5495 and sqrt(22 / 3) = 2.7080.
  values(b, {1, -1});
  values(b, {2, 0});
  values(b, {3, 0});
  values(b, {4, 5});
  auto path = dir.write("run.MWF", b);
  Result text = cli(dir, {"stats", path.string()});
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out,
            "Data file:  run\n \n"
            " Var.   Minimum   Maximum  Arithm.m  Square.m Stand.dev\n"
            " p1      1.000     4.000     2.500     2.739    1.2910\n"
            " Q2     -1.000     5.000     1.000     2.550    2.7080\n");
  Result json = cli(dir, {"stats", "--json", path.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "[{\"designation\":\"p1\",\"min\":1,\"max\":4,\"mean\":2.5,\"square_mean\":2.738613,\"std\":1.2909944},"
            "{\"designation\":\"Q2\",\"min\":-1,\"max\":5,\"mean\":1,\"square_mean\":2.5495098,\"std\":2.7080128}]\n");
}

TEST(StatsCommand, FailuresExitTwoWithTheMessageNumber) {
  korva::test::TempDir dir;
  // A header without scans has nothing to evaluate: number 28, and no output even with `--json`.
  auto empty = dir.write("empty.MWF", currentHeader({}, {Channel{}}));
  Bytes cut = currentHeader({}, {Channel{}});
  values(cut, {2});
  // Only the 2 before this NaN counts. With a single value, n - 1 is zero, and the expected
  // deviation is 0 rather than the result of a division by zero.
  values(cut, {std::numeric_limits<float>::quiet_NaN()});
  auto bad = dir.write("bad.MWF", cut);
  struct Case {
    std::vector<std::string> args;
    std::string err, out;
  } cases[] = {
      {{"stats", (dir / "none.MWF").string()}, "error 40\n", ""},
      {{"stats", "--json", empty.string()}, "error 28\n", ""},
      // The scans before the bad value are still shown.
      {{"stats", "--json", bad.string()}, "error 44\n",
       "[{\"designation\":\"P1\",\"min\":2,\"max\":2,\"mean\":2,\"square_mean\":2,\"std\":0}]\n"},
  };
  for (const Case& c : cases) {
    Result r = cli(dir, c.args);
    EXPECT_EQ(r.status, 2) << c.args.back();
    EXPECT_EQ(korva::test::messageNumbers(r.err), c.err) << c.args.back();
    // Output may accompany a failure, so a script has to look at the status and not only at
    // whether something was printed.
    EXPECT_EQ(r.out, c.out) << c.args.back();
  }
  Result usage = cli(dir, {"stats", "--csv", empty.string()});
  EXPECT_EQ(usage.status, 2);
  EXPECT_NE(usage.err.find("usage: korvamon-cli stats"), std::string::npos);
}

TEST(TbfCommand, ReadsEveryLayoutAndTellsTheFit) {
  korva::test::TempDir dir;
  // The oldest layout: title from byte 0 (31 bytes), 12 columns of 44 bytes.
  Bytes old;
  old.text8("Run", 31);
  // Only the columns 0 and 2 have content. A column takes 11 + 31 + 2 = 44 bytes, so the file has
  // 31 + 12 * 44 = 559. The blank column 1 is still listed because a used one follows it, while
  // the nine blank ones at the end are left out.
  for (int i = 0; i < 12; ++i)
    old.text8(i == 0 ? "[sec]" : i == 2 ? "Flow" : "", 11).text8(i == 0 ? "t" : i == 2 ? "Q2*2" : "", 31).u16(3);
  ASSERT_EQ(old.size(), 559u);
  auto tbf = dir.write("old.TBF", old);
  // The formula Q2*2 needs the channel Q2, which a.MWF has and b.MWF lacks.
  Bytes mwf = currentHeader({}, {Channel{.letter = 'p', .numberFlags = 1}, Channel{.letter = 'Q', .numberFlags = 2}});
  values(mwf, {1, 2});
  auto fitting = dir.write("a.MWF", mwf);
  auto other = dir.write("b.MWF", currentHeader({}, {Channel{.letter = 'p', .numberFlags = 1}}));
  Result json = cli(dir, {"tbf", "--json", tbf.string(), "--fits", fitting.string()});
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"layout\":\"TBF: version WIN 2.x\",\"version\":\"\\\"\",\"title\":\"Run\",\"columns\":["
            "{\"heading\":\"[sec]\",\"formula\":\"t\",\"decimals\":3},{\"heading\":\"\",\"formula\":\"\",\"decimals\":3},"
            "{\"heading\":\"Flow\",\"formula\":\"Q2*2\",\"decimals\":3}],\"fits\":true}\n");
  Result text = cli(dir, {"tbf", tbf.string(), "--fits", other.string()});
  // A file that does not fit is an answer and not a failure, so the status is 0.
  EXPECT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Fits " + other.string() + ": no\n"), std::string::npos) << text.out;
  // A file that can be read but is not accepted gives 51, while one that does not exist gives 50.
  auto cut = dir.write("cut.TBF", std::vector<std::uint8_t>(1065, 0));
  Result refused = cli(dir, {"tbf", cut.string()});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(korva::test::messageNumbers(refused.err), "error 51\n");
  EXPECT_EQ(korva::test::messageNumbers(cli(dir, {"tbf", (dir / "none.TBF").string()}).err), "error 50\n");
}

// A command line a command cannot take shows what it expects and the numbered reason, so a
// script sees the failure the same way as every other one.
TEST(UsageErrors, PrintTheUsageAndMessage170AndExitTwo) {
  korva::test::TempDir dir;
  // The file is valid, so where it is named the arguments around it are the only reason to refuse.
  auto mwf = dir.write("a.MWF", currentHeader({}, {Channel{}}));
  struct Case {
    std::vector<std::string> args;
    std::string usage;  // what the usage line starts with
  } cases[] = {
      {{}, "usage: korvamon-cli COMMAND"},
      {{"frobnicate"}, "unknown command 'frobnicate'"},
      {{"info"}, "usage: korvamon-cli info"},
      {{"info", mwf.string(), "extra"}, "usage: korvamon-cli info"},
      {{"dump"}, "usage: korvamon-cli dump"},
      {{"stats", "--csv", mwf.string()}, "usage: korvamon-cli stats"},
      {{"tbf"}, "usage: korvamon-cli tbf"},
      {{"export", mwf.string(), "--layout", "fancy"}, "usage: korvamon-cli export"},
      {{"import"}, "usage: korvamon-cli import"},
      {{"link", mwf.string()}, "usage: korvamon-cli link"},
      {{"tdm"}, "usage: korvamon-cli tdm"},
      {{"upgrade-dos"}, "usage: korvamon-cli upgrade-dos"},
      {{"upgrade-dos5"}, "usage: korvamon-cli upgrade-dos5"},
      {{"v4copy"}, "usage: korvamon-cli v4copy"},
      {{"plot", mwf.string(), "-o", (dir / "a.bmp").string()}, "usage: korvamon-cli plot"},
      {{"plot", mwf.string(), "--size", "big", "-o", (dir / "a.png").string()}, "usage: korvamon-cli plot"},
      {{"identify"}, "usage: korvamon-cli identify"},
      {{"identify", "--rs232"}, "usage: korvamon-cli identify"},
      {{"readout", "--usb"}, "usage: korvamon-cli readout"},
      {{"readout", "--usb", "--series", "0"}, "usage: korvamon-cli readout"},
      {{"online", "--usb", "--minutes", "1"}, "usage: korvamon-cli online"},
  };
  for (const Case& c : cases) {
    // front() on an empty vector is undefined, and the first case has no arguments.
    const std::string name = c.args.empty() ? "(none)" : c.args.front() + " ...";
    Result r = cli(dir, c.args);
    EXPECT_EQ(r.status, 2) << name;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << name << "\n" << r.err;
    // The single number 170 also shows that the readout and online cases end without a message
    // about a device.
    EXPECT_EQ(korva::test::messageNumbers(r.err), "error 170\n") << name << "\n" << r.err;
    EXPECT_EQ(r.out, "") << name;
  }
  // Help asked for is no failure.
  Result help = cli(dir, {"--help"});
  // Requested help goes to standard output with status 0, while the same usage line after a
  // mistake goes to standard error with status 2.
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_NE(help.out.find("usage: korvamon-cli COMMAND"), std::string::npos);
}
