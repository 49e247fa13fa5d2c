/*
 * Checks the window geometry of the numbered graph layouts against tables of literal coordinates.
 * A client or page size becomes an area, the area and a layout number become one rectangle per
 * window, and fractions of the area then shift the edges of a rectangle. Further tests cover how
 * many curves a window holds, which edges a separator moves, and which separator lies under a
 * point. Window numbers are vector positions throughout, so the order of the expected entries is
 * part of what is tested.
 */
#include "korva/presentation/layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace korva::presentation {
namespace {

// The position in rects is the window number and the length is the expected window count, so
// neither the order nor the number of entries can change freely.
struct LayoutCase {
  int layout;
  std::vector<Rect> rects;
};

// Client 800 × 600: the area runs from (2, 2) to (798, 598).
const std::vector<LayoutCase> screenCases = {
    {1, {{2, 2, 798, 598}}},
    {2, {{2, 2, 798, 297}, {2, 303, 798, 598}}},
    {3, {{2, 2, 798, 197}, {2, 202, 798, 397}, {2, 403, 798, 598}}},
    {4, {{2, 2, 397, 598}, {403, 2, 798, 598}}},
    {5, {{2, 2, 264, 598}, {269, 2, 531, 598}, {536, 2, 798, 598}}},
    {6, {{2, 2, 397, 297}, {403, 2, 798, 297}, {2, 303, 397, 598}, {403, 303, 798, 598}}},
    {7,
     {{2, 2, 264, 297}, {269, 2, 531, 297}, {536, 2, 798, 297},
      {2, 303, 264, 598}, {269, 303, 531, 598}, {536, 303, 798, 598}}},
    {8, {{2, 2, 264, 297}, {2, 303, 264, 598}, {269, 2, 798, 598}}},
    {9, {{2, 2, 798, 86}, {2, 91, 798, 598}}},
    {10, {{2, 2, 798, 506}, {2, 511, 159, 598}, {164, 511, 798, 598}}},
    {11, {{2, 2, 798, 199}, {2, 204, 798, 598}}},
    {12,
     {{2, 2, 798, 197}, {2, 202, 397, 397}, {403, 202, 798, 397}, {2, 403, 397, 598}, {403, 403, 798, 598}}},
};

// Neighbouring windows leave a gap around the dividing line: in layout 2 the middle is 2 + 596 / 2
// = 300, and the windows end at 297 and start again at 303.
TEST(LayoutGeometry, TwelveLayoutsOnTheScreen) {
  const Rect area = screenLayoutArea({800, 600});
  ASSERT_EQ(area, (Rect{2, 2, 798, 598}));
  for (const auto& c : screenCases) {
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(standardRects(c.layout, area), c.rects);
    EXPECT_EQ(layoutWindowCount(c.layout), static_cast<int>(c.rects.size()));
  }
}

// Invalid numbers fall back to layout 1 in each of the three functions, so a bad value still
// yields one window filling the area unchanged.
TEST(LayoutGeometry, NumbersOutsideTwoToTwelveMeanOneWindow) {
  const Rect area{2, 2, 798, 598};
  for (int layout : {0, 13, -1, 255}) {
    SCOPED_TRACE(layout);
    EXPECT_EQ(normalizeLayout(layout), 1);
    EXPECT_EQ(layoutWindowCount(layout), 1);
    EXPECT_EQ(standardRects(layout, area), (std::vector<Rect>{area}));
  }
}

TEST(LayoutGeometry, PrinterPageArea) {
  struct Case {
    Size page;
    Rect area;
  } cases[] = {
      {{2000, 1000}, {100, 100, 1800, 840}},
      // Portrait pages are cut to width / 1.4 high.
      {{1000, 2000}, {50, 71, 900, 582}},
      // A driver that cannot tell its page size.
      {{0, 0}, {40, 40, 720, 300}},
  };
  // The expected values fit left = width / 20, top = height / 10, right = 9/10 of the width and
  // bottom = 9/10 of the height less 60. For 1000 × 2000 the height is first cut to 714, giving 71
  // and 642 - 60 = 582. A 0 × 0 page gives the same result as 800 × 400.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page.cx);
    EXPECT_EQ(printerLayoutArea(c.page), c.area);
  }
  EXPECT_EQ(standardRects(3, printerLayoutArea({2000, 1000})),
            (std::vector<Rect>{{100, 100, 1800, 343}, {100, 348, 1800, 591}, {100, 597, 1800, 840}}));
}

// Fractions come in the order left, right, top, bottom, unlike Rect, and scale with the whole area
// rather than the window. So 0.1 on the right edge is 79.6, cut to 79, and 397 + 79 = 476. With
// -0.6 the shift is -477 and the right edge lands at -80, left of the left edge. NaN moves
// nothing, while huge or infinite values are limited to a shift of 10000000 either way.
TEST(LayoutGeometry, FractionsMoveEdgesWithoutClamping) {
  const Rect area{2, 2, 798, 598};  // 796 × 596
  const Rect standard{2, 2, 397, 598};
  struct Case {
    AdjustmentFractions f;
    Rect expected;
  } cases[] = {
      {{}, standard},
      {{0, 0.1f, 0, 0}, {2, 2, 476, 598}},           // 79.6 truncated
      {{0, -0.1f, 0, 0}, {2, 2, 318, 598}},          // -79.6 truncated toward zero
      {{0, 0, 0.25f, -0.25f}, {2, 151, 397, 449}},
      {{0, -0.6f, 0, 0}, {2, 2, -80, 598}},          // inside out, and kept so
      // Garbage from a layout file: no undefined conversion.
      {{std::numeric_limits<float>::quiet_NaN(), 1e30f, -std::numeric_limits<float>::infinity(), 0},
       {2, -9999998, 397 + 10000000, 598}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected.right);
    EXPECT_EQ(adjustRect(standard, c.f, area), c.expected);
  }
}

TEST(LayoutGeometry, CurveCapacityByLayoutAndWindow) {
  // One row per layout, one column per window.
  const std::vector<std::vector<int>> capacity = {
      {12}, {12, 12}, {12, 12, 12}, {6, 6}, {2, 2, 2}, {6, 6, 6, 6}, {2, 2, 2, 2, 2, 2},
      {2, 2, 8}, {0, 12}, {12, 0, 0}, {12, 12}, {12, 6, 6, 6, 6},
  };
  // Layout numbers start at 1 but table rows at 0. Each row needs as many entries as
  // layoutWindowCount gives for its layout, because the inner loop indexes by that count.
  for (int layout = 1; layout <= 12; ++layout)
    for (int w = 0; w < layoutWindowCount(layout); ++w) {
      SCOPED_TRACE(layout * 10 + w);
      EXPECT_EQ(curveCapacity(layout, w), capacity[static_cast<std::size_t>(layout - 1)][static_cast<std::size_t>(w)]);
    }
}

// Keeps the order of the list, which matters because the edge vectors are compared element by
// element.
std::vector<EdgeRef> edges(std::initializer_list<std::pair<int, Edge>> list) {
  std::vector<EdgeRef> out;
  for (auto [w, e] : list) out.push_back({w, e});
  return out;
}

// Moving a separator shifts the facing edges on both sides of its gap, in each row or column it
// runs through. In layout 10 the horizontal one moves the bottom of window 0 and the tops of both
// windows below. The vertical separator of layout 6 is the one case here that also lists cleared
// edges, the outer left and right ones.
TEST(LayoutSeparators, FractionTargetsOfEveryLayout) {
  using E = Edge;
  struct Case {
    int layout;
    bool vertical;
    int k;
    std::vector<EdgeRef> moved, cleared;
  };
  const std::vector<Case> cases = {
      {2, false, 0, edges({{0, E::Bottom}, {1, E::Top}}), {}},
      {3, false, 0, edges({{0, E::Bottom}, {1, E::Top}}), {}},
      {3, false, 1, edges({{1, E::Bottom}, {2, E::Top}}), {}},
      {4, true, 0, edges({{0, E::Right}, {1, E::Left}}), {}},
      {5, true, 1, edges({{1, E::Right}, {2, E::Left}}), {}},
      {6, true, 0, edges({{0, E::Right}, {1, E::Left}, {2, E::Right}, {3, E::Left}}),
       edges({{0, E::Left}, {2, E::Left}, {1, E::Right}, {3, E::Right}})},
      {6, false, 0, edges({{0, E::Bottom}, {2, E::Top}, {1, E::Bottom}, {3, E::Top}}), {}},
      {7, true, 0, edges({{0, E::Right}, {1, E::Left}, {3, E::Right}, {4, E::Left}}), {}},
      {7, true, 1, edges({{1, E::Right}, {2, E::Left}, {4, E::Right}, {5, E::Left}}), {}},
      {7, false, 0,
       edges({{0, E::Bottom}, {3, E::Top}, {1, E::Bottom}, {4, E::Top}, {2, E::Bottom}, {5, E::Top}}), {}},
      {8, true, 0, edges({{0, E::Right}, {2, E::Left}, {1, E::Right}}), {}},
      {8, false, 0, edges({{0, E::Bottom}, {1, E::Top}}), {}},
      {9, false, 0, edges({{0, E::Bottom}, {1, E::Top}}), {}},
      {10, true, 1, edges({{1, E::Right}, {2, E::Left}}), {}},
      {10, false, 0, edges({{0, E::Bottom}, {1, E::Top}, {2, E::Top}}), {}},
      {11, false, 0, edges({{0, E::Bottom}, {1, E::Top}}), {}},
      {12, true, 1, edges({{1, E::Right}, {2, E::Left}, {3, E::Right}, {4, E::Left}}), {}},
      {12, false, 0, edges({{0, E::Bottom}, {1, E::Top}, {2, E::Top}}), {}},
      {12, false, 1, edges({{1, E::Bottom}, {3, E::Top}, {2, E::Bottom}, {4, E::Top}}), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout * 100 + c.vertical * 10 + c.k);
    // Without this flag a separator absent from the layout would pass unnoticed, since the
    // comparisons in the loop would not run.
    bool found = false;
    for (const Separator& s : layoutSeparators(c.layout)) {
      if (s.vertical != c.vertical || s.k != c.k) continue;
      found = true;
      EXPECT_EQ(s.moved, c.moved);
      EXPECT_EQ(s.cleared, c.cleared);
    }
    EXPECT_TRUE(found);
  }
  EXPECT_TRUE(layoutSeparators(1).empty());
}

// A point hits a separator when it lies in the gap between windows, and the two directions are
// reported independently. In layout 8 the horizontal gap exists only in the left column, so (100,
// 300) hits it while (500, 300) does not. In layout 12 both lower rows report the same vertical
// separator, k = 1.
TEST(LayoutSeparators, HitTestsInTheGaps) {
  const Rect area{2, 2, 798, 598};
  struct Case {
    int layout;
    Point p;
    int vertical;    // k of the vertical separator hit, -1 none
    int horizontal;  // k of the horizontal separator hit, -1 none
  } cases[] = {
      {1, {400, 300}, -1, -1},
      {2, {400, 300}, -1, 0},   // gap rows 297..303
      {2, {400, 250}, -1, -1},  // inside window 0
      {3, {400, 200}, -1, 0},
      {3, {400, 400}, -1, 1},
      {4, {400, 100}, 0, -1},
      {5, {533, 300}, 1, -1},
      {6, {400, 100}, 0, -1},
      {6, {100, 300}, -1, 0},
      {6, {400, 300}, 0, 0},    // the crossing hits both
      {7, {266, 500}, 0, -1},   // the lower row moves with the upper one
      {7, {533, 100}, 1, -1},
      {7, {600, 300}, -1, 0},
      {8, {266, 500}, 0, -1},
      {8, {100, 300}, -1, 0},
      {8, {500, 300}, -1, -1},  // inside window 2
      {10, {161, 550}, 1, -1},
      {10, {500, 508}, -1, 0},
      {12, {400, 300}, 1, -1},
      {12, {400, 500}, 1, -1},
      {12, {100, 200}, -1, 0},
      {12, {600, 400}, -1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.layout * 100000 + c.p.x * 1000 + c.p.y);
    const SeparatorHit hit = hitSeparator(c.layout, standardRects(c.layout, area), c.p);
    // A direction without a hit is empty and must not be dereferenced; -1 stands for it because
    // real k values start at 0.
    EXPECT_EQ(hit.vertical ? hit.vertical->k : -1, c.vertical);
    EXPECT_EQ(hit.horizontal ? hit.horizontal->k : -1, c.horizontal);
  }
}

}  // namespace
}  // namespace korva::presentation
