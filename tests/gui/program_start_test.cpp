// The built program started as a user starts it: a fresh configuration directory, the
// environment of the run, a journey through --script; what it leaves behind is checked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "korva/app/options_record.h"
#include "korva/app/start_record.h"
#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/conversion_options.h"
#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "korva/series/text_export.h"
#include "korva/test_support.h"
#include "korva/text.h"

using namespace korva;

namespace {

// status is the exit code of the run, or -1 when the program did not end by itself, as after a
// signal. err holds what it wrote to stderr, which the tests also print when a check fails.
struct ProgramRun {
  int status = -1;
  std::string err;
};

// A file that readFile cannot deliver comes back as empty text, so a run without an err.txt still
// gives a usable ProgramRun.
std::string fileText(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// korvamon --script with `journey` in `dir`, KORVAMON_CONFIG_DIR=dir/config, no display,
// `environment` ("NAME=value ...", quoted for the shell) and `arguments` before --script.
ProgramRun korvamon(const test::TempDir& dir, const std::string& journey, const std::string& environment = {},
             const std::string& arguments = {}) {
  { std::ofstream(dir / "journey.txt") << journey; }
  // The cd makes the relative names journey.txt, err.txt and any archive in `arguments` lie in the
  // test's own directory. Removing the display variables keeps the result independent of the
  // desktop the tests run on. The temporary stream above has closed the journey by now, so the
  // program reads it whole.
  const std::string command = "cd '" + dir.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              "KORVAMON_CONFIG_DIR='" + (dir / "config").string() + "' " + environment + " '" +
                              KORVAMON_PROGRAM + "' " + arguments + " --script journey.txt 2>err.txt >/dev/null";
  // std::system returns a wait status, not the exit code: on Linux an exit with 1 arrives as 256,
  // and WEXITSTATUS turns it back into 1.
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(dir / "err.txt")};
}

}  // namespace

// Writes three record files with one field set in each, starts the program on a configuration
// directory that does not exist yet, and compares what appears there with the old files. A second
// run then shows that the takeover happens once.
TEST(ProgramStart, TakesOverTheSettingsOfAnOlderInstallation) {
  test::TempDir dir;
  std::filesystem::create_directory(dir / "old");
  app::StartRecord start;
  start.layout = 4;
  const auto startImage = app::encodeStartRecord(start);
  dir.write("old/" + std::string(app::kStartFile), {startImage.begin(), startImage.end()});
  app::OptionsRecord options;
  options.disableAutoConnect = 1;
  const auto optionsImage = app::encodeOptionsRecord(options);
  const auto oldOptions = dir.write("old/" + std::string(app::kOptionsFile), {optionsImage.begin(), optionsImage.end()});
  series::ConversionOptions conversion;
  conversion.fieldFormat = 2;
  const auto conversionImage = series::encodeConversionOptions(conversion);
  dir.write("old/" + std::string(series::kConversionOptionsFile), {conversionImage.begin(), conversionImage.end()});

  // Only the environment variable names the old directory. The journey just quits, so whatever
  // stands in config afterwards comes from start-up and closing.
  const ProgramRun r = korvamon(dir, "quit\n", "KORVAMON_IMPORT_DIR='" + (dir / "old").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto config = dir / "config";
  struct stat st {};
  ASSERT_EQ(::stat(config.c_str(), &st), 0);
  // The mask drops the file type bits that stat reports along with the permissions. 0700 leaves
  // the directory to its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // Compared byte for byte after the program has closed, so neither the takeover nor the closing
  // may change the options record.
  EXPECT_EQ(readFile(config / app::kOptionsFile), readFile(oldOptions));
  ASSERT_EQ(::stat((config / app::kOptionsFile).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the options hold the instrument's password";
  EXPECT_EQ(fileText(config / series::kConversionOptionsFile), fileText(dir / "old" / series::kConversionOptionsFile));
  // The program ran with the layout it took over and wrote it back when it closed.
  EXPECT_EQ(app::readStartRecord(config).layout, 4);
  EXPECT_TRUE(std::filesystem::exists(dir / "old" / app::kStartFile)) << "the old files stay";

  // Once the directory exists it is the user's: nothing is taken over again.
  std::filesystem::remove(config / series::kConversionOptionsFile);
  // The import directory is named again and still holds the conversion options. The file removed
  // above would therefore come back if the takeover looked at single files instead of at the
  // existence of config.
  ASSERT_EQ(korvamon(dir, "quit\n", "KORVAMON_IMPORT_DIR='" + (dir / "old").string() + "'").status, 0);
  EXPECT_FALSE(std::filesystem::exists(config / series::kConversionOptionsFile));
}

// What the start-up reports is seen by the journey: on stderr with its text (German, the
// language of a new installation), and for expect-message.
TEST(ProgramStart, StartUpMessagesReachTheJourney) {
  // Each case causes one message during start-up. `text` is what stderr must contain, with the
  // number in front, and `message` is the number the journey waits for.
  struct Case {
    const char* what;
    std::string arguments;
    bool damagedRs485;
    int message;
    std::string text;
  } cases[] = {
      {"a missing archive named on the command line", "'talk.KRW'", false, 71,
       "message 71: Die Archivdatei kann nicht geöffnet werden."},
      {"a damaged RS485 configuration", "", true, 125,
       "message 125: Die RS485- Konfigurationsdatei hat eine falsche Größe und wurde nicht verwendet."},
  };
  for (const Case& c : cases) {
    // Adds the case's description to each failure inside the loop, since the checks themselves are
    // the same for both cases.
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    // The damaged file has to be in place before the program starts, so config is created here
    // rather than by the run. The expected message complains about the size, which is 5000 bytes
    // here.
    if (c.damagedRs485) {
      std::filesystem::create_directory(dir / "config");
      dir.write("config/KORVAmon_konf.sys", std::vector<std::uint8_t>(5000, 0x41));
    }
    // expect-message is the first line of the journey, so the message has already been reported
    // when the line is carried out. It must have been kept for the journey until then.
    const ProgramRun r = korvamon(dir, "expect-message " + std::to_string(c.message) + "\nquit\n", "", c.arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
  }
}

// Goes from a series to a German text and back: the series is written and exported here, the
// program imports the text under its English interface, and the new series is compared with the
// header it began with.
TEST(ProgramImport, TextOfAnotherLanguageAndTheLineNotUnderstood) {
  // The English interface reads a text exported under the German one; a text without the
  // header is refused with 65 naming its first line.
  test::TempDir dir;
  std::filesystem::create_directory(dir / "config");
  app::OptionsRecord options;
  // A new installation would start in German, so the options are written before the run to make
  // the interface English.
  options.language = lang::English;
  ASSERT_TRUE(app::writeOptionsRecord(dir / "config", options));
  MemoryDebugLog log;
  lang::Language german;
  german.switchTo(lang::German, nullptr, log);
  series::SeriesHeader h = series::newSeriesHeader({2024, 3, 12, 10, 15}, std::nullopt, u"");
  h.scanInterval = 10;
  h.channelCount = 1;
  // The length depends on the number of channels, so it has to be computed for the same count that
  // channelCount holds.
  h.headerLength = series::currentHeaderLength(1);
  h.channels[0].letter = u'P';
  h.channels[0].numberFlags = 1;
  h.channels[0].unit = u"bar";
  {
    series::SeriesWriter w;
    ASSERT_EQ(w.create(dir / "pump.MWF", h), 0);
    // Scans are numbered from 1; the three values are 0.5, 1.0 and 1.5.
    for (std::uint32_t k = 1; k <= 3; ++k) ASSERT_EQ(w.writeScan(k, std::vector<float>{0.5f * static_cast<float>(k)}), 0);
    ASSERT_EQ(series::finishSeries(w, 3, true), 0);
  }
  series::SeriesReader reader;
  ASSERT_EQ(series::writeTextExport(reader, dir / "pump.MWF", dir / "german.TXT", {}, german), 0);
  // From here on the text is the only form of the series left in the directory.
  std::filesystem::remove(dir / "pump.MWF");
  // A tab-separated table that starts directly with its column titles, without the header an
  // export has. Its first line, without the line end, is what the refusal must quote.
  dir.write("plain.TXT", {'T', 'i', 'm', 'e', '\t', 'P', '1', '\r', '\n', '0', '.', '0', '\t', '1', '.', '5', '\r', '\n'});

  // Each on-file line stands before its command, so that the answer is ready when the command asks
  // for a file. The readable text comes first and the refused one second, which leaves message 65
  // to the second import.
  const ProgramRun r = korvamon(dir, "on-file \"" + (dir / "german.TXT").string() + "\"\ncommand 32828\n" +
                                         "on-file \"" + (dir / "plain.TXT").string() + "\"\ncommand 32828\n" +
                                         "expect-message 65\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  series::SeriesReader back;
  // The imported series takes the name of the text: german.TXT becomes german.MWF beside it.
  ASSERT_EQ(series::openSeries(back, dir / "german.MWF"), 0) << r.err;
  EXPECT_EQ(back.header.date, h.date);
  EXPECT_EQ(back.header.scanCount, 3u);
  series::closeSeries(back);
  EXPECT_NE(r.err.find("Line not understood: \"Time\tP1\""), std::string::npos) << r.err;
  // A refused text must not leave a begun series behind.
  EXPECT_FALSE(std::filesystem::exists(dir / "plain.MWF"));
}

TEST(ProgramStart, StandardDirectoriesAreKeptWithTheirFinalSeparator) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "series" / "pump");
  const std::string chosen = (dir / "series" / "pump").string();
  const ProgramRun r = korvamon(dir, "on-dialog 192 set 1695 \"" + chosen + "/*\"; press 1; press 1\ncommand 32848\n"
                                     "on-dialog 192 set 1695 \"" + chosen + "/*\"; press 1; press 1\ncommand 32846\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  // Read from the file after the program has ended, so the directories must have been saved and
  // not just held in memory.
  const app::StartRecord start = app::readStartRecord(dir / "config");
  EXPECT_EQ(start.dataDirectory, fromUtf8(chosen + "/"));
  EXPECT_EQ(start.archiveDirectory, fromUtf8(chosen + "/"));
}

TEST(ProgramOptions, GatewayAddressWithAPortIsRefusedAndThePortIsKept) {
  // Extras > Configuration: "127.0.0.1:37801" is refused with 132 and the dialog stays;
  // address and port in their own fields are saved with the options.
  test::TempDir dir;
  // One on-dialog line drives a single showing of the dialog. The first press 1 is refused, and
  // the steps after it work on the same open dialog, so the password typed before the refusal need
  // not be entered again.
  const ProgramRun r = korvamon(dir,
                                "on-dialog 130 check 1003; set 1016 \"127.0.0.1:37801\"; set 1023 \"secret1\"; press 1; "
                                "set 1016 \"127.0.0.1\"; set 1326 \"37801\"; press 1\n"
                                "command 32788\nexpect-message 132\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("message 132: Die TCP/IP-Adresse ist ung\u00fcltig"), std::string::npos) << r.err;
  const app::OptionsRecord options = app::readOptionsRecord(dir / "config");
  // 37801 is above 32767: a port squeezed through a signed 16-bit number would come back as
  // -27735.
  EXPECT_EQ(options.link.tcpPort, 37801);
  EXPECT_EQ(app::formatIpv4(options.link.tcpAddress), u"127.0.0.1");
  EXPECT_EQ(options.link.interface, 3);
}
