// The online window in the real shell: a window of its own over the main window's client area,
// its menu bar, its picture, and its end by the menu.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "korva/app/app_context.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/gui/main_window.h"
#include "korva/gui/qt_image_decoder.h"
#include "korva/gui/view_widget.h"
#include "korva/online/online_window.h"
#include "korva/presentation/graph_render.h"
#include "korva/test_support.h"

using namespace korva;

namespace {

struct OnlineShell {
  test::TempDir config;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  app::AppContext ctx{ui, clock, log, config.path(), dataDirectory()};
  gui::MainWindow window{ctx};
  OnlineShell() { window.create({}); }
};

struct ShellRun final : online::OnlineRun {
  online::OnlineRowSink* sink = nullptr;
  bool running = true;
  int ends = 0, polls = 0;
  int startRecording(online::OnlineRowSink& s) override {
    sink = &s;
    return 0;
  }
  void poll() override { ++polls; }
  void storeRows(int) override {}
  void end() override {
    ++ends;
    running = false;
  }
  bool active() const override { return running; }
};

QMainWindow* topLevelTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return qobject_cast<QMainWindow*>(w);
  return nullptr;
}

}  // namespace

TEST(OnlineWindowShell, CoversTheMainClientAreaDrawsTheRowsAndFinishesFromItsMenu) {
  for (int code : {lang::English, lang::Russian}) {
    OnlineShell s;
    s.ctx.language.switchTo(code, &s.window.frame().menu(), s.log);
    s.window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
    s.ctx.settings.graph.colours = 0;

    online::OnlineDisplaySetup setup;
    setup.channels = 2;
    setup.designation = {u"P1", u"T2"};
    setup.displayFrom = {0, -100};
    setup.displayTo = {100, 100};
    setup.intervalMs = 100;
    setup.showValues = setup.grid = setup.zeroLine = true;
    setup.fileName = u"ONL1";
    ShellRun run;
    online::OnlineWindowEnv env{s.ctx.language, s.ctx.messages, s.ui, s.log, s.ctx.settings.graph.colours};
    auto online = online::openOnlineWindow(s.window.view(), setup, run, env, online::OnlineLine::Serial);
    ASSERT_TRUE(online);
    const QString title = QString::fromStdU16String(std::u16string(s.ctx.language.text(lang::Block::WindowTitles, 4)));
    QMainWindow* frame = topLevelTitled(title);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(s.ctx.settings.graph.colours, 1);

    // Its menu bar holds the two commands of the language.
    QStringList items;
    for (QAction* a : frame->menuBar()->actions()) items << a->text();
    EXPECT_EQ(items, code == lang::Russian ? QStringList({"&Завершить", "&Обновить"}) : QStringList({"&Finish", "&Refresh"}));

    // It stands where the main window's client area is, 20 pixels higher.
    const Rect main = s.window.view().screenArea();
    EXPECT_EQ(frame->pos(), QPoint(main.left - 2, main.top - 20));

    // Rows stored by the run show on the next repaint: channel 0 at 80 of 0..100.
    for (int r = 0; r < 300; ++r) {
      const float row[] = {80.0f, float(r % 100 - 50)};
      run.sink->storeRow(row);
    }
    // ViewWidget has no meta-object of its own, so findChild cannot tell it from a QWidget.
    gui::ViewWidget* view = nullptr;
    for (QWidget* child : frame->findChildren<QWidget*>())
      if (auto* w = dynamic_cast<gui::ViewWidget*>(child)) view = w;
    ASSERT_NE(view, nullptr);
    online->timer(online::TimerRepaint);
    QApplication::processEvents();
    const QImage picture = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const auto& g = online->graph();
    ASSERT_EQ(g.layout().client, (Rect{0, 0, view->width(), view->height()}));
    const Rect p = g.layout().plot;
    const int y = p.bottom - int(80 * g.factor(0));
    const QRgb blue = qRgb(presentation::CurveColours[1].r, presentation::CurveColours[1].g, presentation::CurveColours[1].b);
    EXPECT_EQ(picture.pixel(p.left + int(150 * g.layout().pixelsPerRow()), y), blue);
    if (const char* dir = std::getenv("KORVAMON_PICTURE_DIR"))
      frame->grab().save(QString::fromStdString(std::string(dir) + "/online_shell_" + std::to_string(code) + ".png"));

    // "Finish" ends the run and closes the window.
    frame->menuBar()->actions().at(0)->trigger();
    QApplication::processEvents();
    EXPECT_EQ(run.ends, 1);
    EXPECT_TRUE(online->finished());
    EXPECT_EQ(s.ctx.settings.graph.colours, 0);
    EXPECT_EQ(topLevelTitled(title), nullptr);
  }
}
