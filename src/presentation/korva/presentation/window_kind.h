// What a workspace window shows: one ASCII letter, stored as a byte in window records.
#pragma once

#include <cstdint>

namespace korva::presentation {

enum class WindowKind : std::uint8_t {
  Empty = 0,
  Graph = 'G',
  Text = 'T',
  Histogram = 'H',
  CompactTable = 'C',
  Statistics = 'S',       // also a spot-value table without colours
  ColouredSpotTable = 's',
  Bitmap = 'B',
  Jpeg = 'J',
};

}  // namespace korva::presentation
