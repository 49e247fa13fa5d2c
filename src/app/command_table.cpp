/*
 * Holds the fixed tables of commands, toolbar buttons and status panes, and decides whether a
 * command may be used at the moment. An id leads through findCommand to its entry, and the rule in
 * that entry is judged by ruleHolds against a FrameState the caller supplies. The edit ids used on
 * the toolbar have no entry of their own, so menuCommandFor has to translate them first. Nothing
 * here changes state: the answers depend on the arguments and the constant tables alone.
 */
#include "korva/app/command_table.h"

namespace korva::app {

namespace {

using R = EnableRule;
using O = CommandOwner;

// An entry gives the id, a text, the rule and, where they differ from the defaults of CommandInfo,
// the owner, a number and a flag. The text may be empty where the handler writes its own log line,
// as ArchiveShell::save does for CmdSaveArchive. The entries that end in true are those with a
// further condition noted beside them, which the rule alone does not express. Ids have to be
// unique, because a second entry with the same id would not be found.
constexpr CommandInfo kCommands[] = {
    // "&File"
    {CmdNew, u"*** Command: CB (Clear EP5) *** ", R::Always, O::Frame},
    {CmdOpen, u"CMD: Open presentation (ARC/KRW) ", R::Always},
    {CmdSaveArchive, u"", R::WindowOccupied},
    {CmdPrint, u"CMD: Print ", R::WindowOccupied},
    {CmdExit, u"", R::Always, O::Frame},
    // "&Instruments"
    {CmdConnect, u"CMD: Connect instrument", R::NotConnected},
    {CmdDisconnect, u"CMD: Disconnect instrument ", R::Connected},
    {CmdReadMemory, u"CMD: Read Memory from instrument ", R::StoredSeries},
    {CmdMeasure, u"", R::Measure},
    {CmdOnline, u"CMD: Online mode ", R::OnlineMode},
    {CmdDisplayReading, u"CMD: Show values ", R::DisplayReading},
    {CmdConfigRs485, u"CMD: Configuration RS485 ", R::Rs485},
    {CmdLinearisation, u"CMD: Linearisation ", R::Linearisation},
    {CmdDeviceParameter, u"CMD: Device parameter ", R::Connected},
    {CmdDeviceList, u"CMD: Device list ", R::UsbConnected},
    {CmdInstrumentHelp, u"CMD: Help (instrument) ", R::Always, O::Help, 200},
    // "Pro&cessing"
    {CmdUndo, u"CMD: Undo ", R::UndoStep},
    {CmdCopy, u"CMD: Copy ", R::WindowOccupied},
    {CmdPaste, u"CMD: Paste ", R::Always},
    {CmdSmooth, u"CMD: Smooth graphic ", R::GraphNoOverlay},
    {CmdSpot, u"CMD: Show Spovalues ", R::GraphNoOverlay},
    {CmdScroll, u"", R::Graph},
    {CmdZoom, u"CMD: Zoom ", R::GraphZoomBelow5},
    {CmdResetZoom, u"CMD: Reset Zoom ", R::GraphZoomed},
    {CmdLabeling, u"CMD: Modify graphic (label/color/...) ", R::Graph},
    {CmdScaling, u"CMD: Scaling ", R::GraphOrHistogram, O::Subsystem, 0, true},  // for a graph only
    {CmdNote, u"CMD: Note ", R::Graph},
    {CmdInformation, u"CMD: Show dat file information ", R::Always},
    {CmdSaveWindow, u"CMD: Save graphic as file ", R::GraphOrStatistics, O::Subsystem, 0, true},  // graph only
    // "Forma&t"
    {CmdTableNew, u"CMD: Create new table description ", R::Always},
    {CmdTableModify, u"CMD: Modify table description ", R::Always},
    {CmdGraphNew, u"CMD: Create new graphic description ", R::Always},
    {CmdGraphModify, u"CMD: Modify graphic description ", R::Always},
    {CmdDocumentNew, u"CMD: Create new document (.KRD) ", R::Always},
    {CmdDocumentModify, u"CMD: Modify document (.KRD) ", R::Always},
    {CmdGraphOptions, u"CMD: Option graphic ", R::Always},
    {CmdTableOptions, u"CMD: Table options ", R::Always},
    {CmdShowKbf, u"", R::GraphToKbf},
    // "&Presentation"
    {CmdGraphic, u"CMD: Show graphic (F8) ", R::Always, O::Subsystem, 0, true},  // after the start picture
    {CmdText, u"CMD: Show text ", R::Always},
    {CmdDocument, u"CMD: Show document ", R::Always},
    {CmdStatistics, u"CMD: Show statistics ", R::Always},
    {CmdTable, u"CMD: Show table ", R::Always, O::Subsystem, 0, true},  // not while the window is open
    {CmdPicture, u"", R::Always},
    {CmdHistogram, u"CMD: Show histogramm ", R::Always},
    {CmdCompactTable, u"CMD: Show compact table ", R::CompactTable},
    {CmdOverlay, u"CMD: Add Graphic ", R::GraphNoOverlay},
    {CmdRemoveOverlay, u"CMD: Sub graphic ", R::GraphWithOverlay},
    {CmdShiftX, u"CMD: Move X ", R::GraphWithOverlay},
    // "&Window"
    {CmdLayout, u"CMD: Layout ", R::Always},
    {CmdChangeSize, u"CMD: Change layout ", R::Always},
    {CmdLayoutReset, u"CMD: Reset layout ", R::Always},
    {CmdLayoutSave, u"", R::LayoutSave},
    {CmdNextWindow, u"CMD: Set active window ", R::Always, O::Subsystem, 0, true},  // not with one window
    {CmdDelete, u"CMD: Delete Window ", R::Always},
    {CmdSwap, u"CMD: swap 2 windows ", R::TwoWindows},
    // "&View"
    {CmdToolbar, u"", R::Always, O::Frame},
    {CmdStatusBar, u"", R::Always, O::Frame},
    // "&Extras"
    {CmdDefineFormat, u"CMD: Define format conversion ", R::Always},
    {CmdMwfToTxt, u"CMD: Conversion MWF ", R::Always},
    {CmdTxtToMwf, u"CMD: Conversion TXT ", R::Always},
    {CmdMwfToTdm, u"CMD: Conversion to TDM ", R::Always},
    {CmdDosToMwf, u"CMD: Conversion to new MWF ", R::Always},
    {CmdDos51ToMwf, u"CMD: Conversion MWF(DOS V5.1) to new MWF", R::Always},
    {CmdCombine, u"CMD: Link two MWF- files ", R::Always},
    {CmdConfiguration, u"CMD: Configuration ", R::Always},
    {CmdLanguage, u"", R::Always},
    {CmdDataDirectory, u"CMD: Change directory ", R::Always},
    {CmdFormatDirectory, u"CMD: Change directory ", R::Always},
    {CmdArchiveDirectory, u"CMD: Change directory ", R::Always},
    // "&?"
    {CmdHelpIndex, u"", R::Always, O::Help, 0},
    {CmdHelpNews, u"", R::Always, O::Help, 2},
    {CmdHelpFile, u"", R::Always, O::Help, 100},
    {CmdHelpInstruments, u"", R::Always, O::Help, 200},
    {CmdHelpProcessing, u"", R::Always, O::Help, 300},
    {CmdHelpFormat, u"", R::Always, O::Help, 400},
    {CmdHelpPresentation, u"", R::Always, O::Help, 500},
    {CmdHelpWindow, u"", R::Always, O::Help, 600},
    {CmdHelpExtras, u"", R::Always, O::Help, 700},
    {CmdHelpRs485, u"", R::Always, O::Help, 750},
    {CmdHelpFaq, u"", R::Always, O::Help, 800},
    {CmdAbout, u"", R::Always, O::Frame},
    {CmdHistory, u"", R::Always, O::Frame},
};

// An entry with id 0 stands for no command and parts two groups of buttons. An empty string means
// that the button has no icon name. Copy and paste use the edit ids here, while undo uses its menu
// id directly.
constexpr ToolbarButton kToolbar[] = {
    {CmdOpen, "document-open"},
    {CmdSaveArchive, "document-save"},
    {CmdPrint, "document-print"},
    {0, {}},
    {CmdConnect, "network-connect"},
    {CmdReadMemory, "document-import"},
    {CmdOnline, "media-record"},
    {0, {}},
    {CmdUndo, "edit-undo"},
    {CmdEditCopy, "edit-copy"},
    {CmdEditPaste, "edit-paste"},
    {CmdSmooth, ""},
    {CmdSpot, ""},
    {CmdZoom, "zoom-in"},
    {CmdResetZoom, "zoom-original"},
    {CmdScaling, ""},
    {CmdNote, ""},
    {CmdInformation, "dialog-information"},
    {CmdScroll, ""},
    {0, {}},
    {CmdGraphic, ""},
    {CmdHistogram, ""},
    {CmdText, "text-x-generic"},
    {CmdDocument, "x-office-document"},
    {CmdOverlay, "list-add"},
    {CmdRemoveOverlay, "list-remove"},
    {0, {}},
    {CmdLayout, ""},
    {CmdNextWindow, "go-next"},
    {CmdDelete, "edit-delete"},
    {CmdGraphOptions, "preferences-system"},
    {CmdAbout, "help-about"},
};

// The message pane has no fixed text; the three lock panes carry the text of their key.
constexpr StatusPaneInfo kPanes[] = {
    {StatusPane::Message, u""},
    {StatusPane::CapsLock, u"CAP"},
    {StatusPane::NumLock, u"NUM"},
    {StatusPane::ScrollLock, u"SCRL"},
};

bool isGraph(const FrameState& s) { return s.workspace.activeKind == 'G'; }
// The condition is computed before the call, even without a connection, so it may only read plain
// fields. Capabilities or channels left over in a disconnected state do not enable a command.
bool connectedAnd(const FrameState& s, bool condition) { return s.connection.connected && condition; }

}  // namespace

std::span<const CommandInfo> commandTable() { return kCommands; }

// Searches from the start and returns the first match, or null for an unknown id, which the caller
// has to test. The pointer leads into the constant table and stays valid for the whole run.
const CommandInfo* findCommand(std::uint32_t id) {
  for (const auto& c : kCommands)
    if (c.id == id) return &c;
  return nullptr;
}

// Ids other than the three edit ids come back unchanged, unknown ones too, so a caller can pass an
// id without checking where it came from.
std::uint32_t menuCommandFor(std::uint32_t id) {
  switch (id) {
    case CmdEditCopy: return CmdCopy;
    case CmdEditPaste: return CmdPaste;
    case CmdEditUndo: return CmdUndo;
    default: return id;
  }
}

// Windows count from 0. In layout 8 the table is allowed with window 2 active and refused with
// window 0 or 1; layouts 5 and 7 refuse it whatever window is active.
bool compactTableAllowed(int layout, int activeWindow) {
  switch (layout) {
    case 5:
    case 7: return false;
    case 8: return activeWindow == 2;
    case 9: return activeWindow == 1;
    case 10: return activeWindow == 0;
    case 11: return activeWindow == 1;
    default: return true;  // 1..4, 6, 12, and values outside 1..12, which show as layout 1
  }
}

// Reads the given state and has no side effects, so it can be called as often as menus and buttons
// need it. Rules about the instrument go through connectedAnd, apart from the two that ask for the
// connection itself.
bool ruleHolds(EnableRule rule, const FrameState& s) {
  using instrument::LinkInterface;
  const ConnectionState& c = s.connection;
  // There is no default case, so a compiler that checks switches over enums can report a rule
  // added without a case.
  switch (rule) {
    case R::Always: return true;
    case R::WindowOccupied: return s.workspace.occupiedWindows > 0;
    case R::NotConnected: return !c.connected;
    case R::Connected: return c.connected;
    case R::StoredSeries: return connectedAnd(s, c.storedSeries);
    // Measuring is refused on an RS485 link, while online mode below accepts that link and refuses
    // one device type instead. Both need online channels.
    case R::Measure: return connectedAnd(s, c.linkInterface != LinkInterface::Rs485 && c.onlineChannels);
    case R::OnlineMode: return connectedAnd(s, c.deviceType != kModarel37 && c.onlineChannels);
    // This bit must stay the same as kDisplayCapability in display_commands.cpp, which sets it in
    // the connection state. Capabilities of 6 satisfy this rule and Linearisation, which tests bit
    // 2; a value of 4 satisfies this one alone.
    case R::DisplayReading: return connectedAnd(s, (c.capabilities & 4) != 0);
    case R::Rs485: return connectedAnd(s, c.linkInterface == LinkInterface::Rs485);
    case R::Linearisation: return connectedAnd(s, (c.capabilities & 2) != 0);
    case R::UsbConnected: return connectedAnd(s, c.linkInterface == LinkInterface::Usb);
    case R::UndoStep: return s.undoSteps > 0;
    case R::GraphNoOverlay: return isGraph(s) && !s.graph.overlay;
    case R::GraphWithOverlay: return isGraph(s) && s.graph.overlay;
    case R::Graph: return isGraph(s);
    // Together with GraphZoomed this bounds the zoom: at depth 0 a graph can only be zoomed
    // further, at 1 to 4 both ways are open, and at 5 only the reset remains.
    case R::GraphZoomBelow5: return isGraph(s) && s.graph.zoomDepth < 5;
    case R::GraphZoomed: return isGraph(s) && s.graph.zoomDepth != 0;
    case R::GraphOrHistogram: return isGraph(s) || s.workspace.activeKind == 'H';
    case R::GraphOrStatistics: return isGraph(s) || s.workspace.activeKind == 'S';
    // Three things must hold together: a graph is active, it has a time axis, and curveWithB is
    // not set.
    case R::GraphToKbf: return isGraph(s) && s.graph.timeAxis && !s.graph.curveWithB;
    case R::CompactTable: return compactTableAllowed(s.workspace.layout, s.workspace.activeWindow);
    case R::LayoutSave: return s.workspace.layoutSaveAllowed;
    case R::TwoWindows: return s.workspace.windowCount >= 2;
  }
  // Reached by a value that is none of the listed rules; the command then counts as disabled.
  return false;
}

std::span<const ToolbarButton> toolbarButtons() { return kToolbar; }
std::span<const StatusPaneInfo> statusPanes() { return kPanes; }

}  // namespace korva::app
