// "%1.3f" of float32 values: formatFixed3, the formatter of every text export line, and
// korva::format, each against snprintf.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "korva/series/text_export.h"
#include "korva/text.h"
#include "bench_report.h"

namespace {

// Measurement-like values of mixed magnitude and sign, the same every run.
const std::vector<float>& values() {
  // Filled once and then shared, so the three benchmarks and the mismatch count work on the same
  // 100,000 values.
  static const std::vector<float> v = [] {
    std::vector<float> out;
    std::uint32_t state = 12345;
    for (int i = 0; i < 100000; ++i) {
      // Unsigned arithmetic wraps at 32 bits, which is well defined, so the fixed start value
      // gives the same sequence on each platform.
      state = state * 1664525u + 1013904223u;
      // The upper 24 bits fit a float exactly, so the quotient stays below 1: at most 16777215 /
      // 16777216.
      const float unit = static_cast<float>(state >> 8) / static_cast<float>(1u << 24);  // [0, 1)
      const float scale = (i % 4 == 0) ? 1.0f : (i % 4 == 1) ? 100.0f : (i % 4 == 2) ? 10000.0f : 0.01f;
      // Maps [0, 1) to [-scale, scale): a unit of 0.75 at scale 100 gives 50. At scale 0.01 just a
      // digit or two survives three decimals, which exercises rounding near zero.
      out.push_back((unit - 0.5f) * 2.0f * scale);
    }
    return out;
  }();
  return v;
}

// The summed lengths go to DoNotOptimize so that the formatting cannot be dropped as unused. The
// other two benchmarks do the same.
void BM_KorvaFormat(benchmark::State& state) {
  std::size_t chars = 0;
  for (auto _ : state)
    for (float v : values()) chars += korva::format(u"%1.3f", v).size();
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values().size()));
}
BENCHMARK(BM_KorvaFormat)->Unit(benchmark::kMillisecond)->Repetitions(5);

// Writes into a caller's buffer and gets the length back, so unlike BM_KorvaFormat it builds no
// string per value.
void BM_FormatFixed3(benchmark::State& state) {
  std::size_t chars = 0;
  char buf[64];
  for (auto _ : state)
    for (float v : values()) chars += korva::series::formatFixed3(v, 0, '.', buf);
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values().size()));
}
BENCHMARK(BM_FormatFixed3)->Unit(benchmark::kMillisecond)->Repetitions(5);

void BM_Snprintf(benchmark::State& state) {
  std::size_t chars = 0;
  char buf[64];
  for (auto _ : state)
    for (float v : values()) chars += static_cast<std::size_t>(std::snprintf(buf, sizeof buf, "%1.3f", static_cast<double>(v)));
  benchmark::DoNotOptimize(chars);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * values().size()));
}
BENCHMARK(BM_Snprintf)->Unit(benchmark::kMillisecond)->Repetitions(5);

// The same text as the C library for every value: speed without exactness is worth nothing.
struct Mismatches {
  int format = 0, fixed3 = 0;
};
// Runs after the benchmarks, outside any timing. snprintf's text is the reference, and each
// formatter has its own count.
Mismatches mismatches() {
  Mismatches bad;
  char buf[64], fixed[64];
  for (float v : values()) {
    const int n = std::snprintf(buf, sizeof buf, "%1.3f", static_cast<double>(v));
    if (korva::format(u"%1.3f", v) != korva::widen(std::string_view(buf))) ++bad.format;
    // The '.' matches the point snprintf writes in the C locale a program starts in. The longest
    // text here, "-10000.000", has 10 characters, well inside the 64.
    if (std::string_view(fixed, korva::series::formatFixed3(v, 0, '.', fixed)) != std::string_view(buf, n)) ++bad.fixed3;
  }
  return bad;
}

// One iteration formats the whole list, so the time is divided by its size: 0.005 s over 100,000
// values is 50 ns. The name must be that of the registered function.
double nsPerValue(const korva::benchmarking::MedianReporter& report, const char* name) {
  return report.seconds(name) * 1e9 / static_cast<double>(values().size());
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  korva::benchmarking::MedianReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const double korva = nsPerValue(report, "BM_KorvaFormat"), fixed3 = nsPerValue(report, "BM_FormatFixed3"),
               libc = nsPerValue(report, "BM_Snprintf");
  const Mismatches bad = mismatches();
  std::printf("RESULT text_format_korva %.1f ns/value\n", korva);
  std::printf("RESULT text_format_fixed3 %.1f ns/value\n", fixed3);
  std::printf("RESULT text_format_snprintf %.1f ns/value\n", libc);
  std::printf("RESULT text_format_mismatches %d values\n", bad.format);
  std::printf("RESULT text_format_fixed3_mismatches %d values\n", bad.fixed3);
  // The C library's time is on top, so above 1 means faster than snprintf: 120 ns against 60 ns
  // prints 2.00.
  if (korva > 0) std::printf("RATIO text_format_speedup_over_snprintf %.2f goal >= 1.0\n", libc / korva);
  if (fixed3 > 0) std::printf("RATIO text_format_fixed3_over_snprintf %.2f goal >= 1.0\n", libc / fixed3);
  return 0;
}
