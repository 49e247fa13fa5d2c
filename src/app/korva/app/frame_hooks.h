// What the main frame needs from the subsystems it routes to. Each owner fills its hooks in
// its registerXxxCommands; an empty hook reads as the empty state (nothing connected, no
// window occupied, no undo step), so the commands that depend on it stay disabled.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "korva/instrument/link_settings.h"

namespace korva {
class View;
class WindowHost;
struct Menu;
}  // namespace korva

namespace korva::app {

// USB plug events as the platform reports them.
enum class DeviceEvent { Arrival, RemoveComplete, Other };

// The identified instrument, as the enable rules see it.
struct ConnectionState {
  bool connected = false;
  instrument::LinkInterface linkInterface = instrument::LinkInterface::Usb;  // as configured
  std::uint16_t deviceType = 0;
  bool storedSeries = false;       // the instrument reports stored series
  bool onlineChannels = false;     // the instrument reports online channels
  std::uint32_t capabilities = 0;  // value 2: linearisation, value 4: value display
};

struct WorkspaceState {
  int layout = 1;
  int windowCount = 1;
  int activeWindow = 0;
  char activeKind = 0;       // WindowKind letter of the active window, 0 = empty
  int occupiedWindows = 0;   // non-empty windows among the layout's windows
  bool layoutSaveAllowed = false;  // a shown window has a non-zero adjustment fraction
};

// The graph in the active window; asked only when that window holds a graph.
struct ActiveGraphState {
  bool overlay = false;  // an overlay series is shown
  int zoomDepth = 0;
  bool timeAxis = false;    // the x axis is the time ('t')
  bool curveWithB = false;  // one of the curves has the letter 'B'
};

// Everything the enable rules read, gathered from the hooks at one moment.
struct FrameState {
  ConnectionState connection;
  bool busy = false;  // an online or measurement run is going on
  WorkspaceState workspace;
  ActiveGraphState graph;
  int undoSteps = 0;
};

struct FrameHooks {
  // --- read by the enable rules ---
  std::function<ConnectionState()> connection;  // instrument
  std::function<bool()> busy;                   // online mode
  std::function<WorkspaceState()> workspace;    // workspace
  std::function<ActiveGraphState()> activeGraph;  // graphs
  std::function<int()> undoSteps;               // undo store

  // --- workspace ---
  View* workspaceView = nullptr;  // the frame's client view; the frame shows a blank view without it
  std::function<void()> endChangeSizeMode;
  std::function<void(int layout)> setLayout;  // the start countdown sets 1 and restores the saved one
  // The start picture's countdown lives with the workspace (a click shortens it); the frame
  // arms it and runs it down on its start timer.
  std::function<int()> startCountdown;
  std::function<void(int ticks)> setStartCountdown;
  // True when the user chose a layout while the start picture showed: it stays when the picture goes.
  std::function<bool()> layoutChosenAtStart;
  std::function<void()> clearWindows;         // "&New": all six windows empty

  // --- undo store ---
  std::function<void()> resetUndo;        // start-up: forget the steps, keep the files
  std::function<void()> deleteUndoFiles;  // shutdown
  std::function<void(std::uint32_t command)> takeUndoSnapshot;

  // --- instrument ---
  std::function<void()> registerUsbArrival;
  std::function<void()> closeLink;
  std::function<void(bool silent)> connectInstrument;
  // "CB" with parameter 5 sent with answer (2000 ms): the result and the first answer byte.
  std::function<int(std::uint8_t& firstAnswerByte)> clearUsbEndpoint;
  std::function<std::u16string()> titleText;  // UpdateTitle's text; "KORVAmon" without it
  std::function<std::optional<std::u16string>()> usbDriverLine;  // About: empty when not askable

  // --- settings ---
  std::function<void()> readStartupSettings;
  std::function<bool()> writeStartRecord;  // layout number and the three standard directories
  std::function<bool()> usbAutoConnectDisabled;

  // --- loaded values and texts ---
  std::function<void()> freeBuffers;

  // --- a file named on the command line ---
  std::function<void(const std::u16string& name)> openArchive;          // ".KRW"
  std::function<void(const std::u16string& name)> showMeasurementFile;  // ".MWF", as a graph

  // --- filled by the main frame for the subsystems ---
  std::function<void()> updateTitle;  // rebuilds the window title from titleText
  Menu* mainMenu = nullptr;           // the frame's menu, whose texts a language switch rewrites
  WindowHost* clientHost = nullptr;   // the host of the client view, for the workspace view
  // The plug-event handler, for the USB hot-plug bridge; called on the user-interface thread.
  std::function<void(DeviceEvent)> deviceChanged;
};

}  // namespace korva::app
