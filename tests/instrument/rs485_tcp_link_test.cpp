#include <gtest/gtest.h>

#include <algorithm>

#include "korva/instrument/frames.h"
#include "korva/text.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::ScriptPeer;
using testing::SimBench;
using Bytes = std::vector<std::uint8_t>;

void rs485Command(Link& link, std::uint8_t address, Bytes letters) {
  link.command[0] = address;
  link.command[1] = link.command[2] = link.command[3] = 0;
  std::copy(letters.begin(), letters.end(), link.command.begin() + 4);
}

TEST(Rs485Link, AddressByteMarkedRestSpaceAndLineRestsBetweenFrames) {
  SimBench b;
  b.make(ScriptPeer{});
  b.use(LinkInterface::Rs485);
  b.in.link.settings.baud = 0;  // the bus runs at 9600 whatever the setting
  ASSERT_EQ(b.in.link.open(), 0);
  EXPECT_EQ(b.port->baud, 9600u);
  EXPECT_EQ(b.port->parity, SerialParity::Mark);
  EXPECT_TRUE(b.port->dtr);
  EXPECT_FALSE(b.port->rts);

  rs485Command(b.in.link, 7, {'O', '?'});
  ASSERT_TRUE(b.rs485().sendFrame(6));
  const auto& w = b.port->written;
  ASSERT_EQ(w.size(), 7u);
  Bytes sent;
  for (const auto& x : w) sent.push_back(x.byte);
  // Address, 0, length 2 high byte first, "O?", and the XOR of them all, written out here.
  EXPECT_EQ(sent, (Bytes{7, 0, 0, 2, 'O', '?', 7 ^ 2 ^ 'O' ^ '?'}));
  EXPECT_EQ(w[0].parity, SerialParity::Mark);
  for (std::size_t i = 1; i < w.size(); ++i) EXPECT_EQ(w[i].parity, SerialParity::Space) << i;
  for (const auto& x : w) EXPECT_TRUE(x.rts);
  EXPECT_EQ(b.port->parity, SerialParity::Mark);
  EXPECT_FALSE(b.port->rts);
  EXPECT_TRUE(b.port->dtr);

  // A command shorter than its header is not sent.
  EXPECT_FALSE(b.rs485().sendFrame(1));
}

TEST(Rs485Link, AnswersFromTheBus) {
  auto answer = [](Bytes payload, bool topBit) {
    Bytes f = encodeRs485Frame(0x00, payload);
    if (topBit) {
      f[2] |= 0x80;
      f.back() ^= 0x80;
    }
    return f;
  };
  struct Case {
    const char* name;
    Bytes arriving;
    int result;
  };
  Bytes badCheck = answer({1, 2, 3}, false);
  badCheck.back() ^= 0x01;
  const Case cases[] = {
      {"length 0x80 0x05", answer({1, 2, 3, 4, 5}, true), 10},
      {"question mark", answer({'?'}, false), 0},
      {"refusal", {Rs485Refusal}, 0},
      {"bad check", badCheck, -1},
      {"unfinished", Bytes{0x00, 0x00, 0x00, 0x05, 1, 2}, -1},
      {"not for the PC", Bytes{0x07}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b;
    auto& peer = b.make(ScriptPeer{});
    peer.onBytes = [&](std::span<const std::uint8_t>, std::uint64_t now) {
      if (peer.received.size() == 6) peer.send(c.arriving, now + 5);
    };
    b.use(LinkInterface::Rs485);
    ASSERT_EQ(b.in.link.open(), 0);
    rs485Command(b.in.link, 3, {'V'});
    EXPECT_EQ(b.in.link.transact(5, 1000), c.result);
    if (c.result > 0) EXPECT_EQ(b.in.link.answer[4], 1);
  }
}

TEST(Rs485Link, RawFramesAndAFailedAddressWrite) {
  SimBench b;
  b.make(ScriptPeer{});
  b.use(LinkInterface::Rs485);
  ASSERT_EQ(b.in.link.open(), 0);
  // Raw: the bytes as they stand, no length and no check byte; still MARK first.
  b.in.link.command[0] = 5;
  b.in.link.command[1] = 'x';
  b.in.link.command[2] = 'y';
  ASSERT_TRUE(b.rs485().sendRaw(3));
  ASSERT_EQ(b.port->written.size(), 3u);
  EXPECT_EQ(b.port->written[2].byte, 'y');
  EXPECT_EQ(b.port->written[0].parity, SerialParity::Mark);
  EXPECT_EQ(b.port->written[1].parity, SerialParity::Space);
  EXPECT_EQ(b.port->parity, SerialParity::Mark);

  // The address byte does not go out: the send fails and the port is opened afresh, so the
  // transaction's second attempt, 550 ms later, goes out on the new port.
  b.port->failWrites = true;
  int made = b.portsMade;
  rs485Command(b.in.link, 3, {'V'});
  std::uint64_t before = b.clock.ticks();
  EXPECT_EQ(b.in.link.transact(5, 100), 0);
  EXPECT_EQ(b.portsMade, made + 1);
  EXPECT_GE(b.clock.ticks() - before, 550u);
  ASSERT_EQ(b.port->written.size(), 6u);
  EXPECT_EQ(b.port->written[0].byte, 3);
}

TEST(Rs485Link, ReceiveAnswerIsNotThePollOfTheBus) {
  SimBench b;
  b.make(ScriptPeer{});
  b.use(LinkInterface::Rs485);
  ASSERT_EQ(b.in.link.open(), 0);
  EXPECT_EQ(b.in.link.receiveAnswer(), -1);
}

struct TcpBench : SimBench {
  sim::TcpGatewayPeer& gateway;
  explicit TcpBench(sim::SimInstrument instrument = sim::stativa27Short(), std::string password = "geheim")
      : gateway(make(sim::TcpGatewayPeer(std::move(instrument), std::move(password)))) {
    useTcp(4000);
    in.link.settings.tcpPassword = u"geheim";
  }
};

TEST(TcpLink, PasswordFirstThenProbeAndNeverLogged) {
  TcpBench b;
  ASSERT_EQ(b.in.link.open(), 0);
  EXPECT_TRUE(b.gateway.authorised());
  ASSERT_GE(b.socket->sent.size(), 6u);
  EXPECT_EQ(Bytes(b.socket->sent.begin(), b.socket->sent.begin() + 6), (Bytes{'g', 'e', 'h', 'e', 'i', 'm'}));
  // Then the probe "?" as a frame.
  EXPECT_EQ(Bytes(b.socket->sent.begin() + 6, b.socket->sent.end()), encodeDleFrame(Bytes{'?'}));
  for (const auto& line : b.log.lines) EXPECT_EQ(line.find(u"geheim"), std::u16string::npos) << toUtf8(line);
  EXPECT_FALSE(b.log.lines.empty());
}

TEST(TcpLink, OpenFailures) {
  {
    TcpBench b;
    b.in.link.settings.tcpPort = 4001;  // nobody listens
    EXPECT_EQ(b.in.link.open(), 80);
    EXPECT_TRUE(b.shown().empty());  // the operation shows it, not the link
  }
  {
    TcpBench b;
    b.in.link.settings.tcpPassword = u"falsch";  // the gateway hangs up
    EXPECT_EQ(b.in.link.open(), 98);
    EXPECT_TRUE(b.shown().empty());  // the operation shows it, not the link
  }
  {
    TcpBench b(sim::questionMarkOnly());  // connected, but no sound answer to the probe
    EXPECT_EQ(b.in.link.open(), 98);
    EXPECT_TRUE(b.shown().empty());  // the operation shows it, not the link
    EXPECT_FALSE(b.in.link.sendCommand(1));  // the socket was closed
  }
}

TEST(TcpLink, TransactResults) {
  struct Case {
    const char* name;
    Bytes arriving;
    int result;
  };
  Bytes bad = encodeDleFrame(Bytes{'A', 'B'});
  bad[3] ^= 0x01;
  Bytes afterAa = {0xAA, 0xAA};
  for (std::uint8_t x : encodeDleFrame(Bytes{'Z'})) afterAa.push_back(x);
  const Case cases[] = {
      {"payload with DLE", encodeDleFrame(Bytes{0x41, 0x10, 0x42}), 5},
      {"check byte DLE", encodeDleFrame(Bytes{0x11, 0x01}), 4},
      {"after leading 0xAA", afterAa, 3},
      {"question mark", encodeDleFrame(Bytes{'?'}), 0},
      {"single 0xAA", {0xAA}, 0},
      {"single 0xFF", {0xFF}, 0},
      {"bad check", bad, -1},
      {"not a frame", {'x', 'y'}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b;
    auto& peer = b.make(ScriptPeer{});
    b.useTcp();
    b.in.link.settings.tcpPassword = u"pw";
    bool opened = false;
    peer.onBytes = [&](std::span<const std::uint8_t> bytes, std::uint64_t now) {
      if (bytes.size() < 3) return;  // the password
      if (!opened) {
        peer.send(encodeDleFrame(Bytes{1}), now + 5);  // the probe's answer
        opened = true;
      } else {
        peer.send(c.arriving, now + 5);
      }
    };
    ASSERT_EQ(b.in.link.open(), 0);
    b.in.link.command[0] = 'V';
    std::uint64_t before = b.clock.ticks();
    EXPECT_EQ(b.in.link.transact(1, 2000), c.result);
    // The single bytes end the wait at once.
    if (c.arriving.size() == 1) EXPECT_LT(b.clock.ticks() - before, 200u);
  }
}

TEST(TcpLink, UnfinishedFrameEndsAfterThreeSeconds) {
  SimBench b;
  auto& peer = b.make(ScriptPeer{});
  b.useTcp();
  b.in.link.settings.tcpPassword = u"pw";
  int frames = 0;
  peer.onBytes = [&](std::span<const std::uint8_t> bytes, std::uint64_t now) {
    if (bytes.size() < 3) return;
    peer.send(++frames == 1 ? encodeDleFrame(Bytes{1}) : Bytes{0x10, 'A', 'B'}, now + 5);
  };
  ASSERT_EQ(b.in.link.open(), 0);
  b.in.link.command[0] = 'V';
  std::uint64_t before = b.clock.ticks();
  EXPECT_EQ(b.in.link.transact(1, 5000), -1);
  EXPECT_GT(b.clock.ticks() - before, 3000u);
  EXPECT_LT(b.clock.ticks() - before, 3300u);
}

TEST(TcpLink, FramesSpacedAndSplitReceptionsJoined) {
  TcpBench b;
  ASSERT_EQ(b.in.link.open(), 0);
  b.socket->sendTimes.clear();
  b.in.link.command[0] = 'B';
  EXPECT_TRUE(b.in.link.sendCommand(1));
  EXPECT_TRUE(b.in.link.sendCommand(1));
  ASSERT_EQ(b.socket->sendTimes.size(), 2u);
  EXPECT_GE(b.socket->sendTimes[1] - b.socket->sendTimes[0], 100u);

  // An answer that comes in two receptions is one frame.
  b.in.link.command[0] = 'P';
  b.in.link.command[1] = 'C';
  b.in.link.command[2] = 'R';
  int n = b.in.link.transact(3, 2000);
  ASSERT_GT(n, 0);
  EXPECT_EQ(widen(std::span<const std::uint8_t>(b.in.link.answer.data() + 1, 13)), u"Stativa owner");

  // The extra pause holds the next transaction once for a second after its send.
  b.in.link.tcp()->extraPause = true;
  std::uint64_t before = b.clock.ticks();
  EXPECT_GT(b.in.link.transact(3, 2000), 0);
  EXPECT_GE(b.clock.ticks() - before, 1000u);
  EXPECT_FALSE(b.in.link.tcp()->extraPause);
  before = b.clock.ticks();
  EXPECT_GT(b.in.link.transact(3, 2000), 0);
  EXPECT_LT(b.clock.ticks() - before, 1000u);
}

}  // namespace
}  // namespace korva::instrument
