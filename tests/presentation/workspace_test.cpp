#include "korva/presentation/workspace.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/presentation/user_layout.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/workspace_view.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/series/file_dialog.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using Action = DialogAction;
using Kind = DialogAction::Kind;

// Shorthands for one scripted step in a dialog; fields a step has no use for stay empty or 0. The
// index in select counts list entries from 0.
Action press(int control) { return {Kind::Press, control, {}, 0}; }
Action check(int control) { return {Kind::Check, control, {}, 0}; }
Action select(int control, int index) { return {Kind::Select, control, {}, index}; }
Action set(int control, std::u16string text) { return {Kind::Set, control, std::move(text), 0}; }

// Remembers which undo entries the commands left.
class RecordingUndo final : public UndoRecorder {
 public:
  // Kept in call order, so a test can also check which entry was recorded first.
  std::vector<std::pair<char, int>> entries;  // 'w' windows, 'l' layout, 'f' fractions
  void recordWindows(const Workspace&, int command) override { entries.push_back({'w', command}); }
  void recordLayout(const Workspace& ws, int command) override {
    entries.push_back({'l', command});
    // Copies the layout at the moment of recording, which tells whether the command recorded
    // before or after changing it.
    layoutSeen = ws.layout;
  }
  void recordFractions(const Workspace&, int command) override { entries.push_back({'f', command}); }
  bool replaying() const override { return false; }
  int layoutSeen = 0;
};

// Gives each test a fresh workspace with English texts, a log in memory and two directories for
// layout files. Members are built in the order they are declared, so sv and view must stay below
// the objects they refer to.
class WorkspaceTest : public ::testing::Test {
 protected:
  WorkspaceTest() {
    log.setEnabled(true);
    language.switchTo(lang::English, nullptr, log);
    // Drops whatever the language switch logged, since tests compare the log from its first line.
    log.lines.clear();
    ws.undo = undo;
    std::filesystem::create_directories(dir / "config");
    std::filesystem::create_directories(dir / "start");
  }

  // Shows the layout once, as the first paint does.
  void show(int layout) {
    setLayout(ws, layout);
    RecordingCanvas canvas({800, 600});
    paintWorkspace(ws, canvas, Size{800, 600});
    // Leaves just the rectangles of the command under test. The update count is not reset here.
    host.invalidated.clear();
  }

  // Fills all windows, also those the current layout does not show, so a test can see how far a
  // deletion reaches.
  void fill(WindowKind kind) {
    for (auto& w : ws.windows) {
      w.kind = kind;
      w.primary = {1, 2, 3};
    }
  }

  test::TempDir dir;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  RecordingWindowHost host{{800, 600}};
  Workspace ws;
  std::shared_ptr<RecordingUndo> undo = std::make_shared<RecordingUndo>();
  WorkspaceServices sv{ui, language, messages, log, dir / "config", dir / "start"};
  // The host is handed to the view alone. Commands called with just ws and sv still raise
  // host.updates, so building the view is what connects them.
  WorkspaceView view{ws, sv, host};
};

TEST_F(WorkspaceTest, F4WithOneWindowDoesNothingAtAll) {
  show(1);
  view.key({Key::F4});
  EXPECT_EQ(ws.active, 0);
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(host.invalidated.empty());
  EXPECT_EQ(host.updates, 0);
}

// Each of the two windows that change state gives four strips, one per side, hence 8 rectangles. A
// strip reaches 2 pixels to both sides of its edge: the left edge at 403 gives 401 to 405.
TEST_F(WorkspaceTest, F4MovesToTheNextWindowAndRedrawsOnlyFrameStrips) {
  show(6);
  ws.active = 3;
  view.key({Key::F4});
  EXPECT_EQ(ws.active, 0);  // wraps around
  EXPECT_EQ(log.lines, std::vector<std::u16string>{u"CMD: Set active window "});
  ASSERT_EQ(host.invalidated.size(), 8u);
  // Window 3 (403, 303, 798, 598): its left strip first; window 0 (2, 2, 397, 297): its bottom strip last.
  EXPECT_EQ(host.invalidated[0], (Rect{401, 301, 405, 600}));
  EXPECT_EQ(host.invalidated[7], (Rect{0, 295, 399, 299}));
  EXPECT_EQ(host.updates, 1);
}

TEST_F(WorkspaceTest, ClickActivatesTheWindowStrictlyInsideItsFrame) {
  show(6);
  struct Case {
    Point p;
    // Window 1 begins at x = 403, where 405 counts as inside and 404 does not. A point on a frame
    // or in the gap, such as (400, 300), leaves the active window as it was, here 0.
    int active;
  } cases[] = {{{500, 100}, 1}, {{405, 100}, 1}, {{404, 100}, 0}, {{100, 400}, 2}, {{400, 300}, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.p.x * 1000 + c.p.y);
    ws.active = 0;
    view.mouse({MouseAction::Down, MouseButton::Left, c.p});
    EXPECT_EQ(ws.active, c.active);
  }
  EXPECT_EQ(log.lines.back(), u"CMD: Set active windows (mouse) ");
}

// Yes deletes the active window alone, no deletes all of them, and cancel returns -1 and touches
// neither windows, remembered answer nor undo.
TEST_F(WorkspaceTest, DeleteAsksAndRemembersTheAnswer) {
  struct Case {
    std::vector<Action> actions;
    int result;
    std::vector<bool> emptied;  // per window of layout 6
    int remembered;
  } cases[] = {
      {{check(YesNoNoId), press(IdOk)}, 0, {true, true, true, true}, 0},
      {{check(YesNoYesId), press(IdOk)}, 0, {false, true, false, false}, 1},
      {{press(IdCancel)}, -1, {false, false, false, false}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result * 10 + c.remembered);
    show(6);
    fill(WindowKind::Graph);
    ws.active = 1;
    // Starts from yes in each round, so the 0 expected after a no must have been stored by the
    // command.
    ws.lastDeleteAnswer = 1;
    undo->entries.clear();
    ui.queueDialog(YesNoDialogId, c.actions);
    EXPECT_EQ(deleteWindows(ws, sv), c.result);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(ws.windows[static_cast<std::size_t>(i)].empty(), c.emptied[static_cast<std::size_t>(i)]) << i;
      if (c.emptied[static_cast<std::size_t>(i)]) {
        EXPECT_TRUE(ws.windows[static_cast<std::size_t>(i)].primary.empty());
      }
    }
    EXPECT_EQ(ws.lastDeleteAnswer, c.remembered);
    // One entry covers the whole command, even when four windows are emptied.
    EXPECT_EQ(undo->entries.size(), c.result == 0 ? 1u : 0u);
  }
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(WorkspaceTest, DeleteOffersTheLastAnswerAndDoesNotAskWithOneWindow) {
  show(6);
  fill(WindowKind::Text);
  ws.lastDeleteAnswer = 0;
  bool noPreselected = false;
  // The script just presses OK, so the state seen here is the preset taken from lastDeleteAnswer.
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { noPreselected = d.state(YesNoNoId).checked; };
  ui.queueDialog(YesNoDialogId, {press(IdOk)});
  EXPECT_EQ(deleteWindows(ws, sv), 0);
  EXPECT_TRUE(noPreselected);

  // With one window yes and no would mean the same, so no question is queued for the second call.
  show(1);
  ws.windows[0].kind = WindowKind::Text;
  EXPECT_EQ(deleteWindows(ws, sv), 0);
  EXPECT_TRUE(ws.windows[0].empty());
  EXPECT_EQ(ui.dialogsRun.size(), 1u);  // no second question
}

TEST_F(WorkspaceTest, SwappingMovesContentsButNotGeometry) {
  show(6);
  ws.windows[0].kind = WindowKind::Graph;
  ws.windows[0].graph.dataFileName = u"PUMP01";
  ws.windows[0].graph.main.values = {1.0f, 2.0f};
  ws.windows[0].fractions.right = 0.1f;
  ws.active = 0;
  // Taken after the paint, so the rectangles are real ones. The changed fraction belongs to the
  // place on the screen and must stay at index 0 when the graph moves to index 2.
  const auto before = ws.windows;
  // The list holds windows 2, 3 and 4; position 1 is window 3 (index 2).
  ui.queueDialog(153, {select(1612, 1), press(IdOk)});
  ASSERT_EQ(swapWindows(ws, sv), 0);
  // Index 2 held nothing, and that emptiness is swapped too.
  EXPECT_TRUE(ws.windows[0].empty());
  EXPECT_EQ(ws.windows[2].kind, WindowKind::Graph);
  EXPECT_EQ(ws.windows[2].graph.dataFileName, u"PUMP01");
  EXPECT_EQ(ws.windows[2].graph.main.values, (std::vector<float>{1.0f, 2.0f}));
  for (int i : {0, 2}) {
    const auto& now = ws.windows[static_cast<std::size_t>(i)];
    const auto& was = before[static_cast<std::size_t>(i)];
    EXPECT_EQ(now.rect, was.rect) << i;
    EXPECT_EQ(now.standardRect, was.standardRect) << i;
    EXPECT_EQ(now.fractions, was.fractions) << i;
  }
  EXPECT_EQ(undo->entries, (std::vector<std::pair<char, int>>{{'w', CmdSwap}}));
  EXPECT_EQ(host.updates, 1);

  // Cancelled: nothing moves, no undo entry.
  ui.queueDialog(153, {press(IdCancel)});
  EXPECT_EQ(swapWindows(ws, sv), -1);
  EXPECT_EQ(undo->entries.size(), 1u);
  EXPECT_TRUE(ui.failures.empty());
}

// Frames are drawn for all six windows of layout 7, the active one with pen width 3. Contents go
// to the renderer registered for the window's kind; an empty window or a kind without a renderer
// gets its frame and nothing more.
TEST_F(WorkspaceTest, PaintDrawsFramesAndDelegatesContentsByKind) {
  setLayout(ws, 7);
  ws.active = 1;
  ws.windows[0].kind = WindowKind::Graph;
  ws.windows[1].kind = WindowKind::Text;
  ws.windows[5].kind = WindowKind::Histogram;  // no renderer registered: frame only
  std::vector<std::pair<int, bool>> drawn;
  auto record = [&](Canvas&, Workspace&, int window, bool smallFont) { drawn.push_back({window, smallFont}); };
  ws.renderers[WindowKind::Graph] = record;
  ws.renderers[WindowKind::Text] = record;
  RecordingCanvas canvas({800, 600});
  paintWorkspace(ws, canvas, Size{800, 600});
  const auto frames = canvas.of(RecordingCanvas::Op::Rectangle);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_EQ(frames[5].rect, (Rect{536, 303, 798, 598}));
  for (std::size_t i = 0; i < frames.size(); ++i) EXPECT_EQ(frames[i].pen.width, i == 1 ? 3 : 1) << i;
  // Graphs in layout 7 take the small font; texts never.
  EXPECT_EQ(drawn, (std::vector<std::pair<int, bool>>{{0, true}, {1, false}}));

  // The start picture replaces the contents while the countdown runs.
  int pictures = 0;
  ws.paintHooks.startPicture = [&](Canvas&, Size) { ++pictures; };
  ws.startCountdown = 3;
  drawn.clear();
  paintWorkspace(ws, canvas, Size{800, 600});
  EXPECT_EQ(pictures, 1);
  EXPECT_TRUE(drawn.empty());
}

TEST_F(WorkspaceTest, PrinterPageLeavesTheStripForThePageText) {
  setLayout(ws, 2);
  RecordingCanvas printer({2000, 1000}, true);
  // No window size is given, so the area is worked out from the 2000 by 1000 page. The lower
  // window ends at 840, which keeps 60 units free above the bottom of the area at 900.
  computeLayout(ws, printer, std::nullopt);
  EXPECT_EQ(ws.windows[1].rect, (Rect{100, 473, 1800, 840}));
  EXPECT_EQ(ws.area, (Rect{100, 100, 1800, 900}));
}

// Input during the countdown sets it to 1 rather than 0, so it still has its last step to run.
// Once it stands at 1, keys work normally, which is why the second F8 gets through.
TEST_F(WorkspaceTest, ClickAndFirstF8ShortenTheStartPicture) {
  show(6);
  ws.startCountdown = 20;
  view.mouse({MouseAction::Down, MouseButton::Left, {10, 10}});
  EXPECT_EQ(ws.startCountdown, 1);
  int graphKeys = 0;
  view.modes.keyCommand = [&](std::uint32_t command) { graphKeys += command == CmdGraphic; };
  ws.startCountdown = 20;
  view.key({Key::F8});
  EXPECT_EQ(ws.startCountdown, 1);
  EXPECT_EQ(graphKeys, 0);  // the first F8 does nothing else
  view.key({Key::F8});
  EXPECT_EQ(graphKeys, 1);
}

// The delete question comes first and the layout dialog second. With yes all windows end up empty,
// not just the active one as in deleteWindows, and the active index returns to 0 because the old
// one might not exist in the new layout.
TEST_F(WorkspaceTest, ChangeLayoutAsksDeletesAndResetsTheActiveWindow) {
  show(3);
  fill(WindowKind::Graph);
  ws.active = 2;
  ws.windows[0].fractions.top = 0.2f;
  ui.queueDialog(YesNoDialogId, {press(IdOk)});  // "yes" is preset
  // The layout buttons follow one another from 1621, so layout 6 is 1621 + 5.
  ui.queueDialog(134, {check(1621 + 5), press(IdOk)});
  ASSERT_EQ(changeLayout(ws, sv), 0);
  EXPECT_EQ(ws.layout, 6);
  EXPECT_EQ(ws.windowCount, 4);
  EXPECT_EQ(ws.active, 0);
  for (const auto& w : ws.windows) {
    EXPECT_TRUE(w.empty());
    EXPECT_TRUE(w.fractions.isZero());
  }
  // Deletion and layout change are separate entries, in the order they happened.
  EXPECT_EQ(undo->entries, (std::vector<std::pair<char, int>>{{'w', CmdDelete}, {'l', CmdLayout}}));
  EXPECT_EQ(undo->layoutSeen, 3);  // the old layout is what the entry keeps
  EXPECT_TRUE(ui.failures.empty());
}

// Answering no and then cancelling must leave no trace, so nothing may be recorded before the
// layout dialog is confirmed.
TEST_F(WorkspaceTest, ChangeLayoutCancelledLeavesEverything) {
  show(3);
  ws.windows[1].kind = WindowKind::Text;
  ui.queueDialog(YesNoDialogId, {check(YesNoNoId), press(IdOk)});
  ui.queueDialog(134, {press(IdCancel)});
  view.key({Key::F3});
  EXPECT_TRUE(log.lines.empty()) << "the frame's key route writes the log line";
  EXPECT_EQ(ws.layout, 3);
  EXPECT_EQ(ws.windows[1].kind, WindowKind::Text);
  EXPECT_TRUE(undo->entries.empty());
}

TEST_F(WorkspaceTest, UserLayoutFromTheConfigurationDirectory) {
  UserLayout u;
  u.layout = 4;
  u.slots[0].right = 0.125f;
  u.slots[7].bottom = -0.5f;
  ASSERT_TRUE(writeUserLayout(dir / "config" / "Wide.KRL", u));
  // The window is empty, so no delete question comes up and none is queued.
  show(1);
  std::vector<std::u16string> offered;
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { offered = d.state(1635).items; };
  // The user radio alone does not close the dialog; the list entry does.
  ui.queueDialog(134, {check(1634), press(IdOk), select(1635, 0), press(IdOk)});
  ASSERT_EQ(changeLayout(ws, sv), 0);
  EXPECT_EQ(offered, std::vector<std::u16string>{u"Wide"});
  EXPECT_EQ(ws.layout, 4);
  EXPECT_EQ(ws.windows[0].fractions.right, 0.125f);
  // Slot 7 lies beyond the six windows, in hiddenFractions, and is loaded as well.
  EXPECT_EQ(fractionSlot(ws, 7).bottom, -0.5f);
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(WorkspaceTest, UnreadableUserLayoutGivesMessageOne) {
  // Twenty bytes are too few for a layout file, which needs UserLayoutSize. The name is still
  // offered, since the file is not decoded until it is chosen.
  ASSERT_TRUE(atomicReplace(dir / "start" / "Short.KRL", std::vector<std::uint8_t>(20, 0)));
  show(2);
  ui.queueDialog(134, {check(1634), select(1635, 0), press(IdOk)});
  EXPECT_EQ(changeLayout(ws, sv), -1);
  EXPECT_TRUE(ui.hasMessage(1));
  EXPECT_EQ(ws.layout, 2);
}

TEST_F(WorkspaceTest, SaveLayoutWritesTheFileAndIsOfferedOnlyWhenAdjusted) {
  show(4);
  EXPECT_FALSE(layoutSaveEnabled(ws));
  ws.hiddenFractions[0].left = 0.5f;  // slots beyond the shown windows do not count
  // Layout 4 shows two windows, so an adjustment in window 3 does not enable saving, while one in
  // window 1 does.
  ws.windows[3].fractions.left = 0.5f;
  EXPECT_FALSE(layoutSaveEnabled(ws));
  ws.windows[1].fractions.left = -0.0625f;
  EXPECT_TRUE(layoutSaveEnabled(ws));

  series::FileSelection files;
  series::FileChoiceEnv env{ui, language, messages, files, {}, dir / "config"};
  sv.fileChoice = &env;
  ui.queueDialog(series::FileNameDialogId, {set(series::FileNameEditId, u"Mine.v2"), press(IdOk)});
  ASSERT_EQ(saveLayout(ws, sv), 0);
  auto bytes = readFile(dir / "config" / "Mine.KRL");
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), UserLayoutSize);
  auto back = decodeUserLayout(*bytes);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->layout, 4);
  EXPECT_EQ(back->slots[1].left, -0.0625f);
  // Slot 6 is hiddenFractions[0]. It did not count for enabling the command, but all eight slots
  // are written.
  EXPECT_EQ(back->slots[6].left, 0.5f);

  // The directory does not exist, so writing fails and the command reports message 1 instead of
  // returning 0.
  sv.configDir = dir / "missing" / "deeper";
  ui.queueDialog(series::FileNameDialogId, {set(series::FileNameEditId, u"Other"), press(IdOk)});
  EXPECT_EQ(saveLayout(ws, sv), -1);
  EXPECT_TRUE(ui.hasMessage(1));
}

// Both the shown windows and the hidden slots go back to zero, under a single undo entry.
TEST_F(WorkspaceTest, ResetClearsAllEightSlots) {
  show(6);
  ws.windows[2].fractions = {0.1f, 0.2f, 0.3f, 0.4f};
  ws.hiddenFractions[1].top = 0.5f;
  view.command(CmdLayoutReset);
  for (int s = 0; s < FractionSlots; ++s) EXPECT_TRUE(fractionSlot(ws, s).isZero()) << s;
  EXPECT_EQ(undo->entries, (std::vector<std::pair<char, int>>{{'f', CmdLayoutReset}}));
}

TEST_F(WorkspaceTest, SeparatorDragMovesBothEdgesAndEndsTheMode) {
  show(4);  // windows (2, 2, 397, 598) and (403, 2, 798, 598); area 796 wide
  view.command(CmdChangeSize);
  EXPECT_TRUE(ws.changeSizeMode);
  view.mouse({MouseAction::Move, MouseButton::None, {200, 100}});
  EXPECT_EQ(host.cursor, CursorShape::SizeAll);
  view.mouse({MouseAction::Move, MouseButton::None, {400, 100}});  // on the gap
  EXPECT_EQ(host.cursor, CursorShape::SizeWE);
  view.mouse({MouseAction::Down, MouseButton::Left, {400, 100}});
  ASSERT_TRUE(ws.drag.active);
  // Centred on the bottom-right corner of window 0, half its size each way.
  EXPECT_EQ(host.confinedTo, (Rect{200, 300, 594, 896}));
  view.mouse({MouseAction::Move, MouseButton::None, {450, 100}});
  EXPECT_EQ(ws.drag.line, (Point{450, 100}));
  view.mouse({MouseAction::Up, MouseButton::Left, {480, 100}});
  // The shift is measured from the right edge of window 0 to the release point, not to the last
  // move at 450: 83 / 796. Both neighbours get the same fraction, so the gap between them keeps
  // its width.
  const float f = static_cast<float>(480 - 397) / 796.0f;
  EXPECT_FLOAT_EQ(ws.windows[0].fractions.right, f);
  EXPECT_FLOAT_EQ(ws.windows[1].fractions.left, f);
  EXPECT_EQ(ws.windows[0].fractions.left, 0.0f);
  EXPECT_FALSE(ws.changeSizeMode);
  EXPECT_FALSE(ws.drag.active);
  EXPECT_FALSE(host.confinedTo.has_value());
  EXPECT_EQ(undo->entries, (std::vector<std::pair<char, int>>{{'f', CmdChangeSize}}));

  // The next paint moves the edge to where the pointer was let go.
  RecordingCanvas canvas({800, 600});
  paintWorkspace(ws, canvas, Size{800, 600});
  EXPECT_EQ(ws.windows[0].rect.right, 397 + static_cast<int>(f * 796.0f));
  // Turning the fraction back into pixels cuts off decimals and may lose one pixel.
  EXPECT_NEAR(ws.windows[0].rect.right, 480, 1);
}

// The gap is grabbed where the pointer is on it, not some pixels beside it.
TEST_F(WorkspaceTest, SeparatorIsGrabbedOnTheGapItself) {
  // The gap runs from 397 to 403. Points on it at 398, 400 and 402 grab the separator at different
  // heights, while 384 and 416, 13 pixels outside it, do not.
  struct Case {
    Point press;
    bool grabbed;
  };
  for (const Case& c : {Case{{400, 100}, true}, Case{{398, 300}, true}, Case{{402, 590}, true},
                        Case{{384, 100}, false}, Case{{416, 100}, false}, Case{{200, 100}, false}}) {
    show(4);
    view.command(CmdChangeSize);
    view.mouse({MouseAction::Down, MouseButton::Left, c.press});
    EXPECT_EQ(ws.drag.active, c.grabbed) << c.press.x << "," << c.press.y;
    // A grabbed case leaves its drag running, so it is ended before the next round starts.
    endChangeSizeMode(ws);
  }
}

TEST_F(WorkspaceTest, LayoutSixCrossingDragsBothSeparators) {
  show(6);
  ws.windows[0].fractions.left = 0.3f;  // cleared by the vertical drag
  view.command(CmdChangeSize);
  view.mouse({MouseAction::Down, MouseButton::Left, {400, 300}});  // the crossing
  ASSERT_TRUE(ws.drag.vertical && ws.drag.horizontal);
  view.mouse({MouseAction::Up, MouseButton::Left, {400, 300}});
  // The button is released where it was pressed, yet the fractions are not zero: they count from
  // the edges of window 0, 400 - 397 = 3 across and 300 - 297 = 3 down.
  EXPECT_FLOAT_EQ(ws.windows[3].fractions.left, 3.0f / 796.0f);
  EXPECT_FLOAT_EQ(ws.windows[3].fractions.top, 3.0f / 596.0f);
  EXPECT_EQ(ws.windows[0].fractions.left, 0.0f);
}

TEST_F(WorkspaceTest, FileGroupBrowsePagesThroughTheGroup) {
  const std::filesystem::path data = dir / "data";
  std::filesystem::create_directories(data);
  for (const char* name : {"Pump01.MWF", "Pump02.MWF", "Pump03.MWF"})
    ASSERT_TRUE(atomicReplace(data / name, std::vector<std::uint8_t>{1}));
  series::FileSelection files;
  files.dataDir = data;
  series::FileChoiceEnv env{ui, language, messages, files, {}, dir / "config"};
  sv.fileChoice = &env;
  std::vector<std::pair<std::filesystem::path, int>> shown;  // file, window it went to
  // Stands in for loading a graph. It notes which window is active at the call, as browsing
  // chooses the target that way, and marks the window as filled so that a later deletion can be
  // seen.
  sv.showGraph = [&](const std::filesystem::path& p) {
    shown.push_back({p, ws.active});
    ws.windows[static_cast<std::size_t>(ws.active)].kind = WindowKind::Graph;
  };
  // Built after fileChoice and showGraph are set, so it knows them even if a view copies its
  // services.
  WorkspaceView browser{ws, sv, host};
  show(2);  // pages of two files
  ui.queueDialog(series::FileGroupDialogId, {select(series::FileGroupListId, 0), press(IdOk)});
  // F8 with the flag set opens the group dialog and starts browsing; plain F8 at the end leaves
  // the mode.
  browser.key({Key::F8, true});
  ASSERT_TRUE(ws.browse.active);
  const auto& g = files.groupFiles;
  ASSERT_EQ(g.size(), 3u);
  using Shown = std::vector<std::pair<std::filesystem::path, int>>;
  // Showing a page makes its windows active one after another, then returns to window 0.
  EXPECT_EQ(shown, (Shown{{g[0], 0}, {g[1], 1}}));
  EXPECT_EQ(ws.active, 0);

  shown.clear();
  browser.key({Key::PageDown});
  // The second page starts at file 2 and has just that one file, so window 1 has nothing to show.
  EXPECT_EQ(shown, (Shown{{g[2], 0}}));
  EXPECT_TRUE(ws.windows[1].empty());  // no file for it: deleted and left empty
  browser.key({Key::PageDown});        // nothing beyond the group
  EXPECT_EQ(ws.browse.first, 2);

  shown.clear();
  browser.key({Key::PageUp});
  EXPECT_EQ(shown, (Shown{{g[0], 0}, {g[1], 1}}));
  EXPECT_TRUE(ui.failures.empty());  // no delete question while browsing

  browser.key({Key::F8});
  EXPECT_FALSE(ws.browse.active);
}

// Four windows with index 1 left out give the entries 1, 3 and 4. From the left-out index on, a
// position is one lower than its window: position 1 is index 2, while position 0 stays index 0.
TEST_F(WorkspaceTest, SelectWindowListsTheOtherWindowsAndMapsThePosition) {
  struct Case {
    int prompt;
    bool coloursShown;
  } cases[] = {{1, true}, {NoPrompt, false}, {5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.prompt);
    std::vector<std::u16string> items;
    bool promptShown = false, coloursShown = false, coloursChecked = false;
    ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) {
      items = d.state(SelectWindowListId).items;
      promptShown = d.state(SelectWindowPromptId).visible;
      coloursShown = d.state(SelectWindowColoursId).visible;
      coloursChecked = d.state(SelectWindowColoursId).checked;
    };
    ui.queueDialog(SelectWindowDialogId, {select(SelectWindowListId, 1), press(IdOk)});
    const WindowChoice choice = selectWindowDialog(ui, language, 4, 1, c.prompt);
    EXPECT_EQ(items, (std::vector<std::u16string>{u"window 1", u"window 3", u"window 4"}));
    EXPECT_EQ(promptShown, c.prompt != NoPrompt);
    EXPECT_EQ(coloursShown, c.coloursShown);
    EXPECT_TRUE(coloursChecked);
    EXPECT_EQ(choice.position, 1);
    // The box is checked even while hidden, so the result must also depend on its being shown.
    EXPECT_EQ(choice.useColours, c.coloursShown);
    EXPECT_EQ(windowOfPosition(choice.position, 1), 2);
  }
  // The handler refers to variables of the loop above, which no longer exist when the next dialog
  // opens.
  ui.onDialog = nullptr;
  EXPECT_EQ(windowOfPosition(0, 1), 0);
  // OK without a selection gives position -1, so callers must test it before mapping it to a
  // window.
  ui.queueDialog(SelectWindowDialogId, {press(IdOk)});  // nothing chosen
  EXPECT_EQ(selectWindowDialog(ui, language, 4, 1, NoPrompt).position, -1);
}

}  // namespace
}  // namespace korva::presentation
