/*
 * Computes the axis scales of a graph for one zoom level and formats their labels. Limits come
 * from the data, from the manual settings or from what the zoom level already holds; they are
 * brought into a handy range by a factor and then divided into ten steps. Marks are integers: a
 * mark divided by 10^decimals is the scaled value, and dividing that by the factor gives data
 * units.
 */
#include "korva/presentation/scales.h"

#include <cmath>
#include <cstdlib>

#include "korva/text.h"

namespace korva::presentation {
namespace {

// Moves the larger magnitude into 0.1 to below 1000 in steps of a thousand: 0.05 becomes 50 with
// factor 1000. The test for m > 0 keeps an axis that is all zero from looping forever.
void normalise(AxisScale& a) {
  double m = std::max(std::fabs(a.min), std::fabs(a.max));
  // Each product is rounded to float once, so 3.5e6 becomes exactly 3.5.
  while (m >= 1000) {
    a.factor = static_cast<float>(a.factor * 0.001);
    a.min = static_cast<float>(a.min * 0.001);
    a.max = static_cast<float>(a.max * 0.001);
    m *= 0.001;
  }
  while (m > 0 && m < 0.1) {
    a.factor = static_cast<float>(a.factor * 1000.0);
    a.min = static_cast<float>(a.min * 1000.0);
    a.max = static_cast<float>(a.max * 1000.0);
    m *= 1000;
  }
}

int decimalsFor(const AxisScale& a, bool fourDigits) {
  const double m = std::max(std::fabs(a.min), std::fabs(a.max));
  if (!fourDigits) return m >= 100 ? 0 : m >= 10 ? 1 : m > 1 ? 2 : 3;
  return m >= 1000 ? 0 : m >= 100 ? 1 : m > 10 ? 2 : m > 1 ? 3 : 4;
}

int awayFromZeroTo5(int v) {
  if (v % 5 == 0) return v;
  return v > 0 ? (v / 5 + 1) * 5 : (v / 5 - 1) * 5;
}
// Rounds toward minus infinity, 12 to 10 and -12 to -15, so the first mark never rises above the
// minimum. The step rounds away from zero instead, so that the axis does not shrink.
int downTo5(int v) {
  if (v % 5 == 0) return v;
  return v > 0 ? v / 5 * 5 : (v / 5 - 1) * 5;
}

// Decimals, first mark and step, then min and max on ten whole divisions. False when the
// step is 0.
bool divide(AxisScale& a, bool isY, bool autoRounding, bool unzoomed, bool fourDigits) {
  const int d = decimalsFor(a, fourDigits);
  const double p = std::pow(10.0, d);
  // The minimum is a float: scaled in float, 0.12f x 1000 is 120, not 119.99999 that
  // truncates to the mark below.
  double v = static_cast<float>(a.min * p);
  v += v >= 0 ? 1e-6 : -1e-6;
  int first = static_cast<int>(std::trunc(v));
  double s = (double(a.max) - double(a.min)) / 10.0 * p;
  // A flat range at zoom 0 gets 1.01, which the next line turns into a step of 1.
  if (unzoomed && (isY ? s < 0.01 : s == 0)) s = 1.01;
  int step = static_cast<int>(s > 0 ? std::trunc(s + 0.9) : std::trunc(s - 0.9));
  // Taken before the rounding below, so a step that was 0 is still reported even after it is
  // raised to 5.
  const bool zero = step == 0;
  if (autoRounding) {
    if (isY && step == 0) step = 1;
    step = awayFromZeroTo5(step);
    first = downTo5(first);
  }
  const double oldMax = double(a.max) * p;
  // Lowering the first mark can leave the maximum uncovered. An x axis from 3.9 to 48.9 with one
  // decimal starts at 35 with step 45 and reaches 485, short of 489; step 50 then ends it at 53.5.
  if (step >= 0)  // a negative step would never catch up with the maximum
    while (oldMax > first + 10.0 * step) step += 5;
  a.decimals = static_cast<std::int16_t>(d);
  a.firstMark = static_cast<std::int16_t>(first);
  a.step = static_cast<std::int16_t>(step);
  a.min = static_cast<float>(first / p);
  a.max = static_cast<float>((first + 10.0 * step) / p);
  return !zero;
}

}  // namespace

int computeScales(GraphWindow& w, int zoom, const ScaleOptions& o, const ManualScaling& manual) {
  const bool fromPrevious = zoom > 0 && !o.recompute;
  const bool useManual = !o.automatic || o.recompute;
  const bool autoRounding = o.automatic && zoom == 0 && !o.recompute;
  bool stepZero = false;
  const int curves = std::max(w.curveCount, 1);
  // The x axis is curve 0's and is computed once, so a second curve does not scale it again.
  AxisScale& x = w.scales[0][zoom].x;
  // When zooming in, the limits are already in this level and only the factor is inherited, so
  // both levels use the same unit.
  if (fromPrevious) {
    x.factor = w.scales[0][zoom - 1].x.factor;
  } else {
    x.factor = 1.0f;
    if (useManual) {
      x.min = manual.x.min;
      x.max = manual.x.max;
    } else {
      x.min = w.xRange.min;
      x.max = w.xRange.max;
    }
    normalise(x);
  }
  stepZero |= !divide(x, false, autoRounding, zoom == 0, o.fourDigits);
  for (int j = 0; j < curves; ++j) {
    if (j > 0) w.scales[j][zoom].x = x;
    AxisScale& y = w.scales[j][zoom].y;
    if (fromPrevious) {
      y.factor = w.scales[j][zoom - 1].y.factor;
    } else {
      y.factor = 1.0f;
      if (useManual) {
        y.min = manual.y[j].min;
        y.max = manual.y[j].max;
      } else {
        y.min = w.ranges[j].min;
        y.max = w.ranges[j].max;
      }
      // Leaves room below negative data, in data units and therefore before normalise: -23 to 77
      // is lowered to -33, then to -43, and cut to -40.
      if (autoRounding && y.min < 0) {
        const float lowered = y.min - (y.max - y.min) / 10.0f;
        y.min = static_cast<float>(static_cast<int>(std::trunc(lowered) - 10) / 10 * 10);
      }
      normalise(y);
      if (autoRounding && y.min > 1) y.min = std::trunc(y.min);
    }
    stepZero |= !divide(y, true, autoRounding, zoom == 0, o.fourDigits);
  }
  if (stepZero) return 1;
  if (useManual) {
    for (int j = 0; j < curves; ++j) {
      const AxisScale& y = w.scales[j][zoom].y;
      // Rounding may have moved the maximum; more than 0.5 percent off counts as a mismatch, so a
      // wanted 200 accepts 199 to 201.
      const double wanted = manual.y[j].max;
      if (std::fabs(double(y.max) / y.factor - wanted) > 0.005 * std::fabs(wanted)) return ScaleMismatch;
    }
  }
  return 0;
}

// Gives the power of ten that undoes the factor: 0.001 yields 3 and 1000 yields -3. The bounds
// 0.999 and 1.001 absorb float rounding.
int scaleExponent(float factor) {
  double f = factor;
  int e = 0;
  if (f < 0.1 && f > 0) {
    while (f < 0.999) {
      f *= 1000;
      e += 3;
    }
  } else if (f > 10) {
    while (f > 1.001) {
      f /= 1000;
      e -= 3;
    }
  }
  return e;
}

// First mark 30, step 45 and one decimal give 12.0 for n = 2. Labels over four characters lose
// leading zeros, 0.125 becoming .125, and are then cut to four or five characters.
std::u16string scaleNumber(const AxisScale& a, int n, bool fourDigits) {
  const double value = (a.firstMark + double(n) * a.step) / std::pow(10.0, a.decimals);
  std::u16string text = format(u"%4.*f", static_cast<int>(a.decimals), value);
  while (text.size() > 4 && !text.empty() && text[0] == u'0') text.erase(0, 1);
  const std::size_t keep = fourDigits ? 5 : 4;
  if (text.size() > keep) text.resize(keep);
  return text;
}

}  // namespace korva::presentation
