// The table window over 10,000,000 scans of 4 channels: loading the rows, and the paint of one
// page at row 5,000,000 against the same page of a 100-row table, so scrolling a large table
// costs what scrolling a small one does.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_report.h"
#include "bench_series.h"
#include "korva/files.h"
#include "korva/series/series_reader.h"
#include "korva/tables/table_load.h"
#include "korva/tables/table_window.h"

// The bench links the Qt canvas whenever the build has it.
#if __has_include("korva/gui/qt_canvas.h")
#define KORVAMON_HAVE_QTCANVAS 1
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "korva/gui/qt_canvas.h"
#endif

namespace {

namespace fs = std::filesystem;
using namespace korva;
using namespace korva::tables;

constexpr std::uint32_t kScans = 10000000;
constexpr int kChannels = 4;
// Both the image size and the rectangle handed to paintTable. The RESULT line in main spells
// 1280x1000 out by hand, so a change here has to be made there too.
constexpr Size kClient{1280, 1000};

// The static path makes the first call write the file and later calls only return its path. main
// reaches it through large(), so the writing stays out of the timings.
const fs::path& benchFile() {
  static const fs::path path = bench::writeBenchSeries("bench_table.MWF", kScans, kChannels, 10.0f);
  return path;
}

// Column 0 is the time, columns 1 to 4 are p1 to p4 (i = 0 gives column 1, "p1"), and column 5 is
// a difference computed from two of them. Column 5 is set after the loop, so a fifth channel would
// be overwritten by it.
TableDescription description() {
  TableDescription d;
  d.title = u"Bench";
  d.columns[0] = {u"[sec]", u"t", 3};
  for (int i = 0; i < kChannels; ++i)
    d.columns[static_cast<std::size_t>(i + 1)] = {u"p", u"p" + std::u16string(1, static_cast<char16_t>(u'1' + i)), 3};
  d.columns[5] = {u"p1-p2", u"p1-p2", 4};
  return d;
}

// Built on the first call and kept until exit. A failed load aborts, since no figure below would
// mean anything without the rows.
TableContent& large() {
  static TableContent t = [] {
    TableContent c;
    c.description = description();
    series::SeriesReader reader;
    if (loadTable(reader, benchFile(), c.description, {}, false, {availableMemory()}, c.rows) != 0) std::abort();
    c.dataName = u"bench_table";
    return c;
  }();
  return t;
}

TableContent& small() {
  static TableContent t = [] {
    TableContent c = TableContent{large().description, {}, u"small", 'W'};
    c.rows.columnCount = large().rows.columnCount;
    // The values lie row after row in one flat array, so the first 100 rows are the first 100 *
    // stride() values. The column count copied above keeps them divided as in the large table.
    c.rows.values.assign(large().rows.values.begin(), large().rows.values.begin() + 100 * large().rows.stride());
    return c;
  }();
  return t;
}

void BM_TableLoad(benchmark::State& state) {
  const TableDescription d = description();
  for (auto _ : state) {
    // Rows and reader are new in each pass, so none starts with storage or an open file left by
    // the one before. The rows of large() stay in memory meanwhile.
    TableRows rows;
    series::SeriesReader reader;
    if (loadTable(reader, benchFile(), d, {}, false, {availableMemory()}, rows) != 0) std::abort();
    if (rows.rows() != kScans) state.SkipWithError("not every scan became a row");
    benchmark::DoNotOptimize(rows.values.data());
  }
}
BENCHMARK(BM_TableLoad)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

#ifdef KORVAMON_HAVE_QTCANVAS
void paint(benchmark::State& state, const TableContent& t, std::size_t firstRow) {
  QImage image(kClient.cx, kClient.cy, QImage::Format_RGB32);
  for (auto _ : state) {
    image.fill(Qt::white);
    // Painter and canvas end with the pass, canvas first, so the next fill meets an image with no
    // painter open on it. Their set-up and the fill are part of the measured time.
    QPainter painter(&image);
    gui::QtCanvas canvas(painter, kClient, false);
    paintTable(canvas, {0, 0, kClient.cx, kClient.cy}, t, firstRow, 0, u"Data file:   bench_table");
  }
}
void BM_TablePaintRow5M(benchmark::State& state) { paint(state, large(), 5000000); }
void BM_TablePaintSmall(benchmark::State& state) { paint(state, small(), 0); }
BENCHMARK(BM_TablePaintRow5M)->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_TablePaintSmall)->Unit(benchmark::kMillisecond)->Repetitions(5);
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef KORVAMON_HAVE_QTCANVAS
  // Set before the QGuiApplication below, which picks its platform when constructed. "offscreen"
  // needs no display, and a platform the user has chosen is kept.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
#endif
  benchmark::Initialize(&argc, argv);
  large();  // the file and the rows, before any timing
  small();
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  if (const double load = report.seconds("BM_TableLoad"); load > 0)
    std::printf("RESULT table_load_10M_4ch %.3f s\n", load);
  // Seconds per paint become milliseconds: 0.006 s gives 6.00. The tests for > 0 drop the lines of
  // a benchmark with no time, as when the Qt canvas is not built in, and keep the ratio from
  // dividing by zero. 6 ms against 4 ms prints 1.50.
  const double row5m = report.seconds("BM_TablePaintRow5M") * 1000, few = report.seconds("BM_TablePaintSmall") * 1000;
  if (row5m > 0) {
    std::printf("RESULT table_paint_row5M_1280x1000 %.2f ms\n", row5m);
    std::printf("RATIO table_paint_ms %.2f goal <= 16\n", row5m);
  }
  if (row5m > 0 && few > 0) std::printf("RATIO table_paint_10M_vs_100_rows %.2f goal <= 3\n", row5m / few);
  return 0;
}
