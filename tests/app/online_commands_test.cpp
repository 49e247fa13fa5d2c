/*
 * Runs connect, online mode and a memory read-out through the frame's command dispatch, with each
 * dialog answered by a script queued beforehand. Starting a read-out while the online mode is busy
 * has to stop that mode, close its host and only then open the selection dialog.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "frame_fixture.h"
#include "korva/command_ids.h"
#include "korva/online/online_mode.h"
#include "korva/series/series_information.h"
#include "korva/sim/instruments.h"

namespace korva::app {
namespace {

// The frame with a streaming instrument on COM1.
struct OnlineFrame : test_frame::InstrumentFrame {
  OnlineFrame() : InstrumentFrame(sim::stativa27Online()) {}
};

TEST(OnlineCommands, ReadMemoryEndsTheRunningOnlineModeFirst) {
  OnlineFrame f;
  ASSERT_TRUE(f.frame.onCommand(CmdConnect));
  f.ui.queueDialog(online::OnlineDialogId, {{DialogAction::Kind::Check, online::OnlRowCheck},
                                            {DialogAction::Kind::Set, online::OnlMonitoring, u"0"},
                                            {DialogAction::Kind::Set, online::OnlFactor, u"10"},
                                            {DialogAction::Kind::Press, IdOk}});
  f.ui.queueFile(f.data.path() / "RUN.MWF");  // the standard save dialog names the file
  ASSERT_TRUE(f.frame.onCommand(CmdOnline));
  ASSERT_EQ(f.host.opened.size(), 1u);
  ASSERT_TRUE(f.ctx.providers.online.busy());
  // Queued in the order they are expected: the ending run asks for its series information, then
  // the read-out opens dialog 181, which is cancelled.
  f.ui.queueDialog(series::SeriesInformationDialogId, {{DialogAction::Kind::Press, IdOk}});
  f.ui.queueDialog(181, {{DialogAction::Kind::Press, IdCancel}});
  ASSERT_TRUE(f.frame.onCommand(CmdReadMemory));
  EXPECT_TRUE(f.host.opened[0].host->closed);
  EXPECT_FALSE(f.ctx.providers.online.busy());
  EXPECT_FALSE(f.ctx.instrument.onlineActive);
  EXPECT_TRUE(f.ui.failures.empty());
  // The run ended with its information step before the read-out's selection opened.
  const auto info = std::find(f.ui.dialogsRun.begin(), f.ui.dialogsRun.end(), series::SeriesInformationDialogId);
  const auto select = std::find(f.ui.dialogsRun.begin(), f.ui.dialogsRun.end(), 181);
  // std::find gives end() for a dialog that never ran, and info < end() would let a missing
  // selection pass the comparison below.
  ASSERT_NE(info, f.ui.dialogsRun.end());
  ASSERT_NE(select, f.ui.dialogsRun.end());
  EXPECT_LT(info, select);
}

}  // namespace
}  // namespace korva::app
