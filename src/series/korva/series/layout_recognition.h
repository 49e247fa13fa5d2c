// Which of the five layouts a measurement file is in, decided from its first bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/series/series_header.h"

namespace korva::series {

struct LayoutDecision {
  Layout layout = Layout::Current;
  int code = kCodeOk;               // 127 for a version mark above 0x60
  bool versionPReadAsQ = false;     // the image's "P" is to be read as "Q"
  std::vector<std::u16string> trace;  // one line per decision taken
};

// The decision in its fixed order: legacy marker, "P" taken as DOS 5, above 0x60, "Q",
// Windows 2 marks, 0x60, else Windows 3/4. `image` is the start of the file (zero-filled
// where the file is shorter).
LayoutDecision recognizeLayout(std::span<const std::uint8_t, kHeaderImageSize> image);

// The debug-log line of a layout ("MWF: version WIN 6.x ").
std::u16string_view layoutTraceLine(Layout layout);

}  // namespace korva::series
