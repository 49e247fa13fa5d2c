/*
 * Runs the search for instruments on a simulated RS-485 bus and the numbering of their channels.
 * connectInstrument() probes the addresses up to highestRs485Address, fills bus.records in address
 * order and sets the device fields, which the tests read back; failures appear as a message
 * number. Interface and highest address are set first, as the scan works from them. The numbering
 * is also tested on hand-made records, without a bench.
 */
#include <gtest/gtest.h>

#include "korva/sim/instruments.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;

// The number is appended as a raw code unit, not as a digit: designation(u'q', 2, true) is 'd',
// 'q', 0x0002. The prefix shifts the letter to index 1, which matters to the numbering by first
// character.
std::u16string designation(char16_t letter, char16_t number, bool difference = false) {
  std::u16string d;
  if (difference) d.push_back(u'd');
  d.push_back(letter);
  d.push_back(number);
  return d;
}

TEST(Rs485Scan, FindsThreeInstrumentsAndNumbersEqualLetters) {
  SimBench b;
  auto& bus = b.make(sim::Rs485BusPeer({
      sim::parivo(3, {{.letter = 'p', .number = 1}, {.letter = 't', .number = 2}}),
      sim::parivo(7, {{.letter = 'p', .number = 1}, {.letter = 'q', .number = 2, .difference = true}}),
      sim::parivo(12, {{.letter = 'v', .number = 5}, {.letter = 'p', .number = 3}, {.letter = 'p', .number = 4}}),
  }));
  b.use(LinkInterface::Rs485);
  b.in.link.settings.highestRs485Address = 12;
  int titles = 0;
  b.in.titleChanged = [&] { ++titles; };
  connectInstrument(b.in, false);
  EXPECT_TRUE(b.ui.messages.empty());
  ASSERT_EQ(b.in.bus.instruments, 3);
  EXPECT_EQ(b.in.bus.channels, 7);
  EXPECT_EQ(b.in.device.connected, 1);
  EXPECT_EQ(b.in.device.name, u"Parivo");
  EXPECT_EQ(b.in.device.type, device::Parivo);
  EXPECT_GE(titles, 2);

  const auto& r = b.in.bus.records;
  EXPECT_EQ(r[0].address, 3);
  EXPECT_EQ(r[1].address, 7);
  EXPECT_EQ(r[2].address, 12);
  EXPECT_EQ(r[0].channelMask, 0b11);
  EXPECT_EQ(r[2].channelMask, 0b111);
  EXPECT_EQ(r[1].onlineState, 0x0107);
  EXPECT_EQ(r[0].version, 0x1200);
  EXPECT_EQ(r[0].designations[0], designation(u'p', 1));
  EXPECT_EQ(r[1].designations[1], designation(u'q', 2, true));
  // 'p' on instruments 3, 7 and 12 (slot 2 is numbered on its own).
  EXPECT_EQ(r[0].occurrence[0], 1);
  EXPECT_EQ(r[1].occurrence[0], 2);
  EXPECT_EQ(r[2].occurrence[1], 3);
  EXPECT_EQ(r[2].occurrence[2], 1);
  EXPECT_EQ(r[0].occurrence[1], 1);  // 't' alone
  // Every address up to the highest one was asked.
  int presence = 0;
  // Counts the commands that are exactly "?". Only three of the twelve addresses answer, so a
  // total of 12 shows that the scan goes on past silent addresses and probes none twice.
  for (const auto& c : bus.stats.commands) presence += c == std::vector<std::uint8_t>{'?'};
  EXPECT_EQ(presence, 12);

  // The title is built from language texts, so English must be active before the literal below can
  // match.
  b.language.switchTo(lang::English, nullptr, b.log);
  EXPECT_NE(windowTitle(b.in).find(u"  (RS485-COM1   Instruments: 3  Channels: 7)"), std::u16string::npos);
}

TEST(Rs485Scan, EmptyBusAndRefusingInstrument) {
  {
    SimBench b;
    b.make(sim::Rs485BusPeer({}));
    b.use(LinkInterface::Rs485);
    b.in.link.settings.highestRs485Address = 4;
    connectInstrument(b.in, false);
    EXPECT_EQ(b.shown(), std::vector<int>{57});
    EXPECT_EQ(b.in.device.connected, 0);
  }
  {
    SimBench b;
    sim::SimInstrument refusing = sim::parivo(2, {});
    refusing.refuses = true;
    b.make(sim::Rs485BusPeer({refusing}));
    b.use(LinkInterface::Rs485);
    b.in.link.settings.highestRs485Address = 2;
    connectInstrument(b.in, false);
    EXPECT_EQ(b.shown(), std::vector<int>{57});
    EXPECT_GE(b.ui.beeps, 1);
  }
  {
    // It answers the presence probe and then falls silent: no record of version 0.0 and no
    // channels, but the connect ends with its error.
    SimBench b;
    // The channel is there on purpose: with it, a missing record can only come from the silence
    // after the probe, not from an instrument without channels.
    sim::SimInstrument mute = sim::parivo(2, {{.letter = 'p', .number = 1}});
    mute.answersIdentification = false;
    b.make(sim::Rs485BusPeer({mute}));
    b.use(LinkInterface::Rs485);
    b.in.link.settings.highestRs485Address = 3;
    EXPECT_EQ(connectInstrument(b.in, false), 5);
    EXPECT_EQ(b.shown(), std::vector<int>{5});
    EXPECT_EQ(b.in.device.connected, 0);
  }
  {
    SimBench b;
    b.use(LinkInterface::Rs485);
    // An empty path makes the open fail with 4. Unlike the link itself, connectInstrument() also
    // shows the error.
    b.in.link.devices.portPath = [](int) { return std::string(); };
    connectInstrument(b.in, false);
    EXPECT_EQ(b.shown(), std::vector<int>{4});
  }
}

TEST(Rs485Scan, OccurrenceNumbering) {
  Rs485Bus bus;
  bus.instruments = 3;
  auto set = [&](int i, std::u16string a, std::u16string b2, std::u16string c) {
    bus.records[static_cast<std::size_t>(i)].designations = {a, b2, c};
  };
  set(0, designation(u'p', 1), designation(u'p', 2), designation(u'p', 3));
  set(1, designation(u'x', 1), designation(u'p', 1), designation(u'x', 3));
  set(2, designation(u'p', 9, true), u"", designation(u'p', 3));
  // Counting runs by instrument, then by slot. For 'p' in the first two slots that gives p1 and p2
  // on the first record 1 and 2, and p1 on the second 3; the channel number plays no part. In the
  // third slots it does: p3, x3, p3 become 1, 1, 2.
  numberOccurrences(bus);
  const auto& r = bus.records;
  // The first two slots by their first character; a difference channel counts under 'd'.
  EXPECT_EQ(r[0].occurrence[0], 1);
  EXPECT_EQ(r[0].occurrence[1], 2);
  EXPECT_EQ(r[1].occurrence[1], 3);
  EXPECT_EQ(r[1].occurrence[0], 1);
  EXPECT_EQ(r[2].occurrence[0], 1);
  EXPECT_EQ(r[2].occurrence[1], 0);  // no channel there
  // The third slots among themselves, by their first two characters.
  EXPECT_EQ(r[0].occurrence[2], 1);
  EXPECT_EQ(r[1].occurrence[2], 1);
  EXPECT_EQ(r[2].occurrence[2], 2);
}

TEST(Rs485Bus, BroadcastEndsOnlineEverywhere) {
  SimBench b;
  auto& bus = b.make(sim::Rs485BusPeer({sim::parivo(1, {})}));
  b.use(LinkInterface::Rs485);
  ASSERT_EQ(b.in.link.open(), 0);
  broadcastRs485OnlineEnd(b.in);
  EXPECT_EQ(bus.broadcasts, std::vector<std::uint8_t>{'O'});
  // front() is the first byte written since the port was made, so nothing went out ahead of the
  // broadcast address.
  EXPECT_EQ(b.port->written.front().byte, 0xFF);
}

}  // namespace
}  // namespace korva::instrument
