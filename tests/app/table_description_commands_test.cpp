// The table description, filter and compact table commands through the main frame.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/tables/table_options.h"
#include "korva/tables/table_options_dialog.h"

namespace korva::app {
namespace {

namespace fd = tables::filter_dialog;

// The options file cannot be replaced (a directory holds its name): the choice still holds for
// the run, and the user hears that it was not saved.
TEST(TableOptionsCommand, AFailedSaveIsSaidAndTheRunKeepsTheChoice) {
  test_frame::FrameFixture f;
  f.ctx.language.switchTo(lang::English, nullptr, f.log);
  std::filesystem::create_directory(f.config / tables::kTableOptionsFile);
  f.ui.queueDialog(tables::TableOptionsDialog,
                   {{DialogAction::Kind::Set, fd::Stop, u"40"}, {DialogAction::Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdTableOptions));
  EXPECT_TRUE(f.ui.failures.empty());
  ASSERT_EQ(f.ui.messages.size(), 1u);
  EXPECT_EQ(f.ui.messages[0].number, 135);
  EXPECT_EQ(f.ctx.settings.table.stop, 40);
  EXPECT_TRUE(std::filesystem::is_directory(f.config / tables::kTableOptionsFile));
  EXPECT_NE(std::find(f.log.lines.begin(), f.log.lines.end(), u"CMD: Table options "), f.log.lines.end());
}

}  // namespace
}  // namespace korva::app
