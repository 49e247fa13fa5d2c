// "Graphic" on a 10,000,000-scan, 8-channel file with the curves p1..p8: the load, and the
// repaint of the loaded graph into a 1920 x 1080 image. The file stays in the bench
// directory for peer_graph, which times numpy and matplotlib on the same points.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_series.h"
#include "korva/presentation/graph_description.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/scales.h"
#include "korva/presentation/series_loading.h"
#include "korva/series/series_writer.h"
#include "bench_report.h"

// The bench links the Qt canvas whenever the build has it.
#if __has_include("korva/gui/qt_canvas.h")
#define KORVAMON_HAVE_QTCANVAS 1
#include <QGuiApplication>
#include <QImage>

#include "korva/gui/qt_canvas.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::presentation;

constexpr std::uint32_t kScans = 10000000;
constexpr int kChannels = 8;

using korva::bench::benchDir;

const fs::path& benchFile() {
  static const fs::path path = korva::bench::writeBenchSeries("bench_graph.MWF", kScans, kChannels, 10.0f);
  return path;
}

GraphDescription description() {
  GraphDescription d;
  d.xFormula = u"t";
  for (int i = 0; i < kChannels; ++i) {
    d.curves[i].formula = u"p" + std::u16string(1, static_cast<char16_t>(u'1' + i));
    d.curves[i].colour = static_cast<std::uint8_t>(i + 1);
  }
  return d;
}

GraphWindow& loaded() {
  static GraphWindow w;
  return w;
}

void BM_GraphLoad(benchmark::State& state) {
  const GraphDescription d = description();
  series::SeriesReader reader;
  for (auto _ : state) {
    GraphWindow& w = loaded();
    w = GraphWindow{};
    takeDescription(w, d, kChannels);
    if (loadSeries(w, reader, benchFile(), d, {}) != 0) std::abort();
    benchmark::DoNotOptimize(w.main.values.data());
  }
  if (loaded().main.records() != kScans) state.SkipWithError("not every scan was loaded");
  // The buffer holds (n + 1) floats per scan and nothing more.
  state.counters["buffer_MB"] = loaded().main.values.capacity() * 4.0 / 1e6;
}
BENCHMARK(BM_GraphLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The floor of the load: a plain 64 KiB read loop over the same (warm) file.
void BM_Fread64K(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) total += korva::benchmarking::readIn64K(benchFile());
  benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_Fread64K)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

// The paint without a device: what the recording canvas costs is the reduction itself.
void BM_GraphReduce(benchmark::State& state) {
  GraphWindow& w = loaded();
  computeScales(w, 0, {}, ManualScaling{});
  PaintParams p;
  p.window = {2, 2, 1918, 1078};
  p.layoutAreaHeight = 1076;
  for (auto _ : state) {
    RecordingCanvas canvas({1920, 1080});
    w.plot = drawGraph(canvas, w, p);
    benchmark::DoNotOptimize(canvas.entries.size());
  }
}
BENCHMARK(BM_GraphReduce)->Unit(benchmark::kMillisecond)->Repetitions(5);

#ifdef KORVAMON_HAVE_QTCANVAS
void BM_GraphPaint(benchmark::State& state) {
  GraphWindow& w = loaded();
  computeScales(w, 0, {}, ManualScaling{});
  PaintParams p;
  p.window = {2, 2, 1918, 1078};
  p.layoutAreaHeight = 1076;
  QImage image(1920, 1080, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    QPainter painter(&image);
    gui::QtCanvas canvas(painter, {1920, 1080}, false);
    w.plot = drawGraph(canvas, w, p);
  }
  image.save(QString::fromStdString((benchDir() / "bench_graph.png").string()));
}
BENCHMARK(BM_GraphPaint)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVAMON_HAVE_QTCANVAS
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  benchFile();  // written before any timing
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double load = report.seconds("BM_GraphLoad"), readLoop = report.seconds("BM_Fread64K");
  if (load > 0) std::printf("RESULT graph_load_10M_8ch %.3f s\n", load);
  if (readLoop > 0) std::printf("RESULT graph_fread64k_10M_8ch %.3f s\n", readLoop);
  if (load > 0 && readLoop > 0) std::printf("RATIO graph_load_vs_fread64k %.2f goal <= 3\n", load / readLoop);
  // The peers compare the load and the whole plot process with numpy and the read loop.
  std::ofstream(benchDir() / "bench_graph_load.txt") << load << "\n";
  std::ofstream(benchDir() / "bench_graph_fread.txt") << readLoop << "\n";
  if (const double paint = report.seconds("BM_GraphPaint") * 1000; paint > 0) {
    std::printf("RESULT graph_paint_1920x1080 %.1f ms\n", paint);
    std::printf("RATIO graph_paint_ms %.1f goal <= 16\n", paint);
  }
  if (const double reduce = report.seconds("BM_GraphReduce") * 1000; reduce > 0)
    std::printf("RESULT graph_reduce_1920x1080 %.1f ms\n", reduce);
  return 0;
}
