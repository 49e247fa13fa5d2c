/*
 * Checks recording from a bus of several instruments, first the steps that need no bus and then
 * whole runs against a simulated one. The steps turn ticked channels into slots, calibration
 * blocks into records and answer bytes into rows of values, and a slot's calibration base ties its
 * rows to its records. The runs connect first, start recording, poll on a simulated clock until
 * the sink is asked to close, and compare what was stored with what the simulator produced.
 * BusBench holds the bus, clock, sink and temporary directory of one run.
 */
#include "korva/online/rs485_online.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "../instrument/sim_bench.h"
#include "../series/read_back.h"
#include "korva/directories.h"
#include "korva/le.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/sim/peers.h"
#include "korva/test_support.h"

namespace korva::online {
namespace {

// A slot holds the address, the mask of channels asked for, the mask of channels shown and the
// index of its first calibration record. The first mask keeps listed channels that are not ticked:
// ticking only bit 4 of address 3 gives {3, 7, 4, 0}, because the difference is worked out from
// the other two.
TEST(BusSlots, FromTheTickedRowsOfTheChannelList) {
  struct Case {
    const char* what;
    std::vector<BusChannel> list;
    std::vector<bool> ticked;
    std::uint32_t interval;
    int result;
    std::vector<BusSlot> slots;
  };
  const std::vector<BusChannel> three = {{3, 1}, {3, 2}, {3, 4}};
  std::vector<BusChannel> nine;
  for (std::uint8_t a = 1; a <= 9; ++a) nine.push_back({a, 1});
  // The base counts records, not slots: address 3 with mask 7 has three records, so address 7
  // behind it starts at 3. Nine instruments are refused with 26 at 50 ms and accepted at 100 ms,
  // so the same list can fail on the interval alone.
  const Case cases[] = {
      {"both channels and the difference", three, {true, true, true}, 1000, 0, {{3, 7, 7, 0}}},
      {"the difference alone records both channels", three, {false, false, true}, 1000, 0, {{3, 7, 4, 0}}},
      {"only channel 2 chosen: it has no place in the rows", {{5, 2}, {7, 1}}, {true, true}, 1000, 0, {{7, 1, 1, 0}}},
      {"later slots count the records before them", {{3, 1}, {3, 2}, {3, 4}, {7, 1}, {7, 2}},
       {true, false, true, true, true}, 1000, 0, {{3, 7, 5, 0}, {7, 3, 3, 3}}},
      {"an unticked instrument is dropped", {{3, 1}, {7, 1}}, {false, true}, 1000, 0, {{7, 1, 1, 0}}},
      {"nine instruments at 50 ms", nine, std::vector<bool>(9, true), 50, 26, {}},
      {"nine instruments at 100 ms", nine, std::vector<bool>(9, true), 100, 0, {}},
  };
  for (const Case& c : cases) {
    std::vector<BusSlot> slots;
    EXPECT_EQ(buildBusSlots(c.list, c.ticked, c.interval, slots), c.result) << c.what;
    // An empty expected list means that the slots are not compared here; the nine slots accepted
    // at 100 ms are looked at after the loop.
    if (c.result == 0 && !c.slots.empty()) EXPECT_EQ(slots, c.slots) << c.what;
  }
  std::vector<BusSlot> slots;
  ASSERT_EQ(buildBusSlots(nine, std::vector<bool>(9, true), 100, slots), 0);
  EXPECT_EQ(slots.size(), 9u);
  // The eight instruments in front have one record each, at 0 to 7, so the ninth starts at 8.
  EXPECT_EQ(slots[8].calibrationBase, 8);
}

// After the two letters come the mask in one byte, the interval in two and the row limit in four,
// low byte first: 1000 is 0x03E8 and goes out as E8 03. The limit counts both ends of the minute,
// 60000 / 1000 + 1 = 61.
TEST(BusOnline, ParameterCommandBytes) {
  // One minute at 1000 ms: 61 rows.
  EXPECT_EQ(parameterCommand(7, 1000, 61), (std::array<std::uint8_t, 9>{'O', 'P', 7, 0xE8, 0x03, 61, 0, 0, 0}));
}

// Joins the encoded blocks in channel order with nothing between them. The caller must pass the
// reader a mask with as many bits set as there are records here.
std::vector<std::uint8_t> blocks(std::initializer_list<sim::SimBusCalibration> records) {
  std::vector<std::uint8_t> out;
  for (const auto& r : records) {
    auto b = sim::encodeBusCalibration(r);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

TEST(BusOnline, CalibrationBlocksOfAnInstrument) {
  const std::u16string names[] = {u"p1", u"p2", u"dp3"};
  std::vector<BusCalibration> records;
  // A 4-20 mA channel: the lowest fifth of the span is the live zero.
  sim::SimBusCalibration live{.rangeKind = 1, .zeroReference = 1000, .fullScaleReference = 5000, .lower = 10, .upper = 90};
  ASSERT_TRUE(readBusCalibration(blocks({live, {}, {.secondOffset = 0.5f, .displayFactor = 2}}), 7, names, records));
  ASSERT_EQ(records.size(), 3u);
  // The references span 5000 - 1000 = 4000, a fifth of which is 800. The remaining 3200 carry the
  // values from 10 to 90, which gives a gain of 80 / 3200 = 0.025.
  EXPECT_FLOAT_EQ(records[0].channel.zero, 800);
  EXPECT_FLOAT_EQ(records[0].channel.gain, 80.0f / 3200);
  EXPECT_FLOAT_EQ(records[0].channel.offset, 10);
  EXPECT_EQ(records[2].channel.designation, u"dp3");
  EXPECT_FLOAT_EQ(records[2].displayFactor, 2);
  // A block left at its defaults gives 0.01 per raw count. The row tests and channelValue() below
  // rely on this gain.
  EXPECT_FLOAT_EQ(records[1].channel.gain, 0.01f);

  // A linearised channel: its own upper value, lower 0, and the table behind it.
  std::vector<std::uint8_t> lin = blocks({{.conversion = 1, .lower = 5, .upper = 50}});
  // The upper value sits at byte 24 and the pairs follow from byte 28, eight bytes each, so 108
  // bytes have room for (108 - 28) / 8 = 10 pairs. The zero fill leaves the unused ones empty, and
  // only three are counted.
  lin.resize(108, 0);
  le::putF32(lin, 24, 40);
  for (int k = 0; k < 3; ++k) {
    // The first number of a pair is its y: pair 2 starts at 28 + 16 = 44 and holds 30, the value
    // expected in table[2].y.
    le::putF32(lin, 28 + 8 * k, 10.0f * (k + 1));
    le::putF32(lin, 32 + 8 * k, 10.0f * k);
  }
  ASSERT_TRUE(readBusCalibration(lin, 1, names, records));
  const BusCalibration& l = records.back();
  // The 5 and 50 given in the block itself must not show through here.
  EXPECT_FLOAT_EQ(l.channel.offset, 0);
  EXPECT_FLOAT_EQ(l.upper, 40);
  EXPECT_EQ(l.channel.pairs, 3);
  EXPECT_FLOAT_EQ(l.channel.table[2].y, 30);

  // Too short for the blocks its mask announces: nothing is taken.
  const std::size_t before = records.size();
  EXPECT_FALSE(readBusCalibration(blocks({{}, {}}), 7, names, records));
  std::vector<std::uint8_t> cut = lin;
  cut.resize(60);
  EXPECT_FALSE(readBusCalibration(cut, 1, names, records));
  // A refused call must leave the records as they were. Slots find their records by index, so a
  // half-read instrument would shift those of the instruments after it.
  EXPECT_EQ(records.size(), before);
}

TEST(BusOnline, RowsOfAnAnswerWithTheDifferenceChannel) {
  const std::u16string names[] = {u"p1", u"p2", u"dp3"};
  std::vector<BusCalibration> records;
  ASSERT_TRUE(readBusCalibration(blocks({{}, {}, {.secondOffset = 1, .displayFactor = 2}}), 7, names, records));
  instrument::DeviceInfo device;
  // Two rows; two raw values per row (the difference has no bytes of its own).
  std::vector<std::uint8_t> answer{0, 2};
  // The raw counts go in row by row, low byte first: 3000 and 1000 make the first row, 5000 and
  // 2500 the second.
  for (std::uint16_t raw : {3000, 1000, 5000, 2500}) {
    answer.push_back(static_cast<std::uint8_t>(raw & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(raw >> 8));
  }
  const BusSlot all{3, 7, 7, 0};
  auto rows = decodeBusRows(answer, all, records, device);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows, 2);
  // The difference is (first - second - second offset) * display factor. The first row gives (30 -
  // 10 - 1) * 2 = 38 and the second (50 - 25 - 1) * 2 = 48.
  EXPECT_EQ(rows->values, (std::vector<float>{30, 10, (30 - 10 - 1) * 2, 50, 25, (50 - 25 - 1) * 2}));
  // Shown: channel 1 and the difference only.
  rows = decodeBusRows(answer, BusSlot{3, 7, 5, 0}, records, device);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->values, (std::vector<float>{30, 38, 50, 48}));

  // One missing byte refuses the whole answer, including the first row, which is still complete.
  answer.pop_back();
  EXPECT_FALSE(decodeBusRows(answer, all, records, device)) << "a row cut short";
  // A status other than 0 is still a result, unlike a malformed answer, which gives none. The
  // caller can so tell a reporting instrument from damaged bytes.
  EXPECT_EQ(decodeBusRows(std::vector<std::uint8_t>{3, 0}, all, records, device)->status, 3);
  EXPECT_FALSE(decodeBusRows(std::vector<std::uint8_t>{0, 1, 0, 0}, BusSlot{3, 7, 7, 3}, records, device))
      << "a slot whose records were never read";
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

using instrument::testing::SimBench;

// Rows are copied because a span only views the caller's memory, and the tests compare them after
// the run. Close requests are merely counted; drive() takes the first one as its signal to stop.
struct NotingSink final : OnlineRowSink {
  void storeRow(std::span<const float> values) override { rows.emplace_back(values.begin(), values.end()); }
  void postRows(int) override {}
  void repaintNewRows() override { ++repaints; }
  void closeWindow() override { ++closeRequests; }
  std::vector<std::vector<float>> rows;
  int repaints = 0;
  int closeRequests = 0;
};

struct BusBench {
  SimBench b;
  test::TempDir dir;
  NotingSink sink;
  sim::Rs485BusPeer* bus = nullptr;

  explicit BusBench(std::vector<sim::SimInstrument> instruments) {
    bus = &b.make(sim::Rs485BusPeer(std::move(instruments)));
    b.use(instrument::LinkInterface::Rs485);
    // Addresses up to 9 cover all that the run tests use, including 9 itself, where no instrument
    // sits.
    b.in.link.settings.highestRs485Address = 9;
    b.language.switchTo(lang::English, nullptr, b.log);
    lang::buildMessageIndex(b.ui, b.language, b.messages, korva::dataDirectory(), false);
  }
  // Columns follow the order of the slots and, within a slot, of the shown bits, which is also the
  // order of the values in a row. Slots {3, 7, 7, 0} and {7, 1, 1, 3} give four columns.
  BusRunSetup setup(std::vector<BusSlot> slots, std::uint32_t interval, std::uint32_t rowLimit) {
    BusRunSetup s;
    s.instruments = std::move(slots);
    for (const BusSlot& slot : s.instruments)
      for (int bit = 0; bit < 3; ++bit)
        if (slot.shownMask & (1 << bit)) s.columns.push_back({std::u16string{u'p', static_cast<char16_t>(bit + 1)}, u"bar"});
    s.intervalMs = interval;
    s.rowLimit = rowLimit;
    return s;
  }
  // The window's 300 ms timer until the run asks for the window to close.
  void drive(BusOnlineRun& run, std::uint64_t ms) {
    // The limit is in simulated time, so a run that never asks to close fails its test instead of
    // hanging it.
    const std::uint64_t until = b.clock.ticks() + ms;
    while (sink.closeRequests == 0 && b.clock.ticks() < until) {
      run.poll();
      b.clock.advance(300);
    }
  }
  RecordingHooks hooks() {
    RecordingHooks h;
    // A fixed date keeps the recording independent of when the test is run.
    h.now = [] { return series::RecordingDate{2026, 12, 18, 23, 30}; };
    return h;
  }
};

float channelValue(std::uint8_t address, int channel, std::uint32_t row) {
  return static_cast<float>(sim::simBusRaw(address, channel, row)) * 0.01f;
}

TEST(BusOnlineRun, RecordsCompleteCyclesOfTwoInstrumentsUpToTheRowLimit) {
  BusBench t({sim::parivo(3, {{.letter = 'p', .number = 1}, {.letter = 'p', .number = 2}, {.letter = 'p', .number = 3, .difference = true}}),
              sim::parivo(7, {{.letter = 't', .number = 1}})});
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  const auto path = t.dir.path() / "BUS.MWF";
  // One minute at 1000 ms: 61 rows.
  BusOnlineRun run(t.b.in, t.setup({{3, 7, 7, 0}, {7, 1, 1, 3}}, 1000, 61), path, t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  EXPECT_EQ(run.calibrations().size(), 4u) << "three blocks from the first instrument, one from the second";
  // 61 rows at 1000 ms take about 60 s, so 120 s leave ample room for the row limit to end the
  // run.
  t.drive(run, 120000);
  ASSERT_EQ(t.sink.closeRequests, 1);
  EXPECT_EQ(run.rowsReceived(), 61u);
  run.end();
  EXPECT_TRUE(run.kept());

  // "OP" with mask, interval and row limit; then the start broadcast, the cycles and the stop.
  const auto& commands = t.bus->stats.commands;
  ASSERT_FALSE(commands.empty());
  EXPECT_NE(std::find(commands.begin(), commands.end(), std::vector<std::uint8_t>{'O', 'P', 7, 0xE8, 3, 61, 0, 0, 0}),
            commands.end());
  EXPECT_EQ(t.bus->broadcasts.front(), 'O');
  EXPECT_EQ(commands.back(), (std::vector<std::uint8_t>{'O', 'B'}));
  // The second instrument of a cycle is asked for what the first gave, the first for 100 again.
  std::vector<int> asks;
  for (const auto& c : commands)
    if (c.size() == 3 && c[0] == 'O' && c[1] == 'R') asks.push_back(c[2]);
  EXPECT_EQ(asks.front(), 100);
  EXPECT_NE(std::find_if(asks.begin(), asks.end(), [](int n) { return n > 0 && n < 100; }), asks.end());

  const series::testing::ReadBack file = series::testing::readBack(path);
  EXPECT_EQ(file.header.scanCount, 0u) << "left unknown: the file reads to its end";
  ASSERT_EQ(file.header.channelCount, 4);
  const auto& scans = file.scans;
  ASSERT_EQ(scans.size(), 61u);
  // The first, a middle and the last row are enough to show a lost or doubled row, because the
  // expected value is computed from the row number.
  for (std::uint32_t r : {0u, 30u, 60u}) {
    const float y1 = channelValue(3, 0, r), y2 = channelValue(3, 1, r);
    EXPECT_NEAR(scans[r][0], y1, 1e-3) << r;
    EXPECT_NEAR(scans[r][1], y2, 1e-3) << r;
    EXPECT_NEAR(scans[r][2], y1 - y2, 1e-3) << r;
    EXPECT_NEAR(scans[r][3], channelValue(7, 0, r), 1e-3) << r;
  }
  EXPECT_EQ(t.sink.rows, scans) << "the window got every stored row";
  EXPECT_TRUE(t.b.ui.messages.empty());
}

TEST(BusOnlineRun, AnInstrumentThatFallsSilentEndsTheRunKeepingTheCompleteCycles) {
  BusBench t({sim::parivo(3, {{.letter = 'p', .number = 1}}), sim::parivo(7, {{.letter = 't', .number = 1}})});
  // Address 7 gives ten rows and then nothing, while address 3 is not silenced. Rows of address 3
  // beyond the tenth have no partner and must not be stored.
  t.bus->silentAfterRows[7] = 10;
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  const auto path = t.dir.path() / "SILENT.MWF";
  // A row limit of 0 does not stop the run, so here the silence has to end it.
  BusOnlineRun run(t.b.in, t.setup({{3, 1, 1, 0}, {7, 1, 1, 1}}, 100, 0), path, t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 60000);
  ASSERT_EQ(t.sink.closeRequests, 1);
  EXPECT_EQ(run.rowsReceived(), 10u);
  ASSERT_EQ(t.b.shown(), std::vector<int>{73});
  EXPECT_NE(t.b.ui.messages[0].text.find(u"Parivo: 7"), std::u16string::npos);
  run.end();
  EXPECT_EQ(series::testing::readBack(path).scans.size(), 10u);
}

TEST(BusOnlineRun, AnInstrumentThatNeverTakesItsParametersStopsTheRunAtOnce) {
  BusBench t({sim::parivo(3, {{.letter = 'p', .number = 1}})});
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  BusOnlineRun run(t.b.in, t.setup({{3, 1, 1, 0}, {9, 1, 1, 1}}, 1000, 0), t.dir.path() / "NONE.MWF", t.hooks());
  // The start returns 0 although address 9 never answers. The failure shows in message 73 and in
  // active(), so a caller must not take 0 to mean that recording is under way.
  ASSERT_EQ(run.startRecording(t.sink), 0);
  ASSERT_EQ(t.b.shown(), std::vector<int>{73});
  EXPECT_NE(t.b.ui.messages[0].text.find(u"Parivo:9"), std::u16string::npos);
  EXPECT_FALSE(run.active());
  run.poll();
  EXPECT_EQ(t.sink.closeRequests, 1);
  EXPECT_TRUE(t.bus->broadcasts.empty()) << "no start without every instrument's parameters";
}

}  // namespace
}  // namespace korva::online
