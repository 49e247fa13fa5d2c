#include "korva/presentation/workspace_view.h"

namespace korva::presentation {

WorkspaceView::WorkspaceView(Workspace& ws, WorkspaceServices services, WindowHost& host)
    : ws_(ws), sv_(std::move(services)), host_(host) {
  ws_.host = &host_;
}

WorkspaceView::~WorkspaceView() {
  if (ws_.host == &host_) ws_.host = nullptr;
}

void WorkspaceView::paint(Canvas& canvas, const Rect&) { paintWorkspace(ws_, canvas, host_.clientSize()); }

bool runWorkspaceCommand(Workspace& ws, WorkspaceServices& sv, int command) {
  switch (command) {
    case CmdLayout: changeLayout(ws, sv); return true;
    case CmdChangeSize: enterChangeSizeMode(ws); return true;
    case CmdLayoutReset: resetLayout(ws); return true;
    case CmdLayoutSave: saveLayout(ws, sv); return true;
    case CmdNextWindow: activateNextWindow(ws, sv.log); return true;
    case CmdDelete: deleteWindows(ws, sv); return true;
    case CmdSwap: swapWindows(ws, sv); return true;
    default: return false;
  }
}

bool WorkspaceView::command(int command) {
  endChangeSizeMode(ws_);
  return runWorkspaceCommand(ws_, sv_, command);
}

void WorkspaceView::key(const KeyEvent& e) {
  if (modes.key && modes.key(e)) return;
  keyDown(e);
}

void WorkspaceView::keyDown(const KeyEvent& e) {
  switch (e.key) {
    case Key::F3:
      sv_.log.log(u"CMD: Layout ");
      changeLayout(ws_, sv_);
      return;
    case Key::F4: activateNextWindow(ws_, sv_.log); return;
    case Key::F8:
      if (ws_.browse.active) {
        endGroupBrowse(ws_);
        return;
      }
      if (e.shift) {
        startGroupBrowse(ws_, sv_);
        return;
      }
      // The first F8 during the start picture only makes it go.
      if (ws_.startCountdown > 1) {
        shortenStartCountdown(ws_);
        return;
      }
      break;
    case Key::PageDown:
      if (ws_.browse.active) groupPageDown(ws_, sv_);
      return;
    case Key::PageUp:
      if (ws_.browse.active) groupPageUp(ws_, sv_);
      return;
    default: break;
  }
  if (modes.functionKey) {
    static constexpr Key fkeys[] = {Key::F1, Key::F2, Key::F3, Key::F4, Key::F5, Key::F6,
                                    Key::F7, Key::F8, Key::F9, Key::F10, Key::F11, Key::F12};
    for (int i = 0; i < 12; ++i)
      if (e.key == fkeys[i]) modes.functionKey(i + 1, e.shift);
  }
}

void WorkspaceView::mouse(const MouseEvent& e) {
  switch (e.action) {
    case MouseAction::Down:
      if (e.button == MouseButton::Left) {
        shortenStartCountdown(ws_);
        if (modes.mouseBeforeWorkspace && modes.mouseBeforeWorkspace(e)) return;
        if (beginSeparatorDrag(ws_, e.position)) return;
        if (modes.mouseAfterSeparators && modes.mouseAfterSeparators(e)) return;
        activateWindowAt(ws_, e.position, sv_.log);
        if (modes.afterActivation) modes.afterActivation(e);
      } else if (e.button == MouseButton::Right) {
        if (modes.rightButton) modes.rightButton(e);
      }
      return;
    case MouseAction::Up:
      if (e.button == MouseButton::Left) {
        if (modes.mouseBeforeWorkspace && modes.mouseBeforeWorkspace(e)) return;
        endSeparatorDrag(ws_, e.position);
      }
      return;
    case MouseAction::Move:
      if (changeSizeMouseMove(ws_, e.position)) return;
      if (modes.mouseBeforeWorkspace) modes.mouseBeforeWorkspace(e);
      return;
    default: return;
  }
}

}  // namespace korva::presentation
