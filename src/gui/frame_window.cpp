/*
 * Shows one view of the core in a window of its own and carries requests both ways. Menu, toolbar
 * and scroll bar actions go to the view as commands and scroll actions; the view's own requests
 * come back through the callbacks set on the view widget. The widget's view pointer is the shared
 * state: the handlers that call the view look it up each time and do nothing once it is null.
 * Closing clears that pointer first.
 */
#include "korva/gui/frame_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGridLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "korva/gui/qt_canvas.h"
#include "korva/gui/toolbar_icons.h"
#include "korva/gui/view_widget.h"

namespace korva::gui {

FrameWindow::FrameWindow(const WindowRequest& request, View& view, QWidget* parent)
    : QMainWindow(parent, Qt::Window), widget_(new ViewWidget), vertical_(new QScrollBar(Qt::Vertical)),
      horizontal_(new QScrollBar(Qt::Horizontal)) {
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(toQString(request.title));
  auto* client = new QWidget;
  auto* grid = new QGridLayout(client);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  // The widgets were made without a parent: the layout gives them to client, and
  // setCentralWidget() gives client to this window, which deletes them with itself.
  grid->addWidget(widget_, 0, 0);
  grid->addWidget(vertical_, 0, 1);
  grid->addWidget(horizontal_, 1, 0);
  vertical_->hide();
  horizontal_->hide();
  setCentralWidget(client);
  buildMenu(request.menu);
  if (!request.toolbar.empty()) buildToolbar(request.toolbar);
  if (request.statusBar) statusBar();

  widget_->setView(&view);
  widget_->onTitle = [this](const QString& title) { setWindowTitle(title); };
  widget_->onClose = [this] {
    // The core closed it: no closed() back to the view, which may be in the middle of a call.
    closedByCore_ = true;
    widget_->setView(nullptr);
    // The close waits for the event loop, so that the call that asked for it has returned before
    // the window goes.
    QTimer::singleShot(0, this, &QWidget::close);
  };
  widget_->onPostedCommand = [this](int command) {
    if (View* v = widget_->view()) v->command(command);
  };
  widget_->onScrollBar = [this](ScrollBar bar, int maximum, int position, bool shown) { setScrollBar(bar, maximum, position, shown); };
  widget_->onStatusText = [this](const QString& text) {
    if (statusBar()) statusBar()->showMessage(text);
  };
  connectScrollBar(vertical_, ScrollBar::Vertical);
  connectScrollBar(horizontal_, ScrollBar::Horizontal);

  // The core asks for the client area; the frame around it is the window manager's.
  const Rect& area = request.screenArea;
  // Without both a width and a height the position is ignored too, and placement is left to Qt and
  // the window manager.
  if (area.width() > 0 && area.height() > 0) {
    move(area.left, area.top);
    resize(area.width(), area.height());
  }
  widget_->setFocus();
}

WindowHost& FrameWindow::host() { return *widget_; }

View* FrameWindow::view() const { return widget_->view(); }

void FrameWindow::buildMenu(const Menu& menu) {
  for (const MenuItem& item : menu.items) {
    if (item.kind == MenuItem::Kind::Command) {
      // A command straight in the menu bar, as "&Finish" of the online window.
      QAction* action = menuBar()->addAction(toQString(item.text));
      // Captured by value in the handler, since the menu belongs to the request and need not
      // outlive the constructor.
      const int command = static_cast<int>(item.command);
      connect(action, &QAction::triggered, this, [this, command] {
        if (View* v = widget_->view()) v->command(command);
      });
    } else if (item.kind == MenuItem::Kind::Popup) {
      QMenu* popup = menuBar()->addMenu(toQString(item.text));
      for (const MenuItem& sub : item.items) {
        if (sub.kind == MenuItem::Kind::Separator) {
          popup->addSeparator();
          continue;
        }
        QAction* action = popup->addAction(toQString(sub.text));
        const int command = static_cast<int>(sub.command);
        connect(action, &QAction::triggered, this, [this, command] {
          if (View* v = widget_->view()) v->command(command);
        });
      }
    }
  }
}

void FrameWindow::buildToolbar(const std::vector<WindowButton>& buttons) {
  QToolBar* bar = addToolBar(QStringLiteral("toolbar"));
  bar->setObjectName(QStringLiteral("toolbar"));
  bar->setIconSize(QSize(16, 16));
  bar->setFloatable(false);
  bar->setMovable(false);
  for (const WindowButton& button : buttons) {
    // Command 0 marks a separator.
    if (button.command == 0) {
      bar->addSeparator();
      continue;
    }
    QAction* action = bar->addAction(toolbarIcon(button.command, button.icon), toQString(button.tip));
    const int command = static_cast<int>(button.command);
    connect(action, &QAction::triggered, this, [this, command] {
      if (View* v = widget_->view()) v->command(command);
    });
  }
}

void FrameWindow::setScrollBar(ScrollBar bar, int maximum, int position, bool shown) {
  QScrollBar* slider = bar == ScrollBar::Vertical ? vertical_ : horizontal_;
  // With tracking on, setSliderPosition() triggers a SliderMove action, which would return to the
  // view as a Track of the position it has just set.
  const QSignalBlocker quiet(slider);
  // The range comes first because Qt clamps positions to it: with an old range of 0..10, position
  // 50 would end at 10 even if the new maximum is 100.
  slider->setRange(0, std::max(maximum, 0));
  slider->setSliderPosition(position);
  slider->setValue(position);
  slider->setVisible(shown);
}

void FrameWindow::connectScrollBar(QScrollBar* slider, ScrollBar bar) {
  // The view decides every position: after it has heard of the action, the bar shows what the
  // view set, not the step Qt would take on its own.
  connect(slider, &QAbstractSlider::actionTriggered, this, [this, slider, bar](int action) {
    View* v = widget_->view();
    if (!v) return;
    // During this signal value() is still the old position, while sliderPosition() already has
    // Qt's step. From 40, a line down has 41 there, and the view is told 40.
    const int before = slider->value();
    switch (action) {
      case QAbstractSlider::SliderSingleStepSub: v->scrolled(bar, ScrollAction::LineUp, before); break;
      case QAbstractSlider::SliderSingleStepAdd: v->scrolled(bar, ScrollAction::LineDown, before); break;
      case QAbstractSlider::SliderPageStepSub: v->scrolled(bar, ScrollAction::PageUp, before); break;
      case QAbstractSlider::SliderPageStepAdd: v->scrolled(bar, ScrollAction::PageDown, before); break;
      // A drag keeps Qt's position, so the slider stays under the pointer.
      case QAbstractSlider::SliderMove: v->scrolled(bar, ScrollAction::Track, slider->sliderPosition()); return;
      default: return;
    }
    // Qt takes sliderPosition() as the new value after this handler. Had the view set 43, the bar
    // stays at 43; had it set nothing, it returns to 40.
    slider->setSliderPosition(slider->value());
  });
  connect(slider, &QAbstractSlider::sliderReleased, this, [this, slider, bar] {
    if (View* v = widget_->view()) v->scrolled(bar, ScrollAction::Release, slider->sliderPosition());
  });
}

void FrameWindow::closeEvent(QCloseEvent* event) {
  View* v = widget_->view();
  // Detached before closed(), so that whatever happens during that call finds no view here, and a
  // second close event does not report again.
  widget_->setView(nullptr);
  if (!closedByCore_ && v) v->closed();
  event->accept();
}

}  // namespace korva::gui
