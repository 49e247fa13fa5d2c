// The channel selections of the value display: the direct instrument's channel list (180) and
// the channels of the instruments on an RS485 bus (229), which the RS485 online mode reuses
// with its limit of 12.
#include <algorithm>

#include "korva/lang/language.h"
#include "korva/online/value_display.h"
#include "korva/text.h"

namespace korva::online {

using instrument::Instrument;

namespace {

// Four groups of eight give 32 places; the loops over them stop at MaxRs485Instruments.
constexpr int kBusGroups = 4;
constexpr int kAddressesPerGroup = 8;

// The position in kLayoutChoices is also the offset of the radio button from DisplayLayoutFirst;
// -1 means the value is not on offer.
int radioOf(int choice) {
  auto it = std::find(kLayoutChoices.begin(), kLayoutChoices.end(), choice);
  return it == kLayoutChoices.end() ? -1 : static_cast<int>(it - kLayoutChoices.begin());
}

// Places the three buttons below each other, 18 units apart, or side by side, 62 apart. From x = 8
// a row has them at 8, 70 and 132.
void addButtons(DialogTemplate& t, int x, int y, bool column) {
  const int dx = column ? 0 : 62, dy = column ? 18 : 0;
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(x, y, 56, 14)});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(x + dx, y + dy, 56, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(x + 2 * dx, y + 2 * dy, 56, 14)});
}

// Offers the first count entries of kLayoutChoices. The buttons have no label here, so the dialog
// text table passes them over and initLayoutRadios writes the numbers.
void addLayoutRadios(DialogTemplate& t, int y, int count) {
  t.controls.push_back({.id = DisplayLayoutLabel, .kind = ControlKind::Label, .label = u"Maximum number displays per page:",
                        .rect = boxAt(8, y, 170, 9)});
  for (int k = 0; k < count; ++k)
    t.controls.push_back({.id = DisplayLayoutFirst + k, .kind = ControlKind::RadioButton,
                          .rect = boxAt(8 + 30 * k, y + 12, 28, 10), .groupStart = k == 0});
}

DialogTemplate makeDirectTemplate() {
  DialogTemplate t;
  t.id = DirectSelectionDialogId;
  t.caption = u"Select channels for display reading";
  t.size = {236, 172};
  // Columns of eight: box 9 is in the second column and second row, at x = 122, y = 21.
  for (int k = 0; k < kMaxDisplayListChannels; ++k)
    t.controls.push_back({.id = DisplayChannelFirst + k, .kind = ControlKind::CheckBox,
                          .rect = boxAt(8 + (k / 8) * 114, 8 + (k % 8) * 13, 108, 10)});
  addLayoutRadios(t, 118, 4);
  addButtons(t, 8, 150, false);
  return t;
}

DialogTemplate makeRs485Template() {
  DialogTemplate t;
  t.id = Rs485SelectionDialogId;
  t.caption = u"Select channels for display reading";
  t.size = {280, 314};
  static constexpr const char16_t* groups[kBusGroups] = {u"Instruments 1 to 8", u"Instruments 9 to 16",
                                                         u"Instruments 17 to 24", u"Instruments 25 to 31"};
  for (int g = 0; g < kBusGroups; ++g) {
    // The groups form a two by two grid; group 3 starts at x = 142, y = 124.
    const int gx = 8 + (g % 2) * 134, gy = 6 + (g / 2) * 118;
    t.controls.push_back({.id = DisplayGroupFirst + g, .kind = ControlKind::GroupBox, .label = groups[g],
                          .rect = boxAt(gx, gy, 128, 112)});
    for (int r = 0; r < kAddressesPerGroup; ++r) {
      // Addresses count from 1, so the first row of group 1 is address 9. The control identifiers
      // come from the address, not from the order of the instruments on the bus.
      const int address = g * kAddressesPerGroup + r + 1;
      // The eighth place of the last group would be address 32, while its label ends at 31.
      if (address > instrument::MaxRs485Instruments) break;
      const int y = gy + 12 + r * 12;
      t.controls.push_back({.id = DisplayAddressFirst + address - 1, .kind = ControlKind::Label, .rect = boxAt(gx + 6, y, 14, 10)});
      // These identifiers must follow the same formula as busBox, through which the procedure
      // reaches the boxes.
      for (int c = 0; c < 3; ++c)
        t.controls.push_back({.id = DisplayBusChannelFirst + (address - 1) * 3 + c, .kind = ControlKind::CheckBox,
                              .rect = boxAt(gx + 22 + c * 34, y, 32, 10)});
    }
  }
  addLayoutRadios(t, 246, 6);
  t.controls.push_back({.id = DisplayConfigurationLabel, .kind = ControlKind::Label,
                        .label = u"Use data of defined configuration?:", .rect = boxAt(8, 274, 170, 9)});
  // Starts a second radio group, apart from the layout buttons added before it.
  t.controls.push_back({.id = DisplayConfigurationNo, .kind = ControlKind::RadioButton, .label = u"No",
                        .rect = boxAt(8, 286, 40, 10), .groupStart = true});
  t.controls.push_back({.id = DisplayConfigurationYes, .kind = ControlKind::RadioButton, .label = u"Yes",
                        .rect = boxAt(52, 286, 40, 10)});
  addButtons(t, 216, 246, true);
  return t;
}

// A stored choice that is unknown or lies beyond the buttons of this dialog selects the last
// button, so one is checked from the start.
void initLayoutRadios(DialogContext& ctx, int count, int choice) {
  for (int k = 0; k < count; ++k) ctx.setText(DisplayLayoutFirst + k, format(u"%d", kLayoutChoices[static_cast<std::size_t>(k)]));
  int radio = radioOf(choice);
  if (radio < 0 || radio >= count) radio = count - 1;
  ctx.setChecked(DisplayLayoutFirst + radio, true);
}

// Gives back the kept value when no button is checked.
int chosenLayout(const DialogContext& ctx, int count, int kept) {
  for (int k = 0; k < count; ++k)
    if (ctx.isChecked(DisplayLayoutFirst + k)) return kLayoutChoices[static_cast<std::size_t>(k)];
  return kept;
}

// Procedure of the direct instrument's dialog. List channel k belongs to check box
// DisplayChannelFirst + k and to bit k of the selection mask. The choices and the result are
// written only on OK with at least one channel checked; Cancel leaves both as they were.
class DirectProcedure final : public DialogProcedure {
 public:
  DirectProcedure(Instrument& in, const std::vector<ListChannel>& list, DisplayChoices& choices, DisplaySelection& out)
      : in_(in), list_(list), choices_(choices), out_(out) {}

  void onInit(DialogContext& ctx) override {
    for (int k = 0; k < kMaxDisplayListChannels; ++k) {
      const int id = DisplayChannelFirst + k;
      // Boxes beyond the end of the list stay blank and cannot be checked.
      if (k >= static_cast<int>(list_.size())) {
        ctx.setText(id, u"");
        ctx.setEnabled(id, false);
        continue;
      }
      const ListChannel& ch = list_[static_cast<std::size_t>(k)];
      ctx.setText(id, listChannelLabel(ch));
      ctx.setChecked(id, (choices_.selectionMask >> k) & 1u);
    }
    // This dialog has four layout buttons and the RS485 one six, and both share the stored choice.
    // A larger value from there counts as 16 here.
    initLayoutRadios(ctx, 4, std::min(choices_.layoutChoice, 16));
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kDisplayHelp);
    if (control != IdOk) return;
    std::vector<DisplayCell> cells;
    std::uint32_t mask = 0;
    // Limited by the list and by the number of boxes, whichever is smaller.
    const int entries = std::min<int>(static_cast<int>(list_.size()), kMaxDisplayListChannels);
    for (int k = 0; k < entries; ++k) {
      if (!ctx.isChecked(DisplayChannelFirst + k)) continue;
      // For a direct selection the instrument field carries the index in the channel list, and
      // address and channel are the same in every cell.
      cells.push_back({.address = 0, .instrument = static_cast<std::uint8_t>(k), .channel = 1});
      mask |= 1u << k;
    }
    // Returns without ending the dialog, so the user can correct the selection.
    if (cells.empty()) return lang::showError(in_.ui, in_.language, in_.messages, kDisplayNoChannel);
    // The mask is rebuilt, not only added to: the answer brings one group per bit, and each
    // group must meet its cell.
    choices_.selectionMask = mask;
    choices_.layoutChoice = chosenLayout(ctx, 4, std::min(choices_.layoutChoice, 16));
    // This dialog has no buttons for the question, so the flag is set outright.
    choices_.useConfiguration = true;
    // The cells refer to the list by index, so the two are handed over together.
    out_.cells = std::move(cells);
    out_.list = list_;
    ctx.end(IdOk);
  }

 private:
  Instrument& in_;
  const std::vector<ListChannel>& list_;
  DisplayChoices& choices_;
  DisplaySelection& out_;
};

// Three boxes per address: address 3, channel 2 is offset 2 * 3 + 2 = 8. The address must be at
// least 1, or the result falls below the first box.
int busBox(int address, int channel) { return DisplayBusChannelFirst + (address - 1) * 3 + channel; }

// Procedure of the bus dialog. Rows belong to addresses, while the records stand in bus order, so
// each access goes through the record's address. A limit of at most kRs485OnlineChannels means the
// online mode, which has no choice of layout. The records, the choices and the result change only
// after checkRs485Choice has accepted the selection.
class Rs485Procedure final : public DialogProcedure {
 public:
  Rs485Procedure(Instrument& in, const instrument::Rs485Configuration& config, int limit, DisplayChoices& choices,
                 DisplaySelection& out)
      : in_(in), config_(config), limit_(limit), choices_(choices), out_(out) {}

  void onInit(DialogContext& ctx) override {
    // All rows are cleared first, and the records then fill their own. An address without an
    // instrument thus stays blank and disabled.
    for (int a = 1; a <= instrument::MaxRs485Instruments; ++a) {
      ctx.setText(DisplayAddressFirst + a - 1, format(u"%d", a));
      for (int c = 0; c < 3; ++c) {
        ctx.setText(busBox(a, c), u"");
        ctx.setEnabled(busBox(a, c), false);
      }
    }
    int checked = 0;
    for (int i = 0; i < instruments(); ++i) {
      const instrument::Rs485Record& rec = in_.bus.records[static_cast<std::size_t>(i)];
      // An address outside the range would make busBox give the identifier of some other control.
      if (rec.address < 1 || rec.address > instrument::MaxRs485Instruments) continue;
      for (int c = 0; c < 3; ++c) {
        const std::u16string& d = rec.designations[static_cast<std::size_t>(c)];
        const int box = busBox(rec.address, c);
        ctx.setText(box, busChannelLabel(d, rec.occurrence[static_cast<std::size_t>(c)]));
        ctx.setEnabled(box, !d.empty() && rec.version != 0);
        // Restores the stored marks only up to the limit: with 15 marked and a limit of 12, the
        // first 12 in bus order are checked. Boxes that are disabled are not checked either.
        if (((rec.channelMask >> c) & 1u) && checked < limit_ && !d.empty() && rec.version != 0) {
          ctx.setChecked(box, true);
          ++checked;
        }
      }
    }
    initLayoutRadios(ctx, 6, choices_.layoutChoice);
    // In the online mode the layout is shown but cannot be changed, and OK leaves the stored
    // choice alone.
    if (limit_ <= kRs485OnlineChannels)
      for (int k = 0; k < 6; ++k) ctx.setEnabled(DisplayLayoutFirst + k, false);
    ctx.setChecked(choices_.useConfiguration ? DisplayConfigurationYes : DisplayConfigurationNo, true);
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kDisplayHelp);
    if (control != IdOk) return;
    // The boxes are first collected without changing anything, so a refused selection leaves the
    // records as they were.
    std::vector<BusChoice> choice;
    for (int i = 0; i < instruments(); ++i) {
      const instrument::Rs485Record& rec = in_.bus.records[static_cast<std::size_t>(i)];
      if (rec.version == 0 || rec.address < 1 || rec.address > instrument::MaxRs485Instruments) continue;
      // Keeps both the address, which leads to the boxes, and the bus position, which leads back
      // to the record.
      BusChoice b{.address = rec.address, .instrument = i};
      for (int c = 0; c < 3; ++c) b.chosen[static_cast<std::size_t>(c)] = ctx.isChecked(busBox(rec.address, c));
      choice.push_back(b);
    }
    const bool useConfiguration = ctx.isChecked(DisplayConfigurationYes);
    // The result is the number of the message to show; 0 means accepted. After a message the
    // dialog stays open.
    if (int failure = checkRs485Choice(in_.bus, config_, choice, limit_, useConfiguration))
      return lang::showError(in_.ui, in_.language, in_.messages, failure);
    DisplaySelection s;
    for (const BusChoice& b : choice) {
      // A reference into the bus itself: the mask is rebuilt from zero and is what the next
      // opening of the dialog restores. Channels 0 and 2 give the mask 5.
      instrument::Rs485Record& rec = in_.bus.records[static_cast<std::size_t>(b.instrument)];
      rec.channelMask = 0;
      bool any = false;
      for (int c = 0; c < 3; ++c) {
        if (!b.chosen[static_cast<std::size_t>(c)]) continue;
        rec.channelMask = static_cast<std::uint8_t>(rec.channelMask | (1u << c));
        s.cells.push_back({.address = b.address, .instrument = static_cast<std::uint8_t>(b.instrument),
                           .channel = static_cast<std::uint8_t>(c)});
        // Each entry stands for one channel, with a mask of a single bit: channel 2 gives 4. The
        // list stops at kRs485OnlineChannels even when the display itself takes more cells.
        if (s.onlineChannels.size() < static_cast<std::size_t>(kRs485OnlineChannels))
          s.onlineChannels.push_back({b.address, static_cast<std::uint8_t>(1u << c)});
        any = true;
      }
      // Counts instruments with at least one chosen channel, not channels.
      s.busInstruments += any ? 1 : 0;
    }
    if (limit_ > kRs485OnlineChannels) choices_.layoutChoice = chosenLayout(ctx, 6, choices_.layoutChoice);
    choices_.useConfiguration = useConfiguration;
    out_ = std::move(s);
    ctx.end(IdOk);
  }

 private:
  // Caps the count at the number of addresses the dialog has rows for.
  int instruments() const { return std::min(in_.bus.instruments, instrument::MaxRs485Instruments); }
  Instrument& in_;
  const instrument::Rs485Configuration& config_;
  int limit_;
  DisplayChoices& choices_;
  DisplaySelection& out_;
};

}  // namespace

// Built on the first call and kept until the program ends, so the reference may be held on to. The
// same goes for the RS485 template.
const DialogTemplate& directSelectionTemplate() {
  static const DialogTemplate t = makeDirectTemplate();
  return t;
}

const DialogTemplate& rs485SelectionTemplate() {
  static const DialogTemplate t = makeRs485Template();
  return t;
}

// Returns 0 or a message number. A later test overwrites the result of an earlier one, so a wrong
// variable is reported ahead of too many channels.
int checkRs485Choice(const instrument::Rs485Bus& bus, const instrument::Rs485Configuration& config,
                     std::span<const BusChoice> choice, int limit, bool useConfiguration) {
  int failure = 0;
  int chosen = 0;
  for (const BusChoice& b : choice) chosen += b.chosen[0] + b.chosen[1] + b.chosen[2];
  // In the online mode an instrument's third channel may be chosen only together with its first
  // two. Channels 0 and 2 alone are refused, even when the total is within the limit.
  if (limit <= kRs485OnlineChannels)
    for (const BusChoice& b : choice)
      if (b.chosen[2] && !(b.chosen[0] && b.chosen[1])) failure = kDisplayTooManyChannels;
  if (chosen == 0) failure = kDisplayNoChannel;
  if (chosen > limit) failure = kDisplayTooManyChannels;
  if (useConfiguration) {
    for (const BusChoice& b : choice) {
      // The stations are indexed by address - 1, so addresses without a station are passed over.
      if (b.address < 1 || b.address > instrument::kRs485Addresses) continue;
      const instrument::Rs485Record& rec = bus.records[static_cast<std::size_t>(b.instrument)];
      for (std::size_t c = 0; c < 3; ++c) {
        if (!b.chosen[c]) continue;
        // Only the first characters are compared, so "Ab" matches "Ac". A station without a
        // variable accepts any designation, but a channel without a designation fails where a
        // variable is set.
        const std::u16string& variable = config.stations[b.address - 1u].channels[c].variable;
        const std::u16string& designation = rec.designations[c];
        if (!variable.empty() && (designation.empty() || variable[0] != designation[0])) failure = kDisplayWrongVariable;
      }
    }
  }
  return failure;
}

int selectDisplayChannels(Instrument& in, const std::vector<ListChannel>& list, DisplayChoices& choices,
                          DisplaySelection& out) {
  // The procedure holds references to all four arguments and reports the selection through choices
  // and out. The English template texts are replaced from the language table before its onInit
  // fills in the channels.
  DirectProcedure procedure(in, list, choices, out);
  return lang::runDialog(in.ui, in.language, directSelectionTemplate(), procedure);
}

// The limit sets both the highest number of channels and the mode: up to kRs485OnlineChannels the
// dialog follows the rules of the online mode.
int selectRs485Channels(Instrument& in, const instrument::Rs485Configuration& config, int limit,
                        DisplayChoices& choices, DisplaySelection& out) {
  Rs485Procedure procedure(in, config, limit, choices, out);
  return lang::runDialog(in.ui, in.language, rs485SelectionTemplate(), procedure);
}

}  // namespace korva::online
