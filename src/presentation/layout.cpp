/*
 * Maps a layout number to window rectangles, curve limits, font choice and draggable separators.
 * The layout numbers go through normalizeLayout, so the switches need no error case of their own.
 * Window indexes count from 0 in the order standardRects lists its rectangles, and the other
 * tables rely on that order, so a change to one layout has to be made in all of them. adjustRect
 * shifts a standard rectangle by stored edge fractions, and hitSeparator tests a point against the
 * rectangles it is handed.
 */
#include "korva/presentation/layout.h"

#include <algorithm>
#include <cmath>

namespace korva::presentation {

// Zero, negative numbers and numbers above LayoutCount all become layout 1, the single window.
int normalizeLayout(int layout) { return (layout >= 2 && layout <= LayoutCount) ? layout : 1; }

int layoutWindowCount(int layout) {
  // Entry 0 is filler, since normalizeLayout never returns 0. Each other entry must equal the
  // number of rectangles standardRects returns, such as 6 for the three columns and two rows of
  // layout 7.
  static constexpr int counts[LayoutCount + 1] = {1, 1, 2, 3, 2, 3, 4, 6, 3, 2, 3, 2, 5};
  return counts[normalizeLayout(layout)];
}

std::vector<Rect> standardRects(int layout, const Rect& area) {
  // The last row or column is mostly measured back from B or R, so the remainder of the integer
  // division widens a gap instead of leaving a strip at the border. With T = 0, B = 101 and g = 2,
  // layout 2 gets h = 49 and the windows 0 to 49 and 52 to 101.
  const int L = area.left, T = area.top, R = area.right, B = area.bottom, g = WindowGap;
  switch (normalizeLayout(layout)) {
    case 2: {
      int h = (B - g - T) / 2;
      return {{L, T, R, T + h}, {L, B - h, R, B}};
    }
    case 3: {
      int h = (B - 2 * g - T) / 3;
      return {{L, T, R, T + h}, {L, T + h + g, R, T + 2 * h + g}, {L, B - h, R, B}};
    }
    case 4: {
      int w = (R - g - L) / 2;
      return {{L, T, L + w, B}, {R - w, T, R, B}};
    }
    case 5: {
      int w = (R - 2 * g - L) / 3;
      return {{L, T, L + w, B}, {L + g + w, T, L + g + 2 * w, B}, {R - w, T, R, B}};
    }
    case 6: {
      int w = (R - g - L) / 2, h = (B - g - T) / 2;
      return {{L, T, L + w, T + h}, {R - w, T, R, T + h}, {L, B - h, L + w, B}, {R - w, B - h, R, B}};
    }
    case 7: {
      int w = (R - 2 * g - L) / 3, h = (B - g - T) / 2;
      const int cols[3][2] = {{L, L + w}, {L + g + w, L + g + 2 * w}, {R - w, R}};
      const int rows[2][2] = {{T, T + h}, {B - h, B}};
      std::vector<Rect> r;
      // Row by row: windows 0 to 2 are the top row and 3 to 5 the bottom row, which is what the
      // pairs in layoutSeparators expect.
      for (const auto& row : rows)
        for (const auto& col : cols) r.push_back({col[0], row[0], col[1], row[1]});
      return r;
    }
    case 8: {
      int w = (R - 2 * g - L) / 3, h = (B - g - T) / 2;
      return {{L, T, L + w, T + h}, {L, B - h, L + w, B}, {L + g + w, T, R, B}};
    }
    case 9: {
      // Window 0 is a strip of one seventh and window 1 takes all that is left, rounding included.
      // A height of 100 with g = 2 gives 0 to 14 and 16 to 100.
      int h = (B - g - T) / 7;
      return {{L, T, R, T + h}, {L, T + g + h, R, B}};
    }
    case 10: {
      int h = (B - g - T) / 7, w = (R - 2 * g - L) / 5;
      return {{L, T, R, T + 6 * h}, {L, T + 6 * h + g, L + w, B}, {L + g + w, T + 6 * h + g, R, B}};
    }
    case 11: {
      int h = (B - g - T) / 3;
      return {{L, T, R, T + h}, {L, B - 2 * h, R, B}};
    }
    case 12: {
      int h = (B - 2 * g - T) / 3, w = (R - g - L) / 2;
      return {{L, T, R, T + h},
              {L, T + h + g, L + w, T + 2 * h + g},
              {R - w, T + h + g, R, T + 2 * h + g},
              {L, B - h, L + w, B},
              {R - w, B - h, R, B}};
    }
    default:
      return {{L, T, R, B}};
  }
}

namespace {

// Truncated toward zero, as the stored layouts were computed. A fraction read from a file
// may be anything: NaN counts as 0 and offsets beyond any device are held at ten million
// pixels, so the conversion to int stays defined.
int edgeOffset(float fraction, int extent) {
  const float offset = fraction * static_cast<float>(extent);
  if (std::isnan(offset)) return 0;
  return static_cast<int>(std::clamp(offset, -1e7f, 1e7f));
}

}  // namespace

// Fractions refer to the whole area, not to the window: in an area 800 wide, a left fraction of
// 0.25 moves the edge 200 pixels right even if the window is only 400 wide. Negative fractions
// move it left or up.
Rect adjustRect(const Rect& s, const AdjustmentFractions& f, const Rect& area) {
  const int W = area.right - area.left, H = area.bottom - area.top;
  return {s.left + edgeOffset(f.left, W), s.top + edgeOffset(f.top, H), s.right + edgeOffset(f.right, W),
          s.bottom + edgeOffset(f.bottom, H)};
}

Rect screenLayoutArea(Size client) { return {2, 2, client.cx - 2, client.cy - 2}; }

Rect printerLayoutArea(Size page) {
  int width = page.cx, height = page.cy;
  if (width <= 0 || height <= 0) width = 800, height = 400;
  // A portrait or square page is cut to a landscape block at its top. A page of 1000 x 1400 is
  // treated as 1000 x 714, giving left 50, top 71 and right 900.
  if (width <= height) height = static_cast<int>(width / 1.4);
  return {static_cast<int>(0.05 * width), static_cast<int>(0.1 * height), static_cast<int>(0.9 * width),
          static_cast<int>(0.9 * height - PrinterPageTextStrip)};
}

// Zero marks a window that takes no curves: the top strip of layout 9 and the two bottom windows
// of layout 10.
int curveCapacity(int layout, int window) {
  switch (normalizeLayout(layout)) {
    case 4: case 6: return 6;
    case 5: case 7: return 2;
    case 8: return window == 2 ? 8 : 2;
    case 9: return window == 0 ? 0 : 12;
    case 10: return window == 0 ? 12 : 0;
    case 12: return window == 0 ? 12 : 6;
    default: return 12;
  }
}

bool graphUsesSmallFont(int layout, int window) {
  switch (normalizeLayout(layout)) {
    case 5: case 7: return true;
    case 8: return window <= 1;
    case 12: return window == 0;
    default: return false;
  }
}

// Returns a reference into f, so callers can write through it as long as f lives.
float& edgeFraction(AdjustmentFractions& f, Edge e) {
  switch (e) {
    case Edge::Left: return f.left;
    case Edge::Right: return f.right;
    case Edge::Top: return f.top;
    default: return f.bottom;
  }
}

namespace {

// Windows can share an edge between pairs. In layout 8 the pairs {0, 2} and {1, 2} both name the
// left edge of window 2, which must be listed only once.
void addEdge(std::vector<EdgeRef>& edges, EdgeRef e) {
  if (std::find(edges.begin(), edges.end(), e) == edges.end()) edges.push_back(e);
}

Separator vertical(int k, std::vector<std::pair<int, int>> gaps) {
  Separator s{true, k, std::move(gaps), {}, {}, false};
  for (auto [a, b] : s.gaps) {
    addEdge(s.moved, {a, Edge::Right});
    addEdge(s.moved, {b, Edge::Left});
  }
  return s;
}

Separator horizontal(int k, std::vector<std::pair<int, int>> gaps) {
  Separator s{false, k, std::move(gaps), {}, {}, false};
  for (auto [a, b] : s.gaps) {
    addEdge(s.moved, {a, Edge::Bottom});
    addEdge(s.moved, {b, Edge::Top});
  }
  return s;
}

}  // namespace

// Each separator has at least one pair, which onSeparator relies on when it takes the front one.
std::vector<Separator> layoutSeparators(int layout) {
  switch (normalizeLayout(layout)) {
    case 2: case 9: case 11: return {horizontal(0, {{0, 1}})};
    case 3: return {horizontal(0, {{0, 1}}), horizontal(1, {{1, 2}})};
    case 4: return {vertical(0, {{0, 1}})};
    case 5: return {vertical(0, {{0, 1}}), vertical(1, {{1, 2}})};
    case 6: {
      Separator v = vertical(0, {{0, 1}, {2, 3}});
      v.cleared = {{0, Edge::Left}, {2, Edge::Left}, {1, Edge::Right}, {3, Edge::Right}};
      Separator h = horizontal(0, {{0, 2}, {1, 3}});
      // Both separators run through the centre, so a point there hits both. Layout 7 leaves this
      // flag off, and the spots where its gaps cross hit neither direction.
      v.throughCrossing = h.throughCrossing = true;
      return {v, h};
    }
    case 7:
      return {vertical(0, {{0, 1}, {3, 4}}), vertical(1, {{1, 2}, {4, 5}}), horizontal(0, {{0, 3}, {1, 4}, {2, 5}})};
    case 8: return {vertical(0, {{0, 2}, {1, 2}}), horizontal(0, {{0, 1}})};
    case 10: return {vertical(1, {{1, 2}}), horizontal(0, {{0, 1}, {0, 2}})};
    case 12:
      return {vertical(1, {{1, 2}, {3, 4}}), horizontal(0, {{0, 1}, {0, 2}}), horizontal(1, {{1, 3}, {2, 4}})};
    default: return {};
  }
}

namespace {

// Across: the gap of the first pair. Along: the extent of each pair's windows, or of all of
// them for a separator that runs through a crossing.
bool onSeparator(const Separator& s, const std::vector<Rect>& rects, Point p) {
  const int n = static_cast<int>(rects.size());
  // Must come before the lookups below, which index rects unchecked. Fewer rectangles than the
  // layout needs simply means no hit.
  for (auto [a, b] : s.gaps)
    if (a >= n || b >= n) return false;
  auto rect = [&](int w) -> const Rect& { return rects[static_cast<std::size_t>(w)]; };
  const Rect& a0 = rect(s.gaps.front().first);
  const Rect& b0 = rect(s.gaps.front().second);
  // Adjusted windows may overlap, so the bounds are sorted: a right edge of 120 and a left edge of
  // 100 still give 100 to 120. Both ends count, which leaves one pixel to grab when windows touch.
  const int gapLo = s.vertical ? std::min(a0.right, b0.left) : std::min(a0.bottom, b0.top);
  const int gapHi = s.vertical ? std::max(a0.right, b0.left) : std::max(a0.bottom, b0.top);
  const int across = s.vertical ? p.x : p.y, along = s.vertical ? p.y : p.x;
  if (across < gapLo || across > gapHi) return false;
  auto lo = [&](int w) { return s.vertical ? rect(w).top : rect(w).left; };
  auto hi = [&](int w) { return s.vertical ? rect(w).bottom : rect(w).right; };
  if (s.throughCrossing) {
    int first = s.gaps.front().first, l = lo(first), h = hi(first);
    for (auto [a, b] : s.gaps) l = std::min({l, lo(a), lo(b)}), h = std::max({h, hi(a), hi(b)});
    return along >= l && along < h;
  }
  for (auto [a, b] : s.gaps)
    if (along >= std::min(lo(a), lo(b)) && along < std::max(hi(a), hi(b))) return true;
  return false;
}

}  // namespace

// Keeps the first hit in each direction; both can be set at once, as in the centre of layout 6.
// The separator is copied into the result because the list it comes from ends with the loop.
SeparatorHit hitSeparator(int layout, const std::vector<Rect>& rects, Point p) {
  SeparatorHit hit;
  for (const Separator& s : layoutSeparators(layout)) {
    if (!onSeparator(s, rects, p)) continue;
    auto& slot = s.vertical ? hit.vertical : hit.horizontal;
    if (!slot) slot = s;
  }
  return hit;
}

}  // namespace korva::presentation
