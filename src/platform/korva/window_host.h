// Windows are state machines: the shell feeds them events and they ask it for services
// through a WindowHost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/geometry.h"
#include "korva/menu.h"
#include "korva/user_interface.h"

namespace korva {

class Canvas;
class View;

// A toolbar button of a window: a click reaches View::command with its command.
struct WindowButton {
  std::uint32_t command = 0;  // 0: a separator
  std::string icon;           // desktop theme icon name; the shell draws a fallback without it
  std::u16string tip;
};

// A top-level window of the core beside the main window (the online graph, the table window,
// the value display): its title, its menu bar (a chosen item reaches View::command with the
// item's command), toolbar and status bar, and where it goes on the screen.
struct WindowRequest {
  std::u16string title;
  Menu menu;
  std::vector<WindowButton> toolbar;
  bool statusBar = false;
  Rect screenArea;  // the client area, in screen coordinates
};

enum class ScrollBar { Vertical, Horizontal };
// Line up/down also stand for line left/right; Track while the thumb is dragged, Release when it
// is let go (position = the thumb's).
enum class ScrollAction { LineUp, LineDown, PageUp, PageDown, Track, Release };

enum class Key {
  None, F1, F2, F3, F4, F5, F6, F7, F8, F9, F10, F11, F12,
  Escape, Return, Tab, Backspace, Delete, Insert, Left, Right, Up, Down, PageUp, PageDown, Home, End, Space, Character,
};

struct KeyEvent {
  Key key = Key::None;
  bool shift = false;
  bool control = false;
  char16_t character = 0;  // for Key::Character
};

enum class MouseButton { None, Left, Right };
enum class MouseAction { Down, Up, Move, DoubleClick };

struct MouseEvent {
  MouseAction action = MouseAction::Move;
  MouseButton button = MouseButton::None;
  Point position;  // client coordinates
  bool shift = false;
  bool control = false;
};

class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // nullopt: the whole client area.
  virtual void invalidate(std::optional<Rect> area = std::nullopt) = 0;
  virtual void updateNow() = 0;
  virtual void setTimer(int timer, int ms) = 0;
  virtual void killTimer(int timer) = 0;
  virtual void setCursor(CursorShape shape) = 0;
  // Keeps the pointer inside `area` (client coordinates); nullopt frees it.
  virtual void confinePointer(std::optional<Rect> area) = 0;
  virtual void movePointer(Point client) = 0;
  // Delivers the command to the window's command routing after the current event.
  virtual void postCommand(int command) = 0;
  virtual void setTitle(std::u16string_view title) = 0;
  virtual void close() = 0;
  virtual Size clientSize() const = 0;
  // A copy of the pixels of `area` (client coordinates) as they stand; nullopt when none
  // can be made.
  virtual std::optional<Image> copyPixels(const Rect& /*area*/) { return std::nullopt; }
  // Shows the bar with positions 0..maximum and the thumb at `position`, or hides it.
  virtual void setScrollBar(ScrollBar /*bar*/, int /*maximum*/, int /*position*/, bool /*shown*/) {}
  // The status bar's message pane, for a window opened with one.
  virtual void setStatusText(std::u16string_view /*text*/) {}
  // This window's client area in screen coordinates.
  virtual Rect screenArea() const { const Size s = clientSize(); return {0, 0, s.cx, s.cy}; }
  // Opens a top-level window showing `view`; nullptr where the shell has no windows. The host
  // returned lives until its close() or until the user closes the window, which the view
  // learns from View::closed(); the view must outlive it.
  virtual WindowHost* openWindow(const WindowRequest& /*request*/, View& /*view*/) { return nullptr; }
};

// What a window of the core receives from the shell.
class View {
 public:
  virtual ~View() = default;
  virtual void paint(Canvas& canvas, const Rect& area) = 0;
  virtual void key(const KeyEvent&) {}
  virtual void mouse(const MouseEvent&) {}
  virtual void timer(int /*timer*/) {}
  virtual void resized(Size) {}
  // True when the view carried the command out.
  virtual bool command(int /*command*/) { return false; }
  // The user moved a scroll bar the view set up with WindowHost::setScrollBar.
  virtual void scrolled(ScrollBar /*bar*/, ScrollAction /*action*/, int /*position*/) {}
  // The user closed the window (its close button, the window manager); its host is gone.
  // Not called when the core closes it through WindowHost::close.
  virtual void closed() {}
};

// A host that only records what was asked of it: for tests and headless runs.
class RecordingWindowHost : public WindowHost {
 public:
  explicit RecordingWindowHost(Size client = {800, 600}) : client_(client) {}
  std::vector<std::optional<Rect>> invalidated;
  std::map<int, int> timers;
  std::vector<int> posted;
  std::u16string title;
  std::optional<Rect> confinedTo;
  std::optional<Point> pointer;
  CursorShape cursor = CursorShape::Arrow;
  bool closed = false;
  int updates = 0;

  void invalidate(std::optional<Rect> area) override { invalidated.push_back(area); }
  void updateNow() override { ++updates; }
  void setTimer(int timer, int ms) override { timers[timer] = ms; }
  void killTimer(int timer) override { timers.erase(timer); }
  void setCursor(CursorShape shape) override { cursor = shape; }
  void confinePointer(std::optional<Rect> area) override { confinedTo = area; }
  void movePointer(Point client) override { pointer = client; }
  void postCommand(int command) override { posted.push_back(command); }
  void setTitle(std::u16string_view t) override { title = t; }
  void close() override { closed = true; }
  Size clientSize() const override { return client_; }
  void setClientSize(Size s) { client_ = s; }
  // A white picture of the area's size; every area asked for is kept.
  std::optional<Image> copyPixels(const Rect& area) override {
    copied.push_back(area);
    const int w = area.width(), h = area.height();
    if (w <= 0 || h <= 0) return std::nullopt;
    return Image{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, 0xFFFFFFFFu)};
  }
  std::vector<Rect> copied;

  struct ScrollState {
    int maximum = 0, position = 0;
    bool shown = false;
  };
  std::map<ScrollBar, ScrollState> scrollBars;
  std::u16string statusText;
  void setScrollBar(ScrollBar bar, int maximum, int position, bool shown) override { scrollBars[bar] = {maximum, position, shown}; }
  void setStatusText(std::u16string_view text) override { statusText = text; }

  // Every window opened from this host, with its request; a test closes one as the user would
  // with `userClose`.
  struct OpenedWindow {
    WindowRequest request;
    View* view = nullptr;
    std::unique_ptr<RecordingWindowHost> host;
  };
  std::vector<OpenedWindow> opened;
  WindowHost* openWindow(const WindowRequest& request, View& view) override {
    opened.push_back({request, &view, std::make_unique<RecordingWindowHost>(Size{request.screenArea.width(), request.screenArea.height()})});
    return opened.back().host.get();
  }
  static void userClose(OpenedWindow& window) {
    window.host->closed = true;
    window.view->closed();
  }

 private:
  Size client_;
};

}  // namespace korva
