// Text export and import of a 2,000,000-scan, 8-channel file (Standard layout, tabulator,
// decimal point, UTF-16LE). Leaves the series and the times in KORVAMON_BENCH_DIR for
// peer_exchange, which times numpy and pandas on the same values.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/series/series_writer.h"
#include "korva/series/text_export.h"
#include "korva/series/text_import.h"
#include "bench_report.h"

namespace {

using namespace korva;
using namespace korva::series;

constexpr std::uint32_t kScans = 2000000;
constexpr int kChannels = 8;

// getenv returns null for an unset variable, so the null test has to come before the conversion to
// a path.
std::filesystem::path benchDir() {
  const char* d = std::getenv("KORVAMON_BENCH_DIR");
  return d ? d : "/tmp";
}
std::filesystem::path seriesPath() { return benchDir() / "bench_exchange.MWF"; }
std::filesystem::path textPath() { return benchDir() / "bench_exchange.TXT"; }
std::filesystem::path importPath() { return benchDir() / "bench_exchange_back.MWF"; }

// Measurement-like values of mixed magnitude and sign, the same every run.
void writeSeries() {
  SeriesHeader h = newSeriesHeader({2024, 1, 2, 3, 4}, std::nullopt, {});
  h.scanInterval = 10;
  h.channelCount = kChannels;
  for (int i = 0; i < kChannels; ++i) {
    // The channels come in pairs sharing a number: i = 0 gives P1 in bar, i = 1 gives T1 in °C,
    // and i = 7 gives T4.
    h.channels[static_cast<std::size_t>(i)].letter = i % 2 ? u'T' : u'P';
    h.channels[static_cast<std::size_t>(i)].numberFlags = static_cast<std::uint8_t>(i / 2 + 1);
    h.channels[static_cast<std::size_t>(i)].unit = i % 2 ? u"\u00B0C" : u"bar";
  }
  SeriesWriter w;
  if (w.create(seriesPath(), h) != 0) std::abort();
  std::uint32_t state = 12345;
  std::vector<float> v(kChannels);
  static const float scales[] = {1.0f, 100.0f, 10000.0f, 0.01f};
  for (std::uint32_t k = 1; k <= kScans; ++k) {
    for (int i = 0; i < kChannels; ++i) {
      state = state * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly, so the quotient lies in [0, 1) and unit in [-0.5,
      // 0.5). For example, state >> 8 = 12582912 gives 0.75 and then 0.25, which on channel 1
      // (scale 100) becomes 50.
      const float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24) - 0.5f;
      v[static_cast<std::size_t>(i)] = unit * 2.0f * scales[i % 4];
    }
    if (w.writeScan(k, v) != 0) std::abort();
  }
  if (finishSeries(w, kScans, true) != 0) std::abort();
}

// Shared by both benchmarks and built once, by whichever runs first, ahead of its timed loop.
struct Setup {
  MemoryDebugLog log;
  lang::Language language;
  SeriesReader reader;
  ConversionOptions options;  // Standard, "\" header, tabulator, CR/LF, point
  Setup() {
    language.switchTo(lang::English, nullptr, log);
    // A series left by an earlier run is taken as it is. After a change to kScans, the channels or
    // the value formula, delete the old file, or the old data is timed.
    if (!std::filesystem::exists(seriesPath())) writeSeries();
  }
};
Setup& setup() {
  static Setup s;
  return s;
}

void BM_ExportText(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    if (writeTextExport(s.reader, seriesPath(), textPath(), s.options, s.language) != 0) state.SkipWithError("export");
  // The count is widened to 64 bits before the multiplication; the rate reported is therefore in
  // scans, not in channel values.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kScans);
}
// One export per repetition gives five separate times, from which the reporter takes the median.
BENCHMARK(BM_ExportText)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

void BM_ImportText(benchmark::State& state) {
  Setup& s = setup();
  // Lets the import run when a filter leaves out the export. The text is written before the loop,
  // so this export does not count towards the import time.
  if (!std::filesystem::exists(textPath())) writeTextExport(s.reader, seriesPath(), textPath(), s.options, s.language);
  for (auto _ : state)
    if (readTextImport(textPath(), importPath(), s.options, s.language, {2024, 1, 2, 3, 4}) != 0)
      state.SkipWithError("import");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kScans);
}
BENCHMARK(BM_ImportText)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  struct Output {
    const char *benchmark, *result, *file;
  } outputs[] = {{"BM_ExportText", "text_export_2M_8ch", "bench_exchange_export.txt"},
                 {"BM_ImportText", "text_import_2M_8ch", "bench_exchange_import.txt"}};
  for (const Output& o : outputs) {
    const double seconds = report.seconds(o.benchmark);
    // The reporter returns 0 for a benchmark that was filtered out or ended in an error. Nothing
    // is printed then, and a time file from an earlier run keeps its content.
    if (seconds <= 0) continue;
    std::printf("RESULT %s %.3f s\n", o.result, seconds);
    std::ofstream(benchDir() / o.file) << seconds << "\n";
  }
  // Only the re-imported series is deleted; the original series and the text stay and are picked
  // up by the next run.
  std::filesystem::remove(importPath());
  return 0;
}
