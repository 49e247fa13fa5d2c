// korvamon-cli against the demo connection: the simulated instrument the program offers as its
// "demo" port, reached in-process, with no device and no simulator program running.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"

using korva::test::TempDir;

namespace {

// Result of one finished run. The status begins at -1, outside the 0 to 255 of an exit code, so it
// cannot pass for success or for the failure code 2.
struct CliRun {
  int status = -1;
  std::string out, err;
};

// An unreadable file gives a marker text instead of an empty string, which keeps a run that
// printed nothing apart from one whose output file is absent.
std::string fileText(const std::filesystem::path& path) {
  auto bytes = korva::readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<missing>");
}

// Changes into the temporary directory first, so bare names such as FIRST.MWF land there;
// KORVAMON_CLI must therefore still resolve after the cd. The single quotes keep blanks inside an
// argument, but an argument must not itself contain a single quote.
CliRun cli(const TempDir& dir, const std::vector<std::string>& args) {
  std::string command = "cd '" + dir.path().string() + "' && " + KORVAMON_CLI;
  for (const auto& a : args) command += " '" + a + "'";
  command += " >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir / "out.txt"), fileText(dir / "err.txt")};
}

struct SeriesFacts {
  int rc = -1;
  int channels = 0;
  std::uint32_t scans = 0;
};

// On a failed open the counts stay 0 and rc carries the result, so callers check rc before the
// counts. The scan count is what the walk over the scans returns; its visitor ignores the values.
SeriesFacts facts(const std::filesystem::path& file) {
  korva::series::SeriesReader reader;
  SeriesFacts f;
  f.rc = korva::series::openSeries(reader, file);
  if (f.rc != 0) return f;
  f.channels = reader.channelCount;
  f.scans = korva::series::forEachScan(reader, [](std::uint32_t, const korva::series::ScanValues&) { return true; });
  korva::series::closeSeries(reader);
  return f;
}

}  // namespace

TEST(DemoConnection, IdentifiesTheSimulatedInstrumentEitherWay) {
  TempDir dir;
  const korva::sim::SimInstrument demo = korva::sim::stativa27Online();
  for (const std::vector<std::string>& connection : {std::vector<std::string>{"--demo"}, {"--rs232", "demo"}}) {
    std::vector<std::string> args = {"identify"};
    args.insert(args.end(), connection.begin(), connection.end());
    args.push_back("--json");
    const CliRun r = cli(dir, args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("\"owner\":\"" + demo.owner.value_or("") + "\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"serial\":" + std::to_string(demo.serialNumber.value_or(0))), std::string::npos) << r.out;
  }
}

TEST(DemoConnection, ReadsOutTheSeriesItLists) {
  TempDir dir;
  const CliRun list = cli(dir, {"readout", "--demo", "--list"});
  ASSERT_EQ(list.status, 0) << list.err;
  // "  1  NAME ...  250 scans   3 channels": the first series and what the list says of it.
  std::smatch m;
  // The dot does not cross a line end, so both numbers come from one row. The blank before the
  // first group matters: without it the greedy .* would swallow 25 of 250 and leave only 0 to
  // capture.
  ASSERT_TRUE(std::regex_search(list.out, m, std::regex(R"(^ +1 .* (\d+) scans +(\d+) channels)"))) << list.out;
  const std::uint32_t scans = static_cast<std::uint32_t>(std::stoul(m[1]));
  const int channels = std::stoi(m[2]);

  const CliRun read = cli(dir, {"readout", "--demo", "--series", "1", "-o", "FIRST.MWF"});
  ASSERT_EQ(read.status, 0) << read.err;
  const SeriesFacts f = facts(dir / "FIRST.MWF");
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.scans, scans);
  EXPECT_EQ(f.channels, channels);
  EXPECT_TRUE(std::filesystem::exists(dir / "FIRST.MWI"));

  // A series the instrument does not have is a failure with its message, and leaves no file.
  const CliRun missing = cli(dir, {"readout", "--demo", "--series", "99", "-o", "NONE.MWF"});
  EXPECT_EQ(missing.status, 2) << missing.err;
  EXPECT_NE(missing.err.find("error "), std::string::npos) << missing.err;
  EXPECT_FALSE(std::filesystem::exists(dir / "NONE.MWF"));
}

TEST(DemoConnection, RecordsOnlineFromTheDemoInstrument) {
  TempDir dir;
  const korva::sim::SimInstrument demo = korva::sim::stativa27Online();
  ASSERT_TRUE(demo.online);
  const CliRun r = cli(dir, {"online", "--demo", "--factor", "10", "--seconds", "1", "-o", "ONLINE.MWF"});
  ASSERT_EQ(r.status, 0) << r.err;
  const SeriesFacts f = facts(dir / "ONLINE.MWF");
  ASSERT_EQ(f.rc, 0);
  EXPECT_EQ(f.channels, static_cast<int>(demo.online->channels.size()));
  // The simulated instrument fixes the channel count, but how many scans arrive depends on how the
  // one-second run goes, so one is enough.
  EXPECT_GE(f.scans, 1u);
}
