/*
 * Tests the histogram from the sorting of values into classes to the drawn bars, and the dialog
 * that sets its parameters. Counts lie in one flat array, a block of HistogramClasses for each
 * variable after the other. The drawing tests skip the counting: they store chosen counts in a
 * window and draw from that window alone, and a recording canvas then gives back the rectangles
 * and lines.
 */
#include "korva/tables/histogram.h"

#include <gtest/gtest.h>

#include <limits>

#include "korva/presentation/window_record.h"

using namespace korva;
using namespace korva::tables;
using Op = RecordingCanvas::Op;

TEST(HistogramClasses, EdgesOfTheBounds) {
  const ClassBounds b = classBounds(0, 0);  // both 0: 0 to 100
  EXPECT_EQ(b[0], 0.0f);
  EXPECT_EQ(b[HistogramClasses], 100.0f);
  // From 0 to 100 a class is 100 / 60 = 1.6667 wide. A value on an edge belongs to the class above
  // it, except that the upper bound 100 still counts in the last class, 59. Values outside the
  // bounds and NaN, which fails all ordered comparisons, give -1.
  const struct {
    float value;
    int cls;
  } cases[] = {{0, 0},     {1.6666f, 0}, {1.6667f, 1}, {50, 30}, {99.99f, 59}, {100, 59},
               {100.001f, -1}, {-0.001f, -1}, {std::numeric_limits<float>::quiet_NaN(), -1}};
  for (const auto& c : cases) EXPECT_EQ(classOf(b, c.value), c.cls) << c.value;
  // Six units over 60 classes make 0.1 for each, so 0 lies 3 / 0.1 = 30 classes above the lower
  // bound.
  const ClassBounds shifted = classBounds(-3, 3);
  EXPECT_EQ(classOf(shifted, -3), 0);
  EXPECT_EQ(classOf(shifted, 0), 30);
  EXPECT_EQ(classOf(shifted, 3), 59);
}

TEST(HistogramClasses, CountsEachVariableOverItsOwnBounds) {
  presentation::LoadedSeries s;
  s.curves = 2;  // records of x, curve 1, curve 2
  // Four records: (0, 0, 5), (1, 100, 7), (2, 100.001, 10) and (3, 1.6666, -1). Curve 1 is
  // therefore 0, 100, 100.001, 1.6666 and curve 2 is 5, 7, 10, -1.
  s.values = {0, 0, 5, 1, 100, 7, 2, 100.001f, 10, 3, 1.6666f, -1};
  const auto counts = countClasses(s, {1, 2}, {classBounds(0, 100), classBounds(0, 10)});
  ASSERT_EQ(counts.size(), 2u * HistogramClasses);
  EXPECT_EQ(counts[0], 2);   // 0 and 1.6666
  EXPECT_EQ(counts[59], 1);  // 100; 100.001 is not counted
  EXPECT_EQ(counts[HistogramClasses + 30], 1);  // 5
  // The second block has classes of 10 / 60, so 7 falls into class 7 x 6 = 42.
  EXPECT_EQ(counts[HistogramClasses + 42], 1);  // 7
  EXPECT_EQ(counts[HistogramClasses + 59], 1);  // 10; -1 is not counted
  // The sum covers the classes not looked at above: eight values less one outside the bounds in
  // each curve leave 6.
  float total = 0;
  for (float c : counts) total += c;
  EXPECT_EQ(total, 6);
}

namespace {

// Builds a window with one variable from 0 to 100. A test lists just the first counts it cares
// about, and the resize fills the other classes with 0.
presentation::PresentationWindow histogramWindow(int ranges, long yMin, long yMax, std::vector<float> counts) {
  HistogramData h;
  h.ranges = ranges;
  h.yMin = yMin;
  h.yMax = yMax;
  h.variables = {{u"p1", 0, 100, 1}};
  h.counts = std::move(counts);
  h.counts.resize(HistogramClasses, 0);
  h.fileName = u"RUN";
  presentation::PresentationWindow w;
  storeHistogram(w, h);
  return w;
}

std::vector<RecordingCanvas::Entry> bars(const RecordingCanvas& c) { return c.of(Op::Rectangle); }

}  // namespace

// What undo snapshots and archives keep: the window record image and the primary buffer.
TEST(HistogramWindow, StoredInTheWindowRecordAndBack) {
  const presentation::PresentationWindow shown = histogramWindow(20, -5, 250, {1, 2, 3});
  // This window gets nothing from `shown` but the record image and the primary bytes, so whatever
  // is read back below must have travelled in those two. The -5 also shows that the sign survives.
  presentation::PresentationWindow w;
  const auto image = presentation::encodeWindowRecord(shown);
  presentation::decodeWindowRecord(image, w);
  presentation::setPrimaryBytes(w, presentation::primaryBytes(shown));
  const HistogramData h = histogramOf(w);
  EXPECT_EQ(w.kind, presentation::WindowKind::Histogram);
  EXPECT_EQ(h.ranges, 20);
  EXPECT_EQ(h.yMin, -5);
  EXPECT_EQ(h.yMax, 250);
  ASSERT_EQ(h.variables.size(), 1u);
  EXPECT_EQ(h.variables[0].designation, u"p1");
  EXPECT_EQ(h.variables[0].upper, 100.0f);
  EXPECT_EQ(h.counts[2], 3.0f);
  EXPECT_EQ(h.fileName, u"RUN");
}

// A bar sums 60 / ranges classes; a sum above the y maximum is cut at the top with a roof,
// one not above the y minimum draws nothing.
TEST(HistogramWindow, BarsSumTheirClasses) {
  std::vector<float> counts(HistogramClasses, 0);
  // Five ranges take 60 / 5 = 12 classes each, so classes 0, 12 and 24 are the first of ranges 0,
  // 1 and 2.
  for (int c = 0; c < 12; ++c) counts[c] = 1;  // range 0 of 5: 12
  counts[12] = 600;                             // range 1: above the maximum
  counts[24] = 2;                               // range 2: not above the minimum of 2
  const Rect r{0, 0, 1000, 600};
  {
    RecordingCanvas canvas;
    const Rect plot = drawHistogram(canvas, histogramWindow(5, 2, 100, counts), r, {});
    const auto drawn = bars(canvas);
    // Only ranges 0 and 1 are drawn: range 2 just reaches the minimum, and ranges 3 and 4 are
    // empty.
    ASSERT_EQ(drawn.size(), 2u);
    // Pixels for each count: the y axis runs from 2 to 100, which is 98 counts.
    const double factor = double(plot.bottom - plot.top) / 98;
    EXPECT_EQ(drawn[0].rect.top, static_cast<int>(plot.bottom - (12 - 2) * factor));
    EXPECT_EQ(drawn[0].rect.bottom, plot.bottom);
    EXPECT_EQ(drawn[1].rect.top, plot.top);  // cut at the y maximum
    const int rw = (plot.right - plot.left) / 5;
    EXPECT_EQ(drawn[1].rect.left, plot.left + rw);
    // One pixel stays free between neighbouring bars.
    EXPECT_EQ(drawn[1].rect.right - drawn[1].rect.left, rw - 1);
    // The roof: two lines from the bar's corners up to its middle.
    const auto lines = canvas.of(Op::LineTo);
    // A LineTo entry holds its start and its end, so points[1] is where the line arrives. The peak
    // lies half a font height above the plot.
    const auto roof = std::find_if(lines.begin(), lines.end(), [&](const RecordingCanvas::Entry& e) {
      return e.points[1] == Point{drawn[1].rect.left + (rw - 1) / 2, plot.top - canvas.font.height / 2};
    });
    EXPECT_NE(roof, lines.end());
  }
  {
    RecordingCanvas canvas;
    drawHistogram(canvas, histogramWindow(30, 0, 100, counts), r, {});
    const auto drawn = bars(canvas);
    // 30 ranges of 2 classes: ranges 0 to 5 hold 2 each, range 6 the 600, range 12 the 2.
    ASSERT_EQ(drawn.size(), 8u);
  }
}

TEST(HistogramWindow, NarrowWindowShowsACross) {
  RecordingCanvas canvas;
  // 35 - 10 = 25 pixels cannot give each of the 30 ranges a pixel. The empty rectangle returned
  // says that there is no plot, and the two diagonals take its place.
  const Rect r{10, 20, 35, 300};
  EXPECT_EQ(drawHistogram(canvas, histogramWindow(30, 0, 100, {5}), r, {}), Rect{});
  const auto lines = canvas.of(Op::LineTo);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].points, (std::vector<Point>{{10, 20}, {35, 300}}));
  EXPECT_EQ(lines[1].points, (std::vector<Point>{{35, 20}, {10, 300}}));
  EXPECT_TRUE(bars(canvas).empty());
}

// Each variable has three controls in a row from VariableListFirst: its list, the lower and the
// upper bound, so +3 to +5 belong to the second variable. The script presses OK four times with
// something wrong, expects one message each time, and then corrects the input and is accepted.
TEST(HistogramDialog, ChecksBeforeTakingTheValues) {
  using Kind = DialogAction::Kind;
  HistogramSettings settings;
  std::vector<int> messages;
  HistogramDialogProcedure procedure(settings, {u"p1", u"Q2"}, {u"black", u"blue", u"green"},
                                     [&](int m) { messages.push_back(m); }, {});
  ScriptedDialog d(histogramParameterTemplate(), procedure);
  ASSERT_TRUE(d.start());
  EXPECT_TRUE(d.state(RangeRadioFirst).checked);
  EXPECT_EQ(d.state(YMaximumEdit).text, u"500");
  EXPECT_EQ(d.state(VariableListFirst).items.front(), u"---");
  EXPECT_EQ(d.state(VariableListFirst + 2).text, u"100.000");
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));  // no variable
  // Entry 0 is the "---" for no variable, so entry 2 is Q2, which is stored as curve 1.
  ASSERT_TRUE(d.apply({Kind::Select, VariableListFirst + 3, {}, 2}));
  ASSERT_TRUE(d.apply({Kind::Set, VariableListFirst + 4, u"50"}));
  // Equal bounds are refused too: the lower one must be truly smaller.
  ASSERT_TRUE(d.apply({Kind::Set, VariableListFirst + 5, u"50"}));
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));  // lower bound not below the upper
  ASSERT_TRUE(d.apply({Kind::Set, VariableListFirst + 5, u"80.5"}));
  ASSERT_TRUE(d.apply({Kind::Set, YMaximumEdit, u"12345678901"}));
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));  // more than 10 characters
  ASSERT_TRUE(d.apply({Kind::Set, YMaximumEdit, u"0"}));
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));  // minimum not below maximum
  EXPECT_FALSE(d.ended());
  EXPECT_EQ(messages, (std::vector<int>{HistogramNoVariable, HistogramBadValue, HistogramBadValue, HistogramBadValue}));
  EXPECT_EQ(settings.yMax, 500);  // nothing taken while the dialog stays
  ASSERT_TRUE(d.apply({Kind::Set, YMaximumEdit, u"40"}));
  ASSERT_TRUE(d.apply({Kind::Check, RangeRadioFirst + 3}));
  ASSERT_TRUE(d.apply({Kind::Press, IdOk}));
  EXPECT_EQ(d.result(), IdOk);
  EXPECT_EQ(settings.ranges, 30);
  EXPECT_EQ(settings.yMax, 40);
  // The first variable was left at "---", which is stored as -1. One variable is enough, and it
  // need not be the first.
  EXPECT_EQ(settings.variables[0].curve, -1);
  EXPECT_EQ(settings.variables[1].curve, 1);
  EXPECT_EQ(settings.variables[1].lower, 50.0f);
  EXPECT_EQ(settings.variables[1].upper, 80.5f);
  EXPECT_EQ(settings.variables[1].colour, 2);
}
