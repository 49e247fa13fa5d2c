// The main view: paints the workspace and turns keys, mouse and timer events into the
// workspace operations. The shell shows it; other parts hook their modes in.
#pragma once

#include <cstdint>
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
  // The frame's key route, which F2 to F9 take to their commands. Without it the view carries
  // out its own commands (F3, F4) and the others do nothing.
  std::function<void(std::uint32_t command)> keyCommand;
  // Shift+F9 during a file group browse: every page of the group is printed.
  std::function<void(WorkspaceServices&)> printGroup;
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
