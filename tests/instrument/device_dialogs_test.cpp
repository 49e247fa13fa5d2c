/*
 * Runs the instrument dialogs against simulated instruments, with a scripted user interface in
 * place of a person. A test puts a peer on the bench's line, connects or identifies if the dialog
 * needs a known device, queues the actions for each dialog and then calls the function that opens
 * it. A mismatch in a script is collected in the user interface, so a test also has to check that
 * the collected failures are empty. The RS485 configuration tests work on a temporary directory as
 * well and compare the configuration in memory with the file.
 */
#include "korva/instrument/device_dialogs.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;
using A = DialogAction;

// Joins the failed script steps into one text, so that comparing it with "" prints each of them
// when a test fails.
std::string failures(const ScriptedUserInterface& ui) {
  std::string s;
  for (const auto& f : ui.failures) s += toUtf8(f) + "\n";
  return s;
}

TEST(DeviceParameters, FieldTexts) {
  DeviceInfo full;
  full.name = u"Stativa 43";
  full.serialNumber = 123456;
  full.type = device::Stativa43;
  full.subtype = 0x1A;
  full.version = 0x2341;
  full.maxSeries = 99;
  full.adChannels = 8;
  full.frequencyChannels = 2;
  full.frequencyFormat = 0x21;
  full.dioChannels = 4;
  full.minIntervalRs232 = 20;
  DeviceParameterTexts t = deviceParameterTexts(full);
  EXPECT_EQ(t.name, u"Stativa 43    (S/N:123456)");
  EXPECT_EQ(t.type, u"43");
  EXPECT_EQ(t.subtype, u"1A");
  // Version 0x2341 splits into the digits 2 and 3 and the low byte 0x41, which is the letter 'A'.
  // The subtype 0x1A above is shown as plain hexadecimal.
  EXPECT_EQ(t.version, u"2.3A");
  EXPECT_EQ(t.series, u"99");
  EXPECT_EQ(t.adFormat, u"2");
  EXPECT_EQ(t.frequencyFormat, u"1+2");  // low nibble, high nibble
  EXPECT_EQ(t.dioFormat, u"2");
  EXPECT_EQ(t.receive, u"50");
  EXPECT_EQ(t.transmit, u"1000");
  EXPECT_EQ(t.rs232, u"20");
  EXPECT_EQ(t.usb, u"---");

  DeviceInfo bare;
  bare.type = device::LettersRX;
  t = deviceParameterTexts(bare);
  EXPECT_EQ(t.name, u"???");  // no serial number
  EXPECT_EQ(t.type, u"RX");
  EXPECT_EQ(t.version, u"?");
  EXPECT_EQ(t.frequencyFormat, u"");
  EXPECT_EQ(t.dioFormat, u"");
}

// Builds a bus instrument whose transmit buffer gives away its address: address 2 reports 702 and
// address 9 reports 709. A dialog that shows this number shows which instrument it has read.
sim::SimInstrument parivoNamed(std::uint8_t address, std::uint16_t version) {
  sim::SimInstrument s = sim::parivo(address, {{.letter = 'p', .number = 1}});
  s.identification = sim::encodeLongIdentification({.type = 0x0009,
                                                    .version = version,
                                                    .transmitBuffer = static_cast<std::uint16_t>(700 + address),
                                                    .adChannels = 2,
                                                    .name = "Parivo"});
  return s;
}

TEST(DeviceParameters, PicksTheInstrumentOnTheBus) {
  SimBench b;
  b.make(sim::Rs485BusPeer({parivoNamed(2, 0x1200), parivoNamed(9, 0x3100)}));
  b.use(LinkInterface::Rs485);
  // The second instrument sits at address 9, so the highest address to consider must be at least
  // that.
  b.in.link.settings.highestRs485Address = 9;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  int titles = 0;
  // Counting starts after the connect, so the single title change expected below belongs to the
  // dialog alone.
  b.in.titleChanged = [&] { ++titles; };
  // Index 1 is the second instrument found, not bus address 1. The texts before the selection
  // belong to address 2 and those after it to address 9, so both buffer and version must be
  // refreshed by the selection.
  b.ui.queueDialog(DeviceParameterDialogId, {{.kind = A::Kind::Expect, .control = ParRs232Label, .text = u"RS485"},
                                             {.kind = A::Kind::Expect, .control = ParTransmit, .text = u"702"},
                                             {.kind = A::Kind::Expect, .control = ParVersion, .text = u"1.2"},
                                             {.kind = A::Kind::Select, .control = ParAddress, .index = 1},
                                             {.kind = A::Kind::Expect, .control = ParTransmit, .text = u"709"},
                                             {.kind = A::Kind::Expect, .control = ParVersion, .text = u"3.1"},
                                             {.kind = A::Kind::Press, .control = IdOk}});
  showDeviceParameters(b.in);
  EXPECT_EQ(failures(b.ui), "");
  EXPECT_EQ(titles, 1);
}

TEST(DeviceParameters, SelectorDisabledOnASingleInstrument) {
  SimBench b;
  b.make(sim::Rs232Peer(sim::stativa43Long()));
  b.use(LinkInterface::Rs232);
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  // Starts as true, so the test also fails if the dialog never runs and the hook leaves the value
  // alone.
  bool selectorEnabled = true;
  b.ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { selectorEnabled = d.isEnabled(ParAddress); };
  b.ui.queueDialog(DeviceParameterDialogId,
                   {{.kind = A::Kind::Expect, .control = ParName, .text = u"Stativa 43    (S/N:123456)"},
                    {.kind = A::Kind::Expect, .control = ParRs232Label, .text = u"RS232"},
                    {.kind = A::Kind::Press, .control = IdOk}});
  showDeviceParameters(b.in);
  EXPECT_EQ(failures(b.ui), "");
  EXPECT_FALSE(selectorEnabled);
}

// USB slots whose instruments the one simulated line stands for: choosing a slot puts that
// slot's instrument behind the line.
class FakeUsbList final : public UsbInstrumentList {
 public:
  // Needs at least one slot, since the first one goes behind the line at once and so matches the
  // initial current slot 0. The peer is held by reference and must outlive the list.
  FakeUsbList(sim::Rs232Peer& peer, std::vector<sim::SimInstrument> slots, std::vector<std::u16string> serials)
      : peer_(peer), slots_(std::move(slots)), serials_(std::move(serials)) {
    peer_.instrument() = slots_[0];
  }
  int deviceCount() const override { return static_cast<int>(slots_.size()); }
  int currentSlot() const override { return current_; }
  // Copies the slot's instrument over the one behind the line, so the next command is answered by
  // the chosen instrument. The slot must be a valid index, from 0 to deviceCount() - 1.
  void selectSlot(int slot) override {
    current_ = slot;
    peer_.instrument() = slots_[static_cast<std::size_t>(slot)];
  }
  std::u16string serialNumber(int slot) override { return serials_[static_cast<std::size_t>(slot)]; }

 private:
  sim::Rs232Peer& peer_;
  std::vector<sim::SimInstrument> slots_;
  std::vector<std::u16string> serials_;
  int current_ = 0;
};

TEST(DeviceList, ListsTheSlotsAndChoosesOne) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa43Long()));
  ASSERT_TRUE(b.openRs232());
  // The list lines contain the word "version", so the language has to be fixed before the dialog
  // builds them.
  b.language.switchTo(lang::English, nullptr, b.log);
  FakeUsbList usb(peer, {sim::stativa43Long(), sim::stativa41()}, {u"A-17", u""});
  b.in.usbList = &usb;
  // Index 1 is the second slot, which the list shows as "02:" because the lines are numbered from
  // 1.
  b.ui.queueDialog(DeviceListDialogId, {{.kind = A::Kind::Select, .control = ListInstruments, .index = 1},
                                        {.kind = A::Kind::Press, .control = ListSelection}});
  std::vector<std::u16string> lines;
  b.ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { lines = d.state(ListInstruments).items; };
  showDeviceList(b.in);
  EXPECT_EQ(failures(b.ui), "");
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], u"01:  Stativa 43                version 2.3A  (S/N:A-17)");
  // The second slot has an empty serial number, so the whole "(S/N:...)" part is left out rather
  // than shown empty.
  EXPECT_EQ(lines[1], u"02:  Stativa 41                version 2.3   ");
  EXPECT_EQ(usb.currentSlot(), 1);
  EXPECT_EQ(b.in.device.name, u"Stativa 41");  // identified again after the choice

  // One instrument: nothing to choose.
  FakeUsbList one(peer, {sim::stativa43Long()}, {u""});
  // Building `one` has already put a Stativa 43 back behind the shared line, in place of the
  // Stativa 41 chosen above.
  b.in.usbList = &one;
  // Starts as true, so the check below only passes if the hook has seen the disabled button.
  bool selectable = true;
  b.ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { selectable = d.isEnabled(ListSelection); };
  b.ui.queueDialog(DeviceListDialogId, {{.kind = A::Kind::Press, .control = IdCancel}});
  showDeviceList(b.in);
  EXPECT_FALSE(selectable);
  EXPECT_EQ(one.currentSlot(), 0);
}

TEST(DeviceParameters, PicksAmongUsbInstrumentsWithoutChangingTheCurrentOne) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa43Long()));
  ASSERT_TRUE(b.openRs232());
  // The simulated line stands for the USB slots; the dialog goes by the configured interface.
  b.use(LinkInterface::Usb);
  FakeUsbList usb(peer, {sim::stativa43Long(), sim::stativa41()}, {u"", u""});
  b.in.usbList = &usb;
  // Identifies slot 0 first, so the dialog opens with a known device and there is a current
  // instrument to go back to.
  ASSERT_EQ(identifyInstrument(b.in), 1);
  // The name and the frequency format must follow the selection: after index 1 they are those of
  // the Stativa 41, although the choice is only for viewing.
  b.ui.queueDialog(DeviceParameterDialogId,
                   {{.kind = A::Kind::Expect, .control = ParName, .text = u"Stativa 43    (S/N:123456)"},
                    {.kind = A::Kind::Select, .control = ParAddress, .index = 1},
                    {.kind = A::Kind::Expect, .control = ParName, .text = u"Stativa 41    (S/N:4141)"},
                    {.kind = A::Kind::Expect, .control = ParFrequencyFormat, .text = u"2+4"},
                    {.kind = A::Kind::Press, .control = IdOk}});
  showDeviceParameters(b.in);
  EXPECT_EQ(failures(b.ui), "");
  // Looking at slot 1 must not make it the current one, unlike the choice in the device list,
  // which stays at the slot selected there.
  EXPECT_EQ(usb.currentSlot(), 0);
  EXPECT_EQ(b.in.device.name, u"Stativa 43");  // OK identified the current instrument again

  // Also when the dialog is left with Escape.
  b.ui.queueDialog(DeviceParameterDialogId, {{.kind = A::Kind::Select, .control = ParAddress, .index = 1},
                                             {.kind = A::Kind::Press, .control = IdCancel}});
  showDeviceParameters(b.in);
  EXPECT_EQ(failures(b.ui), "");
  EXPECT_EQ(b.in.device.name, u"Stativa 43");
}

TEST(Rs485ChannelButton, ShowsVariableNameAndUnit) {
  // The text is the variable, a blank and the name; the unit follows in parentheses only when
  // there is one.
  EXPECT_EQ(rs485ChannelText({u"P", u"bar", u"Pump"}), u"P Pump (bar)");
  EXPECT_EQ(rs485ChannelText({u"P", u"", u"Pump"}), u"P Pump");
  EXPECT_EQ(rs485Units().size(), 28u);
  // The trailing blank is part of the entry, so the texts must be compared and stored without
  // trimming.
  EXPECT_EQ(rs485Units()[23], u"mm/s ");
}

// Surroundings for the configuration dialogs: a bench with English texts, a fresh directory for
// the configuration file and an empty configuration.
struct ConfigBench {
  SimBench b;
  test::TempDir dir;
  Rs485Configuration config;
  ConfigBench() {
    b.language.switchTo(lang::English, nullptr, b.log);
    // Loads the real message file, because a test below looks for the wording of a message and not
    // only for its number.
    b.messages.load(KORVAMON_SOURCE_DATA_DIR, lang::English);
  }
};

TEST(Rs485Config, EditsAnAddressAndWritesTheFileOnOk) {
  ConfigBench c;
  // This is the first channel of the first address, so it has to appear on the first channel
  // button when the dialog opens.
  c.config.stations[0].channels[0] = {u"T", u"\u00B0C", u"Oven"};
  std::u16string relabelled;
  // Channel buttons run on with three to an address: the third address has index 2, so its first
  // channel is at offset 2 * 3 + 0 = 6 and its second at 7. Pressing the address button opens the
  // definition dialog scripted below, and the buttons must carry the new texts once it has closed.
  c.b.ui.queueDialog(Rs485ConfigDialogId,
                     {{.kind = A::Kind::Expect, .control = ConfAddressFirst + 2, .text = u"03"},
                      {.kind = A::Kind::Expect, .control = ConfChannelFirst, .text = u"T Oven (\u00B0C)"},
                      {.kind = A::Kind::Press, .control = ConfAddressFirst + 2},
                      {.kind = A::Kind::Expect, .control = ConfChannelFirst + 6, .text = u"P Pump (bar)"},
                      {.kind = A::Kind::Expect, .control = ConfChannelFirst + 7, .text = u"dp Filter"},
                      {.kind = A::Kind::Press, .control = IdOk}});
  // Unit index 1 is "bar" and index 0 is the empty unit, which is why the second channel later
  // reads "dp Filter" without parentheses.
  c.b.ui.queueDialog(ChannelDefinitionDialogId, {{.kind = A::Kind::Set, .control = DefVariableFirst, .text = u"P"},
                                                 {.kind = A::Kind::Set, .control = DefNameFirst, .text = u"Pump"},
                                                 {.kind = A::Kind::Select, .control = DefUnitFirst, .index = 1},
                                                 {.kind = A::Kind::Set, .control = DefVariableFirst + 1, .text = u"dp"},
                                                 {.kind = A::Kind::Set, .control = DefNameFirst + 1, .text = u"Filter"},
                                                 {.kind = A::Kind::Select, .control = DefUnitFirst + 1, .index = 0},
                                                 {.kind = A::Kind::Press, .control = IdOk}});
  EXPECT_EQ(configureRs485(c.b.in, c.config, c.dir.path()), 0);
  EXPECT_EQ(failures(c.b.ui), "");
  EXPECT_EQ(c.config.stations[2].channels[0], (Rs485Channel{u"P", u"bar", u"Pump"}));
  EXPECT_EQ(c.config.stations[2].channels[1], (Rs485Channel{u"dp", u"", u"Filter"}));
  // Compares the bytes on disk with a fresh encoding of the configuration in memory, so the file
  // must contain the edits just made.
  EXPECT_EQ(readFile(c.dir / kRs485ConfigurationFile), encodeRs485Configuration(c.config));
}

TEST(Rs485Config, CancelGoesBackToTheFile) {
  ConfigBench c;
  Rs485Configuration saved;
  saved.stations[4].channels[2] = {u"Q", u"l/h", u"Return"};
  // The file and the configuration in memory start out equal, so after Cancel a difference could
  // only come from the edit in between.
  ASSERT_TRUE(saveRs485Configuration(c.dir.path(), saved));
  c.config = saved;
  c.b.ui.queueDialog(Rs485ConfigDialogId, {{.kind = A::Kind::Press, .control = ConfAddressFirst + 4},
                                           {.kind = A::Kind::Press, .control = IdCancel}});
  // The inner dialog is closed with OK, so its change is accepted there; the Cancel of the outer
  // dialog must still undo it. Offset 2 is the third channel of the address, saved above as
  // "Return".
  c.b.ui.queueDialog(ChannelDefinitionDialogId,
                     {{.kind = A::Kind::Expect, .control = DefNameFirst + 2, .text = u"Return"},
                      {.kind = A::Kind::Set, .control = DefNameFirst + 2, .text = u"Changed"},
                      {.kind = A::Kind::Press, .control = IdOk}});
  EXPECT_EQ(configureRs485(c.b.in, c.config, c.dir.path()), 0);
  EXPECT_EQ(failures(c.b.ui), "");
  EXPECT_EQ(c.config, saved);
}

TEST(Rs485Config, TooLongFieldsKeepTheDefinitionOpen) {
  struct Case {
    std::u16string variable, name;
    int message;
  };
  // The limits show in these values: five characters are too many for a variable and eleven for a
  // name, while the ten of "Ten chars!" are accepted further down.
  const Case cases[] = {
      {u"ABCDE", u"Pump", 118},
      {u"P", u"Elevenchars", 117},
      {u"ABCDE", u"Elevenchars", 117},  // the name's message when both are too long
  };
  for (const Case& k : cases) {
    // A new bench for each case keeps the messages apart, so exactly one is expected each time.
    ConfigBench c;
    c.b.ui.queueDialog(Rs485ConfigDialogId, {{.kind = A::Kind::Press, .control = ConfAddressFirst},
                                             {.kind = A::Kind::Press, .control = IdOk}});
    // The first OK is refused and the same dialog goes on with the rest of the script, which
    // corrects both fields. Only the second OK closes it.
    c.b.ui.queueDialog(ChannelDefinitionDialogId,
                       {{.kind = A::Kind::Set, .control = DefVariableFirst + 1, .text = k.variable},
                        {.kind = A::Kind::Set, .control = DefNameFirst + 1, .text = k.name},
                        {.kind = A::Kind::Press, .control = IdOk},
                        {.kind = A::Kind::Set, .control = DefVariableFirst + 1, .text = u"Q"},
                        {.kind = A::Kind::Set, .control = DefNameFirst + 1, .text = u"Ten chars!"},
                        {.kind = A::Kind::Press, .control = IdOk}});
    EXPECT_EQ(configureRs485(c.b.in, c.config, c.dir.path()), 0);
    EXPECT_EQ(failures(c.b.ui), "");
    ASSERT_EQ(c.b.shown(), std::vector<int>{k.message});
    // "y2" names the second row, which is offset 1 in the controls.
    EXPECT_NE(c.b.ui.messages[0].text.find(u"Incorrect field: y2."), std::u16string::npos)
        << toUtf8(c.b.ui.messages[0].text);
    EXPECT_EQ(c.config.stations[0].channels[1], (Rs485Channel{u"Q", u"", u"Ten chars!"}));
  }
}

TEST(Rs485Config, AFileThatCannotBeWrittenIsReported) {
  ConfigBench c;
  // The directory is never created, so the file cannot be written into it. The dialog itself ends
  // normally with OK, and the failure comes back as message number 135.
  const auto missing = c.dir.path() / "gone";
  c.b.ui.queueDialog(Rs485ConfigDialogId, {{.kind = A::Kind::Press, .control = IdOk}});
  EXPECT_EQ(configureRs485(c.b.in, c.config, missing), 135);
  EXPECT_EQ(c.b.shown(), std::vector<int>{135});
}

}  // namespace
}  // namespace korva::instrument
