// What a window that shows a graph keeps: the fields taken from the description and the
// measurement when the graph was shown, the loaded values, the ranges and the axis scales.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "korva/geometry.h"
#include "korva/presentation/min_max_pyramid.h"

namespace korva::presentation {

inline constexpr int GraphCurves = 12;
inline constexpr int ZoomLevels = 6;
inline constexpr int MaxZoomLevel = ZoomLevels - 1;
inline constexpr int MaxSpotMarks = 10;

// One axis of one curve at one zoom level, in scaled units (values × factor).
struct AxisScale {
  float min = 0.0f;
  float max = 0.0f;
  float factor = 1.0f;          // power of 1000
  std::int16_t firstMark = 0;   // min in units of 10^-decimals
  std::int16_t step = 0;        // one of the ten divisions, in units of 10^-decimals
  std::int16_t decimals = 0;
  bool operator==(const AxisScale&) const = default;
};

struct CurveScales {
  AxisScale x, y;
};

struct ValueRange {
  float min = 1e8f;
  float max = -1e8f;
  bool operator==(const ValueRange&) const = default;
};

// The values of one loaded series: per scan the x value, then one value per curve.
struct LoadedSeries {
  std::vector<float> values;  // records of (curves + 1) floats, one after the other
  int curves = 0;
  // Whether the x values never decrease: the renderer then finds the visible part by search.
  bool xAscending = false;
  // Per curve, the envelope the renderer reduces a zoom to; built when the series is loaded.
  std::vector<MinMaxPyramid> pyramids;

  std::size_t records() const { return curves + 1 > 0 ? values.size() / (curves + 1) : 0; }
  std::size_t sizeBytes() const { return values.size() * sizeof(float); }
  bool empty() const { return values.empty(); }
  float x(std::size_t record) const { return values[record * (curves + 1)]; }
  float y(std::size_t record, int curve) const { return values[record * (curves + 1) + 1 + curve]; }
};

struct GraphCurve {
  char16_t letter = 0;       // of the formula when it is shorter than 4 characters, else 'B'
  std::uint8_t number = 0;
  bool labelShown = true;
  std::u16string label;
  std::u16string unit;       // from the load
  std::uint8_t colour = 0;
  std::uint32_t style = 0;
  std::uint32_t width = 1;
};

enum LabelFlags : std::uint8_t { LabelUnits = 1, LabelHideCurves = 2 };

struct GraphWindow {
  std::uint8_t legendMode = 1;  // 0 none, 1 standard, 2 annotation
  std::uint8_t labelFlags = 0;
  bool zeroLine = false;
  std::uint8_t gridLines = 10;
  std::uint32_t scanInterval = 0;
  std::uint8_t headerFlags = 0;
  std::uint16_t fileDate = 0x21;  // MS-DOS packed: 1980-01-01
  std::uint16_t fileTime = 0;
  std::u16string title;
  char16_t xLetter = u't';
  std::u16string xLabel;
  int curveCount = 0;
  std::array<GraphCurve, GraphCurves> curves{};
  bool newFormat = false;
  std::u16string comment;
  std::uint16_t internalMark = 0;
  std::uint8_t formatLetter = 'W';

  std::u16string descriptionName;
  std::u16string dataFileName;  // shown in the information line
  std::u16string overlayFileName;
  std::uint8_t overlayFormatLetter = 'W';
  std::uint8_t overlayHeaderKind = 0;  // 1: the overlay file has a current-style header
  float overlayShift = 0.0f;           // added to every x of the overlay, in axis units
  bool zoomed = false;
  bool smoothed = false;
  // Set by the drawing: interactions need the plot rectangle of the picture on the screen.
  bool drawn = false;
  // Spot marks: records (0-based, in buffer order) drawn as numbered lines when shown.
  std::uint16_t spotMarkCount = 0;
  std::array<std::uint32_t, MaxSpotMarks> spotMarks{};
  bool marksShown = false;

  LoadedSeries main;
  LoadedSeries overlay;
  // Ranges collected while the main series was loaded: x, then each curve.
  ValueRange xRange;
  std::array<ValueRange, GraphCurves> ranges{};

  int zoomLevel = 0;
  std::array<std::array<CurveScales, ZoomLevels>, GraphCurves> scales{};
  Rect plot{};      // set by every drawing
  Size noteCell{};  // the notes' character cell of the last drawing

  const AxisScale& xScale() const { return scales[0][zoomLevel].x; }
  const AxisScale& yScale(int curve) const { return scales[curve][zoomLevel].y; }
};

// The letter and number a curve or the x axis shows for its formula: 'B' for a computed one.
struct CurveKey {
  char16_t letter = u'B';
  std::uint8_t number = 0;
};
CurveKey curveKey(std::u16string_view formula);

struct GraphDescription;
// The graph state a description gives a window: title, x letter and label, and the first
// `curves` curves with their keys, labels (all shown), colours, styles and widths.
void takeDescription(GraphWindow& w, const GraphDescription& d, int curves);

}  // namespace korva::presentation
