// Drawing a graph window: plot area, frame, grid, zero line, labels, scale numbers, title,
// information line and the curves. One entry for the screen, the printer and image export.
#pragma once

#include <array>
#include <span>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/presentation/graph_options.h"
#include "korva/presentation/graph_window.h"
#include "korva/presentation/workspace.h"

namespace korva::presentation {

// The 16 curve colours.
extern const std::array<Color, 16> CurveColours;

struct PaintParams {
  Rect window;            // the window rectangle L, T, R, B
  int layoutAreaHeight = 400;
  int layout = 1;
  int windowIndex = 0;
  bool colours = true;       // "Use colours"; off: everything black
  bool symbols = false;      // mark curves with symbols
  bool fourDigits = false;
  bool showDate = false;
  int printPenWidth = 0;     // 0..2
  // The language's marks of the information line: zoomed, smoothed, both.
  std::u16string zoomMark = u"(Z)", smoothMark = u"(S)", bothMark = u"(Z/S)";
};

// The fixed-pitch font of graphs and text windows, by cell height.
Font graphFont(int height);
// The scale of all fonts of the workspace, from the layout area's height.
double fontScale(int layoutAreaHeight);

// The fonts and metrics of one drawing.
struct GraphMetrics {
  double s = 1.0;  // scale of the fonts from the layout area height
  Font main, small, vertical;
  int h = 10;      // line height: the main font height
  int c = 8;       // width of "1"
  int penWidth = 1;
};
GraphMetrics graphMetrics(Canvas& canvas, const PaintParams& p);

// The plot rectangle and the cell size of the grid (of 10 divisions: doubled for 20 lines).
struct PlotArea {
  Rect plot;
  int cellWidth = 0, cellHeight = 0;
  int labelsShown = 0;
  int legendColumns = 1;
  bool valid() const { return cellWidth > 0; }
};
PlotArea computePlotArea(const GraphWindow& w, const PaintParams& p, const GraphMetrics& m);

// An overlay series is drawn (its buffer stays loaded after "Remove" until it is replaced).
bool hasOverlay(const GraphWindow& w);

// Draws everything; returns the plot rectangle the window keeps for the mouse.
Rect drawGraph(Canvas& canvas, const GraphWindow& w, const PaintParams& p);

// The options part of the paint parameters.
PaintParams paintOptions(const GraphOptions& options, const lang::Language& language);

// The renderer of graph windows for the workspace's paint sequence; `options` gives the
// paint parameters of the moment (the window's geometry is filled in per window).
WindowRenderer graphRenderer(std::function<PaintParams()> options);

// Draw symbol: 0 none, 1 square, 2 triangle up, 3 circle, 4 cross, 5 filled square,
// 6 filled triangle down, 7 diamond. Half size 2 on the screen, 12 on a printer page.
void drawSymbol(Canvas& canvas, Point at, int symbol, bool printer);

// The device points of one curve, reduced to what changes the picture: per pixel column the
// first, lowest, highest and last point. A 1-pixel line through them covers exactly the
// pixels of the line through every record.
struct CurveMapping {
  double x0 = 0, xPerPixel = 1, xFactor = 1, xShift = 0;
  double y0 = 0, yPerPixel = 1, yFactor = 1;
  int left = 0, right = 0, bottom = 0;
  bool timeAxis = false;
  double timeLimit = 0;
};
void curvePoints(const LoadedSeries& series, int curve, const CurveMapping& map, std::vector<Point>& out);
// The same in two steps: the records of each pixel column (x alone decides them, so the
// curves of one series share them), then one curve's points.
struct ColumnRuns {
  std::vector<std::size_t> starts;  // the first record of each column, then the end
  std::vector<int> columns;
};
void columnRuns(const LoadedSeries& series, const CurveMapping& map, ColumnRuns& runs);
void curvePoints(const LoadedSeries& series, int curve, const CurveMapping& map, const ColumnRuns& runs,
                 std::vector<Point>& out);

}  // namespace korva::presentation
