/*
 * Checks how the axis scales of a graph window are computed and how their marks are printed. The
 * tests fill a window's ranges, run computeScales for a zoom level and read the factor, limits,
 * first mark, step and decimals it stored in the window. Level 1 builds on the factors of level 0,
 * so level 0 is computed first. scaleNumber is tested on hand-made scales, without a window.
 */
#include "korva/presentation/scales.h"

#include <gtest/gtest.h>

#include <cmath>

namespace korva::presentation {
namespace {

GraphWindow window(float ymin, float ymax, float xmin = 0, float xmax = 100) {
  GraphWindow w;
  w.curveCount = 1;
  w.xRange = {xmin, xmax};
  w.ranges[0] = {ymin, ymax};
  return w;
}

TEST(ComputeScales, AutomaticCases) {
  struct Case {
    const char* what;
    float ymin, ymax;
    float factor, min, max;
    int first, step, decimals, exponent;
    bool fourDigits = false;
  };
  // Marks are whole numbers with their decimals kept apart: the first row starts at 120 with 3
  // decimals, so 0.120, and ten steps of 85 add 0.850, which gives the maximum 0.97.
  const Case cases[] = {
      // 0.12 is 0.119999997 as a float: its first mark is .120, not a step below.
      {"small values", 0.00012f, 0.00095f, 1000.0f, 0.12f, 0.97f, 120, 85, 3, -3},
      {"small values, four digits", 0.00012f, 0.00095f, 1000.0f, 0.12f, 0.95f, 1200, 830, 4, -3, true},
      {"tenths of a float", 0.7f, 9.1f, 1.0f, 0.7f, 9.2f, 70, 85, 2, 0},
      {"large values", 1.2e6f, 3.5e6f, 1e-6f, 1.0f, 3.5f, 100, 25, 2, 6},
      {"constant 5.0 widened", 4.5f, 5.5f, 1.0f, 4.0f, 5.5f, 400, 15, 2, 0},
      {"negative minimum", -3.0f, 5.0f, 1.0f, -10.0f, 5.0f, -100, 15, 1, 0},
      {"hundreds", 0.0f, 750.0f, 1.0f, 0.0f, 750.0f, 0, 75, 0, 0},
  };
  for (const Case& c : cases) {
    GraphWindow w = window(c.ymin, c.ymax);
    EXPECT_EQ(computeScales(w, 0, {.fourDigits = c.fourDigits}, ManualScaling{}), 0) << c.what;
    const AxisScale& y = w.yScale(0);
    EXPECT_FLOAT_EQ(y.factor, c.factor) << c.what;
    EXPECT_FLOAT_EQ(y.min, c.min) << c.what;
    EXPECT_FLOAT_EQ(y.max, c.max) << c.what;
    EXPECT_EQ(y.firstMark, c.first) << c.what;
    EXPECT_EQ(y.step, c.step) << c.what;
    EXPECT_EQ(y.decimals, c.decimals) << c.what;
    EXPECT_EQ(scaleExponent(y.factor), c.exponent) << c.what;
    // Ten whole divisions that hold the range.
    EXPECT_NEAR(y.max - y.min, 10.0 * y.step / std::pow(10.0, y.decimals), 1e-4) << c.what;
    // The tolerance covers float rounding where a limit equals the scaled data, as 0.12 does for
    // 0.00012 times 1000.
    EXPECT_LE(y.min, c.ymin * c.factor * 1.0001f) << c.what;
    EXPECT_GE(y.max, c.ymax * c.factor * 0.9999f) << c.what;
  }
}

TEST(ComputeScales, XAxisIsScaledOnceForAllCurves) {
  GraphWindow w = window(0, 10, 0, 0.05f);
  w.curveCount = 3;
  w.ranges[1] = {0, 20};
  w.ranges[2] = {0, 30};
  ASSERT_EQ(computeScales(w, 0, {}, ManualScaling{}), 0);
  for (int j = 0; j < 3; ++j) {
    EXPECT_FLOAT_EQ(w.scales[j][0].x.factor, 1000.0f);
    EXPECT_FLOAT_EQ(w.scales[j][0].x.max, 50.0f);
  }
}

TEST(ComputeScales, ManualValuesAndMismatch) {
  GraphWindow w = window(0, 1);
  ManualScaling manual;
  manual.x = {0, 50};
  manual.y[0] = {0, 100};
  EXPECT_EQ(computeScales(w, 0, {.automatic = false}, manual), 0);
  EXPECT_FLOAT_EQ(w.yScale(0).max, 100.0f);
  EXPECT_FLOAT_EQ(w.xScale().max, 50.0f);
  // Ten divisions of whole tenths cannot end at 7.3 (they end at 7.5).
  manual.y[0] = {0, 7.3f};
  EXPECT_EQ(computeScales(w, 0, {.automatic = false}, manual), ScaleMismatch);
}

TEST(ComputeScales, ZoomKeepsTheFactorsOfTheLevelBelow) {
  GraphWindow w = window(0.00012f, 0.00095f);
  ASSERT_EQ(computeScales(w, 0, {}, ManualScaling{}), 0);
  w.scales[0][1].x = {10, 20};
  w.scales[0][1].y = {0.2f, 0.5f};
  // The zoomed limits are already multiplied by the factor: 0.2 to 0.5 stands for 0.0002 to
  // 0.0005. The step of 30 is a tenth of 0.3, in thousandths.
  ASSERT_EQ(computeScales(w, 1, {}, ManualScaling{}), 0);
  EXPECT_FLOAT_EQ(w.scales[0][1].y.factor, 1000.0f);
  EXPECT_FLOAT_EQ(w.scales[0][1].y.min, 0.2f);
  EXPECT_FLOAT_EQ(w.scales[0][1].y.max, 0.5f);
  EXPECT_EQ(w.scales[0][1].y.step, 30);
}

TEST(ScaleNumber, DigitsAndCutting) {
  AxisScale a{0.12f, 0.97f, 1000, 120, 85, 3};
  // Mark i is the first mark plus i steps, here 120 + 10 * 85 = 970 for the last, printed without
  // its leading zero.
  EXPECT_EQ(scaleNumber(a, 0, false), u".120");
  EXPECT_EQ(scaleNumber(a, 10, false), u".970");
  AxisScale b{0, 750, 1, 0, 75, 0};
  EXPECT_EQ(scaleNumber(b, 0, false), u"   0");
  EXPECT_EQ(scaleNumber(b, 10, false), u" 750");
  AxisScale c{-10, 10, 1, -100, 20, 1};
  // With false the text is cut to four characters, so -10.0 loses its last digit but keeps the
  // point.
  EXPECT_EQ(scaleNumber(c, 0, false), u"-10.");
  EXPECT_EQ(scaleNumber(c, 0, true), u"-10.0");
}

}  // namespace
}  // namespace korva::presentation
