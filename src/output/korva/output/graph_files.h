// Saving a window: the values of a graph as a measurement file or as a text file, both of
// the x range the window shows; the text of a statistics window as a text file.
#pragma once

#include <ctime>
#include <filesystem>
#include <string_view>

#include "korva/dialog.h"
#include "korva/presentation/graph_window.h"

namespace korva::output {

inline constexpr int kCodeNotTimeGraph = 74;
inline constexpr int kCodeCannotCreate = 37;

// The x range shown at the window's zoom level, from curve 0's x scale.
struct VisibleRange {
  float from = 0.0f, to = 0.0f;
  bool contains(float scaledX) const { return from <= scaledX && scaledX <= to; }
};
VisibleRange visibleRange(const presentation::GraphWindow& w);

// Only a graph over the time axis without computed ('B') curves has channels to save.
bool savableAsSeries(const presentation::GraphWindow& w);

// The data directory + name, with `suffix` (".MWF", ".TXT") appended unless the name holds
// it in capitals or small letters.
std::filesystem::path graphFilePath(const std::filesystem::path& dataDir, std::u16string_view name,
                                    std::u16string_view suffix);

// The records of the visible range as a measurement file (one channel per curve; the header's
// scan count is the number of records written), replacing the file whole or not at all.
// 0, kCodeNotTimeGraph, kCodeCannotCreate.
int saveGraphSeries(const presentation::GraphWindow& w, const std::filesystem::path& path, std::time_t now);

// The visible records as a UTF-16 text file with the series comment, a heading line and one
// line per record (decimal commas, tabs between the columns). 0 or kCodeCannotCreate.
int exportGraphText(const presentation::GraphWindow& w, const std::filesystem::path& path);

// The text of a statistics window as a text file: UTF-16 with its byte order mark, the file
// line left out, the words of every further line joined by tabs, lines ending CR LF. 0 or
// kCodeCannotCreate.
int exportStatisticsText(std::u16string_view text, const std::filesystem::path& path);

// Dialog 231 "Save graph": MWF or TXT.
enum : int { SaveGraphDialogId = 231, SaveGraphMwfId = 1556, SaveGraphTxtId = 1557 };
const DialogTemplate& saveGraphTemplate();

}  // namespace korva::output
