/*
 * Drives a real ViewWidget with Qt's synthetic input and checks what arrives at the View attached
 * to it. The views used here record the events they receive in vectors and paint something simple,
 * so each test compares those records, or the pixels of a grabbed image, with what it sent. A view
 * is attached before the widget is resized and shown, and tests that need a window on screen wait
 * for its exposure before they send input. The timer test works without showing the widget, since
 * it only needs the event loop to turn.
 */
#include "korva/gui/view_widget.h"

#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

#include "korva/canvas.h"

using namespace korva;
using korva::gui::ViewWidget;

namespace {

// Keeps each event in order of arrival, so a test can check both the number of events and their
// content after the fact.
struct Probe : View {
  std::vector<KeyEvent> keys;
  std::vector<MouseEvent> mice;
  std::vector<int> timers;
  std::vector<Size> sizes;
  int paints = 0;
  void paint(Canvas& c, const Rect&) override {
    ++paints;
    // Fills the whole device area with one green, so a single pixel from the middle of a grab is
    // enough to show that the paint reached the widget.
    c.fillRect({0, 0, c.deviceSize().cx, c.deviceSize().cy}, {0, 128, 0});
  }
  void key(const KeyEvent& k) override { keys.push_back(k); }
  void mouse(const MouseEvent& m) override { mice.push_back(m); }
  void timer(int t) override { timers.push_back(t); }
  void resized(Size s) override { sizes.push_back(s); }
};

// A 200 x 100 widget showing a probe.
struct Shown {
  // The probe is declared before the widget, so it is destroyed after it: the widget holds a
  // pointer to the probe for its whole life.
  Probe probe;
  ViewWidget w;
  Shown() {
    w.setView(&probe);
    w.resize(200, 100);
    w.show();
  }
};

}  // namespace

TEST(ViewWidget, ForwardsKeysMouseResizeAndPaint) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.w));
  Probe& probe = s.probe;
  ViewWidget& w = s.w;

  QTest::keyClick(&w, Qt::Key_F8);
  QTest::keyClick(&w, Qt::Key_F9, Qt::ShiftModifier);
  QTest::keyClick(&w, Qt::Key_Tab);
  QTest::keyClick(&w, Qt::Key_A);
  // The count comes first because the lines below index the vector. It also shows that Tab
  // arrived, which Qt would otherwise use to move the focus.
  ASSERT_EQ(probe.keys.size(), 4u);
  EXPECT_EQ(probe.keys[0].key, Key::F8);
  EXPECT_FALSE(probe.keys[0].shift);
  EXPECT_EQ(probe.keys[1].key, Key::F9);
  EXPECT_TRUE(probe.keys[1].shift);
  EXPECT_EQ(probe.keys[2].key, Key::Tab) << "Tab belongs to the view";
  EXPECT_EQ(probe.keys[3].key, Key::Character);
  EXPECT_EQ(probe.keys[3].character, u'a');

  QTest::mousePress(&w, Qt::RightButton, {}, QPoint(30, 40));
  ASSERT_FALSE(probe.mice.empty());
  EXPECT_EQ(probe.mice.back().action, MouseAction::Down);
  EXPECT_EQ(probe.mice.back().button, MouseButton::Right);
  EXPECT_EQ(probe.mice.back().position, (Point{30, 40}));

  EXPECT_EQ(probe.sizes.back(), (Size{200, 100}));
  const QImage shot = w.grab().toImage();
  EXPECT_GT(probe.paints, 0);
  EXPECT_EQ(shot.pixel(100, 50), qRgb(0, 128, 0));
}

TEST(ViewWidget, TimersTickUntilKilled) {
  Probe probe;
  ViewWidget w;
  w.setView(&probe);
  // Both timers get the same 5 ms interval, so timer 2 would tick about as often as timer 1 if
  // killing it had no effect.
  w.setTimer(1, 5);
  w.setTimer(2, 5);
  w.killTimer(2);
  EXPECT_TRUE(w.timerActive(1));
  EXPECT_FALSE(w.timerActive(2));
  // However loaded the machine, the armed timer ticks within seconds.
  for (int i = 0; i < 500 && probe.timers.size() < 2; ++i) QTest::qWait(10);
  w.killTimer(1);
  ASSERT_FALSE(probe.timers.empty());
  for (int t : probe.timers) EXPECT_EQ(t, 1);
  const std::size_t ticks = probe.timers.size();
  // The wait covers several 5 ms periods, so a timer that survived killTimer would raise the
  // count.
  QTest::qWait(20);
  EXPECT_EQ(probe.timers.size(), ticks);
}

TEST(ViewWidget, PointerIsHeldInsideTheConfinedRectangle) {
  Shown s;
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.w));
  Probe& probe = s.probe;
  ViewWidget& w = s.w;
  // The right and bottom edges are exclusive: a move to (150, 90) is held at (50 - 1, 60 - 1) =
  // (49, 59).
  w.confinePointer(Rect{10, 10, 50, 60});
  QTest::mouseMove(&w, QPoint(150, 90));
  ASSERT_FALSE(probe.mice.empty());
  EXPECT_EQ(probe.mice.back().position, (Point{49, 59}));
  w.confinePointer(std::nullopt);
  // The target differs from the one above, so the position can only match if a new move arrived
  // after the release.
  QTest::mouseMove(&w, QPoint(150, 80));
  EXPECT_EQ(probe.mice.back().position, (Point{150, 80}));
}

// With a display scale factor the view works in the screen's own pixels: its size, its mouse
// positions and its 1-pixel lines are device pixels (the suite runs this once more at a scale
// factor of 2, as gui_tests_scaled).
TEST(ViewWidget, DrawsAndPointsInDevicePixels) {
  struct Lines : View {
    std::vector<Size> sizes;
    std::vector<Point> presses;
    void paint(Canvas& c, const Rect&) override {
      c.setPen({PenStyle::Solid, 1, {0, 0, 0}});
      c.moveTo({0, 10});
      c.lineTo({c.deviceSize().cx, 10});
    }
    void mouse(const MouseEvent& m) override {
      if (m.action == MouseAction::Down) presses.push_back(m.position);
    }
    void resized(Size s) override { sizes.push_back(s); }
  } lines;
  ViewWidget w;
  w.setView(&lines);
  w.resize(200, 100);
  w.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
  const double dpr = w.devicePixelRatioF();
  // At a scale factor of 2 the 200 x 100 widget has a client size of 400 x 200. The cast drops any
  // fraction of a pixel.
  const Size device{static_cast<int>(200 * dpr), static_cast<int>(100 * dpr)};
  EXPECT_EQ(w.clientSize(), device);
  ASSERT_FALSE(lines.sizes.empty());
  EXPECT_EQ(lines.sizes.back(), device);

  const QImage image = w.grab().toImage();
  ASSERT_EQ(image.width(), device.cx);
  // Checks the first, middle and last column, so the line must reach both edges; at a factor of 2
  // these are x = 0, 200 and 399.
  for (int x : {0, device.cx / 2, device.cx - 1}) {
    EXPECT_EQ(qGray(image.pixel(x, 10)), 0) << x;
    EXPECT_EQ(qGray(image.pixel(x, 9)), 255) << "the line is one device pixel thick";
    EXPECT_EQ(qGray(image.pixel(x, 11)), 255) << "the line is one device pixel thick";
  }

  QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(50, 25));
  ASSERT_EQ(lines.presses.size(), 1u);
  // The click is given in Qt's logical coordinates and arrives scaled: (50, 25) becomes (100, 50)
  // at a factor of 2.
  EXPECT_EQ(lines.presses[0], (Point{static_cast<int>(50 * dpr), static_cast<int>(25 * dpr)}));
}
