// The main frame's command table: every menu command with its debug log text and its enable
// rule, the toolbar buttons in order and the status bar panes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "korva/app/frame_hooks.h"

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

enum : std::uint32_t {
  CmdNew = 32868, CmdOpen = 32787, CmdSaveArchive = 32773, CmdPrint = 32774, CmdExit = 57665,
  CmdConnect = 32771, CmdDisconnect = 32776, CmdReadMemory = 32775, CmdMeasure = 32777, CmdOnline = 32778,
  CmdDisplayReading = 32817, CmdConfigRs485 = 32818, CmdLinearisation = 32867, CmdDeviceParameter = 32816,
  CmdDeviceList = 32870, CmdInstrumentHelp = 32821,
  CmdUndo = 32780, CmdCopy = 32781, CmdPaste = 32782, CmdSmooth = 32783, CmdSpot = 32785, CmdScroll = 32853,
  CmdZoom = 32786, CmdResetZoom = 32789, CmdLabeling = 32815, CmdScaling = 32796, CmdNote = 32790,
  CmdInformation = 32797, CmdSaveWindow = 32822,
  CmdTableNew = 32804, CmdTableModify = 32805, CmdGraphNew = 32807, CmdGraphModify = 32808,
  CmdDocumentNew = 32813, CmdDocumentModify = 32814, CmdGraphOptions = 32809, CmdTableOptions = 32810,
  CmdShowKbf = 32879,
  CmdGraphic = 32791, CmdText = 32792, CmdDocument = 32793, CmdStatistics = 32794, CmdTable = 32823,
  CmdPicture = 32795, CmdHistogram = 32871, CmdCompactTable = 32874, CmdOverlay = 32824, CmdRemoveOverlay = 32825,
  CmdShiftX = 32855,
  CmdLayout = 32798, CmdChangeSize = 32850, CmdLayoutReset = 32851, CmdLayoutSave = 32869, CmdNextWindow = 32801,
  CmdDelete = 32799, CmdSwap = 32878,
  CmdToolbar = 59392, CmdStatusBar = 59393,
  CmdDefineFormat = 32826, CmdMwfToTxt = 32827, CmdTxtToMwf = 32828, CmdMwfToTdm = 32873, CmdDosToMwf = 32829,
  CmdDos51ToMwf = 32830, CmdCombine = 32845, CmdConfiguration = 32788, CmdLanguage = 32877,
  CmdDataDirectory = 32848, CmdFormatDirectory = 32847, CmdArchiveDirectory = 32846,
  CmdHelpIndex = 57666, CmdHelpNews = 32856, CmdHelpFile = 32857, CmdHelpInstruments = 32858,
  CmdHelpProcessing = 32859, CmdHelpFormat = 32860, CmdHelpPresentation = 32861, CmdHelpWindow = 32862,
  CmdHelpExtras = 32863, CmdHelpRs485 = 32864, CmdHelpFaq = 32865, CmdAbout = 57664, CmdHistory = 220,
  // Standard edit identifiers of the toolbar and the keys.
  CmdEditCopy = 57634, CmdEditPaste = 57637, CmdEditCut = 57635, CmdEditUndo = 57643,
  CmdNextPane = 57680, CmdPreviousPane = 57681,
  CmdIdlePrompt = 57345,  // the status text "Ready"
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
