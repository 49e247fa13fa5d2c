/*
 * Paints small pictures through QtCanvas and compares them pixel by pixel with sets of
 * coordinates. The line routine drawLinePixels is first checked against tables written by hand;
 * the tests of curves then use it to compute the pixels they expect. Rectangles, clipping, text
 * and images are checked by exact colours and by counts that account for the picture's pixels or
 * by the edges of the drawn area. Dotted and wide pens are checked by counting pixels on one row
 * or column, and PDF output only by the file it leaves.
 */
#include "korva/gui/qt_canvas.h"

#include <QFile>
#include <QImage>
#include <QPdfWriter>
#include <QPainter>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "korva/test_support.h"

using namespace korva;
using korva::gui::QtCanvas;

namespace {

// Includes the opaque alpha byte, because QImage::pixel returns it as 0xFF for a Format_RGB32
// image; without it no comparison would match.
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// A white image painted by `draw` through a QtCanvas.
template <typename Draw>
QImage paint(int w, int h, Draw draw) {
  QImage image(w, h, QImage::Format_RGB32);
  // A new QImage has undefined contents, and the tests count untouched pixels as white.
  image.fill(Qt::white);
  {
    // The block ends the canvas first and the painter after it, so the canvas can still use a live
    // painter while it is destroyed, and the image is returned only when nothing paints on it any
    // more.
    QPainter painter(&image);
    QtCanvas canvas(painter, {w, h}, false);
    draw(canvas);
  }
  return image;
}

// Only exact matches count. A pixel blended by smoothing belongs to neither the black nor the
// white set, which is how the counts below notice it.
std::set<std::pair<int, int>> pixelsOf(const QImage& image, QRgb colour) {
  std::set<std::pair<int, int>> out;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == colour) out.insert({x, y});
  return out;
}

// The expected pixels of a line from a to b, without b. They come from the routine the canvas test
// file checks against fixed tables, so an error there should show in that test first.
std::set<std::pair<int, int>> linePixels(Point a, Point b) {
  std::set<std::pair<int, int>> out;
  gui::drawLinePixels(a, b, [&](Point p) { out.insert({p.x, p.y}); });
  return out;
}

}  // namespace

// The tables fix direction, rounding and the missing end point.
TEST(DrawLinePixels, ClassicPixelsWithoutTheEndPoint) {
  struct Case {
    Point from, to;
    std::vector<std::pair<int, int>> pixels;
  };
  // The longer axis advances by one pixel at a time and the other is rounded. From (0,0) to (4,2)
  // y runs through 0, 0.5, 1, 1.5 and gives 0, 1, 1, 2. From (0,0) to (1,5) x runs through 0, 0.2,
  // 0.4, 0.6, 0.8 and gives 0, 0, 0, 1, 1. Equal points give no pixel.
  const Case cases[] = {
      {{0, 0}, {4, 0}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
      {{0, 0}, {0, -3}, {{0, 0}, {0, -1}, {0, -2}}},
      {{0, 0}, {3, 3}, {{0, 0}, {1, 1}, {2, 2}}},
      // The minor step falls on the exact half: rounded away from the start.
      {{0, 0}, {4, 2}, {{0, 0}, {1, 1}, {2, 1}, {3, 2}}},
      {{0, 0}, {-4, 2}, {{0, 0}, {-1, 1}, {-2, 1}, {-3, 2}}},
      {{5, 5}, {5, 5}, {}},
      {{0, 0}, {1, 5}, {{0, 0}, {0, 1}, {0, 2}, {1, 3}, {1, 4}}},
  };
  for (const auto& c : cases) {
    // A vector and not a set, so the order of the pixels and any repeated pixel count as well.
    std::vector<std::pair<int, int>> got;
    gui::drawLinePixels(c.from, c.to, [&](Point p) { got.push_back({p.x, p.y}); });
    EXPECT_EQ(got, c.pixels) << c.from.x << "," << c.from.y << " -> " << c.to.x << "," << c.to.y;
  }
}

TEST(QtCanvas, OnePixelLinesPlotExactlyTheirPixelsInPieces) {
  // The segments are in turn flat, steep downwards, level, steep upwards and exactly diagonal (19
  // by 19), so both choices of the longer axis occur.
  const std::vector<Point> curve = {{2, 3}, {17, 9}, {18, 30}, {40, 30}, {41, 2}, {60, 21}};
  auto whole = paint(64, 40, [&](Canvas& c) {
    c.setPen({PenStyle::Solid, 1, {0, 0, 0}});
    c.polyline(curve);
  });
  std::set<std::pair<int, int>> expected;
  // Each segment leaves out its end, but the next one starts there, so the joints are covered and
  // only the last point of the curve stays empty.
  for (std::size_t i = 1; i < curve.size(); ++i) expected.merge(linePixels(curve[i - 1], curve[i]));
  EXPECT_EQ(pixelsOf(whole, kBlack), expected);
  EXPECT_FALSE(expected.count({60, 21})) << "end point left out";

  // The same curve segment by segment, and in pieces of a polyline: the same pixels.
  auto pieces = paint(64, 40, [&](Canvas& c) {
    c.setPen({PenStyle::Solid, 1, {0, 0, 0}});
    // The two lineTo calls end at curve[2], and the polyline begins at that same point. If a piece
    // plotted its own end point, (60,21) would turn black and the pictures would differ.
    c.moveTo(curve[0]);
    c.lineTo(curve[1]);
    c.lineTo(curve[2]);
    c.polyline(std::span(curve).subspan(2));
  });
  EXPECT_EQ(pieces, whole);
}

TEST(QtCanvas, LongCurvesKeepEveryPixel) {
  // About 80000 pixels: more than the canvas gathers before it plots them.
  std::vector<Point> zigzag;
  // The points alternate between row 0 and row 399. Each of the 199 segments has 399 pixels, 79401
  // together.
  for (int x = 0; x < 200; ++x) zigzag.push_back({x, x % 2 ? 399 : 0});
  auto image = paint(200, 400, [&](Canvas& c) {
    c.setPen({PenStyle::Solid, 1, {0, 0, 0}});
    c.polyline(zigzag);
  });
  std::set<std::pair<int, int>> expected;
  std::size_t plotted = 0;
  for (std::size_t i = 1; i < zigzag.size(); ++i) {
    auto segment = linePixels(zigzag[i - 1], zigzag[i]);
    // Counted before merge, which moves the pixels out of `segment` and would leave too small a
    // number.
    plotted += segment.size();
    expected.merge(segment);
  }
  // Keeps the test meaningful: with a smaller curve it could pass without ever filling what the
  // canvas gathers.
  ASSERT_GT(plotted, 70000u);
  EXPECT_EQ(pixelsOf(image, kBlack), expected);
}

// A zoomed-out curve: in each column the line goes up and down over itself (first, max, min,
// last), columns touch and overlap, some segments have no length. Plotted as runs of
// rows and columns, it keeps exactly the pixels of its segments, inside a clip too.
TEST(QtCanvas, ColumnCurvesKeepExactlyTheirSegmentsPixels) {
  std::vector<Point> curve;
  for (int x = 1; x < 90; ++x) {
    // hi stays within 0..24 and lo within 35..58, so each column crosses the middle rows. For x =
    // 1 the values are 37, 11, 42 and 53: up from 37 to 11, then down over the same rows to 42 and
    // on to 53.
    const int first = (x * 37) % 60, hi = (x * 11) % 25, lo = 35 + (x * 7) % 24, last = (x * 53) % 60;
    for (Point p : {Point{x, first}, Point{x, hi}, Point{x, hi}, Point{x, lo}, Point{x, last}})
      if (curve.empty() || !(curve.back() == p)) curve.push_back(p);
    if (x % 9 == 0) curve.push_back({x + 3, last});  // a row, then back
  }
  // Columns on their own, down and up: their end pixels stay empty.
  const std::vector<std::vector<Point>> columns = {{{95, 5}, {95, 40}}, {{97, 40}, {97, 5}}, {{98, 20}, {98, 21}}};
  // Right and bottom of the clip lie outside it, so the clipped case shows columns 10..69 and rows
  // 12..49. The single columns at 95 to 98 then vanish entirely.
  struct Case {
    const char* what;
    std::optional<Rect> clip;
  } cases[] = {{"whole", std::nullopt}, {"clipped", Rect{10, 12, 70, 50}}};
  for (const Case& c : cases) {
    auto image = paint(100, 64, [&](Canvas& canvas) {
      canvas.setClip(c.clip);
      canvas.setPen({PenStyle::Solid, 1, {0, 0, 0}});
      canvas.polyline(curve);
      for (const auto& alone : columns) canvas.polyline(alone);
    });
    std::set<std::pair<int, int>> expected;
    auto segments = std::vector<std::pair<Point, Point>>{};
    for (std::size_t i = 1; i < curve.size(); ++i) segments.push_back({curve[i - 1], curve[i]});
    for (const auto& alone : columns) segments.push_back({alone[0], alone[1]});
    // The pixels are computed for the whole segment and filtered afterwards: a clip may hide part
    // of a line but must not shift the pixels that remain.
    for (const auto& [from, to] : segments)
      for (auto p : linePixels(from, to))
        if (!c.clip || (p.first >= c.clip->left && p.first < c.clip->right && p.second >= c.clip->top &&
                        p.second < c.clip->bottom))
          expected.insert(p);
    ASSERT_GT(expected.size(), 1000u) << c.what;
    EXPECT_EQ(pixelsOf(image, kBlack), expected) << c.what;
    // The picture has 100 * 64 = 6400 pixels. Black and white together must account for all of
    // them, so no blended colour has crept in.
    EXPECT_EQ(pixelsOf(image, kBlack).size() + pixelsOf(image, kWhite).size(), 6400u) << c.what;
  }
}

TEST(QtCanvas, RectanglesFillsAndPixels) {
  auto image = paint(20, 20, [](Canvas& c) {
    c.setPen({PenStyle::Solid, 1, {0, 0, 0}});
    c.setBrush({false, {255, 0, 0}});
    c.rectangle({2, 2, 8, 6});  // outline 2..7 x 2..5, red inside
    c.fillRect({10, 10, 12, 13}, {0, 0, 255});
    c.setPixel({15, 1}, {0, 255, 0});
    c.setPen({PenStyle::Null, 1, {}});
    c.setBrush({true, {}});
    c.rectangle({12, 2, 18, 8});  // invisible: no pen, hollow brush
  });
  std::set<std::pair<int, int>> outline;
  // Right and bottom are exclusive, so {2, 2, 8, 6} is 6 by 4 pixels. Its outline has 2 * 6 + 2 *
  // 4 - 4 = 16 pixels, as the corners belong to two sides, and 4 * 2 remain for the red inside.
  for (int x = 2; x < 8; ++x) outline.insert({{x, 2}, {x, 5}});
  for (int y = 2; y < 6; ++y) outline.insert({{2, y}, {7, y}});
  EXPECT_EQ(pixelsOf(image, kBlack), outline);
  EXPECT_EQ(pixelsOf(image, qRgb(255, 0, 0)).size(), 4u * 2u);
  EXPECT_EQ(pixelsOf(image, qRgb(0, 0, 255)), (std::set<std::pair<int, int>>{{10, 10}, {11, 10}, {10, 11}, {11, 11}, {10, 12}, {11, 12}}));
  EXPECT_EQ(pixelsOf(image, qRgb(0, 255, 0)), (std::set<std::pair<int, int>>{{15, 1}}));
  // Whatever is not named above must still be white: 400 - 16 - 8 - 6 - 1 = 369. The rectangle
  // without pen and brush would lower this number if it left a trace.
  EXPECT_EQ(pixelsOf(image, kWhite).size(), 20u * 20u - 16u - 8u - 6u - 1u);
}

TEST(QtCanvas, ClipAndFocusRectangle) {
  auto image = paint(20, 20, [](Canvas& c) {
    c.setClip(Rect{0, 0, 10, 20});
    c.fillRect({0, 0, 20, 20}, {0, 0, 0});
    c.setClip(std::nullopt);
    c.fillRect({15, 15, 16, 16}, {0, 0, 0});
  });
  // The first fill covers the whole picture but keeps only columns 0..9, 200 pixels. The single
  // pixel at (15,15) shows that nullopt really lifts the clip.
  EXPECT_EQ(pixelsOf(image, kBlack).size(), 10u * 20u + 1u);

  const Rect focus{3, 3, 11, 9};
  auto once = paint(20, 20, [&](Canvas& c) { c.focusRect(focus); });
  // Drawing it again must restore the picture, which only works if the pixels are inverted and not
  // painted in a colour.
  auto twice = paint(20, 20, [&](Canvas& c) {
    c.focusRect(focus);
    c.focusRect(focus);
  });
  auto inverted = pixelsOf(once, kBlack);
  EXPECT_FALSE(inverted.empty());
  for (auto [x, y] : inverted) {
    EXPECT_TRUE(x == focus.left || x == focus.right - 1 || y == focus.top || y == focus.bottom - 1) << x << "," << y;
    // Every inverted pixel has an even sum of picture coordinates, so the border is dotted and not
    // solid.
    EXPECT_EQ((x + y) % 2, 0);
  }
  EXPECT_EQ(pixelsOf(twice, kWhite).size(), 400u) << "a second focus rectangle removes the first";
}

TEST(QtCanvas, TextAlignmentOpaqueBackgroundAndExtent) {
  // Measuring paints nothing, so one pixel is enough for a device.
  QImage probe(1, 1, QImage::Format_RGB32);
  Size extent;
  {
    QPainter painter(&probe);
    QtCanvas canvas(painter, {1, 1}, false);
    canvas.setFont({.height = 20, .fixedPitch = true});
    extent = canvas.textExtent(u"MMMM");
  }
  EXPECT_GT(extent.cx, 0);
  EXPECT_LE(extent.cy, 20) << "the height is the whole character cell";
  EXPECT_GE(extent.cy, 16);

  // Right/bottom aligned opaque text: its background cell ends at the reference point.
  auto image = paint(200, 60, [&](Canvas& c) {
    c.setFont({.height = 20, .fixedPitch = true});
    c.setBackground({0, 0, 255}, true);
    c.setTextColor({255, 255, 255});
    // With this alignment the reference point lies just outside the lower right corner. A cell of
    // 48 by 20, for example, would cover columns 102..149 and rows 30..49.
    c.setTextAlign(AlignRight | AlignBottom);
    c.textOut({150, 50}, u"MMMM");
  });
  // The background shows where the cell lies; the white letters on it only make holes, so the
  // smallest and largest coordinates give its edges.
  auto cell = pixelsOf(image, qRgb(0, 0, 255));
  ASSERT_FALSE(cell.empty());
  int minX = 1000, maxX = -1, minY = 1000, maxY = -1;
  for (auto [x, y] : cell) {
    minX = std::min(minX, x), maxX = std::max(maxX, x), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  EXPECT_EQ(maxX, 149);
  EXPECT_EQ(minX, 150 - extent.cx);
  EXPECT_EQ(maxY, 49);
  EXPECT_EQ(minY, 50 - extent.cy);

  // Upright text (escapement 900) runs upwards from the reference point.
  auto upright = paint(60, 200, [&](Canvas& c) {
    // The escapement counts tenths of a degree, so 900 is a quarter turn. The text's width then
    // extends along y, which is why the top is compared with extent.cx.
    c.setFont({.height = 20, .fixedPitch = true, .escapement = 900});
    c.setBackground({0, 0, 255}, true);
    c.setTextAlign(AlignLeft | AlignTop);
    c.textOut({10, 150}, u"MMMM");
  });
  auto box = pixelsOf(upright, qRgb(0, 0, 255));
  ASSERT_FALSE(box.empty());
  int top = 1000, bottom = -1;
  for (auto [x, y] : box) top = std::min(top, y), bottom = std::max(bottom, y);
  EXPECT_EQ(bottom, 149);
  EXPECT_EQ(top, 150 - extent.cx);
}

TEST(QtCanvas, WidePensAndStylesGoThroughThePainter) {
  auto image = paint(40, 20, [](Canvas& c) {
    c.setPen({PenStyle::Dot, 1, {0, 0, 0}});
    c.moveTo({0, 2});
    c.lineTo({40, 2});
    c.setPen({PenStyle::Solid, 3, {0, 0, 0}});
    c.moveTo({5, 10});
    c.lineTo({35, 10});
  });
  int dotted = 0, wide = 0;
  // The line passes over all 40 columns of row 2, so a solid pen would give 40 black pixels. The
  // bounds leave the exact dot pattern open.
  for (int x = 0; x < 40; ++x) dotted += image.pixel(x, 2) == kBlack;
  // Cuts across the thick line in the middle, away from its ends, over more rows than it can fill;
  // exactly three may be black.
  for (int y = 7; y < 14; ++y) wide += image.pixel(20, y) == kBlack;
  EXPECT_GT(dotted, 5);
  EXPECT_LT(dotted, 35) << "dotted, not solid";
  EXPECT_EQ(wide, 3);
}

TEST(QtCanvas, ImagesAreScaledIntoTheirRectangle) {
  // One red and one green pixel side by side, enlarged to 4 by 2: columns 0 and 1 are red, 2 and 3
  // green. Pure red at (1,1), right beside the border, shows that the colours are not blended.
  Image picture{2, 1, {0xFFFF0000, 0xFF00FF00}};
  auto image = paint(10, 10, [&](Canvas& c) { c.drawImage({0, 0, 4, 2}, picture); });
  EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(1, 1), qRgb(255, 0, 0));
  EXPECT_EQ(image.pixel(3, 1), qRgb(0, 255, 0));
  EXPECT_EQ(image.pixel(4, 0), kWhite);
}

TEST(QtCanvas, PdfPagesDrawVectorsAndReportAPrinter) {
  test::TempDir dir;
  const QString file = QString::fromStdString((dir / "page.pdf").string());
  {
    // The block ends the painter and then the writer, which completes the PDF; the file is read
    // only after that.
    QPdfWriter pdf(file);
    QPainter painter(&pdf);
    QtCanvas canvas(painter, {pdf.width(), pdf.height()}, true);
    EXPECT_TRUE(canvas.isPrinter());
    canvas.setPen({PenStyle::Solid, 1, {0, 0, 0}});
    canvas.polyline(std::vector<Point>{{100, 100}, {900, 700}, {1500, 300}});
    canvas.setPen({PenStyle::DashDot, 3, {255, 0, 0}});
    canvas.rectangle({50, 50, 1000, 800});
    canvas.setFont({.height = 60});
    canvas.textOut({200, 900}, u"Druck 1,500 bar");
    canvas.focusRect({10, 10, 100, 100});
  }
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const QByteArray bytes = written.readAll();
  // The drawing calls have only to get through on a device without pixels to read back. What is
  // checked is that a PDF of more than a few bytes came out.
  EXPECT_TRUE(bytes.startsWith("%PDF"));
  EXPECT_GT(bytes.size(), 500);
}
