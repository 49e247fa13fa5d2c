/*
 * Carries out the Canvas operations on a QPainter. The setters keep the pen, brush and font here
 * and pass them to the painter as well. Thin solid lines on a raster device are plotted by this
 * class, and other lines are left to Qt. A plotted drawing starts with beginPixels(), which
 * chooses between runs and single points, gathers pixels through plot() or plotColumn(), and must
 * end with flushPixels(), or the last ones stay undrawn.
 */
#include "korva/gui/qt_canvas.h"

#include <algorithm>

#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QPaintEngine>
#include <QString>

namespace korva::gui {

namespace {

Qt::PenStyle qtStyle(PenStyle style) {
  switch (style) {
    case PenStyle::Solid: return Qt::SolidLine;
    case PenStyle::Dash: return Qt::DashLine;
    case PenStyle::Dot: return Qt::DotLine;
    case PenStyle::DashDot: return Qt::DashDotLine;
    case PenStyle::DashDotDot: return Qt::DashDotDotLine;
    case PenStyle::Null: return Qt::NoPen;
  }
  // Reached only by a value outside the enumeration, which is drawn solid.
  return Qt::SolidLine;
}

// Right and bottom are exclusive; an aliased QPainter outline covers width+1 pixels.
QRect outlineRect(const Rect& r) { return QRect(r.left, r.top, r.width() - 1, r.height() - 1); }

}  // namespace

QtCanvas::QtCanvas(QPainter& painter, Size deviceSize, bool printer)
    : painter_(painter),
      size_(deviceSize),
      printer_(printer),
      raster_(painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster) {
  painter_.setRenderHint(QPainter::Antialiasing, false);
  painter_.setRenderHint(QPainter::TextAntialiasing, true);
  // These two calls bring the painter in line with the font and brush kept here.
  setFont(Font{});
  setBrush(brush_);
}

QPen QtCanvas::qtPen() const {
  QPen pen(toQColor(pen_.color));
  pen.setStyle(qtStyle(pen_.style));
  // Width 0 becomes 1 as well; Qt would take 0 as a cosmetic pen that ignores scaling.
  if (pen_.width <= 1) {
    pen.setWidth(1);
    // Square caps let the same pen plot single pixels; styled lines keep their pattern's ends.
    pen.setCapStyle(pen_.style == PenStyle::Solid ? Qt::SquareCap : Qt::FlatCap);
  } else {
    pen.setWidth(pen_.width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
  }
  return pen;
}

void QtCanvas::setPen(const Pen& pen) {
  pen_ = pen;
  painter_.setPen(qtPen());
}

void QtCanvas::setBrush(const Brush& brush) {
  brush_ = brush;
  painter_.setBrush(brush.hollow ? QBrush(Qt::NoBrush) : QBrush(toQColor(brush.color)));
}

void QtCanvas::setFont(const Font& font) {
  QFont f = font.fixedPitch ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont();
  // A fixed-pitch request keeps the system's monospace family: the faces the core names
  // ("SYSTEM FONT") are not installed here, and a fallback for them is proportional.
  if (!font.face.empty() && !font.fixedPitch) f.setFamily(toQString(font.face));
  f.setWeight(static_cast<QFont::Weight>(std::clamp(font.weight, 1, 1000)));
  f.setItalic(font.italic);
  // The sign is dropped, so -16 and 16 ask for the same cell. Height 0 leaves the font's default
  // size.
  const int cell = font.height < 0 ? -font.height : font.height;
  if (cell > 0) {
    // The height is the character cell (ascent + descent), as the layouts expect.
    f.setPixelSize(cell);
    // Shrinks a font that comes out taller than its cell: for a cell of 16 that measures 19, the
    // new size is 16 * 16 / 19 = 13. A font that measures smaller is not enlarged.
    const int measured = QFontMetrics(f, painter_.device()).height();
    if (measured > cell) f.setPixelSize(std::max(1, cell * cell / measured));
  }
  font_ = f;
  escapement_ = font.escapement;
  painter_.setFont(font_);
}

void QtCanvas::setBackground(Color color, bool opaque) {
  background_ = color;
  opaque_ = opaque;
}

bool QtCanvas::plotsPixels() const { return raster_ && pen_.style == PenStyle::Solid && pen_.width <= 1; }

// With runs on, a pixel either joins the current run or causes it to be filled and starts a new
// one. After the column (5,10) to (5,12), pixel (5,13) extends it, while (6,13) fits neither way
// and begins the next run.
void QtCanvas::plot(Point p) {
  if (runs_) {
    if (haveRun_) {
      // The right and bottom of a QRect are inclusive. A run of one pixel has l == r and t == b,
      // so it may still grow in either direction.
      const int l = run_.left(), r = run_.right(), t = run_.top(), b = run_.bottom();
      // A pixel of the run, or one that extends it at an end, joins it.
      if (l == r && p.x == l && p.y >= t - 1 && p.y <= b + 1) {
        if (p.y < t) run_.setTop(p.y);
        else if (p.y > b) run_.setBottom(p.y);
        return;
      }
      if (t == b && p.y == t && p.x >= l - 1 && p.x <= r + 1) {
        if (p.x < l) run_.setLeft(p.x);
        else if (p.x > r) run_.setRight(p.x);
        return;
      }
      fillRun();
    }
    run_ = QRect(p.x, p.y, 1, 1);
    haveRun_ = true;
    return;
  }
  pixels_.append(QPoint(p.x, p.y));
  // A curve of millions of points is plotted in pieces, not gathered whole.
  if (pixels_.size() >= 65536) flushPixels();
}

// Both ends are inclusive, with top <= bottom. A column that overlaps the run or touches it is
// merged: 13..20 joins a run of 10..12 in the same x. It does not look at runs_, so the caller
// must.
void QtCanvas::plotColumn(int x, int top, int bottom) {
  if (haveRun_) {
    if (run_.left() == x && run_.right() == x && top <= run_.bottom() + 1 && bottom >= run_.top() - 1) {
      run_.setTop(std::min(top, run_.top()));
      run_.setBottom(std::max(bottom, run_.bottom()));
      return;
    }
    fillRun();
  }
  run_ = QRect(QPoint(x, top), QPoint(x, bottom));
  haveRun_ = true;
}

void QtCanvas::fillRun() {
  painter_.fillRect(run_, runColor_);
  haveRun_ = false;
}

// Runs carry their own colour, while gathered points are drawn with the painter's current pen.
void QtCanvas::flushPixels() {
  if (haveRun_) fillRun();
  if (!pixels_.isEmpty()) {
    painter_.drawPoints(pixels_.constData(), static_cast<int>(pixels_.size()));
    pixels_.clear();
  }
}

void QtCanvas::beginPixels() {
  // Decided for each drawing: the painter's mode or transform may change between them. The
  // pen's colour is opaque.
  runs_ = painter_.compositionMode() == QPainter::CompositionMode_SourceOver &&
          painter_.worldTransform().type() <= QTransform::TxTranslate;
  runColor_ = toQColor(pen_.color);
}

// A null pen only moves the current point. A plotted line leaves out its end pixel, so a line
// continued from there does not plot the joint twice.
void QtCanvas::lineTo(Point p) {
  if (pen_.style != PenStyle::Null) {
    if (plotsPixels()) {
      beginPixels();
      drawLinePixels(current_, p, [this](Point q) { plot(q); });
      flushPixels();
    } else {
      painter_.drawLine(QPoint(current_.x, current_.y), QPoint(p.x, p.y));
    }
  }
  current_ = p;
}

// Starts at the first point, not at the current one, and leaves the current point at the last. A
// single point draws nothing but still moves it; an empty list changes nothing.
void QtCanvas::polyline(std::span<const Point> points) {
  if (points.empty()) return;
  if (pen_.style != PenStyle::Null && points.size() > 1) {
    if (plotsPixels()) {
      beginPixels();
      for (std::size_t i = 1; i < points.size(); ++i) {
        // Going down from y 10 to 14 gives the column 10..13, going up from 14 to 10 gives 11..14;
        // the end is left out both times. Two equal points go to drawLinePixels, which plots
        // nothing for them.
        const Point a = points[i - 1], b = points[i];
        // A vertical segment is a column of pixels (its end left out): most of a zoomed-out curve.
        if (runs_ && a.x == b.x && a.y != b.y) plotColumn(a.x, b.y > a.y ? a.y : b.y + 1, b.y > a.y ? b.y - 1 : a.y);
        else drawLinePixels(a, b, [this](Point q) { plot(q); });
      }
      flushPixels();
    } else {
      // Drawn in one call, so that joins and dash patterns carry on across the corners.
      QVector<QPoint> path;
      path.reserve(static_cast<qsizetype>(points.size()));
      for (Point q : points) path.append(QPoint(q.x, q.y));
      painter_.drawPolyline(path.constData(), static_cast<int>(path.size()));
    }
  }
  current_ = points.back();
}

void QtCanvas::rectangle(const Rect& r) {
  if (r.empty()) return;
  // The fill covers the whole rectangle and the outline is drawn over its edge pixels, so the fill
  // has to come first.
  if (!brush_.hollow) painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), toQColor(brush_.color));
  if (pen_.style == PenStyle::Null) return;
  if (plotsPixels()) {
    beginPixels();
    // The corners are the last pixels inside: left 0 and right 4 give x 0 and 3. Each edge omits
    // its end, which the next edge plots as its start, so the path must return to the first
    // corner.
    const Point corners[] = {{r.left, r.top}, {r.right - 1, r.top}, {r.right - 1, r.bottom - 1},
                             {r.left, r.bottom - 1}, {r.left, r.top}};
    for (int i = 1; i < 5; ++i)
      drawLinePixels(corners[i - 1], corners[i], [this](Point q) { plot(q); });
    // In a rectangle of one pixel all four edges have no length, and this is what draws it.
    if (r.width() == 1 || r.height() == 1) plot({r.right - 1, r.bottom - 1});
    flushPixels();
    return;
  }
  painter_.save();
  // The inside is already filled, so the brush is switched off for the outline and brought back by
  // restore().
  painter_.setBrush(Qt::NoBrush);
  painter_.drawRect(outlineRect(r));
  painter_.restore();
}

void QtCanvas::fillRect(const Rect& r, Color color) {
  if (!r.empty()) painter_.fillRect(QRect(r.left, r.top, r.width(), r.height()), toQColor(color));
}

void QtCanvas::ellipse(const Rect& r) {
  if (r.empty()) return;
  painter_.drawEllipse(outlineRect(r));
}

// Filling a 1 by 1 rectangle leaves the painter's pen out of it.
void QtCanvas::setPixel(Point p, Color color) { painter_.fillRect(QRect(p.x, p.y, 1, 1), toQColor(color)); }

// The origin is moved to p, so alignment offsets are relative to it and the text turns around it.
void QtCanvas::textOut(Point p, std::u16string_view text) {
  if (text.empty()) return;
  const QString s = toQString(text);
  const QFontMetrics fm(font_, painter_.device());
  const int width = fm.horizontalAdvance(s);
  int x = 0;
  // The full mask is compared, and before the right flag, so an alignment sharing only some bits
  // with the centre value is not taken for it.
  if ((align_ & AlignCenter) == AlignCenter) x = -width / 2;
  else if (align_ & AlignRight) x = -width;
  // The distance from p down to the baseline: with ascent 12 and descent 3 it is 12 for top, 0 for
  // baseline and -3 for bottom alignment.
  int baseline = fm.ascent();
  if ((align_ & AlignBaseline) == AlignBaseline) baseline = 0;
  else if (align_ & AlignBottom) baseline = -fm.descent();
  painter_.save();
  painter_.translate(p.x, p.y);
  // The escapement is in tenths of a degree, counterclockwise, while QPainter turns clockwise: 900
  // becomes -90.
  if (escapement_ != 0) painter_.rotate(-escapement_ / 10.0);
  // Filled after the rotation, so it turns with the text, and before the text, which it would
  // otherwise cover.
  if (opaque_) painter_.fillRect(QRect(x, baseline - fm.ascent(), width, fm.height()), toQColor(background_));
  painter_.setPen(toQColor(textColor_));
  painter_.drawText(QPoint(x, baseline), s);
  painter_.restore();
}

// Measures the text unrotated; the escapement plays no part.
Size QtCanvas::textExtent(std::u16string_view text) {
  const QFontMetrics fm(font_, painter_.device());
  return {fm.horizontalAdvance(toQString(text)), fm.height()};
}

void QtCanvas::focusRect(const Rect& r) {
  if (r.empty()) return;
  painter_.save();
  if (raster_) {
    // Every other pixel inverted, so drawing it twice takes it away again.
    painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    // XOR with white flips the colour bits of a pixel, and a second pass flips them back.
    painter_.setPen(QPen(Qt::white, 1));
    QVector<QPoint> dots;
    auto dot = [&](int x, int y) {
      // The pattern follows absolute coordinates, so the same rectangle hits the same pixels each
      // time.
      if (((x + y) & 1) == 0) dots << QPoint(x, y);
    };
    // The rows take the corners and the columns below skip them. Together with the checks for
    // height and width above 1 this keeps a pixel from being inverted twice, which would cancel
    // it.
    for (int x = r.left; x < r.right; ++x) {
      dot(x, r.top);
      if (r.height() > 1) dot(x, r.bottom - 1);
    }
    for (int y = r.top + 1; y < r.bottom - 1; ++y) {
      dot(r.left, y);
      if (r.width() > 1) dot(r.right - 1, y);
    }
    painter_.drawPoints(dots.constData(), static_cast<int>(dots.size()));
  } else {
    // Nothing is inverted here, so drawing it again does not remove it.
    painter_.setPen(QPen(Qt::gray, 0, Qt::DotLine));
    painter_.setBrush(Qt::NoBrush);
    painter_.drawRect(outlineRect(r));
  }
  painter_.restore();
}

void QtCanvas::drawImage(const Rect& dest, const Image& image) {
  // The product is formed in size_t because it could overflow an int. A buffer too short for the
  // stated size draws nothing.
  if (dest.empty() || image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height))
    return;
  // QImage uses the buffer in place without copying; that holds because the image outlives this
  // call. Rows are packed at four bytes a pixel.
  const QImage source(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                      image.width * 4, QImage::Format_ARGB32);
  painter_.drawImage(QRect(dest.left, dest.top, dest.width(), dest.height()), source);
}

void QtCanvas::setClip(std::optional<Rect> clip) {
  // Replaces the former clip rather than intersecting with it.
  if (clip) painter_.setClipRect(QRect(clip->left, clip->top, clip->width(), clip->height()));
  else painter_.setClipping(false);
}

}  // namespace korva::gui
