// The graph commands of the menu, run through the main frame as the menu runs them.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/app/language_dialog.h"
#include "korva/lang/language.h"
#include "korva/presentation/graph_options_dialog.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;

TEST(GraphCommands, GraphOptionsHelpOpensItsPageAndTheDialogStays) {
  test_frame::FrameFixture f;
  f.ui.queueDialog(presentation::GraphOptionsDialog,
                   {{.kind = Kind::Press, .control = IdHelp}, {.kind = Kind::Press, .control = IdCancel}});
  ASSERT_TRUE(f.frame.onCommand(32809));
  EXPECT_EQ(f.ui.helpContexts, std::vector<int>{presentation::GraphOptionsHelpContext});
  EXPECT_TRUE(f.ui.failures.empty());  // Cancel still found the dialog open
}

// A graph shown with the automatic title speaks the new language after a switch; a title the
// user gave stays as it is.
TEST(GraphCommands, TheDefaultGraphTitleFollowsALanguageSwitch) {
  test_frame::FrameFixture f;
  f.ctx.language.switchTo(lang::English, nullptr, f.log);
  f.ctx.providers.workspace.setLayout(4);
  presentation::Workspace& ws = f.ctx.workspace;
  const std::u16string english(lang::blockText(lang::English, lang::Block::WindowTitles, presentation::GraphDefaultTitle));
  ws.windows[0].kind = presentation::WindowKind::Graph;
  ws.windows[0].graph.title = english;
  ws.windows[1].kind = presentation::WindowKind::Graph;
  ws.windows[1].graph.title = u"Pump test 3";
  f.ui.queueDialog(kLanguageDialogId, {{.kind = Kind::Check, .control = LangGerman}, {.kind = Kind::Press, .control = IdOk}});
  ASSERT_TRUE(f.frame.onCommand(32877));
  ASSERT_EQ(f.ctx.language.code(), lang::German);
  EXPECT_EQ(ws.windows[0].graph.title, lang::blockText(lang::German, lang::Block::WindowTitles, presentation::GraphDefaultTitle));
  EXPECT_NE(ws.windows[0].graph.title, english);
  EXPECT_EQ(ws.windows[1].graph.title, u"Pump test 3");
}

}  // namespace
}  // namespace korva::app
