// The measurement files the benchmarks time: channels p1, p2, ... of a slow sine per channel
// with a byte of noise, written once into the bench directory.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "korva/series/series_writer.h"

namespace korva::bench {

inline std::filesystem::path benchDir() {
  const char* dir = std::getenv("KORVAMON_BENCH_DIR");
  return dir ? std::filesystem::path(dir) : std::filesystem::temp_directory_path();
}

// Channel i (from 0) lies around `level` x (i + 1); aborts when the file cannot be written.
inline std::filesystem::path writeBenchSeries(const std::string& name, std::uint32_t scans, int channels, float level) {
  const std::filesystem::path p = benchDir() / name;
  series::SeriesHeader h = series::newSeriesHeader({2026, 1, 1, 0, 0}, std::nullopt, {});
  h.scanInterval = 1;
  h.channelCount = static_cast<std::uint8_t>(channels);
  for (int i = 0; i < channels; ++i) {
    h.channels[i].letter = u'p';
    h.channels[i].numberFlags = static_cast<std::uint8_t>(i + 1);
    h.channels[i].unit = u"bar";
  }
  series::SeriesWriter w;
  if (w.create(p, h) != 0) std::abort();
  std::vector<float> v(static_cast<std::size_t>(channels));
  std::uint32_t noise = 1;
  for (std::uint32_t k = 1; k <= scans; ++k) {
    noise = noise * 1664525u + 1013904223u;
    for (int i = 0; i < channels; ++i)
      v[i] = level * (i + 1) + 5.0f * std::sin(k * 1e-5f * (i + 1)) + static_cast<float>(noise >> 24) / 256.0f;
    w.writeScan(k, v);
  }
  if (series::finishSeries(w, scans, true) != 0) std::abort();
  return p;
}

}  // namespace korva::bench
