/*
 * Keeps the state of a view split into windows and carries out the commands that change it.
 * Painting normalizes the layout, computes the standard rectangles, shifts their edges by the
 * stored fractions and then calls the renderer registered for each window's kind. Commands alter
 * the Workspace, record undo data before they change windows, fractions or layout, and invalidate
 * the areas concerned through the host, if there is one. A separator drag runs from mode entry
 * through begin, move and end, and its result is stored as fractions of the area, so it scales
 * with the view.
 */
#include "korva/presentation/workspace.h"

#include <algorithm>
#include <utility>

#include "korva/presentation/layout_dialog.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/user_layout.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/series/file_dialog.h"

namespace korva::presentation {

namespace {

constexpr Pen ThinPen{PenStyle::Solid, 1, {0, 0, 0}};
constexpr Pen ActivePen{PenStyle::Solid, 3, {0, 0, 0}};

enum QuestionText : int { QDeleteOnlySelected = 19, QDeleteAllWindows = 23 };
constexpr int NameKindLayout = 7;

// Without a host the request is dropped, so the commands also work on a workspace that no view
// shows. Leaving out the rectangle passes an empty optional on to the host.
void invalidate(Workspace& ws, std::optional<Rect> r = std::nullopt) {
  if (ws.host) ws.host->invalidate(r);
}
void updateNow(Workspace& ws) {
  if (ws.host) ws.host->updateNow();
}

// Orders the edges so that left <= right and top <= bottom: {10, 5, 4, 9} becomes {4, 5, 10, 9}.
// The callers grow the result outwards by 2, which would shrink a rectangle whose edges are
// swapped.
Rect normalized(const Rect& r) {
  return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
          std::max(r.top, r.bottom)};
}

// Holds just the windows of the current layout, with the vector index equal to the window index.
std::vector<Rect> currentRects(const Workspace& ws) {
  std::vector<Rect> rects;
  for (int i = 0; i < ws.windowCount; ++i) rects.push_back(ws.windows[static_cast<std::size_t>(i)].rect);
  return rects;
}

PresentationWindow& window(Workspace& ws, int i) { return ws.windows[static_cast<std::size_t>(i)]; }

std::u16string question(const WorkspaceServices& sv, int index) {
  return std::u16string(sv.language.text(lang::Block::QuestionTexts, index));
}

void showError(WorkspaceServices& sv, int number) { lang::showError(sv.ui, sv.language, sv.messages, number); }

// The focus line of a separator drag: a band through the whole view.
std::vector<Rect> focusLineRects(const Workspace& ws, Point at) {
  // With no host the band's length is taken from the last computed area plus 2.
  const Size client = ws.host ? ws.host->clientSize() : Size{ws.area.right + 2, ws.area.bottom + 2};
  std::vector<Rect> r;
  if (ws.drag.vertical) r.push_back({at.x, 0, at.x + 2, client.cy});
  if (ws.drag.horizontal) r.push_back({0, at.y, client.cx, at.y + 2});
  return r;
}

// Works from the position held in ws.drag, so it has to run before that position is overwritten or
// cleared, and again after a new one is set.
void invalidateFocusLine(Workspace& ws) {
  if (!ws.drag.line) return;
  for (const Rect& r : focusLineRects(ws, *ws.drag.line)) invalidate(ws, r);
}

}  // namespace

// Maps one index range onto two stores: slots below MaxWindows belong to the windows, the
// following ones to hiddenFractions, so slot MaxWindows is hiddenFractions[0]. The index is not
// checked; callers stay below FractionSlots.
AdjustmentFractions& fractionSlot(Workspace& ws, int slot) {
  return slot < MaxWindows ? ws.windows[static_cast<std::size_t>(slot)].fractions
                           : ws.hiddenFractions[static_cast<std::size_t>(slot - MaxWindows)];
}

// The cast only lets both overloads share the slot arithmetic; the result is const again.
const AdjustmentFractions& fractionSlot(const Workspace& ws, int slot) {
  return fractionSlot(const_cast<Workspace&>(ws), slot);
}

// Keeps ws.active a valid index after the number of windows shrinks: active window 3 in a layout
// of two windows becomes 0.
void setLayout(Workspace& ws, int layout) {
  ws.layout = normalizeLayout(layout);
  ws.windowCount = layoutWindowCount(ws.layout);
  if (ws.active >= ws.windowCount) ws.active = 0;
}

// A client size means the screen; without one the area comes from the canvas's device size, as for
// a printer. It both updates the rectangles in the workspace and draws the frames, so hit tests
// and invalidation rely on the last run of it.
void computeLayout(Workspace& ws, Canvas& canvas, std::optional<Size> client) {
  setLayout(ws, ws.layout);
  ws.area = client ? screenLayoutArea(*client) : printerLayoutArea(canvas.deviceSize());
  const std::vector<Rect> rects = standardRects(ws.layout, ws.area);
  for (int i = 0; i < ws.windowCount; ++i) {
    PresentationWindow& w = window(ws, i);
    w.standardRect = rects[static_cast<std::size_t>(i)];
    w.rect = adjustRect(w.standardRect, w.fractions, ws.area);
  }
  // On the screen the active window gets the thick pen. On paper the pen set by the caller stays,
  // so the printout does not show which window is active.
  for (int i = 0; i < ws.windowCount; ++i) {
    if (client) canvas.setPen(i == ws.active ? ActivePen : ThinPen);
    canvas.rectangle(window(ws, i).rect);
  }
  // The strip is added after the windows have been placed in the smaller area, so they stay clear
  // of it while the later paint steps see the taller area.
  if (client) canvas.setPen(ThinPen);
  else ws.area.bottom += PrinterPageTextStrip;
}

// The rectangles must be computed before the renderers run, because a renderer gets only the
// workspace and a window index. The focus line is drawn last so that it lies over the contents.
void paintWorkspace(Workspace& ws, Canvas& canvas, std::optional<Size> client) {
  if (ws.paintHooks.begin) ws.paintHooks.begin(canvas, ws);
  canvas.setPen(ThinPen);
  canvas.setBrush({});
  computeLayout(ws, canvas, client);
  // The start picture takes the place of the window contents on the screen only; a printout made
  // during the countdown still shows the windows.
  if (client && ws.startCountdown > 0) {
    if (ws.paintHooks.startPicture) ws.paintHooks.startPicture(canvas, *client);
  } else {
    for (int i = 0; i < ws.windowCount; ++i) {
      const WindowKind kind = window(ws, i).kind;
      if (kind == WindowKind::Empty) continue;
      // A kind without a registered renderer leaves just its frame.
      auto it = ws.renderers.find(kind);
      if (it == ws.renderers.end()) continue;
      it->second(canvas, ws, i, kind == WindowKind::Graph && graphUsesSmallFont(ws.layout, i));
    }
  }
  if (ws.paintHooks.end) ws.paintHooks.end(canvas, ws);
  if (ws.drag.active && ws.drag.line) drawFocusLine(ws, canvas, *ws.drag.line);
}

// True as soon as one shown window has a moved edge. Fractions in hiddenFractions or in windows
// beyond the current layout do not count.
bool layoutSaveEnabled(const Workspace& ws) {
  for (int i = 0; i < ws.windowCount; ++i)
    if (!ws.windows[static_cast<std::size_t>(i)].fractions.isZero()) return true;
  return false;
}

// Looks at the whole array and not just the first windowCount entries, so contents kept outside a
// smaller layout also count.
bool anyWindowShown(const Workspace& ws) {
  return std::any_of(ws.windows.begin(), ws.windows.end(), [](const PresentationWindow& w) { return !w.empty(); });
}

void invalidateWindow(Workspace& ws, int i) {
  // The active frame's 3-pixel pen reaches a pixel outside the rectangle.
  const Rect r = normalized(window(ws, i).rect);
  invalidate(ws, Rect{r.left - 2, r.top - 2, r.right + 2, r.bottom + 2});
}

void invalidateActiveWindow(Workspace& ws) {
  invalidateWindow(ws, ws.active);
  updateNow(ws);
}

// Covers the frame with four strips, each 4 pixels wide and centred on an edge: a left edge at 100
// gives 98 to 102. The inside of the window is left out, so a change of activation need not redraw
// its contents.
void invalidateFrameStrips(Workspace& ws, int i) {
  const Rect r = normalized(window(ws, i).rect);
  invalidate(ws, Rect{r.left - 2, r.top - 2, r.left + 2, r.bottom + 2});
  invalidate(ws, Rect{r.right - 2, r.top - 2, r.right + 2, r.bottom + 2});
  invalidate(ws, Rect{r.left - 2, r.top - 2, r.right + 2, r.top + 2});
  invalidate(ws, Rect{r.left - 2, r.bottom - 2, r.right + 2, r.bottom + 2});
}

// Cycles through the shown windows: with three of them, 2 is followed by 0. A single window has no
// successor, so nothing is logged or redrawn.
bool activateNextWindow(Workspace& ws, DebugLog& log) {
  if (ws.windowCount == 1) return false;
  log.log(u"CMD: Set active window ");
  // Both frames change their pen width, so the old one is invalidated before ws.active moves on
  // and the new one after.
  invalidateFrameStrips(ws, ws.active);
  ws.active = (ws.active + 1) % ws.windowCount;
  invalidateFrameStrips(ws, ws.active);
  updateNow(ws);
  return true;
}

// The comparisons are strict and leave out the frame: for left 10 and right 50, x hits from 12 to
// 48. Points on a frame or between windows give -1.
int windowAt(const Workspace& ws, Point p) {
  for (int i = 0; i < ws.windowCount; ++i) {
    const Rect& r = ws.windows[static_cast<std::size_t>(i)].rect;
    if (r.left + 1 < p.x && p.x < r.right - 1 && r.top + 1 < p.y && p.y < r.bottom - 1) return i;
  }
  return -1;
}

void activateWindowAt(Workspace& ws, Point p, DebugLog& log) {
  log.log(u"CMD: Set active windows (mouse) ");
  const int hit = windowAt(ws, p);
  if (hit < 0 || hit == ws.active) return;
  invalidateFrameStrips(ws, ws.active);
  invalidateFrameStrips(ws, hit);
  ws.active = hit;
}

// Answer 1 confines the deletion to the active window, 0 clears all shown ones. The last answer
// becomes the next default. A cancelled question returns -1 before anything is recorded or
// cleared.
int deleteWindows(Workspace& ws, WorkspaceServices& sv) {
  int answer = ws.lastDeleteAnswer;
  if (ws.windowCount > 1 && !ws.browse.active) {
    answer = yesNoQuestion(sv.ui, sv.language, question(sv, QDeleteOnlySelected), ws.lastDeleteAnswer);
    if (answer < 0) return -1;
    ws.lastDeleteAnswer = answer;
  }
  // Recorded while the windows still hold their contents; after the loop there would be nothing
  // left to restore.
  ws.undo->recordWindows(ws, CmdDelete);
  for (int i = 0; i < ws.windowCount; ++i) {
    if ((answer == 1 && i != ws.active) || window(ws, i).empty()) continue;
    invalidateWindow(ws, i);
    window(ws, i).clear();
  }
  return 0;
}

// First settles what happens to existing contents, then asks for the new layout. In the question,
// cancel gives up the command, 0 keeps the windows and 1 clears them.
int changeLayout(Workspace& ws, WorkspaceServices& sv) {
  if (anyWindowShown(ws)) {
    const int answer = yesNoQuestion(sv.ui, sv.language, question(sv, QDeleteAllWindows), 1);
    if (answer < 0) return -1;
    if (answer == 1) {
      ws.undo->recordWindows(ws, CmdDelete);
      for (int i = 0; i < MaxWindows; ++i) {
        if (window(ws, i).empty()) continue;
        // Windows beyond the current layout are cleared too, but they have no place in the view to
        // repaint.
        if (i < ws.windowCount) invalidateWindow(ws, i);
        window(ws, i).clear();
      }
    }
  }
  const LayoutChoice choice = runLayoutDialog(sv.ui, sv.language, ws.layout, listUserLayouts(sv.startDir, sv.configDir));
  if (!choice.chosen) return -1;
  UserLayout chosen;
  if (choice.standard > 0) {
    // A standard layout starts from the current settings, takes the chosen number and empties the
    // slots, so no adjustments carry over from the previous layout.
    chosen = userLayoutOf(ws);
    chosen.layout = choice.standard;
    for (int i = 0; i < MaxWindows; ++i) chosen.slots[static_cast<std::size_t>(i)] = {};
  } else if (auto read = readUserLayout(choice.userName, sv.startDir, sv.configDir)) {
    chosen = *read;
  } else {
    showError(sv, 1);
    return -1;
  }
  // During an undo replay no new entry is recorded; the windows are emptied instead.
  if (ws.undo->replaying()) {
    for (auto& w : ws.windows) w.clear();
  } else {
    ws.undo->recordLayout(ws, CmdLayout);
  }
  applyUserLayout(ws, chosen);
  ws.active = 0;
  if (ws.startCountdown > 0) ws.layoutChosenAtStart = true;
  invalidate(ws);
  return 0;
}

// Runs over all FractionSlots, so the hidden fractions are reset as well as those of the windows,
// after one undo entry has been taken for them.
int resetLayout(Workspace& ws) {
  ws.undo->recordFractions(ws, CmdLayoutReset);
  for (int s = 0; s < FractionSlots; ++s) fractionSlot(ws, s) = {};
  invalidate(ws);
  updateNow(ws);
  return 0;
}

int saveLayout(Workspace& ws, WorkspaceServices& sv) {
  if (!sv.fileChoice) return -1;
  if (series::askFileName(*sv.fileChoice, NameKindLayout) != 0) return -1;
  const std::u16string& name = sv.fileChoice->files.enteredName;
  // filename() drops a directory entered with the name: "sub/a" is saved as "a" in the
  // configuration directory's layouts.
  const std::filesystem::path file = userLayoutPath(sv.configDir, std::filesystem::path(name).filename().u16string());
  if (!writeUserLayout(file, userLayoutOf(ws))) {
    showError(sv, 1);
    return -1;
  }
  return 0;
}

int enterChangeSizeMode(Workspace& ws) {
  ws.changeSizeMode = true;
  if (ws.host) ws.host->setCursor(CursorShape::SizeAll);
  return 0;
}

// The focus line is invalidated before ws.drag is emptied, since its position is lost afterwards,
// and the pointer is set free again. With no mode or drag active, neither the cursor nor the view
// is touched.
void endChangeSizeMode(Workspace& ws) {
  if (ws.drag.active) {
    if (ws.host) ws.host->confinePointer(std::nullopt);
    invalidateFocusLine(ws);
  }
  ws.drag = {};
  if (ws.changeSizeMode && ws.host) ws.host->setCursor(CursorShape::Arrow);
  ws.changeSizeMode = false;
}

int swapWindows(Workspace& ws, WorkspaceServices& sv) {
  const WindowChoice choice = selectWindowDialog(sv.ui, sv.language, ws.windowCount, ws.active, NoPrompt);
  if (choice.position < 0) return -1;
  const int other = windowOfPosition(choice.position, ws.active);
  if (other >= ws.windowCount) return -1;
  // Taken once the other window is known: a cancelled choice leaves no undo entry.
  ws.undo->recordWindows(ws, CmdSwap);
  PresentationWindow& a = window(ws, ws.active);
  PresentationWindow& b = window(ws, other);
  // Swaps the whole windows and then swaps the geometry members back. The effect is that contents
  // change places while each slot keeps its rectangles and fractions.
  std::swap(a, b);
  // The contents move; the geometry stays with the slot.
  std::swap(a.rect, b.rect);
  // The plot member goes back with the rectangles, so it too belongs to the slot and not to the
  // graph that moves.
  std::swap(a.graph.plot, b.graph.plot);
  std::swap(a.standardRect, b.standardRect);
  std::swap(a.fractions, b.fractions);
  invalidateWindow(ws, ws.active);
  invalidateWindow(ws, other);
  updateNow(ws);
  return 0;
}

// --- change size --------------------------------------------------------------------------

// The gap under the pointer's hot spot is the one grabbed, and the separator lands where the
// pointer is let go.
bool changeSizeMouseMove(Workspace& ws, Point p) {
  // A true result means the mode has consumed the move, and the view then does not offer it to its
  // other mouse hooks.
  if (!ws.changeSizeMode) return false;
  if (ws.drag.active) {
    // The old band has to be invalidated before the position changes and the new one after, or the
    // old line would stay on the screen.
    invalidateFocusLine(ws);
    ws.drag.line = p;
    invalidateFocusLine(ws);
    return true;
  }
  if (!ws.host) return true;
  const SeparatorHit hit =
      ws.windowCount > 1 ? hitSeparator(ws.layout, currentRects(ws), p) : SeparatorHit{};
  if (hit.vertical && hit.horizontal) ws.host->setCursor(CursorShape::Cross);
  else if (hit.vertical) ws.host->setCursor(CursorShape::SizeWE);
  else if (hit.horizontal) ws.host->setCursor(CursorShape::SizeNS);
  else ws.host->setCursor(CursorShape::SizeAll);
  return true;
}

// Grabs one separator, or two at a crossing. A false result lets the click go on to the other
// handlers; in a single window there is nothing to drag.
bool beginSeparatorDrag(Workspace& ws, Point p) {
  if (!ws.changeSizeMode || ws.windowCount <= 1) return false;
  const SeparatorHit hit = hitSeparator(ws.layout, currentRects(ws), p);
  if (!hit.any()) return false;
  ws.drag.active = true;
  ws.drag.vertical = hit.vertical;
  ws.drag.horizontal = hit.horizontal;
  ws.drag.line = p;
  // At a crossing the window of the vertical separator supplies the limits for both directions.
  const int k = hit.vertical ? hit.vertical->k : hit.horizontal->k;
  const Rect& s = window(ws, k).standardRect;
  const int halfW = s.width() / 2, halfH = s.height() / 2;
  // The pointer may travel half the standard size to either side of the separator's standard
  // position. For a window 200 wide with its right edge at 200, x is held between 100 and 300.
  if (ws.host) ws.host->confinePointer(Rect{s.right - halfW, s.bottom - halfH, s.right + halfW, s.bottom + halfH});
  invalidateFocusLine(ws);
  return true;
}

// One separator can border several windows: each moved edge gets the same fraction, and the
// cleared ones go back to 0.
void applySeparatorFraction(Workspace& ws, const Separator& s, float f) {
  for (const EdgeRef& e : s.moved) edgeFraction(fractionSlot(ws, e.window), e.edge) = f;
  for (const EdgeRef& e : s.cleared) edgeFraction(fractionSlot(ws, e.window), e.edge) = 0;
}

bool endSeparatorDrag(Workspace& ws, Point p) {
  if (!ws.drag.active) return false;
  if (ws.host) ws.host->confinePointer(std::nullopt);
  invalidateFocusLine(ws);
  // The copy keeps the separators while ws.drag is emptied. With the drag already marked as over,
  // endChangeSizeMode below does not release the pointer a second time.
  const SeparatorDrag drag = ws.drag;
  ws.drag = {};
  const float W = static_cast<float>(ws.area.width()), H = static_cast<float>(ws.area.height());
  ws.undo->recordFractions(ws, CmdChangeSize);
  // The fraction is the distance from the standard edge, not from the current one, divided by the
  // area's width. Dropped at x = 250 with the standard edge at 200 and a width of 500, it is 0.1.
  // An empty area is skipped to avoid dividing by zero.
  if (drag.vertical && W != 0) {
    const Rect& s = window(ws, drag.vertical->k).standardRect;
    applySeparatorFraction(ws, *drag.vertical, static_cast<float>(p.x - s.right) / W);
  }
  if (drag.horizontal && H != 0) {
    const Rect& s = window(ws, drag.horizontal->k).standardRect;
    applySeparatorFraction(ws, *drag.horizontal, static_cast<float>(p.y - s.bottom) / H);
  }
  invalidate(ws);
  updateNow(ws);
  // The mode ends with the drag, so each further separator needs the command again.
  endChangeSizeMode(ws);
  return true;
}

void drawFocusLine(const Workspace& ws, Canvas& canvas, Point at) {
  for (const Rect& r : focusLineRects(ws, at)) canvas.focusRect(r);
}

// --- file group browse --------------------------------------------------------------------

int startGroupBrowse(Workspace& ws, WorkspaceServices& sv) {
  if (!sv.fileChoice || series::selectFileGroup(*sv.fileChoice) != 0) return -1;
  // The number of windows at this moment becomes the page size for the whole browse, starting with
  // the first file.
  ws.browse = {true, 0, ws.windowCount, false};
  showGroupPage(ws, sv);
  return 0;
}

// Starts on the last window so that the first step wraps to window 0. With three windows the
// active index runs 2, 0, 1, 2, and the step after the loop returns it to 0.
void showGroupPage(Workspace& ws, WorkspaceServices& sv) {
  if (!sv.fileChoice) return;
  const auto& files = sv.fileChoice->files.groupFiles;
  ws.active = ws.browse.pageSize - 1;
  for (int n = 0; n < ws.browse.pageSize; ++n) {
    activateNextWindow(ws, sv.log);
    deleteWindows(ws, sv);
    // On the last page the index can run past the list; such windows get no graph, and neither do
    // those with an empty name.
    const std::size_t index = static_cast<std::size_t>(ws.browse.first + n);
    if (index < files.size() && !files[index].empty() && sv.showGraph) sv.showGraph(files[index]);
  }
  activateNextWindow(ws, sv.log);
  invalidateWindow(ws, ws.active);
}

// Moves on only if the next page has at least one file: with 6 files and 4 windows, page two
// starts at 4, and a further step to 8 is refused.
bool groupPageDown(Workspace& ws, WorkspaceServices& sv) {
  if (!ws.browse.active || !sv.fileChoice) return false;
  const auto& files = sv.fileChoice->files.groupFiles;
  const std::size_t next = static_cast<std::size_t>(ws.browse.first + ws.browse.pageSize);
  if (next >= files.size() || files[next].empty()) return false;
  ws.browse.first += ws.browse.pageSize;
  showGroupPage(ws, sv);
  return true;
}

bool groupPageUp(Workspace& ws, WorkspaceServices& sv) {
  if (!ws.browse.active || ws.browse.first <= 0) return false;
  // Clamped to 0, so a step larger than the remaining distance ends on the first file.
  ws.browse.first = std::max(0, ws.browse.first - ws.browse.pageSize);
  showGroupPage(ws, sv);
  return true;
}

void endGroupBrowse(Workspace& ws) { ws.browse = {}; }

// --- language ------------------------------------------------------------------------------

void retitleForLanguage(Workspace& ws, int from, int to) {
  // Replaces a title only while it still equals the default of the old language; a title the user
  // has changed stays as it is.
  const std::u16string_view before = lang::blockText(from, lang::Block::WindowTitles, GraphDefaultTitle);
  const std::u16string_view after = lang::blockText(to, lang::Block::WindowTitles, GraphDefaultTitle);
  for (int i = 0; i < ws.windowCount; ++i) {
    PresentationWindow& w = window(ws, i);
    if (w.kind != WindowKind::Graph || w.graph.title != before) continue;
    w.graph.title.assign(after);
    invalidateWindow(ws, i);
  }
}

// --- start picture ------------------------------------------------------------------------

void shortenStartCountdown(Workspace& ws) {
  // Stops at 1 and not 0, so paintWorkspace still shows the picture until the last count is taken
  // elsewhere. Values of 0 and 1 are left alone.
  if (ws.startCountdown > 1) ws.startCountdown = 1;
}

}  // namespace korva::presentation
