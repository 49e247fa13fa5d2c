/*
 * Draws a graph into its window on screen or printer: frame, grid, legend, axis numbers, title and
 * curves. The renderer from graphRenderer fills in the paint parameters, calls drawGraph and the
 * notes, and keeps the plot rectangle of a screen drawing for the pointer commands. drawGraph
 * first measures the fonts, then fits the plot to whole grid cells, and maps the data last. To
 * stay fast on long series, columnRuns groups the records by pixel column once per series, and
 * curvePoints reduces each group to at most four points for each curve.
 */
#include "korva/presentation/graph_render.h"

#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/layout.h"
#include "korva/presentation/scales.h"
#include "korva/text.h"

namespace korva::presentation {

// Indexed by the curve's colour number; curveColour uses black for a number past the end.
const std::array<Color, 16> CurveColours = {{{0, 0, 0},     {0, 0, 128},     {15, 128, 0},   {0, 128, 128},
                                             {200, 0, 30},  {128, 0, 128},   {150, 50, 0},   {200, 200, 200},
                                             {100, 100, 100}, {40, 40, 255}, {0, 255, 0},    {0, 255, 255},
                                             {255, 0, 50},  {255, 0, 255},   {180, 200, 20}, {255, 255, 255}}};

namespace {

constexpr Color Black{0, 0, 0};
constexpr int CoordinateLimit = 32000;

// Turns a pixel offset into an int, cut towards zero and held within the limit: -3.7 gives -3, 1e9
// gives 32000. Converting a double that is out of range or NaN to int is undefined, so both cases
// are dealt with before the cast.
int limited(double offset) {
  if (!(offset == offset)) return 0;  // NaN
  return static_cast<int>(std::clamp(std::trunc(offset), double(-CoordinateLimit), double(CoordinateLimit)));
}

bool inLayouts(int layout, std::initializer_list<int> list) {
  return std::find(list.begin(), list.end(), layout) != list.end();
}

int legendColumns(int layout, int window) {
  if (inLayouts(layout, {1, 2, 3})) return 2;
  if ((layout == 9 || layout == 11) && window == 1) return 2;
  if ((layout == 10 || layout == 12) && window == 0) return 2;
  return 1;
}

// Drops characters from the end until the text is narrower than the width, if need be until it is
// empty.
std::u16string cutToWidth(Canvas& canvas, std::u16string text, int width) {
  while (!text.empty() && canvas.textExtent(text).cx >= width) text.pop_back();
  return text;
}

Color curveColour(const GraphCurve& c, const PaintParams& p) {
  return p.colours && c.colour < CurveColours.size() ? CurveColours[c.colour] : Black;
}

void selectCurveColour(Canvas& canvas, Color colour, int width) {
  canvas.setPen({PenStyle::Solid, width, colour});
  canvas.setTextColor(colour);
}

// Empty for exponent 0, which callers take as nothing to draw.
std::u16string exponentText(float factor) {
  const int e = scaleExponent(factor);
  return e == 0 ? std::u16string() : format(u"10E%d", e);
}

double power10(int d) { return std::pow(10.0, d); }

// The numbered lines of the spot marks, over the first curve.
void drawSpotMarks(Canvas& canvas, const GraphWindow& w, const Rect& plot, const CurveMapping& map,
                   const GraphMetrics& m) {
  // Wider than the plot, so that the numbers above its top edge and at its sides are not cut off.
  // The clip, font and alignment are put back at the end for the curves still to come.
  canvas.setClip(Rect{plot.left - 5, plot.top - 12 - m.small.height, plot.right + 5, plot.bottom});
  canvas.setPen({PenStyle::Solid, 1, Black});
  canvas.setTextColor(Black);
  canvas.setFont(m.small);
  canvas.setTextAlign(AlignCenter | AlignTop);
  const std::size_t records = w.main.records();
  for (int k = 0; k < std::min<int>(w.spotMarkCount, MaxSpotMarks); ++k) {
    const std::uint32_t record = w.spotMarks[static_cast<std::size_t>(k)];
    // A mark past the end of the series is passed over. The marks after it keep their numbers,
    // because the number comes from k.
    if (record >= records) continue;
    // No shift is added, as the marks belong to the main series.
    const double x = double(w.main.x(record)) * map.xFactor;
    const int px = map.left + limited((x - map.x0) / map.xPerPixel);
    if (px < plot.left - 5 || px > plot.right + 5) continue;
    canvas.moveTo({px, plot.top});
    canvas.lineTo({px, plot.bottom});
    canvas.textOut({px, plot.top - m.small.height}, format(u"%d", k + 1));
  }
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setFont(m.main);
  canvas.setClip(plot);
}

}  // namespace

// The name alone switches an overlay off: removeOverlay clears it and leaves the records.
bool hasOverlay(const GraphWindow& w) { return !w.overlayFileName.empty() && !w.overlay.empty(); }

PaintParams paintOptions(const GraphOptions& o, const lang::Language& language) {
  PaintParams p;
  p.colours = o.colours != 0;
  p.symbols = o.printSymbols != 0;
  p.fourDigits = o.axisDigits != 0;
  p.showDate = o.date != 0;
  // Values above 2 count as 2, which keeps the printer pen width of graphMetrics to 1, 3 or 5.
  p.printPenWidth = std::min<int>(o.printPenWidth, 2);
  p.zoomMark = language.text(lang::Block::GraphMarks, 0);
  p.smoothMark = language.text(lang::Block::GraphMarks, 1);
  p.bothMark = language.text(lang::Block::GraphMarks, 2);
  return p;
}

// The options are fetched at each drawing, so a change shows at the next repaint without making a
// new renderer.
WindowRenderer graphRenderer(std::function<PaintParams()> options) {
  return [options = std::move(options)](Canvas& canvas, Workspace& ws, int window, bool) {
    PresentationWindow& w = ws.windows[static_cast<std::size_t>(window)];
    PaintParams p = options();
    p.window = w.rect;
    p.layoutAreaHeight = ws.area.height();
    p.layout = ws.layout;
    p.windowIndex = window;
    const Rect plot = drawGraph(canvas, w.graph, p);
    const Size cell = plot.width() > 0 ? drawNotes(canvas, w, plot, graphMetrics(canvas, p).main) : Size{};
    // The pointer works on the picture on the screen, not on a printed page.
    if (canvas.isPrinter()) return;
    // shiftX and moveXClick depend on these: the first wants drawn set, the second turns pixels
    // into axis units with the plot's width.
    w.graph.plot = plot;
    w.graph.drawn = true;
    w.graph.noteCell = cell;
  };
}

Font graphFont(int height) {
  Font f;
  f.height = height;
  f.weight = 400;
  // Margins and legend columns are counted in multiples of the width of "1", which suits only a
  // fixed pitch.
  f.fixedPitch = true;
  f.face = u"SYSTEM FONT";
  return f;
}

// An area 400 high gives 1 and one 800 high gives 2. Above that the reduction sets in, so 1000
// gives 2.5 * 0.85 = 2.125, and just above 800 the scale drops to about 1.7.
double fontScale(int layoutAreaHeight) {
  double s = layoutAreaHeight / 400.0;
  return s > 2.0 ? s * 0.85 : s;
}

GraphMetrics graphMetrics(Canvas& canvas, const PaintParams& p) {
  GraphMetrics m;
  m.s = fontScale(p.layoutAreaHeight);
  const bool narrow = graphUsesSmallFont(p.layout, p.windowIndex);
  m.main = graphFont(static_cast<int>(std::trunc((narrow ? 9 : 10) * m.s)));
  m.small = graphFont(static_cast<int>(std::trunc(7 * m.s)));
  m.vertical = graphFont(static_cast<int>(std::trunc(9 * m.s)));
  m.vertical.escapement = 900;
  m.h = m.main.height;
  // The main font must be selected before its character width is measured. It stays selected on
  // return.
  canvas.setFont(m.main);
  m.c = canvas.textExtent(u"1").cx;
  m.penWidth = canvas.isPrinter() ? 2 * p.printPenWidth + 1 : 1;
  return m;
}

// Takes the margins for labels and text off the window, then fits the plot to whole grid cells.
// Only curves whose label is shown take up room.
PlotArea computePlotArea(const GraphWindow& w, const PaintParams& p, const GraphMetrics& m) {
  PlotArea a;
  const Rect& r = p.window;
  const int c = m.c, h = m.h;
  for (int i = 0; i < w.curveCount; ++i)
    if (w.curves[i].labelShown) ++a.labelsShown;
  const int k = a.labelsShown;
  const int layout = normalizeLayout(p.layout);
  Rect plot;
  switch (w.legendMode) {
    case 1:
      // Each shown label gets a column seven characters wide at the left, or 7.5 with four-digit
      // numbers. With c = 8 and two labels that is 112 or 120 pixels. Without labels one character
      // remains as margin.
      plot.left = r.left + (p.fourDigits ? static_cast<int>(std::trunc(7.5 * c * k)) : 7 * c * k) + (k == 0 ? c : 0);
      plot.bottom = r.bottom - 3 * h;
      break;
    case 2: {
      plot.left = r.left + c;
      a.legendColumns = legendColumns(layout, p.windowIndex);
      // The legend lies below the plot, so the bottom rises with its rows. Three labels in two
      // columns give 3 / 2 + 4 = 5 lines.
      plot.bottom = r.bottom - (k / a.legendColumns + 4) * h - 1;
      if (inLayouts(layout, {1, 2, 3}) || (layout == 12 && p.windowIndex == 0))
        plot.bottom -= static_cast<int>(std::trunc(0.5 * h));
      if ((inLayouts(layout, {6, 7}) || (layout == 8 && p.windowIndex <= 1)) && k == 1)
        plot.bottom -= static_cast<int>(std::trunc(0.2 * h));
      break;
    }
    default:
      plot.left = r.left + c;
      plot.bottom = r.bottom - 2 * h;
      break;
  }
  plot.top = static_cast<int>(std::trunc(r.top + 2.2 * h));
  plot.right = static_cast<int>(std::trunc(r.right - 1.5 * c));
  // Anything but 20 counts as 10, the same rule as in the options dialog.
  const int g = w.gridLines == 20 ? 20 : 10;
  // Whole grid cells: the edge moves out when that is the shorter way.
  auto fit = [g](int low, int& high) {
    const int size = high - low;
    // The second remainder keeps the result from 0 to g - 1 even when the size is negative in a
    // tiny window.
    const int rem = ((size % g) + g) % g;
    // With g = 10 a size of 507 grows to 510, while 506 shrinks to 500, because the remainder must
    // exceed 6.
    if (rem > g / 2 + 1) high += g - rem;
    else high -= rem;
  };
  fit(plot.left, plot.right);
  fit(plot.top, plot.bottom);
  a.plot = plot;
  // Exact after the fit, so the grid lines end on the plot's edge and tenths of the plot are whole
  // pixels.
  a.cellWidth = plot.width() / g;
  a.cellHeight = plot.height() / g;
  return a;
}

// Draws one of the marks 1 to 7 around the point. Any other number, such as 0 for the first curve,
// draws nothing. The pen position ends at the point in either case.
void drawSymbol(Canvas& canvas, Point at, int symbol, bool printer) {
  const int r = printer ? 12 : 2;
  const int x = at.x, y = at.y;
  auto path = [&](std::initializer_list<Point> pts) {
    std::vector<Point> v(pts);
    canvas.polyline(v);
  };
  switch (symbol) {
    case 1: path({{x - r, y - r}, {x + r, y - r}, {x + r, y + r}, {x - r, y + r}, {x - r, y - r}}); break;
    case 2: path({{x, y - r}, {x + r, y + r}, {x - r, y + r}, {x, y - r}}); break;
    case 3: {
      Brush hollow;
      hollow.hollow = true;
      canvas.setBrush(hollow);
      canvas.ellipse({x - r, y - r, x + r + 1, y + r + 1});
      break;
    }
    case 4:
      path({{x - r, y - r}, {x + r + 1, y + r + 1}});
      path({{x + r, y - r}, {x - r - 1, y + r + 1}});
      break;
    case 5:
      // A filled square made of horizontal lines, five of them for r = 2.
      for (int yy = y - r; yy <= y + r; ++yy) path({{x - r, yy}, {x + r + 1, yy}});
      break;
    case 6:
      // Apex down: vertical lines shortening towards the sides.
      for (int xx = x - r; xx <= x + r; ++xx) {
        // For r = 2 the middle line runs from y - 2 to y + 3, and the outermost ones only from y -
        // 2 to y - 1.
        const int half = r - std::abs(xx - x);
        path({{xx, y - r}, {xx, y - r + 2 * half + 1}});
      }
      break;
    case 7: path({{x, y - r}, {x + r, y}, {x, y + r}, {x - r, y}, {x, y - r}}); break;
    default: break;
  }
  canvas.moveTo(at);
}

// Splits the records into runs of neighbours that share a pixel column. Run r covers the records
// from starts[r] up to but not including starts[r + 1], so a series with records has one more
// start than columns. An empty series leaves both lists empty.
void columnRuns(const LoadedSeries& s, const CurveMapping& map, ColumnRuns& runs) {
  runs.starts.clear();
  runs.columns.clear();
  const std::size_t n = s.records();
  if (n == 0) return;
  auto px = [&](std::size_t i) {
    // The shift is added after the factor and so is in axis units. Records far outside share the
    // limiting column and fall into one run.
    const double x = double(s.x(i)) * map.xFactor + map.xShift;
    return map.left + limited((x - map.x0) / map.xPerPixel);
  };
  auto beyondTime = [&](std::size_t i) { return double(s.x(i)) * map.xFactor + map.xShift > map.timeLimit; };

  std::size_t begin = 0, end = n;
  // The searches by halving rely on x never falling; other series are walked record by record.
  if (s.xAscending) {
    // Search the visible part, keeping one record on either side for the lines that enter
    // and leave the plot.
    auto firstWhere = [&](auto pred) {
      // Finds the first record for which the test holds, or n if there is none. The test must
      // change from false to true at most once along the series.
      std::size_t lo = 0, hi = n;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (pred(mid)) hi = mid;
        else lo = mid + 1;
      }
      return lo;
    };
    if (map.timeAxis) end = firstWhere(beyondTime);
    const std::size_t firstIn = firstWhere([&](std::size_t i) { return px(i) >= map.left; });
    begin = firstIn > 0 ? firstIn - 1 : 0;
    // If no record lies past the right edge, the search gives n and the sum n + 1; the minimum
    // brings it back within the series.
    end = std::min(end, firstWhere([&](std::size_t i) { return px(i) > map.right; }) + 1);
  } else if (map.timeAxis) {
    // Stops at the first record past the time limit, even if later ones come back below it.
    for (std::size_t i = 0; i < n; ++i)
      if (beyondTime(i)) {
        end = i;
        break;
      }
  }
  std::size_t i = begin, lastRun = 1;
  while (i < end) {
    const int col = px(i);
    // The run of records in this pixel column. Evenly spaced x gives the last run's length
    // again, confirmed by two reads; else galloping, then halving. Both find the first record
    // of another column, as px is monotonic in the record.
    std::size_t j = i + 1;
    const std::size_t guess = i + lastRun;
    // With i = 10 and a last run of 5, records 14 and 15 are looked at: if 14 is in this column
    // and 15 is not, the run ends at 15. A guess equal to end needs only the first look, as there
    // is no record to read at end.
    if (s.xAscending && guess > i + 1 && guess <= end && px(guess - 1) == col && (guess == end || px(guess) != col)) {
      j = guess;
    } else if (s.xAscending) {
      // The probe goes to i + 1, i + 2, i + 4, i + 8 and so on, held at end. The column's last
      // record then lies between known and probe, and halving that gap finds the boundary.
      std::size_t known = i, probe = i + 1, stepSize = 1;
      while (probe < end && px(probe) == col) {
        known = probe;
        probe = std::min(end, probe + stepSize);
        stepSize *= 2;
      }
      std::size_t lo = known + 1, hi = probe;
      while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (px(mid) != col) hi = mid;
        else lo = mid + 1;
      }
      j = lo;
    } else {
      while (j < end && px(j) == col) ++j;
    }
    runs.starts.push_back(i);
    runs.columns.push_back(col);
    lastRun = j - i;
    i = j;
  }
  // Closes the last run, so that curvePoints can read starts[r + 1] for every run.
  runs.starts.push_back(i);
}

// Makes the points of one curve from runs found with the same series and the same x mapping. A run
// of up to four records gives all its points; a longer one gives first, highest, lowest and last.
// The line thus covers the full height in that column and still joins its neighbours at the right
// values.
void curvePoints(const LoadedSeries& s, int curve, const CurveMapping& map, const ColumnRuns& runs,
                 std::vector<Point>& out) {
  out.clear();
  // Pixels count downwards, so values are taken off the bottom edge.
  auto py = [&](float v) { return map.bottom - limited((double(v) * map.yFactor - map.y0) / map.yPerPixel); };
  const bool usePyramid = s.xAscending && curve < static_cast<int>(s.pyramids.size());
  auto push = [&](Point p) {
    // Equal neighbours are dropped, which shortens the polyline where the curve is flat within a
    // column.
    if (out.empty() || !(out.back() == p)) out.push_back(p);
  };
  for (std::size_t r = 0; r < runs.columns.size(); ++r) {
    const int col = runs.columns[r];
    const std::size_t i = runs.starts[r], j = runs.starts[r + 1];
    // Runs this far to the left give no points, so the polyline joins the runs on either side
    // directly.
    if (col <= -301) continue;
    if (j - i <= 4) {
      for (std::size_t k = i; k < j; ++k) push({col, py(s.y(k, curve))});
    } else {
      float lo, hi;
      if (usePyramid) {
        // Only the records between the first and the last are searched, as those two are pushed by
        // themselves. The run has at least five records here, so at least three remain and lo and
        // hi are set.
        s.pyramids[curve].range(s.values.data() + 1 + curve, i + 1, j - 1, lo, hi);
      } else {
        lo = hi = s.y(i + 1, curve);
        for (std::size_t k = i + 2; k + 1 < j; ++k) {
          lo = std::min(lo, s.y(k, curve));
          hi = std::max(hi, s.y(k, curve));
        }
      }
      push({col, py(s.y(i, curve))});
      push({col, py(hi)});
      push({col, py(lo)});
      push({col, py(s.y(j - 1, curve))});
    }
  }
}

// Finds the runs by itself, for a single curve. For several curves of one series the form above
// saves repeating that work.
void curvePoints(const LoadedSeries& s, int curve, const CurveMapping& map, std::vector<Point>& out) {
  ColumnRuns runs;
  columnRuns(s, map, runs);
  curvePoints(s, curve, map, runs, out);
}

// Returns the plot rectangle, also when it stops early. The caller uses it to place the notes and
// to follow the pointer.
Rect drawGraph(Canvas& canvas, const GraphWindow& w, const PaintParams& p) {
  const GraphMetrics m = graphMetrics(canvas, p);
  const Rect& r = p.window;
  const int c = m.c, h = m.h;
  const Pen thin{PenStyle::Solid, 1, Black};
  const Pen dotted{PenStyle::Dot, 1, Black};
  Brush hollow;
  hollow.hollow = true;
  canvas.setBrush(hollow);
  canvas.setBackground({255, 255, 255}, false);
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setTextColor(Black);
  canvas.setFont(m.main);

  PlotArea a = computePlotArea(w, p, m);
  const Rect& plot = a.plot;
  // Without a usable plot the window gets a diagonal cross instead of a graph.
  if (!a.valid()) {
    canvas.setPen(thin);
    canvas.moveTo({r.left, r.top});
    canvas.lineTo({r.right, r.bottom});
    canvas.moveTo({r.right, r.top});
    canvas.lineTo({r.left, r.bottom});
    return plot;
  }
  const int layout = normalizeLayout(p.layout);

  // Frame and grid.
  canvas.setPen(thin);
  canvas.rectangle(plot);
  canvas.setPen(dotted);
  for (int x = plot.left + a.cellWidth; x <= plot.right; x += a.cellWidth) {
    canvas.moveTo({x, plot.top});
    canvas.lineTo({x, plot.bottom});
  }
  for (int y = plot.top; y < plot.bottom; y += a.cellHeight) {
    canvas.moveTo({plot.left, y});
    canvas.lineTo({plot.right, y});
  }
  // The x numbers below count in tenths of the plot. With 20 grid lines a plot 600 wide has cells
  // of 30, doubled here to 60.
  if (w.gridLines == 20) {
    a.cellWidth *= 2;
    a.cellHeight *= 2;
  }
  const int height = plot.height();

  // Zero line.
  if (w.zeroLine && w.curveCount > 0) {
    const AxisScale& y = w.yScale(0);
    // Follows the scale of the first curve, and only where zero lies strictly inside it. For a
    // scale from -5 to 15 on a height of 400 the line is 5 * 400 / 20 = 100 pixels above the
    // bottom.
    if (y.min < 0 && y.max > 0) {
      const int y0 = plot.bottom - static_cast<int>(std::trunc(-double(y.min) * height / (double(y.max) - y.min)));
      canvas.setPen(thin);
      canvas.moveTo({plot.left - c / 4, y0});
      canvas.lineTo({plot.right, y0});
      canvas.textOut({plot.left - 2 * c, y0 - h / 2}, u"0");
    }
  }

  // Curve labels, scale numbers and exponents.
  if (w.legendMode == 1 || w.legendMode == 2) {
    // Counts only the labels shown and gives the place in the legend, while i still picks colour,
    // scale and symbol. A hidden label thus leaves no gap.
    int position = 0;
    for (int i = 0; i < w.curveCount; ++i) {
      const GraphCurve& curve = w.curves[i];
      if (!curve.labelShown) continue;
      const Color colour = curveColour(curve, p);
      selectCurveColour(canvas, colour, m.penWidth);
      const AxisScale& y = w.yScale(i);
      const std::u16string exponent = exponentText(y.factor);
      if (w.legendMode == 1) {
        std::u16string label = curve.label;
        if ((layout == 7 || (layout == 8 && p.windowIndex <= 1)) && (w.labelFlags & LabelUnits) && label.size() > 36)
          label.resize(36);
        if ((layout == 3 || layout == 12) && label.size() > 20) label.resize(20);
        canvas.setFont(m.vertical);
        const int length = canvas.textExtent(label).cx;
        const int x = r.left + (7 * position + 1) * c - 2;
        const int labelY = plot.top + (height - length) / 2 + length;
        canvas.textOut({x, labelY}, label);
        canvas.setFont(m.main);
        if (p.symbols) drawSymbol(canvas, {x + h / 2, labelY + c}, i, canvas.isPrinter());
        if (w.labelFlags & LabelUnits) {
          std::u16string unit = curve.unit;
          // U+FFB0 is the degree sign's code B0 with the upper byte filled with ones.
          if (!unit.empty() && unit[0] == u'\uFFB0') unit[0] = u'\u00B0';
          // A lone U+00FF counts as no unit.
          if (unit.size() == 1 && unit[0] == u'\u00FF') unit.clear();
          canvas.textOut({x, r.top + static_cast<int>(std::trunc(0.9 * h))}, format(u"%5s", unit));
        }
        const int numbersX = r.left + static_cast<int>(std::trunc((7 * position + 2.5) * c));
        for (int n = 0; n <= 10; n += 2)
          canvas.textOut({numbersX, plot.bottom - n * (height / 10) - h / 2}, scaleNumber(y, n, p.fourDigits));
        // The exponent sits in the curve's column below the plot, left of the x numbers.
        if (!exponent.empty()) canvas.textOut({x, plot.bottom + 2}, exponent);
      } else {
        std::u16string label = curve.label;
        // For a label of blanks only the search finds nothing, and the minimum then erases the
        // whole text. The label is filled up to five characters afterwards.
        label.erase(0, std::min(label.find_first_not_of(u' '), label.size()));
        if (label.size() < 5) label.resize(5, u' ');
        label += u"  " + trimRight(scaleNumber(y, 0, p.fourDigits)) + u"..." +
                 trimRight(scaleNumber(y, 10, p.fourDigits));
        if (!exponent.empty()) label += u" " + exponent;
        // The fourth label in two columns has position 3: 3 % 2 puts it in the right column, 3 / 2
        // in the second row.
        const int x = plot.left + (position % a.legendColumns) * (r.width() / 2);
        const int y0 = plot.bottom + (position / a.legendColumns + 2) * h - 4;
        if (p.symbols) drawSymbol(canvas, {x + c / 2, y0 + h / 2}, i, canvas.isPrinter());
        canvas.textOut({x + (p.symbols ? 2 * c : 0), y0}, label);
      }
      ++position;
    }
    canvas.setTextColor(Black);

    // x axis.
    const AxisScale& x = w.xScale();
    const int numbersY = plot.bottom + (canvas.isPrinter() ? 8 : 2);
    const std::u16string exponent = exponentText(x.factor);
    const bool sparse = layout == 5 || layout == 7;
    int numbersEnd = plot.left;
    // Numbers stand at marks 1, 3, 5, 7 and 9, or at 1, 5 and 9 in the sparse layouts.
    for (int n = 1; n <= 9; n += sparse ? 4 : 2) {
      std::u16string number = scaleNumber(x, n, true);
      const int at = plot.left + n * a.cellWidth - static_cast<int>(2.5 * c);
      canvas.textOut({at, numbersY}, number);
      numbersEnd = at + canvas.textExtent(number).cx;
    }
    const int labelWidth = canvas.textExtent(w.xLabel).cx;
    const int labelY = static_cast<int>(std::trunc(plot.bottom + 1.1 * h));
    canvas.textOut({plot.right - labelWidth, labelY}, w.xLabel);
    if (!exponent.empty()) {
      // Right of the last number; where a narrow window leaves no room there, in front of the
      // axis label below it.
      const int exponentX = r.right - (static_cast<int>(exponent.size()) + 1) * c;
      if (exponentX >= numbersEnd + c / 2) canvas.textOut({exponentX, numbersY}, exponent);
      else canvas.textOut({plot.right - labelWidth - canvas.textExtent(exponent).cx - c, labelY}, exponent);
    }
  }

  // Title and information line.
  canvas.setTextColor(Black);
  // Cut before it is measured again for centring, so a long title stays inside the window.
  const std::u16string title = cutToWidth(canvas, w.title, r.width() - c);
  canvas.textOut({r.left + (r.width() - canvas.textExtent(title).cx) / 2, r.top + 2}, title);
  std::u16string info = w.dataFileName;
  if (w.formatLetter == 'X') info += u"(*)";
  if (w.zoomed && w.smoothed) info += p.bothMark;
  else if (w.zoomed) info += p.zoomMark;
  else if (w.smoothed) info += p.smoothMark;
  if (p.showDate) {
    // Date and time are packed as in DOS: day in the low 5 bits, month in the next 4, years since
    // 1980 above. For example 10863 is 21 * 512 + 3 * 32 + 15 and prints as 15.3.2001.
    info += format(u" %d.%d.%d", w.fileDate & 0x1F, (w.fileDate >> 5) & 0x0F, 1980 + (w.fileDate >> 9));
    info += format(u" %d:%02d", w.fileTime >> 11, (w.fileTime >> 5) & 0x3F);
  }
  if (hasOverlay(w)) {
    info += u"  + " + w.overlayFileName;
    if (w.overlayFormatLetter == 'X') info += u"(*)";
  }
  info = cutToWidth(canvas, info, r.width() - c);
  canvas.textOut({r.left + c, static_cast<int>(std::trunc(r.bottom - 1.15 * h))}, info);

  // Curves of the main series, then the overlay.
  const AxisScale& xs = w.xScale();
  const double xd = power10(xs.decimals);
  CurveMapping map;
  // First mark and step are stored without their decimal point. A step of 5 with one decimal is
  // 0.5 per tenth of the plot, and at a width of 500 that makes 0.01 per pixel.
  map.x0 = xs.firstMark / xd;
  map.xPerPixel = (xs.step / xd) / (plot.width() / 10.0);
  map.xFactor = xs.factor;
  map.left = plot.left;
  map.right = plot.right;
  map.bottom = plot.bottom;
  map.timeAxis = w.xLetter == u't';
  // On a time axis, records later than one and a half plot widths after the start are left out.
  map.timeLimit = map.x0 + 15.0 * xs.step / xd;
  // The columns are found by dividing by this value.
  if (map.xPerPixel == 0) return plot;
  canvas.setClip(plot);
  std::vector<Point> points;
  // Room for four points per pixel column and a few more; the buffer is used again for each curve.
  points.reserve(4 * static_cast<std::size_t>(plot.width()) + 16);
  const bool printer = canvas.isPrinter();
  for (int series = 0; series < 2; ++series) {
    const LoadedSeries& data = series == 0 ? w.main : w.overlay;
    if (data.empty() || (series == 1 && !hasOverlay(w))) continue;
    map.xShift = series == 1 ? w.overlayShift : 0.0;
    // The columns depend on x alone: found once for all curves of the series.
    ColumnRuns runs;
    // Must come after the shift is set, as the shift moves the records to other columns.
    columnRuns(data, map, runs);
    // An overlay may have fewer curves than the graph. Its curves use the scales, colours and
    // styles of the graph's curves with the same index.
    for (int i = 0; i < std::min(w.curveCount, data.curves); ++i) {
      const GraphCurve& curve = w.curves[i];
      if ((w.labelFlags & LabelHideCurves) && !curve.labelShown) continue;
      const int width = std::max<int>(1, static_cast<int>(curve.width));
      const int pt = p.printPenWidth + 1;
      // The overlay is drawn thicker to tell it apart: for a curve of width 1, 2 against 1 on the
      // screen and, with the thinnest print pen, 6 against 2 on paper.
      const int penWidth = series == 0 ? (printer ? 2 * pt * width : width) : (printer ? 6 * pt * width : 2 * width);
      // Numbers without a pen style of their own are drawn solid, which also keeps the cast in
      // range.
      const PenStyle style = curve.style < 5 ? static_cast<PenStyle>(curve.style) : PenStyle::Solid;
      canvas.setPen({style, penWidth, curveColour(curve, p)});
      const AxisScale& ys = w.yScale(i);
      const double yd = power10(ys.decimals);
      // Only the y part of the mapping changes from curve to curve, so the runs stay valid.
      map.y0 = ys.firstMark / yd;
      map.yPerPixel = (ys.step / yd) / (height / 10.0);
      map.yFactor = ys.factor;
      if (map.yPerPixel == 0) continue;
      curvePoints(data, i, map, runs, points);
      if (points.empty()) continue;
      canvas.polyline(points);
      // Drawn once, right after the first curve of the main series; if that curve is skipped
      // above, so are the marks.
      if (series == 0 && i == 0 && w.marksShown) drawSpotMarks(canvas, w, plot, map, m);
      if (p.symbols) {
        const int w10 = plot.width() / 10;
        int n = 0;
        for (const Point& q : points) {
          // Symbols are a tenth of the plot apart, and each curve's are 10 pixels further right so
          // that they do not coincide. With left = 50, w10 = 50 and i = 2 they are due at 95, 145,
          // 195 and so on.
          const int mark = plot.left + w10 / 2 + 10 * i + n * w10;
          if (q.x >= mark) {
            // After a symbol, n moves past every place up to this point, so a wide gap in the data
            // gets one symbol and not several on the same spot. The loop needs w10 above zero to
            // end.
            drawSymbol(canvas, q, i, printer);
            while (plot.left + w10 / 2 + 10 * i + n * w10 <= q.x) ++n;
          }
        }
      }
    }
  }
  // Lifted so that what is drawn next, such as the notes, is not cut to the plot.
  canvas.setClip(std::nullopt);
  return plot;
}

}  // namespace korva::presentation
