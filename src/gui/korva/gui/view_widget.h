// A QWidget that shows one window of the core: paint, keys, mouse, resize and timers go to its
// korva::View, and the view's requests come back through WindowHost.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QEvent>
#include <QImage>
#include <QWidget>

#include "korva/window_host.h"

class QTimer;

namespace korva::gui {

// F1..F12, the navigation and editing keys and characters; Key::None for the rest.
KeyEvent toKeyEvent(const QKeyEvent& event);

// A command a view posted, delivered to its widget after the current event.
class PostedCommandEvent final : public QEvent {
 public:
  static QEvent::Type eventType();
  explicit PostedCommandEvent(int command) : QEvent(eventType()), command(command) {}
  const int command;
};

class ViewWidget final : public QWidget, public WindowHost {
 public:
  explicit ViewWidget(QWidget* parent = nullptr);

  void setView(View* view) { view_ = view; }
  View* view() const { return view_; }
  // Where posted commands, the title and close requests go.
  std::function<void(int command)> onPostedCommand;
  std::function<void(const QString& title)> onTitle;
  std::function<void()> onClose;
  // Where scroll bar and status text requests go (a frame window with them), and where a request
  // for a window beside this one goes (the main window).
  std::function<void(ScrollBar bar, int maximum, int position, bool shown)> onScrollBar;
  std::function<void(const QString& text)> onStatusText;
  std::function<WindowHost*(const WindowRequest& request, View& view)> onOpenWindow;

  // WindowHost
  void invalidate(std::optional<Rect> area = std::nullopt) override;
  void updateNow() override;
  void setTimer(int timer, int ms) override;
  void killTimer(int timer) override;
  void setCursor(CursorShape shape) override;
  void confinePointer(std::optional<Rect> area) override;
  void movePointer(Point client) override;
  void postCommand(int command) override;
  void setTitle(std::u16string_view title) override;
  void close() override;
  // In device pixels: with a display scale factor the view draws at the screen's resolution.
  Size clientSize() const override;
  std::optional<Image> copyPixels(const Rect& area) override;
  void setScrollBar(ScrollBar bar, int maximum, int position, bool shown) override;
  void setStatusText(std::u16string_view text) override;
  // In the window system's screen coordinates, where windows are placed.
  Rect screenArea() const override;
  WindowHost* openWindow(const WindowRequest& request, View& view) override;

  bool timerActive(int timer) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  // Tab belongs to the view, not to focus navigation.
  bool focusNextPrevChild(bool) override { return false; }

 private:
  // Device pixels per widget coordinate, and conversions between the two.
  double scale() const { return devicePixelRatioF(); }
  Point toDevice(QPointF p) const;
  QPoint fromDevice(Point p) const;

  void sendMouse(QMouseEvent* event, MouseAction action);

  View* view_ = nullptr;
  std::map<int, QTimer*> timers_;
  std::optional<Rect> confined_;  // device pixels
  QImage picture_;                 // the view's picture at device resolution
};

}  // namespace korva::gui
