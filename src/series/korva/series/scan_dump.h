// Every scan of a measurement file as text, for tools and checks: one line per scan, the
// channel values tab-separated in their shortest exact text.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

#include "korva/series/series_reader.h"

namespace korva::series {

// The scans are read in order into chunks of `scans` scans, each chunk is formatted on one of
// `workers` threads and the chunks are written in order. 0 means chosen from the data and the
// machine; tests set a few scans. The text is the same for every choice.
struct DumpChunks {
  std::size_t scans = 0;
  unsigned workers = 0;
};

// The pass over the open reader (forEachScan's scans), its text handed to `write` piece after
// piece. False when a write failed (`write` returned false); the pass then stops. The reader
// stays open.
bool dumpScans(SeriesReader& reader, const std::function<bool(std::string_view)>& write, const DumpChunks& chunks = {});

}  // namespace korva::series
