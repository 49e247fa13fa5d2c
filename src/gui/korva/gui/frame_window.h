// A top-level window of the core beside the main window (WindowHost::openWindow): its view
// fills it, with the menu bar, toolbar, status bar and scroll bars the core asked for.
#pragma once

#include <QMainWindow>

#include "korva/window_host.h"

class QScrollBar;

namespace korva::gui {

class ViewWidget;

class FrameWindow final : public QMainWindow {
 public:
  // Deletes itself when closed. `parent` keeps it above the main window.
  FrameWindow(const WindowRequest& request, View& view, QWidget* parent);

  // The host the core talks to: the view widget inside.
  WindowHost& host();
  // Null once the window is closing.
  View* view() const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenu(const Menu& menu);
  void buildToolbar(const std::vector<WindowButton>& buttons);
  void setScrollBar(ScrollBar bar, int maximum, int position, bool shown);
  void connectScrollBar(QScrollBar* slider, ScrollBar bar);

  ViewWidget* widget_;
  QScrollBar* vertical_;
  QScrollBar* horizontal_;
  bool closedByCore_ = false;
};

}  // namespace korva::gui
