// The main view: paints the workspace and turns keys, mouse and timer events into the
// workspace operations. The shell shows it; other parts hook their modes in.
#pragma once

#include <functional>

#include "korva/presentation/workspace.h"
#include "korva/window_host.h"

namespace korva::presentation {

// Modes other parts run in the view (spot values, zoom, notes, scrolling...). Each answers
// true when it took the event; the view's own handling runs only when none did.
struct ViewModeHooks {
  std::function<bool(const KeyEvent&)> key;
  std::function<bool(const MouseEvent&)> mouseBeforeWorkspace;  // zoom, spot, note placement
  std::function<bool(const MouseEvent&)> mouseAfterSeparators;  // scroll, move-X
  std::function<void(const MouseEvent&)> afterActivation;       // notes of the active graph
  std::function<bool(const MouseEvent&)> rightButton;
  // The workspace's commands reached through keys: F2, F5..F9 belong to other parts.
  std::function<void(int key, bool shift)> functionKey;
};

class WorkspaceView final : public View {
 public:
  WorkspaceView(Workspace& ws, WorkspaceServices services, WindowHost& host);
  ~WorkspaceView() override;

  void paint(Canvas& canvas, const Rect& area) override;
  void key(const KeyEvent& e) override;
  void mouse(const MouseEvent& e) override;
  bool command(int command) override;

  ViewModeHooks modes;

 private:
  void keyDown(const KeyEvent& e);
  Workspace& ws_;
  WorkspaceServices sv_;
  WindowHost& host_;
};

// Carries out a Window-menu command; false for a command that is not the workspace's.
bool runWorkspaceCommand(Workspace& ws, WorkspaceServices& sv, int command);

}  // namespace korva::presentation
