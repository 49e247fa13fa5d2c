// Loading a measurement into a graph window: every scan of the file through the compiled
// x and curve formulas into the window's value buffer, with the ranges the scales start from.
#pragma once

#include <filesystem>

#include "korva/presentation/graph_window.h"
#include "korva/presentation/kbf.h"
#include "korva/series/series_reader.h"

namespace korva::presentation {

struct LoadOptions {
  bool overlay = false;          // the secondary buffer; no ranges are collected
  bool automaticScaling = true;  // curves of one letter share a range
  bool sorting = false;          // sort by x when the x formula is not the time
  bool oldFormatLetters = false; // "P1 is used for p1 and P1"
  // The envelopes and ranges of the loaded values are folded in chunks of this many scans
  // (rounded up to whole pyramid blocks) on `workers` threads; 0: chosen from the machine.
  // Tests set a few; the result is the same for every choice.
  std::size_t chunkScans = 0;
  unsigned workers = 0;
};

enum LoadResult : int { LoadNothingRead = -1, LoadBadFormula = 42, LoadNoSpace = 43 };

// Load series: 0, -1 (no value could be read), 42 (a formula does not compile), 43 (not
// enough memory), or the header error of the file. The curves are the first w.curveCount
// records of the description; their units go into the window.
int loadSeries(GraphWindow& w, series::SeriesReader& reader, const std::filesystem::path& file,
               const GraphDescription& d, const LoadOptions& options);

// The per-curve envelopes and the ascending flag the renderer relies on.
void prepareForDrawing(LoadedSeries& s);

}  // namespace korva::presentation
