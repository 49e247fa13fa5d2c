// Zoom and scroll on a 10,000,000-scan graph of 4 curves in a 1920 x 1080 workspace: the
// command with the repaint of the workspace it causes, drawn by the Qt canvas into an image.
// Goal: each within one frame of 16 ms.
#include <benchmark/benchmark.h>

#include "bench_report.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/scales.h"
#include "korva/presentation/series_loading.h"

#if __has_include("korva/gui/qt_canvas.h")
// Without this macro Screen and both benchmarks are not compiled. The program still builds, but
// main finds no times and prints no result lines.
#define KORVAMON_HAVE_QTCANVAS 1
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "korva/gui/qt_canvas.h"
#endif

namespace {

using namespace korva;
using namespace korva::presentation;

constexpr std::size_t kScans = 10000000;
constexpr int kCurves = 4;
constexpr Size kClient{1920, 1080};

// Members are constructed in the order of declaration, and gi is built from ws, ui, language,
// messages, options and manual, so it has to stay below them.
struct Bench {
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  MemoryDebugLog log;
  GraphOptions options;
  ManualScaling manual;
  Workspace ws;
  RecordingWindowHost host{kClient};
  GraphInteraction gi{ws, InteractionEnv{ui, language, messages, options, manual}};

  Bench() {
    // The workspace now points into this object, and the paint hook below captures this, so a
    // Bench must not be copied or moved once built.
    ws.host = &host;
    ws.renderers[WindowKind::Graph] = graphRenderer([] { return PaintParams{}; });
    // Whatever the interaction draws on top of the graph is thereby part of every timed repaint.
    ws.paintHooks.end = [this](Canvas& c, const Workspace&) { gi.paint(c); };
    PresentationWindow& w = ws.windows[0];
    w.kind = WindowKind::Graph;
    GraphWindow& g = w.graph;
    g.curveCount = kCurves;
    g.xLetter = u't';
    LoadedSeries& s = g.main;
    s.curves = kCurves;
    // Each scan takes five floats, x and then the four curves: 50,000,000 floats or 200 MB,
    // reserved at once so that growth never copies them.
    s.values.reserve(kScans * (kCurves + 1));
    std::uint32_t noise = 1;
    for (std::size_t k = 0; k < kScans; ++k) {
      s.values.push_back(static_cast<float>(k) * 0.001f);
      for (int i = 0; i < kCurves; ++i) {
        noise = noise * 1664525u + 1013904223u;
        // The top byte of noise adds 0 up to just under 1. Curve 0 thus stays between 5 and 16 and
        // curve 3 between 35 and 46, inside the axis ranges 0 to 20 and 0 to 80 set below.
        s.values.push_back(10.0f * (i + 1) + 5.0f * std::sin(k * 1e-5f * (i + 1)) + (noise >> 24) / 256.0f);
      }
    }
    prepareForDrawing(s);
    g.xRange = {0, kScans * 0.001f};
    for (int i = 0; i < kCurves; ++i) g.ranges[i] = {0, 20.0f * (i + 1)};
    // Needs the ranges assigned just above. The scroll benchmark repeats this call to return to
    // the full view.
    computeScales(g, 0, {}, manual);
  }
  GraphWindow& graph() { return ws.windows[0].graph; }
  void mouse(MouseAction action, Point p) {
    MouseEvent e;
    e.action = action;
    e.button = action == MouseAction::Move ? MouseButton::None : MouseButton::Left;
    e.position = p;
    gi.mouse(e);
  }
};

// Both benchmarks work on this one graph, so a change made by one is seen by the other unless it
// is undone.
Bench& bench() {
  static Bench b;
  return b;
}

#ifdef KORVAMON_HAVE_QTCANVAS
struct Screen {
  QImage image{kClient.cx, kClient.cy, QImage::Format_RGB32};
  void paint(Workspace& ws) {
    image.fill(Qt::white);
    // The canvas is destroyed before the painter it draws with, and both are gone when paint
    // returns, so the image is free for the next painter.
    QPainter painter(&image);
    gui::QtCanvas canvas(painter, kClient, false);
    paintWorkspace(ws, canvas, kClient);
  }
};

// F6, a band over the middle fifth of the plot, the repaint; F7 after the timing.
void BM_ZoomRepaint(benchmark::State& state) {
  Bench& b = bench();
  Screen screen;
  screen.paint(b.ws);
  for (auto _ : state) {
    // Read anew in each pass, because the band is placed relative to the plot of the latest
    // repaint. With left = 100 and a width of 1000 it runs from x = 500 to x = 700.
    const Rect p = b.graph().plot;
    b.gi.zoom();
    b.mouse(MouseAction::Down, {p.left + 2 * p.width() / 5, p.top});
    b.mouse(MouseAction::Move, {p.left + 3 * p.width() / 5, p.bottom});
    b.mouse(MouseAction::Up, {p.left + 3 * p.width() / 5, p.bottom});
    screen.paint(b.ws);
    state.PauseTiming();
    // Guards against timing a plain repaint: if the drag was not accepted as a zoom, the benchmark
    // reports an error instead of a time.
    if (b.graph().zoomLevel != 1) state.SkipWithError("the zoom was not applied");
    // Every pass must start unzoomed, or the level would not be 1 after the next drag. The reset
    // and its repaint are not timed.
    b.gi.resetZoom();
    screen.paint(b.ws);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ZoomRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

// One scroll click to the right at the whole recording, and the repaint.
void BM_ScrollRepaint(benchmark::State& state) {
  Bench& b = bench();
  Screen screen;
  screen.paint(b.ws);
  const Rect p = b.graph().plot;
  b.gi.scroll();
  // Puts the pointer 14 pixels inside the right edge at half height, the same point that every
  // click below uses.
  b.mouse(MouseAction::Move, {p.right - 14, p.top + p.height() / 2});
  int steps = 0;
  for (auto _ : state) {
    b.mouse(MouseAction::Down, {p.right - 14, p.top + p.height() / 2});
    screen.paint(b.ws);
    // Clicks one to four are timed with their repaints; then the scales are computed afresh, so
    // the fifth click starts from the full view again.
    if (++steps == 4) {
      // Back to the start, so every repaint shows part of the recording.
      state.PauseTiming();
      GraphWindow& g = b.graph();
      computeScales(g, 0, {}, b.manual);
      steps = 0;
      state.ResumeTiming();
    }
  }
}
BENCHMARK(BM_ScrollRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVAMON_HAVE_QTCANVAS
  // Qt chooses its platform plugin when the application object is constructed, so the variable has
  // to be set before that. A value given by the user is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  bench();  // the series is built before any timing
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  for (const char* name : {"BM_ZoomRepaint", "BM_ScrollRepaint"}) {
    const double ms = report.seconds(name) * 1000;
    if (ms <= 0) continue;
    // Adding 3 skips the prefix "BM_", so the first line reads "RESULT ZoomRepaint_10M_4ch".
    std::printf("RESULT %s_10M_4ch %.2f ms\n", name + 3, ms);
    std::printf("RATIO %s_ms %.2f goal <= 16\n", name + 3, ms);
  }
  return 0;
}
