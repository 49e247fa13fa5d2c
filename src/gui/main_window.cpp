#include "korva/gui/main_window.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "korva/app/app_context.h"
#include "korva/app/command_table.h"
#include "korva/gui/frame_window.h"
#include "korva/gui/lock_keys.h"
#include "korva/gui/qt_canvas.h"
#include "korva/gui/toolbar_icons.h"
#include "korva/gui/view_widget.h"

namespace korva::gui {

namespace {

constexpr const char* kCommandProperty = "korvaCommand";
constexpr qint64 kWindowWaitMs = 8000;

std::uint32_t commandOf(const QAction* action) { return action->property(kCommandProperty).toUInt(); }

// The menu text without its access key and key hint: "S&mooth\tF2" -> "Smooth".
QString plainText(const std::u16string& text) {
  QString s = toQString(text);
  s = s.left(s.indexOf('\t') < 0 ? s.size() : s.indexOf('\t'));
  s.replace(QStringLiteral("&&"), QStringLiteral("\x01"));
  s.remove('&');
  s.replace(QChar(1), QChar('&'));
  return s;
}

// The desktop's usual keys act as the menu's commands: copy, paste, cut, undo, open, save,
// print, quit and help.
std::span<const std::pair<QKeySequence, std::uint32_t>> shortcutKeys() {
  static const std::pair<QKeySequence, std::uint32_t> keys[] = {
      {QKeySequence(Qt::CTRL | Qt::Key_O), korva::CmdOpen},       {QKeySequence(Qt::CTRL | Qt::Key_S), korva::CmdSaveArchive},
      {QKeySequence(Qt::CTRL | Qt::Key_P), korva::CmdPrint},      {QKeySequence(Qt::CTRL | Qt::Key_Q), korva::CmdExit},
      {QKeySequence(Qt::Key_F1), korva::CmdHelpIndex},
      {QKeySequence(Qt::CTRL | Qt::Key_C), korva::CmdEditCopy},   {QKeySequence(Qt::CTRL | Qt::Key_Insert), korva::CmdEditCopy},
      {QKeySequence(Qt::CTRL | Qt::Key_V), korva::CmdEditPaste},  {QKeySequence(Qt::SHIFT | Qt::Key_Insert), korva::CmdEditPaste},
      {QKeySequence(Qt::CTRL | Qt::Key_X), korva::CmdEditCut},    {QKeySequence(Qt::SHIFT | Qt::Key_Delete), korva::CmdEditCut},
      {QKeySequence(Qt::CTRL | Qt::Key_Z), korva::CmdEditUndo},   {QKeySequence(Qt::ALT | Qt::Key_Backspace), korva::CmdEditUndo},
  };
  return keys;
}

// The key as the shortcut table spells it; empty for keys no shortcut uses.
QKeySequence sequenceOf(const KeyEvent& key) {
  int code = 0;
  if (key.key == Key::Character && key.character < 128) code = QChar(key.character).toUpper().unicode();
  else if (key.key == Key::Insert) code = Qt::Key_Insert;
  else if (key.key == Key::Delete) code = Qt::Key_Delete;
  else if (key.key == Key::Backspace) code = Qt::Key_Backspace;
  else if (key.key == Key::F1 && !key.shift && !key.control) code = Qt::Key_F1;
  if (code == 0) return {};
  Qt::KeyboardModifiers modifiers;
  if (key.control) modifiers |= Qt::ControlModifier;
  if (key.shift) modifiers |= Qt::ShiftModifier;
  return QKeySequence(QKeyCombination(modifiers, static_cast<Qt::Key>(code)));
}

}  // namespace

MainWindow::MainWindow(app::AppContext& ctx) : ctx_(ctx), view_(new ViewWidget(this)) {
  setObjectName(QStringLiteral("KORVAmon"));
  setWindowTitle(QStringLiteral("KORVAmon"));
  const QString icon = QString::fromStdString((ctx.dataDir / "icons" / "korvamon.svg").string());
  setWindowIcon(QIcon::fromTheme(QStringLiteral("korvamon"), QIcon(icon)));
  setCentralWidget(view_);
  // The USB hot-plug bridge: a plug event from the bus's thread runs on the user-interface
  // thread, and only while this window lives.
  QPointer<MainWindow> self(this);
  ctx_.toUiThread = [self](std::function<void()> work) {
    QMetaObject::invokeMethod(
        qApp, [self, work = std::move(work)] { if (self) work(); }, Qt::QueuedConnection);
  };
  frame_ = std::make_unique<app::MainFrame>(ctx_, *view_);
  view_->setView(&frame_->clientView());
  view_->onTitle = [this](const QString& title) { setWindowTitle(title); };
  view_->onClose = [this] { QTimer::singleShot(0, this, &QWidget::close); };
  view_->onPostedCommand = [this](int command) { routeCommand(static_cast<std::uint32_t>(command)); };
  view_->onOpenWindow = [this](const WindowRequest& request, View& view) -> WindowHost* {
    auto* window = new FrameWindow(request, view, this);
    frames_.emplace_back(window);
    window->show();
    window->activateWindow();
    return &window->host();
  };
  buildMenus();
  buildToolbar();
  buildStatusBar();

  for (const auto& [sequence, command] : shortcutKeys()) {
    auto* shortcut = new QShortcut(sequence, this);
    connect(shortcut, &QShortcut::activated, this, [this, command = command] { routeCommand(command); });
  }

  // Toolbar buttons follow the state as the program runs, as menus do when they open.
  auto* idle = new QTimer(this);
  connect(idle, &QTimer::timeout, this, [this] {
    updateToolbar();
    updateLockPanes();
  });
  idle->start(250);
  // The first size: 1024 x 720, or less where the screen (after its scale factor) is smaller.
  const QRect room = screen()->availableGeometry();
  resize(std::min(1024, room.width() * 9 / 10), std::min(720, room.height() * 9 / 10));
}

MainWindow::~MainWindow() {
  // The view must not reach a frame that is gone.
  view_->setView(nullptr);
}

int MainWindow::create(std::span<const std::string> arguments) {
  // The view has its final size before the frame lays out a file named on the command line.
  layout()->activate();
  const int result = frame_->create(arguments);
  refresh();
  view_->setFocus();
  return result;
}

void MainWindow::buildMenus() {
  for (const MenuItem& popup : frame_->menu().items) {
    if (popup.kind != MenuItem::Kind::Popup) continue;
    QMenu* menu = menuBar()->addMenu(toQString(popup.text));
    fillMenu(menu, popup);
  }
}

void MainWindow::fillMenu(QMenu* menu, const MenuItem& popup) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { updateMenu(menu); });
  for (const MenuItem& item : popup.items) {
    switch (item.kind) {
      case MenuItem::Kind::Separator: menu->addSeparator(); break;
      case MenuItem::Kind::Popup: fillMenu(menu->addMenu(toQString(item.text)), item); break;
      case MenuItem::Kind::Command: {
        // The key hint after "\t" shows in the menu; the keys themselves go to the view.
        QAction* action = menu->addAction(toQString(item.text));
        action->setProperty(kCommandProperty, item.command);
        action->setStatusTip(toQString(frame_->statusPrompt(item.command)));
        if (item.command == korva::CmdToolbar || item.command == korva::CmdStatusBar) action->setCheckable(true);
        const std::uint32_t command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { routeCommand(command); });
        break;
      }
    }
  }
}

void MainWindow::updateMenu(QMenu* menu) {
  for (QAction* action : menu->actions()) {
    if (action->isSeparator() || action->menu()) continue;
    const std::uint32_t command = commandOf(action);
    action->setEnabled(frame_->enabled(command));
    if (action->isCheckable()) action->setChecked(frame_->checked(command));
  }
}

std::vector<QAction*> MainWindow::commandActions() const {
  std::vector<QAction*> out;
  std::vector<QMenu*> menus;
  for (QAction* top : menuBar()->actions())
    if (top->menu()) menus.push_back(top->menu());
  while (!menus.empty()) {
    QMenu* menu = menus.back();
    menus.pop_back();
    for (QAction* a : menu->actions()) {
      if (a->menu()) menus.push_back(a->menu());
      else if (!a->isSeparator()) out.push_back(a);
    }
  }
  return out;
}

void MainWindow::buildToolbar() {
  toolbar_ = addToolBar(QStringLiteral("KORVAmon"));
  toolbar_->setObjectName(QStringLiteral("toolbar"));
  toolbar_->setIconSize(QSize(16, 16));
  // Shown and hidden only through "View", so that the menu's check mark stays true.
  toolbar_->setFloatable(false);
  for (const app::ToolbarButton& button : app::toolbarButtons()) {
    if (button.command == 0) {
      toolbar_->addSeparator();
      continue;
    }
    const std::uint32_t command = button.command;
    const MenuItem* item = frame_->menu().find(app::menuCommandFor(command));
    QString name = item ? plainText(item->text) : toQString(frame_->tooltip(command));
    QAction* action = toolbar_->addAction(toolbarIcon(command, button.icon), name);
    action->setProperty(kCommandProperty, command);
    connect(action, &QAction::triggered, this, [this, command] { routeCommand(command); });
    toolbarActions_.push_back(action);
  }
}

void MainWindow::buildStatusBar() {
  QStatusBar* bar = statusBar();
  for (const app::StatusPaneInfo& pane : app::statusPanes()) {
    if (pane.pane == app::StatusPane::Message) continue;
    // As wide as its indicator, which shows while the lock is on.
    auto* label = new QLabel(bar);
    label->setMinimumWidth(label->fontMetrics().horizontalAdvance(toQString(pane.indicator)) + 8);
    label->setAlignment(Qt::AlignCenter);
    bar->addPermanentWidget(label);
    lockPanes_.push_back({pane, label});
  }
  connect(bar, &QStatusBar::messageChanged, this, [this, bar](const QString& message) {
    if (message.isEmpty()) bar->showMessage(idlePrompt_);
  });
}

void MainWindow::updateToolbar() {
  for (QAction* action : toolbarActions_) action->setEnabled(frame_->enabled(app::menuCommandFor(commandOf(action))));
}

void MainWindow::updateLockPanes() {
  for (const auto& [pane, label] : lockPanes_)
    label->setText(lockKeyOn(pane.pane).value_or(false) ? toQString(pane.indicator) : QString());
}

void MainWindow::syncTexts(QMenu* menu, const MenuItem& popup) {
  menu->setTitle(toQString(popup.text));
  const QList<QAction*> actions = menu->actions();
  qsizetype i = 0;
  for (const MenuItem& item : popup.items) {
    if (i >= actions.size()) break;
    QAction* action = actions[i++];
    if (item.kind == MenuItem::Kind::Popup && action->menu()) syncTexts(action->menu(), item);
    else if (item.kind == MenuItem::Kind::Command) {
      action->setText(toQString(item.text));
      action->setStatusTip(toQString(frame_->statusPrompt(item.command)));
    }
  }
}

void MainWindow::refresh() {
  translations_.follow(ctx_.language.effective());
  const QList<QAction*> tops = menuBar()->actions();
  qsizetype i = 0;
  for (const MenuItem& popup : frame_->menu().items) {
    if (popup.kind != MenuItem::Kind::Popup || i >= tops.size()) continue;
    if (QMenu* menu = tops[i++]->menu()) syncTexts(menu, popup);
  }
  for (QAction* action : toolbarActions_) {
    const std::uint32_t command = commandOf(action);
    action->setToolTip(toQString(frame_->tooltip(command)));
    action->setStatusTip(toQString(frame_->statusPrompt(command)));
  }
  toolbar_->setVisible(frame_->toolbarVisible());
  statusBar()->setVisible(frame_->statusBarVisible());
  const QString idle = toQString(frame_->statusPrompt(korva::CmdIdlePrompt));
  if (statusBar()->currentMessage().isEmpty() || statusBar()->currentMessage() == idlePrompt_)
    statusBar()->showMessage(idle);
  idlePrompt_ = idle;
  updateToolbar();
}

bool MainWindow::routeCommand(std::uint32_t command) {
  if (frame_->closed()) return false;
  // The view is offered every command first, then the frame.
  if (View* v = view_->view(); v && v->command(static_cast<int>(command))) return true;
  const bool done = frame_->onCommand(app::menuCommandFor(command));
  if (!frame_->closed()) refresh();
  return done;
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A window beside this one ends its work as when the user closes it (a recording is finished)
  // before the frame shuts down.
  for (const QPointer<FrameWindow>& window : frames_)
    if (window) window->close();
  QApplication::processEvents();
  if (!frame_->closed()) frame_->close();
  event->accept();
}

bool MainWindow::screenshot(std::u16string_view frame, const std::filesystem::path& path) {
  QWidget* target = nullptr;
  if (frame.empty()) {
    target = this;
  } else {
    // A window named by its title may still be on its way (a reconnect, a window opening on a
    // loaded machine): it has a few seconds to show up.
    const QString name = toQString(frame);
    QElapsedTimer waited;
    waited.start();
    for (;;) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && (w->objectName() == name || w->windowTitle() == name)) target = w;
      if (target || waited.elapsed() > kWindowWaitMs) break;
      wait(50);
    }
  }
  if (!target) return false;
  QApplication::processEvents();
  const QImage image = target->grab().toImage();
  return !image.isNull() && image.save(QString::fromStdString(path.string()), "PNG");
}

FrameWindow* MainWindow::frontFrame() const {
  for (auto it = frames_.rbegin(); it != frames_.rend(); ++it)
    if (*it && (*it)->isVisible()) return *it;
  return nullptr;
}

bool MainWindow::windowCommand(int command) {
  FrameWindow* window = frontFrame();
  View* v = window ? window->view() : nullptr;
  const bool taken = v && v->command(command);
  QApplication::processEvents();
  return taken;
}

void MainWindow::deliverKey(const KeyEvent& key) {
  // A window the core opened over this one has the keyboard.
  if (FrameWindow* window = frontFrame()) {
    if (View* v = window->view()) v->key(key);
    QApplication::processEvents();
    return;
  }
  // As on the keyboard: the window's shortcuts come before the view.
  const QKeySequence sequence = sequenceOf(key);
  const auto keys = shortcutKeys();
  const auto shortcut = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == sequence; });
  if (!sequence.isEmpty() && shortcut != keys.end()) routeCommand(shortcut->second);
  else if (View* v = view_->view()) v->key(key);
  QApplication::processEvents();
}

void MainWindow::deliverMouse(const MouseEvent& mouse) {
  if (FrameWindow* window = frontFrame()) {
    if (View* v = window->view()) v->mouse(mouse);
  }
  else if (View* v = view_->view()) v->mouse(mouse);
  QApplication::processEvents();
}

void MainWindow::wait(int ms) {
  QEventLoop loop;
  QTimer::singleShot(std::max(ms, 0), &loop, &QEventLoop::quit);
  loop.exec();
}

void MainWindow::setClipboardText(std::u16string_view text) {
  QGuiApplication::clipboard()->setText(QString::fromStdU16String(std::u16string(text)));
}

}  // namespace korva::gui
