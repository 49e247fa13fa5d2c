/*
 * Runs readStartupSettings on temporary directories and checks both the Settings it fills and what
 * it leaves on disk. The tests go from a first start with nothing, through one that takes over the
 * files of an older installation, to single files with odd content and a directory full of
 * leftovers. The result is 0 in the starts that have nothing to report and 125 for an RS485 file
 * of a wrong size. Settings are compared by value, files byte for byte and by their permission
 * bits.
 */
#include "korva/app/settings.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::app;
namespace fs = std::filesystem;

namespace {
// Only the permission bits, without the file type. A path that cannot be examined gives 0, which
// differs from the 0700 and 0600 expected below, so a missing file fails the check.
unsigned modeOf(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}
}  // namespace

TEST(ReadStartupSettings, FirstStartWithoutAnythingGivesThePresets) {
  test::TempDir home;
  // Neither of the two levels exists yet, so the call has to create both.
  const fs::path config = home / "config" / "korvamon";
  Settings s;
  // Layout and saveOptions are set away from their presets, to show that the call resets what it
  // finds and does not just leave it alone.
  s.start.layout = 5;
  s.saveOptions = false;
  EXPECT_EQ(readStartupSettings(s, config, std::nullopt), 0);
  EXPECT_TRUE(fs::is_directory(home / "config"));
  EXPECT_TRUE(fs::is_directory(config));
  EXPECT_EQ(modeOf(config), 0700u);
  EXPECT_EQ(s.start, StartRecord{});
  EXPECT_EQ(s.options.link.linkInterface(), instrument::LinkInterface::Usb);
  EXPECT_EQ(s.options.link.baud, 3);
  EXPECT_TRUE(s.standardFileDialogs);
  EXPECT_EQ(s.options.language, 0);
  EXPECT_TRUE(s.saveOptions);
  EXPECT_EQ(s.graph, presentation::GraphOptions{});
  EXPECT_EQ(s.table, tables::TableOptions{});
  EXPECT_TRUE(fs::is_empty(config));  // nothing is written at start-up
}

TEST(ReadStartupSettings, FirstStartMovesTheOlderInstallation) {
  test::TempDir home, old;
  OptionsRecord previous;
  previous.link.interface = 1;
  previous.link.tcpPassword = u"alt-passwort";
  // A byte outside the named link fields. Comparing whole images below shows whether it survives
  // decoding and encoding again.
  previous.kept[200] = 0x5A;
  const auto image = encodeOptionsRecord(previous);
  old.write(kOptionsFile, {image.begin(), image.end()});
  // Sixteen bytes are a full record; the 15-byte case further down is rejected as a whole.
  old.write(tables::kTableOptionsFile, {1, 0, 5, 0, 0, 0, 0, 0, 9, 0, 0, 0, 1, 0, 0, 0});

  const fs::path config = home / "korvamon";
  Settings s;
  EXPECT_EQ(readStartupSettings(s, config, old.path()), 0);
  EXPECT_EQ(readFile(config / kOptionsFile), std::vector<std::uint8_t>(image.begin(), image.end()));
  // The record carries a password, so the copy must be readable by its owner only.
  EXPECT_EQ(modeOf(config / kOptionsFile), 0600u);
  const auto taken = encodeOptionsRecord(s.options);
  EXPECT_EQ(std::vector<std::uint8_t>(taken.begin(), taken.end()), std::vector<std::uint8_t>(image.begin(), image.end()));
  EXPECT_EQ(s.options.link.tcpPassword, u"alt-passwort");
  EXPECT_EQ(s.table, (tables::TableOptions{.clipping = 1, .smoothing = 5, .start = 0, .stop = 9, .timeUnit = 1}));
  EXPECT_FALSE(fs::exists(config / kStartFile));  // only what the old installation had
  EXPECT_TRUE(fs::exists(old / kOptionsFile));    // the old files stay

  // Once the directory exists nothing is moved again.
  OptionsRecord newer;
  // Differs from the interface 1 taken over before, so a second takeover would show in the
  // comparison of the images.
  newer.link.interface = 3;
  const auto newerImage = encodeOptionsRecord(newer);
  old.write(kOptionsFile, {newerImage.begin(), newerImage.end()});
  Settings again;
  readStartupSettings(again, config, old.path());
  EXPECT_EQ(encodeOptionsRecord(again.options), encodeOptionsRecord(s.options));
}

TEST(ReadStartupSettings, EdgeCasesOfTheFiles) {
  // One file with unusual content, placed alone in a fresh configuration directory. check receives
  // the settings read and the result of the call; only the RS485 case looks at the result.
  struct Case {
    const char* name;
    std::string file;
    std::vector<std::uint8_t> bytes;
    std::function<void(const Settings&, int)> check;
  };
  // A zeroed record with two bytes set: the layout at 0, and at 513 the low byte of the first
  // character of the format directory. Its high byte is already 0, so the directory reads "/".
  const auto startWithLayout = [](std::uint8_t layout) {
    std::vector<std::uint8_t> b(kStartRecordSize, 0);
    b[0] = layout;
    b[513] = '/';  // format directory "/"
    return b;
  };
  const auto text = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  const Case cases[] = {
      {"layout byte 13", kStartFile, startWithLayout(13),
       [](const Settings& s, int) {
         // 12 is the highest layout accepted; 13 falls back to 0 without discarding the rest of
         // the record.
         EXPECT_EQ(s.start.layout, 0);
         EXPECT_EQ(s.tableDirectory, u"/");  // the table directory follows the format directory
       }},
      {"layout byte 12", kStartFile, startWithLayout(12), [](const Settings& s, int) { EXPECT_EQ(s.start.layout, 12); }},
      {"15-byte table options", tables::kTableOptionsFile, std::vector<std::uint8_t>(15, 1),
       [](const Settings& s, int) { EXPECT_EQ(s.table, tables::TableOptions{}); }},
      {"RS485 configuration of a wrong size", instrument::kRs485ConfigurationFile, std::vector<std::uint8_t>(5000, 0x41),
       [](const Settings& s, int result) {
         EXPECT_EQ(result, 125);
         EXPECT_EQ(s.rs485, instrument::Rs485Configuration{});
       }},
      {"channel 3 selected with a range", online::kOnlinePresetsFile, text("[DIALOG_ONLINE]\r\nCH3 = Y,-5,250\r\n"),
       [](const Settings& s, int) { EXPECT_EQ(s.online.channels[2], (online::OnlineChannelPreset{true, -5, 250})); }},
      {"channel 3 range only", online::kOnlinePresetsFile, text("[DIALOG_ONLINE]\r\nCH3 = N,-5,250\r\nZERO-LINE=Y\r\n"),
       [](const Settings& s, int) {
         // N only deselects the channel: the range behind it is still read and kept.
         EXPECT_EQ(s.online.channels[2], (online::OnlineChannelPreset{false, -5, 250}));
         EXPECT_TRUE(s.online.zeroLine);
       }},
      {"standard dialogs off", kOptionsFile,
       [] {
         std::vector<std::uint8_t> b(1743, 0);  // short: up to byte 1742
         b[1] = 2;
         return b;
       }(),
       [](const Settings& s, int) {
         // A short options file still counts for the bytes it has, unlike short table options,
         // which fall back to the presets.
         EXPECT_FALSE(s.standardFileDialogs);
         EXPECT_EQ(s.options.language, 0);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir config;
    config.write(c.file, c.bytes);
    Settings s;
    const int result = readStartupSettings(s, config.path(), std::nullopt);
    c.check(s, result);
  }
}

TEST(ReadStartupSettings, LeftoversLooseModesAndForeignFilesAreDealtWith) {
  test::TempDir home;
  const fs::path config = home / "korvamon";
  // The directory exists beforehand, so this is not a first start. The loose modes 0755 and 0644
  // have to be tightened on an existing installation too.
  fs::create_directory(config);
  ::chmod(config.c_str(), 0755);
  const auto options = encodeOptionsRecord(OptionsRecord{});
  home.write("korvamon/" + std::string(kOptionsFile), {options.begin(), options.end()});
  ::chmod((config / kOptionsFile).c_str(), 0644);
  home.write("korvamon/KORVAmon_graph.sys.Ab12Cd", {1, 2});  // a save killed half-way
  // A start record larger than the program writes: not its own, so not to be cut down.
  const std::vector<std::uint8_t> foreign(4000, 'x');
  home.write("korvamon/" + std::string(kStartFile), foreign);
  // Opening a FIFO for reading normally blocks until some process opens it for writing, and none
  // does here, so a plain open would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((config / kPortTableFile).c_str(), 0600), 0);  // must not be waited on
  ASSERT_EQ(::mkfifo((config / online::kOnlinePresetsFile).c_str(), 0600), 0);

  Settings s;
  EXPECT_EQ(readStartupSettings(s, config, std::nullopt), 0);
  EXPECT_EQ(modeOf(config), 0700u);
  EXPECT_EQ(modeOf(config / kOptionsFile), 0600u);
  EXPECT_FALSE(fs::exists(config / "KORVAmon_graph.sys.Ab12Cd"));
  // The foreign file is moved aside under a new name and the caller learns where; the settings
  // themselves start from the presets.
  EXPECT_EQ(s.startRecordKeptAs, config / (std::string(kStartFile) + ".bak"));
  EXPECT_EQ(readFile(s.startRecordKeptAs), foreign) << "kept whole";
  EXPECT_EQ(s.start, StartRecord{});
  ASSERT_TRUE(writeStartRecord(config, s.start));

  Settings again;
  readStartupSettings(again, config, std::nullopt);
  EXPECT_TRUE(again.startRecordKeptAs.empty()) << "the record the program wrote is its own";
  // The second start must not replace the backup with the program's own record.
  EXPECT_EQ(readFile(config / (std::string(kStartFile) + ".bak")), foreign);
}
