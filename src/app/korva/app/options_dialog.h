// The options dialog "Configuration" (130): the link, the modem, the network parameters and
// the yes/no program options.
#pragma once

#include <functional>

#include "korva/dialog.h"

namespace korva::app {

struct AppContext;
class CommandHandlers;

inline constexpr int kOptionsDialogId = 130;
inline constexpr int kOptionsHelpContext = 730;

// Control identifiers.
enum OptionsControl : int {
  OptRs232 = 1000, OptRs485 = 1001, OptUsb = 1002, OptTcpIp = 1003,
  OptCom1 = 2004,  // .. 2012 = "COM9"
  OptBaud2400 = 1010, OptBaud9600 = 1011, OptBaud57600 = 1014,
  OptRadio = 2013, OptNoAutoConnect = 2016,
  OptModem = 1550, OptConnectString = 1552, OptDisconnectString = 1553,
  OptHighestAddress = 1015, OptTcpAddress = 1016, OptTcpPassword = 1023,
  OptExplorerNo = 1021, OptExplorerYes = 1022,
  OptOldFormatNo = 1017, OptOldFormatYes = 1018,
  OptStandardMenusNo = 1558, OptStandardMenusYes = 1559, OptSameForKbfTbf = 1602,
  OptVersion4No = 1560, OptVersion4Yes = 1561,
  OptSaveNo = 1019, OptSaveYes = 1020,
  // Labels and group boxes.
  OptInterfaceGroup = 1300, OptTypeLabel = 1301, OptComGroup = 1302, OptBaudGroup = 1303, OptModemGroup = 1304,
  OptConnectLabel = 1305, OptDisconnectLabel = 1306, OptNetworkGroup = 1307, OptHighestAddressLabel = 1308,
  OptTcpAddressLabel = 1309, OptTcpPasswordLabel = 1310,
  OptComPath1 = 1311,  // .. 1319: the device path beside each COM button, filled when the dialog opens
  OptExplorerLabel = 1320, OptOldFormatLabel = 1321, OptStandardMenusLabel = 1322, OptVersion4Label = 1323,
  OptSaveLabel = 1324,
  OptTcpPortLabel = 1325, OptTcpPort = 1326,
};

DialogTemplate optionsDialogTemplate();

// The procedure works on `settings` directly; it closes the link through `closeLink` when the
// interface or the RS485 bus size changes, and reports through the context's messages.
class OptionsDialogProcedure final : public DialogProcedure {
 public:
  OptionsDialogProcedure(AppContext& context, std::function<void()> closeLink);
  void onInit(DialogContext& dialog) override;
  void onCommand(DialogContext& dialog, int control, Notify notify) override;

 private:
  void applyEnabling(DialogContext& dialog) const;
  void confirm(DialogContext& dialog);
  AppContext& context_;
  std::function<void()> closeLink_;
};

// OptionsDialog: looks at the serial devices again, runs the dialog and rebuilds the frame's
// title afterwards. Returns the dialog's result.
int runOptionsDialog(AppContext& context);

// Command 32788 "C&onfiguration", and the settings provider of the frame (start-up reading, the start
// record at exit, the USB auto-connect switch).
void registerOptionsCommands(AppContext& context, CommandHandlers& handlers);

}  // namespace korva::app
