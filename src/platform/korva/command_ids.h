// The identifiers of the main menu's commands, of the toolbar's standard edit buttons and of
// the keys that stand for commands: the one place each number is defined. The main frame's
// command table (app/command_table.h) gives each its log text, enable rule and owner; lower
// modules use the numbers as undo labels and for their own command routing.
#pragma once

#include <cstdint>

namespace korva {

enum CommandId : std::uint32_t {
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
  // The table window's own menu and toolbar ("&Options" is CmdTableOptions).
  CmdTableFinish = 32831, CmdTableFilter = 32833, CmdTableShow = 32834, CmdTablePrint = 32835, CmdTableHelp = 32838,
};

}  // namespace korva
