/*
 * Finds out which instrument is on the link and keeps Instrument::device and Instrument::bus up to
 * date. connectInstrument opens the link, lets identifyInstrument fill the record, falls back on a
 * choice by hand where allowed and sets the connected flag; an RS485 link goes to connectRs485,
 * which scans the bus address by address. Commands are written to link.command and answers read
 * from link.answer. Both buffers are shared, so an answer has to be parsed before the next
 * exchange.
 */
#include <algorithm>

#include "korva/instrument/frames.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/models.h"
#include "korva/instrument/transports.h"
#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

// C++ initialises members in the order the class declares them, not in the order written here.
// linkUsb is made from link, and usbList borrows the pointer that linkUsb owns, so the
// declarations have to keep that sequence.
Instrument::Instrument(UserInterface& ui, Clock& clock, DebugLog& log, const lang::Language& language,
                       const lang::MessageFile& messages)
    : ui(ui),
      clock(clock),
      language(language),
      messages(messages),
      linkEvents(ui, language),
      link(clock, log, device, &linkEvents),
      linkUsb(linkUsbInstruments(link)),
      usbList(linkUsb.get()) {}

bool UserLinkEvents::dialModem(SerialPort& port, std::u16string_view connectString) {
  // The qualification is needed: the plain name would find this member and not the free function
  // with four parameters.
  return instrument::dialModem(ui_, language_, port, connectString);
}

namespace {

// Copies the bytes to the start of the buffer and leaves the rest as it is, so the length passed
// to transact or sendCommand must match them.
void setCommand(Link& link, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), link.command.begin());
}

// Answer text up to its NUL or the end of the payload.
std::u16string answerText(std::span<const std::uint8_t> payload, std::size_t maxChars) {
  std::size_t n = 0;
  while (n < payload.size() && n < maxChars && payload[n] != 0) ++n;
  return widen(payload.first(n));
}

}  // namespace

// Returns 1 when the instrument answered the first query, NotSent when the link reported that,
// otherwise 0. The record is cleared first, so after a failure nothing of an earlier instrument
// remains. A failed query for serial number or owner does not change the result.
int identifyInstrument(Instrument& in) {
  DeviceInfo& d = in.device;
  Link& link = in.link;
  d = DeviceInfo{};
  bool tcp = link.settings.linkInterface() == LinkInterface::TcpIp;

  setCommand(link, {'V'});
  int r = link.transact(1, 2000);
  if (r <= 0) return r == NotSent ? NotSent : 0;
  d.connected = 1;
  // One byte before the payload and one after it are cut off: r = 5 leaves the 3 bytes of a short
  // answer. The max keeps r = 1 from giving a negative size.
  std::span<const std::uint8_t> payload(link.answer.data() + 1, static_cast<std::size_t>(std::max(r - 2, 0)));
  // The length alone tells the two forms of answer apart.
  if (r <= 10) {
    applyShortIdentification(d, payload);
  } else {
    applyLongIdentification(d, payload, NameLimitSerial);
    setCommand(link, {'H', 'W', 0x60, 0x03});
    // The send stands first in the condition, so it happens on any link; the 25 ms follow a failed
    // send or TCP. With the next pause TCP waits 375 ms.
    if (!link.sendCommand(4) || tcp) in.link.pause(25);
    in.link.pause(tcp ? 350 : 50);
    setCommand(link, {'P', 'G', 'S'});
    int s = link.transact(3, 500);
    // Fewer than four payload bytes carry no serial number.
    if (s >= 6 && modelCan(d.type, capability::SerialNumber)) d.serialNumber = le::u32(link.answer, 1);
  }

  setCommand(link, {'P', 'C', 'R'});
  int o = link.transact(3, 500);
  // An empty owner in an answer is kept. The company name steps in when there was no answer,
  // provided the callback is set.
  if (o > 0)
    d.owner = answerText(std::span(link.answer.data() + 1, static_cast<std::size_t>(std::max(o - 2, 0))),
                         OwnerUnits - 1);
  else
    d.owner = in.companyName ? in.companyName() : std::u16string();
  return 1;
}

namespace {

struct DeviceChoice {
  int control;
  const char16_t* label;
  std::uint16_t code;
};
// The order is that of the radio buttons. The first entry starts the group and is checked when the
// dialog opens.
constexpr DeviceChoice deviceChoices[] = {
    {1781, u"Parivo", device::Parivo},       {1782, u"Tascora 13", device::Tascora13},
    {1783, u"Stativa 21", device::Stativa21}, {1784, u"Stativa 27", device::Stativa27},
    {1785, u"Modarel37", device::Modarel37},  {1786, u"Modarel38", device::Modarel39Alias},
    {1787, u"Serie 38-V", device::Velmora},
};

}  // namespace

DialogTemplate selectDeviceTemplate() {
  DialogTemplate t;
  t.id = SelectDeviceDialogId;
  t.caption = u"Selection Instrument";
  t.size = {160, 150};
  // Seven buttons at a distance of 14 run from y 10 to y 94.
  int y = 10;
  for (const auto& c : deviceChoices) {
    t.controls.push_back({.id = c.control, .kind = ControlKind::RadioButton, .label = c.label, .rect = {15, y, 80, 10},
                          .groupStart = c.control == deviceChoices[0].control});
    y += 14;
  }
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = {105, 10, 45, 14}});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = {105, 30, 45, 14}});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = {105, 50, 45, 14}});
  return t;
}

namespace {

// chosen stays 0 until OK is pressed, and connectInstrument takes 0 as no choice made.
class SelectDeviceProcedure final : public DialogProcedure {
 public:
  SelectDeviceProcedure(UserInterface& ui, int language) : ui_(ui), language_(language) {}
  void onInit(DialogContext& ctx) override { ctx.setChecked(deviceChoices[0].control, true); }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) {
      ui_.showHelp(language_, 291);
    } else if (control == IdOk) {
      for (const auto& c : deviceChoices)
        if (ctx.isChecked(c.control)) chosen = c.code;
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }
  std::uint16_t chosen = 0;

 private:
  UserInterface& ui_;
  int language_;
};

// A port that cannot be opened is named with its device, so the user sees what was tried.
void report(Instrument& in, int message) {
  std::u16string extra;
  if (isPortMessage(message)) {
    const int index = in.link.settings.port;
    // portPath is optional; without it, or with an empty path, the message shows a dash.
    const std::string path = in.link.devices.portPath ? in.link.devices.portPath(index) : std::string();
    extra = portName(index) + u": " + (path.empty() ? std::u16string(u"-") : fromUtf8(path));
  }
  lang::showError(in.ui, in.language, in.messages, message, extra);
}

}  // namespace

// Connects over RS232, USB or TCP/IP; RS485 branches off to its own function. silent suppresses
// the message for a USB link without an instrument and no other. chooseType permits the selection
// dialog when identification did not settle the type. Returns 0, the number of a message already
// shown, or -1 for a stop without message.
int connectInstrument(Instrument& in, bool silent, bool chooseType) {
  // A connect is refused before the record is touched, so a running online session keeps its
  // instrument.
  if (in.onlineActive) {
    for (int i = 0; i < 20; ++i) in.ui.beep();
    return -1;
  }
  // Cleared before the attempt, so the title does not name the former instrument while the link is
  // being opened.
  in.device.connected = 0;
  in.readout = ReadoutState{};
  updateTitle(in);
  LinkInterface via = in.link.settings.linkInterface();
  if (via == LinkInterface::Rs485) return connectRs485(in);
  // Identification marks the instrument connected; a connect that stops short must not.
  auto stop = [&in](int message) {
    in.device.connected = 0;
    if (message > 0) report(in, message);
    return message;
  };
  int opened = 0;
  int r = 0;
  bool noUsbInstrument = false;  // the USB open finds the instrument and marks it connected
  {
    LinkCursor cursor(in.ui);
    opened = in.link.open();
    noUsbInstrument = opened == 0 && via == LinkInterface::Usb && !in.device.connected;
    if (opened == 0 && !noUsbInstrument) r = identifyInstrument(in);
  }
  if (opened != 0) return stop(opened);
  if (noUsbInstrument) return stop(silent ? -1 : 114);
  if (r != 1) {
    if (via == LinkInterface::Usb) return stop(114);
    if (via == LinkInterface::TcpIp) return stop(96);
    if (r == NotSent) return stop(5);
    // An RS232 instrument that acknowledged without identifying itself is chosen by hand.
  }
  // 0x1500 is version 1.5, so an instrument with this quirk and version 1.4 stops here.
  if ((modelQuirks(in.device.type) & quirk::NeedsFirmware15) && in.device.version < 0x1500) return stop(81);
  if (in.device.typeCopy == 0 && via != LinkInterface::Usb) {
    // A caller that forbids the dialog gets message 85 if the instrument answered and 5 if it did
    // not.
    if (!chooseType) return stop(r == 1 ? 85 : 5);
    DialogTemplate templ = selectDeviceTemplate();
    SelectDeviceProcedure procedure(in.ui, in.language.effective());
    // Cancel ends quietly, since stop shows no message for -1.
    if (lang::runDialog(in.ui, in.language, templ, procedure) != IdOk || procedure.chosen == 0) return stop(-1);
    setDeviceType(in.device, procedure.chosen);
  }
  updateTitle(in);
  // A warning and not a stop: the connection is completed even though the two type fields differ.
  if (r == 1 && in.device.typeCopy != in.device.type) report(in, 78);
  // Needed after an RS232 choice by hand: the unanswered query has left this flag cleared.
  in.device.connected = 1;
  updateTitle(in);
  return 0;
}

// Does nothing while onlineActive is set; the link then stays open and the record stays connected.
void disconnectInstrument(Instrument& in) {
  if (in.onlineActive) return;
  {
    // A modem hangs up for a second.
    LinkCursor cursor(in.ui);
    in.link.close();
  }
  in.device.connected = 0;
  updateTitle(in);
}

// Opens the bus and scans it. At least one instrument has to be found, otherwise message 57 is
// shown and returned. The check of onlineActive is repeated for callers that come here directly.
int connectRs485(Instrument& in) {
  if (in.onlineActive) {
    for (int i = 0; i < 20; ++i) in.ui.beep();
    return -1;
  }
  in.device.connected = 0;
  updateTitle(in);
  int failure = 0;
  {
    LinkCursor cursor(in.ui);
    failure = in.link.open();
    if (failure == 0) failure = scanRs485Bus(in);
  }
  if (failure == 0 && in.bus.instruments == 0) failure = 57;
  if (failure != 0) {
    report(in, failure);
    return failure;
  }
  // The scan leaves in.device with the data of the last instrument identified. Type and name are
  // replaced by common ones for the bus, while version and the other fields stay.
  in.device.type = device::Parivo;
  in.device.connected = 1;
  in.device.name = u"Parivo";
  updateTitle(in);
  return 0;
}

namespace {

// Bytes 1 to 3 are cleared because an earlier command may have left values in the shared buffer.
// The letters start at offset 4, behind the header.
void setRs485Command(Link& link, std::uint8_t address, std::initializer_list<std::uint8_t> letters) {
  link.command[0] = address;
  link.command[1] = 0;
  link.command[2] = 0;
  link.command[3] = 0;
  std::copy(letters.begin(), letters.end(), link.command.begin() + 4);
}

// Makes two attempts at most and rebuilds the command for each. A result of 0 or less means that
// both failed. The header counts towards the length, so two letters make 6 bytes.
int rs485Ask(Link& link, std::uint8_t address, std::initializer_list<std::uint8_t> letters, int timeoutMs) {
  int r = 0;
  for (int attempt = 0; attempt < 2 && r <= 0; ++attempt) {
    setRs485Command(link, address, letters);
    r = link.transact(static_cast<int>(4 + letters.size()), timeoutMs);
  }
  return r;
}

// Walks through the channel list of one instrument. An entry is a letter and a bit byte, followed
// in the extended form by two NUL-terminated texts and otherwise by two bytes, which are skipped.
// Three channels get a designation; further ones still count in channelMask and channels.
void parseChannels(Rs485Record& rec, std::span<const std::uint8_t> p, bool extended, int& channels) {
  std::size_t i = 0;
  int slot = 0;
  while (i + 1 < p.size()) {
    std::uint8_t letter = p[i];
    std::uint8_t bits = p[i + 1];
    i += 2;
    if (extended) {
      // A text without its NUL runs to the end of the payload, which also ends the outer loop.
      for (int text = 0; text < 2; ++text) {
        while (i < p.size() && p[i] != 0) ++i;
        if (i < p.size()) ++i;
      }
    } else {
      i += 2;
    }
    if (slot < 3) {
      std::u16string& d = rec.designations[static_cast<std::size_t>(slot)];
      d.clear();
      // Letter P with bits 0xB1 gives dP1: 0x80 adds the d, 0x40 is clear, and the low six bits
      // 0x31 are the character 1.
      if (bits & 0x80) d.push_back(u'd');
      if (bits & 0x40) d.push_back(u'\uFFE4');
      d.push_back(letter);
      d.push_back(static_cast<char16_t>(bits & 0x3F));
      ++slot;
    }
    // Sets one bit per channel from the bottom up: 1, 3, 7 for three channels.
    rec.channelMask = static_cast<std::uint8_t>((rec.channelMask << 1) | 1);
    ++channels;
  }
}

}  // namespace

// Fills in.device and part of rec; address and type are left to the caller. An answer of 10 bytes
// or fewer returns false with both untouched.
bool queryRs485Identification(Instrument& in, std::uint8_t address, Rs485Record& rec) {
  Link& link = in.link;
  int r = rs485Ask(link, address, {'V'}, 1000);
  if (r <= 10) return false;
  // Four header bytes in front and one check byte behind leave r - 5 bytes.
  std::span<const std::uint8_t> payload(link.answer.data() + 4, static_cast<std::size_t>(r - 5));
  applyLongIdentification(in.device, payload, NameLimitRs485);
  rec.version = in.device.version;
  rec.valueFormat = in.device.valueFormat;
  rec.featureFlags = in.device.featureFlags;
  // Comes last because this exchange reuses link.answer, into which payload points.
  rec.onlineState = queryRs485OnlineState(in, address);
  return true;
}

// The channel list stays in link.answer for the caller to parse; the result is the length of the
// answer.
int queryRs485Channels(Instrument& in, std::uint8_t address) { return rs485Ask(in.link, address, {'K'}, 1000); }

std::uint16_t queryRs485OnlineState(Instrument& in, std::uint8_t address) {
  int r = rs485Ask(in.link, address, {'O', '?'}, 1000);
  // Header 4, state 2 and check 1 make 7 bytes. A missing answer gives 0 as well, so callers
  // cannot tell it from a state of 0.
  return r >= 7 ? le::u16(in.link.answer, 4) : 0;
}

// Stops after the first successful send or after five tries. No answer is read, and the pause of
// 50 ms follows a successful send too.
void broadcastRs485OnlineEnd(Instrument& in) {
  for (int attempt = 0; attempt < 5; ++attempt) {
    setRs485Command(in.link, Rs485Broadcast, {'O', 'B'});
    bool sent = in.link.sendCommand(6);
    in.link.pause(50);
    if (sent) return;
  }
}

// Rebuilds in.bus from nothing and returns 0 or a message number. An error ends the scan at once
// and leaves the records found so far in the table, not yet numbered.
int scanRs485Bus(Instrument& in) {
  Link& link = in.link;
  Rs485Transport* bus = link.rs485();
  in.bus = Rs485Bus{};
  if (!bus) return 4;
  // An address adds one record at most, so this limit also keeps the number of records within
  // MaxRs485Instruments.
  std::uint32_t highest = std::min<std::uint32_t>(link.settings.highestRs485Address, MaxRs485Instruments);
  for (std::uint32_t a = 1; a <= highest; ++a) {
    auto address = static_cast<std::uint8_t>(a);
    setRs485Command(link, address, {'?'});
    int r = 0;
    // The probe goes out once with a wait of 250 ms, not through rs485Ask with its two tries of
    // 1000 ms, so unused addresses are passed quickly.
    if (bus->sendFrame(5)) r = bus->pollFrame(link.clock().ticks(), 250);
    if (r > 4 && link.answer[4] == 2) {
      Rs485Record& rec = in.bus.records[static_cast<std::size_t>(in.bus.instruments++)];
      rec.address = address;
      rec.type = device::Parivo;
      // An instrument that answered the probe and then falls silent is no instrument the
      // program can work with: the scan ends with the error rather than a blank record.
      if (!queryRs485Identification(in, address, rec)) return 5;
      int n = queryRs485Channels(in, address);
      if (n <= 0) {
        // rs485Ask has tried twice by now; after this rest it gets two more tries.
        in.link.pause(100);
        n = queryRs485Channels(in, address);
      }
      if (n <= 0) return 5;
      if (n > 5)
        parseChannels(rec, std::span(link.answer.data() + 4, static_cast<std::size_t>(n - 5)),
                      in.device.extendedIdentification != 0, in.bus.channels);
      in.link.pause(50);
      if (!queryRs485Identification(in, address, rec)) return 5;
    }
    in.link.pause(100);
  }
  // Numbering compares designations across instruments, so it has to wait until the table is
  // complete.
  numberOccurrences(in.bus);
  return 0;
}

// Gives matching designations a running number across the bus, in order of record and slot. P1 and
// T1 in the first two slots of one instrument and P2 on the next get 1, 1 and 2, since one
// character is compared there. An occurrence of 0 means not yet numbered, so the records must
// arrive with zeros.
void numberOccurrences(Rs485Bus& bus) {
  auto count = static_cast<std::size_t>(bus.instruments);
  auto first = [](const std::u16string& d, std::size_t chars) { return d.substr(0, chars); };
  // The first two slots are numbered together by their first character, the third among
  // themselves by the first two.
  auto number = [&](std::size_t fromSlot, std::size_t toSlot, std::size_t chars) {
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t s = fromSlot; s < toSlot; ++s) {
        Rs485Record& rec = bus.records[i];
        if (rec.designations[s].empty() || rec.occurrence[s] != 0) continue;
        std::u16string key = first(rec.designations[s], chars);
        std::uint8_t next = 1;
        // Starting at record i is enough, because matches in earlier records already have their
        // numbers.
        for (std::size_t j = i; j < count; ++j)
          for (std::size_t t = fromSlot; t < toSlot; ++t) {
            Rs485Record& other = bus.records[j];
            const std::u16string& d = other.designations[t];
            if (!d.empty() && other.occurrence[t] == 0 && first(d, chars) == key) other.occurrence[t] = next++;
          }
      }
  };
  number(0, 2, 1);
  number(2, 3, 2);
}

// Without a connection the title is the program name alone. Otherwise name, version and link
// follow, with ports counted from 1, so port 0 reads COM1.
std::u16string windowTitle(const Instrument& in) {
  std::u16string title = u"KORVAmon";
  const DeviceInfo& d = in.device;
  if (!d.connected) return title;
  title += u" - ";
  title += in.language.text(lang::Block::QuestionTexts, 10);
  title += d.name + u" ";
  title += in.language.text(lang::Block::QuestionTexts, 12);
  title += versionText(d.version);
  const LinkSettings& s = in.link.settings;
  switch (s.linkInterface()) {
    case LinkInterface::Rs232: title += format(u"  (RS232- COM%d)", s.port + 1); break;
    case LinkInterface::Rs485:
      title += format(u"  (RS485-COM%d", s.port + 1);
      title += format(u"   %s %d  %s %d)", in.language.text(lang::Block::FileLabels, 18), in.bus.instruments,
                      in.language.text(lang::Block::FileLabels, 19), in.bus.channels);
      break;
    case LinkInterface::Usb: title += u"  (USB)"; break;
    case LinkInterface::TcpIp: title += format(u"  (TCP/IP:%s)", dottedAddress(s.tcpAddress)); break;
  }
  return title;
}

void updateTitle(Instrument& in) {
  // The callback is optional; without one the call does nothing.
  if (in.titleChanged) in.titleChanged();
}

}  // namespace korva::instrument
