// The histogram: how often the values of up to four curves fall into 60 classes between
// their bounds, drawn as bars of 5 to 30 ranges. The window keeps its state in the graph
// fields the window record already stores and its counts in the primary buffer (see
// storeHistogram), so undo and archives carry it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/presentation/presentation_window.h"

namespace korva::tables {

inline constexpr int HistogramVariables = 4;
inline constexpr int HistogramClasses = 60;
using ClassBounds = std::array<float, HistogramClasses + 1>;

struct HistogramVariable {
  int curve = -1;  // index into the candidate curves; -1: "---", unused
  float lower = 0, upper = 0;
  int colour = 1;  // into the colour names and the curve colours
};

// Kept while the program runs.
struct HistogramSettings {
  int ranges = 5;  // 5, 10, 20 or 30
  long yMin = 0, yMax = 500;
  std::array<HistogramVariable, HistogramVariables> variables{
      {{-1, 0, 0, 1}, {-1, 0, 0, 2}, {-1, 0, 0, 4}, {-1, 0, 0, 5}}};
};

// b0 = lower, b60 = upper, equal steps between; 0 and 100 when both bounds are 0.
ClassBounds classBounds(float lower, float upper);
// The class of v: the largest c with b[c] <= v, b60 itself in class 59; -1 outside the bounds.
int classOf(const ClassBounds& bounds, float v);

// What a histogram window shows.
struct HistogramData {
  int ranges = 5;
  long yMin = 0, yMax = 500;
  struct Variable {
    std::u16string designation;
    float lower = 0, upper = 0;
    int colour = 1;
  };
  std::vector<Variable> variables;
  std::vector<float> counts;  // 60 per variable, in variable order
  std::u16string fileName;
  std::uint8_t formatLetter = 'W';
  std::uint16_t date = 0x21, time = 0;  // packed as in file times
};

// Counts the values of each variable's column of a loaded series (x first, then the curves).
std::vector<float> countClasses(const presentation::LoadedSeries& series, const std::vector<int>& columns,
                                const std::vector<ClassBounds>& bounds);

// Into the window and back: the designations and colours as curve labels and colours, the
// bounds as the curves' first y scales, the y scale as the first x scale, the range count
// in the grid-line field, the counts as little-endian floats in the primary buffer.
void storeHistogram(presentation::PresentationWindow& w, const HistogramData& h);
HistogramData histogramOf(const presentation::PresentationWindow& w);

struct HistogramPaint {
  int layout = 1;
  bool date = false;  // the graph option "Date"
};
// Returns the plot rectangle (empty when only the cross was drawn).
Rect drawHistogram(Canvas& canvas, const presentation::PresentationWindow& w, Rect r, const HistogramPaint& paint);

inline constexpr int HistogramDialog = 225;
inline constexpr int HistogramScalingDialog = 226;
inline constexpr int HistogramHelpContext = 420;
inline constexpr int RangeRadioFirst = 1523;  // 5, 10, 20, 30 ranges: 1523 to 1526
inline constexpr int YMinimumEdit = 1538, YMaximumEdit = 1539;
inline constexpr int VariableListFirst = 1170;  // list, lower, upper: 1170 + 3k, 1171 + 3k, 1172 + 3k
inline constexpr int ColourListFirst = 1529;    // 1529 to 1532
inline constexpr int HistogramLabelFirst = 3620;

enum HistogramMessage : int { HistogramNoVariable = 6, HistogramBadValue = 35 };

// Dialog 225: ranges, y scale, and per row a curve of `candidates` with bounds and colour.
const DialogTemplate& histogramParameterTemplate();
// Dialog 226: the range count and the y scale only.
const DialogTemplate& histogramScalingTemplate();

class HistogramDialogProcedure : public DialogProcedure {
 public:
  // `candidates` empty: the scaling dialog. `error` shows a message by number.
  HistogramDialogProcedure(HistogramSettings& settings, std::vector<std::u16string> candidates,
                           std::vector<std::u16string> colourNames, std::function<void(int)> error,
                           std::function<void()> help)
      : settings_(settings), candidates_(std::move(candidates)), colourNames_(std::move(colourNames)),
        error_(std::move(error)), help_(std::move(help)) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  bool withVariables() const { return !candidates_.empty(); }
  HistogramSettings& settings_;
  std::vector<std::u16string> candidates_;
  std::vector<std::u16string> colourNames_;
  std::function<void(int)> error_;
  std::function<void()> help_;
};

}  // namespace korva::tables
