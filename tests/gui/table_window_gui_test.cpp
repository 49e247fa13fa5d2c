// The table window in the real shell: "Ta&ble" opens it beside the main window with the
// table of the chosen file; its scroll bars, keys, toolbar and menu act on the rows.
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScrollBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include "../series/series_fixtures.h"
#include "korva/app/app_context.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/gui/main_window.h"
#include "korva/gui/view_widget.h"
#include "korva/lang/language.h"
#include "korva/tables/table_description.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series::fixtures;

namespace {

QMainWindow* topLevelTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return qobject_cast<QMainWindow*>(w);
  return nullptr;
}

QScrollBar* shownBar(QMainWindow* window, Qt::Orientation orientation) {
  for (QScrollBar* b : window->findChildren<QScrollBar*>())
    if (b->orientation() == orientation && b->isVisible()) return b;
  return nullptr;
}

}  // namespace

TEST(TableWindowShell, ScrollBarsKeysFilterAndFinish) {
  test::TempDir config, files;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  app::AppContext ctx{ui, clock, log, config.path(), dataDirectory()};
  gui::MainWindow main{ctx};
  main.create({});
  ctx.language.switchTo(lang::English, &main.frame().menu(), log);

  // 100 scans of p1 = k; a description of the time and p1.
  test::Bytes b = currentHeader({.interval = 100}, {Channel{.letter = u'p', .numberFlags = 1}});
  for (int k = 0; k < 100; ++k) b.f32(static_cast<float>(k));
  tables::TableDescription d;
  d.title = u"Hundred";
  d.columns[0] = {u"[sec]", u"t", 1};
  d.columns[1] = {u"p1", u"p1", 0};
  const auto image = tables::encodeTableDescription(d);
  ui.queueFile(files.write("HUNDRED.MWF", b));
  ui.queueFile(files.write("HUNDRED.TBF", {image.begin(), image.end()}));

  ASSERT_TRUE(main.frame().onCommand(CmdTable));
  QApplication::processEvents();  // the first "Show table" is posted to the window
  QMainWindow* window = topLevelTitled("KORVAmon - Tabular analysis  (Filter off)");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(ui.failures.empty());
  // The view widget is the first cell of the client area's grid (beside it the scroll bars).
  gui::ViewWidget* widget = nullptr;
  for (QWidget* child : window->centralWidget()->findChildren<QWidget*>())
    if (auto* w = dynamic_cast<gui::ViewWidget*>(child)) widget = w;
  ASSERT_NE(widget, nullptr);
  const int perPage = (widget->clientSize().cy - 40) / 20;
  ASSERT_GT(perPage, 0);
  ASSERT_LT(perPage, 100);

  QScrollBar* vertical = shownBar(window, Qt::Vertical);
  ASSERT_NE(vertical, nullptr);
  EXPECT_EQ(vertical->maximum(), 100 + 3 - perPage);
  EXPECT_EQ(shownBar(window, Qt::Horizontal), nullptr) << "two columns fit";
  vertical->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(vertical->value(), perPage);
  vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
  EXPECT_EQ(vertical->value(), perPage - 1);
  vertical->setSliderDown(true);
  vertical->setSliderPosition(20);
  vertical->setSliderDown(false);  // released at 20
  EXPECT_EQ(vertical->value(), 20);
  QTest::keyClick(widget, Qt::Key_Down);
  EXPECT_EQ(vertical->value(), 21);
  QTest::keyClick(widget, Qt::Key_PageUp);
  EXPECT_EQ(vertical->value(), std::max(0, 21 - perPage));

  // The toolbar's Filter: ten rows of ten scans each, which fit without a bar.
  auto* tools = window->findChild<QToolBar*>("toolbar");
  ASSERT_NE(tools, nullptr);
  ASSERT_FALSE(tools->actions().isEmpty());
  tools->actions().at(0)->trigger();
  EXPECT_EQ(window->windowTitle(), "KORVAmon - Tabular analysis  (Filter on)");
  EXPECT_EQ(shownBar(window, Qt::Vertical), nullptr);

  // "&Finish" in the menu bar closes it, and "Ta&ble" opens it again.
  const QList<QAction*> menu = window->menuBar()->actions();
  ASSERT_EQ(menu.size(), 6);
  EXPECT_EQ(menu[0]->text(), "&Finish");
  menu[0]->trigger();
  QApplication::processEvents();
  EXPECT_EQ(topLevelTitled("KORVAmon - Tabular analysis  (Filter on)"), nullptr);
  ui.queueFile(std::nullopt);
  ASSERT_TRUE(main.frame().onCommand(CmdTable));
  QApplication::processEvents();
  EXPECT_NE(topLevelTitled("KORVAmon - Tabular analysis  (Filter on)"), nullptr) << "the filter stays on";
  EXPECT_EQ(ui.beeps, 0);
}
