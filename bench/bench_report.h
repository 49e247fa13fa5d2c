// What every benchmark program shares. The reporter: the console table without colour, so
// each RESULT / RATIO line printed after it starts at the start of its line, and per benchmark
// the median time of one iteration over its repetitions (the machine is shared; one slow or
// fast run says little). The floor most passes are measured against: a 64 KiB read loop.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace korva::benchmarking {

// Reads the whole file in 64 KiB pieces; the sum of the piece sizes and first bytes keeps the
// reads from being optimised away.
inline std::size_t readIn64K(const std::filesystem::path& file) {
  static std::vector<char> buffer(1 << 16);
  std::size_t total = 0;
  FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) std::abort();
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) total += n + static_cast<unsigned char>(buffer[0]);
  std::fclose(f);
  return total;
}

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  MedianReporter() : benchmark::ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0 && run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.run_name.function_name].push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
    ConsoleReporter::ReportRuns(runs);
  }

  // The median seconds of one iteration of the benchmark named as in BENCHMARK(), or 0 when
  // it did not run.
  double seconds(const std::string& name) const {
    auto it = times_.find(name);
    if (it == times_.end() || it->second.empty()) return 0.0;
    std::vector<double> t = it->second;
    std::sort(t.begin(), t.end());
    const std::size_t m = t.size() / 2;
    return t.size() % 2 ? t[m] : (t[m - 1] + t[m]) / 2;
  }

 private:
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace korva::benchmarking
