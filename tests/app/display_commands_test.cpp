/*
 * Tests when the value display can be opened and what happens to it under other commands. The
 * frame talks to a simulated instrument, and the scripted interface answers the channel selection.
 * An open display blocks disconnecting, while reading the memory closes it first.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "frame_fixture.h"
#include "korva/command_ids.h"
#include "korva/online/value_display.h"
#include "korva/sim/instruments.h"

namespace korva::app {
namespace {

// The frame with the simulated demo instrument on COM1.
struct DisplayFrame : test_frame::InstrumentFrame {
  DisplayFrame() : InstrumentFrame(sim::stativa27Bcd()) {}
};

TEST(DisplayCommands, TheOpenDisplayHoldsTheConnection) {
  DisplayFrame f;
  EXPECT_FALSE(f.frame.enabled(CmdDisplayReading));  // not connected
  ASSERT_TRUE(f.frame.onCommand(CmdConnect));
  ASSERT_EQ(f.ctx.instrument.device.connected, 1);
  EXPECT_TRUE(f.frame.enabled(CmdDisplayReading));

  // Checks the second channel, one after DisplayChannelFirst, and then confirms the selection.
  f.ui.queueDialog(online::DirectSelectionDialogId, {{DialogAction::Kind::Check, online::DisplayChannelFirst + 1},
                                                     {DialogAction::Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdDisplayReading));
  ASSERT_EQ(f.host.opened.size(), 1u);
  EXPECT_NE(std::find(f.log.lines.begin(), f.log.lines.end(), u"CMD: Show values "), f.log.lines.end());
  // While it shows, connect and disconnect wait for it.
  f.frame.onCommand(CmdDisconnect);
  EXPECT_EQ(f.ctx.instrument.device.connected, 1);

  auto& window = f.host.opened[0];
  // The display is ended by its own command, as a user would do it. After that the same disconnect
  // command that had no effect before must work.
  EXPECT_TRUE(window.view->command(online::ValueDisplay::kFinishDirect));
  EXPECT_TRUE(window.host->closed);
  ASSERT_TRUE(f.frame.onCommand(CmdDisconnect));
  EXPECT_EQ(f.ctx.instrument.device.connected, 0);
}

TEST(DisplayCommands, ReadMemoryEndsTheDisplayFirst) {
  DisplayFrame f;
  ASSERT_TRUE(f.frame.onCommand(CmdConnect));
  // No channel is checked here: confirming the dialog as it comes up is enough to open the
  // display.
  f.ui.queueDialog(online::DirectSelectionDialogId, {{DialogAction::Kind::Press, IdOk}});
  ASSERT_TRUE(f.frame.onCommand(CmdDisplayReading));
  ASSERT_TRUE(f.ctx.valueDisplay.open());
  // The dialog of the read command is cancelled, so no memory is read. The display must be closed
  // all the same.
  f.ui.queueDialog(181, {{DialogAction::Kind::Press, IdCancel}});
  ASSERT_TRUE(f.frame.onCommand(CmdReadMemory));
  EXPECT_FALSE(f.ctx.valueDisplay.open());
  EXPECT_FALSE(f.ctx.instrument.onlineActive);
  EXPECT_TRUE(f.host.opened[0].host->closed);
  EXPECT_TRUE(f.ui.failures.empty());
  // Shows that the command got as far as its dialog and did not merely close the display.
  EXPECT_NE(std::find(f.ui.dialogsRun.begin(), f.ui.dialogsRun.end(), 181), f.ui.dialogsRun.end());
}

TEST(DisplayCommands, AnInstrumentThatOnlyStoresSeriesHasNoDisplay) {
  DisplayFrame f;
  ASSERT_TRUE(f.frame.onCommand(CmdConnect));
  // Changed after connecting, so the missing connection cannot be the reason for the refusal.
  f.ctx.instrument.device.type = instrument::device::Modarel37;
  EXPECT_FALSE(f.frame.enabled(CmdDisplayReading));
}

}  // namespace
}  // namespace korva::app
