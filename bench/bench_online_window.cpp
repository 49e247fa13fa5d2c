// The online graph window's repaints with a full history of 12 channels: the repaint timer's
// strip of new rows (every 250 ms while the stream runs) and the whole window (after a scroll
// of the history, every 50 rows), drawn into an image of the window's size.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>

#include "bench_report.h"
#include "bench_series.h"
#include "korva/online/online_window.h"

#if __has_include("korva/gui/qt_canvas.h")
#define KORVAMON_HAVE_QTCANVAS 1
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "korva/gui/qt_canvas.h"
#endif

namespace {

using namespace korva;

constexpr int kWidth = 1004, kHeight = 706;

online::OnlineDisplaySetup setup() {
  online::OnlineDisplaySetup s;
  s.channels = 12;
  for (std::size_t c = 0; c < 12; ++c) {
    s.designation[c] = u"P" + std::u16string(1, char16_t(u'A' + c));
    s.displayFrom[c] = -100;
    s.displayTo[c] = 100;
  }
  s.intervalMs = 10;
  s.grid = s.zeroLine = s.showValues = true;
  s.fileName = u"BENCH";
  return s;
}

struct Filled {
  MemoryDebugLog log;
  lang::Language language;
  int polls = 0;
  online::OnlineGraph graph{setup(), language, [this] { ++polls; }};
  Filled() {
    language.switchTo(lang::English, nullptr, log);
    graph.place({0, 0, kWidth, kHeight});
    float row[12];
    for (int r = 0; r < 998; ++r) {
      for (int c = 0; c < 12; ++c) row[c] = float(90 * std::sin(r * 0.01 * (c + 1)));
      graph.storeRow(row);
    }
    graph.newRowsArea(false);
  }
};

Filled& filled() {
  static Filled f;
  return f;
}

void BM_OnlineStoreRow(benchmark::State& state) {
  Filled& f = filled();
  const float row[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (auto _ : state) f.graph.storeRow(row);
  benchmark::DoNotOptimize(f.graph.rowCount());
}
BENCHMARK(BM_OnlineStoreRow)->Repetitions(5);

#ifdef KORVAMON_HAVE_QTCANVAS
// One repaint of `area` as the window's paint does it: clipped to the area.
void repaint(QImage& image, online::OnlineGraph& graph, const Rect& area) {
  QPainter painter(&image);
  gui::QtCanvas canvas(painter, {kWidth, kHeight}, false);
  canvas.setClip(area);
  graph.draw(canvas);
}

void BM_OnlineWholeRepaint(benchmark::State& state) {
  Filled f;  // a history of its own: the other benchmark adds rows
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) repaint(image, f.graph, {0, 0, kWidth, kHeight});
  image.save(QString::fromStdString((korva::bench::benchDir() / "bench_online_window.png").string()));
}
BENCHMARK(BM_OnlineWholeRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);

// 25 new rows: 250 ms of a 10 ms stream.
void BM_OnlineStripRepaint(benchmark::State& state) {
  Filled f;
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  repaint(image, f.graph, {0, 0, kWidth, kHeight});
  const Rect p = f.graph.layout().plot;
  const float ppr = f.graph.layout().pixelsPerRow();
  const Rect strip{p.left + int(972 * ppr), p.top, p.left + int(998 * ppr), p.bottom + 1};
  for (auto _ : state) repaint(image, f.graph, strip);
}
BENCHMARK(BM_OnlineStripRepaint)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVAMON_HAVE_QTCANVAS
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  if (const double store = report.seconds("BM_OnlineStoreRow") * 1e9; store > 0)
    std::printf("RESULT online_store_row %.1f ns\n", store);
  const double strip = report.seconds("BM_OnlineStripRepaint") * 1000;
  const double whole = report.seconds("BM_OnlineWholeRepaint") * 1000;
  if (whole > 0) std::printf("RESULT online_whole_repaint_12ch %.2f ms\n", whole);
  if (strip > 0 && whole > 0) {
    std::printf("RESULT online_strip_repaint_12ch %.2f ms\n", strip);
    // Four strips a second and a whole repaint every 50 rows (twice a second at 10 ms): the
    // share of one core the drawing takes, against half of the stream's 10 % budget.
    const double share = (4 * strip + 2 * whole) / 1000 * 100;
    std::printf("RATIO online_drawing_core_percent %.2f goal <= 5\n", share);
  }
  return 0;
}
