/*
 * Drives the real main window and compares its widgets with what the command table and the frame
 * say. Each test builds its own Shell, which puts the window on a scripted user interface, a
 * virtual clock and a temporary configuration directory. Commands enter through menu actions,
 * toolbar actions, scripted keys or posted events, and the tests look at the dialogs run, the view
 * reached or the pixels drawn. Posted commands need processEvents() before their effect can be
 * seen. The last tests open further windows and follow their commands, scrolling and closing
 * through a view that records its calls.
 */
#include "korva/gui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "korva/app/app_context.h"
#include "korva/app/command_table.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/gui/qt_canvas.h"
#include "korva/gui/qt_image_decoder.h"
#include "korva/gui/view_widget.h"
#include "korva/lang/language.h"
#include "korva/series/series_writer.h"
#include "korva/test_support.h"
#include "korva/user_interface.h"

using namespace korva;

namespace {

// The order of the members matters: `ctx` is built from the four above it and `window` from `ctx`.
// Destruction runs the other way, so the window goes first, while everything it uses still exists.
struct Shell {
  test::TempDir config;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  app::AppContext ctx{ui, clock, log, config.path(), dataDirectory()};
  gui::QtImageDecoder pictures;
  gui::MainWindow window{ctx};
  // `arguments`: the program's command line after its name.
  explicit Shell(std::vector<std::string> arguments = {}) {
    // Set before create(), which may already have pictures to show or a file from the command line
    // to open.
    ctx.imageDecoder = &pictures;
    window.create(arguments);
  }
};

// Indexes the actions by their "korvaCommand" property. If two actions carry the same id,
// emplace() keeps the first. The map holds plain pointers, so it must not be used after the window
// is gone.
std::map<std::uint32_t, QAction*> actionsById(const gui::MainWindow& w) {
  std::map<std::uint32_t, QAction*> out;
  for (QAction* a : w.commandActions()) out.emplace(a->property("korvaCommand").toUInt(), a);
  return out;
}

}  // namespace

TEST(MainWindow, MenuBarMirrorsTheCommandTable) {
  Shell s;
  // Translates the frame's menu; refresh() then carries the new texts to the Qt actions. Without
  // it the actions could still show the language they were created with.
  s.ctx.language.switchTo(lang::English, &s.window.frame().menu(), s.log);
  s.window.refresh();

  QStringList titles;
  for (QAction* top : s.window.menuBar()->actions()) titles << top->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Instruments", "Pro&cessing", "Forma&t", "&Presentation", "&Window",
                                 "&View", "&Extras", "&?"}));

  const auto actions = actionsById(s.window);
  for (const app::CommandInfo& c : app::commandTable()) {
    // Checks from the table to the menu: a command without a menu item fails, while an action that
    // is missing from the table is not noticed here.
    auto it = actions.find(c.id);
    ASSERT_NE(it, actions.end()) << "no menu item for " << c.id;
    const MenuItem* item = s.window.frame().menu().find(c.id);
    ASSERT_NE(item, nullptr) << c.id;
    EXPECT_EQ(gui::fromQString(it->second->text()), item->text) << c.id;
  }
  // The shortcut is part of the text, after a tab, so this compares both.
  EXPECT_EQ(gui::fromQString(actions.at(korva::CmdGraphic)->text()), u"&Graphic\tF8");
}

TEST(MainWindow, MenusAskTheEnableRuleWhenTheyOpen) {
  Shell s;
  const auto actions = actionsById(s.window);
  // Every menu and sub-menu as it opens.
  for (QMenu* menu : s.window.menuBar()->findChildren<QMenu*>()) emit menu->aboutToShow();
  // Compares against the frame instead of a fixed list, so a changed enable rule needs no change
  // here. The two commands below are pinned by hand, because the comparison alone would also pass
  // if everything were disabled.
  for (const auto& [id, action] : actions) EXPECT_EQ(action->isEnabled(), s.window.frame().enabled(id)) << id;
  EXPECT_FALSE(actions.at(korva::CmdDisconnect)->isEnabled()) << "nothing is connected";
  EXPECT_TRUE(actions.at(korva::CmdExit)->isEnabled());
  for (QAction* a : s.window.toolBar()->actions()) {
    if (a->isSeparator()) continue;
    // A toolbar button may carry a different command from its menu item, so the id is translated
    // before the frame is asked.
    EXPECT_EQ(a->isEnabled(), s.window.frame().enabled(app::menuCommandFor(a->property("korvaCommand").toUInt())));
  }
  EXPECT_TRUE(actions.at(korva::CmdToolbar)->isCheckable());
  EXPECT_TRUE(actions.at(korva::CmdToolbar)->isChecked());
}

// The darkest pixel a toolbar button shows: its icon's ink.
int darkestGrey(QWidget* button) {
  // Grabs the button as it is painted. Grey runs from 0 for black to 255 for white, and the search
  // starts at 255, so an empty image counts as white.
  const QImage image = button->grab().toImage();
  int darkest = 255;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) darkest = std::min(darkest, qGray(image.pixel(x, y)));
  return darkest;
}

// Judges the buttons by their pixels, not by their state alone. Enabled ink must be darker than
// 0x70 (112) and disabled ink lighter than 0x90 (144); a darkest pixel of 130 fails in either
// case.
TEST(MainWindow, DisabledToolbarButtonsShowGrey) {
  Shell s;
  s.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
  int disabledSeen = 0, enabledSeen = 0;
  for (QAction* a : s.window.toolBar()->actions()) {
    if (a->isSeparator()) continue;
    const std::uint32_t command = a->property("korvaCommand").toUInt();
    const int ink = darkestGrey(s.window.toolBar()->widgetForAction(a));
    if (a->isEnabled()) {
      ++enabledSeen;
      EXPECT_LT(ink, 0x70) << "enabled command " << command << " looks grey";
    } else {
      ++disabledSeen;
      EXPECT_GT(ink, 0x90) << "disabled command " << command << " looks enabled";
    }
  }
  // Without a graph the graph commands are disabled, while the layout and the instruments are not.
  EXPECT_FALSE(s.window.frame().enabled(korva::CmdSmooth));
  // At least six disabled and three enabled buttons must have been seen, or the loop above would
  // pass on an empty toolbar.
  EXPECT_GT(disabledSeen, 5);
  EXPECT_GT(enabledSeen, 2);
}

// Hovering over any menu item shows its prompt in the status bar, in every language.
TEST(MainWindow, EveryMenuItemHasAStatusPromptInEveryLanguage) {
  Shell s;
  // Counts through the language codes, so it relies on them being consecutive from German to
  // Russian.
  for (int language = lang::German; language <= lang::Russian; ++language) {
    s.ctx.language.switchTo(language, &s.window.frame().menu(), s.log);
    s.window.refresh();
    for (QAction* a : s.window.commandActions())
      EXPECT_FALSE(a->statusTip().isEmpty()) << "command " << a->property("korvaCommand").toUInt() << " \""
                                             << a->text().toStdString() << "\" in language " << language;
  }
}

TEST(MainWindow, TheFirstWindowFitsTheScreen) {
  Shell s;
  const QRect room = s.window.screen()->availableGeometry();
  EXPECT_LE(s.window.frameGeometry().width(), room.width());
  EXPECT_LE(s.window.frameGeometry().height(), room.height());
  // The lower bound follows the screen: 1920 pixels of room ask for a width of 960, while 2560 ask
  // for 1024.
  EXPECT_GE(s.window.width(), std::min(1024, room.width() / 2));
}

TEST(MainWindow, QtsOwnTextsFollowTheInterfaceLanguage) {
  Shell s;
  struct Case {
    int language;
    const char* cancel;  // the file dialog's and the message boxes' button
  };
  // German stands first and last, so going back to a language that was left earlier is covered
  // too. English comes after Russian, which shows that the earlier translation is really removed.
  for (const Case& c : {Case{lang::German, "Abbrechen"}, Case{lang::French, "Annuler"}, Case{lang::Italian, "Annulla"},
                        Case{lang::Russian, "Отмена"}, Case{lang::English, "Cancel"}, Case{lang::German, "Abbrechen"}}) {
    s.ctx.language.switchTo(c.language, &s.window.frame().menu(), s.log);
    s.window.refresh();
    // Asks for the text the way Qt's own dialogs do. When no translation is installed, translate()
    // returns the source text, which is the right answer for English.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8(c.cancel)) << c.language;
  }
}

TEST(MainWindow, MenuToolbarAndPostedCommandsReachTheFrame) {
  Shell s;
  // The answer must be queued before the trigger, because the dialog runs inside trigger().
  s.ui.queueDialog(217, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  actionsById(s.window).at(korva::CmdAbout)->trigger();
  EXPECT_EQ(s.ui.dialogsRun, std::vector<int>{217});
  EXPECT_TRUE(s.ui.failures.empty());

  // The toolbar in the core's order, separators included.
  std::vector<std::uint32_t> expected, shown;
  for (const auto& b : app::toolbarButtons()) expected.push_back(b.command);
  // Separators are noted as 0, the command they have in the core's button list, so the two lists
  // can be compared directly.
  for (QAction* a : s.window.toolBar()->actions()) shown.push_back(a->isSeparator() ? 0 : a->property("korvaCommand").toUInt());
  EXPECT_EQ(shown, expected);

  // "Symbol bar" hides the toolbar through the frame.
  actionsById(s.window).at(korva::CmdToolbar)->trigger();
  EXPECT_FALSE(s.window.frame().toolbarVisible());
  EXPECT_TRUE(s.window.toolBar()->isHidden());

  // A posted command arrives after the current event, through the same routing.
  s.ui.queueDialog(217, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  s.window.view().postCommand(korva::CmdAbout);
  // Still one dialog: postCommand() has only queued the command, and processEvents() below
  // delivers it.
  EXPECT_EQ(s.ui.dialogsRun.size(), 1u);
  QApplication::processEvents();
  EXPECT_EQ(s.ui.dialogsRun.size(), 2u);
}

// Sends four keys. Ctrl+Z and Shift+Insert have shortcuts and arrive as the undo and paste
// commands; a plain z and Shift+F8 have none and arrive as keys. The probe is declared before the
// Shell, so it outlives the window that points to it.
TEST(MainWindow, ScriptedKeysMeetTheShortcutsBeforeTheView) {
  struct Probe : View {
    std::vector<KeyEvent> keys;
    std::vector<int> commands;
    void paint(Canvas&, const Rect&) override {}
    void key(const KeyEvent& k) override { keys.push_back(k); }
    // Returning true marks the command as handled by the view.
    bool command(int c) override {
      commands.push_back(c);
      return true;
    }
  } probe;
  Shell s;
  s.window.view().setView(&probe);
  s.window.deliverKey({.key = Key::Character, .control = true, .character = u'z'});
  s.window.deliverKey({.key = Key::Insert, .shift = true});
  s.window.deliverKey({.key = Key::Character, .character = u'z'});
  s.window.deliverKey({.key = Key::F8, .shift = true});
  EXPECT_EQ(probe.commands, (std::vector<int>{korva::CmdEditUndo, korva::CmdEditPaste})) << "routed as commands";
  ASSERT_EQ(probe.keys.size(), 2u) << "only the keys without a shortcut reach the view";
  EXPECT_EQ(probe.keys[0].character, u'z');
  EXPECT_EQ(probe.keys[1].key, Key::F8);
  // Gives the window its own view back before the Shell is torn down.
  s.window.view().setView(&s.window.frame().clientView());
}

TEST(MainWindow, StatusBarHasItsFourPanesAndThePrompt) {
  Shell s;
  s.ctx.language.switchTo(lang::English, &s.window.frame().menu(), s.log);
  s.window.refresh();
  // The message pane is drawn by the status bar itself and is not a label, so three labels make
  // four panes.
  EXPECT_EQ(s.window.statusBar()->findChildren<QLabel*>().size(), 3) << "three lock indicators beside the message pane";
  EXPECT_EQ(gui::fromQString(s.window.statusBar()->currentMessage()), s.window.frame().statusPrompt(korva::CmdIdlePrompt));
  const auto actions = actionsById(s.window);
  EXPECT_EQ(gui::fromQString(actions.at(korva::CmdGraphic)->statusTip()), s.window.frame().statusPrompt(korva::CmdGraphic));
}

TEST(MainWindow, TheViewHasItsSizeBeforeTheWindowShows) {
  Shell s;
  EXPECT_FALSE(s.window.isVisible());
  // The client area of the window's first size, not a widget's default size.
  const Size client = s.window.view().clientSize();
  const double dpr = s.window.devicePixelRatioF();
  EXPECT_GT(client.cx, 500);
  // The client size is in device pixels and the widget's width in logical ones, hence the factor.
  // At a ratio of 1.5, a window 1000 wide must give at least 1485; the 10 leaves room for borders.
  EXPECT_GE(client.cx, static_cast<int>((s.window.width() - 10) * dpr));
  EXPECT_GT(client.cy, static_cast<int>(s.window.height() * dpr / 2));
}

TEST(MainWindow, ShowsAMeasurementFileNamedOnTheCommandLine) {
  test::TempDir data;
  const std::filesystem::path file = data / "run.MWF";
  {
    // One pressure channel p1 in bar, a sine over 500 scans.
    series::SeriesHeader h = series::newSeriesHeader({2024, 3, 5, 9, 7}, std::nullopt, {});
    h.scanInterval = 10;
    h.channelCount = 1;
    h.channels[0].letter = u'p';
    h.channels[0].numberFlags = 1;
    h.channels[0].unit = u"bar";
    h.channels[0].scanDivisor = 1;
    series::SeriesWriter w;
    ASSERT_EQ(w.create(file, h), 0);
    for (std::uint32_t k = 1; k <= 500; ++k) {
      // The scans count from 1, and the argument reaches 500 / 40 = 12.5, so the curve runs
      // through about two full periods between -1 and 1.
      const float v[] = {static_cast<float>(std::sin(k / 40.0))};
      ASSERT_EQ(w.writeScan(k, v), 0);
    }
    // Finishes the file at 500 scans. The writer then goes out of scope at the end of the block,
    // before the window opens the file.
    ASSERT_EQ(series::finishSeries(w, 500, true), 0);
  }
  Shell s({file.string()});
  EXPECT_EQ(s.window.frame().startCountdown(), 0) << "no start picture over a file";
  s.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
  // The curve is drawn in colour over the white, black and grey of the plot.
  const QImage shot = s.window.view().grab().toImage();
  int coloured = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x) {
      const QColor c = shot.pixelColor(x, y);
      // Grey, black and white have a saturation of 0, so pixels above 128 belong to something
      // coloured. The comparison adds 1 or 0.
      coloured += c.saturation() > 128;
    }
  EXPECT_GT(coloured, 300);
  EXPECT_TRUE(s.ui.failures.empty());
}

TEST(MainWindow, TheStartPictureShowsWhileTheCountdownRuns) {
  Shell s;
  EXPECT_GT(s.window.frame().startCountdown(), 0);
  s.window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s.window));
  // The picture is a dark blue ground with white letters.
  const QImage shot = s.window.view().grab().toImage();
  int blue = 0;
  for (int y = 0; y < shot.height(); y += 4)
    for (int x = 0; x < shot.width(); x += 4) {
      const QColor c = shot.pixelColor(x, y);
      // White letters have equal blue and red and are not counted; the blue ground is, where blue
      // leads by more than 40.
      blue += c.blue() > c.red() + 40;
    }
  // Looks at every fourth pixel both ways and wants more than half of them blue: a view of 800 by
  // 600 gives 200 * 150 = 30000 samples, so more than 15000.
  EXPECT_GT(blue, (shot.width() / 4) * (shot.height() / 4) / 2);
}

TEST(MainWindow, ClosingWritesTheStartRecord) {
  Shell s;
  s.window.show();
  s.window.close();
  // Checks both that the frame has shut down and that closing left its file in the configuration
  // directory.
  EXPECT_TRUE(s.window.frame().closed());
  EXPECT_TRUE(std::filesystem::exists(s.config / "KORVAmon_start.sys"));
}

namespace {

// A core window that notes what reached it.
struct NotingView : View {
  std::vector<int> commands;
  std::vector<std::pair<ScrollBar, ScrollAction>> scrolls;
  std::vector<Key> keys;
  int closedCount = 0;
  // Filled by the test from the result of openWindow(). It must be set before a line-down scroll
  // arrives, since scrolled() uses it unchecked.
  WindowHost* host = nullptr;
  void paint(Canvas&, const Rect&) override {}
  bool command(int c) override {
    commands.push_back(c);
    // The refusal of command 1 lets the test see that windowCommand() passes the view's answer on.
    return c != 1;  // command 1 is not the window's
  }
  void scrolled(ScrollBar bar, ScrollAction action, int) override {
    scrolls.emplace_back(bar, action);
    // The view keeps its own position: a line down moves to 7 whatever Qt would do.
    if (action == ScrollAction::LineDown) host->setScrollBar(bar, 100, 7, true);
  }
  void key(const KeyEvent& k) override { keys.push_back(k.key); }
  void closed() override { ++closedCount; }
};

// Finds visible windows only, so a closed window counts as gone even if Qt has not deleted its
// object yet. The result is also null if the first match is not a QMainWindow.
QMainWindow* topLevelTitled(const QString& title) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == title) return qobject_cast<QMainWindow*>(w);
  return nullptr;
}

}  // namespace

TEST(MainWindow, OpensCoreWindowsWithMenuToolbarScrollBarsAndStatusBar) {
  Shell s;
  NotingView view;
  WindowRequest request;
  request.title = u"Beside";
  request.menu.items.push_back({MenuItem::Kind::Command, u"&Finish", 32831, {}});
  request.menu.items.push_back({MenuItem::Kind::Popup, u"&More", 0, {{MenuItem::Kind::Command, u"&Help", 32838, {}}}});
  // The entry with command 0 becomes a separator, which is why the loop below skips separators
  // before triggering.
  request.toolbar = {{32833, "view-filter", u"Filter"}, {0, "", u""}, {32835, "document-print", u"Print"}};
  request.statusBar = true;
  request.screenArea = {40, 50, 640, 450};
  view.host = s.window.view().openWindow(request, view);
  ASSERT_NE(view.host, nullptr);
  QMainWindow* window = topLevelTitled("Beside");
  ASSERT_NE(window, nullptr);

  QList<QAction*> bar = window->menuBar()->actions();
  ASSERT_EQ(bar.size(), 2);
  bar[0]->trigger();
  // Reaches into the popup to show that a nested item takes the same way to the view as one on the
  // menu bar.
  bar[1]->menu()->actions().at(0)->trigger();
  auto* tools = window->findChild<QToolBar*>("toolbar");
  ASSERT_NE(tools, nullptr);
  for (QAction* a : tools->actions())
    if (!a->isSeparator()) a->trigger();
  EXPECT_EQ(view.commands, (std::vector<int>{32831, 32838, 32833, 32835}));

  view.host->postCommand(1024);
  QApplication::processEvents();
  EXPECT_EQ(view.commands.back(), 1024);

  view.host->setScrollBar(ScrollBar::Vertical, 100, 5, true);
  QScrollBar* vertical = nullptr;
  for (QScrollBar* b : window->findChildren<QScrollBar*>())
    if (b->orientation() == Qt::Vertical && b->isVisible()) vertical = b;
  ASSERT_NE(vertical, nullptr);
  EXPECT_EQ(vertical->maximum(), 100);
  EXPECT_EQ(vertical->value(), 5);
  // The bar stands at 5. The step reaches the view as LineDown, and the view sets 7 from within
  // that call; its value must remain, not the one the slider had worked out.
  vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  ASSERT_EQ(view.scrolls.size(), 1u);
  EXPECT_EQ(view.scrolls[0], std::make_pair(ScrollBar::Vertical, ScrollAction::LineDown));
  EXPECT_EQ(vertical->value(), 7);

  view.host->setStatusText(u"Ready here");
  EXPECT_EQ(window->statusBar()->currentMessage(), "Ready here");

  // The script's keys and window commands go to the front window, not to the workspace.
  s.window.deliverKey({Key::Escape});
  EXPECT_EQ(view.keys, std::vector<Key>{Key::Escape});
  // No menu or toolbar entry has this id, so the command can only have reached the view directly,
  // which accepts anything but 1.
  EXPECT_TRUE(s.window.windowCommand(32834));
  EXPECT_FALSE(s.window.windowCommand(1));

  // Closes as the user would, so the view is told once. This also happens while the view exists:
  // it is declared after the Shell and is destroyed before it.
  window->close();
  QApplication::processEvents();
  EXPECT_EQ(view.closedCount, 1);
  EXPECT_EQ(topLevelTitled("Beside"), nullptr);
  // With the window gone nothing takes the command any more, so the same id that was accepted
  // above is now refused.
  EXPECT_FALSE(s.window.windowCommand(32834));
}

TEST(MainWindow, CoreWindowClosedByTheCoreDoesNotCallBackAndTheMainWindowEndsTheRest) {
  Shell s;
  NotingView byCore, open;
  WindowRequest request;
  request.title = u"ByCore";
  byCore.host = s.window.view().openWindow(request, byCore);
  request.title = u"StillOpen";
  open.host = s.window.view().openWindow(request, open);
  ASSERT_TRUE(byCore.host && open.host);
  // Here the core ends the window through its host. It knows that already, so closed() must not be
  // called, unlike when the main window closes further down.
  byCore.host->close();
  QApplication::processEvents();
  EXPECT_EQ(byCore.closedCount, 0);
  EXPECT_EQ(topLevelTitled("ByCore"), nullptr);

  // Quitting ends a window's work as the user's close would, before the frame shuts down.
  s.window.close();
  QApplication::processEvents();
  EXPECT_EQ(open.closedCount, 1);
}
