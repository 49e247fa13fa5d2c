/*
 * Builds the configuration dialog, fills it from the settings, and takes the entries back when OK
 * is clicked. runOptionsDialog refreshes the port table, hands the template and an
 * OptionsDialogProcedure to the language layer, and updates the frame title afterwards. Inside the
 * dialog, onInit copies settings to controls, onCommand reacts to clicks, and confirm checks the
 * entries, closes the link if its kind changes, and stores them. The radio button ids serve as
 * base plus index, and that index is the value kept in the link settings, so captions, ids and
 * stored codes must stay in the same order.
 */
#include "korva/app/options_dialog.h"

#include "korva/app/app_context.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::app {

using instrument::LinkInterface;

namespace {

constexpr int kPorts = 9;
constexpr int kBaudRates = 5;
// The record reserves 31 UTF-16 units for each modem string and 20 for the password, so these
// limits of 29 and 18 leave room in both fields.
constexpr std::size_t kModemStringMax = 29;
constexpr std::size_t kAddressMax = 17;
constexpr std::size_t kPasswordMin = 6, kPasswordMax = 18;
constexpr unsigned kMaxBusAddress = 31;
constexpr int kBadAddressMessage = 132, kBadPortMessage = 133;

// The rectangle is left, top, right, bottom in dialog units. groupStart marks the first control of
// a group, so a run of radio buttons sets it on its first button only.
ControlTemplate control(int id, ControlKind kind, std::u16string label, Rect rect, bool groupStart = false) {
  ControlTemplate c;
  c.id = id;
  c.kind = kind;
  c.label = std::move(label);
  c.rect = rect;
  c.groupStart = groupStart;
  return c;
}

// The checked button of a run of radio buttons, as an index; -1 when none is.
int checkedIndex(const DialogContext& dialog, int first, int count) {
  // The lowest checked button wins. Callers treat -1 as "keep the stored value", so an index must
  // be tested before it is cast to an unsigned type.
  for (int i = 0; i < count; ++i)
    if (dialog.isChecked(first + i)) return i;
  return -1;
}

// Both buttons are set explicitly, so the pair is consistent whatever state it had before.
void checkYesNo(DialogContext& dialog, int noButton, int yesButton, bool yes) {
  dialog.setChecked(noButton, !yes);
  dialog.setChecked(yesButton, yes);
}

// Strips spaces only, not tabs. The result is a view into the caller's text and must not be kept
// after that text is gone.
std::u16string_view trimBlanks(std::u16string_view text) {
  while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == u' ') text.remove_suffix(1);
  return text;
}

// An unsigned decimal number, blanks around it allowed; nullopt for anything else.
std::optional<unsigned> parseUnsigned(std::u16string_view text) {
  text = trimBlanks(text);
  // Nine digits give at most 999999999, which fits a 32-bit unsigned, so the loop below cannot
  // overflow. Leading zeros count towards the nine.
  if (text.empty() || text.size() > 9) return std::nullopt;
  unsigned value = 0;
  for (char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    // "485" runs through 4, 48 and 485.
    value = value * 10 + (c - u'0');
  }
  return value;
}

// Works on id ranges, so a new control whose id falls inside one of these runs would be treated as
// a radio button by onCommand.
bool isRadioButton(int id) {
  return (id >= OptRs232 && id <= OptTcpIp) || (id >= OptCom1 && id < OptCom1 + kPorts) ||
         (id >= OptBaud2400 && id <= OptBaud57600) || (id >= OptOldFormatNo && id <= OptExplorerYes) ||
         (id >= OptStandardMenusNo && id <= OptVersion4Yes);
}

}  // namespace

// Controls are appended in reading order, with each group box ahead of its contents. Fields that
// show settings are left blank or unchecked here, since onInit fills them.
DialogTemplate optionsDialogTemplate() {
  using K = ControlKind;
  DialogTemplate t;
  t.id = kOptionsDialogId;
  t.caption = u"Configuration";
  t.size = {360, 314};
  auto& c = t.controls;

  c.push_back(control(OptInterfaceGroup, K::GroupBox, u"Interface:", {7, 7, 92, 78}));
  c.push_back(control(OptTypeLabel, K::Label, u"Type:", {14, 18, 86, 26}));
  // The order must match the values of LinkInterface: onInit checks OptRs232 plus the stored
  // interface, and confirm stores the index found.
  const char16_t* interfaces[] = {u"RS232", u"RS485", u"USB", u"TCP/IP"};
  for (int i = 0; i < 4; ++i)
    c.push_back(control(OptRs232 + i, K::RadioButton, interfaces[i], {14, 28 + 12 * i, 86, 38 + 12 * i}, i == 0));

  c.push_back(control(OptComGroup, K::GroupBox, u"COM", {97, 7, 250, 125}));
  // Rows are 12 units apart. The index is zero-based while the caption is not: COM3 has index 2
  // and is stored as port 2.
  for (int i = 0; i < kPorts; ++i)
    c.push_back(control(OptCom1 + i, K::RadioButton, format(u"COM%d", i + 1), {104, 18 + 12 * i, 140, 28 + 12 * i}, i == 0));
  for (int i = 0; i < kPorts; ++i)
    c.push_back(control(OptComPath1 + i, K::Label, u"", {142, 19 + 12 * i, 246, 27 + 12 * i}));

  c.push_back(control(OptBaudGroup, K::GroupBox, u"Baudrate", {255, 7, 353, 90}));
  // The position is the stored baud code, for example 2 for 19200, so a rate inserted in the
  // middle would change the meaning of existing records.
  const char16_t* bauds[] = {u"2400", u"9600", u"19200", u"38400", u"57600"};
  for (int i = 0; i < kBaudRates; ++i)
    c.push_back(control(OptBaud2400 + i, K::RadioButton, bauds[i], {262, 18 + 12 * i, 346, 28 + 12 * i}, i == 0));
  c.push_back(control(OptRadio, K::CheckBox, u"Radio", {262, 78, 346, 88}));
  c.push_back(control(OptNoAutoConnect, K::CheckBox, u"Disable automatic connection to instrument (USB)", {7, 84, 92, 120}));

  c.push_back(control(OptModemGroup, K::GroupBox, u"Setup for modem", {7, 128, 176, 194}));
  c.push_back(control(OptModem, K::CheckBox, u"Modem", {14, 139, 80, 149}));
  c.push_back(control(OptConnectLabel, K::Label, u"Connect string:", {14, 152, 80, 160}));
  c.push_back(control(OptConnectString, K::Edit, u"", {82, 150, 170, 162}));
  c.push_back(control(OptDisconnectLabel, K::Label, u"Disconnect string:", {14, 166, 80, 174}));
  c.push_back(control(OptDisconnectString, K::Edit, u"", {82, 164, 170, 176}));

  c.push_back(control(OptNetworkGroup, K::GroupBox, u"Parameter for network", {182, 128, 353, 194}));
  c.push_back(control(OptHighestAddressLabel, K::Label, u"Max. number of devices RS485 (max. net address):", {188, 138, 308, 152}));
  c.push_back(control(OptHighestAddress, K::Edit, u"", {312, 137, 346, 149}));
  c.push_back(control(OptTcpAddressLabel, K::Label, u"TCP/IP- address:", {188, 153, 260, 161}));
  c.push_back(control(OptTcpAddress, K::Edit, u"", {262, 151, 346, 163}));
  c.push_back(control(OptTcpPasswordLabel, K::Label, u"TCP/IP- password:", {188, 167, 260, 175}));
  ControlTemplate password = control(OptTcpPassword, K::Edit, u"", {262, 165, 346, 177});
  password.password = true;
  c.push_back(password);
  c.push_back(control(OptTcpPortLabel, K::Label, u"TCP/IP- port:", {188, 181, 260, 189}));
  c.push_back(control(OptTcpPort, K::Edit, u"", {262, 179, 306, 191}));

  struct Question { int label, no, yes; const char16_t* text; int top; };
  // The tops are 14 units apart except after the standard menus question, where 228 to 256 leaves
  // a row free for the check box that depends on it.
  const Question questions[] = {
      {OptExplorerLabel, OptExplorerNo, OptExplorerYes, u"Open MWF- files by explorer with automatic grahic description?", 200},
      {OptOldFormatLabel, OptOldFormatNo, OptOldFormatYes, u"Use old format files for software (i.e. P1 is used for p1 and P1)?", 214},
      {OptStandardMenusLabel, OptStandardMenusNo, OptStandardMenusYes, u"Use standard file- menus?", 228},
      {OptVersion4Label, OptVersion4No, OptVersion4Yes, u"Save MWF- files in format KORVAmon version 4 (no unicode)?", 256},
      {OptSaveLabel, OptSaveNo, OptSaveYes, u"Save options?:", 270},
  };
  for (const Question& q : questions) {
    c.push_back(control(q.label, K::Label, q.text, {7, q.top, 270, q.top + 10}));
    // Each "No" starts a new group, so answering one question does not disturb the pair above it.
    c.push_back(control(q.no, K::RadioButton, u"No", {275, q.top, 310, q.top + 10}, true));
    c.push_back(control(q.yes, K::RadioButton, u"Yes", {312, q.top, 353, q.top + 10}));
    if (q.label == OptStandardMenusLabel)
      c.push_back(control(OptSameForKbfTbf, K::CheckBox, u"The same way for KBF/TBF- files?", {20, 242, 270, 252}));
  }

  c.push_back(control(IdOk, K::DefaultButton, u"OK", {7, 290, 77, 306}));
  c.push_back(control(IdCancel, K::Button, u"Cancel", {145, 290, 215, 306}));
  c.push_back(control(IdHelp, K::Button, u"Help", {283, 290, 353, 306}));
  return t;
}

OptionsDialogProcedure::OptionsDialogProcedure(AppContext& context, std::function<void()> closeLink)
    : context_(context), closeLink_(std::move(closeLink)) {}

// Copies the stored settings into the controls. Stored codes come straight from a file and may be
// out of range, so they are tested before they are turned into control ids.
void OptionsDialogProcedure::onInit(DialogContext& d) {
  const Settings& s = context_.settings;
  const OptionsRecord& r = s.options;
  const instrument::LinkSettings& link = r.link;
  d.setText(OptTcpAddress, formatIpv4(link.tcpAddress));
  d.setText(OptTcpPassword, link.tcpPassword);
  d.setText(OptTcpPort, format(u"%u", link.tcpPort));
  d.setText(OptConnectString, link.connectString);
  d.setText(OptDisconnectString, link.disconnectString);
  d.setChecked(OptModem, link.modem != 0);
  // A port of 9 or more checks no COM button, and confirm then leaves the stored port as it is. An
  // unknown interface is handled the same way.
  if (link.port < kPorts) d.setChecked(OptCom1 + link.port, true);
  if (link.interface <= static_cast<std::uint8_t>(LinkInterface::TcpIp)) d.setChecked(OptRs232 + link.interface, true);
  // Any higher index runs the line at 57600.
  d.setChecked(OptBaud2400 + (link.baud < kBaudRates ? link.baud : kBaudRates - 1), true);
  checkYesNo(d, OptExplorerNo, OptExplorerYes, r.explorerAutoGraph != 0);
  checkYesNo(d, OptOldFormatNo, OptOldFormatYes, r.oldFormatFiles != 0);
  checkYesNo(d, OptStandardMenusNo, OptStandardMenusYes, r.standardFileDialogs != 0);
  checkYesNo(d, OptVersion4No, OptVersion4Yes, r.saveVersion4 != 0);
  checkYesNo(d, OptSaveNo, OptSaveYes, s.saveOptions);
  d.setChecked(OptSameForKbfTbf, r.sameForKbfTbf != 0);
  d.setChecked(OptRadio, link.radio != 0);
  d.setChecked(OptNoAutoConnect, r.disableAutoConnect != 0);
  d.setText(OptHighestAddress, format(u"%u", link.highestRs485Address));
  for (int i = 0; i < kPorts; ++i) {
    const std::string device = s.ports.device(i);
    // A dash marks a COM number with no device, whose button applyEnabling keeps disabled.
    d.setText(OptComPath1 + i, device.empty() ? std::u16string(u"-") : fromUtf8(device));
  }
  // Must follow the setChecked calls above, because enabling is worked out from the checked
  // interface and the modem box.
  applyEnabling(d);
  // This box depends on the menus question rather than the interface, so applyEnabling leaves it
  // alone and onCommand updates it separately.
  d.setEnabled(OptSameForKbfTbf, d.isChecked(OptStandardMenusYes));
}

// Derives the enabled state of the link controls from the dialog's current checks, not from the
// stored link settings, so it follows clicks that are not yet confirmed. With no interface
// checked, all of these controls are disabled.
void OptionsDialogProcedure::applyEnabling(DialogContext& d) const {
  const int selected = checkedIndex(d, OptRs232, 4);
  const bool rs232 = selected == static_cast<int>(LinkInterface::Rs232);
  const bool rs485 = selected == static_cast<int>(LinkInterface::Rs485);
  const bool usb = selected == static_cast<int>(LinkInterface::Usb);
  const bool tcp = selected == static_cast<int>(LinkInterface::TcpIp);
  // A COM number without a device behind it cannot be chosen.
  for (int i = 0; i < kPorts; ++i)
    d.setEnabled(OptCom1 + i, (rs232 || rs485) && !context_.settings.ports.device(i).empty());
  d.setEnabled(OptNoAutoConnect, usb || tcp);
  // A modem line runs at the rate set by onCommand, so ticking the modem box locks the baud and
  // radio controls.
  const bool lineSettings = rs232 && !d.isChecked(OptModem);
  d.setEnabled(OptRadio, lineSettings);
  for (int i = 0; i < kBaudRates; ++i) d.setEnabled(OptBaud2400 + i, lineSettings);
  d.setEnabled(OptHighestAddress, rs485);
  d.setEnabled(OptTcpAddress, tcp);
  d.setEnabled(OptTcpPassword, tcp);
  d.setEnabled(OptTcpPort, tcp);
  d.setEnabled(OptModem, rs232);
  d.setEnabled(OptConnectString, rs232);
  d.setEnabled(OptDisconnectString, rs232);
}

// Only clicks are handled, so typing in the edit fields has no effect until confirm reads them.
void OptionsDialogProcedure::onCommand(DialogContext& d, int control, Notify notify) {
  if (notify != Notify::Clicked) return;
  // The button is checked before the branches below, because applyEnabling reads the new selection
  // back from the dialog.
  if (isRadioButton(control)) d.setChecked(control, true);
  if (control >= OptRs232 && control <= OptTcpIp) {
    applyEnabling(d);
  } else if (control == OptModem) {
    // The baud buttons are about to be disabled, so the rate is fixed at 9600 first. Clearing the
    // box enables them again but does not bring back the earlier rate.
    if (d.isChecked(OptModem)) d.setChecked(OptBaud9600, true);
    applyEnabling(d);
  } else if (control == OptStandardMenusNo || control == OptStandardMenusYes) {
    d.setEnabled(OptSameForKbfTbf, control == OptStandardMenusYes);
  } else if (control == IdOk) {
    confirm(d);
  } else if (control == IdCancel) {
    d.end(IdCancel);
  } else if (control == IdHelp) {
    context_.ui.showHelp(context_.language.effective(), kOptionsHelpContext);
  }
}

// Checks the entries and moves them into the settings. Each refusal shows a message and returns
// without ending the dialog, so the user can correct the entry. The bus address and modem strings
// are checked before anything is stored; the TCP/IP entries are checked after the modem and COM
// values have been taken.
void OptionsDialogProcedure::confirm(DialogContext& d) {
  auto showError = [&](int number) { lang::showError(context_.ui, context_.language, context_.messages, number); };
  Settings& s = context_.settings;
  OptionsRecord& r = s.options;
  instrument::LinkSettings& link = r.link;
  const int selected = checkedIndex(d, OptRs232, 4);
  const bool rs232 = selected == static_cast<int>(LinkInterface::Rs232);
  const bool rs485 = selected == static_cast<int>(LinkInterface::Rs485);
  const bool tcp = selected == static_cast<int>(LinkInterface::TcpIp);

  // Stays empty unless RS485 is selected, which later keeps the stored address untouched for the
  // other interfaces.
  std::optional<unsigned> highest;
  if (rs485) {
    highest = parseUnsigned(d.text(OptHighestAddress));
    // Accepts 1 to 31: an empty field, "0" and "32" all lead to the message.
    if (!highest || *highest < 1 || *highest > kMaxBusAddress) return showError(115);
  }
  const bool modem = d.isChecked(OptModem);
  // Both strings are required only when the modem would be used, that is, on an RS232 line.
  if (modem && rs232 && (d.text(OptConnectString).empty() || d.text(OptDisconnectString).empty()))
    return showError(121);

  link.modem = modem ? 1 : 0;
  // Longer strings are cut to 29 characters without a message.
  link.connectString = d.text(OptConnectString).substr(0, kModemStringMax);
  link.disconnectString = d.text(OptDisconnectString).substr(0, kModemStringMax);
  if (int port = checkedIndex(d, OptCom1, kPorts); port >= 0) link.port = static_cast<std::uint8_t>(port);

  if (tcp) {
    // The port has its own field: "127.0.0.1:37801" is no address.
    const std::optional<std::uint32_t> address = parseIpv4(trimBlanks(d.text(OptTcpAddress).substr(0, kAddressMax)));
    if (!address) return showError(kBadAddressMessage);
    const std::optional<unsigned> port = parseUnsigned(d.text(OptTcpPort));
    // Zero is refused; in the options record a port of 0 stands for the default gateway port.
    if (!port || *port < 1 || *port > 65535) return showError(kBadPortMessage);
    // The address and port are taken even when the password is refused below.
    link.tcpAddress = *address;
    link.tcpPort = static_cast<std::uint16_t>(*port);
    const std::u16string password = d.text(OptTcpPassword);
    // The password is not trimmed, so blanks count towards its 6 to 18 characters.
    if (password.size() < kPasswordMin || password.size() > kPasswordMax) return showError(97);
    link.tcpPassword = password;
  }

  // Compares against the old values, so this must come before the interface and highest address
  // are overwritten below. Raising the highest address from 8 to 12 while staying on RS485 counts
  // as a bus change; going from USB to RS485 already counts as an interface change.
  const bool interfaceChanged = selected >= 0 && link.interface != selected;
  const bool busChanged = link.interface == static_cast<std::uint8_t>(LinkInterface::Rs485) && highest &&
                          *highest != link.highestRs485Address;
  // The link is closed while the settings still name the old interface. The callback may be empty,
  // in which case nothing is closed.
  if ((interfaceChanged || busChanged) && closeLink_) closeLink_();

  if (selected >= 0) link.interface = static_cast<std::uint8_t>(selected);
  if (highest) link.highestRs485Address = *highest;
  if (int baud = checkedIndex(d, OptBaud2400, kBaudRates); baud >= 0) link.baud = static_cast<std::uint8_t>(baud);
  r.explorerAutoGraph = d.isChecked(OptExplorerYes) ? 1 : 0;
  r.oldFormatFiles = d.isChecked(OptOldFormatYes) ? 1 : 0;
  r.saveVersion4 = d.isChecked(OptVersion4Yes) ? 1 : 0;
  r.sameForKbfTbf = d.isChecked(OptSameForKbfTbf) ? 1 : 0;
  link.radio = d.isChecked(OptRadio) ? 1 : 0;
  r.standardFileDialogs = d.isChecked(OptStandardMenusYes) ? 1 : 0;
  // The settings hold this answer a second time as a bool, and both copies must change together.
  s.standardFileDialogs = r.standardFileDialogs != 0;
  r.disableAutoConnect = d.isChecked(OptNoAutoConnect) ? 1 : 0;
  s.saveOptions = d.isChecked(OptSaveYes);

  // A failed write keeps the old file and is not reported: the options hold for this run.
  if (s.saveOptions) writeOptionsRecord(context_.configDir, r);
  d.end(IdOk);
}

// Returns the id the dialog ended with, IdOk or IdCancel from this procedure. The title is
// refreshed in either case.
int runOptionsDialog(AppContext& context) {
  // An adapter plugged in since the start shows up beside its COM button.
  context.settings.ports = loadPortTable(context.configDir);
  const DialogTemplate templ = optionsDialogTemplate();
  OptionsDialogProcedure procedure(context, context.providers.instrument.closeLink);
  const int result = lang::runDialog(context.ui, context.language, templ, procedure);
  context.frame->updateTitle();
  return result;
}

}  // namespace korva::app
