// The twelve standard layouts of the workspace: window rectangles, curve capacities and the
// separators the user drags to resize windows.
#pragma once

#include <optional>
#include <vector>

#include "korva/geometry.h"

namespace korva::presentation {

constexpr int MaxWindows = 6;
constexpr int FractionSlots = 8;  // slots 6 and 7 are kept in layout files but never shown
constexpr int WindowGap = 5;
constexpr int LayoutCount = 12;

// Offsets of the four edges from the standard rectangle, as fractions of the layout area
// width (left, right) and height (top, bottom).
struct AdjustmentFractions {
  float left = 0, right = 0, top = 0, bottom = 0;
  bool isZero() const { return left == 0 && right == 0 && top == 0 && bottom == 0; }
  friend bool operator==(const AdjustmentFractions&, const AdjustmentFractions&) = default;
};

// Layout numbers outside 2..12 mean layout 1.
int normalizeLayout(int layout);
int layoutWindowCount(int layout);

// The rectangles of the layout's windows before adjustment.
std::vector<Rect> standardRects(int layout, const Rect& area);
// No clamping: a large fraction may turn the rectangle inside out, and it is drawn so.
Rect adjustRect(const Rect& standard, const AdjustmentFractions& f, const Rect& area);

// The client rectangle inset by 2 pixels.
Rect screenLayoutArea(Size client);
// The page area the windows are placed in (the 60-unit strip for the page text excluded).
// An unknown page size (0 × 0) counts as 800 × 400.
Rect printerLayoutArea(Size page);
constexpr int PrinterPageTextStrip = 60;

// How many curves a graph in the window may hold (0: no graph at all).
int curveCapacity(int layout, int window);
// Graphs in narrow windows are labelled with the smaller font.
bool graphUsesSmallFont(int layout, int window);

enum class Edge { Left, Right, Top, Bottom };
struct EdgeRef {
  int window = 0;
  Edge edge = Edge::Left;
  friend bool operator==(const EdgeRef&, const EdgeRef&) = default;
};

// One draggable gap (or a set of gaps that move together) of a layout.
struct Separator {
  bool vertical = false;
  int k = 0;  // the window whose standard right (vertical) or bottom (horizontal) edge it follows
  std::vector<std::pair<int, int>> gaps;  // (left or upper window, right or lower window)
  std::vector<EdgeRef> moved;             // edges that take the new fraction
  std::vector<EdgeRef> cleared;           // edges reset to the standard position
  bool throughCrossing = false;           // its band runs on through the crossing of the gaps
};
std::vector<Separator> layoutSeparators(int layout);

// The separators under a pointer position, looked up in the
// current window rectangles. Layout 6 hits both at the crossing of its gaps.
struct SeparatorHit {
  std::optional<Separator> vertical;
  std::optional<Separator> horizontal;
  bool any() const { return vertical || horizontal; }
};
SeparatorHit hitSeparator(int layout, const std::vector<Rect>& rects, Point p);

float& edgeFraction(AdjustmentFractions& f, Edge e);

}  // namespace korva::presentation
