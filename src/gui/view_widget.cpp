/*
 * Puts a View on screen as a Qt widget: paint, key, mouse, resize and timer events go to view_,
 * and the view's requests come back through the same object. The view works in device pixels and
 * Qt in widget coordinates, so toDevice and fromDevice convert between them by the display scale.
 * Painting goes through picture_, which keeps the last painted pixels and also serves copyPixels.
 * Requests the widget does not meet itself, such as a title or a new window, go to optional
 * callbacks. Without a view the widget paints white and drops mouse input.
 */
#include "korva/gui/view_widget.h"

#include <cmath>

#include <QCoreApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QTimer>

#include "korva/gui/qt_canvas.h"
#include "korva/gui/qt_user_interface.h"

namespace korva::gui {

KeyEvent toKeyEvent(const QKeyEvent& event) {
  KeyEvent k;
  k.shift = event.modifiers() & Qt::ShiftModifier;
  k.control = event.modifiers() & Qt::ControlModifier;
  const int key = event.key();
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) {
    // Relies on F1 to F12 being consecutive in Key as they are in Qt: F5 is Key::F1 + 4.
    k.key = static_cast<Key>(static_cast<int>(Key::F1) + (key - Qt::Key_F1));
    return k;
  }
  switch (key) {
    case Qt::Key_Escape: k.key = Key::Escape; return k;
    case Qt::Key_Return:
    case Qt::Key_Enter: k.key = Key::Return; return k;
    case Qt::Key_Tab:
    // Qt reports Shift+Tab as Backtab; the shift flag tells the two apart.
    case Qt::Key_Backtab: k.key = Key::Tab; return k;
    case Qt::Key_Backspace: k.key = Key::Backspace; return k;
    case Qt::Key_Delete: k.key = Key::Delete; return k;
    case Qt::Key_Insert: k.key = Key::Insert; return k;
    case Qt::Key_Left: k.key = Key::Left; return k;
    case Qt::Key_Right: k.key = Key::Right; return k;
    case Qt::Key_Up: k.key = Key::Up; return k;
    case Qt::Key_Down: k.key = Key::Down; return k;
    case Qt::Key_PageUp: k.key = Key::PageUp; return k;
    case Qt::Key_PageDown: k.key = Key::PageDown; return k;
    case Qt::Key_Home: k.key = Key::Home; return k;
    case Qt::Key_End: k.key = Key::End; return k;
    case Qt::Key_Space: k.key = Key::Space; k.character = u' '; return k;
    default: break;
  }
  const QString text = event.text();
  // Control characters, such as the text of Ctrl+C, and characters of two UTF-16 units are left
  // out, so k.key keeps its initial value.
  if (text.size() == 1 && text.at(0).isPrint()) {
    k.key = Key::Character;
    k.character = text.at(0).unicode();
  }
  return k;
}

ViewWidget::ViewWidget(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::StrongFocus);
  setMouseTracking(true);
  setAttribute(Qt::WA_OpaquePaintEvent);  // paintEvent fills every pixel itself
}

Size ViewWidget::clientSize() const {
  return {static_cast<int>(std::lround(width() * scale())), static_cast<int>(std::lround(height() * scale()))};
}

Point ViewWidget::toDevice(QPointF p) const {
  // Rounding down gives the pixel that holds the point. The way back can lose one: at scale 1.5, 3
  // becomes 4, and fromDevice turns 4 into 2.
  return {static_cast<int>(std::floor(p.x() * scale())), static_cast<int>(std::floor(p.y() * scale()))};
}

QPoint ViewWidget::fromDevice(Point p) const {
  return {static_cast<int>(std::floor(p.x / scale())), static_cast<int>(std::floor(p.y / scale()))};
}

void ViewWidget::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  if (!view_) {
    painter.fillRect(rect(), Qt::white);
    return;
  }
  // The view paints a picture of the screen's own pixels, so that a 1-pixel line stays one
  // pixel with a display scale factor; the widget shows it at that ratio.
  const Size size = clientSize();
  if (picture_.width() != size.cx || picture_.height() != size.cy) picture_ = QImage(size.cx, size.cy, QImage::Format_RGB32);
  const QRect logical = event->rect();
  // Rounded outwards so that partly covered pixels are painted too. QRect's right and bottom are
  // inclusive, hence + 1 before scaling and - 1 after: at scale 1.25, columns 3 to 5 become pixels
  // 3 to 7.
  const QRect dirty = QRect(QPoint(static_cast<int>(std::floor(logical.left() * scale())),
                                   static_cast<int>(std::floor(logical.top() * scale()))),
                            QPoint(static_cast<int>(std::ceil((logical.right() + 1) * scale())) - 1,
                                   static_cast<int>(std::ceil((logical.bottom() + 1) * scale())) - 1))
                          .intersected(picture_.rect());
  {
    QPainter device(&picture_);
    device.setClipRect(dirty);
    // A view that leaves part of its area unpainted shows white there, not stale pixels.
    device.fillRect(dirty, Qt::white);
    QtCanvas canvas(device, size, false);
    // The view's rectangle excludes its right and bottom edges, so they are left + width and top +
    // height, not QRect's right() and bottom().
    view_->paint(canvas, {dirty.left(), dirty.top(), dirty.left() + dirty.width(), dirty.top() + dirty.height()});
  }
  // Device pixels onto device pixels: the target, in widget coordinates, is the dirty part
  // scaled back.
  const double s = scale();
  painter.drawImage(QRectF(dirty.x() / s, dirty.y() / s, dirty.width() / s, dirty.height() / s), picture_, QRectF(dirty));
}

void ViewWidget::keyPressEvent(QKeyEvent* event) {
  const KeyEvent k = toKeyEvent(*event);
  if (!view_ || k.key == Key::None) {
    // The base class leaves the key unaccepted, so Qt offers it to the parent.
    QWidget::keyPressEvent(event);
    return;
  }
  view_->key(k);
}

void ViewWidget::sendMouse(QMouseEvent* event, MouseAction action) {
  if (!view_) return;
  MouseEvent m;
  m.action = action;
  const Qt::MouseButton b = action == MouseAction::Move ? Qt::NoButton : event->button();
  m.button = b == Qt::LeftButton ? MouseButton::Left : b == Qt::RightButton ? MouseButton::Right : MouseButton::None;
  // button() is empty for a move, so the held buttons are read instead; left wins over right.
  if (action == MouseAction::Move)
    m.button = event->buttons() & Qt::LeftButton ? MouseButton::Left
               : event->buttons() & Qt::RightButton ? MouseButton::Right
                                                     : MouseButton::None;
  m.position = toDevice(event->position());
  m.shift = event->modifiers() & Qt::ShiftModifier;
  m.control = event->modifiers() & Qt::ControlModifier;
  view_->mouse(m);
}

void ViewWidget::mousePressEvent(QMouseEvent* event) {
  setFocus();
  sendMouse(event, MouseAction::Down);
}
void ViewWidget::mouseReleaseEvent(QMouseEvent* event) { sendMouse(event, MouseAction::Up); }
void ViewWidget::mouseDoubleClickEvent(QMouseEvent* event) { sendMouse(event, MouseAction::DoubleClick); }

void ViewWidget::mouseMoveEvent(QMouseEvent* event) {
  if (confined_) {
    // The pointer is held inside the rectangle the view asked for.
    const Point p = toDevice(event->position());
    // right and bottom are exclusive: an area from 10 to 110 holds x in 10 to 109. The inner max
    // keeps clamp's upper bound from falling below its lower one when the area is empty.
    const Point held{std::clamp(p.x, confined_->left, std::max(confined_->left, confined_->right - 1)),
                     std::clamp(p.y, confined_->top, std::max(confined_->top, confined_->bottom - 1))};
    if (held != p) {
      const QPoint at = fromDevice(held);
      QCursor::setPos(mapToGlobal(at));
      // The view gets the held position in a rebuilt event, not the one outside.
      QMouseEvent moved(event->type(), QPointF(held.x / scale(), held.y / scale()), mapToGlobal(QPointF(at)),
                        event->button(), event->buttons(), event->modifiers());
      sendMouse(&moved, MouseAction::Move);
      return;
    }
  }
  sendMouse(event, MouseAction::Move);
}

void ViewWidget::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  if (view_) view_->resized(clientSize());
}

void ViewWidget::invalidate(std::optional<Rect> area) {
  if (!area) {
    update();
    return;
  }
  const QPoint from = fromDevice({area->left, area->top});
  // Rounded outwards like the paint rectangle; the -1 below turns exclusive edges into QRect's
  // inclusive ones. At scale 1.25, an area from 3 to 8 gives widget columns 2 to 6.
  const QPoint to(static_cast<int>(std::ceil(area->right / scale())), static_cast<int>(std::ceil(area->bottom / scale())));
  update(QRect(from, to).adjusted(0, 0, -1, -1));
}

void ViewWidget::updateNow() { repaint(); }

void ViewWidget::setTimer(int timer, int ms) {
  // A reference into the map: the first use of an id creates a null entry, which the new QTimer
  // then fills. The widget is the timer's parent and deletes it.
  QTimer*& t = timers_[timer];
  if (!t) {
    t = new QTimer(this);
    connect(t, &QTimer::timeout, this, [this, timer] {
      if (view_) view_->timer(timer);
    });
  }
  // Starting a running timer restarts its interval. At least 1 ms, as a 0 ms timer fires on each
  // pass of the event loop.
  t->start(std::max(ms, 1));
}

void ViewWidget::killTimer(int timer) {
  auto it = timers_.find(timer);
  if (it != timers_.end()) it->second->stop();
}

bool ViewWidget::timerActive(int timer) const {
  auto it = timers_.find(timer);
  return it != timers_.end() && it->second->isActive();
}

void ViewWidget::setCursor(CursorShape shape) { QWidget::setCursor(cursorFor(shape)); }

void ViewWidget::confinePointer(std::optional<Rect> area) {
  confined_ = area;
  // Grabbing the mouse keeps moves coming after the pointer has left the widget, which
  // mouseMoveEvent needs to pull it back.
  if (area) grabMouse();
  else releaseMouse();
}

void ViewWidget::movePointer(Point client) { QCursor::setPos(mapToGlobal(fromDevice(client))); }

QEvent::Type PostedCommandEvent::eventType() {
  // Registered once, on first use, so sender and receivers compare the same number.
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

// Returns at once; the command reaches event() from the event loop, and Qt deletes the event after
// delivery.
void ViewWidget::postCommand(int command) { QCoreApplication::postEvent(this, new PostedCommandEvent(command)); }

bool ViewWidget::event(QEvent* event) {
  if (event->type() != PostedCommandEvent::eventType()) return QWidget::event(event);
  if (onPostedCommand) onPostedCommand(static_cast<PostedCommandEvent*>(event)->command);
  return true;
}

void ViewWidget::setTitle(std::u16string_view title) {
  if (onTitle) onTitle(toQString(title));
}

void ViewWidget::close() {
  if (onClose) onClose();
}

void ViewWidget::setScrollBar(ScrollBar bar, int maximum, int position, bool shown) {
  if (onScrollBar) onScrollBar(bar, maximum, position, shown);
}

void ViewWidget::setStatusText(std::u16string_view text) {
  if (onStatusText) onStatusText(toQString(text));
}

Rect ViewWidget::screenArea() const {
  const QPoint origin = mapToGlobal(QPoint(0, 0));
  return {origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
}

WindowHost* ViewWidget::openWindow(const WindowRequest& request, View& view) {
  return onOpenWindow ? onOpenWindow(request, view) : nullptr;
}

std::optional<Image> ViewWidget::copyPixels(const Rect& area) {
  QWidget::grab();  // paints the view's picture afresh: the pixels as they stand on the screen
  // Clipped to the picture, so the result can be smaller than asked: columns 90 to 120 of a
  // picture 100 wide give 10.
  const QRect r = QRect(area.left, area.top, area.width(), area.height()).intersected(picture_.rect());
  if (r.isEmpty()) return std::nullopt;
  // RGB32 has no alpha; the conversion makes each pixel opaque.
  const QImage part = picture_.copy(r).convertToFormat(QImage::Format_ARGB32);
  Image image{part.width(), part.height(), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
  for (int y = 0; y < image.height; ++y)
    std::copy_n(reinterpret_cast<const std::uint32_t*>(part.constScanLine(y)), image.width,
                image.pixels.data() + static_cast<std::size_t>(y) * image.width);
  return image;
}

}  // namespace korva::gui
