/*
 * Builds the layouts of four dialogs in code, fills them with instrument data and acts on their
 * buttons. A show function creates a procedure object and hands it to lang::runDialog with a
 * static template; onInit fills the controls and onCommand answers clicks until ctx.end closes the
 * dialog. Ids formed as a first id plus an index tie templates to procedures, so both must change
 * together. Looking at an instrument rewrites the shared Instrument::device, which is why
 * identification is repeated around some dialogs. The RS485 table is edited in memory, and
 * configureRs485 then saves or reloads it.
 */
#include "korva/instrument/device_dialogs.h"

#include <algorithm>

#include "korva/instrument/instrument.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {

// Positions here are the list positions in the unit drop-downs. Entry 0 stands for no unit:
// DefinitionProcedure stores an empty string for it, so it must stay first.
constexpr std::u16string_view kUnits[] = {u"???",   u"bar", u"mbar",  u"PA",   u"psi",   u"\u00B0C", u"\u00B0F",
                                          u"V",     u"A",   u"kN",    u"Nm",   u"mm",    u"m/s",     u"\u00F8/s",
                                          u"l/min", u"l/h", u"g/min", u"l",    u"U/min", u"rpm",     u"\u00B0",
                                          u"ccm",   u"g",   u"mm/s ", u"inch", u"lbf",   u"...",     u"m"};

// The value labels are created without text; fillParameters writes them through the same ids
// whenever an instrument is shown.
DialogTemplate makeParameterTemplate() {
  DialogTemplate t;
  t.id = DeviceParameterDialogId;
  t.caption = u"Device parameter";
  t.size = {330, 226};
  auto add = [&t](ControlTemplate c) { t.controls.push_back(std::move(c)); };
  // The value starts 4 units to the right of its label: a row at x 14 with label width 80 puts it
  // at x 98.
  auto row = [&](int label, const char16_t* text, int value, int x, int y, int labelWidth, int valueWidth) {
    add({.id = label, .kind = ControlKind::Label, .label = text, .rect = boxAt(x, y, labelWidth, 9)});
    add({.id = value, .kind = ControlKind::Label, .rect = boxAt(x + labelWidth + 4, y, valueWidth, 9)});
  };
  add({.id = ParAddressLabel, .kind = ControlKind::Label, .label = u"Address:", .rect = boxAt(8, 9, 50, 9)});
  add({.id = ParAddress, .kind = ControlKind::DropDownList, .rect = boxAt(62, 7, 44, 80)});
  add({.id = ParGeneralGroup, .kind = ControlKind::GroupBox, .label = u"General", .rect = boxAt(8, 24, 254, 74)});
  row(ParNameLabel, u"Name:", ParName, 14, 36, 80, 160);
  row(ParTypeLabel, u"Type:", ParType, 14, 48, 80, 60);
  row(ParSubtypeLabel, u"Subtype:", ParSubtype, 14, 60, 80, 60);
  row(ParVersionLabel, u"Version:", ParVersion, 14, 72, 80, 60);
  row(ParSeriesLabel, u"Max. number series:", ParSeries, 14, 84, 80, 60);
  add({.id = ParChannelsGroup, .kind = ControlKind::GroupBox, .label = u"Channels", .rect = boxAt(8, 102, 254, 50)});
  const std::tuple<int, const char16_t*, int, int, int> channelRows[] = {
      {ParAdLabel, u"AD- channels:", ParAdCount, ParAdFormat, 114},
      {ParFrequencyLabel, u"Frequency- channels:", ParFrequencyCount, ParFrequencyFormat, 126},
      {ParDioLabel, u"DIO- channels:", ParDioCount, ParDioFormat, 138}};
  for (const auto& [label, text, count, fmt, y] : channelRows) {
    row(label, text, count, 14, y, 80, 30);
    // The count ends at 98 + 30 = 128, so the format column at 134 stays clear of it.
    add({.id = fmt, .kind = ControlKind::Label, .rect = boxAt(134, y, 40, 9)});
  }
  add({.id = ParBuffersGroup,
       .kind = ControlKind::GroupBox,
       .label = u"Size of buffers",
       .rect = boxAt(8, 156, 254, 26)});
  row(ParReceiveLabel, u"Receive buffer:", ParReceive, 14, 168, 64, 40);
  row(ParTransmitLabel, u"Transmit buffer:", ParTransmit, 134, 168, 64, 40);
  add({.id = ParRatesGroup,
       .kind = ControlKind::GroupBox,
       .label = u"Smallest scanning rate for online- Mode (in ms)",
       .rect = boxAt(8, 186, 254, 26)});
  row(ParRs232Label, u"RS232", ParRs232, 14, 198, 40, 40);
  row(ParUsbLabel, u"USB", ParUsb, 134, 198, 40, 40);
  add({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(270, 28, 52, 14)});
  add({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(270, 46, 52, 14)});
  return t;
}

// No control here has the id IdOk; ListProcedure treats that id like Cancel.
DialogTemplate makeListTemplate() {
  DialogTemplate t;
  t.id = DeviceListDialogId;
  t.caption = u"Instrument list";
  t.size = {330, 100};
  t.controls.push_back({.id = ListInstruments, .kind = ControlKind::ListBox, .rect = boxAt(8, 8, 254, 84)});
  t.controls.push_back(
      {.id = ListSelection, .kind = ControlKind::DefaultButton, .label = u"Selection", .rect = boxAt(270, 8, 52, 14)});
  t.controls.push_back(
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(270, 26, 52, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(270, 44, 52, 14)});
  return t;
}

// Four groups of eight addresses (the last of seven), two to a row.
DialogTemplate makeConfigTemplate() {
  DialogTemplate t;
  t.id = Rs485ConfigDialogId;
  t.caption = u"Configuration RS485- instruments";
  // A group is 8 + 18 + 3 * 104 + 6 = 344 wide, room for one address button and three channel
  // buttons in a row.
  constexpr int kChannelWidth = 102, kRow = 13, kGroupWidth = 8 + 18 + 3 * (kChannelWidth + 2) + 6;
  constexpr int kGroupHeight = 14 + 8 * kRow + 4;
  // With a group height of 14 + 8 * 13 + 4 = 122, two columns and two rows of groups plus 60 for
  // the button column give 768 by 264.
  t.size = {8 + 2 * (kGroupWidth + 6) + 60, 8 + 2 * (kGroupHeight + 6)};
  const char16_t* groups[] = {u"Instruments 1 to 8", u"Instruments 9 to 16", u"Instruments 17 to 24",
                              u"Instruments 25 to 31"};
  for (int g = 0; g < 4; ++g) {
    // Groups run left to right and then down: g = 3 lands at x 358, y 134.
    const int gx = 8 + (g % 2) * (kGroupWidth + 6), gy = 6 + (g / 2) * (kGroupHeight + 6);
    t.controls.push_back({.id = ConfGroupFirst + g,
                          .kind = ControlKind::GroupBox,
                          .label = groups[g],
                          .rect = boxAt(gx, gy, kGroupWidth, kGroupHeight)});
    for (int r = 0; r < 8; ++r) {
      const int a = g * 8 + r + 1;
      // The last group would otherwise run on to address 32, beyond the range that ConfigProcedure
      // fills and handles.
      if (a > static_cast<int>(kRs485Addresses)) break;
      const int y = gy + 14 + r * kRow;
      t.controls.push_back(
          {.id = ConfAddressFirst + a - 1, .kind = ControlKind::Button, .rect = boxAt(gx + 6, y, 18, 12)});
      // Three consecutive ids belong to an address: address 10, third channel, is ConfChannelFirst
      // + 3 * 9 + 2 = ConfChannelFirst + 29. ConfigProcedure::label uses the same sum.
      for (int c = 0; c < 3; ++c)
        t.controls.push_back({.id = ConfChannelFirst + 3 * (a - 1) + c,
                              .kind = ControlKind::Button,
                              .rect = boxAt(gx + 6 + 20 + c * (kChannelWidth + 2), y, kChannelWidth, 12)});
    }
  }
  // The right-hand groups end at 358 + 344 = 702, so buttons 50 wide at 768 - 58 = 710 keep a gap
  // of 8 on either side.
  const int bx = t.size.cx - 58;
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(bx, 10, 50, 14)});
  t.controls.push_back(
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(bx, 28, 50, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(bx, 46, 50, 14)});
  return t;
}

// Each column has its own id series in which channel c is the first id plus c; DefinitionProcedure
// fills the rows and reads them back by that rule.
DialogTemplate makeDefinitionTemplate() {
  DialogTemplate t;
  t.id = ChannelDefinitionDialogId;
  t.caption = u"Channel definition";
  t.size = {308, 80};
  auto add = [&t](ControlTemplate c) { t.controls.push_back(std::move(c)); };
  add({.id = DefVariableHeading, .kind = ControlKind::Label, .label = u"Variable", .rect = boxAt(60, 8, 48, 9)});
  add({.id = DefNameHeading, .kind = ControlKind::Label, .label = u"Name", .rect = boxAt(112, 8, 70, 9)});
  add({.id = DefUnitHeading, .kind = ControlKind::Label, .label = u"Unit", .rect = boxAt(186, 8, 56, 9)});
  const char16_t* rows[] = {u"Channel 1", u"Channel 2", u"Channel 3"};
  for (int c = 0; c < 3; ++c) {
    // Rows sit at y 20, 36 and 52. The label goes 2 lower, since it is less tall than the edit
    // fields beside it.
    const int y = 20 + 16 * c;
    add({.id = DefChannelFirst + c, .kind = ControlKind::Label, .label = rows[c], .rect = boxAt(8, y + 2, 48, 9)});
    add({.id = DefVariableFirst + c, .kind = ControlKind::Edit, .rect = boxAt(60, y, 48, 12)});
    add({.id = DefNameFirst + c, .kind = ControlKind::Edit, .rect = boxAt(112, y, 70, 12)});
    add({.id = DefUnitFirst + c, .kind = ControlKind::DropDownList, .rect = boxAt(186, y, 56, 120)});
  }
  add({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(250, 8, 50, 14)});
  add({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(250, 26, 50, 14)});
  add({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(250, 44, 50, 14)});
  return t;
}

void report(Instrument& in, int message, std::u16string_view extra = {}) {
  lang::showError(in.ui, in.language, in.messages, message, extra);
}

bool onRs485(const Instrument& in) { return in.link.settings.linkInterface() == LinkInterface::Rs485; }
bool onUsb(const Instrument& in) { return in.link.settings.linkInterface() == LinkInterface::Usb; }

// Text already at or over the width comes back unchanged and is not cut, so whatever follows a
// long name shifts to the right.
std::u16string padTo(std::u16string s, std::size_t width) {
  if (s.size() < width) s.append(width - s.size(), u' ');
  return s;
}

// Empty texts are written too: an instrument without frequency channels has to wipe the format
// left by the one shown before it.
void fillParameters(DialogContext& ctx, const DeviceInfo& d) {
  const DeviceParameterTexts t = deviceParameterTexts(d);
  // The pointers refer into t, which therefore has to outlive the loop below.
  const std::pair<int, const std::u16string*> fields[] = {{ParName, &t.name},
                                                          {ParType, &t.type},
                                                          {ParSubtype, &t.subtype},
                                                          {ParVersion, &t.version},
                                                          {ParSeries, &t.series},
                                                          {ParAdCount, &t.adCount},
                                                          {ParAdFormat, &t.adFormat},
                                                          {ParFrequencyCount, &t.frequencyCount},
                                                          {ParFrequencyFormat, &t.frequencyFormat},
                                                          {ParDioCount, &t.dioCount},
                                                          {ParDioFormat, &t.dioFormat},
                                                          {ParReceive, &t.receive},
                                                          {ParTransmit, &t.transmit},
                                                          {ParRs232, &t.rs232},
                                                          {ParUsb, &t.usb}};
  for (const auto& [id, text] : fields) ctx.setText(id, *text);
}

// Shows in_.device and lets the user look at other instruments on an RS485 bus or in other USB
// slots. A list position is used directly as an index into bus.records or as a USB slot, so the
// list must be filled in that order. A look at another instrument queries it and lets the answer
// replace in_.device before the fields are refreshed.
class ParameterProcedure final : public DialogProcedure {
 public:
  explicit ParameterProcedure(Instrument& in) : in_(in) {}
  void onInit(DialogContext& ctx) override {
    ctx.listClear(ParAddress);
    // Record 0 is queried below, so this case needs at least one scanned instrument.
    if (onRs485(in_) && in_.bus.instruments > 0) {
      for (int i = 0; i < in_.bus.instruments; ++i)
        ctx.listAdd(ParAddress, format(u"%02d", in_.bus.records[static_cast<std::size_t>(i)].address));
      ctx.listSelect(ParAddress, 0);
      ctx.setText(ParRs232Label, u"RS485");
      // Looking changes nothing in the bus table: the answer goes to a record of its own.
      LinkCursor cursor(in_.ui);
      Rs485Record scratch;
      // The fields are filled from in_.device, which this call updates as a side effect; scratch
      // is then discarded.
      queryRs485Identification(in_, in_.bus.records[0].address, scratch);
    } else if (onUsb(in_) && in_.usbList && in_.usbList->deviceCount() > 1) {
      // The numbers shown start at 01 while slots start at 0.
      for (int i = 0; i < in_.usbList->deviceCount(); ++i) ctx.listAdd(ParAddress, format(u"%02d", i + 1));
      ctx.listSelect(ParAddress, in_.usbList->currentSlot());
    } else {
      // Nothing to choose between in this case, so the list stays empty and is greyed together
      // with its label.
      ctx.setEnabled(ParAddress, false);
      ctx.setEnabled(ParAddressLabel, false);
    }
    fillParameters(ctx, in_.device);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == ParAddress && notify == Notify::SelectionChanged) {
      const int i = ctx.listSelection(ParAddress);
      LinkCursor cursor(in_.ui);
      if (onRs485(in_)) {
        // A negative or too large position would index outside the scanned records.
        if (i < 0 || i >= in_.bus.instruments) return;
        Rs485Record scratch;
        queryRs485Identification(in_, in_.bus.records[static_cast<std::size_t>(i)].address, scratch);
      } else if (in_.usbList) {
        if (i < 0 || i >= in_.usbList->deviceCount()) return;
        // Called for its effect on in_.device; the returned line is not needed. The current slot
        // is selected again before the call returns.
        usbDeviceText(in_, i);
      }
      fillParameters(ctx, in_.device);
      return;
    }
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kDeviceParameterHelpContext);
    // The template has no Cancel button, yet IdCancel ends the dialog in the same way as OK,
    // renewed identification included.
    if (control == IdOk || control == IdCancel) {
      // Another slot may have been looked at: the record must describe the current one again,
      // however the dialog is left.
      if (onUsb(in_)) {
        LinkCursor cursor(in_.ui);
        // usbDeviceText has put the current slot back, so this identifies the instrument in that
        // slot.
        identifyInstrument(in_);
      }
      ctx.end(control);
    }
  }

 private:
  Instrument& in_;
};

// Lists the USB instruments and switches the current slot. Filling the list identifies slot after
// slot and leaves in_.device describing the last one listed; showDeviceList identifies again after
// the dialog for that reason.
class ListProcedure final : public DialogProcedure {
 public:
  explicit ListProcedure(Instrument& in) : in_(in) {}
  void onInit(DialogContext& ctx) override {
    ctx.listClear(ListInstruments);
    // At most six slots are listed. Without a USB list the count is 0 and the dialog opens empty.
    const int count = in_.usbList ? std::min(in_.usbList->deviceCount(), 6) : 0;
    const int current = in_.usbList ? in_.usbList->currentSlot() : 0;
    {
      LinkCursor cursor(in_.ui);
      // A row's position equals its slot number, which onCommand relies on when it passes the
      // selection to selectSlot.
      for (int slot = 0; slot < count; ++slot)
        ctx.listAdd(ListInstruments, format(u"%02d:  ", slot + 1) + usbDeviceText(in_, slot));
    }
    // The current slot may lie outside the rows shown, for example slot 6 of eight instruments;
    // then no row is marked.
    if (current >= 0 && current < count) ctx.listSelect(ListInstruments, current);
    // Choosing makes sense from two rows upwards.
    ctx.setEnabled(ListSelection, count >= 2);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kDeviceListHelpContext);
    if (control == ListSelection) {
      const int i = ctx.listSelection(ListInstruments);
      // The position is checked against a freshly read count, so a missing or outdated selection
      // leaves the slot as it is. The dialog closes in either case.
      if (in_.usbList && i >= 0 && i < in_.usbList->deviceCount()) in_.usbList->selectSlot(i);
      return ctx.end(IdOk);
    }
    // IdOk counts as leaving without a change, because a slot is switched through the Selection
    // button alone.
    if (control == IdCancel || control == IdOk) ctx.end(IdCancel);
  }

 private:
  Instrument& in_;
};

// Edits the three channels of one station. Input goes into a copy, and station_ is assigned once
// after all three rows have passed, so a refused row or Cancel leaves the station as it was.
class DefinitionProcedure final : public DialogProcedure {
 public:
  DefinitionProcedure(Instrument& in, Rs485Station& station) : in_(in), station_(station) {}
  void onInit(DialogContext& ctx) override {
    for (int c = 0; c < 3; ++c) {
      const Rs485Channel& ch = station_.channels[static_cast<std::size_t>(c)];
      ctx.setText(DefVariableFirst + c, ch.variable);
      ctx.setText(DefNameFirst + c, ch.name);
      ctx.listClear(DefUnitFirst + c);
      // Stays -1, no selection, for an empty unit or one that is not in kUnits. If the user picks
      // nothing, OK then stores an empty unit for that channel.
      int chosen = -1;
      for (std::size_t u = 0; u < std::size(kUnits); ++u) {
        ctx.listAdd(DefUnitFirst + c, kUnits[u]);
        if (!ch.unit.empty() && ch.unit == kUnits[u]) chosen = static_cast<int>(u);
      }
      ctx.listSelect(DefUnitFirst + c, chosen);
    }
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kRs485ConfigHelpContext);
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control != IdOk) return;
    Rs485Station edited = station_;
    for (int c = 0; c < 3; ++c) {
      // Cut one character beyond the limit, so that excess can still be detected: a variable of 7
      // characters becomes 5, which the check for more than 4 catches. Names work the same way
      // with 11 and 10.
      const std::u16string variable = ctx.text(DefVariableFirst + c).substr(0, 5);
      const std::u16string name = ctx.text(DefNameFirst + c).substr(0, 11);
      // The name is tested first, so when both texts are too long the message is about the name.
      const int wrong = name.size() > 10 ? kNameTooLongMessage : variable.size() > 4 ? kVariableTooLongMessage : 0;
      if (wrong) {
        // The dialog stays open with the typed text in place. The extra text is given the channel
        // number counted from 1.
        report(in_, wrong, format(in_.language.text(lang::Block::MessageTexts, 6), c + 1));
        return;
      }
      Rs485Channel& ch = edited.channels[static_cast<std::size_t>(c)];
      ch.variable = variable;
      ch.name = name;
      const int unit = ctx.listSelection(DefUnitFirst + c);
      ch.unit =
          unit > 0 && unit < static_cast<int>(std::size(kUnits)) ? std::u16string(kUnits[unit]) : std::u16string();
    }
    station_ = edited;
    ctx.end(IdOk);
  }

 private:
  Instrument& in_;
  Rs485Station& station_;
};

// Shows the station table and opens the channel editor from an address button. Changes go straight
// into config_; configureRs485 decides after the dialog whether they are saved or replaced by the
// contents of the file. The channel buttons display text and have no action here.
class ConfigProcedure final : public DialogProcedure {
 public:
  ConfigProcedure(Instrument& in, Rs485Configuration& config) : in_(in), config_(config) {}
  void onInit(DialogContext& ctx) override {
    // Addresses count from 1, stations and control ids from 0: address 10 uses stations[9] and the
    // id ConfAddressFirst + 9.
    for (std::size_t a = 1; a <= kRs485Addresses; ++a) {
      ctx.setText(ConfAddressFirst + static_cast<int>(a) - 1, format(u"%02d", a));
      label(ctx, a);
    }
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kRs485ConfigHelpContext);
    if (control == IdOk || control == IdCancel) return ctx.end(control);
    if (control >= ConfAddressFirst && control < ConfAddressFirst + static_cast<int>(kRs485Addresses)) {
      const auto a = static_cast<std::size_t>(control - ConfAddressFirst + 1);
      // The row is rewritten after OK alone, since a cancelled editor has changed nothing in the
      // station.
      if (editChannelDefinition(in_, config_.stations[a - 1])) label(ctx, a);
    }
  }

 private:
  // The address must be at least 1, because a - 1 serves as the index.
  void label(DialogContext& ctx, std::size_t a) {
    for (int c = 0; c < 3; ++c)
      ctx.setText(ConfChannelFirst + 3 * (static_cast<int>(a) - 1) + c,
                  rs485ChannelText(config_.stations[a - 1].channels[static_cast<std::size_t>(c)]));
  }
  Instrument& in_;
  Rs485Configuration& config_;
};

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference. The other three template functions work the same way.
const DialogTemplate& deviceParameterTemplate() {
  static const DialogTemplate t = makeParameterTemplate();
  return t;
}
const DialogTemplate& deviceListTemplate() {
  static const DialogTemplate t = makeListTemplate();
  return t;
}
const DialogTemplate& rs485ConfigTemplate() {
  static const DialogTemplate t = makeConfigTemplate();
  return t;
}
const DialogTemplate& channelDefinitionTemplate() {
  static const DialogTemplate t = makeDefinitionTemplate();
  return t;
}

// The span views a static array, so it stays valid; its order matches the positions in the unit
// drop-downs.
std::span<const std::u16string_view> rs485Units() { return kUnits; }

// Turns the record into display text without talking to the instrument. Several fields use 0 for a
// value that is not known or not present; these get a substitute text or stay empty, so
// fillParameters needs no cases of its own.
DeviceParameterTexts deviceParameterTexts(const DeviceInfo& d) {
  DeviceParameterTexts t;
  // A serial number of 0 counts as not known and is left off.
  t.name = d.serialNumber != 0 ? format(u"%s    (S/N:%d)", d.name, d.serialNumber) : d.name;
  // Types appear in hexadecimal, 0x1A as 1A, except the one that is shown by letters.
  t.type = d.type == device::LettersRX ? std::u16string(u"RX") : format(u"%X", d.type);
  t.subtype = format(u"%X", d.subtype);
  t.version = d.version == 0 ? std::u16string(u"?") : versionText(d.version);
  t.series = format(u"%d", d.maxSeries);
  t.adCount = format(u"%d", d.adChannels);
  t.adFormat = u"2";
  t.frequencyCount = format(u"%d", d.frequencyChannels);
  // The low four bits come first, then the high four: 0x42 gives 2+4. Without frequency channels
  // the text stays empty.
  if (d.frequencyChannels != 0) t.frequencyFormat = format(u"%d+%d", d.frequencyFormat & 0x0F, d.frequencyFormat >> 4);
  t.dioCount = format(u"%d", d.dioChannels);
  if (d.dioChannels != 0) t.dioFormat = u"2";
  t.receive = format(u"%d", d.receiveBuffer);
  t.transmit = format(u"%d", d.transmitBuffer);
  // An interval of 0 is shown as dashes and not as a scanning rate of 0 ms.
  t.rs232 = d.minIntervalRs232 ? format(u"%d", d.minIntervalRs232) : std::u16string(u"---");
  t.usb = d.minIntervalUsb ? format(u"%d", d.minIntervalUsb) : std::u16string(u"---");
  return t;
}

// Variable p, name Inlet and unit bar give "p Inlet (bar)". The blank between variable and name is
// written even when one of them is empty.
std::u16string rs485ChannelText(const Rs485Channel& ch) {
  std::u16string text = ch.variable + u" " + ch.name;
  if (!ch.unit.empty()) text += u" (" + ch.unit + u")";
  return text;
}

std::u16string usbDeviceText(Instrument& in, int slot) {
  if (!in.usbList) return {};
  const int current = in.usbList->currentSlot();
  in.usbList->selectSlot(slot);
  // The result is not looked at. Identification clears the record first, so a slot that does not
  // answer yields an empty name and version 0.0.
  identifyInstrument(in);
  // The name takes 25 columns and a blank, and the version text is padded to column 40, so the
  // serial numbers line up as long as the texts fit.
  std::u16string line = padTo(in.device.name, 25) + u" ";
  line += in.language.text(lang::Block::QuestionTexts, 12);
  line = padTo(line + versionText(in.device.version), 40);
  const std::u16string serial = in.usbList->serialNumber(slot);
  if (!serial.empty()) line += u"(S/N:" + serial + u")";
  in.usbList->selectSlot(current);
  return line;
}

// The procedure may have rewritten in.device while looking at other instruments. The window title
// is made from that record, so it is refreshed afterwards.
void showDeviceParameters(Instrument& in) {
  ParameterProcedure procedure(in);
  lang::runDialog(in.ui, in.language, deviceParameterTemplate(), procedure);
  updateTitle(in);
}

// Identification runs after Cancel too, because filling the list has already replaced in.device.
// It has to come before updateTitle, since the title is built from the record.
void showDeviceList(Instrument& in) {
  ListProcedure procedure(in);
  lang::runDialog(in.ui, in.language, deviceListTemplate(), procedure);
  {
    LinkCursor cursor(in.ui);
    identifyInstrument(in);
  }
  updateTitle(in);
}

// True means that OK was pressed and station has been assigned; any other way out leaves it
// untouched.
bool editChannelDefinition(Instrument& in, Rs485Station& station) {
  DefinitionProcedure procedure(in, station);
  return lang::runDialog(in.ui, in.language, channelDefinitionTemplate(), procedure) == IdOk;
}

// Returns 0 or the number of a message already shown to the user. Cancel also gives 0 when the
// table could be loaded again, so 0 does not tell the caller that something was saved.
int configureRs485(Instrument& in, Rs485Configuration& config, const std::filesystem::path& configDir) {
  ConfigProcedure procedure(in, config);
  if (lang::runDialog(in.ui, in.language, rs485ConfigTemplate(), procedure) != IdOk) {
    // The edits are dropped: the table is what the file holds.
    const int r = loadRs485Configuration(configDir, config);
    if (r != 0) report(in, r);
    return r;
  }
  // When writing fails, config still holds the edits, and the message gets the path of the file as
  // its extra text.
  if (!saveRs485Configuration(configDir, config)) {
    report(in, kConfigNotWrittenMessage, fromUtf8((configDir / kRs485ConfigurationFile).string()));
    return kConfigNotWrittenMessage;
  }
  return 0;
}

}  // namespace korva::instrument
