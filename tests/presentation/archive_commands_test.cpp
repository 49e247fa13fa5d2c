/*
 * Runs the save and open commands for presentation archives with scripted answers in place of a
 * user. The fixture holds the workspace, the queued dialog and file answers, and a clock that the
 * commands wait on, all joined in one environment passed to each command. A test queues its
 * answers first, runs the command, then looks at the result code, the messages shown, the files on
 * disk and the workspace. A result of 0 means done, -1 that the command ended without an archive
 * being saved or opened, and other codes are also the numbers of the messages.
 */
#include "korva/presentation/archive_commands.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/presentation/archive.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using Kind = DialogAction::Kind;

// The order of the members matters: choice and env are built from references to the members
// declared above them, and choice also calls dir.path(), so dir has to be constructed first.
class ArchiveCommands : public ::testing::Test {
 protected:
  // Starts with an empty workspace in layout 1. The graph callback only records the path, which
  // lets a test see that a file was passed on without drawing it.
  ArchiveCommands() {
    language.switchTo(lang::English, nullptr, log);
    files.archiveDir = dir.path();
    setLayout(ws, 1);
    env.showGraph = [this](const std::filesystem::path& p) { shownGraphs.push_back(p); };
  }

  // Gives window 0 some content, because saving an empty workspace stops before it asks for a
  // name.
  void text(std::vector<std::uint8_t> bytes) {
    ws.windows[0].kind = WindowKind::Text;
    ws.windows[0].primary = std::move(bytes);
  }
  // Answers the next yes/no dialog by checking a button and pressing OK. It must be queued before
  // the command that opens the dialog.
  void queueQuestion(bool yes) {
    ui.queueDialog(YesNoDialogId, {{Kind::Check, yes ? YesNoYesId : YesNoNoId, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  }

  test::TempDir dir;
  MemoryDebugLog log;
  VirtualClock clock;
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  series::FileSelection files;
  series::FileChoiceEnv choice{ui, language, messages, files, {}, dir.path()};
  Workspace ws;
  ArchiveCommandEnv env{ws, choice, ui, language, messages, log, clock, {}};
  std::vector<std::filesystem::path> shownGraphs;
};

TEST_F(ArchiveCommands, SaveWritesTheWorkspaceUnderTheNameCutAtItsDot) {
  text({'a', 0, 0, 0});
  // The name is cut at its first dot, not its last: SHOW.old.krw becomes SHOW and then gets the
  // extension .KRW.
  ui.queueFile(dir / "SHOW.old.krw");
  ASSERT_EQ(saveArchive(env), 0);
  EXPECT_EQ(readFile(dir / "SHOW.KRW"), encodeArchive(ws));
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(ArchiveCommands, SaveOfAnEmptyWorkspaceAsksNothing) {
  EXPECT_EQ(saveArchive(env), -1);
  EXPECT_TRUE(ui.failures.empty()) << "no name was asked for";
}

TEST_F(ArchiveCommands, SaveOverAnArchiveAsksAndKeepsItOnNo) {
  dir.write("SHOW.KRW", {1, 2, 3});
  text({'a', 0, 0, 0});
  ui.queueFile(dir / "SHOW");
  queueQuestion(false);
  EXPECT_EQ(saveArchive(env), -1);
  // After No the three old bytes must be intact, so the question has to come before the file is
  // opened for writing.
  EXPECT_EQ(readFile(dir / "SHOW.KRW"), (std::vector<std::uint8_t>{1, 2, 3}));
  ui.queueFile(dir / "SHOW");
  queueQuestion(true);
  EXPECT_EQ(saveArchive(env), 0);
  EXPECT_EQ(readFile(dir / "SHOW.KRW"), encodeArchive(ws));
}

TEST_F(ArchiveCommands, SaveRefusesALongNameAndReportsAFailedWrite) {
  text({'a', 0, 0, 0});
  ui.queueFile(dir / std::string(61, 'n'));
  EXPECT_EQ(saveArchive(env), ArchiveNameTooLong);
  files.archiveDir = dir / "missing";
  ui.queueFile(dir / "missing" / "SHOW");
  EXPECT_EQ(saveArchive(env), ArchiveNotCreated);
  EXPECT_TRUE(ui.hasMessage(ArchiveNameTooLong));
  EXPECT_TRUE(ui.hasMessage(ArchiveNotCreated));
}

TEST_F(ArchiveCommands, OpenReplacesTheWorkspaceAndActivatesWindowZero) {
  Workspace saved;
  setLayout(saved, 2);
  saved.windows[1].kind = WindowKind::Text;
  saved.windows[1].primary = {'t', 0, 0, 0};
  dir.write("TWO.krw", encodeArchive(saved));
  ws.active = 0;
  ui.queueFile(dir / "TWO.krw");
  ASSERT_EQ(openArchive(env), 0);
  EXPECT_EQ(ws.layout, 2);
  EXPECT_EQ(ws.windows[1].primary, (std::vector<std::uint8_t>{'t', 0, 0, 0}));
  EXPECT_EQ(ws.active, 0);
}

TEST_F(ArchiveCommands, OpenRefusals) {
  // 76 bytes are a complete header, so the letter decides the refusal: 0x61 is one above the 0x60
  // that the encoder writes.
  std::vector<std::uint8_t> newer(76, 0);
  newer[0] = 0x61;
  dir.write("NEW.KRW", newer);
  dir.write("PIC.BMP", {1});
  struct Case {
    const char* file;
    int result;
  };
  for (const Case& c : {Case{"NEW.KRW", ArchiveTooNew}, Case{"PIC.BMP", ArchiveWrongKind}, Case{"NONE.KRW", ArchiveNotOpened}}) {
    ui.queueFile(dir / c.file);
    EXPECT_EQ(openArchive(env), c.result) << c.file;
    EXPECT_TRUE(ui.hasMessage(c.result)) << c.file;
  }
  // None of the three refusals may leave anything in the workspace.
  EXPECT_TRUE(ws.windows[0].empty());
}

TEST_F(ArchiveCommands, ALockedArchiveIsTriedOnceMoreAfterTwoSeconds) {
  text({'a', 0, 0, 0});
  const auto path = dir.write("HELD.KRW", encodeArchive(ws));
  ws.windows[0] = {};
  // Held for good: message 71 after one wait.
  {
    ExclusiveFile other;
    ASSERT_TRUE(other.open(path, ExclusiveFile::Mode::Read));
    const auto before = clock.ticks();
    ui.queueFile(path);
    EXPECT_EQ(openArchive(env), ArchiveNotOpened);
    // A difference of exactly one retry period shows that the command waited once and then gave
    // up, without a further try.
    EXPECT_EQ(clock.ticks() - before, ArchiveLockRetryMs);
  }
  // Released during the wait: the second try opens it.
  auto other = std::make_shared<ExclusiveFile>();
  ASSERT_TRUE(other->open(path, ExclusiveFile::Mode::Read));
  // The listener runs when the clock moves, that is, between the first and the second try. It
  // holds its own shared pointer, since the clock belongs to the fixture and outlives this test's
  // local variables.
  clock.addListener([other](std::uint64_t) { other->close(); });
  ui.queueFile(path);
  EXPECT_EQ(openArchive(env), 0);
  EXPECT_EQ(ws.windows[0].kind, WindowKind::Text);
}

TEST_F(ArchiveCommands, AMeasurementFileChosenInOpenIsShownAsAGraph) {
  dir.write("RUN.MWF", {0});
  ui.queueFile(dir / "RUN.MWF");
  EXPECT_EQ(openArchive(env), 0);
  EXPECT_EQ(shownGraphs, (std::vector<std::filesystem::path>{dir / "RUN.MWF"}));
}

TEST_F(ArchiveCommands, StartUpNameMustBeAnArchive) {
  text({'a', 0, 0, 0});
  const auto path = dir.write("START.krw", encodeArchive(ws));
  ws.windows[0] = {};
  // A name with another extension is turned down with -1 before window 0 is touched, while the
  // lower-case .krw below is accepted.
  EXPECT_EQ(openArchive(env, dir / "START.txt"), -1);
  EXPECT_TRUE(ws.windows[0].empty());
  EXPECT_EQ(openArchive(env, path), 0);
  EXPECT_EQ(ws.windows[0].kind, WindowKind::Text);
  EXPECT_TRUE(ui.failures.empty()) << "no file was chosen";
}

}  // namespace
}  // namespace korva::presentation
