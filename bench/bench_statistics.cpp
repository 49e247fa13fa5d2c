// The statistics of a 10,000,000-scan, 24-channel measurement file (960 MB), in-process. The file is left in the bench directory for peer_statistics, which times
// korvamon-cli stats against numpy as whole processes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "bench_series.h"
#include "korva/series/series_reader.h"
#include "korva/tables/statistics.h"

namespace {

namespace fs = std::filesystem;
using namespace korva;

constexpr std::uint32_t kScans = 10000000;
constexpr int kChannels = 24;

const fs::path& benchFile() {
  static const fs::path path = bench::writeBenchSeries("bench_statistics.MWF", kScans, kChannels, 100.0f);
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(benchFile())));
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
