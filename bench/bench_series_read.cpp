// A full pass over a 2,000,000-scan, 8-channel measurement file against a plain 64 KiB
// fread loop over the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "bench_report.h"

namespace {

namespace fs = std::filesystem;
using namespace korva::series;

constexpr std::uint32_t kScans = 2000000;
constexpr int kChannels = 8;

// The first call writes the file and later calls only return its path. An existing file is not
// looked for, so each run of the program starts with fresh data.
const fs::path& benchFile() {
  static const fs::path path = [] {
    const char* dir = std::getenv("KORVAMON_BENCH_DIR");
    fs::path p = fs::path(dir ? dir : fs::temp_directory_path().string()) / "bench_series_read.MWF";
    SeriesHeader h = newSeriesHeader({2026, 1, 1, 0, 0}, std::nullopt, {});
    h.scanInterval = 10;
    h.channelCount = kChannels;
    for (int i = 0; i < kChannels; ++i) {
      h.channels[i].letter = u'P';
      h.channels[i].numberFlags = static_cast<std::uint8_t>(i + 1);
    }
    SeriesWriter w;
    if (w.create(p, h) != 0) std::abort();
    float v[kChannels];
    for (std::uint32_t k = 1; k <= kScans; ++k) {
      // Scan 1234 holds 234 * 0.5 + 3 = 120 in channel 3. All values are multiples of a half below
      // 507, which a float holds exactly, so the check after the pass may compare with !=.
      for (int i = 0; i < kChannels; ++i) v[i] = static_cast<float>(k % 1000) * 0.5f + static_cast<float>(i);
      w.writeScan(k, v);
    }
    if (finishSeries(w, kScans, true) != 0) std::abort();
    return p;
  }();
  return path;
}

double fileBytes() { return static_cast<double>(fs::file_size(benchFile())); }

void BM_SeriesPass(benchmark::State& state) {
  std::uint32_t scans = 0;
  // Lives outside the loop because its values are still read after the last pass has closed the
  // file.
  SeriesReader reader;
  for (auto _ : state) {
    if (openSeries(reader, benchFile()) != 0) std::abort();
    // Reset for each pass, so the check after the loop counts one pass and not the sum of all.
    scans = 0;
    // A complete scan is four bytes per channel, 32 here. With anything less the loop is skipped,
    // scans stays 0 and the check below reports it.
    if (readFirstScan(reader) == 4 * kChannels) {
      // The first scan is already read, so k names the next one. Converting and counting come
      // before reading on, so the last scan is counted before the read that returns 0 ends the
      // loop.
      for (std::uint32_t k = 2;; ++k) {
        if (convertScan(reader) != 0) break;
        ++scans;
        if (readNextScan(reader, k) == 0) break;
      }
    }
    benchmark::DoNotOptimize(reader.values);
    closeSeries(reader);
  }
  // The values of the last scan prove the pass went through the data.
  if (scans != kScans || reader.values[kChannels - 1] != static_cast<float>(kScans % 1000) * 0.5f + (kChannels - 1))
    state.SkipWithError("not every scan was read");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes()));
}
// With seven repetitions the median is one measured time, not the mean of two.
BENCHMARK(BM_SeriesPass)->Unit(benchmark::kMillisecond)->Repetitions(7);

void BM_Fread64K(benchmark::State& state) {
  std::size_t total = 0;
  for (auto _ : state) total += korva::benchmarking::readIn64K(benchFile());
  benchmark::DoNotOptimize(total);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fileBytes()));
}
BENCHMARK(BM_Fread64K)->Unit(benchmark::kMillisecond)->Repetitions(7);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchFile();  // written before any timing
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double series = report.seconds("BM_SeriesPass");
  const double plain = report.seconds("BM_Fread64K");
  // Has to be taken before the file is removed at the end.
  const double mb = fileBytes() / 1e6;
  if (series > 0) std::printf("RESULT series_read_pass %.1f MB/s\n", mb / series);
  if (plain > 0) std::printf("RESULT series_read_fread64k %.1f MB/s\n", mb / plain);
  // Both passes cover the same bytes, so the inverted times give the ratio of the speeds: 0.20 s
  // plain against 0.25 s for the series is 0.80.
  if (series > 0 && plain > 0) std::printf("RATIO series_read_vs_fread %.2f goal >= 0.8\n", plain / series);
  std::error_code ec;
  // The error_code overload does not throw, so a failed delete leaves the results and the exit
  // code as they are.
  fs::remove(benchFile(), ec);
  return 0;
}
