/*
 * Checks how an instrument becomes a known device: from its type code, from the short and long
 * answers to the "V" command, and through a whole connect over RS232, RS485, TCP/IP or USB. The
 * first tests call the decoding functions directly on a DeviceInfo. The later ones place a
 * simulated instrument behind the link of a bench, with faults where needed, and look at the
 * result code, the device fields, the commands the simulator received and the messages shown.
 * Identification needs an open link, while a connect opens it itself. The last tests cover a link
 * without a user interface, disconnecting and the window title.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "korva/instrument/frames.h"
#include "korva/sim/instruments.h"
#include "korva/text.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;
using Bytes = std::vector<std::uint8_t>;

// Each row gives a code with the version and subtype that go with it. Code 0x0037 is a "Modarel
// 39" with subtype 0x3200 and a "Modarel37" with subtype 0.
TEST(DeviceTypes, PresetsByCode) {
  struct Case {
    std::uint16_t code, version, subtype;
    std::u16string name;
    std::uint16_t type, maxSeries;
    std::uint8_t ad, frequency;
  };
  const Case cases[] = {
      {0x0009, 0, 0, u"Parivo", 0x0009, 0, 2, 0},
      {0x0027, 0x2100, 0, u"Stativa 27", 0x0027, 20, 4, 2},
      {0x0027, 0x1500, 0, u"Stativa 27-2mA", 0x0027, 5, 4, 2},
      {0x0037, 0, 0x3200, u"Modarel 39", 0x0037, 1, 0, 0},
      {0x0037, 0, 0, u"Modarel37", 0x0037, 1, 0, 0},
      {0x0038, 0, 0, u"Modarel 37", 0x0037, 1, 0, 2},
      {0x0041, 0x2000, 0, u"Stativa 41", 0x0041, 50, 8, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(toUtf8(c.name));
    DeviceInfo d;
    // Version and subtype are set before the call, because setDeviceType reads them to choose
    // between the variants of a model.
    d.version = c.version;
    d.subtype = c.subtype;
    setDeviceType(d, c.code);
    EXPECT_EQ(d.name, c.name);
    EXPECT_EQ(d.type, c.type);
    // The copy keeps the code as it was passed in, while the type may be replaced: 0x0038 gives
    // type 0x0037 and copy 0x0038.
    EXPECT_EQ(d.typeCopy, c.code);
    EXPECT_EQ(d.maxSeries, c.maxSeries);
    EXPECT_EQ(d.adChannels, c.ad);
    EXPECT_EQ(d.frequencyChannels, c.frequency);
  }
  // Firmware decides the time base, the feature flags and the Stativa 27's name and memory.
  struct FirmwareCase {
    std::uint16_t code, version;
    const char16_t* name;
    float timeBase;
    std::uint8_t featureFlags, addressWidth, minInterval;
    std::uint16_t maxSeries;
  };
  // The rows lie on both sides of the changes. From 0x1400 to 0x1500 the time base goes from 1e-6
  // to 0.75e-6, and on the Stativa 27 the minimum interval from 0 to 50. At 0x2000 the Stativa 27
  // also changes its name, gets address width 4 and goes from 5 to 20 series.
  const FirmwareCase firmware[] = {
      {0x0023, 0x1400, u"Probena 23", 1e-6f, 0, 4, 50, 1},
      {0x0023, 0x1500, u"Probena 23", 0.75e-6f, 0, 4, 50, 1},
      {0x0023, 0x2100, u"Probena 23", 0.75e-6f, 1, 4, 50, 1},
      {0x0027, 0x1400, u"Stativa 27-2mA", 1e-6f, 0, 2, 0, 5},
      {0x0027, 0x1500, u"Stativa 27-2mA", 0.75e-6f, 0, 2, 50, 5},
      {0x0027, 0x2000, u"Stativa 27", 0.75e-6f, 1, 4, 50, 20},
  };
  for (const auto& c : firmware) {
    // The trace prints the version in decimal, so 0x1400 appears as 5120.
    SCOPED_TRACE(toUtf8(c.name) + " " + std::to_string(c.version));
    DeviceInfo d;
    d.version = c.version;
    setDeviceType(d, c.code);
    EXPECT_EQ(d.name, c.name);
    EXPECT_FLOAT_EQ(d.timeBase, c.timeBase);
    EXPECT_EQ(d.featureFlags, c.featureFlags);
    EXPECT_EQ(d.addressWidth, c.addressWidth);
    EXPECT_EQ(d.minIntervalRs232, c.minInterval);
    EXPECT_EQ(d.maxSeries, c.maxSeries);
  }
  // Fields a model does not name keep what the identification put there.
  DeviceInfo kept;
  kept.dioChannels = 3;
  kept.otherChannels = 2;
  // Code 0x0013 says nothing about these two counts, so both survive. Code 0x0009 below does set
  // the digital channels, to 0.
  setDeviceType(kept, 0x0013);
  EXPECT_EQ(kept.dioChannels, 3);
  EXPECT_EQ(kept.otherChannels, 2);
  setDeviceType(kept, 0x0009);
  EXPECT_EQ(kept.dioChannels, 0);
  DeviceInfo v;
  // A value to be wiped: this code clears the whole record before it fills in its own presets, so
  // what was read earlier is lost.
  v.serialNumber = 77;
  setDeviceType(v, 0x003A);  // cleared first
  EXPECT_EQ(v.serialNumber, 0u);
  EXPECT_EQ(v.version, 0x2000);
  EXPECT_EQ(v.receiveBuffer, 150);
  DeviceInfo unknown;
  setDeviceType(unknown, 0x0077);
  EXPECT_EQ(unknown.type, 0x0077);
  EXPECT_EQ(unknown.name, u"???");
  DeviceInfo s41;
  setDeviceType(s41, 0x0041);
  EXPECT_FLOAT_EQ(s41.timeBase, 2.5e-6f);
}

TEST(IdentificationAnswer, LongFormFieldsAndNameLimit) {
  // The name is 35 characters long and has no terminating zero, so only the limit passed to the
  // decoder can end it.
  Bytes p = sim::encodeLongIdentification({.type = 0x0043, .subtype = 0x0102, .version = 0x2341,
                                           .transmitBuffer = 2000, .receiveBuffer = 100, .maxSeries = 99,
                                           .timeBase = 0.5f, .valueFormat = 2, .addressWidth = 4, .featureFlags = 9,
                                           .adChannels = 8, .reserved = 7, .frequencyChannels = 2,
                                           .frequencyFormat = 0x21, .otherChannels = 1, .dioChannels = 4,
                                           .minIntervalRs232 = 20, .minIntervalUsb = 5,
                                           .name = std::string(35, 'N'), .nameWithoutNul = true});
  DeviceInfo d;
  applyLongIdentification(d, p, NameLimitSerial);
  EXPECT_EQ(d.type, 0x0043);
  EXPECT_EQ(d.subtype, 0x0102);
  EXPECT_EQ(d.version, 0x2341);
  EXPECT_EQ(versionText(d.version), u"2.3A");
  EXPECT_EQ(d.transmitBuffer, 2000);
  EXPECT_EQ(d.receiveBuffer, 100);
  EXPECT_EQ(d.maxSeries, 99);
  EXPECT_FLOAT_EQ(d.timeBase, 0.5f);
  EXPECT_EQ(d.featureFlags, 9);
  EXPECT_EQ(d.reserved, 7);
  EXPECT_EQ(d.frequencyFormat, 0x21);
  EXPECT_EQ(d.minIntervalUsb, 5);
  // The total is 8 analog, 2 frequency, 4 digital and 1 other channel, 15 in all; the reserved
  // value 7 is not added in.
  EXPECT_EQ(d.channelTotal, 8 + 2 + 4 + 1);
  EXPECT_EQ(d.name, std::u16string(30, u'N'));
  EXPECT_EQ(d.typeCopy, 0x0043);
  // The same answer decoded with the RS485 limit keeps 31 characters instead of the 30 above.
  applyLongIdentification(d, p, NameLimitRs485);
  EXPECT_EQ(d.name.size(), 31u);
  // A cut answer leaves the missing fields 0 and reads nothing beyond it.
  applyLongIdentification(d, std::span(p).first(13), NameLimitSerial);
  // The record still held 8 channels and a name of 31 characters from the call before, so the 0
  // and the empty name show that fields beyond the cut are cleared and not kept. The series count
  // lies within the first 13 bytes.
  EXPECT_EQ(d.maxSeries, 99);
  EXPECT_EQ(d.adChannels, 0);
  EXPECT_EQ(d.name, u"");
  // Here version 0 gives "0.0", where the parameter dialog shows a question mark for an unset
  // version.
  EXPECT_EQ(versionText(0), u"0.0");
}

TEST(IdentificationAnswer, ShortFormTypeLetters) {
  struct Case {
    Bytes payload;
    std::uint16_t type;
    std::u16string name;
    std::uint8_t extendedMemory;
  };
  // The payload is a type letter, the version byte and the subtype. Among the rows with subtype 0,
  // extended memory is set for versions 0x21 and 0x30 and not for 0x20 or below.
  const Case cases[] = {
      {{'m', 0x12, 0}, device::Tascora13, u"Tascora 13", 0},
      {{'q', 0x21, 0}, device::Probena23, u"Probena 23", 1},
      {{'r', 0x21, 1}, device::Stativa27, u"Stativa 27", 0},  // a subtype: no extended memory
      {{'u', 0x10, 5}, device::Modarel37, u"Modarel37", 1},   // 'u' has it whatever its firmware
      {{'w', 0x20, 0}, device::Stativa41, u"Stativa 41", 0},
      {{'k', 0x12}, device::Parivo, u"Parivo", 0},            // the subtype byte is missing: 0
      {{'z', 0x30, 0}, 0, u"???", 1},                         // no type, the rule on the version holds
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<char>(c.payload[0]));
    DeviceInfo d;
    applyShortIdentification(d, c.payload);
    EXPECT_EQ(d.type, c.type);
    EXPECT_EQ(d.name, c.name);
    // The version byte of a short answer becomes the high byte of the version: 0x21 is stored as
    // 0x2100, which is shown as 2.1.
    EXPECT_EQ(d.version, c.payload[1] << 8);
    EXPECT_EQ(d.extendedMemory, c.extendedMemory);
  }
}

// An instrument of the two type letters "RX" has no serial number: an answer to "PGS" is not one.
TEST(Identify, LongAnswerOfTypeRxTakesNoSerialNumber) {
  sim::SimInstrument rx = sim::stativa43Long();
  // The first two bytes of a long answer are the type. The rest stays that of a Stativa 43, which
  // does have a serial number, so the 0 below shows that it was not taken over.
  rx.identification[0] = 'R';
  rx.identification[1] = 'X';
  SimBench b;
  b.make(sim::Rs232Peer(rx));
  ASSERT_TRUE(b.openRs232());
  EXPECT_EQ(identifyInstrument(b.in), 1);
  EXPECT_EQ(b.in.device.type, device::LettersRX);
  EXPECT_EQ(b.in.device.serialNumber, 0u);
}

TEST(Identify, ShortAnswerStativa27) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa27Short()));
  ASSERT_TRUE(b.openRs232());
  EXPECT_EQ(identifyInstrument(b.in), 1);
  const DeviceInfo& d = b.in.device;
  EXPECT_EQ(d.type, device::Stativa27);
  EXPECT_EQ(d.version, 0x2100);
  EXPECT_EQ(versionText(d.version), u"2.1");
  EXPECT_EQ(d.extendedMemory, 1);
  EXPECT_EQ(d.name, u"Stativa 27");
  EXPECT_EQ(d.owner, u"Stativa owner");
  EXPECT_EQ(d.connected, 1);
  // "V" then "PCR": a short answer asks for no serial number.
  ASSERT_GE(peer.stats.commands.size(), 2u);
  // Counts from the end of the list, so commands that may have gone out earlier do not matter.
  EXPECT_EQ(peer.stats.commands[peer.stats.commands.size() - 2], Bytes{'V'});
  EXPECT_EQ(peer.stats.commands.back(), (Bytes{'P', 'C', 'R'}));
}

TEST(Identify, LongAnswerWithSerialNumberAndOwner) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa43Long()));
  ASSERT_TRUE(b.openRs232());
  EXPECT_EQ(identifyInstrument(b.in), 1);
  const DeviceInfo& d = b.in.device;
  EXPECT_EQ(d.name, u"Stativa 43");
  EXPECT_EQ(d.serialNumber, 123456u);
  EXPECT_EQ(d.owner, u"Korva Test Laboratory");
  EXPECT_EQ(d.extendedIdentification, 1);
  // A long answer leads to two more commands than a short one: "HW" with two bytes and "PGS" come
  // between "V" and "PCR". The order is part of the check.
  std::vector<Bytes> tail(peer.stats.commands.end() - 4, peer.stats.commands.end());
  EXPECT_EQ(tail, (std::vector<Bytes>{{'V'}, {'H', 'W', 0x60, 0x03}, {'P', 'G', 'S'}, {'P', 'C', 'R'}}));
}

// The instrument used here reports no owner. With a company name at hand that name is used, and
// without the callback the owner stays empty while the identification still succeeds.
TEST(Identify, OwnerFromTheCompanyProfileOrEmpty) {
  for (bool profile : {true, false}) {
    SimBench b;
    b.make(sim::Rs232Peer(sim::withoutOwner()));
    if (profile) b.in.companyName = [] { return std::u16string(u"Werk Nord"); };
    ASSERT_TRUE(b.openRs232());
    EXPECT_EQ(identifyInstrument(b.in), 1);
    EXPECT_EQ(b.in.device.owner, profile ? u"Werk Nord" : u"");
  }
}

// Tells two failures apart: 0 means that the command was acknowledged but no answer came, and
// NotSent means that the instrument did not even acknowledge it.
TEST(Identify, NoAnswerAndNotSendable) {
  {
    SimBench b;
    b.make(sim::Rs232Peer(sim::acknowledgeOnly()));
    ASSERT_TRUE(b.openRs232());
    EXPECT_EQ(identifyInstrument(b.in), 0);
    EXPECT_EQ(b.in.device.connected, 0);
  }
  {
    SimBench b;
    sim::Faults deaf;
    deaf.silent = true;
    b.make(sim::Rs232Peer(sim::stativa27Short(), false, deaf));
    ASSERT_TRUE(b.openRs232());
    EXPECT_EQ(identifyInstrument(b.in), NotSent);
  }
}

// The simulator rejects 1 % of the command frames with NAK; every identification still
// comes through, by the retry after 550 ms.
TEST(Identify, SurvivesRejectedCommandFrames) {
  sim::Faults faults;
  faults.nakCommands = 0.01;
  // A fixed seed makes the same frames fail in each run, so the result can be repeated.
  faults.seed = 7;
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa43Long(), false, faults));
  ASSERT_TRUE(b.openRs232());
  // At four or more commands for each identification, 150 runs send at least 600 frames, of which
  // about 6 are rejected at 1 %.
  for (int run = 0; run < 150; ++run) {
    ASSERT_EQ(identifyInstrument(b.in), 1) << run;
    ASSERT_EQ(b.in.device.serialNumber, 123456u) << run;
  }
  // Without this check the loop could pass with no rejection at all and would say nothing about
  // the retry.
  EXPECT_GT(peer.stats.naksSent, 0);
}

TEST(Identify, CorruptOrUnfinishedAnswerIsRefusedWithNak) {
  for (bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "cut" : "corrupt");
    sim::Faults faults;
    // Only one of the two faults is active in each pass: either the bytes are corrupted or the
    // answer breaks off.
    faults.corruptBytes = cut ? 0.0 : 1.0;
    faults.cutAnswers = cut;
    SimBench b;
    auto& peer = b.make(sim::Rs232Peer(sim::stativa27Short(), false, faults));
    ASSERT_TRUE(b.openRs232());
    b.in.link.command[0] = 'V';
    // Sends the one byte just placed in the command buffer. The result -1 stands for an answer
    // that arrived but was refused, and so differs from NotSent.
    EXPECT_EQ(b.in.link.transact(1, 2000), -1);
    // The link answers the bad frame with a single NAK. The count is taken before
    // identifyInstrument, which sends further commands over the same faulty line.
    EXPECT_EQ(peer.stats.naksReceived, 1);
    EXPECT_EQ(identifyInstrument(b.in), 0);
    EXPECT_EQ(b.in.device.connected, 0);
  }
}

// Provides a bench already set to RS232 but with no peer on it yet. Tests that go through several
// cases or another interface make a bench of their own instead.
struct Connect : ::testing::Test {
  SimBench b;
  void SetUp() override { b.use(LinkInterface::Rs232); }
};

TEST_F(Connect, AcknowledgedWithoutAnswerOpensTheSelection) {
  b.make(sim::Rs232Peer(sim::acknowledgeOnly()));
  b.ui.queueDialog(SelectDeviceDialogId, {{.kind = DialogAction::Kind::Press, .control = IdCancel}});
  connectInstrument(b.in, false);
  EXPECT_EQ(b.ui.dialogsRun, std::vector<int>{SelectDeviceDialogId});
  EXPECT_EQ(b.in.device.connected, 0);
  // Cancelling the selection leaves the instrument unconnected, but the port stays open.
  EXPECT_TRUE(b.in.link.isOpen());

  // Help is pressed inside the selection and must not end it: the OK after it still takes the
  // checked type. Control 1784 stands for the Stativa 27.
  b.ui.queueDialog(SelectDeviceDialogId, {{.kind = DialogAction::Kind::Check, .control = 1784},
                                          {.kind = DialogAction::Kind::Press, .control = IdHelp},
                                          {.kind = DialogAction::Kind::Press, .control = IdOk}});
  connectInstrument(b.in, false);
  EXPECT_EQ(b.ui.helpContexts, std::vector<int>{291});
  // A type chosen by hand counts as connected, although the instrument never said what it is.
  EXPECT_EQ(b.in.device.connected, 1);
  EXPECT_EQ(b.in.device.type, device::Stativa27);
  EXPECT_TRUE(b.ui.messages.empty());
  EXPECT_TRUE(b.ui.failures.empty());
}

TEST_F(Connect, QuestionMarkOnlyIsChosenByHandAndAliasDiffers) {
  // The instrument answered "V" with a type letter nobody knows: chosen by hand, and the
  // hand-chosen alias differs from the type it stands for.
  sim::SimInstrument odd;
  odd.identification = {'z', 0x10, 0x00};
  b.make(sim::Rs232Peer(odd));
  b.ui.queueDialog(SelectDeviceDialogId, {{.kind = DialogAction::Kind::Check, .control = 1786},
                                          {.kind = DialogAction::Kind::Press, .control = IdOk}});
  connectInstrument(b.in, false);
  // Unlike the instrument that gives no answer, which opens the selection without a message, this
  // one brings up message 78 as well.
  EXPECT_EQ(b.shown(), std::vector<int>{78});
  EXPECT_EQ(b.in.device.connected, 1);
  EXPECT_EQ(b.in.device.type, device::Modarel37);
}

TEST_F(Connect, Errors) {
  struct Case {
    const char* name;
    LinkInterface via;
    sim::SimInstrument instrument;
    bool deaf;
    int message;
  };
  // This instrument takes part in the protocol but leaves the identification unanswered, which
  // over TCP/IP ends in another message than the question mark of the row before it.
  sim::SimInstrument mute = sim::stativa27Short();
  mute.answersIdentification = false;
  // Each cause has its own message number. The Stativa 41 does answer, but its version 0x1400 is
  // refused as too old, so even an identified instrument can end unconnected.
  const Case cases[] = {
      {"old Stativa 41", LinkInterface::Rs232, sim::stativa41(0x1400), false, 81},
      {"not sendable", LinkInterface::Rs232, sim::stativa27Short(), true, 5},
      {"TCP gateway without instrument answer", LinkInterface::TcpIp, sim::questionMarkOnly(), false, 98},
      {"TCP without identification", LinkInterface::TcpIp, mute, false, 96},
      {"USB", LinkInterface::Usb, sim::stativa27Short(), false, 114},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench s;
    sim::Faults f;
    f.silent = c.deaf;
    if (c.via == LinkInterface::TcpIp) {
      s.make(sim::TcpGatewayPeer(c.instrument, "pw", f));
      s.useTcp();
      // The password matches that of the gateway, so the failure comes from the instrument behind
      // it and not from the login.
      s.in.link.settings.tcpPassword = u"pw";
    } else {
      s.make(sim::Rs232Peer(c.instrument, false, f));
      // For the USB row the peer still sits on the simulated serial line, so the connect finds no
      // USB instrument and reports 114.
      s.use(c.via);
    }
    connectInstrument(s.in, false);
    EXPECT_EQ(s.shown(), std::vector<int>{c.message});
    EXPECT_EQ(s.in.device.connected, 0);
  }
}

// A port whose open fails with a reason and nothing else.
class RefusingPort final : public SerialPort {
 public:
  explicit RefusingPort(SerialOpen reason) : reason_(reason) {}
  // Gives the reason and stays closed. Code that went on regardless would get -1 from both read
  // and write.
  SerialOpen open(const std::string&) override { return reason_; }
  void close() override {}
  bool isOpen() const override { return false; }
  bool setLine(std::uint32_t, SerialParity) override { return false; }
  void setQueueSizes(std::size_t, std::size_t) override {}
  void setTimeouts(const SerialTimeouts&) override {}
  bool setModemLines(bool, bool) override { return false; }
  std::size_t queued() override { return 0; }
  long read(std::span<std::uint8_t>) override { return -1; }
  long write(std::span<const std::uint8_t>) override { return -1; }
  unsigned takeErrors() override { return 0; }

 private:
  SerialOpen reason_;
};

// A port that cannot be opened is named with the device behind it, or "-" for none, under
// the message of the reason, on both serial lines.
TEST_F(Connect, PortMessageNamesTheDevice) {
  struct Case {
    const char* name;
    LinkInterface via;
    std::string device;
    std::optional<SerialOpen> reason;  // none: the factory makes no port
    int message;
    std::u16string shown;
  };
  // An empty path is shown as "-". A factory that makes no port and a port that fails without a
  // known reason both end in message 4, while the three known reasons have numbers of their own.
  const Case cases[] = {
      {"no device behind COM3", LinkInterface::Rs232, "", std::nullopt, 4, u"The port.\r\nCOM3: -"},
      {"a device that does not open", LinkInterface::Rs232, "/dev/ttyUSB7", std::nullopt, 4, u"The port.\r\nCOM3: /dev/ttyUSB7"},
      {"no reason known", LinkInterface::Rs232, "/dev/ttyUSB7", SerialOpen::Failed, 4, u"The port.\r\nCOM3: /dev/ttyUSB7"},
      {"missing", LinkInterface::Rs232, "/dev/ttyUSB7", SerialOpen::NoDevice, 139, u"Missing.\r\nCOM3: /dev/ttyUSB7"},
      {"permission", LinkInterface::Rs232, "/dev/ttyUSB7", SerialOpen::NoPermission, 140, u"Dialout.\r\nCOM3: /dev/ttyUSB7"},
      {"busy", LinkInterface::Rs232, "/dev/ttyUSB7", SerialOpen::Busy, 141, u"Busy.\r\nCOM3: /dev/ttyUSB7"},
      {"busy bus", LinkInterface::Rs485, "/dev/ttyUSB7", SerialOpen::Busy, 141, u"Busy.\r\nCOM3: /dev/ttyUSB7"},
      {"bus without permission", LinkInterface::Rs485, "/dev/ttyUSB7", SerialOpen::NoPermission, 140, u"Dialout.\r\nCOM3: /dev/ttyUSB7"},
  };
  const std::pair<int, const char16_t*> texts[] = {{4, u"The port."}, {139, u"Missing."}, {140, u"Dialout."}, {141, u"Busy."}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench s;
    std::u16string file = u"\uFEFF";
    // Builds a complete message file in memory, with a section for each number from 1 to 141. Only
    // the four messages under test get a real text; the others hold "-", so a wrong number would
    // show up in the compared text.
    for (int k = 1; k <= 141; ++k) {
      const auto* text = std::find_if(std::begin(texts), std::end(texts), [k](const auto& t) { return t.first == k; });
      file += format(u"#%d#\r\n", k) + (text != std::end(texts) ? std::u16string(text->second) : u"-") + u"\r\n";
    }
    file += u"#142#\r\n";
    std::vector<std::uint8_t> bytes;
    // Writes each character with its low byte first, so the mark U+FEFF at the front becomes FF FE
    // and identifies the text as little-endian UTF-16.
    for (char16_t u : file) bytes.insert(bytes.end(), {static_cast<std::uint8_t>(u & 0xFF), static_cast<std::uint8_t>(u >> 8)});
    s.messages.assign(bytes);
    s.use(c.via);
    // The port setting counts from 0, so 2 is shown as COM3.
    s.in.link.settings.port = 2;
    s.in.link.devices.portPath = [&](int) { return c.device; };
    // Returning no port at all is a case of its own, different from a port whose open fails.
    s.in.link.devices.serialPort = [&c]() -> std::unique_ptr<SerialPort> {
      if (!c.reason) return nullptr;
      return std::make_unique<RefusingPort>(*c.reason);
    };
    // The bus has its own connect function. Both return the number of the message they have shown,
    // or 0 on success.
    EXPECT_EQ(c.via == LinkInterface::Rs485 ? connectRs485(s.in) : connectInstrument(s.in, false), c.message);
    ASSERT_EQ(s.ui.messages.size(), 1u);
    EXPECT_EQ(s.ui.messages[0].text, c.shown);
  }
}

// The transports show nothing: the connect shows the failure once, after the link cursor
// has gone back to the arrow, and holds the link cursor while it waits (painting meanwhile).
TEST_F(Connect, FailureShownOnceByTheOperationAfterTheLinkCursor) {
  struct Case {
    const char* name;
    LinkInterface via;
    bool silent;  // the instrument hears nothing
    int message;
  };
  const Case cases[] = {
      {"TCP, nobody listens", LinkInterface::TcpIp, false, 80},
      {"RS232, silent instrument", LinkInterface::Rs232, true, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench s;
    sim::Faults f;
    f.silent = c.silent;
    if (c.via == LinkInterface::TcpIp) {
      s.make(sim::TcpGatewayPeer(sim::stativa27Short(), "pw", f));
      s.useTcp(4001);  // the gateway is on 4000
    } else {
      s.make(sim::Rs232Peer(sim::stativa27Short(), false, f));
      s.use(c.via);
    }
    std::vector<CursorShape> atMessage, whilePainting;
    // The cursor is recorded at the moment the message appears, because looking at it after the
    // connect could not tell which of the two came first.
    s.ui.onMessage = [&](const ScriptedUserInterface::Message&) { atMessage.push_back(s.ui.cursor); };
    s.ui.onKeepPainting = [&] { whilePainting.push_back(s.ui.cursor); };
    EXPECT_EQ(connectInstrument(s.in, false), c.message);
    // The number returned and the single message shown must agree, so a caller does not have to
    // show it again.
    EXPECT_EQ(s.shown(), std::vector<int>{c.message});
    EXPECT_EQ(atMessage, std::vector<CursorShape>{CursorShape::Arrow});
    EXPECT_EQ(s.ui.cursor, CursorShape::Arrow);
    EXPECT_EQ(s.in.device.connected, 0);
    // The number of paints under the link cursor must equal the number of all paints. This also
    // holds when nothing was painted, so the silent instrument gets a check of the amount below.
    EXPECT_EQ(std::count(whilePainting.begin(), whilePainting.end(), CursorShape::Link),
              static_cast<std::ptrdiff_t>(whilePainting.size()));
    // Seconds of waiting for a silent instrument, painted through.
    if (c.silent) {
      EXPECT_GT(whilePainting.size(), 1000u);
    }
  }
}

// korvamon-cli cannot ask for the type: an instrument that does not say it ends the connect
// with a message instead of the selection dialog.
TEST_F(Connect, WithoutChoosingTheTypeEndsWithItsMessage) {
  struct Case {
    const char* name;
    sim::SimInstrument instrument;
    int message;
  };
  sim::SimInstrument odd;
  odd.identification = {'z', 0x10, 0x00};
  // The same two kinds of instrument open the selection dialog in the tests above. Here they end
  // with messages 5 and 85 instead, and 78 is not shown.
  const Case cases[] = {
      {"acknowledges, never answers", sim::acknowledgeOnly(), 5},
      {"a type letter nobody knows", odd, 85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench s;
    s.make(sim::Rs232Peer(c.instrument));
    s.use(LinkInterface::Rs232);
    // The last argument switches off the question for the type; the other connects in these tests
    // leave it at its default.
    EXPECT_EQ(connectInstrument(s.in, false, false), c.message);
    EXPECT_EQ(s.shown(), std::vector<int>{c.message});
    EXPECT_TRUE(s.ui.dialogsRun.empty());
    EXPECT_EQ(s.in.device.connected, 0);
  }
}

// A link made without events has nothing to show or ask: the failure and the NAK come back
// as results only, as a worker thread would run it.
TEST(QuietLink, RunsWithoutAUserInterface) {
  VirtualClock clock;
  MemoryDebugLog log;
  DeviceInfo device;
  // The link is given only a clock, a log and a device record. They are declared before it and so
  // outlive it.
  Link link(clock, log, device);
  testing::ScriptPeer peer;
  link.devices.portPath = [](int) { return std::string("/dev/ttySIM0"); };
  link.devices.serialPort = [&] { return std::make_unique<sim::SimSerialPort>(peer, clock); };
  link.settings.interface = static_cast<std::uint8_t>(LinkInterface::Rs232);
  link.settings.modem = 1;  // nobody to dial: the open fails
  EXPECT_EQ(link.open(), 4);
  link.settings.modem = 0;
  // The same link opens once the modem setting is cleared, so a failed open does not leave it
  // unusable.
  ASSERT_EQ(link.open(), 0);
  peer.send({Nak}, clock.ticks());
  // The frame level reports the NAK as -2. Nothing more is sent after it, so the wait for an
  // answer ends with 0.
  EXPECT_EQ(link.rs232()->receiveFrame(), -2);
  EXPECT_EQ(link.receiveAnswer(), 0);
}

TEST_F(Connect, OverTcpThenDisconnect) {
  // Uses its own bench, because the one in the fixture is set to RS232.
  SimBench s;
  s.make(sim::TcpGatewayPeer(sim::stativa43Long(), "pw"));
  s.useTcp();
  s.in.link.settings.tcpPassword = u"pw";
  connectInstrument(s.in, false);
  EXPECT_TRUE(s.ui.messages.empty());
  EXPECT_EQ(s.in.device.connected, 1);
  EXPECT_EQ(s.in.device.serialNumber, 123456u);
  disconnectInstrument(s.in);
  EXPECT_EQ(s.in.device.connected, 0);
  s.in.link.command[0] = 'V';
  // Sending after the disconnect must give NotSent rather than wait for an answer.
  EXPECT_EQ(s.in.link.transact(1, 100), NotSent);  // the socket is gone
  EXPECT_EQ(windowTitle(s.in), u"KORVAmon");
}

TEST_F(Connect, WhileOnlineOnlyBeeps) {
  b.make(sim::Rs232Peer(sim::stativa27Short()));
  b.in.onlineActive = true;
  connectInstrument(b.in, false);
  EXPECT_EQ(b.ui.beeps, 20);
  // No port was ever made: the connect turns back before it touches the line, so a running online
  // measurement is not disturbed.
  EXPECT_EQ(b.port, nullptr);
}

TEST(Title, AllFourInterfacesInTwoLanguages) {
  SimBench b;
  b.in.device.connected = 1;
  b.in.device.name = u"Stativa 27";
  b.in.device.version = 0x2100;
  // The two bus counts are set for all the cases but may appear only in the RS485 title. In the
  // same way the port number belongs to the serial titles and the address to TCP/IP.
  b.in.bus.instruments = 3;
  b.in.bus.channels = 6;
  b.in.link.settings.port = 2;
  parseDottedAddress("192.168.1.20", b.in.link.settings.tcpAddress);
  struct Case {
    LinkInterface via;
    std::u16string english;
  };
  const std::u16string head = u"KORVAmon - Connected with device Stativa 27 version 2.1";
  const Case cases[] = {
      {LinkInterface::Rs232, head + u"  (RS232- COM3)"},
      {LinkInterface::Rs485, head + u"  (RS485-COM3   Instruments: 3  Channels: 6)"},
      {LinkInterface::Usb, head + u"  (USB)"},
      {LinkInterface::TcpIp, head + u"  (TCP/IP:192.168.1.20)"},
  };
  b.language.switchTo(lang::English, nullptr, b.log);
  for (const auto& c : cases) {
    b.use(c.via);
    EXPECT_EQ(windowTitle(b.in), c.english);
  }
  b.language.switchTo(lang::German, nullptr, b.log);
  // The loop above ended on TCP/IP, so the interface is set back to match the expected German
  // title.
  b.use(LinkInterface::Rs232);
  EXPECT_EQ(windowTitle(b.in), u"KORVAmon - verbunden mit Meßgerät Stativa 27 Version 2.1  (RS232- COM3)");
  b.in.device.version = 0;
  // A connected device without a known version is still shown with one, as 0.0; only the loss of
  // the connection reduces the title to the program name.
  EXPECT_NE(windowTitle(b.in).find(u"Version 0.0  ("), std::u16string::npos);
  b.in.device.connected = 0;
  EXPECT_EQ(windowTitle(b.in), u"KORVAmon");
}

}  // namespace
}  // namespace korva::instrument
