/*
 * Exercises zoom, spot values, smoothing, scrolling, notes, manual scaling and overlays on a graph
 * window by sending mouse and key events to a recording host. A test starts a tool, sends events,
 * and checks the graph, the drawn operations, the pointer and the commands noted for undo.
 * Painting is part of the data path: it sets the plot rectangle that relates pixels to axis
 * values, so the fixture paints once when built and the zoom helper again after a band. Overlay
 * and shift tests load their series from files.
 */
#include "korva/presentation/graph_interaction.h"

#include <gtest/gtest.h>

#include <cmath>

#include "korva/presentation/graph_description.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/scales.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/series_loading.h"
#include "korva/presentation/undo_ring.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using Op = RecordingCanvas::Op;

// Notes the undo steps asked for instead of taking snapshots. recordWindows adds a command but no
// argument, so the two lists can differ in length and must not be paired by index. Layout and
// fraction steps are dropped and cannot be checked with this class.
class RecordingUndo final : public UndoRecorder {
 public:
  std::vector<int> commands;
  std::vector<int> arguments;
  void recordCommand(const Workspace&, int command, int argument) override {
    commands.push_back(command);
    arguments.push_back(argument);
  }
  void recordWindows(const Workspace&, int command) override { commands.push_back(command); }
  void recordLayout(const Workspace&, int) override {}
  void recordFractions(const Workspace&, int) override {}
  bool replaying() const override { return false; }
};

// `records` scans 0.1 s apart; curve 0 rises by 1 per scan, curve 1 is 0.5 throughout.
LoadedSeries ramp(std::size_t records) {
  LoadedSeries s;
  s.curves = 2;
  for (std::size_t i = 0; i < records; ++i) {
    // A record is x followed by one value per curve, here three floats: record 2 is stored as 0.2,
    // 2, 0.5.
    s.values.push_back(static_cast<float>(i) * 0.1f);
    s.values.push_back(static_cast<float>(i));
    s.values.push_back(0.5f);
  }
  prepareForDrawing(s);
  return s;
}

// ws keeps a pointer to host, and the paint hook captures this, so a Fixture must not be copied or
// moved; the copy would still use the old object. gi and the hook share the workspace, which lets
// a repaint show the state of a running tool.
struct Fixture {
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  MemoryDebugLog log;
  GraphOptions options;
  ManualScaling manual;
  Workspace ws;
  RecordingWindowHost host{{800, 600}};
  std::shared_ptr<RecordingUndo> undo = std::make_shared<RecordingUndo>();
  GraphInteraction gi{ws, InteractionEnv{ui, language, messages, options, manual}};

  // Needs at least two records: with one, the x range and the first curve's range would have no
  // width, and with 0 the unsigned subtraction would wrap.
  explicit Fixture(std::size_t records = 101, int layout = 1) {
    language.switchTo(lang::English, nullptr, log);
    ws.host = &host;
    ws.undo = undo;
    ws.renderers[WindowKind::Graph] = graphRenderer([] { return PaintParams{}; });
    ws.renderers[WindowKind::Statistics] = spotTableRenderer();
    ws.renderers[WindowKind::ColouredSpotTable] = spotTableRenderer();
    // The hook lets the tools draw on the same canvas as the windows, which is how the zoom band,
    // the spot line and the value box get into the recorded entries.
    ws.paintHooks.end = [this](Canvas& c, const Workspace&) { gi.paint(c); };
    setLayout(ws, layout);
    PresentationWindow& w = ws.windows[0];
    w.kind = WindowKind::Graph;
    GraphWindow& g = w.graph;
    g.curveCount = 2;
    g.xLetter = u't';
    g.xLabel = u"[sec]";
    g.dataFileName = u"RAMP";
    g.curves[0].label = u"p1";
    g.curves[0].colour = 9;
    g.curves[1].label = u"p2";
    g.curves[1].colour = 4;
    g.main = ramp(records);
    g.xRange = {0, (records - 1) * 0.1f};
    g.ranges[0] = {0, static_cast<float>(records - 1)};
    g.ranges[1] = {0, 1};
    // The ranges must be set first, as the axes of zoom level 0 are computed from them, and
    // painting in turn needs the axes.
    computeScales(g, 0, {}, manual);
    paint();
  }
  GraphWindow& graph() { return ws.windows[0].graph; }
  const Rect& plot() { return graph().plot; }
  RecordingCanvas paint() {
    RecordingCanvas canvas;
    paintWorkspace(ws, canvas, host.clientSize());
    return canvas;
  }
  void mouse(MouseAction action, Point p, MouseButton button = MouseButton::Left) {
    MouseEvent e;
    e.action = action;
    // A move reports no pressed button, whatever the caller passed.
    e.button = action == MouseAction::Move ? MouseButton::None : button;
    e.position = p;
    gi.mouse(e);
  }
  void key(Key k, bool shift = false) {
    KeyEvent e;
    e.key = k;
    e.shift = shift;
    gi.key(e);
  }
  // A zoom band from `a` to `b`, dragged with the mouse.
  void zoomBand(Point a, Point b) {
    // A failed assertion leaves this helper but not the calling test. No events are sent then, and
    // the checks that follow in the test run on an unzoomed graph.
    ASSERT_EQ(gi.zoom(), 0);
    mouse(MouseAction::Down, a);
    mouse(MouseAction::Move, b);
    mouse(MouseAction::Up, b);
    // The plot may change with the new axis labels, so it is laid out again before a test reads it
    // for its next band.
    paint();
  }
};

TEST(Zoom, TheWholePlotKeepsTheAxesAndRaisesTheLevel) {
  // On a time axis a zoom that changes no step is taken back silently.
  for (char16_t letter : {u'p', u't'}) {
    Fixture f;
    GraphWindow& g = f.graph();
    g.xLetter = letter;
    // Copies are needed here, because after the zoom the same calls return the axes of the new
    // level.
    const AxisScale x0 = g.xScale(), y0 = g.yScale(0);
    f.zoomBand({f.plot().left, f.plot().top}, {f.plot().right, f.plot().bottom});
    const bool kept = letter == u'p';
    EXPECT_EQ(g.zoomLevel, kept ? 1 : 0);
    EXPECT_EQ(g.zoomed, kept);
    EXPECT_FLOAT_EQ(g.xScale().min, x0.min);
    EXPECT_FLOAT_EQ(g.xScale().max, x0.max);
    EXPECT_FLOAT_EQ(g.yScale(0).min, y0.min);
    EXPECT_FLOAT_EQ(g.yScale(0).max, y0.max);
    EXPECT_EQ(f.undo->commands, kept ? std::vector<int>{CmdZoom} : std::vector<int>{});
    EXPECT_TRUE(f.ui.messages.empty());
    EXPECT_FALSE(f.host.confinedTo.has_value());
  }
}

TEST(Zoom, TheLeftHalfHalvesTheTimeAxis) {
  Fixture f;
  const Rect p = f.plot();
  const AxisScale x0 = f.graph().xScale();
  f.zoomBand({p.left, p.top}, {p.left + p.width() / 2, p.bottom});
  const AxisScale& x = f.graph().xScale();
  EXPECT_FLOAT_EQ(x.min, x0.min);
  // A zoomed axis is laid on whole steps, so the middle is met only to within one step. Steps are
  // integers scaled by the decimals: a step of 5 with 1 decimal is 0.5 on the axis.
  EXPECT_NEAR(x.max, (x0.min + x0.max) / 2, x.step / std::pow(10.0, x.decimals));
}

TEST(Zoom, FiveZoomsThenRefusedWith86) {
  Fixture f;
  for (int i = 0; i < 5; ++i) {
    // The plot is read again in each pass, since the band before it was followed by a repaint.
    const Rect p = f.plot();
    f.zoomBand({p.left, p.top}, {p.left + p.width() / 2, p.top + p.height() / 2});
  }
  EXPECT_EQ(f.graph().zoomLevel, 5);
  EXPECT_EQ(f.gi.zoom(), 86);
  EXPECT_TRUE(f.ui.hasMessage(86));
  // The refused sixth zoom must not leave a selection open that would catch the next mouse events.
  EXPECT_EQ(f.gi.zoomSelection().stage, 0);
}

TEST(Zoom, BandGrowsOnlyRightAndDownAndCancelChangesNothing) {
  Fixture f;
  const Rect p = f.plot();
  ASSERT_EQ(f.gi.zoom(), 0);
  EXPECT_EQ(f.host.confinedTo, p);
  EXPECT_EQ(f.host.cursor, CursorShape::Cross);
  EXPECT_EQ(f.host.pointer, (Point{p.left + p.width() / 2, p.top + p.height() / 2}));
  // Enter sets the corner with a band one cell large; near the right edge the corner moves left.
  f.mouse(MouseAction::Move, {p.right - 3, p.top + 10});
  f.key(Key::Return);
  const Rect band = f.gi.zoomSelection().band;
  // The default width is a tenth of the plot. Only 3 pixels are left to the right of the pointer,
  // so the band ends at the pointer and its corner lies a tenth of the plot to the left.
  EXPECT_EQ(band.width(), p.width() / 10);
  EXPECT_EQ(band.right, p.right - 3);
  // Moves left of the corner, or less than 5 pixels from it, are refused.
  f.mouse(MouseAction::Move, {band.left + 2, band.bottom + 20});
  EXPECT_EQ(f.gi.zoomSelection().band, band);
  // A refused move puts the pointer back on the band's lower right corner, so pointer and band do
  // not drift apart.
  EXPECT_EQ(f.host.pointer, (Point{band.right, band.bottom}));
  f.mouse(MouseAction::Move, {band.left + 8, band.top + 9});
  EXPECT_EQ(f.gi.zoomSelection().band, (Rect{band.left, band.top, band.left + 8, band.top + 9}));
  // The band is drawn as two focus rectangles over the windows.
  const auto focus = f.paint().of(Op::FocusRect);
  ASSERT_EQ(focus.size(), 2u);
  EXPECT_EQ(focus[0].rect, (Rect{band.left, band.top, band.left + 8, band.top + 9}));
  // The right button cancels wherever the pointer is, and leaves no undo step, no raised level and
  // no confined pointer behind.
  f.mouse(MouseAction::Down, {0, 0}, MouseButton::Right);
  EXPECT_EQ(f.gi.zoomSelection().stage, 0);
  EXPECT_EQ(f.graph().zoomLevel, 0);
  EXPECT_TRUE(f.undo->commands.empty());
  EXPECT_FALSE(f.host.confinedTo.has_value());
}

TEST(Zoom, APrintedPageLeavesThePlotOfTheScreen) {
  Fixture f;
  const Rect screen = f.plot();
  // The page is far larger than the 800 by 600 client area. If drawing it stored its plot
  // rectangle, mouse positions on the screen would afterwards be measured against page pixels.
  RecordingCanvas printer({4000, 3000}, true);
  computeLayout(f.ws, printer, std::nullopt);
  f.ws.renderers[WindowKind::Graph](printer, f.ws, 0, false);
  EXPECT_EQ(f.plot(), screen);
}

TEST(Zoom, ACornerOutsideThePlotIsKeptInIt) {
  Fixture f;
  const Rect p = f.plot();
  ASSERT_EQ(f.gi.zoom(), 0);
  f.mouse(MouseAction::Down, {p.right + 40, p.bottom + 40});
  const Rect band = f.gi.zoomSelection().band;
  // The band keeps its smallest size of 5 pixels and ends 1 pixel inside the plot, which puts the
  // corner 6 pixels from the right and bottom edges.
  EXPECT_EQ(band, (Rect{p.right - 6, p.bottom - 6, p.right - 1, p.bottom - 1}));
}

TEST(Zoom, ABandBeforeTheFirstTimeIsTakenBack) {
  Fixture f;
  GraphWindow& g = f.graph();
  // Scrolled so that the axis starts before the data: a band left of the first record.
  for (auto& level : g.scales) level[0].x.firstMark = static_cast<std::int16_t>(level[0].x.firstMark - 3 * level[0].x.step);
  // The limits must be rebuilt from the integer mark to stay consistent: a first mark of -30 with
  // 1 decimal is -3.0. The axis spans ten steps from there.
  for (auto& level : g.scales) level[0].x.min = static_cast<float>(level[0].x.firstMark / std::pow(10.0, level[0].x.decimals));
  for (auto& level : g.scales) level[0].x.max = level[0].x.min + 10 * level[0].x.step / std::pow(10.0, level[0].x.decimals);
  f.paint();
  const Rect p = f.plot();
  // The axis now starts three steps before the data and the left fifth covers two of its ten
  // steps, so the band ends one step before the first record.
  f.zoomBand({p.left, p.top}, {p.left + p.width() / 5, p.bottom});
  EXPECT_EQ(g.zoomLevel, 0);
  EXPECT_TRUE(f.undo->commands.empty());
  EXPECT_TRUE(f.ui.messages.empty());
}

TEST(ResetZoom, BackToLevelZeroWithoutNotes) {
  Fixture f;
  // At level 0 there is nothing to reset: the call beeps and returns -1 without an undo step, as
  // the command list further down shows.
  EXPECT_EQ(f.gi.resetZoom(), -1);
  EXPECT_EQ(f.ui.beeps, 1);
  const Rect p = f.plot();
  f.zoomBand({p.left, p.top}, {p.left + p.width() / 2, p.bottom});
  // The note is placed while zoomed; its position refers to that view, and the reset clears it.
  f.ws.windows[0].notes[0] = Note{0.5f, 0.5f, 0.5f, 0.5f, true, u"peak"};
  const AxisScale zoomed = f.graph().xScale();
  EXPECT_EQ(f.gi.resetZoom(), 0);
  EXPECT_EQ(f.graph().zoomLevel, 0);
  EXPECT_FALSE(f.graph().zoomed);
  EXPECT_FALSE(f.ws.windows[0].notes[0].used);
  EXPECT_EQ(f.undo->commands, (std::vector<int>{CmdZoom, CmdResetZoom}));
  // The zoomed level stays for an undo step to come back to.
  EXPECT_EQ(f.graph().scales[0][1].x, zoomed);
}

TEST(ResetZoom, UndoneInTheRingReturnsToTheSameLevelAndAxes) {
  Fixture f;
  test::TempDir dir;
  // A real ring replaces the recorder, so that the zooms and the reset can actually be undone. It
  // has to be in place before the first zoom.
  auto ring = std::make_shared<UndoRing>(dir.path(), f.log);
  f.ws.undo = ring;
  for (int i = 0; i < 3; ++i) {
    const Rect p = f.plot();
    f.zoomBand({p.left, p.top}, {p.left + p.width() / 2, p.top + p.height() / 2});
  }
  // The axes of level 3 are copied before the reset, to compare them exactly after the undo.
  const AxisScale x3 = f.graph().xScale(), y3 = f.graph().yScale(0);
  ASSERT_EQ(f.gi.resetZoom(), 0);
  ring->undo(f.ws);
  EXPECT_EQ(f.graph().zoomLevel, 3);
  EXPECT_EQ(f.graph().xScale(), x3);
  EXPECT_EQ(f.graph().yScale(0), y3);
  // And undoing the third zoom goes to level 2.
  ring->undo(f.ws);
  EXPECT_EQ(f.graph().zoomLevel, 2);
}

TEST(SpotValues, TheLineStepsThroughTheRecordsOnTheAxis) {
  Fixture f;
  ASSERT_EQ(f.gi.spotValues(), 0);
  // A reference to the live mode: s.record and s.lineX change with each event below.
  const SpotMode& s = f.gi.spotMode();
  ASSERT_TRUE(s.on);
  EXPECT_EQ(s.record, 0u);
  EXPECT_EQ(s.lineX, f.plot().left);
  EXPECT_EQ(f.host.cursor, CursorShape::Hidden);
  // Before the first record: a beep, the record stays.
  f.key(Key::Left);
  EXPECT_EQ(f.ui.beeps, 1);
  f.key(Key::Right);
  f.key(Key::Right);
  EXPECT_EQ(s.record, 2u);
  EXPECT_EQ(f.host.pointer->x, s.lineX);
  // The pointer left of the line goes back one record, on the line nothing happens.
  f.mouse(MouseAction::Move, {s.lineX - 30, 100});
  EXPECT_EQ(s.record, 1u);
  f.mouse(MouseAction::Move, {s.lineX + 1, 100});
  // s.lineX is read after the step just made, so this is the new position of the line and the
  // record must stay at 2.
  f.mouse(MouseAction::Move, {s.lineX, 100});
  EXPECT_EQ(s.record, 2u);
  // The box shows the x value and each curve's value of the record, as stored.
  const auto texts = f.paint().texts();
  // Values are right-aligned in nine characters with three decimals. Record 2 has x = 0.2, 2 on
  // the rising curve and 0.5 on the flat one.
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"    0.200"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"    2.000"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"    0.500"), texts.end());
}

TEST(SpotValues, TabMovesToTheNextGridLineAndStaysAtTheLast) {
  Fixture f;
  ASSERT_EQ(f.gi.spotValues(), 0);
  const SpotMode& s = f.gi.spotMode();
  const double v = s.cell;
  f.key(Key::Tab);
  // cell is the width of a grid cell in axis units, so the first Tab must land on the record at x0
  // plus one cell.
  EXPECT_NEAR(f.graph().main.x(s.record), s.x0 + v, 1e-4);
  f.key(Key::Tab);
  EXPECT_NEAR(f.graph().main.x(s.record), s.x0 + 2 * v, 1e-4);
  f.key(Key::Tab, true);
  EXPECT_NEAR(f.graph().main.x(s.record), s.x0 + v, 1e-4);
  // Twelve presses are more than the grid lines left, so the line has to come to rest at the axis
  // end instead of running past it.
  for (int i = 0; i < 12; ++i) f.key(Key::Tab);
  const std::size_t last = s.record;
  EXPECT_NEAR(f.graph().main.x(last), s.axisEnd, 1e-4);
  f.key(Key::Tab);
  EXPECT_EQ(s.record, last);
}

TEST(SpotValues, TenSpotsAtMostThenATableInTheChosenWindow) {
  Fixture f(101, 2);
  f.options.spotLines = 1;
  f.paint();
  ASSERT_EQ(f.gi.spotValues(), 0);
  // One press more than the table holds: the eleventh is refused with message 89 and the table
  // stays at ten entries.
  for (int i = 0; i < 11; ++i) {
    f.key(Key::Return);
    f.key(Key::Right);
  }
  EXPECT_TRUE(f.ui.hasMessage(89));
  EXPECT_EQ(f.gi.spotMode().table.size(), 10u);
  // Taken spots are numbered lines over the graph.
  const auto texts = f.paint().texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"10"), texts.end());
  // The preset answer is yes here, unlike in the overwrite question of the description editor.
  // Escape opens both dialogs in turn, so both answers are queued beforehand.
  f.ui.queueDialog(YesNoDialogId, {{DialogAction::Kind::Press, IdOk}});
  // Entry 0 leads to window 1, so the list does not offer the graph's own window 0. Without the
  // colour box the table becomes a Statistics window, yet its column colours are still filled.
  f.ui.queueDialog(SelectWindowDialogId, {{DialogAction::Kind::Select, SelectWindowListId, {}, 0},
                                          {DialogAction::Kind::Uncheck, SelectWindowColoursId},
                                          {DialogAction::Kind::Press, IdOk}});
  f.key(Key::Escape);
  EXPECT_FALSE(f.gi.spotMode().on);
  EXPECT_TRUE(f.ui.failures.empty());
  const GraphWindow& g = f.graph();
  EXPECT_TRUE(g.marksShown);
  EXPECT_EQ(g.spotMarkCount, 10);
  // Spots were taken at records 0 to 9, one step apart, so the tenth mark holds record 9.
  EXPECT_EQ(g.spotMarks[9], 9u);
  const PresentationWindow& t = f.ws.windows[1];
  EXPECT_EQ(t.kind, WindowKind::Statistics);
  EXPECT_EQ(t.columnColours, (std::vector<std::uint8_t>{9, 4}));
  EXPECT_EQ(f.undo->commands, std::vector<int>{CmdSpot});
  EXPECT_EQ(f.undo->arguments, std::vector<int>{1});  // the table's window
  // The marks are drawn into the graph: a line and a number per mark.
  const auto marks = f.paint().texts();
  EXPECT_NE(std::find(marks.begin(), marks.end(), u"1"), marks.end());
  // F5 on a graph with marks removes them and does not start spot mode.
  EXPECT_EQ(f.gi.spotValues(), 0);
  EXPECT_FALSE(g.marksShown);
  EXPECT_EQ(g.spotMarkCount, 0);
  EXPECT_FALSE(f.gi.spotMode().on);
}

TEST(SpotValues, AnsweringNoKeepsNoMarksAndOneWindowAsksNothing) {
  for (int layout : {1, 2}) {
    Fixture f(101, layout);
    ASSERT_EQ(f.gi.spotValues(), 0);
    f.key(Key::Return);
    // With a single window there is no other place for a table, so Escape asks nothing and nothing
    // is queued. With two windows the answer no must leave the second one empty.
    if (layout == 2)
      f.ui.queueDialog(YesNoDialogId, {{DialogAction::Kind::Check, YesNoNoId}, {DialogAction::Kind::Press, IdOk}});
    f.key(Key::Escape);
    EXPECT_TRUE(f.ui.failures.empty()) << layout;
    EXPECT_FALSE(f.graph().marksShown);
    EXPECT_EQ(f.ws.windows[1].kind, WindowKind::Empty);
    EXPECT_FALSE(f.host.confinedTo.has_value());
  }
}

TEST(SpotValues, RefusedOnAnOverlaidGraph) {
  Fixture f;
  f.graph().overlay = ramp(10);
  f.graph().overlayFileName = u"OTHER";
  EXPECT_EQ(f.gi.spotValues(), 87);
  EXPECT_TRUE(f.ui.hasMessage(87));
}

TEST(SpotTableText, LayoutDecimalsAndColumns) {
  GraphWindow g;
  g.curveCount = 2;
  g.xLabel = u"[sec]";
  g.dataFileName = u"PUMP01";
  g.curves[0].label = u"p1";
  g.curves[0].colour = 3;
  g.curves[1].label = u"flow";
  g.curves[1].colour = 5;
  // The values of an entry are x and then one number per curve: 1.5 is the time, 0.5 belongs to p1
  // and 12 to flow.
  const std::vector<SpotEntry> spots = {{0, 0, {1.5f, 0.5f, 12.0f}}, {4, 0, {2.25f, -0.25f, 7.0f}}};
  const SpotTable t = spotTableText(g, spots, true, u"Data file: ");
  // The numbers of a column share their decimals: p1 with 0.5 and -0.25 gets four, flow with 12
  // and 7 gets three. The minus sign takes one of the padding blanks, so the columns stay aligned.
  EXPECT_EQ(t.text,
            u"Data file:  PUMP01\r\n"
            u"      [sec]       p1     flow\r\n"
            u" 1:   1.500   0.5000   12.000\r\n"
            u" 2:   2.250  -0.2500    7.000\r\n");
  EXPECT_EQ(t.columnColours, (std::vector<std::uint8_t>{3, 5}));
  // Without colours the columns are as wide as the longest label (9..12); hidden curves are
  // left out when the curves of hidden labels are removed.
  g.curves[1].label = u"flow at inlet";
  g.curves[0].labelShown = false;
  g.labelFlags = LabelHideCurves;
  g.headerFlags = 1;  // microseconds: x with 5 decimals
  const SpotTable u = spotTableText(g, spots, false, u"Data file: ");
  // The column is 12 wide, and the 13 characters of the label are cut to 11 to keep a blank in
  // front. p1 is missing because its label is hidden while LabelHideCurves is set, and its colour
  // is left out below to match.
  EXPECT_EQ(u.text,
            u"Data file:  PUMP01\r\n"
            u"      [sec] flow at inl\r\n"
            u" 1: 1.50000      12.000\r\n"
            u" 2: 2.25000       7.000\r\n");
  EXPECT_EQ(u.columnColours, std::vector<std::uint8_t>{5});
}

TEST(SpotTableText, ANumberWiderThanItsColumnKeepsEveryDigit) {
  GraphWindow g;
  g.curveCount = 1;
  g.curves[0].label = u"p";
  // 98765432 is a multiple of 8, the spacing of floats of that size, so it is stored exactly and
  // every printed digit can be compared. The blank searched for in front of it keeps the number
  // apart from the x column.
  const SpotTable t = spotTableText(g, {{0, 0, {123456.0f, 98765432.0f}}}, true, u"Data file: ");
  EXPECT_NE(t.text.find(u"123456.000"), std::u16string::npos);
  EXPECT_NE(t.text.find(u" 98765432.000"), std::u16string::npos);
}

TEST(SpotTableRenderer, ColumnsInTheirColoursAndTheDifferences) {
  Fixture f(101, 2);
  PresentationWindow& t = f.ws.windows[1];
  GraphWindow g = f.graph();
  // The two spots differ by 0.5 in x, by 3 on the first curve and by nothing on the second; these
  // are the differences looked for at the end.
  const SpotTable table = spotTableText(g, {{0, 0, {1.0f, 2.0f, 0.5f}}, {5, 0, {1.5f, 5.0f, 0.5f}}}, true,
                                        u"Data file: ");
  t.kind = WindowKind::ColouredSpotTable;
  for (char16_t c : table.text) {
    // The window keeps its text as UTF-16 bytes with the low byte first, so a 'p' goes in as 0x70,
    // 0x00.
    t.primary.push_back(static_cast<std::uint8_t>(c & 0xFF));
    t.primary.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  t.columnColours = table.columnColours;
  const RecordingCanvas canvas = f.paint();
  std::vector<std::pair<std::u16string, Color>> drawn;
  Color colour{};
  for (const auto& e : canvas.entries) {
    // A text entry does not carry its colour. It is drawn in the colour set last, so the loop has
    // to remember it in drawing order.
    if (e.op == Op::TextColor) colour = e.color;
    if (e.op == Op::Text) drawn.push_back({e.text, colour});
  }
  // Returns the colour of the first match. A text that was not drawn fails the test but still
  // returns a colour, so the remaining checks run too.
  auto colourOf = [&](std::u16string_view text) {
    for (const auto& [s, c] : drawn)
      if (s == text) return c;
    ADD_FAILURE() << "not drawn: " << std::string(text.begin(), text.end());
    return Color{};
  };
  EXPECT_EQ(colourOf(u" 1:   1.000"), (Color{0, 0, 0}));
  EXPECT_EQ(colourOf(u"   2.0000"), CurveColours[9]);
  EXPECT_EQ(colourOf(u"   0.5000"), CurveColours[4]);
  // Δt and Δy between spot 1 and spot 2.
  EXPECT_EQ(colourOf(u"\u03941-2  0.500"), (Color{0, 0, 0}));
  EXPECT_EQ(colourOf(u"   3.0000"), CurveColours[9]);
  EXPECT_EQ(colourOf(u"   0.0000"), CurveColours[4]);
}

TEST(Smoothing, GroupsOfKWithAShorterLastGroup) {
  LoadedSeries s;
  s.curves = 1;
  // 52 records in groups of 5 make ten full groups and one of 2, which gives 11.
  for (int i = 0; i < 52; ++i) {
    s.values.push_back(static_cast<float>(i));
    s.values.push_back(static_cast<float>(i * 2));
  }
  for (bool time : {false, true}) {
    const LoadedSeries out = smoothSeries(s, 5, time);
    ASSERT_EQ(out.records(), 11u);
    EXPECT_FLOAT_EQ(out.y(0, 0), 4.0f);        // mean of 0, 2, 4, 6, 8
    EXPECT_FLOAT_EQ(out.y(10, 0), 101.0f);     // mean of the final 2: 100 and 102
    EXPECT_FLOAT_EQ(out.x(10), time ? 50.0f : 50.5f);  // a time axis keeps the group's first time
    // Group 1 holds x values 5 to 9, so it is placed at 5 on a time axis and at their mean 7
    // otherwise.
    EXPECT_FLOAT_EQ(out.x(1), time ? 5.0f : 7.0f);
  }
}

TEST(Smoothing, TheCommandAndItsRefusals) {
  {
    Fixture f(52);
    f.options.smoothing = 1;  // groups of 5
    EXPECT_EQ(f.gi.smooth(), 0);
    EXPECT_EQ(f.graph().main.records(), 11u);
    EXPECT_TRUE(f.graph().smoothed);
    EXPECT_EQ(f.undo->commands, std::vector<int>{CmdSmooth});
    EXPECT_EQ(f.ui.cursor, CursorShape::Arrow);
    // Again on the smoothed graph: 11 records are fewer than 10 groups of 2.
    f.options.smoothing = 0;
    // Groups of 2 would need 20 records, so the smoothed graph is too short to be smoothed again.
    EXPECT_EQ(f.gi.smooth(), 53);
  }
  {
    // One record below the limit: ten groups of 5 need 50.
    Fixture f(49);
    f.options.smoothing = 1;
    EXPECT_EQ(f.gi.smooth(), 53);
    EXPECT_EQ(f.graph().main.records(), 49u);
    f.graph().marksShown = true;
    // The graph is still too short, so 52 instead of 53 shows that the marks are checked before
    // the record count.
    EXPECT_EQ(f.gi.smooth(), 52);
    EXPECT_TRUE(f.undo->commands.empty());
  }
}

TEST(Scroll, DirectionsFromTheZonesAndTwoStepsPerClick) {
  Fixture f;
  const Rect p = f.plot();
  ASSERT_EQ(f.gi.scroll(), 0);
  EXPECT_EQ(f.host.confinedTo, (Rect{p.left, p.top, p.right - 12, p.bottom - 12}));
  // The undo step is noted when the mode starts, before any click has moved an axis.
  EXPECT_EQ(f.undo->commands, std::vector<int>{CmdScroll});
  struct Case {
    Point at;
    int dx, dy;
    CursorShape cursor;
  };
  const int cx = p.left + p.width() / 2, cy = p.top + p.height() / 2;
  // The points near the right and bottom edges use 14 pixels because the pointer is confined to 12
  // pixels inside them; this puts them 2 pixels from the reachable edge, like the points at the
  // left and top.
  const Case cases[] = {
      {{cx, cy}, 0, 0, CursorShape::Arrow},
      {{p.left + 2, cy}, -1, 0, CursorShape::ScrollW},
      {{p.right - 14, cy}, 1, 0, CursorShape::ScrollE},
      {{cx, p.top + 2}, 0, 1, CursorShape::ScrollN},
      {{cx, p.bottom - 14}, 0, -1, CursorShape::ScrollS},
      {{p.right - 14, p.top + 2}, 1, 1, CursorShape::ScrollNE},
      {{p.left + 2, p.bottom - 14}, -1, -1, CursorShape::ScrollSW},
  };
  for (const Case& c : cases) {
    f.mouse(MouseAction::Move, c.at);
    EXPECT_EQ(f.gi.scrollMode().dx, c.dx) << c.at.x << "," << c.at.y;
    EXPECT_EQ(f.gi.scrollMode().dy, c.dy) << c.at.x << "," << c.at.y;
    EXPECT_EQ(f.host.cursor, c.cursor);
  }
  const AxisScale x = f.graph().xScale(), y = f.graph().yScale(1);
  // The move sets the direction and the press then scrolls along it, so the press has to follow
  // the move.
  f.mouse(MouseAction::Move, {p.right - 14, p.top + 2});
  f.mouse(MouseAction::Down, {p.right - 14, p.top + 2});
  const AxisScale& nx = f.graph().xScale();
  EXPECT_EQ(nx.firstMark, x.firstMark + 2 * x.step);
  // The lower limit is computed afresh from the integer mark, so repeated scrolling does not add
  // up rounding errors. With a step of 10 and 1 decimal, two steps move a mark of 0 to 20, which
  // is 2.0.
  EXPECT_FLOAT_EQ(nx.min, static_cast<float>((x.firstMark + 2 * x.step) / std::pow(10.0, x.decimals)));
  EXPECT_FLOAT_EQ(nx.max - nx.min, x.max - x.min);
  EXPECT_EQ(f.graph().scales[1][0].x, nx);  // every curve shares the x axis
  EXPECT_EQ(f.graph().yScale(1).firstMark, y.firstMark + 2 * y.step);
  f.key(Key::Escape);
  EXPECT_FALSE(f.gi.scrollMode().on);
  EXPECT_FALSE(f.host.confinedTo.has_value());
}

TEST(Modes, OneAtATime) {
  Fixture f;
  ASSERT_EQ(f.gi.scroll(), 0);
  // While a mode is on, the other tools return -1, and after Escape zoom starts normally again.
  EXPECT_EQ(f.gi.zoom(), -1);
  EXPECT_EQ(f.gi.spotValues(), -1);
  EXPECT_EQ(f.gi.note(), -1);
  f.key(Key::Escape);
  EXPECT_EQ(f.gi.zoom(), 0);
}

TEST(Notes, PlacedAtThePointerAsFractionsOfThePlot) {
  Fixture f;
  const Rect p = f.plot();
  ASSERT_EQ(f.gi.note(), 0);
  EXPECT_EQ(f.host.cursor, CursorShape::Text);
  // The press opens the note dialog, so its actions must be queued first.
  f.ui.queueDialog(200, {{DialogAction::Kind::Set, 3700, u"peak\r\nsecond"}, {DialogAction::Kind::Press, IdOk}});
  const Point centre{p.left + p.width() / 2, p.top + p.height() / 2};
  f.mouse(MouseAction::Down, centre);
  ASSERT_TRUE(f.ui.failures.empty());
  const Note& n = f.ws.windows[0].notes[0];
  ASSERT_TRUE(n.used);
  // The pixel centre comes from an integer division, so exactly 0.5 needs a plot of even width.
  EXPECT_FLOAT_EQ(n.textX, 0.5f);
  // The text is placed 6 pixels above the pointer, expressed as a fraction of the plot height. The
  // anchor starts at the same place until it is moved.
  EXPECT_FLOAT_EQ(n.textY, static_cast<float>(0.5 - 6.0 / p.height()));
  EXPECT_EQ(n.anchorX, n.textX);
  EXPECT_EQ(n.anchorY, n.textY);
  EXPECT_EQ(n.text, u"peak\r\nsecond");
  EXPECT_EQ(f.undo->commands, std::vector<int>{CmdNote});
  const auto texts = f.paint().texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"second"), texts.end());
  EXPECT_EQ(f.gi.noteMode().placing, false);
  // The dialog takes at most 298 characters of a text.
  ASSERT_EQ(f.gi.note(), 0);
  f.ui.queueDialog(200, {{DialogAction::Kind::Set, 3700, std::u16string(300, u'x')}, {DialogAction::Kind::Press, IdOk}});
  f.key(Key::Return);
  EXPECT_EQ(f.ws.windows[0].notes[1].text, std::u16string(298, u'x'));
}

TEST(Notes, PoolLimitEditDeleteAndMove) {
  Fixture f;
  PresentationWindow& w = f.ws.windows[0];
  const Rect p = f.plot();
  // 20 notes: no further one.
  for (int i = 0; i < MaxNotes; ++i) w.notes[static_cast<std::size_t>(i)] = Note{0.1f, 0.05f * i, 0.1f, 0.05f * i, true, u"n"};
  EXPECT_EQ(f.gi.note(), 13);
  w.notes = {};
  // 3 notes filling the pool to 990 units: a 10-unit text does not fit, the dialog stays.
  w.notes[0] = Note{0.1f, 0.1f, 0.1f, 0.1f, true, std::u16string(296, u'a')};
  w.notes[1] = Note{0.5f, 0.5f, 0.6f, 0.7f, true, std::u16string(296, u'b')};
  w.notes[2] = Note{0.1f, 0.8f, 0.1f, 0.8f, true, std::u16string(395, u'c')};
  // A note takes its length plus one: 297 + 297 + 396 = 990. Ten characters need 11 and would
  // reach 1001, while nine need 10 and fill the pool to exactly 1000.
  EXPECT_EQ(notePoolUsed(w), 990u);
  f.paint();
  ASSERT_EQ(f.gi.note(), 0);
  f.ui.queueDialog(200, {{DialogAction::Kind::Set, 3700, u"0123456789"}, {DialogAction::Kind::Press, IdOk},
                         {DialogAction::Kind::Set, 3700, u"012345678"}, {DialogAction::Kind::Press, IdOk}});
  f.key(Key::Return);
  EXPECT_TRUE(f.ui.hasMessage(13));
  EXPECT_EQ(w.notes[3].text, u"012345678");
  EXPECT_EQ(notePoolUsed(w), 1000u);
  // A right click on the second note's text with an empty text deletes it; the others move up.
  const Point onB{p.left + p.width() / 2 + 2, p.top + p.height() / 2 + 2};
  // A text of nothing but a line break counts as empty and therefore deletes the note.
  f.ui.queueDialog(200, {{DialogAction::Kind::Set, 3700, u"\r\n"}, {DialogAction::Kind::Press, IdOk}});
  MouseEvent right;
  right.action = MouseAction::Down;
  right.button = MouseButton::Right;
  right.position = onB;
  EXPECT_TRUE(f.gi.noteEdit(right));
  EXPECT_EQ(noteCount(w), 3);
  // Notes are kept without gaps: the third moves to index 1 and the fourth to index 2. An index
  // remembered from before a deletion names another note.
  EXPECT_EQ(w.notes[1].text[0], u'c');
  EXPECT_EQ(w.notes[2].text, u"012345678");
  // A press near an anchor picks it, the next press moves it there.
  f.paint();
  MouseEvent press;
  press.action = MouseAction::Down;
  press.button = MouseButton::Left;
  // The point is 2 pixels off the anchor in both directions, so this also checks that the pick
  // allows some distance.
  press.position = {p.left + static_cast<int>(std::lround(0.1 * p.width())) + 2,
                    p.top + static_cast<int>(std::lround(0.8 * p.height())) - 2};
  ASSERT_TRUE(f.gi.notePress(press));
  EXPECT_EQ(f.gi.noteMode().picked, 1);
  EXPECT_TRUE(f.gi.noteMode().anchorPicked);
  press.position = {p.left + p.width() / 4, p.top + p.height() / 4};
  // With a note picked, the press arrives through the general mouse handler instead of notePress
  // and drops the anchor.
  f.mouse(MouseAction::Down, press.position);
  // The expected value starts from the same truncated pixel position, since a quarter of the width
  // need not be a whole number. Only the anchor moves; the text stays at 0.8.
  EXPECT_FLOAT_EQ(w.notes[1].anchorX, static_cast<float>(double(p.width() / 4) / p.width()));
  EXPECT_FLOAT_EQ(w.notes[1].textY, 0.8f);
  EXPECT_EQ(f.gi.noteMode().picked, -1);
}

TEST(ManualScaling, EmptyOrEqualFieldsAre35AndTheCommandRecomputes) {
  Fixture f;
  ASSERT_EQ(f.gi.zoom(), 0);
  f.key(Key::Escape);
  f.ws.windows[0].notes[0] = Note{0.5f, 0.5f, 0.5f, 0.5f, true, u"n"};
  f.ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    ASSERT_EQ(t.id, ScalingDialogId);
    EXPECT_EQ(d.text(ScalingRowLabel), u"[sec]");
    EXPECT_EQ(d.text(ScalingRowLabel + 2), u"p2");
  };
  // The first OK fails on the empty minimum and the second on 2 and 2. The fields keep their
  // contents between attempts, so the third OK takes the minimum 2 typed before and the new
  // maximum 6.
  f.ui.queueDialog(ScalingDialogId, {{DialogAction::Kind::Set, ScalingRowMin, u""},
                                     {DialogAction::Kind::Press, IdOk},
                                     {DialogAction::Kind::Set, ScalingRowMin, u"2"},
                                     {DialogAction::Kind::Set, ScalingRowMax, u"2"},
                                     {DialogAction::Kind::Press, IdOk},
                                     {DialogAction::Kind::Set, ScalingRowMax, u"6"},
                                     {DialogAction::Kind::Set, ScalingRowMin + 1, u"0"},
                                     {DialogAction::Kind::Set, ScalingRowMax + 1, u"50"},
                                     {DialogAction::Kind::Press, IdOk}});
  EXPECT_EQ(f.gi.scaling(), 0);
  EXPECT_TRUE(f.ui.failures.empty());
  EXPECT_EQ(std::count_if(f.ui.messages.begin(), f.ui.messages.end(), [](const auto& m) { return m.number == 35; }), 2);
  EXPECT_EQ(f.manual.x, (AxisRange{2, 6}));
  // Row 0 is the x axis and the curves follow, so dialog row 1 ends up in y[0].
  EXPECT_EQ(f.manual.y[0], (AxisRange{0, 50}));
  EXPECT_FLOAT_EQ(f.graph().xScale().min, 2.0f);
  EXPECT_FLOAT_EQ(f.graph().xScale().max, 6.0f);
  EXPECT_FLOAT_EQ(f.graph().yScale(0).max, 50.0f);
  EXPECT_FALSE(f.ws.windows[0].notes[0].used);
  // The two refused attempts leave no undo step; the accepted one leaves a single step.
  EXPECT_EQ(f.undo->commands, std::vector<int>{CmdScaling});
  // Cancel changes nothing.
  f.ui.queueDialog(ScalingDialogId, {{DialogAction::Kind::Set, ScalingRowMin, u"1"}, {DialogAction::Kind::Press, IdCancel}});
  EXPECT_EQ(f.gi.scaling(), -1);
  EXPECT_EQ(f.manual.x, (AxisRange{2, 6}));
}

// Overlay and shift work on files: the graph is shown from one through the graph command.
std::filesystem::path writeSeries(const test::TempDir& dir, const std::string& name, std::uint32_t interval,
                                  float offset, char16_t letter = u'p') {
  series::SeriesHeader h;
  h.channelCount = 1;
  h.headerLength = series::currentHeaderLength(1);
  h.scanInterval = interval;
  h.scanCount = 20;
  h.date = {2013, 3, 5, 9, 7};
  h.channels[0].letter = letter;
  h.channels[0].numberFlags = 1;
  h.channels[0].unit = u"bar";
  const auto image = series::encodeSeriesHeader(h);
  test::Bytes b;
  b.raw(std::vector<std::uint8_t>(image.begin(), image.begin() + h.headerLength));
  // Scan k holds k + offset, so a file written with offset 5 reads 8 at scan 3.
  for (int k = 0; k < 20; ++k) b.f32(static_cast<float>(k) + offset);
  return dir.write(name, b.data());
}

// Adds a graph shown from a real file and a second interaction object on the same workspace, the
// only one of the two given files, reader and description. The inherited mouse and key helpers
// still go to gi, so events for overlay and shift must be sent to overlays directly.
struct FileFixture : Fixture {
  test::TempDir dir;
  series::FileSelection selection;
  series::FileChoiceEnv files{ui, language, messages, selection, {}, {}};
  series::SeriesReader reader;
  GraphDescription working;
  GraphCommandEnv env{ws, files, reader, working, options, manual, ui, language, messages, log};
  GraphInteraction overlays{ws, InteractionEnv{ui, language, messages, options, manual, &files, &reader, &working}};
  FileFixture() {
    // The inherited hook draws the modes of gi, which these tests do not use.
    ws.paintHooks.end = nullptr;
    EXPECT_EQ(showGraphic(env, writeSeries(dir, "MAIN.MWF", 100, 0)), 0);
    // Showing the graph may note steps of its own; they are dropped so that a test sees just its
    // own commands.
    undo->commands.clear();
    paint();
  }
};

TEST(Overlay, TheRefusalsAndASecondSeriesWithItsShift) {
  FileFixture f;
  f.dir.write("ODD.MWF", {});
  writeSeries(f.dir, "OTHER.MWF", 100, 5);
  writeSeries(f.dir, "SLOW.MWF", 200, 0);
  writeSeries(f.dir, "TEMP.MWF", 100, 0, u'T');  // no channel p1 for the graph's formula
  // The three refusals in turn are the file already shown (59), a file without a channel for the
  // formula (60) and one with interval 200 instead of 100 (61). None of them may leave an overlay,
  // so removing one then gives 63.
  f.ui.queueFile(f.dir.path() / "MAIN.MWF");
  EXPECT_EQ(f.overlays.overlay(), 59);
  f.ui.queueFile(f.dir.path() / "TEMP.MWF");
  EXPECT_EQ(f.overlays.overlay(), 60);
  f.ui.queueFile(f.dir.path() / "SLOW.MWF");
  EXPECT_EQ(f.overlays.overlay(), 61);
  EXPECT_EQ(f.overlays.removeOverlay(), 63);
  EXPECT_TRUE(f.undo->commands.empty());
  f.ui.queueFile(f.dir.path() / "OTHER.MWF");
  ASSERT_EQ(f.overlays.overlay(), 0);
  GraphWindow& g = f.graph();
  EXPECT_EQ(g.overlayFileName, u"OTHER");
  EXPECT_EQ(g.overlay.records(), 20u);
  EXPECT_FLOAT_EQ(g.overlay.y(3, 0), 8.0f);
  EXPECT_EQ(g.curves[0].unit, u"bar");
  EXPECT_EQ(f.overlays.overlay(), 62);
  EXPECT_EQ(f.overlays.spotValues(), 87);
  const auto texts = f.paint().texts();
  EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](const std::u16string& t) { return t.find(u"+ OTHER") != t.npos; }));
  // Shift by a typed value; an entry that is no number keeps the dialog open.
  f.ui.queueDialog(ShiftDialogId, {{DialogAction::Kind::Set, ShiftValue, u"1.5x"}, {DialogAction::Kind::Press, IdOk},
                                   {DialogAction::Kind::Set, ShiftValue, u"-0.25"}, {DialogAction::Kind::Press, IdOk}});
  EXPECT_EQ(f.overlays.shiftX(), 0);
  EXPECT_FLOAT_EQ(g.overlayShift, -0.25f);
  // Shift with the mouse: the first click fixes the start, the second adds the distance.
  f.ui.onDialog = [](const DialogTemplate&, ScriptedDialog& d) { EXPECT_EQ(d.text(ShiftValue), u"-0.250000"); };
  f.ui.queueDialog(ShiftDialogId, {{DialogAction::Kind::Check, ShiftUsingMouse}, {DialogAction::Kind::Press, IdOk}});
  ASSERT_EQ(f.overlays.shiftX(), 0);
  EXPECT_TRUE(f.overlays.moveXMode().on);
  const Rect p = f.plot();
  MouseEvent e;
  e.action = MouseAction::Down;
  e.button = MouseButton::Left;
  e.position = {p.left + 10, p.top + 10};
  f.overlays.mouse(e);
  // The second press lies a tenth of the plot further right and adds a tenth of the axis length to
  // the shift already there. The pixel distance is truncated, hence the tolerance in the check.
  e.position.x += p.width() / 10;
  f.overlays.mouse(e);
  EXPECT_FALSE(f.overlays.moveXMode().on);
  const AxisScale& x = g.xScale();
  EXPECT_NEAR(g.overlayShift, -0.25f + (x.max - x.min) / 10, 1e-3);
  EXPECT_EQ(f.overlays.removeOverlay(), 0);
  EXPECT_TRUE(g.overlayFileName.empty());
  // The two shifts in between note no command of their own.
  EXPECT_EQ(f.undo->commands, (std::vector<int>{CmdOverlay, CmdRemoveOverlay}));
}

TEST(Overlay, ASmoothedGraphIsRefused) {
  FileFixture f;
  f.graph().smoothed = true;
  EXPECT_EQ(f.overlays.overlay(), 64);
}

}  // namespace
}  // namespace korva::presentation
