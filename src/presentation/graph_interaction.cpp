/*
 * Runs the pointer and keyboard tools of the active graph: zooming, spot values, scrolling and
 * smoothing, with dispatch for note placing and the moveX_ mode as well. A command switches a mode
 * on, key() and mouse() then hand events to the step functions of that mode, and paint() draws its
 * zoom band or spot lines over the windows. The modes share pointer_ and the host's pointer
 * confinement, so the commands here that start one refuse while anyMode() is true. Commands return
 * 0 when done, -1 when refused without a message, or the number of the message shown.
 */
#include "korva/presentation/graph_interaction.h"

#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_render.h"
#include "korva/presentation/scales.h"
#include "korva/presentation/select_window_dialog.h"
#include "korva/presentation/series_loading.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {

constexpr Color Black{0, 0, 0};
constexpr Color White{255, 255, 255};
constexpr int BoxFontHeight = 16;
constexpr int SpotQuestion = 0;  // question texts: "Save spot values?"
constexpr int SpotWindowPrompt = 1;

// Axis marks and steps are stored with a count of decimals, so they are divided by this before
// use: a step of 25 with decimals 1 is 2.5 axis units.
double power10(int d) { return std::pow(10.0, d); }

Font boxFont() { return graphFont(BoxFontHeight); }

Font smallFont(const Workspace& ws) { return graphFont(static_cast<int>(std::trunc(7 * fontScale(ws.area.height())))); }

ScaleOptions scaleOptions(const GraphOptions& o) { return {.automatic = o.scaling != 0, .fourDigits = o.axisDigits != 0}; }

}  // namespace

// Averages each group of k records into one, the x column included, and leaves the source series
// alone. A short last group is divided by its own size: 25 records with k = 10 give groups of 10,
// 10 and 5, so three records come out, which is also what the reserve computes. k must be
// positive, or the reserve divides by zero.
LoadedSeries smoothSeries(const LoadedSeries& s, int k, bool timeAxis) {
  LoadedSeries out;
  out.curves = s.curves;
  const std::size_t stride = static_cast<std::size_t>(s.curves) + 1;
  const std::size_t n = s.records();
  out.values.reserve((n + k - 1) / k * stride);
  std::vector<double> sum(stride);
  for (std::size_t first = 0; first < n; first += static_cast<std::size_t>(k)) {
    const std::size_t last = std::min(n, first + static_cast<std::size_t>(k));
    std::fill(sum.begin(), sum.end(), 0.0);
    for (std::size_t r = first; r < last; ++r)
      for (std::size_t c = 0; c < stride; ++c) sum[c] += s.values[r * stride + c];
    const double count = double(last - first);
    for (std::size_t c = 0; c < stride; ++c) out.values.push_back(static_cast<float>(sum[c] / count));
    // On a time axis the averaged x just appended is replaced by the x of the group's first
    // record, so each point keeps a time that occurs in the data.
    if (timeAxis) out.values[out.values.size() - stride] = s.values[first * stride];
  }
  prepareForDrawing(out);
  return out;
}

// Writes the state of a window as one line of text. The mark count is given as 0 while the marks
// are hidden, even if spotMarkCount still holds a number, and x limits are divided by the factor
// to return to data units.
std::u16string windowSummary(const PresentationWindow& w) {
  std::u16string s = format(u"kind=%c; ", static_cast<int>(w.kind == WindowKind::Empty ? '-' : static_cast<char>(w.kind)));
  if (w.kind != WindowKind::Graph) {
    // primary holds UTF-16 text as bytes, low byte first, the layout saveSpotTable writes. The
    // bound i + 1 ignores an odd last byte and copes with an empty buffer.
    for (std::size_t i = 0; i + 1 < w.primary.size(); i += 2)
      s.push_back(static_cast<char16_t>(w.primary[i] | w.primary[i + 1] << 8));
    return s;
  }
  const GraphWindow& g = w.graph;
  s += format(u"records=%d; zoom=%d; smoothed=%d; overlay=%s; shift=%.3f; marks=%d; ",
              static_cast<int>(g.main.records()), g.zoomLevel, g.smoothed ? 1 : 0,
              hasOverlay(g) ? g.overlayFileName : std::u16string(), double(g.overlayShift),
              g.marksShown ? static_cast<int>(g.spotMarkCount) : 0);
  const AxisScale& x = g.xScale();
  s += format(u"x=%.3f/%.3f; notes=%d; ", x.min / double(x.factor), x.max / double(x.factor), noteCount(w));
  for (const Note& n : w.notes)
    if (n.used) s += format(u"note=%.4f/%.4f; ", double(n.textX), double(n.textY));
  return s;
}

GraphInteraction::GraphInteraction(Workspace& ws, InteractionEnv env) : ws_(ws), env_(env) {}

PresentationWindow* GraphInteraction::activeGraph() {
  PresentationWindow& w = ws_.windows[static_cast<std::size_t>(ws_.active)];
  return w.kind == WindowKind::Graph ? &w : nullptr;
}

// Hands the number back so that a command can show the message and return its result in one
// statement.
int GraphInteraction::error(int number) {
  lang::showError(env_.ui, env_.language, env_.messages, number);
  return number;
}

void GraphInteraction::invalidate(std::optional<Rect> area) {
  if (ws_.host) ws_.host->invalidate(area);
}

void GraphInteraction::invalidateActive() { invalidateActiveWindow(ws_); }

// Records the position before the host moves the pointer and marks the next move event at that
// place as an echo. Without this, mouse() would take the program's own pointer moves for the
// user's and, for instance, track or step again.
void GraphInteraction::movePointer(Point p) {
  pointer_ = p;
  swallowMove_ = true;
  if (ws_.host) ws_.host->movePointer(p);
}

void GraphInteraction::confine(std::optional<Rect> area) {
  if (ws_.host) ws_.host->confinePointer(area);
}

void GraphInteraction::setCursor(CursorShape shape) {
  if (ws_.host) ws_.host->setCursor(shape);
}

// A picked note counts as a mode too, since it holds the pointer until the second press. notePress
// therefore has to look at note_.picked before it asks this function.
bool GraphInteraction::anyMode() const {
  return zoom_.stage != 0 || spot_.on || note_.placing || note_.picked >= 0 || scroll_.on || moveX_.on;
}

// --- Zoom -------------------------------------------------------------------------------

int GraphInteraction::zoom() {
  if (scroll_.on || anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  // The limit is checked before the mode starts because applyZoom writes the scales of level
  // zoomLevel + 1.
  if (!w || w->graph.zoomLevel >= MaxZoomLevel) return error(86);
  if (!w->graph.drawn) return -1;
  const Rect& plot = w->graph.plot;
  zoom_ = {};
  zoom_.plot = plot;
  zoom_.stage = 1;
  // The plot is ten axis steps wide and high, so a cell is the pixel size of one step; applyZoom
  // relies on this to turn pixels into axis values.
  zoom_.cellWidth = static_cast<float>(plot.width()) / 10.0f;
  zoom_.cellHeight = static_cast<float>(plot.height()) / 10.0f;
  confine(plot);
  setCursor(CursorShape::Cross);
  movePointer({plot.left + plot.width() / 2, plot.top + plot.height() / 2});
  return 0;
}

// Fixes the upper left corner of the band and opens it to its first size: 5 pixels for the mouse,
// one axis cell for the keyboard. The pointer then jumps to the lower right corner, which is the
// one zoomTrack moves.
void GraphInteraction::zoomCorner(bool byMouse) {
  const Rect& plot = zoom_.plot;
  const int bw = byMouse ? 5 : static_cast<int>(std::trunc(zoom_.cellWidth));
  const int bh = byMouse ? 5 : static_cast<int>(std::trunc(zoom_.cellHeight));
  // Where the window system does not hold the pointer in the plot, the corner is kept there.
  Point corner{std::clamp(pointer_.x, plot.left, plot.right - 1), std::clamp(pointer_.y, plot.top, plot.bottom - 1)};
  // A band that would stick out is moved back by its own size. With plot.right 500 and a width of
  // 5, a corner at 499 becomes 494 and the band ends at 499.
  if (corner.x + bw > plot.right) corner.x -= bw;
  if (corner.y + bh > plot.bottom) corner.y -= bh;
  zoom_.band = {corner.x, corner.y, corner.x + bw, corner.y + bh};
  zoom_.stage = 2;
  zoom_.lastAccepted = {zoom_.band.right, zoom_.band.bottom};
  movePointer(zoom_.lastAccepted);
  invalidate(Rect{zoom_.band.left - 1, zoom_.band.top - 1, zoom_.band.right + 2, zoom_.band.bottom + 2});
}

void GraphInteraction::zoomTrack(Point p) {
  const Rect old = zoom_.band;
  const Rect& plot = zoom_.plot;
  // The lower right corner must stay in the plot and more than 4 pixels right of and below the
  // fixed corner, so the band can't collapse or turn over. Otherwise the band keeps its size and
  // the pointer goes back to the last accepted corner.
  if (p.x <= plot.right && p.y <= plot.bottom && p.x - zoom_.band.left > 4 && p.y - zoom_.band.top > 4) {
    zoom_.band.right = p.x;
    zoom_.band.bottom = p.y;
    zoom_.lastAccepted = p;
  } else {
    movePointer(zoom_.lastAccepted);
  }
  // The area covers the old and the new band, so a shrinking band leaves no trace. The extra
  // pixels take in the second frame that paint() draws one pixel outside.
  invalidate(Rect{std::min(old.left, zoom_.band.left) - 1, std::min(old.top, zoom_.band.top) - 1,
                  std::max(old.right, zoom_.band.right) + 2, std::max(old.bottom, zoom_.band.bottom) + 2});
}

// Ends the mode but leaves band, plot and cell sizes in zoom_ as they are, because zoomFinish
// calls this first and applyZoom still reads them.
void GraphInteraction::zoomCancel() {
  zoom_.stage = 0;
  confine(std::nullopt);
  setCursor(CursorShape::Arrow);
  invalidate(Rect{zoom_.band.left - 1, zoom_.band.top - 1, zoom_.band.right + 2, zoom_.band.bottom + 2});
}

void GraphInteraction::zoomFinish() {
  zoomCancel();
  PresentationWindow* w = activeGraph();
  if (!w || zoom_.band.width() <= 0 || zoom_.band.height() <= 0) return;
  if (zoom_.band.width() < 4 || zoom_.band.height() < 4) error(86);
  applyZoom(*w);
}

// Turns the band into axis limits for the next zoom level. With x.min 0, step 20 and decimals 1, a
// cell is worth 2.0; if it is 50 pixels wide, a band from 100 to 250 pixels right of the plot's
// left edge gives a minimum of 4 and a maximum of 10.
void GraphInteraction::applyZoom(PresentationWindow& window) {
  GraphWindow& g = window.graph;
  const int z = g.zoomLevel;
  const Rect& plot = zoom_.plot;
  const Rect& band = zoom_.band;
  const AxisScale& x = g.scales[0][z].x;
  const double v = x.step / power10(x.decimals);
  AxisScale nx;
  nx.min = static_cast<float>(x.min + v * (band.left - plot.left) / zoom_.cellWidth);
  nx.max = static_cast<float>(nx.min + v * band.width() / zoom_.cellWidth);
  nx.factor = x.factor;
  // With a curve count of 0 the scales of index 0 are still filled, since they are read below and
  // by the scrolling code.
  const int curves = std::max(g.curveCount, 1);
  for (int j = 0; j < curves; ++j) {
    CurveScales& next = g.scales[j][z + 1];
    const AxisScale& y = g.scales[j][z].y;
    const double vy = y.step / power10(y.decimals);
    next.x = nx;
    next.y = AxisScale{};
    // Pixels count downwards but values upwards, so the new minimum comes from the distance
    // between the band's lower edge and plot.bottom. Each curve uses its own step, so one band
    // gives every curve its own range.
    next.y.min = static_cast<float>(y.min + vy * (plot.bottom - band.top - band.height()) / zoom_.cellHeight);
    next.y.max = static_cast<float>(next.y.min + vy * band.height() / zoom_.cellHeight);
    next.y.factor = y.factor;
  }
  g.zoomLevel = z + 1;
  // zoomLevel is raised before the scales are computed and must be put back on each refusal, or
  // the graph would stay on a level that was not accepted.
  if (computeScales(g, z + 1, scaleOptions(env_.options), env_.manual) == 1) {
    g.zoomLevel = z;
    return;
  }
  if (g.xLetter == u't' && !g.main.empty()) {
    const AxisScale& a = g.scales[0][z + 1].x;
    const AxisScale& b = g.scales[0][z].x;
    const AxisScale& ya = g.scales[0][z + 1].y;
    const AxisScale& yb = g.scales[0][z].y;
    // On a time axis the zoom is dropped if the new range ends before the first record, or if the
    // computed steps and decimals of both axes equal those of the level above, which means the
    // zoom would bring no finer division.
    const bool beforeData = a.max < g.main.x(0) * a.factor;
    const bool unchanged = a.step * a.factor == b.step * b.factor && ya.step * ya.factor == yb.step * yb.factor &&
                           a.decimals == b.decimals && ya.decimals == yb.decimals;
    if (beforeData || unchanged) {
      g.zoomLevel = z;
      return;
    }
  }
  g.zoomed = true;
  ws_.undo->recordCommand(ws_, CmdZoom);
  removeNotes(window);
  invalidateActive();
}

// Goes straight back to level 0 from whatever level is shown. The undo record is taken first,
// while the level and the notes are still in the window.
int GraphInteraction::resetZoom() {
  PresentationWindow* w = activeGraph();
  if (!w || w->graph.zoomLevel == 0) {
    env_.ui.beep();
    return -1;
  }
  ws_.undo->recordCommand(ws_, CmdResetZoom);
  w->graph.zoomLevel = 0;
  w->graph.zoomed = false;
  removeNotes(*w);
  invalidateWindow(ws_, ws_.active);
  return 0;
}

// --- Spot values --------------------------------------------------------------------------

double GraphInteraction::spotX(std::size_t record) const {
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  return double(g.main.x(record)) * spot_.xFactor;
}

int GraphInteraction::spotValues() {
  if (scroll_.on || anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w || hasOverlay(w->graph)) return error(87);
  GraphWindow& g = w->graph;
  spot_.table.clear();
  g.spotMarks.fill(0);
  // The command works as a switch: if marks from an earlier run are on the graph, this call takes
  // them away and does not start the mode.
  if (g.marksShown) {
    g.marksShown = false;
    g.spotMarkCount = 0;
    invalidateActive();
    return 0;
  }
  if (!g.drawn || g.main.empty()) return -1;
  const AxisScale& x = g.xScale();
  const double d = power10(x.decimals);
  spot_.window = ws_.active;
  // These values are fixed for the whole mode. With firstMark 50, step 10 and decimals 1 the axis
  // runs from 5.0 to 15.0 in cells of 1.0; a plot 500 pixels wide then has 0.02 per pixel, and a
  // record at 7.5 lies 125 pixels from the left edge.
  spot_.x0 = x.firstMark / d;
  spot_.cell = x.step / d;
  spot_.axisEnd = spot_.x0 + 10 * spot_.cell;
  spot_.valuePerPixel = spot_.cell / (g.plot.width() / 10.0);
  spot_.xFactor = x.factor;
  if (spot_.valuePerPixel <= 0) return -1;
  std::size_t first = 0;
  const std::size_t n = g.main.records();
  while (first < n && spotX(first) < spot_.x0) ++first;
  if (first >= n || spotX(first) > spot_.axisEnd) {
    env_.ui.beep();  // no record lies on the axis
    return -1;
  }
  spot_.on = true;
  // spotStep and spotGrid use this record as the lower limit, so going back can't leave the
  // visible axis.
  spot_.firstVisible = first;
  setCursor(CursorShape::Hidden);
  confine(g.plot);
  pointer_ = {g.plot.left, g.plot.bottom};
  invalidate(spotBox(nullptr));
  spotShow(first);
  return 0;
}

// With a canvas the box is measured, as the longest label plus 22 digits, and kept in boxSize_.
// Without one, as when an area is invalidated, the last measure is used, or a width of 400 before
// the first painting. Three curves give a height of 16 * 3 + 25 = 73.
Rect GraphInteraction::spotBox(Canvas* canvas) const {
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  if (canvas) {
    canvas->setFont(boxFont());
    std::size_t longest = g.xLabel.size();
    for (int i = 0; i < g.curveCount; ++i) longest = std::max(longest, g.curves[i].label.size());
    std::u16string sample(longest + 22, u'0');
    boxSize_ = {canvas->textExtent(sample).cx, 16 * g.curveCount + 25};
  }
  if (boxSize_.cx == 0) return Rect{0, 0, 400, 16 * g.curveCount + 25};
  return Rect{0, 0, boxSize_.cx, boxSize_.cy};
}

void GraphInteraction::spotShow(std::size_t record) {
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  const Rect& plot = g.plot;
  // The old line has to be invalidated before lineX is overwritten, or it would stay on the
  // screen.
  if (spot_.lineShown) invalidate(Rect{spot_.lineX - 1, plot.top, spot_.lineX + 2, plot.bottom + 1});
  spot_.record = record;
  spot_.lineX = static_cast<int>(std::trunc((spotX(record) - spot_.x0) / spot_.valuePerPixel + plot.left));
  spot_.lineShown = true;
  invalidate(Rect{spot_.lineX - 1, plot.top, spot_.lineX + 2, plot.bottom + 1});
  invalidate(spotBox(nullptr));
  // The pointer is put on the line and keeps its height. mouse() compares the next move with
  // lineX, so the direction of the hand counts from here.
  movePointer({spot_.lineX, pointer_.y});
}

void GraphInteraction::spotStep(int direction) {
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  if (direction < 0) {
    if (spot_.record <= spot_.firstVisible) return env_.ui.beep();
    spotShow(spot_.record - 1);
  } else {
    const std::size_t next = spot_.record + 1;
    // The next record must exist and lie on the visible axis; records to the right of it can't be
    // reached without scrolling or zooming out first.
    if (next >= g.main.records() || spotX(next) > spot_.axisEnd) return env_.ui.beep();
    spotShow(next);
  }
}

void GraphInteraction::spotGrid(bool forward) {
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  const std::size_t n = g.main.records();
  const double current = spotX(spot_.record);
  const double v = spot_.cell;
  if (forward) {
    int k = 0;
    while (k <= 10 && spot_.x0 + k * v - 0.1 * v < current) ++k;
    const double grid = spot_.x0 + k * v;
    if (k > 10 || grid > spot_.axisEnd + 1e-9 * std::fabs(spot_.axisEnd)) return;  // at the last grid line
    std::size_t r = spot_.record;
    while (r < n && spotX(r) < grid - 0.0001) ++r;
    if (r >= n) return env_.ui.beep();
    // The first record past the grid line may lie beyond the axis. The record before it is then
    // taken, unless that would be the current one, in which case there is only a beep.
    if (spotX(r) > spot_.axisEnd) {
      if (r == spot_.record + 1 || r == spot_.record) return env_.ui.beep();
      --r;
    }
    spotShow(r);
  } else {
    // The search runs down from the last grid line to the first one at least a tenth of a cell
    // behind the current record: from 7.0 with cells of 1.0 it stops at 6. The last record not
    // beyond that line is then shown.
    int k = 10;
    while (k >= 0 && !(spot_.x0 + k * v + 0.1 * v < current)) --k;
    if (k < 0) return env_.ui.beep();
    const double grid = spot_.x0 + k * v;
    std::size_t r = spot_.record;
    while (r > 0 && spotX(r) > grid + 0.0001) --r;
    spotShow(std::max(r, spot_.firstVisible));
  }
}

void GraphInteraction::spotTake() {
  // The limit also bounds the index with which saveSpotTable later fills spotMarks.
  if (spot_.table.size() >= MaxSpotMarks) {
    error(89);
    return;
  }
  const GraphWindow& g = ws_.windows[static_cast<std::size_t>(spot_.window)].graph;
  const std::size_t stride = static_cast<std::size_t>(g.main.curves) + 1;
  SpotEntry e;
  e.record = static_cast<std::uint32_t>(spot_.record);
  e.lineX = spot_.lineX;
  // A record is its x followed by one value per curve, so record r covers stride values from r *
  // stride. They are copied, so the table does not depend on the series later.
  e.values.assign(g.main.values.begin() + static_cast<std::ptrdiff_t>(spot_.record * stride),
                  g.main.values.begin() + static_cast<std::ptrdiff_t>((spot_.record + 1) * stride));
  spot_.table.push_back(std::move(e));
  invalidate(Rect{spot_.lineX - 20, 0, spot_.lineX + 21, g.plot.bottom + 1});
}

// The mode is switched off and the pointer freed before the question opens, so the user can reach
// the dialogs. The question comes only if spots were taken and there is a second window to receive
// them.
void GraphInteraction::spotEnd() {
  spot_.lineShown = false;
  spot_.on = false;
  confine(std::nullopt);
  setCursor(CursorShape::Arrow);
  invalidate(spotBox(nullptr));
  PresentationWindow& w = ws_.windows[static_cast<std::size_t>(spot_.window)];
  if (ws_.windowCount > 1 && !spot_.table.empty()) {
    const int answer =
        yesNoQuestion(env_.ui, env_.language, env_.language.text(lang::Block::QuestionTexts, SpotQuestion), 1);
    if (answer == 0) w.graph.marksShown = false;
    else saveSpotTable(w);
  }
  invalidateWindow(ws_, spot_.window);
}

void GraphInteraction::saveSpotTable(PresentationWindow& w) {
  GraphWindow& g = w.graph;
  // The marks are stored on the graph as record numbers before a window is chosen. They stay there
  // if the choice is cancelled, but are not switched on by this function.
  g.spotMarkCount = static_cast<std::uint16_t>(spot_.table.size());
  for (std::size_t k = 0; k < spot_.table.size(); ++k) g.spotMarks[k] = spot_.table[k].record;
  const WindowChoice choice =
      selectWindowDialog(env_.ui, env_.language, ws_.windowCount, ws_.active, SpotWindowPrompt);
  if (choice.position < 0) return;
  const int target = windowOfPosition(choice.position, ws_.active);
  // The graph itself is refused as target, because the target is cleared below.
  if (target < 0 || target >= ws_.windowCount || target == spot_.window) return;
  ws_.undo->recordCommand(ws_, CmdSpot, target);  // the target window comes back on undo too
  if (env_.options.spotLines) g.marksShown = true;
  const SpotTable table =
      spotTableText(g, spot_.table, choice.useColours, env_.language.text(lang::Block::FileLabels, 0));
  PresentationWindow& t = ws_.windows[static_cast<std::size_t>(target)];
  t.clear();
  t.graph = GraphWindow{};
  t.notes = {};
  // Each character becomes two bytes, low byte first, so U+00B5 is stored as B5 00 and
  // windowSummary can read it back.
  t.primary.reserve(table.text.size() * 2);
  for (char16_t c : table.text) {
    t.primary.push_back(static_cast<std::uint8_t>(c & 0xFF));
    t.primary.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  t.columnColours = table.columnColours;
  t.kind = choice.useColours ? WindowKind::ColouredSpotTable : WindowKind::Statistics;
  invalidateWindow(ws_, target);
}

// --- Scroll -------------------------------------------------------------------------------

int GraphInteraction::scroll() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w || !w->graph.drawn) return -1;
  const Rect& plot = w->graph.plot;
  confine(Rect{plot.left, plot.top, plot.right - 12, plot.bottom - 12});
  scroll_ = {.on = true};
  // One undo record is taken here for the whole mode; scrollStep adds none, however many clicks
  // follow.
  ws_.undo->recordCommand(ws_, CmdScroll);
  return 0;
}

void GraphInteraction::scrollTrack(Point p) {
  const PresentationWindow* w = activeGraph();
  if (!w) return;
  const Rect& plot = w->graph.plot;
  // The zones are a tenth of the plot wide, inside the area the pointer is held in.
  const int zw = static_cast<int>(0.1 * plot.width());
  const int zh = static_cast<int>(0.1 * plot.height());
  // With left 50 and width 500, x up to 100 scrolls left and x from 488 scrolls right. The upper
  // zone gives dy = 1, towards larger values, although pixel rows count down; the first row of the
  // cursor table is therefore south.
  scroll_.dx = p.x <= plot.left + zw ? -1 : p.x >= plot.right - 12 - zw ? 1 : 0;
  scroll_.dy = p.y <= plot.top + zh ? 1 : p.y >= plot.bottom - 12 - zh ? -1 : 0;
  static constexpr CursorShape shapes[3][3] = {
      {CursorShape::ScrollSW, CursorShape::ScrollS, CursorShape::ScrollSE},
      {CursorShape::ScrollW, CursorShape::Arrow, CursorShape::ScrollE},
      {CursorShape::ScrollNW, CursorShape::ScrollN, CursorShape::ScrollNE},
  };
  setCursor(shapes[scroll_.dy + 1][scroll_.dx + 1]);
}

// Moves the current zoom level by two axis steps per click, a fifth of the visible range. With
// firstMark 50, step 10 and decimals 1, a step right gives 70, so the axis runs from 7.0 to 17.0.
void GraphInteraction::scrollStep() {
  PresentationWindow* w = activeGraph();
  if (!w || (scroll_.dx == 0 && scroll_.dy == 0)) return;
  GraphWindow& g = w->graph;
  const int z = g.zoomLevel;
  // min and max move with the first mark, so the zero line and a later zoom see the axes shown.
  auto shift = [](AxisScale& a, int direction) {
    const int delta = 2 * a.step * direction;
    // firstMark is a 16-bit number; the sum is formed as int and clamped, so scrolling far stops
    // at the limit and does not wrap round.
    a.firstMark = static_cast<std::int16_t>(std::clamp(a.firstMark + delta, -32768, 32767));
    const double d = power10(a.decimals);
    a.min = static_cast<float>(a.firstMark / d);
    a.max = static_cast<float>((a.firstMark + 10.0 * a.step) / d);
  };
  const int curves = std::max(g.curveCount, 1);
  if (scroll_.dx != 0) {
    // The curves share one x axis, so it is shifted once and copied. The y axes are shifted one by
    // one, each by its own step.
    shift(g.scales[0][z].x, scroll_.dx);
    for (int j = 1; j < curves; ++j) g.scales[j][z].x = g.scales[0][z].x;
  }
  if (scroll_.dy != 0)
    for (int j = 0; j < curves; ++j) shift(g.scales[j][z].y, scroll_.dy);
  invalidateActive();
  scrollTrack(pointer_);
}

void GraphInteraction::scrollEnd() {
  scroll_ = {};
  confine(std::nullopt);
  setCursor(CursorShape::Arrow);
}

// --- Smoothing ----------------------------------------------------------------------------

int GraphInteraction::smooth() {
  PresentationWindow* w = activeGraph();
  if (!w || hasOverlay(w->graph)) return error(53);
  // Spot marks are record numbers, and averaging renumbers the records, so marks would end up on
  // other points.
  if (w->graph.marksShown) return error(52);
  static constexpr int groups[] = {2, 5, 10};
  const int k = groups[std::min<int>(env_.options.smoothing, 2)];
  // At least ten averaged records must remain: groups of 5 need 50 records. Larger option values
  // than 2 count as groups of 10.
  if (w->graph.main.records() < static_cast<std::size_t>(10 * k)) return error(53);
  env_.ui.setCursor(CursorShape::Wait);
  LoadedSeries smoothed = smoothSeries(w->graph.main, k, w->graph.xLetter == u't');
  env_.ui.setCursor(CursorShape::Arrow);
  ws_.undo->recordCommand(ws_, CmdSmooth);
  w->graph.main = std::move(smoothed);
  w->graph.smoothed = true;
  invalidateActive();
  return 0;
}

// --- Dispatch -----------------------------------------------------------------------------

bool GraphInteraction::key(const KeyEvent& e) {
  // The result tells the caller whether the key was used. While a mode is on, keys it does not
  // know return false.
  const bool enter = e.key == Key::Return, escape = e.key == Key::Escape;
  if (zoom_.stage != 0) {
    if (enter) zoom_.stage == 1 ? zoomCorner(false) : zoomFinish();
    else if (escape) zoomCancel();
    return enter || escape;
  }
  if (spot_.on) {
    switch (e.key) {
      case Key::Return: spotTake(); return true;
      case Key::Left: spotStep(-1); return true;
      case Key::Right: spotStep(1); return true;
      case Key::Tab: spotGrid(!e.shift); return true;
      case Key::Escape: spotEnd(); return true;
      default: return false;
    }
  }
  if (note_.placing) {
    if (e.key == Key::Return) placeNote(pointer_);
    else if (e.key == Key::Escape) noteEnd();
    return e.key == Key::Return || e.key == Key::Escape;
  }
  if (scroll_.on) {
    if (e.key == Key::Escape) scrollEnd();
    return e.key == Key::Escape;
  }
  if (moveX_.on) {
    if (e.key == Key::Escape) moveXEnd();
    return e.key == Key::Escape;
  }
  return false;
}

bool GraphInteraction::mouse(const MouseEvent& e) {
  const bool left = e.button == MouseButton::Left, right = e.button == MouseButton::Right;
  const bool down = e.action == MouseAction::Down;
  if (e.action == MouseAction::Move) {
    // An echo is recognised by the flag and the same position. The flag is cleared by the first
    // move event in either case, so a real move elsewhere is not lost.
    const bool swallowed = swallowMove_ && e.position == pointer_;
    swallowMove_ = false;
    if (swallowed) return anyMode();
    pointer_ = e.position;
  } else if (down) {
    pointer_ = e.position;
  }
  if (zoom_.stage != 0) {
    // The left button ends the band both on release and on press: release after a drag, press when
    // the corner was set with Return.
    if (down && right) zoomCancel();
    else if (zoom_.stage == 1 && down && left) zoomCorner(true);
    else if (zoom_.stage == 2 && left && (down || e.action == MouseAction::Up)) zoomFinish();
    else if (zoom_.stage == 2 && e.action == MouseAction::Move) zoomTrack(e.position);
    return true;
  }
  if (spot_.on) {
    // A move steps one record to the side on which the pointer left the line, however far it went,
    // and spotShow then brings the pointer back.
    if (down && right) spotEnd();
    else if (down && left) spotTake();
    else if (e.action == MouseAction::Move && e.position.x != spot_.lineX) spotStep(e.position.x < spot_.lineX ? -1 : 1);
    return true;
  }
  if (note_.placing) {
    if (down && right) noteEnd();
    else if (down && left) placeNote(e.position);
    return true;
  }
  if (scroll_.on) {
    if (down && right) scrollEnd();
    else if (down && left) scrollStep();
    else if (e.action == MouseAction::Move) scrollTrack(e.position);
    return true;
  }
  if (moveX_.on) {
    if (down && right) moveXEnd();
    else if (down && left) moveXClick(e.position);
    else if (e.action == MouseAction::Move) {
      // Until the first click the move sets the starting x; after it, the start stays fixed and
      // currentX follows.
      if (moveX_.clicked) moveX_.currentX = e.position.x;
      else moveX_.startX = e.position.x;
    }
    return true;
  }
  // The first press on a note is not handled here; this passes on the second one, which drops the
  // picked text or anchor.
  if (note_.picked >= 0 && down && left) return notePress(e);
  return false;
}

// --- Drawing over the windows -------------------------------------------------------------

void GraphInteraction::paint(Canvas& canvas) {
  if (zoom_.stage == 2) {
    const Rect& b = zoom_.band;
    canvas.focusRect(b);
    canvas.focusRect(Rect{b.left - 1, b.top - 1, b.right + 1, b.bottom + 1});
  }
  if (!spot_.on) return;
  const PresentationWindow& w = ws_.windows[static_cast<std::size_t>(spot_.window)];
  const GraphWindow& g = w.graph;
  const Rect& plot = g.plot;
  // Taken spots: a line with its number above the plot.
  canvas.setPen({PenStyle::Solid, 1, Black});
  canvas.setTextColor(Black);
  canvas.setFont(smallFont(ws_));
  canvas.setTextAlign(AlignCenter | AlignTop);
  for (std::size_t k = 0; k < spot_.table.size(); ++k) {
    const int x = spot_.table[k].lineX;
    canvas.moveTo({x, plot.top});
    canvas.lineTo({x, plot.bottom});
    canvas.textOut({x, plot.top - 10 - smallFont(ws_).height}, format(u"%d", static_cast<int>(k + 1)));
  }
  canvas.setTextAlign(AlignLeft | AlignTop);
  if (spot_.lineShown) canvas.focusRect(Rect{spot_.lineX, plot.top, spot_.lineX + 1, plot.bottom});
  // The box with the values of the current record.
  const Rect box = spotBox(&canvas);
  canvas.fillRect(box, White);
  canvas.setPen({PenStyle::Solid, 1, Black});
  Brush hollow;
  hollow.hollow = true;
  canvas.setBrush(hollow);
  canvas.rectangle(box);
  canvas.setFont(boxFont());
  canvas.setBackground(White, false);
  canvas.textOut({box.left + 5, box.top + 4}, g.xLabel);
  // Bit 0 of headerFlags selects five decimals for x in place of three; the curve values keep
  // three.
  const bool micro = (g.headerFlags & 1) != 0;
  const std::size_t stride = static_cast<std::size_t>(g.main.curves) + 1;
  const float* record = g.main.values.data() + spot_.record * stride;
  canvas.setTextAlign(AlignRight | AlignTop);
  canvas.textOut({box.right - 10, box.top + 4}, format(micro ? u"%9.5f" : u"%9.3f", double(record[0])));
  // The smaller of the two counts keeps the reads inside the record even if the window and its
  // series disagree on the number of curves.
  for (int i = 0; i < std::min(g.curveCount, g.main.curves); ++i) {
    const GraphCurve& c = g.curves[i];
    const Color colour = env_.options.colours && c.colour < CurveColours.size() ? CurveColours[c.colour] : Black;
    canvas.setTextColor(colour);
    canvas.setTextAlign(AlignLeft | AlignTop);
    canvas.textOut({box.left + 5, box.top + 20 + 16 * i}, c.label);
    canvas.setTextAlign(AlignRight | AlignTop);
    canvas.textOut({box.right - 10, box.top + 20 + 16 * i}, format(u"%9.3f", double(record[1 + i])));
  }
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setTextColor(Black);
}

}  // namespace korva::presentation
