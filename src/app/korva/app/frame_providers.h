// What the main frame reads from the subsystems and asks them to do. Each subsystem fills its
// own provider in its registerXxxCommands; the frame only calls them, never fills them. An
// unfilled provider reads as the empty state (nothing connected, no window occupied, no undo
// step), so the commands that depend on it stay disabled and the frame steps it skips.
//
// The other direction, what the frame offers the subsystems, is FrameServices.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korva/instrument/link_settings.h"

namespace korva {
class View;
}  // namespace korva

namespace korva::app {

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

// Everything the enable rules read, gathered from the providers at one moment.
struct FrameState {
  ConnectionState connection;
  bool busy = false;  // an online or measurement run is going on
  WorkspaceState workspace;
  ActiveGraphState graph;
  int undoSteps = 0;
};

// The link and the identified instrument.
struct InstrumentProvider {
  std::function<ConnectionState()> connection;
  std::function<std::u16string()> titleText;  // the window title; "KORVAmon" without it
  std::function<std::optional<std::u16string>()> usbDriverLine;  // About: empty when not askable
  std::function<void()> registerUsbArrival;
  std::function<void()> closeLink;
  std::function<void(bool silent)> connect;
  // "CB" with parameter 5 sent with answer (2000 ms): the result and the first answer byte.
  std::function<int(std::uint8_t& firstAnswerByte)> clearUsbEndpoint;
};

// The online and measurement runs.
struct OnlineProvider {
  std::function<bool()> busy;
};

// The six windows and their layout.
struct WorkspaceProvider {
  View* view = nullptr;  // the frame's client view; the frame shows a blank view without it
  std::function<WorkspaceState()> state;
  std::function<void()> endChangeSizeMode;
  std::function<void(int layout)> setLayout;  // the start countdown sets 1 and restores the saved one
  // The start picture's countdown lives with the workspace (a click shortens it); the frame
  // arms it and runs it down on its start timer.
  std::function<int()> startCountdown;
  std::function<void(int ticks)> setStartCountdown;
  // True when the user chose a layout while the start picture showed: it stays when the picture goes.
  std::function<bool()> layoutChosenAtStart;
  std::function<void()> clearWindows;  // "&New": all six windows empty
  std::function<void()> freeBuffers;   // shutdown: the loaded values and texts
  // A graph or table description or a document named on the command line, in its editor on
  // the file where it lies. Each subsystem takes its own kind and hands others on; false
  // when none took the file.
  std::function<bool(const std::filesystem::path&)> editFile;
};

// The graph of the active window and graphs shown from outside.
struct GraphProvider {
  std::function<ActiveGraphState()> activeGraph;
  std::function<void(const std::u16string& name)> showMeasurementFile;  // ".MWF" on the command line
  // A measurement file chosen in "O&pen": the graph without the description choice.
  std::function<void(const std::filesystem::path&)> showArchiveMeasurement;
};

// The undo ring and the presentation archives.
struct UndoProvider {
  std::function<int()> steps;
  std::function<void()> reset;        // start-up: forget the steps, keep the files
  std::function<void()> deleteFiles;  // shutdown
  std::function<void(std::uint32_t command)> takeSnapshot;
  std::function<void(const std::u16string& name)> openArchive;  // ".KRW" on the command line
};

// The settings files.
struct SettingsProvider {
  // 0, or the message to show once the messages of the configured language are loaded.
  std::function<int()> readStartup;
  std::function<bool()> writeStartRecord;  // layout number and the three standard directories
  std::function<bool()> usbAutoConnectDisabled;
};

struct FrameProviders {
  InstrumentProvider instrument;
  OnlineProvider online;
  WorkspaceProvider workspace;
  GraphProvider graph;
  UndoProvider undo;
  SettingsProvider settings;
};

// Calls a provider's function, or gives the empty state when it is unfilled.
template <class R, class... Params, class... Args>
R ask(const std::function<R(Params...)>& f, Args&&... args) {
  if (!f) return R();
  return f(std::forward<Args>(args)...);
}

}  // namespace korva::app
