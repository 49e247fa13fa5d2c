/*
 * Builds toolbar icons, preferring the desktop theme's picture and otherwise drawing one with
 * QPainter. toolbarIcon tries the theme name, then its symbolic form, then hands the command's
 * drawing to pictogram, which runs it once for each size. Both ways go through addSize, so each
 * picture gets a faded partner for the disabled state. The drawings share one 16-unit grid and the
 * pen that pictogram sets.
 */
#include "korva/gui/toolbar_icons.h"

#include <functional>

#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "korva/app/command_table.h"

namespace korva::gui {

namespace {

using Draw = std::function<void(QPainter&)>;

constexpr int kSizes[] = {16, 24, 32, 48};

// A disabled command shows its picture grey and faded. The style's own disabled form only
// desaturates, which leaves a dark symbolic picture looking enabled.
QPixmap faded(const QPixmap& pixmap) {
  // Format_ARGB32 keeps colour and alpha independent, so the alpha can be cut without recomputing
  // the grey.
  QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      const int grey = qGray(line[x]);
      // Alpha falls to three tenths in whole numbers: 255 becomes 765 / 10 = 76, and 0 stays
      // transparent.
      line[x] = qRgba(grey, grey, grey, qAlpha(line[x]) * 3 / 10);
    }
  }
  QPixmap out = QPixmap::fromImage(image);
  // Both pictures need the same ratio to show at the same size on a scaled display.
  out.setDevicePixelRatio(pixmap.devicePixelRatio());
  return out;
}

void addSize(QIcon& icon, const QPixmap& pixmap) {
  icon.addPixmap(pixmap);
  icon.addPixmap(faded(pixmap), QIcon::Disabled);
}

// Drawn on a 16-unit grid in the symbolic icons' dark grey, scaled to each size.
QIcon pictogram(const Draw& draw) {
  QIcon icon;
  for (int size : kSizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    {
      // The block ends the painter before addSize reads the pixmap.
      QPainter p(&pixmap);
      p.setRenderHint(QPainter::Antialiasing);
      // At size 24 the factor is 1.5: grid point 8 lands on pixel 12 and the 1.4 pen becomes 2.1
      // pixels wide.
      p.scale(size / 16.0, size / 16.0);
      p.setPen(QPen(QColor(0x2e, 0x34, 0x36), 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      draw(p);
    }
    addSize(icon, pixmap);
  }
  return icon;
}

void axes(QPainter& p) {
  p.drawLine(QPointF(2, 1.5), QPointF(2, 14));
  p.drawLine(QPointF(2, 14), QPointF(14.5, 14));
}

// The returned functions capture nothing and can be called again for another painter. A change to
// the painter's state, like the histogram's brush, ends with that painter.
Draw drawingFor(std::uint32_t command) {
  switch (command) {
    case korva::CmdGraphic:
      return [](QPainter& p) {
        axes(p);
        QPainterPath curve(QPointF(3, 11));
        curve.cubicTo(QPointF(6, 2), QPointF(8, 12), QPointF(14, 4));
        p.drawPath(curve);
      };
    case korva::CmdSmooth:
      return [](QPainter& p) {
        p.drawPolyline(QPolygonF({{1.5, 9}, {3.5, 5}, {5.5, 11}, {7.5, 4}, {9.5, 10}}));
        QPainterPath smooth(QPointF(8, 8));
        smooth.cubicTo(QPointF(10, 6), QPointF(12, 6), QPointF(14.5, 7.5));
        p.drawPath(smooth);
      };
    case korva::CmdSpot:
      return [](QPainter& p) {
        p.drawEllipse(QPointF(8, 8), 4.5, 4.5);
        p.drawLine(QPointF(8, 1), QPointF(8, 5));
        p.drawLine(QPointF(8, 11), QPointF(8, 15));
        p.drawLine(QPointF(1, 8), QPointF(5, 8));
        p.drawLine(QPointF(11, 8), QPointF(15, 8));
      };
    case korva::CmdScaling:
      return [](QPainter& p) {
        axes(p);
        // Ticks at y = 3, 6, 9 and 12, then along the base at x = 5, 8, 11 and 14.
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(2, 3 + 3 * i), QPointF(4.5, 3 + 3 * i));
        for (int i = 0; i < 4; ++i) p.drawLine(QPointF(5 + 3 * i, 14), QPointF(5 + 3 * i, 11.5));
      };
    case korva::CmdNote:
      return [](QPainter& p) {
        p.drawPolygon(QPolygonF({{3, 2}, {13, 2}, {13, 10}, {9, 14}, {3, 14}}));
        p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 5.5));
        p.drawLine(QPointF(5.5, 8.5), QPointF(10.5, 8.5));
      };
    case korva::CmdScroll:
      return [](QPainter& p) {
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
        p.drawPolyline(QPolygonF({{5, 4.5}, {1.5, 8}, {5, 11.5}}));
        p.drawPolyline(QPolygonF({{11, 4.5}, {14.5, 8}, {11, 11.5}}));
      };
    case korva::CmdHistogram:
      return [](QPainter& p) {
        axes(p);
        p.setBrush(p.pen().color());
        // Top plus height is 14 for each bar (9 + 5, 4 + 10, 7 + 7), so they stand on the axis.
        p.drawRect(QRectF(4, 9, 2, 5));
        p.drawRect(QRectF(7.5, 4, 2, 10));
        p.drawRect(QRectF(11, 7, 2, 7));
      };
    case korva::CmdLayout:
      return [](QPainter& p) {
        p.drawRect(QRectF(1.5, 2, 13, 12));
        p.drawLine(QPointF(8, 2), QPointF(8, 14));
        p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
      };
    case korva::CmdConnect:
      return [](QPainter& p) {
        p.drawRect(QRectF(2, 5, 6, 6));
        p.drawLine(QPointF(8, 8), QPointF(14.5, 8));
        p.drawLine(QPointF(3.5, 5), QPointF(3.5, 2));
        p.drawLine(QPointF(6.5, 5), QPointF(6.5, 2));
      };
    case korva::CmdReadMemory:
      return [](QPainter& p) {
        p.drawPolyline(QPolygonF({{2, 9}, {2, 14}, {14, 14}, {14, 9}}));
        p.drawLine(QPointF(8, 1.5), QPointF(8, 10.5));
        p.drawPolyline(QPolygonF({{4.5, 7}, {8, 10.5}, {11.5, 7}}));
      };
    case korva::CmdTableFilter:  // a funnel; the desktop themes have no filter picture
      return [](QPainter& p) {
        p.drawPolygon(QPolygonF({{1.5, 2.5}, {14.5, 2.5}, {9.5, 8.5}, {9.5, 13.5}, {6.5, 14.5}, {6.5, 8.5}}));
      };
    // A command without a drawing still gets a visible button: a plain square.
    default:
      return [](QPainter& p) { p.drawRect(QRectF(3, 3, 10, 10)); };
  }
}

}  // namespace

QIcon toolbarIcon(std::uint32_t command, std::string_view themeName) {
  if (!themeName.empty()) {
    const QString name = QString::fromLatin1(themeName.data(), static_cast<qsizetype>(themeName.size()));
    QIcon icon = QIcon::fromTheme(name);
    // A theme may carry only the symbolic form: for "edit-copy" this asks for
    // "edit-copy-symbolic".
    if (icon.isNull()) icon = QIcon::fromTheme(name + QStringLiteral("-symbolic"));
    if (!icon.isNull()) {
      QIcon withFaded;
      // The theme's icon is copied into a new one so that its disabled pictures come from faded()
      // and not from the style.
      for (int size : kSizes) addSize(withFaded, icon.pixmap(size));
      return withFaded;
    }
  }
  return pictogram(drawingFor(command));
}

}  // namespace korva::gui
