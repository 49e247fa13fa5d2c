/*
 * Checks that the undo ring gives back the state a presentation command replaced. A test sets up
 * windows, calls recordCommand, changes the workspace as the command would, then calls undo and
 * compares. How much an entry keeps depends on the command: some graph values go to temporary
 * files, while scrolling and scaling leave the values where they are. The order matters: recording
 * has to come before the change it should undo, except that a zoom is recorded once its new level
 * is set.
 */
#include "korva/presentation/undo_ring.h"

#include <gtest/gtest.h>

#include "korva/presentation/graph_description.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

// ring is built from temp and log, so it is declared after them and is destroyed first, while the
// directory and the log still exist.
class UndoRingTest : public ::testing::Test {
 protected:
  UndoRingTest() {
    // One test counts the log lines, so the log has to be switched on.
    log.setEnabled(true);
    setLayout(ws, 3);  // three windows
  }

  PresentationWindow& win(int i) { return ws.windows[static_cast<std::size_t>(i)]; }

  // Makes window i a graph of one curve. The values are scans of x and y in turn, so {0, 1, 1, 2}
  // is two points.
  void graph(int i, std::vector<float> values, std::u16string title = u"g") {
    PresentationWindow& w = win(i);
    w.kind = WindowKind::Graph;
    w.graph.title = std::move(title);
    w.graph.curveCount = 1;
    w.graph.main.curves = 1;
    w.graph.main.values = std::move(values);
  }

  // A directory lists its files in no fixed order, so the tests look at their number and compare
  // names without expecting a sequence.
  std::vector<std::filesystem::path> tempFiles() const {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(temp.path())) files.push_back(e.path());
    return files;
  }

  test::TempDir temp;
  MemoryDebugLog log;
  Workspace ws;
  UndoRing ring{temp.path(), log};
};

TEST_F(UndoRingTest, TenZoomsAndResetsLeaveNineSteps) {
  graph(0, {0, 1});
  for (int i = 0; i < 10; ++i) {
    win(0).graph.zoomLevel = i % 2 ? 0 : 1;
    // Zooms and resets alternate, ten in all. The ring holds nine steps, so the oldest one is lost
    // and the tenth undo below finds nothing.
    ring.recordCommand(ws, i % 2 ? CmdResetZoom : CmdZoom);
  }
  EXPECT_EQ(ring.steps(), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(ring.undo(ws), 0) << i;
  EXPECT_EQ(ring.steps(), 0);
  EXPECT_EQ(ring.undo(ws), NothingToUndo);
}

TEST_F(UndoRingTest, UndoOfAZoomGoesBackOneLevelWithTheNotesOfBefore) {
  graph(0, {0, 1});
  win(0).notes[2] = {1, 2, 3, 4, true, u"before"};
  win(0).graph.zoomLevel = 2;  // the level the zoom reached
  // The zoom is recorded with its new level already set but with the notes still untouched. Undo
  // therefore goes from level 2 to 1, while the notes come back just as they were at this moment.
  ring.recordCommand(ws, CmdZoom);
  win(0).notes[2].text = u"moved by the zoom";
  win(0).notes[5] = {0, 0, 0, 0, true, u"new"};
  EXPECT_EQ(ring.undo(ws), 0);
  EXPECT_EQ(win(0).graph.zoomLevel, 1);
  EXPECT_TRUE(win(0).graph.zoomed);
  EXPECT_EQ(win(0).notes[2].text, u"before");
  EXPECT_FALSE(win(0).notes[5].used);

  win(0).graph.zoomLevel = 3;  // reset zoom from level 3: the entry keeps the old level
  // A reset is recorded before the level changes, unlike a zoom, because it can jump several
  // levels and the old one could not be worked out from 0.
  ring.recordCommand(ws, CmdResetZoom);
  win(0).graph.zoomLevel = 0;
  ring.undo(ws);
  EXPECT_EQ(win(0).graph.zoomLevel, 3);
}

TEST_F(UndoRingTest, UndoOfSmoothingRestoresTheValuesFromTheTemporaryCopy) {
  graph(0, {0, 10, 1, 20, 2, 30});
  ws.active = 0;
  // The values are copied to a file here, before the smoothed ones replace them in memory.
  ring.recordCommand(ws, CmdSmooth);
  ASSERT_EQ(tempFiles().size(), 1u);
  win(0).graph.main.values = {0, 15, 1, 20, 2, 25};
  win(0).graph.smoothed = true;
  EXPECT_EQ(ring.undo(ws), 0);
  EXPECT_EQ(win(0).graph.main.values, (std::vector<float>{0, 10, 1, 20, 2, 30}));
  EXPECT_FALSE(win(0).graph.smoothed);
  // The envelopes are not in the window when the command is recorded; undo builds one for the
  // single curve after reading the values back.
  EXPECT_EQ(win(0).graph.main.pyramids.size(), 1u) << "ready for drawing";
  EXPECT_TRUE(tempFiles().empty()) << "the copy is removed once read back";
}

TEST_F(UndoRingTest, TemporaryCopiesHaveUnpredictableNamesInThePrivateDirectory) {
  graph(0, {0, 1});
  ring.recordCommand(ws, CmdSmooth);
  ring.recordCommand(ws, CmdSmooth);
  const auto files = tempFiles();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_NE(files[0].filename(), files[1].filename());
  for (const auto& f : files) {
    EXPECT_EQ(f.parent_path(), temp.path());
    // The name is the prefix "hi" and six more characters, eight together.
    EXPECT_EQ(f.filename().string().rfind("hi", 0), 0u);
    EXPECT_EQ(f.filename().string().size(), 8u) << "six random characters";
  }
  EXPECT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].rfind(u"Create ", 0), 0u);
}

TEST_F(UndoRingTest, ReusedDroppedAndResetEntriesDeleteTheirCopies) {
  graph(0, {0, 1});
  // Twelve steps make twelve copies; with room for nine, three entries go, and their files with
  // them.
  for (int i = 0; i < 12; ++i) ring.recordCommand(ws, CmdSmooth);
  EXPECT_EQ(ring.steps(), 9);
  EXPECT_EQ(tempFiles().size(), 9u) << "the dropped and overwritten entries' files went";
  ring.reset(true);
  EXPECT_EQ(ring.steps(), 0);
  EXPECT_TRUE(tempFiles().empty());
}

// These two commands change how a graph is shown and not its values, so undo has to restore the
// description and leave the values in memory alone rather than empty them.
TEST_F(UndoRingTest, ScrollAndScalingKeepTheValuesTheyDidNotCopy) {
  for (int command : {CmdScroll, CmdScaling}) {
    graph(0, {0, 1, 1, 2}, u"before");
    ring.recordCommand(ws, command);
    EXPECT_TRUE(tempFiles().empty()) << command;
    win(0).graph.title = u"after";
    ring.undo(ws);
    EXPECT_EQ(win(0).graph.title, u"before") << command;
    EXPECT_EQ(win(0).graph.main.values, (std::vector<float>{0, 1, 1, 2})) << command;
  }
}

TEST_F(UndoRingTest, ContentCommandsGiveBackWhatTheyReplaced) {
  // Each starts from a window the command then replaces; undo must give back all of it.
  struct Case {
    int command;
    WindowKind before;
  };
  for (const Case& c : {Case{CmdPicture, WindowKind::Jpeg}, Case{CmdText, WindowKind::Text},
                        Case{CmdGraphic, WindowKind::Bitmap}, Case{CmdHistogram, WindowKind::Statistics},
                        Case{CmdCompactTable, WindowKind::Text}}) {
    // A fresh window keeps one case from seeing what the case before left behind.
    win(1) = {};
    win(1).kind = c.before;
    win(1).primary = {0xff, 0xd8, 1, 2, 3};
    ws.active = 1;
    ring.recordCommand(ws, c.command);
    // The window is overwritten with a short text whatever the command was, so kind and bytes can
    // only come back from the entry.
    win(1).kind = WindowKind::Text;
    win(1).primary = {'x', 0};
    ring.undo(ws);
    EXPECT_EQ(win(1).kind, c.before) << c.command;
    EXPECT_EQ(win(1).primary, (std::vector<std::uint8_t>{0xff, 0xd8, 1, 2, 3})) << c.command;
  }
  // An empty window comes back empty, without the buffer the command gave it.
  win(2) = {};
  ws.active = 2;
  ring.recordCommand(ws, CmdText);
  win(2).kind = WindowKind::Text;
  win(2).primary = {'x', 0};
  ring.undo(ws);
  EXPECT_TRUE(win(2).empty());
  EXPECT_TRUE(win(2).primary.empty());
}

// The overlay has its own values beside the main ones, and both its name and its values have to
// return.
TEST_F(UndoRingTest, RemovingAnOverlayIsUndoneWithItsValues) {
  graph(0, {0, 1, 1, 2});
  win(0).graph.overlayFileName = u"RUN2";
  win(0).graph.overlay.curves = 1;
  win(0).graph.overlay.values = {0, 7, 1, 8};
  ring.recordCommand(ws, CmdRemoveOverlay);
  win(0).graph.overlayFileName.clear();
  win(0).graph.overlay = {};
  ring.undo(ws);
  EXPECT_EQ(win(0).graph.overlayFileName, u"RUN2");
  EXPECT_EQ(win(0).graph.overlay.values, (std::vector<float>{0, 7, 1, 8}));
}

TEST_F(UndoRingTest, SpotTableKeepsBothWindowsAndTheTargetsValues) {
  graph(0, {0, 1}, u"source");
  win(2).kind = WindowKind::Text;
  win(2).primary = {'o', 0, 0, 0};
  ws.active = 0;
  // The last argument names the target window. The entry covers it and the active source window 0,
  // since the command changes both.
  ring.recordCommand(ws, CmdSpot, 2);
  win(0).graph.title = u"changed";
  win(2).kind = WindowKind::ColouredSpotTable;
  win(2).primary = {'t', 0, 0, 0};
  ws.active = 2;
  ring.undo(ws);
  EXPECT_EQ(win(0).graph.title, u"source");
  EXPECT_EQ(win(2).kind, WindowKind::Text);
  EXPECT_EQ(win(2).primary, (std::vector<std::uint8_t>{'o', 0, 0, 0}));
  // The active window was moved to 2 after recording, and undo sets it back to the source.
  EXPECT_EQ(ws.active, 0);
}

TEST_F(UndoRingTest, StatisticsAndInformationRestoreTheWindowGiven) {
  graph(0, {0, 1});
  win(1).kind = WindowKind::Graph;
  win(1).graph.title = u"target";
  ws.active = 0;
  // Window 0 is active, but the window to restore is the one passed, 1.
  ring.recordCommand(ws, CmdStatistics, 1);
  win(1) = {};
  win(1).kind = WindowKind::Statistics;
  ring.undo(ws);
  EXPECT_EQ(win(1).kind, WindowKind::Graph);
  EXPECT_EQ(win(1).graph.title, u"target");
}

TEST_F(UndoRingTest, DeleteAndSwapBringBackEveryWindowWithValuesAndNotes) {
  for (int command : {int(CmdDelete), int(CmdSwap)}) {
    graph(0, {0, 1}, u"zero");
    win(0).notes[0] = {1, 1, 1, 1, true, u"note"};
    win(1) = {};
    win(1).kind = WindowKind::Text;
    win(1).primary = {'a', 0};
    // The loop body lowers the count to 2, so it is set again before the second command is
    // recorded.
    ws.windowCount = 3;
    ring.recordCommand(ws, command);
    // After the swap window 1 holds the old graph, which is then cleared: the graph and its note
    // are gone from the workspace and the text is in the wrong place.
    std::swap(win(0), win(1));
    win(1).clear();
    win(1).notes = {};
    ws.windowCount = 2;
    ring.undo(ws);
    EXPECT_EQ(ws.windowCount, 3) << command;
    EXPECT_EQ(win(0).graph.title, u"zero") << command;
    EXPECT_EQ(win(0).graph.main.values, (std::vector<float>{0, 1})) << command;
    EXPECT_EQ(win(0).notes[0].text, u"note") << command;
    EXPECT_EQ(win(1).kind, WindowKind::Text) << command;
    EXPECT_EQ(win(1).primary, (std::vector<std::uint8_t>{'a', 0})) << command;
  }
}

TEST_F(UndoRingTest, LayoutAndFractionsComeBack) {
  ring.recordCommand(ws, CmdLayout);
  setLayout(ws, 6);
  win(4).fractions = {0.1f, 0.2f, 0.3f, 0.4f};
  // This step is recorded with the fractions already set, so they are what undo brings back after
  // they are cleared.
  ring.recordCommand(ws, CmdChangeSize);
  win(4).fractions = {};
  // Steps come back last first: this one restores the fractions and leaves layout 6, and the next
  // returns to layout 3 with its three windows.
  ring.undo(ws);
  EXPECT_EQ(win(4).fractions, (AdjustmentFractions{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(ws.layout, 6);
  ring.undo(ws);
  EXPECT_EQ(ws.layout, 3);
  EXPECT_EQ(ws.windowCount, 3);
}

TEST_F(UndoRingTest, ANoteIsUndoneToTheNotesOfBefore) {
  graph(0, {0, 1});
  // Recorded while the note is still unused, so undo removes the new note by putting the old set
  // back.
  ring.recordCommand(ws, CmdNote);
  win(0).notes[0] = {1, 1, 1, 1, true, u"hello"};
  ring.undo(ws);
  EXPECT_FALSE(win(0).notes[0].used);
}

}  // namespace
}  // namespace korva::presentation
