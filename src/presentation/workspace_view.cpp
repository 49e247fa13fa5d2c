/*
 * Connects a host window to a workspace: it paints through paintWorkspace and turns keys, mouse
 * events and command numbers into workspace operations. Optional hooks in modes are asked at fixed
 * points and can take an event before the workspace does. Keys that stand for commands go through
 * a table and end in the same runWorkspaceCommand as command numbers, unless the keyCommand hook
 * takes them over.
 */
#include "korva/presentation/workspace_view.h"

namespace korva::presentation {

namespace {
// The keys that stand for menu commands.
constexpr std::pair<Key, std::uint32_t> kCommandKeys[] = {
    {Key::F2, CmdSmooth}, {Key::F3, CmdLayout},    {Key::F4, CmdNextWindow}, {Key::F5, CmdSpot},
    {Key::F6, CmdZoom},   {Key::F7, CmdResetZoom}, {Key::F8, CmdGraphic},    {Key::F9, CmdPrint},
};
}  // namespace

// The view registers its host in the workspace, which from then on can invalidate and set cursors.
// The workspace and the host must outlive the view.
WorkspaceView::WorkspaceView(Workspace& ws, WorkspaceServices services, WindowHost& host)
    : ws_(ws), sv_(std::move(services)), host_(host) {
  ws_.host = &host_;
}

WorkspaceView::~WorkspaceView() {
  // Cleared only if it is still this view's host, so another host registered meanwhile is kept.
  if (ws_.host == &host_) ws_.host = nullptr;
}

void WorkspaceView::paint(Canvas& canvas, const Rect&) { paintWorkspace(ws_, canvas, host_.clientSize()); }

// True means that the command number is known, not that it succeeded: a cancelled dialog still
// gives true.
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
  // A command given during a separator drag first drops the drag. CmdChangeSize then enters the
  // mode afresh.
  endChangeSizeMode(ws_);
  return runWorkspaceCommand(ws_, sv_, command);
}

void WorkspaceView::key(const KeyEvent& e) {
  if (modes.key && modes.key(e)) return;
  keyDown(e);
}

void WorkspaceView::keyDown(const KeyEvent& e) {
  switch (e.key) {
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
      // Plain F8 with no browse and no longer countdown falls through to the command table.
      break;
    case Key::F9:
      // Without Shift, F9 is an ordinary command key. With Shift it prints the group during a
      // browse and otherwise does nothing.
      if (!e.shift) break;
      if (ws_.browse.active && modes.printGroup) modes.printGroup(sv_);
      return;
    case Key::PageDown:
      if (ws_.browse.active) groupPageDown(ws_, sv_);
      return;
    case Key::PageUp:
      if (ws_.browse.active) groupPageUp(ws_, sv_);
      return;
    default: break;
  }
  for (auto [key, id] : kCommandKeys) {
    if (key != e.key) continue;
    // The hook replaces the direct call, so here the change-size mode is not ended by command().
    if (modes.keyCommand)
      modes.keyCommand(id);
    else
      command(static_cast<int>(id));
    return;
  }
}

void WorkspaceView::mouse(const MouseEvent& e) {
  switch (e.action) {
    case MouseAction::Down:
      if (e.button == MouseButton::Left) {
        // The order decides who gets a click: the first hook, then a separator, then the second
        // hook, and only then the activation of the window under the pointer. A handler that
        // returns true ends the chain.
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
