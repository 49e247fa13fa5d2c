#include "korva/presentation/graph_render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>

#include "korva/presentation/scales.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

using Op = RecordingCanvas::Op;

GraphWindow twoCurves(int legend) {
  GraphWindow w;
  w.legendMode = static_cast<std::uint8_t>(legend);
  w.curveCount = 2;
  w.title = u"Title";
  w.xLabel = u"[sec]";
  w.curves[0].label = u"p1 inlet";
  w.curves[0].colour = 9;
  w.curves[1].label = u"p2";
  w.curves[1].colour = 10;
  w.xRange = {0, 100};
  w.ranges[0] = {0, 10};
  w.ranges[1] = {0.00012f, 0.00095f};
  computeScales(w, 0, {}, ManualScaling{});
  return w;
}

PaintParams params(Rect window = {0, 0, 400, 300}) {
  PaintParams p;
  p.window = window;
  p.layoutAreaHeight = 400;  // fonts of 10 pixels: characters 5 wide on the recording canvas
  return p;
}

TEST(PlotArea, ThreeLegendModes) {
  RecordingCanvas canvas;
  struct Case {
    int legend;
    Rect plot;
  };
  // Window 400 x 300, c = 5, h = 10; right = 392 and top = 22 before the grid fit.
  const Case cases[] = {
      {0, {5, 22, 395, 282}},   // left L+c, bottom B-2h=280, both edges moved out to whole cells
      {1, {70, 22, 390, 272}},  // left L+7ck with two labels, bottom B-3h=270
      {2, {5, 22, 395, 242}},   // two legend columns in layout 1: B-(1+4)h-1-5 = 244, then in by 2
  };
  for (const Case& c : cases) {
    GraphWindow w = twoCurves(c.legend);
    const PaintParams p = params();
    const GraphMetrics m = graphMetrics(canvas, p);
    EXPECT_EQ(m.c, 5);
    EXPECT_EQ(m.h, 10);
    EXPECT_EQ(computePlotArea(w, p, m).plot, c.plot) << c.legend;
    EXPECT_EQ(drawGraph(canvas, w, p), c.plot) << c.legend;
  }
}

TEST(PlotArea, FourDigitsAndTwentyGridLines) {
  RecordingCanvas canvas;
  GraphWindow w = twoCurves(1);
  w.gridLines = 20;
  PaintParams p = params();
  p.fourDigits = true;
  const PlotArea a = computePlotArea(w, p, graphMetrics(canvas, p));
  EXPECT_EQ(a.plot.left, 75);  // trunc(7.5 * 5 * 2)
  EXPECT_EQ(a.plot.width() % 20, 0);
  EXPECT_EQ(a.plot.height() % 20, 0);
}

TEST(DrawGraph, LabelsNumbersAndTitlePositions) {
  RecordingCanvas canvas;
  GraphWindow w = twoCurves(1);
  w.labelFlags = LabelUnits;
  w.curves[0].unit = u"bar";
  w.dataFileName = u"PUMP01";
  w.formatLetter = 'X';
  drawGraph(canvas, w, params());
  const auto texts = canvas.of(Op::Text);
  auto find = [&](std::u16string_view text) -> const RecordingCanvas::Entry* {
    for (const auto& e : texts)
      if (e.text == text) return &e;
    return nullptr;
  };
  // Vertical label of curve 0: x = L + c - 2, centred on the plot height (22..272); the
  // vertical font is 9 high, so 4 wide per character: 32 pixels for "p1 inlet".
  const auto* label = find(u"p1 inlet");
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->points[0], (Point{3, 22 + (250 - 32) / 2 + 32}));
  EXPECT_EQ(label->font.escapement, 900);
  EXPECT_EQ(label->color, (Color{40, 40, 255}));
  // Units right-aligned in five characters at T + trunc(0.9 h).
  const auto* unit = find(u"  bar");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->points[0], (Point{3, 9}));
  // Scale numbers of curve 0 at L + 2.5c, centred on the lines of 0 and 10 divisions.
  const auto* zero = find(u" 0.0");
  ASSERT_NE(zero, nullptr);
  EXPECT_EQ(zero->points[0], (Point{12, 272 - 5}));
  const auto* top = find(u"10.0");
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->points[0], (Point{12, 22 - 5}));
  // Curve 1 is in the second column and needs the exponent -3.
  EXPECT_NE(find(u"p2"), nullptr);
  const auto* exponent = find(u"10E-3");
  ASSERT_NE(exponent, nullptr);
  EXPECT_EQ(exponent->points[0], (Point{(7 + 1) * 5 - 2, 272 + 2}));
  // Title centred at T + 2, information line at (L + c, trunc(B - 1.15 h)).
  const auto* title = find(u"Title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->points[0], (Point{(400 - 25) / 2, 2}));
  const auto* info = find(u"PUMP01(*)");
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->points[0], (Point{5, 288}));
  // x label right-aligned to the plot's right edge at trunc(bottom + 1.1 h).
  const auto* xlabel = find(u"[sec]");
  ASSERT_NE(xlabel, nullptr);
  EXPECT_EQ(xlabel->points[0], (Point{390 - 25, 283}));
}

TEST(DrawGraph, LegendModeZeroWritesNoNumbersAndColoursOff) {
  RecordingCanvas canvas;
  GraphWindow w = twoCurves(0);
  w.main.curves = 2;
  w.main.values = {0, 1, 0.0002f, 50, 5, 0.0005f};
  PaintParams p = params();
  p.colours = false;
  drawGraph(canvas, w, p);
  EXPECT_EQ(canvas.texts(), (std::vector<std::u16string>{u"Title", u""}));
  for (const auto& e : canvas.of(Op::Polyline)) EXPECT_EQ(e.pen.color, (Color{0, 0, 0}));
  EXPECT_EQ(canvas.of(Op::Polyline).size(), 2u);
}

TEST(DrawGraph, PrinterPensAndSymbols) {
  GraphWindow w = twoCurves(1);
  w.main.curves = 2;
  for (int i = 0; i <= 100; ++i) w.main.values.insert(w.main.values.end(), {float(i), 5.0f, 0.0005f});
  w.main.xAscending = true;
  w.curves[1].width = 2;
  PaintParams p = params();
  p.printPenWidth = 1;
  p.symbols = true;
  struct Case {
    bool printer;
    int widths[2];
  };
  for (const Case& c : {Case{false, {1, 2}}, Case{true, {4, 8}}}) {  // printer: 2 x (option + 1) x width
    RecordingCanvas canvas({1024, 768}, c.printer);
    drawGraph(canvas, w, p);
    std::vector<int> widths;
    std::size_t symbols = 0;
    for (const auto& e : canvas.of(Op::Polyline)) {
      if (e.points.size() > 20) widths.push_back(e.pen.width);
      else ++symbols;
    }
    EXPECT_EQ(widths, (std::vector<int>{c.widths[0], c.widths[1]})) << c.printer;
    EXPECT_GE(symbols, 10u) << c.printer;  // the second curve's, one per tenth of the plot width; the first has none
  }
}

// The symbols of curve i, relative to their first point, in the order drawn.
std::vector<std::vector<Point>> symbolShapes(const RecordingCanvas& canvas, Color colour) {
  std::vector<std::vector<Point>> out;
  for (const auto& e : canvas.entries) {
    if (e.pen.color != colour) continue;
    std::vector<Point> pts = e.op == Op::Ellipse ? std::vector<Point>{{e.rect.left, e.rect.top}, {e.rect.right, e.rect.bottom}}
                                                 : e.points;
    if ((e.op != Op::Polyline || pts.size() > 5) && e.op != Op::Ellipse) continue;
    const Point o = pts[0];
    for (Point& q : pts) q = {q.x - o.x, q.y - o.y};
    out.push_back(pts);
  }
  return out;
}

TEST(DrawGraph, CurveIndexChoosesTheSymbolAndTheFirstCurveHasNone) {
  GraphWindow w;
  w.legendMode = 1;
  w.curveCount = 9;
  w.xRange = {0, 100};
  for (int i = 0; i < w.curveCount; ++i) {
    w.curves[i].label = format(u"p%d", i + 1);
    w.curves[i].colour = static_cast<std::uint8_t>(i + 1);
    w.ranges[i] = {0, 10};
  }
  computeScales(w, 0, {}, ManualScaling{});
  w.main.curves = w.curveCount;
  for (int r = 0; r <= 100; ++r) {
    w.main.values.push_back(float(r));
    for (int i = 0; i < w.curveCount; ++i) w.main.values.push_back(float(i + 1));
  }
  w.main.xAscending = true;
  PaintParams p = params({0, 0, 800, 600});
  p.symbols = true;
  RecordingCanvas canvas({1024, 768});
  drawGraph(canvas, w, p);
  for (int i = 0; i < w.curveCount; ++i) {
    const Color colour = CurveColours[static_cast<std::size_t>(i + 1)];
    RecordingCanvas one;
    one.setPen({PenStyle::Solid, 1, colour});
    drawSymbol(one, {50, 50}, i, false);
    const auto reference = symbolShapes(one, colour);
    const auto drawn = symbolShapes(canvas, colour);
    if (i == 0 || i >= 8) {
      EXPECT_TRUE(reference.empty()) << i;
      EXPECT_TRUE(drawn.empty()) << "curve " << i << " has a symbol";
      continue;
    }
    ASSERT_FALSE(reference.empty()) << i;
    ASSERT_GE(drawn.size(), 10 * reference.size()) << "curve " << i << ": at the label and on every tenth";
    for (std::size_t k = 0; k < reference.size(); ++k) EXPECT_EQ(drawn[k], reference[k]) << "curve " << i;
  }
}

TEST(DrawGraph, TheXExponentOverlapsNoOtherText) {
  GraphWindow w = twoCurves(1);
  w.xRange = {0, 4500};  // numbers in thousands: "10E3"
  computeScales(w, 0, {}, ManualScaling{});
  // A whole window of a large screen, a quarter, and a quarter of a smaller screen.
  for (const Rect window : {Rect{0, 0, 1000, 700}, Rect{0, 0, 500, 350}, Rect{0, 0, 400, 300}, Rect{0, 0, 300, 250}}) {
    RecordingCanvas canvas({1024, 768});
    PaintParams p = params(window);
    p.layoutAreaHeight = 2 * window.height();
    drawGraph(canvas, w, p);
    auto box = [&](const RecordingCanvas::Entry& e) {
      canvas.setFont(e.font);
      const Size size = canvas.textExtent(e.text);
      return Rect{e.points[0].x, e.points[0].y, e.points[0].x + size.cx, e.points[0].y + size.cy};
    };
    const auto texts = canvas.of(Op::Text);
    const auto exponent = std::find_if(texts.begin(), texts.end(), [](const auto& e) { return e.text == u"10E3"; });
    ASSERT_NE(exponent, texts.end()) << window.right;
    const Rect own = box(*exponent);
    EXPECT_LE(own.right, window.right) << window.right;
    for (const auto& e : texts) {
      if (&e == &*exponent || e.text.find_first_not_of(u' ') == std::u16string::npos) continue;
      const Rect other = box(e);
      // Lines of text touch by their leading; the same line is what must not be shared.
      const bool sameLine = std::abs(own.top - other.top) < own.height() / 2;
      EXPECT_FALSE(sameLine && own.left < other.right && other.left < own.right)
          << "window " << window.right << ": the exponent overlaps \"" << toUtf8(e.text) << "\"";
    }
  }
}

TEST(DrawGraph, OverlayIsDrawnWiderAndShifted) {
  GraphWindow w = twoCurves(0);
  w.curveCount = 1;
  w.dataFileName = u"A";
  w.main.curves = w.overlay.curves = 1;
  w.main.values = {0, 5, 100, 5};
  w.overlay.values = {0, 5, 100, 5};
  w.overlayFileName = u"B";
  w.overlayFormatLetter = 'X';
  w.overlayShift = 50;
  RecordingCanvas canvas;
  const Rect plot = drawGraph(canvas, w, params());
  const auto lines = canvas.of(Op::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].pen.width, 1);
  EXPECT_EQ(lines[1].pen.width, 2);
  EXPECT_EQ(lines[0].points.front().x, plot.left);
  EXPECT_EQ(lines[1].points.front().x, plot.left + plot.width() / 2);  // shifted by half the axis
  const auto texts = canvas.texts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"A  + B(*)"), texts.end());
}

TEST(DrawGraph, NarrowWindowShowsOnlyACross) {
  RecordingCanvas canvas;
  GraphWindow w = twoCurves(1);
  drawGraph(canvas, w, params({0, 0, 80, 300}));  // the labels leave no room for a cell
  EXPECT_TRUE(canvas.texts().empty());
  const auto lines = canvas.of(Op::LineTo);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{0, 0}, {80, 300}}));
}

TEST(DrawGraph, ZeroLineAndConstantCurve) {
  RecordingCanvas canvas;
  GraphWindow w;
  w.legendMode = 0;
  w.curveCount = 1;
  w.zeroLine = true;
  w.xRange = {0, 100};
  w.ranges[0] = {-3, 5};  // axis -10..5
  computeScales(w, 0, {}, ManualScaling{});
  const Rect plot = drawGraph(canvas, w, params());
  bool found = false;
  const int y0 = plot.bottom - static_cast<int>(10.0 * plot.height() / 15.0);
  for (const auto& e : canvas.of(Op::LineTo))
    if (e.points[0] == (Point{plot.left - 1, y0}) && e.points[1] == (Point{plot.right, y0})) found = true;
  EXPECT_TRUE(found);

  // A constant 5.0 loads as 4.5..5.5; the axis runs 4..5.5 and the line is straight.
  GraphWindow c;
  c.legendMode = 0;
  c.curveCount = 1;
  c.xRange = {0, 100};
  c.ranges[0] = {4.5f, 5.5f};
  c.main.curves = 1;
  for (int i = 0; i <= 100; ++i) c.main.values.insert(c.main.values.end(), {float(i), 5.0f});
  c.main.xAscending = true;
  computeScales(c, 0, {}, ManualScaling{});
  RecordingCanvas canvas2;
  const Rect p2 = drawGraph(canvas2, c, params());
  const auto lines = canvas2.of(Op::Polyline);
  ASSERT_EQ(lines.size(), 1u);
  std::set<int> ys;
  for (Point q : lines[0].points) ys.insert(q.y);
  ASSERT_EQ(ys.size(), 1u);
  EXPECT_EQ(*ys.begin(), p2.bottom - static_cast<int>(p2.height() / 1.5));
}

// The test's own stateless line rasterizer: a segment's pixels depend on its end points only.
// Pixels outside the columns clipLeft..clipRight are dropped, as the plot clip does.
constexpr int clipLeft = 20, clipRight = 620;
void rasterLine(Point a, Point b, std::vector<std::uint8_t>& img, int w, int h) {
  const int dx = std::abs(b.x - a.x), dy = std::abs(b.y - a.y);
  const int sx = b.x < a.x ? -1 : 1, sy = b.y < a.y ? -1 : 1;
  const int steps = std::max(dx, dy);
  for (int i = 0; i < steps; ++i) {
    const long long minor = (2LL * i * std::min(dx, dy) + steps) / (2LL * steps);
    const int x = dx >= dy ? a.x + sx * i : a.x + sx * static_cast<int>(minor);
    const int y = dx >= dy ? a.y + sy * static_cast<int>(minor) : a.y + sy * i;
    if (x >= clipLeft && x <= clipRight && x < w && y >= 0 && y < h) img[y * w + x] = 1;
  }
}

std::vector<std::uint8_t> raster(const std::vector<Point>& pts, int w, int h) {
  std::vector<std::uint8_t> img(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 1; i < pts.size(); ++i) rasterLine(pts[i - 1], pts[i], img, w, h);
  return img;
}

TEST(CurvePoints, ReducedCurveIsPixelIdenticalToEveryRecord) {
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  LoadedSeries s;
  s.curves = 1;
  const int n = 300000;
  float v = 0;
  for (int i = 0; i < n; ++i) {
    v = 0.999f * v + 5 * noise(rng);  // stays within about +-400
    if (i % 50000 == 7) v += 300;      // spikes
    s.values.push_back(i * 0.001f);
    s.values.push_back(v);
  }
  s.xAscending = true;
  s.pyramids.resize(1);
  s.pyramids[0].build(s.values.data() + 1, s.records(), 2);

  const int width = 640, height = 400;
  struct Case {
    const char* what;
    double x0, xPerPixel;
    bool pyramid;
  };
  const Case cases[] = {
      {"whole series", 0.0, 300.0 / 600, true},
      {"zoomed into the middle", 120.0, 10.0 / 600, true},
      {"a few records per column", 150.0, 0.004, true},
      {"without pyramid", 0.0, 300.0 / 600, false},
  };
  for (const Case& c : cases) {
    LoadedSeries t = s;  // a copy: its pyramid must answer for its own buffer
    if (!c.pyramid) {
      t.pyramids.clear();
      t.xAscending = false;
    }
    CurveMapping map;
    map.x0 = c.x0;
    map.xPerPixel = c.xPerPixel;
    map.y0 = -400;
    map.yPerPixel = 2.5;
    map.left = clipLeft;
    map.right = clipRight;
    map.bottom = 380;
    std::vector<Point> reduced;
    curvePoints(t, 0, map, reduced);
    // Every record, by the drawing rules themselves.
    std::vector<Point> all;
    for (std::size_t i = 0; i < t.records(); ++i) {
      const int px = map.left + static_cast<int>(std::clamp(std::trunc((t.x(i) - map.x0) / map.xPerPixel), -32000.0, 32000.0));
      const int py = map.bottom - static_cast<int>(std::clamp(std::trunc((t.y(i, 0) - map.y0) / map.yPerPixel), -32000.0, 32000.0));
      if (px > -301) all.push_back({px, py});
    }
    EXPECT_LT(reduced.size(), 4u * 700) << c.what;
    const auto a = raster(all, width, height), b = raster(reduced, width, height);
    std::size_t differ = 0, set = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      differ += a[i] != b[i];
      set += a[i];
    }
    EXPECT_GT(set, 1000u) << c.what;
    EXPECT_EQ(differ, 0u) << c.what;
  }
}

// The search for each column's run (guessed from the last run, galloped otherwise) and the
// envelope give exactly the points of the plain walk over every record, on x steps uneven
// enough that guesses both hit and miss, at lengths across the envelope's block sizes.
TEST(CurvePoints, SearchAndEnvelopeEqualThePlainWalk) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> stepKind(0, 9);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  for (const int n : {65, 4097, 32769, 300001}) {
    LoadedSeries fast;
    fast.curves = 1;
    float x = 0, v = 0;
    for (int i = 0; i < n; ++i) {
      const int kind = stepKind(rng);
      x += kind == 0 ? 0.0f : kind == 1 ? 0.5f : kind == 2 ? 0.003f : 0.001f;
      v = 0.99f * v + 3 * noise(rng);
      fast.values.push_back(x);
      fast.values.push_back(v);
    }
    fast.xAscending = true;
    fast.pyramids.assign(1, MinMaxPyramid{});
    fast.pyramids[0].build(fast.values.data() + 1, fast.records(), 2);
    LoadedSeries plain = fast;
    plain.xAscending = false;
    plain.pyramids.clear();
    for (const double columns : {590.0, 37.0}) {
      CurveMapping map;
      map.x0 = 0;
      map.xPerPixel = x / columns;  // every record in view, so both walk the same records
      map.y0 = -200;
      map.yPerPixel = 1.0;
      map.left = clipLeft;
      map.right = clipRight;
      map.bottom = 380;
      std::vector<Point> a, b;
      curvePoints(fast, 0, map, a);
      curvePoints(plain, 0, map, b);
      EXPECT_GT(a.size(), 10u) << n;
      EXPECT_EQ(a, b) << n << " records, " << columns << " columns";
    }
  }
}

TEST(MinMaxPyramid, RangesMatchAScan) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1000, 1000);
  std::vector<float> v(3 * 70000);
  for (float& x : v) x = d(rng);
  MinMaxPyramid p;
  p.build(v.data() + 1, 70000, 3);
  std::uniform_int_distribution<std::size_t> pos(0, 69999);
  for (int k = 0; k < 2000; ++k) {
    std::size_t a = pos(rng), b = pos(rng);
    if (a > b) std::swap(a, b);
    ++b;
    float lo, hi;
    p.range(v.data() + 1, a, b, lo, hi);
    float elo = v[3 * a + 1], ehi = elo;
    for (std::size_t i = a; i < b; ++i) {
      elo = std::min(elo, v[3 * i + 1]);
      ehi = std::max(ehi, v[3 * i + 1]);
    }
    ASSERT_EQ(lo, elo) << a << ".." << b;
    ASSERT_EQ(hi, ehi) << a << ".." << b;
  }
}

// Grown value by value, at lengths on either side of each level's block size: every range
// that starts or ends at a boundary, or in the open last block, is the scan's.
TEST(MinMaxPyramid, GrownRangesMatchAScanAtEveryBoundary) {
  for (const std::size_t count : {1u, 63u, 64u, 65u, 511u, 512u, 513u, 4095u, 4096u, 4097u, 32767u, 32768u, 32769u}) {
    std::vector<float> v(2 * count);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>((i * 2654435761u) % 100003) - 50000.0f;
    MinMaxPyramid p(2);
    for (std::size_t i = 0; i < count; ++i) p.append(v[2 * i]);
    std::vector<std::size_t> cuts{0, count};
    for (std::size_t block = 64; block <= 32768; block *= 8)
      for (std::size_t c : {block - 1, block, block + 1})
        if (c < count) cuts.push_back(c);
    for (std::size_t a : cuts)
      for (std::size_t b : cuts) {
        if (b <= a) continue;
        float lo, hi;
        p.range(v.data(), a, b, lo, hi);
        float elo = v[2 * a], ehi = elo;
        for (std::size_t i = a; i < b; ++i) {
          elo = std::min(elo, v[2 * i]);
          ehi = std::max(ehi, v[2 * i]);
        }
        ASSERT_EQ(lo, elo) << count << ": " << a << ".." << b;
        ASSERT_EQ(hi, ehi) << count << ": " << a << ".." << b;
      }
  }
}

}  // namespace
}  // namespace korva::presentation
