/*
 * Loads a small measurement file into a graph window through the context's graph provider and
 * checks manual scaling, zoom, spot mode and the function keys. Dialogs are answered by scripts,
 * which have to be queued before the call that opens the dialog, because the results are checked
 * as soon as that call returns. Keys and mouse events enter through the frame's client view. The
 * outcome is read from the graph window, the settings and their file, the debug log and the
 * recording host.
 */
#include "korva/app/graph_interaction_commands.h"

#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/manual_scaling.h"
#include "korva/series/series_header.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using Kind = DialogAction::Kind;
using namespace korva::presentation;

struct Frame : test_frame::FrameFixture {
  test::TempDir files;
  // One channel p1 of 30 scans 100 ms apart, rising by 1 per scan.
  std::filesystem::path series() {
    series::SeriesHeader h;
    h.channelCount = 1;
    h.headerLength = series::currentHeaderLength(1);
    h.scanInterval = 100;
    h.scanCount = 30;
    h.date = {2013, 3, 5, 9, 7};
    h.channels[0].letter = u'p';
    h.channels[0].numberFlags = 1;
    h.channels[0].unit = u"bar";
    const auto image = series::encodeSeriesHeader(h);
    test::Bytes b;
    // Only the first headerLength bytes of the encoded image go in, so the samples begin at the
    // offset the header itself states.
    b.raw(std::vector<std::uint8_t>(image.begin(), image.begin() + h.headerLength));
    for (int k = 0; k < 30; ++k) b.f32(static_cast<float>(k));
    return files.write("RISE.MWF", b.data());
  }
  GraphWindow& graph() { return ctx.workspace.windows[0].graph; }
};

TEST(GraphInteractionCommands, ManualScalingOfGraphicIsKeptInTheSettingsFile) {
  Frame f;
  f.ctx.settings.graph.scaling = 0;  // "MAN"
  // Each axis is one control id further on: the base ids set x to 0..4, and base + 1 sets y[0] to
  // -10..40.
  f.ui.queueDialog(ScalingDialogId, {{Kind::Set, ScalingRowMin, u"0"},
                                     {Kind::Set, ScalingRowMax, u"4"},
                                     {Kind::Set, ScalingRowMin + 1, u"-10"},
                                     {Kind::Set, ScalingRowMax + 1, u"40"},
                                     {Kind::Press, IdOk}});
  f.ctx.providers.graph.showMeasurementFile(f.series().u16string());
  ASSERT_TRUE(f.ui.failures.empty()) << toUtf8(f.ui.failures[0]);
  EXPECT_EQ(f.ctx.settings.manualScaling.x, (AxisRange{0, 4}));
  EXPECT_EQ(f.ctx.settings.manualScaling.y[0], (AxisRange{-10, 40}));
  EXPECT_EQ(readManualScaling(f.config.path()), f.ctx.settings.manualScaling);
  EXPECT_FLOAT_EQ(f.graph().xScale().max, 4.0f);
  // Cancelled, nothing is shown and the file stays.
  f.ui.queueDialog(ScalingDialogId, {{Kind::Set, ScalingRowMax, u"9"}, {Kind::Press, IdCancel}});
  f.ctx.providers.graph.showMeasurementFile(f.series().u16string());
  EXPECT_EQ(readManualScaling(f.config.path()).x, (AxisRange{0, 4}));
}

TEST(GraphInteractionCommands, KeysAndMenuReachTheGraphThroughTheFrame) {
  Frame f;
  f.ctx.providers.graph.showMeasurementFile(f.series().u16string());
  ASSERT_EQ(f.ctx.workspace.windows[0].kind, WindowKind::Graph);
  f.paint();
  EXPECT_FALSE(f.frame.enabled(CmdShiftX));  // no overlay
  EXPECT_FALSE(f.frame.enabled(CmdResetZoom));
  // Emptied so that the comparison below sees only what F6 writes.
  f.log.lines.clear();
  f.frame.clientView().key({Key::F6});
  EXPECT_EQ(f.log.lines, std::vector<std::u16string>{u"CMD: Zoom "});
  EXPECT_EQ(f.host.cursor, CursorShape::Cross);
  const Rect plot = f.graph().plot;
  MouseEvent e;
  e.action = MouseAction::Down;
  e.button = MouseButton::Left;
  e.position = {plot.left, plot.top};
  f.frame.clientView().mouse(e);
  e.action = MouseAction::Move;
  e.button = MouseButton::None;
  // The drag runs from the top left corner to the middle of the bottom edge, so the box covers the
  // left half of the plot over its full height.
  e.position = {plot.left + plot.width() / 2, plot.bottom};
  f.frame.clientView().mouse(e);
  // The release keeps the position of the last move, where the box ends.
  e.action = MouseAction::Up;
  e.button = MouseButton::Left;
  f.frame.clientView().mouse(e);
  EXPECT_EQ(f.graph().zoomLevel, 1);
  EXPECT_TRUE(f.frame.enabled(CmdResetZoom));
  // The spot mode takes Escape before the workspace does; the box is drawn over the windows.
  f.paint();
  f.frame.clientView().key({Key::F5});
  RecordingCanvas canvas({800, 600});
  f.frame.clientView().paint(canvas, {0, 0, 800, 600});
  EXPECT_FALSE(canvas.of(RecordingCanvas::Op::FocusRect).empty());
  f.frame.clientView().key({Key::Escape});
  EXPECT_EQ(f.host.cursor, CursorShape::Arrow);
  // F7 through the key, F2 with too few records for 10 groups of 2 is refused.
  f.frame.clientView().key({Key::F7});
  // F7 takes back the one zoom step made with the mouse above.
  EXPECT_EQ(f.graph().zoomLevel, 0);
  f.ctx.settings.graph.smoothing = 1;
  f.frame.clientView().key({Key::F2});
  EXPECT_TRUE(f.ui.hasMessage(53));
}

}  // namespace
}  // namespace korva::app
