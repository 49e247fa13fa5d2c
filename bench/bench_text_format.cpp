// "%1.3f" of float32 values, the text of every export line: korva::format against snprintf.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "korva/text.h"

namespace {

// Measurement-like values of mixed magnitude and sign, the same every run.
const std::vector<float>& values() {
  static const std::vector<float> v = [] {
    std::vector<float> out;
    std::uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
      state = state * 1664525u + 1013904223u;
      const float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);  // [0, 1)
      const float scale = (i % 4 == 0) ? 1.0f : (i % 4 == 1) ? 100.0f : (i % 4 == 2) ? 10000.0f : 0.01f;
      out.push_back((unit - 0.5f) * 2.0f * scale);
    }
    return out;
  }();
  return v;
}

void BM_KorvaFormat(benchmark::State& state) {
  std::size_t chars = 0;
  for (auto _ : state)
    for (float v : values()) chars += korva::format(u"%1.3f", v).size();
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values().size()));
}
BENCHMARK(BM_KorvaFormat)->Unit(benchmark::kMillisecond);

void BM_Snprintf(benchmark::State& state) {
  std::size_t chars = 0;
  char buf[64];
  for (auto _ : state)
    for (float v : values()) chars += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%1.3f", static_cast<double>(v)));
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values().size()));
}
BENCHMARK(BM_Snprintf)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per value for the RESULT and RATIO lines.
class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> nsPerValue;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.iterations == 0) continue;
      const double seconds = run.real_accumulated_time / static_cast<double>(run.iterations);
      nsPerValue[run.benchmark_name()] = seconds * 1e9 / static_cast<double>(values().size());
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The same text as the C library for every value: speed without exactness is worth nothing.
int mismatches() {
  int bad = 0;
  char buf[64];
  for (float v : values()) {
    std::snprintf(buf, sizeof buf, "%1.3f", static_cast<double>(v));
    if (korva::format(u"%1.3f", v) != korva::widen(std::string_view(buf))) ++bad;
  }
  return bad;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Collector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  benchmark::Shutdown();
  const double korva = collector.nsPerValue["BM_KorvaFormat"];
  const double libc = collector.nsPerValue["BM_Snprintf"];
  std::printf("RESULT text_format_korva %.1f ns/value\n", korva);
  std::printf("RESULT text_format_snprintf %.1f ns/value\n", libc);
  std::printf("RESULT text_format_mismatches %d values\n", mismatches());
  if (korva > 0) std::printf("RATIO text_format_speedup_over_snprintf %.2f goal >= 1.0\n", libc / korva);
  return 0;
}
