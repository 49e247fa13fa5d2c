#include "korva/online/rs485_online.h"

#include <gtest/gtest.h>

#include "korva/le.h"
#include "korva/sim/peers.h"

namespace korva::online {
namespace {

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
    if (c.result == 0 && !c.slots.empty()) EXPECT_EQ(slots, c.slots) << c.what;
  }
  std::vector<BusSlot> slots;
  ASSERT_EQ(buildBusSlots(nine, std::vector<bool>(9, true), 100, slots), 0);
  EXPECT_EQ(slots.size(), 9u);
  EXPECT_EQ(slots[8].calibrationBase, 8);
}

TEST(BusOnline, ParameterCommandBytes) {
  // One minute at 1000 ms: 61 rows.
  EXPECT_EQ(parameterCommand(7, 1000, 61), (std::array<std::uint8_t, 9>{'O', 'P', 7, 0xE8, 0x03, 61, 0, 0, 0}));
}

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
  EXPECT_FLOAT_EQ(records[0].channel.zero, 800);
  EXPECT_FLOAT_EQ(records[0].channel.gain, 80.0f / 3200);
  EXPECT_FLOAT_EQ(records[0].channel.offset, 10);
  EXPECT_EQ(records[2].channel.designation, u"dp3");
  EXPECT_FLOAT_EQ(records[2].displayFactor, 2);
  EXPECT_FLOAT_EQ(records[1].channel.gain, 0.01f);

  // A linearised channel: its own upper value, lower 0, and the table behind it.
  std::vector<std::uint8_t> lin = blocks({{.conversion = 1, .lower = 5, .upper = 50}});
  lin.resize(108, 0);
  le::putF32(lin, 24, 40);
  for (int k = 0; k < 3; ++k) {
    le::putF32(lin, 28 + 8 * k, 10.0f * (k + 1));
    le::putF32(lin, 32 + 8 * k, 10.0f * k);
  }
  ASSERT_TRUE(readBusCalibration(lin, 1, names, records));
  const BusCalibration& l = records.back();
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
  EXPECT_EQ(records.size(), before);
}

TEST(BusOnline, RowsOfAnAnswerWithTheDifferenceChannel) {
  const std::u16string names[] = {u"p1", u"p2", u"dp3"};
  std::vector<BusCalibration> records;
  ASSERT_TRUE(readBusCalibration(blocks({{}, {}, {.secondOffset = 1, .displayFactor = 2}}), 7, names, records));
  instrument::DeviceInfo device;
  // Two rows; two raw values per row (the difference has no bytes of its own).
  std::vector<std::uint8_t> answer{0, 2};
  for (std::uint16_t raw : {3000, 1000, 5000, 2500}) {
    answer.push_back(static_cast<std::uint8_t>(raw & 0xFF));
    answer.push_back(static_cast<std::uint8_t>(raw >> 8));
  }
  const BusSlot all{3, 7, 7, 0};
  auto rows = decodeBusRows(answer, all, records, device);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->rows, 2);
  EXPECT_EQ(rows->values, (std::vector<float>{30, 10, (30 - 10 - 1) * 2, 50, 25, (50 - 25 - 1) * 2}));
  // Shown: channel 1 and the difference only.
  rows = decodeBusRows(answer, BusSlot{3, 7, 5, 0}, records, device);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->values, (std::vector<float>{30, 38, 50, 48}));

  answer.pop_back();
  EXPECT_FALSE(decodeBusRows(answer, all, records, device)) << "a row cut short";
  EXPECT_EQ(decodeBusRows(std::vector<std::uint8_t>{3, 0}, all, records, device)->status, 3);
  EXPECT_FALSE(decodeBusRows(std::vector<std::uint8_t>{0, 1, 0, 0}, BusSlot{3, 7, 7, 3}, records, device))
      << "a slot whose records were never read";
}

}  // namespace
}  // namespace korva::online
