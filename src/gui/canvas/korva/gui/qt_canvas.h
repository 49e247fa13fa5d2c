// korva::Canvas on a QPainter: a widget, a QImage, a printer or a PDF page.
#pragma once

#include <QColor>
#include <QPainter>
#include <QString>
#include <QVector>

#include "korva/canvas.h"

namespace korva::gui {

// The pixels of the classic line algorithm from `from` to `to`, the end point left out.
// Stateless: a segment's pixels depend on its two end points only, so a curve drawn in
// pieces is pixel-identical to the same curve drawn at once.
template <typename Plot>
void drawLinePixels(Point from, Point to, Plot&& plot) {
  const int dx = to.x - from.x, dy = to.y - from.y;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  const int sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
  const int steps = adx > ady ? adx : ady;
  // The minor coordinate of step i is the exact one rounded half away from the start.
  const long long twice = 2LL * steps;
  for (int i = 0; i < steps; ++i) {
    if (adx >= ady) {
      const int minor = static_cast<int>((2LL * i * ady + steps) / twice);
      plot(Point{from.x + sx * i, from.y + sy * minor});
    } else {
      const int minor = static_cast<int>((2LL * i * adx + steps) / twice);
      plot(Point{from.x + sx * minor, from.y + sy * i});
    }
  }
}

inline QColor toQColor(Color c) { return QColor(c.r, c.g, c.b); }
inline QString toQString(std::u16string_view text) {
  return QString(reinterpret_cast<const QChar*>(text.data()), static_cast<qsizetype>(text.size()));
}
inline std::u16string fromQString(const QString& text) {
  return std::u16string(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size()));
}

class QtCanvas final : public Canvas {
 public:
  // `painter` is already active on its device; `printer` marks printer and PDF pages.
  QtCanvas(QPainter& painter, Size deviceSize, bool printer);

  void setPen(const Pen& pen) override;
  void setBrush(const Brush& brush) override;
  void setFont(const Font& font) override;
  void setTextColor(Color color) override { textColor_ = color; }
  void setBackground(Color color, bool opaque) override;
  void setTextAlign(unsigned align) override { align_ = align; }

  void moveTo(Point p) override { current_ = p; }
  void lineTo(Point p) override;
  void polyline(std::span<const Point> points) override;
  void rectangle(const Rect& r) override;
  void fillRect(const Rect& r, Color color) override;
  void ellipse(const Rect& r) override;
  void setPixel(Point p, Color color) override;
  void textOut(Point p, std::u16string_view text) override;
  Size textExtent(std::u16string_view text) override;
  void focusRect(const Rect& r) override;
  void drawImage(const Rect& dest, const Image& image) override;
  void setClip(std::optional<Rect> clip) override;

  bool isPrinter() const override { return printer_; }
  Size deviceSize() const override { return size_; }

 private:
  // A 1-pixel solid pen on a raster device is plotted pixel by pixel.
  bool plotsPixels() const;
  void plot(Point p);
  void flushPixels();
  void fillRun();
  // The pixels (x, top..bottom) of a run-plotting drawing.
  void plotColumn(int x, int top, int bottom);
  void beginPixels();
  QPen qtPen() const;

  QPainter& painter_;
  Size size_;
  bool printer_;
  bool raster_;
  Pen pen_{};
  Brush brush_{};
  QFont font_;
  int escapement_ = 0;
  Color textColor_{};
  Color background_{255, 255, 255};
  bool opaque_ = false;
  unsigned align_ = AlignLeft | AlignTop;
  Point current_{};
  QVector<QPoint> pixels_;
  // Plotted pixels gathered into runs along one row or column, each filled as one rectangle:
  // with an opaque pen, plain painting and no scaling these are the same pixels as plotting
  // them one by one, at a fraction of the cost (a zoomed-out curve is mostly long columns).
  bool runs_ = false;
  bool haveRun_ = false;
  QRect run_;
  QColor runColor_;
};

}  // namespace korva::gui
