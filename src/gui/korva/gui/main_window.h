// The main window: menu bar, toolbar and status bar built from the core's main frame, the
// workspace view in the client area. What happens on a command is the core's business.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <QMainWindow>
#include <QPointer>

#include "korva/app/main_frame.h"
#include "korva/app/script.h"
#include "korva/gui/qt_translations.h"

class QAction;
class QLabel;
class QMenu;
class QToolBar;

namespace korva::app {
struct AppContext;
}

namespace korva::gui {

class FrameWindow;
class ViewWidget;

class MainWindow final : public QMainWindow, public app::ScriptHost {
 public:
  explicit MainWindow(app::AppContext& ctx);
  ~MainWindow() override;

  // Frame creation (parameter file, settings, command line, start picture, menu language).
  int create(std::span<const std::string> arguments);

  app::MainFrame& frame() { return *frame_; }
  ViewWidget& view() { return *view_; }
  // The menu actions, each carrying its command identifier as data.
  std::vector<QAction*> commandActions() const;
  QToolBar* toolBar() const { return toolbar_; }
  // The menus' texts and state, the toolbar and the status bar after a command changed them.
  void refresh() override;

  // The command routing of menu, toolbar, keys and posted commands.
  bool routeCommand(std::uint32_t command);

  // app::ScriptHost
  bool screenshot(std::u16string_view frame, const std::filesystem::path& path) override;
  void setClipboardText(std::u16string_view text) override;
  void deliverKey(const KeyEvent& key) override;
  bool windowCommand(int command) override;
  void deliverMouse(const MouseEvent& mouse) override;
  void wait(int ms) override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  // No toolbar and status bar switches beside the View menu's.
  QMenu* createPopupMenu() override { return nullptr; }

 private:
  void buildMenus();
  void fillMenu(QMenu* menu, const MenuItem& popup);
  void buildToolbar();
  void buildStatusBar();
  void updateMenu(QMenu* menu);
  void updateToolbar();
  void updateLockPanes();
  void syncTexts(QMenu* menu, const MenuItem& popup);
  // The core window most recently opened and still open, or null.
  FrameWindow* frontFrame() const;

  app::AppContext& ctx_;
  ViewWidget* view_;
  std::unique_ptr<app::MainFrame> frame_;
  QToolBar* toolbar_ = nullptr;
  std::vector<QAction*> toolbarActions_;
  std::vector<std::pair<app::StatusPaneInfo, QLabel*>> lockPanes_;
  QString idlePrompt_;  // "Ready" in the current language
  QtTranslations translations_;
  std::vector<QPointer<FrameWindow>> frames_;  // windows the core opened beside this one
};

}  // namespace korva::gui
