// The main frame's command table: every menu command with its debug log text and its enable
// rule, the toolbar buttons in order and the status bar panes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korva/app/frame_providers.h"
#include "korva/command_ids.h"

namespace korva::app {

enum class EnableRule : std::uint8_t {
  Always,
  WindowOccupied,    // at least one window of the layout is occupied
  NotConnected,
  Connected,
  StoredSeries,      // connected and the instrument reports stored series
  Measure,           // connected, not RS485, online channels
  OnlineMode,        // connected, not the Modarel 37, online channels
  DisplayReading,    // connected and capability value 4
  Rs485,             // connected over RS485
  Linearisation,     // connected and capability value 2
  UsbConnected,      // connected over USB
  UndoStep,          // the undo store holds a step
  GraphNoOverlay,
  GraphWithOverlay,
  Graph,
  GraphZoomBelow5,
  GraphZoomed,
  GraphOrHistogram,
  GraphOrStatistics,
  GraphToKbf,        // graph over the time axis without a curve of letter 'B'
  CompactTable,      // see compactTableAllowed
  LayoutSave,        // the workspace's rule
  TwoWindows,        // the layout has at least two windows
};

enum class CommandOwner : std::uint8_t {
  Subsystem,  // carried out by a registered handler; disabled without one
  Frame,      // carried out by the main frame itself
  Help,       // opens the help file of the current language at helpContext
};

struct CommandInfo {
  std::uint32_t id;
  std::u16string_view logText;  // empty: none
  EnableRule rule;
  CommandOwner owner = CommandOwner::Subsystem;
  int helpContext = 0;  // CommandOwner::Help: 0 = contents
  // The owner writes the log text itself, because it first checks something the key path
  // shares (the start picture, a single window) or logs only for a graph. Otherwise the
  // frame writes it before the action.
  bool ownerLogs = false;
};

// Every command of the main menu, in menu order.
std::span<const CommandInfo> commandTable();
const CommandInfo* findCommand(std::uint32_t id);

// The toolbar's copy, paste and undo buttons (and Ctrl+C, Ctrl+V, Ctrl+Z) carry the standard
// edit identifiers; they act as the menu's "Cop&y", "Past&e" and "&Undo". Other identifiers
// are returned unchanged.
std::uint32_t menuCommandFor(std::uint32_t id);

// "&Compact- Table": whether the active window of the layout is large enough.
bool compactTableAllowed(int layout, int activeWindow);
bool ruleHolds(EnableRule rule, const FrameState& state);

// Device type code of the Modarel 37, which has no online mode.
inline constexpr std::uint16_t kModarel37 = 0x0037;

struct ToolbarButton {
  std::uint32_t command;   // 0: separator
  std::string_view icon;   // desktop theme icon name; the shell draws a fallback without it
};
// Toolbar 128 in order, 16 x 15 images.
std::span<const ToolbarButton> toolbarButtons();

enum class StatusPane { Message, CapsLock, NumLock, ScrollLock };
struct StatusPaneInfo {
  StatusPane pane;
  std::u16string_view indicator;  // the text shown while the lock is on; empty for the message pane
};
std::span<const StatusPaneInfo> statusPanes();

}  // namespace korva::app
