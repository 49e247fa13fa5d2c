// The presentation workspace: one to six windows arranged by a layout, one of them active.
// State and the operations on it; the view (workspace_view.h) feeds it events.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/command_ids.h"
#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/presentation/layout.h"
#include "korva/presentation/presentation_window.h"
#include "korva/presentation/undo_recorder.h"
#include "korva/user_interface.h"
#include "korva/window_host.h"

namespace korva::series {
struct FileChoiceEnv;
}

namespace korva::presentation {

struct Workspace;

// Draws one window's contents; `smallFont`: the graph rule for narrow windows applies.
using WindowRenderer = std::function<void(Canvas&, Workspace&, int window, bool smallFont)>;

struct PaintHooks {
  std::function<void(Canvas&, const Workspace&)> begin;  // pens and fonts for the new area
  std::function<void(Canvas&, const Workspace&)> end;    // after the windows (spot-value box)
  std::function<void(Canvas&, Size client)> startPicture;
};

struct SeparatorDrag {
  bool active = false;
  std::optional<Separator> vertical, horizontal;
  std::optional<Point> line;  // where the focus line is drawn (the pointer), if shown
};

struct GroupBrowse {
  bool active = false;
  int first = 0;
  int pageSize = 0;
  bool printing = false;  // printing all pages: windows are filled without repainting
};

struct Workspace {
  int layout = 1;
  int windowCount = 1;
  int active = 0;
  Rect area{};
  std::array<PresentationWindow, MaxWindows> windows{};
  std::array<AdjustmentFractions, FractionSlots - MaxWindows> hiddenFractions{};  // slots 6 and 7
  int startCountdown = 0;  // ticks until the start picture goes (0: not shown)
  bool layoutChosenAtStart = false;  // a layout was chosen while the start picture showed
  bool changeSizeMode = false;
  SeparatorDrag drag;
  GroupBrowse browse;
  int lastDeleteAnswer = 1;

  std::map<WindowKind, WindowRenderer> renderers;
  PaintHooks paintHooks;
  std::shared_ptr<UndoRecorder> undo = std::make_shared<NoUndoRecorder>();
  WindowHost* host = nullptr;  // the shown view's host; none when headless
};

// What the dialog-driven operations need from the application.
struct WorkspaceServices {
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  DebugLog& log;
  std::filesystem::path configDir;  // user layouts are saved here
  std::filesystem::path startDir;   // and looked up here first
  series::FileChoiceEnv* fileChoice = nullptr;  // name dialog and file groups
  // Shows a measurement file as a graph in the active window with its name preset (the
  // graph command); used by the file group browse.
  std::function<void(const std::filesystem::path&)> showGraph;
};

AdjustmentFractions& fractionSlot(Workspace& ws, int slot);
const AdjustmentFractions& fractionSlot(const Workspace& ws, int slot);

// Window rectangles and frames for the current layout: on the screen of the given client
// size, or (nullopt) on the printer page the canvas stands for.
void computeLayout(Workspace& ws, Canvas& canvas, std::optional<Size> client);
// The whole paint sequence: of the view on a client of the given size, or (nullopt) of a
// printer page, which never shows the start picture.
void paintWorkspace(Workspace& ws, Canvas& canvas, std::optional<Size> client);

// "Layout save" is offered only for a layout the user has adjusted.
bool layoutSaveEnabled(const Workspace& ws);
bool anyWindowShown(const Workspace& ws);

// The window's rectangle with its frame.
void invalidateWindow(Workspace& ws, int window);
// After a change of the active window's contents: repaints it at once.
void invalidateActiveWindow(Workspace& ws);
// The four 4-pixel bands centred on the window's edges.
void invalidateFrameStrips(Workspace& ws, int window);

// F4: false (and no log line) with a single window.
bool activateNextWindow(Workspace& ws, DebugLog& log);
// The window under the pointer, strictly inside its frame; -1 for none.
int windowAt(const Workspace& ws, Point p);
void activateWindowAt(Workspace& ws, Point p, DebugLog& log);

// The commands. Each returns 0 when it acted, -1 when cancelled or refused. Their log lines
// are written by whoever routes the command (menu or key), before they act.
int deleteWindows(Workspace& ws, WorkspaceServices& sv);
int changeLayout(Workspace& ws, WorkspaceServices& sv);
int resetLayout(Workspace& ws);
int saveLayout(Workspace& ws, WorkspaceServices& sv);
int enterChangeSizeMode(Workspace& ws);
int swapWindows(Workspace& ws, WorkspaceServices& sv);
// Every menu command ends the change-size mode first.
void endChangeSizeMode(Workspace& ws);

// Mouse handling of change-size mode; true when the event was taken.
bool changeSizeMouseMove(Workspace& ws, Point p);
bool beginSeparatorDrag(Workspace& ws, Point p);
bool endSeparatorDrag(Workspace& ws, Point p);
// The XOR focus line of a running drag.
void drawFocusLine(const Workspace& ws, Canvas& canvas, Point at);
// Stores the fraction into the edges that meet at the separator.
void applySeparatorFraction(Workspace& ws, const Separator& s, float f);

// File group browse (Shift+F8): chooses a group and shows its first page.
int startGroupBrowse(Workspace& ws, WorkspaceServices& sv);
void showGroupPage(Workspace& ws, WorkspaceServices& sv);
bool groupPageDown(Workspace& ws, WorkspaceServices& sv);
bool groupPageUp(Workspace& ws, WorkspaceServices& sv);
void endGroupBrowse(Workspace& ws);

// A click (or the first F8) makes the start picture go at the next tick of the frame's
// start timer, which runs the countdown down.
void shortenStartCountdown(Workspace& ws);

// The title an automatic graph description gets: "Display as graphic" (WindowTitles).
inline constexpr int GraphDefaultTitle = 3;
// After a language switch: graphs that carry the default title of the old language get the
// new language's; titles of the user's own are kept.
void retitleForLanguage(Workspace& ws, int from, int to);

// Sets the layout (outside 2..12: 1) and its window count.
void setLayout(Workspace& ws, int layout);

}  // namespace korva::presentation
