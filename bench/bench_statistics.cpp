// The statistics of a 10,000,000-scan, 24-channel measurement file (960 MB): both passes
// in-process. The file is left in the bench directory for peer_statistics, which times
// korvamon-cli stats against numpy as whole processes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "korva/tables/statistics.h"

namespace {

namespace fs = std::filesystem;
using namespace korva;

constexpr std::uint32_t kScans = 10000000;
constexpr int kChannels = 24;

fs::path benchDir() {
  const char* dir = std::getenv("KORVAMON_BENCH_DIR");
  return dir ? fs::path(dir) : fs::temp_directory_path();
}

const fs::path& benchFile() {
  static const fs::path path = [] {
    fs::path p = benchDir() / "bench_statistics.MWF";
    series::SeriesHeader h = series::newSeriesHeader({2026, 1, 1, 0, 0}, std::nullopt, {});
    h.scanInterval = 1;
    h.channelCount = kChannels;
    for (int i = 0; i < kChannels; ++i) {
      h.channels[i].letter = u'p';
      h.channels[i].numberFlags = static_cast<std::uint8_t>(i + 1);
      h.channels[i].unit = u"bar";
    }
    series::SeriesWriter w;
    if (w.create(p, h) != 0) std::abort();
    float v[kChannels];
    std::uint32_t noise = 1;
    for (std::uint32_t k = 1; k <= kScans; ++k) {
      noise = noise * 1664525u + 1013904223u;
      for (int i = 0; i < kChannels; ++i)
        v[i] = 100.0f * (i + 1) + 5.0f * std::sin(k * 1e-5f * (i + 1)) + static_cast<float>(noise >> 24) / 256.0f;
      w.writeScan(k, v);
    }
    if (series::finishSeries(w, kScans, true) != 0) std::abort();
    return p;
  }();
  return path;
}

void BM_Statistics(benchmark::State& state) {
  tables::StatisticsResult result;
  for (auto _ : state) {
    series::SeriesReader reader;
    if (tables::computeStatistics(reader, benchFile(), result) != 0) std::abort();
    benchmark::DoNotOptimize(result.channels.data());
  }
  if (result.scans != kScans || result.channels.size() != kChannels) state.SkipWithError("not every scan was counted");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * fs::file_size(benchFile())));
}
BENCHMARK(BM_Statistics)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchFile();  // written before any timing
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
