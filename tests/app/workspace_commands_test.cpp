#include "korva/app/workspace_commands.h"

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/app/app_context.h"
#include "korva/app/command_table.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/test_support.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;

using Frame = test_frame::FrameFixture;

TEST(WorkspaceCommands, MenuAndKeysReachTheWorkspaceThroughTheFrame) {
  Frame f;
  f.ctx.providers.workspace.setLayout(6);
  f.paint();
  f.host.invalidated.clear();
  ASSERT_TRUE(f.frame.onCommand(32801));
  EXPECT_EQ(f.ctx.workspace.active, 1);
  EXPECT_FALSE(f.host.invalidated.empty());  // the view repaints through the frame's host
  // The key takes the same way and writes the one log line itself.
  f.log.lines.clear();
  f.frame.clientView().key({Key::F4});
  EXPECT_EQ(f.ctx.workspace.active, 2);
  EXPECT_EQ(f.log.lines, std::vector<std::u16string>{u"CMD: Set active window "});

  EXPECT_EQ(f.ctx.providers.workspace.state().windowCount, 4);
  EXPECT_FALSE(f.frame.enabled(32869));
  f.ctx.workspace.windows[3].fractions.bottom = 0.01f;
  EXPECT_TRUE(f.frame.enabled(32869));
}

TEST(WorkspaceCommands, OtherFunctionKeysRunTheirMenuCommands) {
  Frame f;
  std::vector<std::uint32_t> ran;
  for (std::uint32_t command : {32783u, 32791u, 32774u})
    f.frame.handlers().set(command, [&ran, command] { ran.push_back(command); });
  f.frame.clientView().key({Key::F2});
  f.frame.clientView().key({Key::F8});
  f.frame.clientView().key({Key::F9});
  f.frame.clientView().key({Key::F11});  // no command
  EXPECT_EQ(ran, (std::vector<std::uint32_t>{32783, 32791, 32774}));
}

// A key stands for its command even where the menu would refuse it: the key route ends the
// change-size mode and writes the one log line, and the handler checks its own preconditions.
TEST(KeyRoute, FunctionKeysTakeTheSharedPartOfTheMenu) {
  struct Case {
    Key key;
    std::uint32_t command;
    const char16_t* logLine;
  };
  for (const Case& c : {Case{Key::F2, CmdSmooth, u"CMD: Smooth graphic "}, Case{Key::F7, CmdResetZoom, u"CMD: Reset Zoom "},
                        Case{Key::F9, CmdPrint, u"CMD: Print "}, Case{Key::F8, CmdGraphic, nullptr}}) {
    Frame f;
    f.ctx.providers.workspace.setLayout(4);
    f.paint();
    ASSERT_TRUE(f.frame.onCommand(CmdChangeSize));
    int ran = 0;
    f.frame.handlers().set(c.command, [&] {
      EXPECT_FALSE(f.ctx.workspace.changeSizeMode) << "ended before the owner acts";
      ++ran;
    });
    if (c.command != CmdGraphic) EXPECT_FALSE(f.frame.enabled(c.command)) << "no graph, no window occupied";
    f.log.lines.clear();
    f.frame.clientView().key({c.key});
    EXPECT_EQ(ran, 1) << c.command;
    EXPECT_FALSE(f.ctx.workspace.changeSizeMode) << c.command;
    // The graph command writes its own line (after the start-picture check); the stand-in writes none.
    EXPECT_EQ(f.log.lines, c.logLine ? std::vector<std::u16string>{c.logLine} : std::vector<std::u16string>{})
        << c.command;
  }
}

TEST(KeyRoute, LayoutKeyEndsChangeSizeModeAndLogsOnce) {
  Frame f;
  f.ctx.providers.workspace.setLayout(4);
  f.paint();
  ASSERT_TRUE(f.frame.onCommand(CmdChangeSize));
  f.log.lines.clear();
  f.ui.queueDialog(134, {{Kind::Press, IdCancel, {}, 0}});
  f.frame.clientView().key({Key::F3});
  EXPECT_FALSE(f.ctx.workspace.changeSizeMode);
  EXPECT_EQ(f.log.lines, std::vector<std::u16string>{u"CMD: Layout "});
  EXPECT_EQ(f.ui.dialogsRun, std::vector<int>{134});
}

TEST(KeyRoute, KeyWithoutOwnerDoesNothing) {
  Frame f;
  f.ctx.providers.workspace.setLayout(4);
  f.paint();
  ASSERT_TRUE(f.frame.onCommand(CmdChangeSize));
  f.log.lines.clear();
  // A command of the table nobody carries out yet; when every one has its owner, an identifier
  // outside the table takes the same way.
  std::uint32_t unowned = 1;
  for (const CommandInfo& c : commandTable())
    if (c.owner == CommandOwner::Subsystem && !f.frame.handlers().has(c.id)) {
      unowned = c.id;
      break;
    }
  EXPECT_FALSE(f.frame.keyCommand(unowned)) << unowned;
  EXPECT_TRUE(f.ctx.workspace.changeSizeMode);
  EXPECT_TRUE(f.log.lines.empty());
}

// F9 is the print command's key: it ends the change-size mode, logs, and with nothing shown
// answers that there is nothing to print.
TEST(KeyRoute, PrintKeyWithNothingShown) {
  Frame f;
  f.ctx.providers.workspace.setLayout(4);
  f.paint();
  ASSERT_TRUE(f.frame.onCommand(CmdChangeSize));
  f.log.lines.clear();
  f.frame.clientView().key({Key::F9});
  EXPECT_FALSE(f.ctx.workspace.changeSizeMode);
  EXPECT_EQ(f.log.lines, std::vector<std::u16string>{u"CMD: Print "});
  EXPECT_TRUE(f.ui.hasMessage(88));
  EXPECT_TRUE(f.ui.printJobs.empty());
}

// The graph commands that open a dialog leave their log line to the frame.
TEST(GraphCommands, WriteTheirLogLineOnce) {
  struct Case {
    std::uint32_t command;
    int dialog;  // 0: the file choice is cancelled
    const char16_t* logLine;
  };
  for (const Case& c : {Case{CmdGraphNew, 156, u"CMD: Create new graphic description "},
                        Case{CmdGraphOptions, 170, u"CMD: Option graphic "},
                        Case{CmdGraphModify, 0, u"CMD: Modify graphic description "},
                        Case{CmdLabeling, 136, u"CMD: Modify graphic (label/color/...) "}}) {
    Frame f;
    if (c.command == CmdLabeling) f.ctx.workspace.windows[0].kind = presentation::WindowKind::Graph;
    if (c.dialog)
      f.ui.queueDialog(c.dialog, {{Kind::Press, IdCancel, {}, 0}});
    else
      f.ui.queueFile(std::nullopt);
    ASSERT_TRUE(f.frame.onCommand(c.command)) << c.command;
    EXPECT_EQ(f.log.lines, std::vector<std::u16string>{c.logLine}) << c.command;
    EXPECT_TRUE(f.ui.failures.empty()) << c.command;
  }
}

TEST(WorkspaceCommands, ChangeSizeModeEndsWithTheNextMenuCommand) {
  Frame f;
  f.ctx.providers.workspace.setLayout(4);
  f.paint();
  ASSERT_TRUE(f.frame.onCommand(32850));
  EXPECT_TRUE(f.ctx.workspace.changeSizeMode);
  f.frame.onCommand(32851);
  EXPECT_FALSE(f.ctx.workspace.changeSizeMode);
}

TEST(DirectoryCommands, TheChosenDirectoryGoesIntoTheStartRecord) {
  Frame f;
  std::filesystem::create_directories(f.data / "series" / "new");
  f.ctx.settings.start.dataDirectory = (f.data / "series").u16string();
  f.ui.queueDialog(192, {{Kind::Set, 1695, u"new/*", 0}, {Kind::Press, IdOk, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  ASSERT_TRUE(f.frame.onCommand(32848));
  EXPECT_EQ(f.ctx.files.dataDir, f.data / "series" / "new");
  EXPECT_EQ(f.ctx.settings.start.dataDirectory, (f.data / "series" / "new").u16string() + u"/");
  EXPECT_TRUE(f.ui.failures.empty());
}

}  // namespace
}  // namespace korva::app
