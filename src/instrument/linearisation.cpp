/*
 * Moves a two-channel linearisation table between the dialog's fields and the instrument, packing
 * each number into three bytes: a head byte and four BCD digits. The dialog procedure first asks
 * for the channel list with "K", then reads both tables with "LR" and edits its own copies. Write
 * takes the fields, sorts the table and sends it with "LW"; Delete sends "LD". All commands are
 * built in the link's one command buffer, so each must be finished before the next is begun. On
 * RS485 a four-byte header with the bus address goes in front.
 */
#include "korva/instrument/linearisation.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/lang/language.h"
#include "korva/text.h"

namespace korva::instrument {

// The head byte holds the sign in bit 7, the count of integer digits in bits 4 to 6 and the count
// of decimals in the low four bits. 12.345 is printed as "12.345", cut to "12.34" and becomes 0x22
// 0x12 0x34; -1.5 becomes "-1.50" and 0x92 0x01 0x50. Infinity, NaN and a number with too long an
// integer part give no value.
std::optional<std::array<std::uint8_t, 3>> encodeLinearisationNumber(float value) {
  if (!std::isfinite(value)) return std::nullopt;
  // Rounding to three decimals comes before the cut to five characters, and the cut itself does
  // not round. A value below 0.0005 in size is therefore sent as zero, and 1234.5 keeps only
  // "1234.".
  std::string text = narrow(format(u"%-6.3f", static_cast<double>(value)));
  // Five characters at most must still hold every integer digit: a longer integer part would
  // lose its leading digits and the instrument would get another number.
  const std::size_t point = text.find('.');
  // The sign counts as a character: 12345 still passes, -12345 does not.
  if ((point == std::string::npos ? text.size() : point) > 5) return std::nullopt;
  text.resize(std::min<std::size_t>(text.size(), 5));
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::uint8_t head = 0;
  std::vector<std::uint8_t> digits;
  int count = 0;
  bool sawPoint = false;
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '-') {
      head |= 0x80;
    } else if (c == '+') {
    } else if (c >= '0' && c <= '9') {
      digits.push_back(static_cast<std::uint8_t>(c - '0'));
      ++count;
    } else if ((c == '.' || c == ',') && !sawPoint) {
      // At the point the digits counted so far are the integer digits; the count then starts again
      // for the decimals.
      head = static_cast<std::uint8_t>(head | ((count & 7) << 4));
      count = 0;
      sawPoint = true;
    } else {
      return std::nullopt;
    }
  }
  if (sawPoint)
    head = static_cast<std::uint8_t>(head | (count & 0x0F));
  else
    head = static_cast<std::uint8_t>(head | ((count & 7) << 4));
  // Five integer digits keep the first four: the reader multiplies them by 10.
  if (digits.size() > 4) digits.resize(4);
  std::uint16_t bcd = 0;
  // Digits are shifted in from the right, so fewer than four leave leading zero nibbles: 1, 5, 0
  // give 0x0150.
  for (std::uint8_t d : digits) bcd = static_cast<std::uint16_t>((bcd << 4) | d);
  return std::array<std::uint8_t, 3>{head, static_cast<std::uint8_t>(bcd >> 8), static_cast<std::uint8_t>(bcd)};
}

// Reverses the packing: the four nibbles form a whole number, which is then divided by ten once
// for each decimal. 0x22 0x12 0x34 gives 1234, then 12.34. The nibbles are not checked to be
// decimal digits.
double decodeLinearisationNumber(std::span<const std::uint8_t, 3> n, bool endValue) {
  const int digits = (n[1] >> 4) * 1000 + (n[1] & 0x0F) * 100 + (n[2] >> 4) * 10 + (n[2] & 0x0F);
  double v = digits;
  if (n[0] & 0x80) v = -v;
  // Five integer digits do not fit into four nibbles, so a table value of 12345, stored as 0x50
  // 0x12 0x34, comes back as 12340.
  if (!endValue && ((n[0] >> 4) & 7) > 4) v *= 10;
  for (int k = 0; k < (n[0] & 0x0F); ++k) v /= 10;
  return v;
}

// Brings the table into the order it is sent in, with the first number of each pair as its key. A
// key of zero means an unused pair. Keys 0, 5, 3 first become 5, 3, 0 and then 3, 5, 0. False
// means that no pair is used, and such a table must not be written.
bool prepareLinearisationTable(LinearisationTable& t) {
  auto& v = t.values;
  // Leading unused pairs are shifted out by moving everything up one pair. The limit on the shifts
  // ends the loop for a table whose keys are all zero.
  for (int shift = 0; shift < kLinearisationPairs - 1 && v[0] == 0; ++shift) {
    std::copy(v.begin() + 2, v.end(), v.begin());
    v[kLinearisationValues - 2] = 0;
    v[kLinearisationValues - 1] = 0;
  }
  // Only the unbroken run of used pairs is sorted; pairs behind a later zero key stay where they
  // are.
  int used = 0;
  while (used < kLinearisationPairs && v[static_cast<std::size_t>(2 * used)] != 0) ++used;
  std::vector<std::pair<float, float>> pairs;
  for (int p = 0; p < used; ++p)
    pairs.emplace_back(v[static_cast<std::size_t>(2 * p)], v[static_cast<std::size_t>(2 * p + 1)]);
  // The sort moves whole pairs, so each second number stays with its key, and pairs with equal
  // keys keep their order.
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  for (int p = 0; p < used; ++p) {
    v[static_cast<std::size_t>(2 * p)] = pairs[static_cast<std::size_t>(p)].first;
    v[static_cast<std::size_t>(2 * p + 1)] = pairs[static_cast<std::size_t>(p)].second;
  }
  return v[0] != 0;
}

bool hasLinearisation(const DeviceInfo& device) { return device.type == device::Parivo; }

namespace {

bool onRs485(const Instrument& in) { return in.link.settings.linkInterface() == LinkInterface::Rs485; }

// The command's letters from `at` on: 'L', the letter and, on newer firmware, the channel.
int putLetters(Instrument& in, char letter, int channel, std::uint8_t address) {
  CommandBuffer& c = in.link.command;
  // Gives the length so far, which is where the numbers of a write are appended. For 'R' on
  // channel index 1 over RS485 with version 0x30 the bytes are the address, 0, 0, 0, 'L', 'R', 0,
  // 2, and the result is 8. Up to version 0x2F the channel is left out, so the command is the same
  // for both channels.
  int at = 0;
  if (onRs485(in)) {
    c[0] = address;
    c[1] = c[2] = c[3] = 0;
    at = 4;
  }
  c[static_cast<std::size_t>(at++)] = 'L';
  c[static_cast<std::size_t>(at++)] = static_cast<std::uint8_t>(letter);
  if (in.device.version > 0x2F) {
    c[static_cast<std::size_t>(at++)] = 0;
    c[static_cast<std::size_t>(at++)] = static_cast<std::uint8_t>(channel + 1);
  }
  return at;
}

// The second attempt runs only when the first fails, and it sends what still stands in the command
// buffer.
bool sendTwice(Instrument& in, int length) { return in.link.sendCommand(length) || in.link.sendCommand(length); }

}  // namespace

// Runs one command: 'R' fills the table from the answer, 'D' clears it, and every other letter
// writes it. The result is 0 or the number of the message to show. For a write the caller must
// have run prepareLinearisationTable first, since the numbers go out in the order they stand.
int linearisationCommand(Instrument& in, char letter, int channel, LinearisationTable& table, std::uint8_t address) {
  const bool withChannel = in.device.version > 0x2F;
  int length = putLetters(in, letter, channel, address);
  if (letter == 'R') {
    const int r = in.link.transact(length, 2000);
    const int header = onRs485(in) ? 4 : 1;
    // Besides the header, one byte at the end of the answer is not payload: 5 bytes of framing on
    // the bus, 2 on the other lines.
    const int payload = r - (onRs485(in) ? 5 : 2);
    const int numbers = kLinearisationValues + (withChannel ? 1 : 0);
    // Cleared before the length is checked, so a failed read leaves an empty table and not the
    // values from before.
    table.values.fill(0);
    table.endValue = 0;
    // A short answer would leave older bytes of the buffer in the table.
    if (r <= 0 || payload < 3 * numbers) return kLinNotAnsweredMessage;
    // Reads straight from the answer buffer; the length check above is what keeps every index
    // within the received bytes.
    auto number = [&](int k) { return std::span<const std::uint8_t, 3>(in.link.answer.data() + header + 3 * k, 3); };
    for (int k = 0; k < kLinearisationValues; ++k)
      table.values[static_cast<std::size_t>(k)] = static_cast<float>(decodeLinearisationNumber(number(k)));
    if (withChannel) table.endValue = static_cast<float>(decodeLinearisationNumber(number(kLinearisationValues), true));
    return 0;
  }
  if (letter == 'D') {
    table.values.fill(0);
    table.endValue = 0;
  } else {
    // All numbers are encoded before the first one is put into the command, so one that cannot be
    // encoded stops the write with nothing sent.
    std::vector<std::array<std::uint8_t, 3>> numbers;
    for (float v : table.values) {
      auto n = encodeLinearisationNumber(v);
      if (!n) return kLinNotEncodableMessage;
      numbers.push_back(*n);
    }
    auto end = encodeLinearisationNumber(table.endValue);
    if (!end) return kLinNotEncodableMessage;
    numbers.push_back(*end);
    for (const auto& n : numbers)
      for (std::uint8_t b : n) in.link.command[static_cast<std::size_t>(length++)] = b;
  }
  // No answer is read here for 'W' and 'D'; 0 says only that the command was sent.
  return sendTwice(in, length) ? 0 : kLinNotAnsweredMessage;
}

// --- the dialog ---

namespace {

// Limit for a table field when writing: "1234.567" is read as 1234.56. When the user only switches
// channel or type, the far larger default of takeFields applies.
constexpr int kFieldChars = 7;
// The end value is read with the five characters its number holds: with four, an end value
// such as 12.345, shown as read, would go back to the instrument as 12.3 on every write.
constexpr int kEndValueChars = 5;

DialogTemplate makeTemplate() {
  DialogTemplate t;
  t.id = LinearisationDialogId;
  t.caption = u"Linearisation";
  t.size = {300, 236};
  auto add = [&t](ControlTemplate c) { t.controls.push_back(std::move(c)); };
  add({.id = LinChannelGroup, .kind = ControlKind::GroupBox, .label = u"Channel", .rect = boxAt(8, 6, 136, 44)});
  add({.id = LinChannel1,
       .kind = ControlKind::RadioButton,
       .label = u"Chan. 1",
       .rect = boxAt(14, 18, 124, 11),
       .groupStart = true});
  add({.id = LinChannel2, .kind = ControlKind::RadioButton, .label = u"Chan. 2", .rect = boxAt(14, 32, 124, 11)});
  add({.id = LinTypeGroup, .kind = ControlKind::GroupBox, .label = u"Parivo- Type", .rect = boxAt(152, 6, 84, 44)});
  add({.id = LinAnalog,
       .kind = ControlKind::RadioButton,
       .label = u"analog",
       .rect = boxAt(158, 18, 72, 11),
       .groupStart = true});
  add({.id = LinDigital, .kind = ControlKind::RadioButton, .label = u"digital", .rect = boxAt(158, 32, 72, 11)});
  add({.id = LinTableGroup,
       .kind = ControlKind::GroupBox,
       .label = u"Linearisation table",
       .rect = boxAt(8, 54, 228, 156)});
  // Both headings start without text, because showFields sets them to suit the channel and the
  // type.
  add({.id = LinActualHeading, .kind = ControlKind::Label, .rect = boxAt(30, 66, 90, 9)});
  add({.id = LinReferenceHeading, .kind = ControlKind::Label, .rect = boxAt(130, 66, 100, 9)});
  for (int p = 0; p < kLinearisationPairs; ++p) {
    const int y = 78 + 13 * p;
    add({.id = 2660 + p, .kind = ControlKind::Label, .label = {}, .rect = boxAt(14, y + 2, 14, 9)});
    // The field numbers run in step with the table: LinFirstField + k shows values[k], even k
    // being the key and odd k the second number. showFields and takeFields rely on this.
    add({.id = LinFirstField + 2 * p, .kind = ControlKind::Edit, .rect = boxAt(30, y, 90, 12)});
    add({.id = LinFirstField + 2 * p + 1, .kind = ControlKind::Edit, .rect = boxAt(130, y, 90, 12)});
  }
  add({.id = LinEndValueLabel,
       .kind = ControlKind::Label,
       .label = u"End value analog channel",
       .rect = boxAt(8, 216, 120, 9)});
  add({.id = LinEndValue, .kind = ControlKind::Edit, .rect = boxAt(130, 214, 60, 12)});
  add({.id = LinAddressLabel, .kind = ControlKind::Label, .label = u"Address:", .rect = boxAt(244, 8, 48, 9)});
  add({.id = LinAddress, .kind = ControlKind::DropDownList, .rect = boxAt(244, 20, 48, 80)});
  add({.id = LinRead, .kind = ControlKind::Button, .label = u"Read", .rect = boxAt(244, 60, 48, 14)});
  add({.id = LinWrite, .kind = ControlKind::Button, .label = u"Write", .rect = boxAt(244, 78, 48, 14)});
  add({.id = LinDelete, .kind = ControlKind::Button, .label = u"Delete", .rect = boxAt(244, 96, 48, 14)});
  add({.id = LinClose, .kind = ControlKind::DefaultButton, .label = u"Close", .rect = boxAt(244, 176, 48, 14)});
  add({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(244, 194, 48, 14)});
  return t;
}

// Reads up to a NUL and leaves `i` behind it, ready for the next text. A text without a NUL ends
// with the payload.
std::u16string textAt(std::span<const std::uint8_t> p, std::size_t& i, bool unit) {
  std::u16string s;
  while (i < p.size() && p[i] != 0) {
    s.push_back(unit ? unitCharacter(p[i]) : designationCharacter(p[i]));
    ++i;
  }
  if (i < p.size()) ++i;
  return s;
}

std::u16string padded(std::u16string s) {
  while (s.size() < 3) s.push_back(u' ');
  return s;
}

}  // namespace

// On the bus the entries are laid out as the bus scan reads them.
std::vector<LinearisationChannel> parseLinearisationChannels(std::span<const std::uint8_t> p, const DeviceInfo& d,
                                                             bool rs485) {
  // At most two entries are taken, and an entry whose two leading bytes are cut off ends the list.
  // The layout depends on the line and on extendedIdentification, so `d` must describe the
  // instrument that answered.
  std::vector<LinearisationChannel> out;
  std::size_t i = 0;
  const bool extended = d.extendedIdentification != 0;
  while (i < p.size() && out.size() < 2) {
    LinearisationChannel e;
    if (rs485) {
      if (i + 1 >= p.size()) break;
      const std::uint8_t letter = p[i], bits = p[i + 1];
      i += 2;
      std::u16string name;
      // Bit 7 puts a "d" in front and the low six bits are the number: 0x81 gives "d", the letter
      // and "1".
      if (bits & 0x80) name.push_back(u'd');
      name.push_back(designationCharacter(letter));
      name += format(u"%d", bits & 0x3F);
      e.designation = padded(name);
      if (extended) {
        e.unit = textAt(p, i, true);
        // The second text is read only to move `i` on to the next entry.
        textAt(p, i, true);
      } else {
        // This may step past the end of a short list; the loop condition then stops.
        i += 2;
      }
    } else if (extended) {
      e.designation = padded(textAt(p, i, false));
    } else {
      if (i + 1 >= p.size()) break;
      std::u16string name(1, p[i] == 0xC8 ? u'\u00DE' : static_cast<char16_t>(p[i]));
      const std::uint8_t number = p[i + 1];
      i += 2;
      // A space stands for number 1, and characters above '9' carry on from ten: ':' gives "10"
      // and ';' gives "11".
      if (number == ' ')
        name += u"1";
      else if (number > '9')
        name += u"1" + std::u16string(1, static_cast<char16_t>(number - 10));
      else
        name.push_back(static_cast<char16_t>(number));
      e.designation = padded(name);
    }
    if (!rs485 && (extended || d.type == device::Stativa41)) e.unit = textAt(p, i, true);
    out.push_back(std::move(e));
  }
  return out;
}

namespace {

// The leading number of a field, as far as it is one; a comma counts as the point.
float fieldValue(std::u16string text, std::size_t chars) {
  text.resize(std::min(text.size(), chars));
  std::string ascii;
  for (char16_t c : text) ascii.push_back(c == u',' ? '.' : (c < 128 ? static_cast<char>(c) : '?'));
  std::size_t at = ascii.find_first_not_of(' ');
  if (at == std::string::npos) return 0;
  // std::from_chars does not accept a leading plus sign, so it is skipped here.
  if (ascii[at] == '+') ++at;
  float v = 0;
  std::from_chars(ascii.data() + at, ascii.data() + ascii.size(), v);
  return v;
}

// Keeps a copy of both channels' tables, while the fields show only tables_[channel_]. Typed text
// reaches the copy through takeFields, which must run before channel_ or the shown type changes,
// or the text is lost or lands in the wrong table.
class LinearisationProcedure final : public DialogProcedure {
 public:
  explicit LinearisationProcedure(Instrument& in) : in_(in) {}

  void onInit(DialogContext& ctx) override {
    rs485_ = onRs485(in_);
    for (int p = 0; p < kLinearisationPairs; ++p) ctx.setText(2660 + p, format(u"%d", p + 1));
    if (rs485_ && in_.bus.instruments > 0) {
      ctx.listClear(LinAddress);
      for (int i = 0; i < in_.bus.instruments; ++i)
        ctx.listAdd(LinAddress, format(u"%02d", in_.bus.records[static_cast<std::size_t>(i)].address));
      ctx.listSelect(LinAddress, 0);
      address_ = in_.bus.records[0].address;
      LinkCursor cursor(in_.ui);
      Rs485Record scratch;
      // The record in scratch is not used. The query comes before loadInstrument, which chooses
      // the list layout and the controls from in_.device.
      queryRs485Identification(in_, address_, scratch);
    } else {
      ctx.setEnabled(LinAddress, false);
      ctx.setEnabled(LinAddressLabel, false);
    }
    loadInstrument(ctx);
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == LinAddress && notify == Notify::SelectionChanged) {
      const int i = ctx.listSelection(LinAddress);
      if (i < 0 || i >= in_.bus.instruments) return;
      address_ = in_.bus.records[static_cast<std::size_t>(i)].address;
      {
        // The block ends this cursor before loadInstrument makes its own.
        LinkCursor cursor(in_.ui);
        Rs485Record scratch;
        queryRs485Identification(in_, address_, scratch);
      }
      loadInstrument(ctx);
      return;
    }
    if (notify != Notify::Clicked) return;
    switch (control) {
      case LinChannel1:
      case LinChannel2: {
        const int chosen = control == LinChannel1 ? 0 : 1;
        if (chosen == channel_) return;
        // The fields still belong to the old channel, so they are stored before channel_ changes.
        takeFields(ctx);
        channel_ = chosen;
        return showFields(ctx);
      }
      case LinAnalog:
      case LinDigital:
        // What was typed stays: it is taken in the mode it was typed in.
        takeFields(ctx);
        return showFields(ctx);
      case LinRead:
      case LinDelete: {
        // Text typed but not written is dropped here: both commands replace the table, and the
        // fields are then filled from it.
        const int r = command(control == LinRead ? 'R' : 'D', tables_[channel_]);
        showFields(ctx);
        return show(r);
      }
      case LinWrite: {
        takeFields(ctx, kFieldChars, kEndValueChars);
        LinearisationTable& t = tables_[channel_];
        // Works on the table in place, so the fields show the sorted pairs as they are sent.
        const bool filled = prepareLinearisationTable(t);
        showFields(ctx);
        if (!filled) return show(kLinEmptyTableMessage);
        return show(command('W', t));
      }
      case IdHelp:
        return in_.ui.showHelp(in_.language.effective(), kLinearisationHelpContext);
      case LinClose:
      case IdCancel:
      case IdOk:
        return ctx.end(IdOk);
      default:
        return;
    }
  }

 private:
  // The command with the link cursor; the message, if any, is shown after it.
  int command(char letter, LinearisationTable& t) {
    // Ends with this function, so the cursor is gone before the caller shows the result.
    LinkCursor cursor(in_.ui);
    return linearisationCommand(in_, letter, channel_, t, address_);
  }

  void show(int message) {
    if (message != 0) lang::showError(in_.ui, in_.language, in_.messages, message);
  }

  std::u16string label(lang::Block block, int index) const { return std::u16string(in_.language.text(block, index)); }

  // The channel list and both tables of the instrument at the current address. Without a
  // channel list the instrument is no longer connected and the dialog closes.
  void loadInstrument(DialogContext& ctx) {
    std::optional<LinkCursor> cursor(std::in_place, in_.ui);  // gone before a message shows
    int at = 0;
    CommandBuffer& c = in_.link.command;
    if (rs485_) {
      c[0] = address_;
      c[1] = c[2] = c[3] = 0;
      at = 4;
    }
    c[static_cast<std::size_t>(at)] = 'K';
    const int r = in_.link.transact(at + 1, 2000);
    if (r <= 0) {
      cursor.reset();
      in_.device.connected = 0;
      updateTitle(in_);
      show(kLinNoChannelsMessage);
      return ctx.end(IdCancel);
    }
    const int header = rs485_ ? 4 : 1;
    // An answer shorter than its framing counts as an empty list instead of giving a negative
    // length.
    const int payload = std::max(r - (rs485_ ? 5 : 2), 0);
    const std::span<const std::uint8_t> list(in_.link.answer.data() + header, static_cast<std::size_t>(payload));
    const auto entries = parseLinearisationChannels(list, in_.device, rs485_);
    const std::u16string channelWord = label(lang::Block::FileLabels, 20);
    for (int k = 0; k < 2; ++k) {
      const int radio = k == 0 ? LinChannel1 : LinChannel2;
      // Controls are enabled again first, since the instrument at the address chosen before may
      // have had them switched off.
      ctx.setEnabled(radio, true);
      if (k < static_cast<int>(entries.size())) {
        const LinearisationChannel& e = entries[static_cast<std::size_t>(k)];
        ctx.setText(radio, e.unit.empty() ? format(u"%s%d  (%s)", channelWord, k + 1, e.designation)
                                          : format(u"%s%d  (%s %s)", channelWord, k + 1, e.designation, e.unit));
        tables_[k].heading = e.unit.empty() ? e.designation : e.designation + u"(" + e.unit + u")";
      } else {
        tables_[k].heading.clear();
      }
    }
    for (int id : {LinAnalog, LinDigital, LinRead, LinWrite, LinDelete}) ctx.setEnabled(id, true);
    // The user's last choice of channel and type is kept unless the instrument rules it out below.
    // With neither type checked, analog is taken.
    int chosen = ctx.isChecked(LinChannel2) ? 1 : 0;
    bool analog = !ctx.isChecked(LinDigital);
    const DeviceInfo& d = in_.device;
    if (d.extendedIdentification) {
      // AD channels are looked at first, so an instrument with both kinds counts as analog.
      // Without extendedIdentification nothing is known here and both types stay open.
      if (d.adChannels > 0) {
        analog = true;
        ctx.setEnabled(LinDigital, false);
        if (d.adChannels == 1) {
          chosen = 0;
          ctx.setEnabled(LinChannel2, false);
        }
      } else if (d.frequencyChannels > 0) {
        analog = false;
        ctx.setEnabled(LinAnalog, false);
        if (d.frequencyChannels == 1) {
          chosen = 0;
          ctx.setEnabled(LinChannel2, false);
        }
        // Speed and counter channels have no linearisation.
        int off = 0;
        for (int k = 0; k < 2; ++k) {
          const std::u16string& h = tables_[k].heading;
          if (!h.empty() && (h[0] == u'n' || h[0] == u'N' || h[0] == u'V')) {
            ctx.setEnabled(k == 0 ? LinChannel1 : LinChannel2, false);
            ++off;
            // The choice moves to the other channel. If both are barred it moves twice and ends
            // where it began, and the three command buttons are switched off.
            if (chosen == k) chosen = 1 - k;
          }
        }
        if (off == 2)
          for (int id : {LinRead, LinWrite, LinDelete}) ctx.setEnabled(id, false);
      }
    }
    channel_ = chosen;
    ctx.setChecked(chosen == 0 ? LinChannel1 : LinChannel2, true);
    // Must be set before showFields, which takes the type from this button.
    ctx.setChecked(analog ? LinAnalog : LinDigital, true);
    int failure = 0;
    for (int k = 0; k < 2; ++k) {
      // Both tables are read at once, so a later change of channel needs no transfer. The second
      // read runs even if the first fails, and the first failure is the one shown.
      const int r2 = linearisationCommand(in_, 'R', k, tables_[k], address_);
      if (failure == 0) failure = r2;
    }
    cursor.reset();
    showFields(ctx);
    show(failure);
  }

  void showFields(DialogContext& ctx) {
    const LinearisationTable& t = tables_[channel_];
    for (int k = 0; k < kLinearisationValues; ++k)
      ctx.setText(LinFirstField + k, format(u"%5.3f", static_cast<double>(t.values[static_cast<std::size_t>(k)])));
    const bool analog = ctx.isChecked(LinAnalog);
    // Remembered because takeFields runs after a click has already changed the radio buttons, and
    // must know the type the fields were filled for.
    shownAnalog_ = analog;
    ctx.setText(LinEndValue, format(u"%5.3f", static_cast<double>(t.endValue)));
    ctx.setEnabled(LinEndValue, analog);
    ctx.setEnabled(LinEndValueLabel, analog);
    ctx.setText(LinActualHeading, analog ? label(lang::Block::FileLabels, 21) : std::u16string(u"f(Hz)"));
    // For the digital type this column is headed with the channel's own designation and unit.
    ctx.setText(LinReferenceHeading, analog ? label(lang::Block::FileLabels, 22) : t.heading);
  }

  // Replaces the table with what the fields show, three decimals unless the user typed more. In
  // digital mode the end value field is disabled, so the stored end value stays as it was.
  void takeFields(DialogContext& ctx, std::size_t chars = 100, std::size_t endChars = 100) {
    LinearisationTable& t = tables_[channel_];
    for (int k = 0; k < kLinearisationValues; ++k)
      t.values[static_cast<std::size_t>(k)] = fieldValue(ctx.text(LinFirstField + k), chars);
    if (shownAnalog_) t.endValue = fieldValue(ctx.text(LinEndValue), endChars);
  }

  Instrument& in_;
  bool rs485_ = false;
  std::uint8_t address_ = 0;
  // 0 or 1, the index into tables_; commands send it plus one.
  int channel_ = 0;
  bool shownAnalog_ = true;  // the mode the fields were last shown in
  LinearisationTable tables_[2];
};

}  // namespace

// Built on the first call and then kept, so the reference stays valid while the program runs.
const DialogTemplate& linearisationTemplate() {
  static const DialogTemplate t = makeTemplate();
  return t;
}

// Needs a connected instrument. 0 means that the dialog was run and closed; failures of single
// transfers are shown inside it and do not reach the caller.
int editLinearisation(Instrument& in) {
  if (!in.device.connected) {
    lang::showError(in.ui, in.language, in.messages, kLinNotConnectedMessage);
    return kLinNotConnectedMessage;
  }
  LinearisationProcedure procedure(in);
  lang::runDialog(in.ui, in.language, linearisationTemplate(), procedure);
  return 0;
}

}  // namespace korva::instrument
