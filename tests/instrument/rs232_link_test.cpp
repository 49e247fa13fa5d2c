/*
 * Exercises the RS-232 link against a simulated serial port: framing, acknowledgement, retries,
 * time-outs, port settings and modem dialling. A typical test builds a SimBench, installs a peer
 * with make(), opens the port, calls the link and then checks the return code, the bytes in
 * port->written and the ticks that passed. ScriptPeer plays back bytes scheduled for a given tick,
 * while sim::Rs232Peer acts as an instrument or modem. Radio, modem and baud settings go in before
 * the open, which derives the port timing from them.
 */
#include <gtest/gtest.h>

#include "korva/instrument/frames.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::ScriptPeer;
using testing::SimBench;
using Bytes = std::vector<std::uint8_t>;

Bytes writtenBytes(const sim::SimSerialPort& port) {
  Bytes b;
  for (const auto& w : port.written) b.push_back(w.byte);
  return b;
}

// Lengths count the unescaped content: the payload 0x41 0x10 0x42 gives 1 + 3 + 1 = 5, although
// its DLE travels doubled. In the second row 0x11 ^ 0x01 is 0x10, so the check byte itself needs
// doubling and still counts once: 1 + 2 + 1 = 4.
TEST(Rs232Receive, FramesFromTheInstrument) {
  struct Case {
    const char* name;
    Bytes arriving;
    // Above 0 it is the number of bytes received, 0 means no answer to use, -1 a spoiled or
    // unfinished frame, and -2 a NAK from the instrument.
    int result;
    std::uint8_t reply;  // what the PC answers: ACK, NAK, or 0 for nothing
    int beeps;
  };
  Bytes cutFrame = {0x10, 'A', 'B'};
  const Case cases[] = {
      // n = leading byte + payload + check byte
      {"payload with DLE", encodeDleFrame(Bytes{0x41, 0x10, 0x42}), 5, Ack, 0},
      {"check byte DLE", encodeDleFrame(Bytes{0x11, 0x01}), 4, Ack, 0},
      {"question mark", encodeDleFrame(Bytes{'?'}), 0, Ack, 0},
      {"NAK", {Nak}, -2, 0, 1},
      {"stray byte alone", {0x55}, 0, 0, 1},
      // The stray byte stands where DLE would: the rest is read as the frame's body.
      {"stray byte then body", {0x55, 'A', 'B', 'A' ^ 'B', 0x10, 0x03}, 4, Ack, 1},
      {"bad check", {0x10, 'A', 'B', 0x00, 0x10, 0x03}, -1, Nak, 0},
      {"bad escape", {0x10, 'A', 0x10, 0x41, 0x10, 0x03}, -1, Nak, 0},
      {"cut before DLE ETX", cutFrame, -1, Nak, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b;
    auto& peer = b.make(ScriptPeer{});
    ASSERT_TRUE(b.openRs232());
    b.port->written.clear();
    std::uint64_t start = b.clock.ticks();
    peer.send(c.arriving, start);
    int r = b.rs232().receiveFrame();
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(b.ui.beeps, c.beeps);
    Bytes reply = writtenBytes(*b.port);
    if (c.reply == 0)
      EXPECT_TRUE(reply.empty());
    else
      EXPECT_EQ(reply, Bytes{c.reply});
    // answer[0] holds the leading byte, so the payload starts at index 1. Comparing it directly
    // with the wire works because no row with a positive result starts its payload with a DLE.
    if (c.result > 0) EXPECT_EQ(b.in.link.answer[1], c.arriving[1]);
  }
}

TEST(Rs232Receive, UnfinishedFrameEndsAfterThreeSecondsWithNak) {
  SimBench b;
  auto& peer = b.make(ScriptPeer{});
  ASSERT_TRUE(b.openRs232());
  b.port->written.clear();
  std::uint64_t start = b.clock.ticks();
  peer.send({0x10, 'A', 'B'}, start);
  EXPECT_EQ(b.rs232().receiveFrame(), -1);
  EXPECT_GT(b.clock.ticks() - start, 3000u);
  EXPECT_LT(b.clock.ticks() - start, 3100u);
  ASSERT_EQ(b.port->written.size(), 1u);
  EXPECT_EQ(b.port->written[0].byte, Nak);
}

TEST(Rs232Receive, FrameLongerThanTheAnswerBufferIsRejected) {
  SimBench b;
  auto& peer = b.make(ScriptPeer{});
  ASSERT_TRUE(b.openRs232());
  b.port->written.clear();
  Bytes big(AnswerBufferSize + 200, 'x');
  big.push_back('y');  // keeps the check from being 0 by chance
  peer.send(encodeDleFrame(big), b.clock.ticks());
  // Queued right behind the long frame: a receiver that gave up at the full buffer would take the
  // leftover x bytes for the start of this one.
  peer.send(encodeDleFrame(Bytes{'O', 'K'}), b.clock.ticks());
  EXPECT_EQ(b.rs232().receiveFrame(), -1);
  EXPECT_EQ(writtenBytes(*b.port), Bytes{Nak});
  // The long frame was read to its end: the next one is whole.
  EXPECT_EQ(b.rs232().receiveFrame(), 4);
  EXPECT_EQ(b.in.link.answer[1], 'O');
}

TEST(Rs232Send, FrameOnTheWireSpacingAndAcknowledgement) {
  SimBench b;
  auto& peer = b.make(ScriptPeer{});
  ASSERT_TRUE(b.openRs232());
  std::vector<std::uint64_t> frameStarts;
  // The peer relies on how the link splits its writes: the opening block starts with DLE and has
  // more than two bytes, and the closing DLE ETX arrives on its own. Only that pair draws the ACK,
  // so joining the two writes would leave the frame unanswered.
  peer.onBytes = [&](std::span<const std::uint8_t> bytes, std::uint64_t now) {
    if (bytes.size() > 2 && bytes[0] == Dle) frameStarts.push_back(now);
    if (bytes.size() == 2 && bytes[0] == Dle && bytes[1] == Etx) peer.send({Ack}, now + 3);
  };
  b.port->written.clear();
  Link& link = b.in.link;
  link.command[0] = 0x41;
  link.command[1] = 0x10;
  link.command[2] = 0x42;
  EXPECT_TRUE(b.rs232().sendFrame(3));
  // The 0x10 in the payload is doubled, and the check byte and DLE ETX close the frame. The check
  // 0x03 is 0x41 ^ 0x10 ^ 0x10 ^ 0x42: both bytes of the doubled DLE enter it and cancel, where a
  // single one would give 0x13.
  EXPECT_EQ(writtenBytes(*b.port), (Bytes{0x10, 0x41, 0x10, 0x10, 0x42, 0x03, 0x10, 0x03}));
  EXPECT_TRUE(b.rs232().sendFrame(3));
  ASSERT_EQ(frameStarts.size(), 2u);
  // Measured from start to start. The ACK comes 3 ticks after the frame, so without enforced
  // spacing the second would follow almost at once.
  EXPECT_GE(frameStarts[1] - frameStarts[0], 100u);
}

TEST(Rs232Send, AcknowledgementWindowByLine) {
  struct Case {
    std::uint8_t radio, modem;
    std::uint64_t window;
  };
  for (const Case c : {Case{0, 0, 150}, Case{1, 0, 1000}}) {
    SimBench b;
    b.make(ScriptPeer{});
    b.in.link.settings.radio = c.radio;
    ASSERT_TRUE(b.openRs232());
    b.in.link.command[0] = 'V';
    std::uint64_t before = b.clock.ticks();
    EXPECT_FALSE(b.rs232().sendFrame(1));
    std::uint64_t took = b.clock.ticks() - before;
    EXPECT_GE(took, c.window);
    EXPECT_LE(took, c.window + 110);  // the 100 ms spacing may come first
  }
}

// The instrument takes the frame and never answers: the wait shows the stretched time-out.
TEST(Rs232Transact, TimeOutStretchedByRadioModemAndStativa43) {
  struct Case {
    const char* name;
    std::uint8_t radio, modem;
    std::uint16_t type;
    std::uint64_t expected;
  };
  const Case cases[] = {
      {"plain", 0, 0, 0, 500},
      {"radio", 1, 0, 0, 2000},
      {"radio and modem", 1, 1, 0, 8000},
      {"Stativa 43", 0, 0, device::Stativa43, 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b;
    b.make(sim::Rs232Peer(sim::acknowledgeOnly(), c.modem != 0));
    b.in.link.settings.radio = c.radio;
    b.in.link.settings.modem = c.modem;
    b.in.link.settings.connectString = u"ATD123";
    b.ui.queueDialog(ModemDialogId, {});
    ASSERT_TRUE(b.openRs232());
    b.in.device.type = c.type;
    std::vector<std::uint64_t> sends;
    b.in.link.command[0] = 'V';
    std::uint64_t before = b.clock.ticks();
    EXPECT_EQ(b.rs232().transact(1, 500), 0);
    std::uint64_t took = b.clock.ticks() - before;
    EXPECT_GT(took, c.expected);
    EXPECT_LE(took, c.expected + 110);
  }
}

TEST(Rs232Transact, RetriesAfterARefusedFrameThenGivesUp) {
  SimBench b;
  auto& peer = b.make(ScriptPeer{});
  ASSERT_TRUE(b.openRs232());
  std::vector<std::uint64_t> frames;
  bool acceptSecond = true;
  peer.onBytes = [&](std::span<const std::uint8_t> bytes, std::uint64_t now) {
    if (bytes.size() != 2 || bytes[0] != Dle || bytes[1] != Etx) return;
    frames.push_back(now);
    if (frames.size() == 1 || !acceptSecond) {
      peer.send({Nak}, now + 2);
    } else {
      peer.send({Ack}, now + 2);
      peer.send(encodeDleFrame(Bytes{'r', 0x21, 0x00}), now + 10);
    }
  };
  b.in.link.command[0] = 'V';
  EXPECT_EQ(b.rs232().transact(1, 2000), 5);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_GE(frames[1] - frames[0], 550u);

  // Emptying the list also restarts the peer's count, which makes the next frame a first attempt
  // again and so refused.
  frames.clear();
  acceptSecond = false;
  EXPECT_EQ(b.rs232().transact(1, 2000), NotSent);
  EXPECT_EQ(frames.size(), 2u);
}

TEST(Rs232Open, PortNineSettingsAndErrorFour) {
  // Port numbers in the settings start at 0, so 8 stands for COM9.
  EXPECT_EQ(portName(8), u"COM9");
  EXPECT_EQ(portName(0), u"COM1");

  SimBench b;
  b.make(sim::Rs232Peer(sim::stativa27Short()));
  b.use(LinkInterface::Rs232);
  b.in.link.settings.port = 8;
  b.in.link.settings.baud = 0;
  EXPECT_EQ(b.in.link.open(), 0);
  EXPECT_EQ(b.port->openedDevice, SimBench::devicePath(8));
  EXPECT_EQ(b.port->baud, 2400u);
  EXPECT_EQ(b.port->timeouts.readInterval, 10u);
  EXPECT_EQ(b.port->timeouts.writeTotalConstant, 100u);
  EXPECT_EQ(b.ui.cursor, CursorShape::Arrow);

  // No device behind the port number.
  b.in.link.devices.portPath = [](int) { return std::string(); };
  EXPECT_EQ(b.in.link.open(), 4);
  EXPECT_TRUE(b.shown().empty());  // the operation shows it, not the link
}

TEST(Rs232Open, CharacterTimeOutByBaudRadioAndModem) {
  struct Case {
    // baud is a code, not a rate: 0 to 3 select 2400 to 38400, and 57600 sits at code 7. Radio
    // lifts the character time at 9600 from 3 to 1000, and a modem brings it down to 10 even with
    // radio set.
    std::uint8_t baud, radio, modem;
    std::uint32_t rate, perCharacter;
  };
  const Case cases[] = {
      {0, 0, 0, 2400, 10}, {1, 0, 0, 9600, 3}, {2, 0, 0, 19200, 2}, {3, 0, 0, 38400, 2},
      {7, 0, 0, 57600, 2}, {1, 1, 0, 9600, 1000}, {1, 1, 1, 9600, 10},  // the modem rule wins
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rate);
    SimBench b;
    b.make(sim::Rs232Peer(sim::stativa27Short(), c.modem != 0));
    b.in.link.settings.baud = c.baud;
    b.in.link.settings.radio = c.radio;
    b.in.link.settings.modem = c.modem;
    b.in.link.settings.connectString = u"ATD1";
    b.ui.queueDialog(ModemDialogId, {});
    ASSERT_TRUE(b.openRs232());
    EXPECT_EQ(b.port->baud, c.rate);
    EXPECT_EQ(b.port->timeouts.readInterval, c.perCharacter);
    EXPECT_EQ(b.port->timeouts.readTotalMultiplier, c.perCharacter);
    EXPECT_EQ(b.port->timeouts.writeTotalMultiplier, c.perCharacter);
    EXPECT_EQ(b.port->timeouts.readTotalConstant, 5u);
  }
}

TEST(Modem, DialsWaitsForConnectAndHangsUp) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa27Short(), true));
  b.in.link.settings.modem = 1;
  b.in.link.settings.connectString = u"ATDT0815";
  b.in.link.settings.disconnectString = u"ATH0";
  b.ui.queueDialog(ModemDialogId, {});
  ASSERT_TRUE(b.openRs232());
  EXPECT_EQ(peer.modemCommands, std::vector<std::string>{"ATDT0815"});
  EXPECT_TRUE(peer.online());
  b.in.link.close();
  EXPECT_FALSE(peer.online());
  EXPECT_EQ(peer.modemCommands.back(), "ATH0");
}

TEST(Modem, NoConnectWithinTheCountdownFailsTheOpen) {
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(sim::stativa27Short(), true));
  peer.modemAnswers = false;
  b.use(LinkInterface::Rs232);
  b.in.link.settings.modem = 1;
  b.in.link.settings.connectString = u"ATD1";
  int ticks = 0;
  // Runs the countdown by hand, firing the one-second timer until the dialog ends itself. With a
  // period of 1000 and 45 ticks, the wait for the modem comes to 45 seconds.
  b.ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    EXPECT_EQ(t.id, ModemDialogId);
    EXPECT_EQ(d.state(2302).text, u"ATD1");
    EXPECT_EQ(d.timers().at(1), 1000);
    while (!d.ended() && d.fireTimer(1)) ++ticks;
  };
  b.ui.queueDialog(ModemDialogId, {});
  EXPECT_EQ(b.in.link.open(), 4);
  EXPECT_EQ(ticks, 45);
  EXPECT_FALSE(b.in.link.isOpen());
  EXPECT_TRUE(b.shown().empty());

  // Cancel ends it at once.
  b.ui.onDialog = nullptr;
  b.ui.queueDialog(ModemDialogId, {{.kind = DialogAction::Kind::Press, .control = IdCancel}});
  EXPECT_EQ(b.in.link.open(), 4);
}

}  // namespace
}  // namespace korva::instrument
