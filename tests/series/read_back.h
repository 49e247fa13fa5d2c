// What a measurement file holds, read back through the reader: for the tests of its writers.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "korva/series/series_reader.h"

namespace korva::series::testing {

struct ReadBack {
  SeriesHeader header;
  std::vector<std::vector<float>> scans;  // the channels of each scan
};

inline ReadBack readBack(const std::filesystem::path& path) {
  SeriesReader r;
  ReadBack out;
  EXPECT_EQ(openSeries(r, path), 0) << path;
  out.header = r.header;
  forEachScan(r, [&](std::uint32_t, const ScanValues& v) {
    out.scans.emplace_back(v.begin(), v.begin() + r.header.channelCount);
    return true;
  });
  closeSeries(r);
  return out;
}

}  // namespace korva::series::testing
