#include "korva/app/workspace_commands.h"

#include <gtest/gtest.h>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/test_support.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;

struct Frame {
  test::TempDir config, data;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  RecordingWindowHost host{{800, 600}};
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  MainFrame frame{ctx, host};

  Frame() { log.setEnabled(true); }
  void paint() {
    RecordingCanvas canvas({800, 600});
    frame.clientView().paint(canvas, {0, 0, 800, 600});
  }
};

TEST(WorkspaceCommands, MenuAndKeysReachTheWorkspaceThroughTheFrame) {
  Frame f;
  f.ctx.frameHooks.setLayout(6);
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

  EXPECT_EQ(f.ctx.frameHooks.workspace().windowCount, 4);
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

TEST(WorkspaceCommands, ChangeSizeModeEndsWithTheNextMenuCommand) {
  Frame f;
  f.ctx.frameHooks.setLayout(4);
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
