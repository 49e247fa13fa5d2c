// What the table commands of the built program leave behind: the table description files of
// the editor and the filter options file, read back with the program's own readers.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "../series/series_fixtures.h"
#include "korva/app/start_record.h"
#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/text_window.h"
#include "korva/tables/table_description.h"
#include "korva/tables/table_options.h"
#include "korva/test_support.h"

using namespace korva;

namespace {

// The exit status, or -1 when the shell that ran the program did not exit normally, and the text
// from stderr, which the checks print when they fail.
struct ProgramRun {
  int status = -1;
  std::string err;
};

// Runs the built program on `journey` with `dir` as working directory and waits for its end. The
// display variables are removed and the configuration lies below `dir`, so the caller's desktop
// and settings play no part, while runs in the same directory share their saved options.
// `arguments` goes into the shell command unchanged, so the caller must quote it. Each run
// overwrites journey.txt and err.txt.
ProgramRun korvamon(const test::TempDir& dir, const std::string& journey, const std::string& arguments = {}) {
  { std::ofstream(dir / "journey.txt") << journey; }
  // The block above closes the stream, which puts the script on disk before the program reads it.
  const std::string command = "cd '" + dir.path().string() + "' && env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " +
                              "KORVAMON_CONFIG_DIR='" + (dir / "config").string() + "' '" + KORVAMON_PROGRAM +
                              "' " + arguments + " --script journey.txt 2>err.txt >/dev/null";
  const int status = std::system(command.c_str());
  const auto err = readFile(dir / "err.txt");
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, err ? std::string(err->begin(), err->end()) : std::string()};
}

// A left click and a pause, placed first in the journeys that go on to send commands; those that
// name a file on the command line do without it.
constexpr const char* StartPictureEnds = "mouse down 100 100 left\nmouse up 100 100 left\nwait 700\n";

}  // namespace

TEST(TableFiles, TheEditorWritesWhatItShowsAndModifiesIt) {
  test::TempDir dir;
  // Answers to a dialog stand in the journey before the command that opens it, as the command
  // raises the dialog at once.
  ProgramRun r = korvamon(dir, std::string(StartPictureEnds) +
                            "on-dialog 158 set 4401 \"RIG\"; set 4403 \"Rig Ω\"; set 4432 \" flow\"; set 4452 \" Q2/60\";"
                            " set 4472 \"4\"; press 1\ncommand 32804\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  MemoryDebugLog log;
  tables::TableDescription d;
  ASSERT_EQ(tables::readTableDescription(dir / "RIG.TBF", d, log), 0) << r.err;
  tables::TableDescription expected;
  expected.title = u"Rig Ω";
  // The last digit of the control numbers is the column index: 4432, 4452 and 4472 fill
  // columns[2]. The leading blanks typed in " flow" and " Q2/60" are not in the file.
  expected.columns[2] = {u"flow", u"Q2/60", 4};
  EXPECT_EQ(d, expected);

  // Modification shows the file and replaces it without asking.
  r = korvamon(dir, std::string(StartPictureEnds) +
                        "on-file \"RIG.TBF\"\non-dialog 158 expect 4452 \"Q2/60\"; expect 4472 \"4\"; set 4450 \"t\";"
                        " press 1\ncommand 32805\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_EQ(tables::readTableDescription(dir / "RIG.TBF", d, log), 0);
  // `expected` still holds the first run's entries, so the comparison also shows that they
  // survived the rewrite; the new one is "t" from control 4450, in column 0.
  expected.columns[0] = {u"", u"t", 0};
  EXPECT_EQ(d, expected);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4)
      << "journey, its errors, the configuration and the description: no temporary left";
}

TEST(TableFiles, ModificationSaysWhyADescriptionCannotBeRead) {
  test::TempDir dir;
  tables::TableDescription d;
  d.columns[0] = {u"", u"t", 0};
  auto newer = tables::encodeTableDescription(d);
  // The rest of the image stays valid, so this byte alone brings message 127 and not the 51 that
  // the zero-filled file gets.
  newer[1] = 'Q';  // written by a later version
  dir.write("NEWER.TBF", {newer.begin(), newer.end()});
  dir.write("ODD.TBF", std::vector<std::uint8_t>(1065, 0));
  const ProgramRun r = korvamon(dir, std::string(StartPictureEnds) +
                                         "on-file \"NEWER.TBF\"\ncommand 32805\nexpect-message 127\n"
                                         "on-file \"ODD.TBF\"\ncommand 32805\nexpect-message 51\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir / "ODD.TBF")->size(), 1065u) << "a refused file stays as it is";
}

// A window of layout 4 holds 60 characters a line: eight channels do not fit beside the time,
// seven do.
TEST(TableFiles, CompactTableTooWideForItsWindowIsRefused) {
  test::TempDir dir;
  std::vector<series::fixtures::Channel> channels;
  for (int i = 1; i <= 8; ++i)
    channels.push_back({.letter = u'p', .numberFlags = static_cast<std::uint8_t>(i), .unit = u"bar"});
  test::Bytes b = series::fixtures::currentHeader({.interval = 10}, channels);
  // Values are stored scan by scan, eight floats each. At an interval of 10, scan 40 is the row
  // 0.40, where p1 is 40 * 10 + 0 = 400 and p2 is 401, as the window is expected to show.
  for (int k = 0; k < 50; ++k)
    for (int i = 0; i < 8; ++i) b.f32(static_cast<float>(k * 10 + i));
  dir.write("WIDE.MWF", b.data());
  // Its information file names the first channel (8-bit text, the name line after the header).
  std::string info;
  for (int i = 0; i < 18; ++i) info += "Header line\r\n";
  info += "Name of channel : inlet\r\n";
  dir.write("WIDE.MWI", std::vector<std::uint8_t>(info.begin(), info.end()));
  std::filesystem::create_directories(dir / "config");
  ASSERT_TRUE(app::writeStartRecord(dir / "config", {.layout = 4}));
  // Control 4610 is p1, so 4617 is p8. The first press of 1 asks for all eight channels and brings
  // message 27; the dialog stays open, and with p8 unchecked the second press succeeds.
  const ProgramRun r = korvamon(dir, std::string(StartPictureEnds) +
                                         "on-file \"WIDE.MWF\"\non-dialog 238 expect 4610 \"p1 (inlet)\"; press 1; uncheck 4617; press 1\n"
                                         "command 32874\nexpect-message 27\n"
                                         "expect-window 1 \"     t     p1     p2     p3     p4     p5     p6     p7 \"\n"
                                         "expect-window 1 \"  0.40 400.000 401.000 \"\n"
                                         "expect-window 1 \"\\n        inlet        \"\nquit\n");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(TableFiles, FilterOptionsAreSavedReadAtStartAndKeptForTheRunOnly) {
  test::TempDir dir;
  ProgramRun r = korvamon(dir, std::string(StartPictureEnds) +
                            "on-dialog 171 check 4502; check 4506; set 4508 \"2\"; set 4510 \"7\"; check 4513; press 1\n"
                            "command 32810\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  const auto file = dir / "config" / tables::kTableOptionsFile;
  ASSERT_EQ(readFile(file)->size(), tables::kTableOptionsSize);
  const tables::TableOptions saved{.clipping = 1, .smoothing = 2, .start = 2, .stop = 7, .timeUnit = 2};
  EXPECT_EQ(tables::readTableOptions(dir / "config"), saved);

  // The next start shows them; a change not to be saved leaves the file alone.
  r = korvamon(dir, std::string(StartPictureEnds) +
                        "on-dialog 171 expect 4508 \"2\"; expect 4510 \"7\"; set 4510 \"70\"; check 4517; press 1\n"
                        "command 32810\non-dialog 171 expect 4510 \"70\"; press 1\ncommand 32810\nquit\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(tables::readTableOptions(dir / "config"), saved);
}

// A double click on a description or document starts the program with the file: its editor
// opens on it once the window shows, and saving replaces that very file (a lower-case name
// included) in its own directory.
TEST(TableFiles, DescriptionsNamedOnTheCommandLineOpenInTheirEditor) {
  test::TempDir dir;
  std::filesystem::create_directories(dir / "elsewhere");
  tables::TableDescription table;
  table.title = u"Rig";
  table.columns[1] = {u"flow", u"Q2/60", 4};
  const auto tableImage = tables::encodeTableDescription(table);
  dir.write("elsewhere/rig.tbf", {tableImage.begin(), tableImage.end()});
  presentation::GraphDescription graph;
  graph.title = u"Curves";
  graph.xFormula = u"t";
  graph.curves[0].formula = u"p1";
  graph.curves[0].colour = 3;
  const auto graphImage = presentation::encodeKbf(graph);
  dir.write("elsewhere/Curves.KBF", {graphImage.begin(), graphImage.end()});
  dir.write("elsewhere/note.krd", presentation::encodeDocument(u"Valve test"));

  const struct {
    const char* file;
    std::string journey;
  } cases[] = {
      {"elsewhere/rig.tbf", "on-dialog 158 expect 4401 \"rig\"; expect 4451 \"Q2/60\"; set 4403 \"Rig 2\"; press 1\n"},
      {"elsewhere/Curves.KBF", "on-dialog 156 expect 3101 \"Curves\"; set 3103 \"Curves 2\"; press 1\n"},
      {"elsewhere/note.krd", "on-dialog 157 expect 1571 \"note\"; set 1573 \"Valve test 2\"; press 1\n"},
  };
  // Each case is a separate start with one file as argument, in single quotes for the shell. The
  // journey sends no command, because the editor opens by itself; the wait gives it time to open
  // and save before quit.
  for (const auto& c : cases) {
    const ProgramRun r = korvamon(dir, c.journey + "wait 1500\nquit\n", std::string("'") + c.file + "'");
    EXPECT_EQ(r.status, 0) << c.file << ": " << r.err;
  }
  MemoryDebugLog log;
  ASSERT_EQ(tables::readTableDescription(dir / "elsewhere/rig.tbf", table, log), 0);
  EXPECT_EQ(table.title, u"Rig 2");
  EXPECT_EQ(table.columns[1], (tables::TableColumn{u"flow", u"Q2/60", 4}));
  ASSERT_EQ(presentation::readDescription(dir / "elsewhere/Curves.KBF", graph, log), 0);
  EXPECT_EQ(graph.title, u"Curves 2");
  // The name is passed without its suffix, so the reader has to find the lower-case note.krd by
  // itself.
  EXPECT_EQ(presentation::readDocument(dir / "elsewhere/note"), u"Valve test 2");
  // Nothing beside them, nothing in the format directory (the working directory).
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "elsewhere"), {}), 3);
  EXPECT_FALSE(std::filesystem::exists(dir / "rig.TBF"));
  EXPECT_FALSE(std::filesystem::exists(dir / "note.KRD"));
}
