/*
 * Tests the linearisation of a Parivo from the number format up to the dialog. A table is a row of
 * pairs, actual value then reference value, plus one end value; encodeLinearisationNumber packs
 * each number into three bytes, linearisationCommand moves whole tables to and from the
 * instrument, and editLinearisation lets the user change them. The upper tests run against
 * simulated peers whose stored tables and write counters show what really arrived. An instrument
 * has to be connected before a table can be read or written.
 */
#include "korva/instrument/linearisation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "korva/sim/instruments.h"
#include "korva/text.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;
using Number = std::array<std::uint8_t, 3>;
using A = DialogAction;

// The value is written as text, cut after five characters, and its digits are packed two to a
// byte, filled with zeros from the left. For -1.234 the text is "-1.23": 0x92 is the sign bit
// 0x80, one digit before the point and two after it, and the digits follow as 0x01 0x23. The sign
// takes up one of the five characters, so 12345 still fits and -12345 does not. Values that are
// not finite give no number.
TEST(LinearisationNumber, EncodesTheTextOfFiveCharacters) {
  struct Case {
    float value;
    std::optional<Number> bytes;
  };
  const Case cases[] = {
      {12.345f, Number{0x22, 0x12, 0x34}},  // "12.34": the fifth character ends the text
      {-1.234f, Number{0x92, 0x01, 0x23}},  // sign, one digit before and two after the point
      {0.0f, Number{0x13, 0x00, 0x00}},
      {99.5f, Number{0x22, 0x99, 0x50}},
      {1234.5f, Number{0x40, 0x12, 0x34}},   // "1234.": no digit after the point
      {12345.0f, Number{0x50, 0x12, 0x34}},  // five integer digits keep the first four
      {-1234.0f, Number{0xC0, 0x12, 0x34}},
      {100000.0f, std::nullopt},  // six integer digits do not fit
      {-12345.0f, std::nullopt},
      {std::numeric_limits<float>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<float>::infinity(), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(encodeLinearisationNumber(c.value), c.bytes) << c.value;
}

// Two bytes hold four digits, so a number with five integer digits has lost its last one. For a
// table value the decoder puts a zero in its place, 1234 becoming 12340; for the end value it
// leaves the four digits as they are, so the caller has to say which of the two it is reading.
TEST(LinearisationNumber, DecodesDigitsSignAndPoint) {
  struct Case {
    Number bytes;
    bool endValue;
    double value;
  };
  const Case cases[] = {
      {{0x50, 0x12, 0x34}, false, 12340.0},  // a fifth integer digit
      {{0x50, 0x12, 0x34}, true, 1234.0},    // not for the end value
      {{0x22, 0x12, 0x34}, false, 12.34},   {{0x92, 0x01, 0x23}, false, -1.23},
      {{0x13, 0x00, 0x00}, false, 0.0},     {{0x04, 0x12, 0x34}, false, 0.1234},
  };
  for (const Case& c : cases)
    EXPECT_NEAR(decodeLinearisationNumber(c.bytes, c.endValue), c.value, 1e-9) << int(c.bytes[0]) << c.endValue;
  // What is encoded reads back as its first digits.
  for (float v : {12.345f, -0.5f, 7.0f, 12345.0f, 5000.0f}) {
    auto n = encodeLinearisationNumber(v);
    ASSERT_TRUE(n) << v;
    // The tolerance covers the digits cut off in encoding: 12345 comes back as 12340, 5 away where
    // about 12.4 is allowed, and 12.345 as 12.34.
    EXPECT_NEAR(decodeLinearisationNumber(*n), v, std::fabs(v) * 1e-3 + 0.01) << v;
  }
}

// The same bytes mean different things depending on the device and the link, so the parser needs
// both. Designations are filled up to three characters, as in "T2 ". A number character counts
// from '0', so 'A' gives 17, and a blank reads as 1. On the bus, 0x81 after 'p' gives "dp1": the
// top bit adds the d and the rest is the number.
TEST(LinearisationChannels, TheThreeLayoutsOfTheChannelList) {
  using B = std::vector<std::uint8_t>;
  using C = std::vector<LinearisationChannel>;
  DeviceInfo extended;
  extended.extendedIdentification = 1;
  DeviceInfo plain;
  DeviceInfo stativa41;
  stativa41.type = device::Stativa41;
  struct Case {
    const char* what;
    B payload;
    const DeviceInfo* device;
    bool rs485;
    C channels;
  };
  const Case cases[] = {
      {"extended: designation and unit texts",
       B{'d', 'p', '1', 0, 'b', 'a', 'r', 0, 'T', '2', 0, 0xF8, 'C', 0, 'x', 0, 0, 0}, &extended, false,
       C{{u"dp1", u"bar"}, {u"T2 ", u"°C"}}},
      {"letter and number character", B{'p', ' ', 'q', 'A', 0xC8, '3'}, &plain, false, C{{u"p1 ", u""}, {u"q17", u""}}},
      {"Stativa 41: a unit after each pair", B{'p', '2', 'm', 'b', 'a', 'r', 0}, &stativa41, false,
       C{{u"p2 ", u"mbar"}}},
      {"bus: letter, number byte, unit, comment", B{'p', 0x81, 'b', 'a', 'r', 0, 'c', 0, 't', 0x02, 0, 0}, &extended,
       true, C{{u"dp1", u"bar"}, {u"t2 ", u""}}},
      {"a cut entry is left out", B{'p'}, &plain, false, C{}},
  };
  for (const Case& c : cases) {
    const C got = parseLinearisationChannels(c.payload, *c.device, c.rs485);
    // Stops here when the counts differ, because the loop below indexes both lists.
    ASSERT_EQ(got.size(), c.channels.size()) << c.what;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].designation, c.channels[i].designation) << c.what << " " << i;
      EXPECT_EQ(got[i].unit, c.channels[i].unit) << c.what << " " << i;
    }
  }
}

// Fills the table from the front and leaves the remaining values and the end value at their
// defaults. Even positions are actual values, odd ones their references. The copy does not check
// the length, so the list must not be longer than the table.
LinearisationTable table(std::initializer_list<float> values) {
  LinearisationTable t;
  std::copy(values.begin(), values.end(), t.values.begin());
  return t;
}

// An actual value of zero marks an unused pair. Leading ones are dropped with their references,
// then the pairs are sorted up to the next zero; what stands behind it, such as 1/10 in the second
// case, keeps its place. A table without a non-zero actual value is emptied and gives false, which
// is how the dialog knows that there is nothing to write.
TEST(LinearisationTable, PreparationMovesLeadingZerosOutAndSorts) {
  struct Case {
    const char* what;
    LinearisationTable in;
    LinearisationTable out;
    bool filled;
  };
  const Case cases[] = {
      {"three leading zero pairs", table({0, 9, 0, 8, 0, 7, 3, 30, 1, 10, 2, 20}), table({1, 10, 2, 20, 3, 30}), true},
      {"sorted up to the first zero actual value", table({5, 50, 4, 40, 0, 0, 1, 10}),
       table({4, 40, 5, 50, 0, 0, 1, 10}), true},
      {"empty", table({}), table({}), false},
      {"only references", table({0, 1, 0, 2}), table({}), false},
  };
  for (const Case& c : cases) {
    LinearisationTable t = c.in;
    EXPECT_EQ(prepareLinearisationTable(t), c.filled) << c.what;
    EXPECT_EQ(t.values, c.out.values) << c.what;
  }
}

// A Parivo at bus address 5 with the simulator's sample tables.
struct Bus {
  // The bench comes first because make() places the peer in it; peer merely points there.
  SimBench b;
  sim::Rs485BusPeer* peer = nullptr;
  explicit Bus(std::vector<sim::SimInstrument> instruments = {
                   sim::parivo(5, {{.letter = 'p', .number = 1}, {.letter = 't', .number = 2}})}) {
    peer = &b.make(sim::Rs485BusPeer(std::move(instruments)));
    b.use(LinkInterface::Rs485);
    // The range has to reach 6, since one test puts a second instrument at that address.
    b.in.link.settings.highestRs485Address = 6;
    b.language.switchTo(lang::English, nullptr, b.log);
    // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used in a
    // constructor.
    EXPECT_EQ(connectInstrument(b.in, false), 0);
  }
  // The index is the place in the list given to the constructor, not the bus address. The
  // instrument must have a linearisation.
  sim::SimLinearisation& lin(int i = 0) { return *peer->instruments()[static_cast<std::size_t>(i)].linearisation; }
};

// Channels count from 0 in the call and from 1 on the wire, so channel 1 goes out as 2. The last
// argument is the bus address.
TEST(LinearisationCommand, ReadWriteDeleteOnTheBus) {
  Bus bus;
  LinearisationTable t;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'R', 0, t, 5), 0);
  EXPECT_FLOAT_EQ(t.values[0], 1.0f);
  EXPECT_NEAR(t.values[1], 1.1, 1e-6);
  EXPECT_NEAR(t.values[3], 2.05, 1e-6);
  EXPECT_FLOAT_EQ(t.endValue, 100.0f);

  LinearisationTable w = table({0.5f, 0.25f, 12.345f, 24.0f});
  w.endValue = 50;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'W', 1, w, 5), 0);
  EXPECT_EQ(bus.lin().writes, 1);
  LinearisationTable back;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'R', 1, back, 5), 0);
  EXPECT_FLOAT_EQ(back.values[0], 0.5f);
  EXPECT_FLOAT_EQ(back.values[2], 12.34f);  // as sent: five characters
  EXPECT_FLOAT_EQ(back.endValue, 50.0f);
  // The letters and the channel after the bus header.
  ASSERT_FALSE(bus.peer->stats.commands.empty());
  EXPECT_EQ(bus.peer->stats.commands.back(), (std::vector<std::uint8_t>{'L', 'R', 0, 2}));

  // Nothing goes out when a value cannot be sent, and the instrument keeps its table.
  LinearisationTable bad = table({1, 1, 1e7f, 2});
  // 1e7 has eight digits before the point and cannot be encoded. The command count must not move,
  // which shows that the whole table is encoded before the first byte is sent.
  const std::size_t before = bus.peer->stats.commands.size();
  EXPECT_EQ(linearisationCommand(bus.b.in, 'W', 0, bad, 5), 154);
  EXPECT_EQ(bus.peer->stats.commands.size(), before);
  EXPECT_EQ(bus.lin().writes, 1);

  // Starts from the table just read, so that the zeros after the delete show that the caller's
  // copy is cleared along with the instrument's.
  LinearisationTable d = t;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'D', 0, d, 5), 0);
  EXPECT_EQ(d.values, LinearisationTable{}.values);
  EXPECT_EQ(bus.lin().deletes, 1);
  ASSERT_EQ(linearisationCommand(bus.b.in, 'R', 0, t, 5), 0);
  EXPECT_EQ(t.values, LinearisationTable{}.values);
}

// The tables are filled beforehand to show that a failed read overwrites them, so no old values
// can pass for an answer. A full answer has 21 numbers of three bytes, 63 in all; the 30 bytes
// stored below make up just ten.
TEST(LinearisationCommand, UnansweredOrShortReadGivesZeroTableAnd82) {
  Bus bus;
  bus.peer->faults.silent = true;
  LinearisationTable t = table({1, 2, 3, 4});
  t.endValue = 7;
  EXPECT_EQ(linearisationCommand(bus.b.in, 'R', 0, t, 5), 82);
  EXPECT_EQ(t.values, LinearisationTable{}.values);
  EXPECT_EQ(t.endValue, 0);
  bus.peer->faults.silent = false;
  // An answer shorter than its 21 numbers is no table.
  bus.lin().tables[0] = std::vector<std::uint8_t>(30, 0x11);
  t = table({1, 2});
  EXPECT_EQ(linearisationCommand(bus.b.in, 'R', 0, t, 5), 82);
  EXPECT_EQ(t.values, LinearisationTable{}.values);
}

// The script is queued first and runs inside editLinearisation; an Expect that does not hold lands
// in ui.failures. The fields follow the order of the table, so LinFirstField + 6 and + 7 are the
// fourth pair. Both "3,5" and "1.25" are accepted as decimals. After the write the fields show the
// prepared table, with 1.250 moved to the front.
TEST(LinearisationDialog, ShowsReadsAndWritesTheChosenChannel) {
  Bus bus;
  SimBench& b = bus.b;
  // Channel 2: three leading zero pairs move out, the rest is sorted and written.
  b.ui.queueDialog(LinearisationDialogId,
                   {{.kind = A::Kind::Expect, .control = LinChannel1, .text = u"Channel1  (p1  bar)"},
                    {.kind = A::Kind::Expect, .control = LinFirstField + 1, .text = u"1.100"},
                    {.kind = A::Kind::Expect, .control = LinEndValue, .text = u"100.000"},
                    {.kind = A::Kind::Expect, .control = LinActualHeading, .text = u"Act"},
                    {.kind = A::Kind::Check, .control = LinChannel2},
                    {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"0.000"},
                    {.kind = A::Kind::Set, .control = LinFirstField + 6, .text = u"3,5"},
                    {.kind = A::Kind::Set, .control = LinFirstField + 7, .text = u"35"},
                    {.kind = A::Kind::Set, .control = LinFirstField + 8, .text = u"1.25"},
                    {.kind = A::Kind::Set, .control = LinFirstField + 9, .text = u"12.5"},
                    {.kind = A::Kind::Set, .control = LinEndValue, .text = u"80.75"},
                    {.kind = A::Kind::Press, .control = LinWrite},
                    {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"1.250"},
                    {.kind = A::Kind::Expect, .control = LinFirstField + 2, .text = u"3.500"},
                    {.kind = A::Kind::Check, .control = LinChannel1},
                    {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"1.000"},
                    {.kind = A::Kind::Press, .control = LinDelete},
                    {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"0.000"},
                    {.kind = A::Kind::Press, .control = LinWrite},
                    {.kind = A::Kind::Press, .control = LinClose}});
  EXPECT_EQ(editLinearisation(b.in), 0);
  EXPECT_TRUE(b.ui.failures.empty()) << (b.ui.failures.empty() ? "" : toUtf8(b.ui.failures[0]));
  EXPECT_EQ(b.shown(), std::vector<int>{120});  // the deleted table cannot be written
  // One write, for channel 2: the empty table of channel 1 was refused with message 120 before
  // anything was sent.
  EXPECT_EQ(bus.lin().writes, 1);
  LinearisationTable back;
  ASSERT_EQ(linearisationCommand(b.in, 'R', 1, back, 5), 0);
  EXPECT_FLOAT_EQ(back.values[0], 1.25f);
  EXPECT_FLOAT_EQ(back.values[1], 12.5f);
  EXPECT_FLOAT_EQ(back.values[2], 3.5f);
  EXPECT_FLOAT_EQ(back.values[3], 35.0f);
  EXPECT_NEAR(back.endValue, 80.75, 1e-4);  // the end value keeps the five characters its number holds
}

// Guards against values drifting when a table passes through the text fields. 1234.5 already
// becomes 1234 in the first write; from then on the bytes have to stay the same, apart from the
// order of the pairs.
TEST(LinearisationDialog, WritingWhatWasReadGivesTheInstrumentTheSameTable) {
  Bus bus;
  // Pairs out of order and an end value with two decimals.
  LinearisationTable t = table({4.5f, 45.25f, -1.5f, -15.0f, 1234.5f, 99.99f, 12340.0f, 0.125f});
  t.endValue = 12.34f;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'W', 0, t, 5), 0);
  // A copy, because the write from the dialog replaces the stored table.
  const std::vector<std::uint8_t> before = bus.lin().tables[0];
  bus.b.ui.queueDialog(LinearisationDialogId,
                       {{.kind = A::Kind::Expect, .control = LinEndValue, .text = u"12.340"},
                        {.kind = A::Kind::Expect, .control = LinFirstField + 6, .text = u"12340.000"},
                        {.kind = A::Kind::Press, .control = LinWrite},
                        {.kind = A::Kind::Press, .control = LinClose}});
  EXPECT_EQ(editLinearisation(bus.b.in), 0);
  EXPECT_TRUE(bus.b.shown().empty());
  // The first write is the preparation above, the second the one from the dialog.
  EXPECT_EQ(bus.lin().writes, 2);
  // Sorted by actual value, each number as it was.
  LinearisationTable back;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'R', 0, back, 5), 0);
  EXPECT_EQ(std::vector<float>(back.values.begin(), back.values.begin() + 8),
            (std::vector<float>{-1.5f, -15.0f, 4.5f, 45.25f, 1234.0f, 99.99f, 12340.0f, 0.125f}));
  EXPECT_FLOAT_EQ(back.endValue, 12.34f);
  std::vector<std::uint8_t> sorted = before;
  std::swap_ranges(sorted.begin(), sorted.begin() + 6, sorted.begin() + 6);  // the first two pairs change places
  EXPECT_EQ(bus.lin().tables[0], sorted);
}

// Changing the address has to load the channels and the table of the other instrument, and the
// write has to go there too. The pair 3/30 is typed in behind 7.25/70.5 and comes back in front of
// it, since the table is sorted before it is sent.
TEST(LinearisationDialog, TheAddressChoosesTheInstrumentOnTheBus) {
  Bus bus(
      {sim::parivo(5, {{.letter = 'p', .number = 1}}), sim::parivo(6, {{.letter = 'q', .number = 1, .unit = "l/h"}})});
  LinearisationTable other = table({7.25f, 70.5f});
  ASSERT_EQ(linearisationCommand(bus.b.in, 'W', 0, other, 6), 0);
  bus.b.ui.queueDialog(LinearisationDialogId,
                       {{.kind = A::Kind::Expect, .control = LinFirstField, .text = u"1.000"},
                        {.kind = A::Kind::Select, .control = LinAddress, .index = 1},
                        {.kind = A::Kind::Expect, .control = LinChannel1, .text = u"Channel1  (q1  l/h)"},
                        {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"7.250"},
                        {.kind = A::Kind::Set, .control = LinFirstField + 3, .text = u"30"},
                        {.kind = A::Kind::Set, .control = LinFirstField + 2, .text = u"3"},
                        {.kind = A::Kind::Press, .control = LinWrite},
                        {.kind = A::Kind::Press, .control = LinClose}});
  EXPECT_EQ(editLinearisation(bus.b.in), 0);
  EXPECT_TRUE(bus.b.shown().empty());
  // The instrument at address 5 was shown first but must not be written to. The one at 6 counts
  // two writes, the preparation and the dialog's.
  EXPECT_EQ(bus.lin(0).writes, 0);
  EXPECT_EQ(bus.lin(1).writes, 2);
  LinearisationTable back;
  ASSERT_EQ(linearisationCommand(bus.b.in, 'R', 0, back, 6), 0);
  EXPECT_FLOAT_EQ(back.values[0], 3.0f);
  EXPECT_FLOAT_EQ(back.values[2], 7.25f);
}

TEST(LinearisationDialog, AShortIdentificationLeavesBothModesAndKeepsWhatWasTyped) {
  // A Parivo on RS232 that answers "V" in three bytes: its channel list is letter and number.
  sim::SimInstrument parivo;
  parivo.identification = {'k', 0x12, 0x00};
  sim::SimOnline list;
  list.channels = {{"p1", ""}, {"t2", ""}};
  // Together with units = false this gives the plain list of letter and number, so the channel
  // text below ends without a unit.
  list.extendedList = false;
  list.units = false;
  parivo.online = list;
  parivo.linearisation = sim::sampleLinearisation();
  SimBench b;
  auto& peer = b.make(sim::Rs232Peer(parivo));
  b.use(LinkInterface::Rs232);
  b.language.switchTo(lang::English, nullptr, b.log);
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  ASSERT_EQ(b.in.device.type, device::Parivo);
  b.ui.queueDialog(LinearisationDialogId,
                   {{.kind = A::Kind::Expect, .control = LinChannel2, .text = u"Channel2  (t2 )"},
                    {.kind = A::Kind::Set, .control = LinFirstField, .text = u"0.5"},
                    {.kind = A::Kind::Set, .control = LinEndValue, .text = u"42"},
                    {.kind = A::Kind::Check, .control = LinDigital},
                    {.kind = A::Kind::Expect, .control = LinActualHeading, .text = u"f(Hz)"},
                    {.kind = A::Kind::Expect, .control = LinReferenceHeading, .text = u"p1 "},
                    {.kind = A::Kind::Expect, .control = LinFirstField, .text = u"0.500"},
                    {.kind = A::Kind::Check, .control = LinAnalog},
                    {.kind = A::Kind::Expect, .control = LinEndValue, .text = u"42.000"},
                    {.kind = A::Kind::Press, .control = LinWrite},
                    {.kind = A::Kind::Press, .control = LinClose}});
  // Going to digital and back swaps the headings, with the reference column then named after
  // channel p1, but must not read the table again: 0.5 and 42 were typed and not yet written.
  EXPECT_EQ(editLinearisation(b.in), 0);
  EXPECT_TRUE(b.ui.failures.empty()) << (b.ui.failures.empty() ? "" : toUtf8(b.ui.failures[0]));
  EXPECT_TRUE(b.shown().empty());
  EXPECT_EQ(peer.instrument().linearisation->writes, 1);
  LinearisationTable back;
  // No address is passed, as RS232 has a single instrument on the line.
  ASSERT_EQ(linearisationCommand(b.in, 'R', 0, back), 0);
  EXPECT_FLOAT_EQ(back.values[0], 0.5f);
  EXPECT_FLOAT_EQ(back.endValue, 42.0f);
}

// Two different failures. Without a connection the call returns 108 and no dialog runs. When a
// connected instrument stops answering the call returns 0, but message 5 appears, the device
// counts as disconnected and the title is renewed.
TEST(LinearisationDialog, RefusesWithoutConnectionOrChannelList) {
  {
    SimBench b;
    EXPECT_EQ(editLinearisation(b.in), 108);
    EXPECT_EQ(b.shown(), std::vector<int>{108});
    EXPECT_TRUE(b.ui.dialogsRun.empty());
  }
  Bus bus;
  // Set after the Bus has connected, so that the silence first meets the request for the channel
  // list.
  bus.peer->faults.silent = true;
  int titles = 0;
  bus.b.in.titleChanged = [&] { ++titles; };
  bus.b.ui.queueDialog(LinearisationDialogId, {{.kind = A::Kind::Press, .control = LinClose}});
  EXPECT_EQ(editLinearisation(bus.b.in), 0);
  EXPECT_EQ(bus.b.shown(), std::vector<int>{5});
  EXPECT_EQ(bus.b.in.device.connected, 0);
  EXPECT_GE(titles, 1);
}

}  // namespace
}  // namespace korva::instrument
