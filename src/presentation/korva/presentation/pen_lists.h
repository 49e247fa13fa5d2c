// The style and width lists of the curve rows of the description editor and the label dialog.
// Styles other than solid exist for width 1 only, so a timer keeps a row's style list enabled
// only while its width list shows "1".
#pragma once

#include <cstdint>

#include "korva/dialog.h"
#include "korva/lang/language.h"

namespace korva::presentation {

inline constexpr int PenTimer = 1;
inline constexpr int PenTimerMs = 100;

// The lists of row i are the controls styleList + i and widthList + i.
struct PenRows {
  int styleList;
  int widthList;

  // Fills row `row` with the language's style names and the widths 1..MaxPenWidth and selects
  // the pen (an unknown style or width selects the first entry).
  void fill(DialogContext& ctx, const lang::Language& language, int row, std::uint32_t style,
            std::uint32_t width) const;
  void applyRule(DialogContext& ctx, int row) const;
  // The timer's pass over rows 0 .. rows - 1.
  void applyRules(DialogContext& ctx, int rows) const;
  // The chosen pen of a row; nothing chosen reads as solid, width 1.
  std::uint32_t style(const DialogContext& ctx, int row) const;
  std::uint32_t width(const DialogContext& ctx, int row) const;
};

}  // namespace korva::presentation
