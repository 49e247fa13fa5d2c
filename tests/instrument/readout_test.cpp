#include <gtest/gtest.h>

#include <cmath>

#include "../series/read_back.h"
#include "korva/files.h"
#include "korva/le.h"
#include "korva/instrument/information_writer.h"
#include "korva/instrument/readout.h"
#include "korva/instrument/readout_dialogs.h"
#include "korva/series/series_information.h"
#include "korva/series/information_file.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;
using Bytes = std::vector<std::uint8_t>;

TEST(ReadoutValues, BcdFormats) {
  struct Case {
    Bytes bytes;
    int format;
    float value;
  };
  const Case cases[] = {
      {{0x92, 0x34, 0x56}, 1, -2345.6f},  // sign, one decimal, five digits
      {{0x00, 0x12, 0x34}, 1, 1234.0f},
      {{0x35, 0x00, 0x01}, 1, 50.001f},   // three decimals, first digit 5: 50001 / 1000
      {{0x50, 0x12, 0x34}, 2, 12340.0f},  // scale 5: x 10
      {{0x02, 0x12, 0x34}, 2, 12.34f},    // scale 0, two decimals
      {{0x83, 0x00, 0x05}, 2, -0.005f},
      {{0x70, 0x00, 0x07}, 2, 7000.0f},   // scale 7: x 1000
  };
  for (const auto& c : cases) {
    float v = decodeBcd(std::span<const std::uint8_t, 3>(c.bytes.data(), 3), c.format);
    EXPECT_NEAR(v, c.value, std::fabs(c.value) * 1e-6 + 1e-9) << c.format << " " << int(c.bytes[0]);
  }
}

TEST(ReadoutValues, SpecialCharactersOfDesignationsAndUnits) {
  EXPECT_EQ(designationCharacter(0xC8), u'\uFFDE');
  EXPECT_EQ(designationCharacter(0xE8), u'\uFFDE');
  EXPECT_EQ(designationCharacter(0xE4), u'\uFFF5');
  EXPECT_EQ(designationCharacter(0xD9), u'\u03B7');
  EXPECT_EQ(designationCharacter(0xD0), u'\u03C1');
  EXPECT_EQ(designationCharacter(0xD1), u'\u03B5');
  EXPECT_EQ(designationCharacter(0xF8), u'\u00F8');  // the degree sign only in units
  EXPECT_EQ(unitCharacter(0xF8), u'\u00B0');
  EXPECT_EQ(unitCharacter('b'), u'b');
}

TEST(ReadoutValues, LinearisationAndTemperatureCorrection) {
  const LinearisationPair pairs[] = {{10, 0}, {30, 10}, {40, 20}};
  EXPECT_FLOAT_EQ(linearise(-5, pairs), 5);    // below the first pair: shifted by y0 - x0
  EXPECT_FLOAT_EQ(linearise(0, pairs), 10);
  EXPECT_FLOAT_EQ(linearise(5, pairs), 20);    // halfway up the first segment
  EXPECT_FLOAT_EQ(linearise(15, pairs), 35);
  EXPECT_FLOAT_EQ(linearise(25, pairs), 45);   // beyond the last pair: shifted by yn - xn
  EXPECT_NEAR(temperatureCorrection(0), 1.552f, 1e-5);
  EXPECT_NEAR(temperatureCorrection(5), (1.552f + 11.74f) / 2, 1e-4);
  EXPECT_NEAR(temperatureCorrection(-60), -60, 1e-5);
}

// A "M?" answer of an instrument with extended identification (a Stativa 43).
Bytes extendedHeader() {
  return test::Bytes()
      .u32(1234)              // rows
      .u8(3)                  // channels
      .u8(0).u16(250).u16(0).u32(0).u32(0xABCD)  // unit 0 (microseconds), interval, kept, id
      .raw({'p', '1', ' ', 0xE4, 'T', '2', 'A', 'A', '3', 0})
      .raw({'b', 'a', 'r', 0, 0xF8, 'C', 0, 0})  // the third unit is empty
      .raw({'R', 'U', 'N', '7', '.', 'm', 'w', 'f', 0})
      .raw({'L', 'i', 'n', 'e', ' ', '1', 0})
      .data();
}

TEST(SeriesHeaderAnswer, ExtendedIdentificationInFieldOrder) {
  DeviceInfo d;
  setDeviceType(d, device::Stativa43);
  d.extendedIdentification = 1;
  d.addressWidth = 4;
  ReadoutState s;
  ASSERT_EQ(parseSeriesHeader(d, extendedHeader(), s), 0);
  EXPECT_EQ(s.rows, 1234u);
  EXPECT_EQ(s.channels, 3);
  EXPECT_TRUE(s.microseconds);
  EXPECT_EQ(s.interval, 250);
  EXPECT_EQ(s.seriesId, 0xABCDu);
  EXPECT_EQ(s.designations, (std::vector<std::u16string>{u"p1 ", u"\uFFF5T2", u"AA3"}));
  EXPECT_EQ(s.units[0], u"bar");
  EXPECT_EQ(s.units[1], u"\u00B0C");
  EXPECT_EQ(s.units[2], u"");  // "A" has no default unit
  EXPECT_EQ(s.suggestedName, u"RUN7");
  EXPECT_EQ(s.comment, u"Line 1");
}

TEST(SeriesHeaderAnswer, OldInstrumentAndFailures) {
  DeviceInfo d;
  applyShortIdentification(d, Bytes{'r', 0x14, 0});
  ReadoutState s;
  Bytes old = test::Bytes().u16(40).raw({'P', '1', ' ', 'N', '2', 0}).u16(2).u8(1).data();
  ASSERT_EQ(parseSeriesHeader(d, old, s), 0);
  EXPECT_EQ(s.designations, (std::vector<std::u16string>{u"p1 ", u"n2 "}));
  EXPECT_EQ(s.intervalMs, 2000u);
  EXPECT_EQ(s.rows, 40u);
  EXPECT_EQ(parseSeriesHeader(d, test::Bytes().u16(0).data(), s), kReadoutEmptySeries);
  EXPECT_EQ(parseSeriesHeader(d, test::Bytes().u16(5).raw({'p', 0}).data(), s), kReadoutNoChannels);
  EXPECT_EQ(parseSeriesHeader(d, Bytes{7}, s), kReadoutNoAnswer);
}

TEST(SeriesHeaderAnswer, DesignationsBecomeChannelRecords) {
  struct Case {
    std::u16string designation;
    char16_t letter;
    std::uint8_t numberFlags;
  };
  const Case cases[] = {
      {u"AA3", u'A', 0x23}, {u"dP1", u'P', 0x81}, {u"p12", u'p', 12}, {u"T  ", u'T', 1},
      {u"\uFFF5T2", u'T', 0x42}, {u"\u00F5Q1", u'Q', 0x41}, {u"d1 ", u'd', 1},
  };
  DeviceInfo d;
  ReadoutState s;
  for (const auto& c : cases) s.designations.push_back(c.designation);
  s.channels = static_cast<int>(s.designations.size());
  series::SeriesHeader h = seriesHeaderFor(d, s, {2026, 12, 18, 9, 30});
  ASSERT_EQ(h.channelCount, s.channels);
  EXPECT_EQ(h.headerLength, 620 + 40 * s.channels);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(h.channels[i].letter, cases[i].letter) << toUtf8(cases[i].designation);
    EXPECT_EQ(h.channels[i].numberFlags, cases[i].numberFlags) << toUtf8(cases[i].designation);
  }
}

TEST(Calibration, RecordFieldsAtTheirOffsets) {
  test::Bytes b;
  b.u8(1).u8(9).u8(0).u8(2).text8("T3", 4).text8("degC", 11).u8(1);
  b.f32(-1.5f).f32(20).f32(100).f32(0.01f).f32(0.25f).u8(7).u8(0).text8("PT100", 11).text8("Sensor 7", 13);
  const float table[][2] = {{0, 0}, {50, 48}, {0, 99}, {1, 1}};
  for (const auto& p : table) b.f32(p[0]).f32(p[1]);
  b.zeros(kCalibrationRecordSize - b.size());
  ASSERT_EQ(b.size(), kCalibrationRecordSize);
  ChannelCalibration c = decodeChannelCalibration(std::span<const std::uint8_t, kCalibrationRecordSize>(b.data().data(), kCalibrationRecordSize));
  EXPECT_EQ(c.sken, 1);
  EXPECT_EQ(c.signalCode, 2);
  EXPECT_EQ(c.designation, u"T3");
  EXPECT_EQ(c.unit, u"degC");
  EXPECT_EQ(c.conversion, 1);
  EXPECT_FLOAT_EQ(c.offset, -1.5f);
  EXPECT_FLOAT_EQ(c.factor, 20);
  EXPECT_FLOAT_EQ(c.zero, 100);
  EXPECT_FLOAT_EQ(c.gain, 0.01f);
  EXPECT_FLOAT_EQ(c.secondOffset, 0.25f);
  EXPECT_EQ(c.linearisationDesignation, u"PT100");
  EXPECT_EQ(c.linearisationName, u"Sensor 7");
  EXPECT_EQ(c.pairs, 2);  // the third pair's y of 0 ends the table
  auto again = encodeChannelCalibration(c);
  EXPECT_EQ(Bytes(again.begin(), again.end()), b.data());
}

TEST(Calibration, ExtendedLayoutAndZeroTables) {
  DeviceInfo d;
  setDeviceType(d, device::Stativa43);
  d.version = 0x2341;  // four extra bytes before the layout
  d.extendedIdentification = 1;
  d.adChannels = 2, d.frequencyChannels = 1, d.frequencyFormat = 0x21, d.dioChannels = 1;
  ChannelSetup setup;
  setup.recordedMask = 0b1101;  // AD 0, frequency 2, digital 3
  setup.measuredMask = 0b1101;
  setup.individualDivisors = 1;
  setup.divisors[0] = 1, setup.divisors[2] = 4, setup.divisors[3] = 0;
  Bytes answer{0, 0, 0, 0};
  auto image = encodeChannelSetup(setup);
  answer.insert(answer.end(), image.begin(), image.end());
  for (int p : {0, 2, 3}) {
    ChannelCalibration c;
    c.valueClass = p == 2 ? 1 : 0;
    c.designation = p == 2 ? u"Q1" : u"p1";
    auto r = encodeChannelCalibration(c);
    answer.insert(answer.end(), r.begin(), r.end());
  }
  ReadoutState s;
  EXPECT_FALSE(parseExtendedLayout(d, std::span(answer).first(answer.size() - 1), s));
  ASSERT_TRUE(parseExtendedLayout(d, answer, s));
  EXPECT_EQ(s.bytesPerRow, 2 + 3 + 2);
  EXPECT_EQ(s.calibrations[2].designation, u"Q1");
  EXPECT_EQ((std::vector<int>{s.divisors[0], s.divisors[1], s.divisors[2]}), (std::vector<int>{1, 4, 1}));

  Bytes zeros = test::Bytes().u8(3).u8(0).u16(11).u16(12).u16(13).u16(21).u16(22).u16(23).data();
  parseZeroTable(zeros, d, 1, s.zeroAka);
  EXPECT_EQ(s.zeroAka[1], (std::array<std::uint16_t, 3>{11, 12, 13}));
  EXPECT_EQ(s.zeroAka[2], (std::array<std::uint16_t, 3>{21, 22, 23}));
  EXPECT_EQ(s.zeroAka[0], (std::array<std::uint16_t, 3>{0, 0, 0}));
}

// The Modarel layouts, built byte by byte: counts, format, setup, zeros, calibrations.
Bytes modarelAnswer(bool m39, std::uint8_t ad, std::uint8_t frequency, std::uint8_t format, std::uint16_t mask) {
  Bytes answer = m39 ? Bytes{frequency, format} : Bytes{ad, frequency, format, 0};
  ChannelSetup setup;
  setup.recordedMask = mask;
  setup.measuredMask = mask;
  auto image = encodeChannelSetup(setup);
  answer.insert(answer.end(), image.begin(), image.end());
  for (int ch = 0; ch < (m39 ? 0 : ad); ++ch)
    for (std::uint8_t b : {static_cast<std::uint8_t>(10 + ch), std::uint8_t{0}, std::uint8_t{0}, std::uint8_t{0}})
      answer.push_back(b);
  for (int p = 0; p < 16; ++p) {
    if (!(mask & (1u << p))) continue;
    ChannelCalibration c;
    c.valueClass = p >= ad ? 1 : 0;
    c.designation = p >= ad ? u"Q1" : u"p1";
    auto r = encodeChannelCalibration(c);
    answer.insert(answer.end(), r.begin(), r.end());
  }
  return answer;
}

TEST(Calibration, ModarelLayoutsNameTheirChannels) {
  struct Case {
    const char* what;
    bool m39;
    std::uint8_t ad, frequency, format;
    std::uint16_t mask;
    bool cut;
    bool accepted;
    int bytesPerRow;
  };
  const Case cases[] = {
      {"37: two analogue, one flow", false, 2, 1, 0x12, 0b111, false, true, 2 + 2 + 3},
      {"39: two frequencies", true, 0, 2, 0x13, 0b11, false, true, 4 + 4},
      {"37 cut by a byte", false, 2, 1, 0x12, 0b111, true, false, 0},
      {"a position beyond the channels named", false, 2, 1, 0x12, 0b1011, false, false, 0},
      {"more analogue channels than there is room for", false, 9, 0, 0x12, 0b1, false, false, 0},
      {"no channel at all", true, 0, 0, 0x13, 0, false, false, 0},
      {"frequency without count bytes", true, 0, 1, 0x00, 0b1, false, false, 0},
  };
  for (const Case& c : cases) {
    DeviceInfo d;
    setDeviceType(d, device::Modarel37);
    if (c.m39) d.subtype = 0x3200;
    Bytes answer = modarelAnswer(c.m39, c.ad, c.frequency, c.format, c.mask);
    if (c.cut) answer.pop_back();
    ReadoutState s;
    ASSERT_EQ(parseModarelLayout(d, answer, s), c.accepted) << c.what;
    if (!c.accepted) continue;
    EXPECT_EQ(d.adChannels, c.ad) << c.what;
    EXPECT_EQ(d.frequencyChannels, c.frequency) << c.what;
    EXPECT_EQ(d.frequencyFormat, c.format) << c.what;
    EXPECT_EQ(s.bytesPerRow, c.bytesPerRow) << c.what;
    if (!c.m39) EXPECT_EQ(s.zeroAka[1][0], 11) << c.what;
  }
  // The type chosen by hand as a Modarel 39 reads the 39's layout.
  DeviceInfo chosen;
  setDeviceType(chosen, device::Modarel39Alias);
  EXPECT_TRUE(isModarel39(chosen));
}

TEST(Calibration, AnalogueAndFrequencyConversions) {
  DeviceInfo d;
  d.extendedIdentification = 1;
  d.timeBase = 1e-3f;
  ReadoutState s;
  ChannelCalibration& c = s.calibrations[0];
  c = {.signalCode = 1, .designation = u"P1", .conversion = 0, .offset = 1, .zero = 100, .gain = 0.5f, .secondOffset = 0.25f};
  s.zeroAka[0][0] = 20;
  EXPECT_FLOAT_EQ(analogueValue(s, 0, 320), 1 + (300 - 100) * 0.5f - 0.25f);
  EXPECT_FLOAT_EQ(analogueValue(s, 0, 10), 1 + (0 - 100) * 0.5f - 0.25f);  // below the zero reference: 0
  s.imperial = 1;
  EXPECT_FLOAT_EQ(analogueValue(s, 0, 320), (1 + 100.0f - 0.25f) * 14.5f);
  s.imperial = 0;
  c.conversion = 5;  // temperature correction of x - 50
  c.zero = 0, c.gain = 1;
  EXPECT_NEAR(analogueValue(s, 0, 70), 1.552f, 1e-4);

  ChannelCalibration& q = s.calibrations[1];
  q = {.valueClass = 1, .designation = u"Q1", .unit = u"l/h", .conversion = 0, .factor = 2};
  EXPECT_FLOAT_EQ(frequencyValue(d, s, 1, 4, 8), 2 * (8 / (4 * 1e-3f)) / 1000 * 60);
  EXPECT_FLOAT_EQ(frequencyValue(d, s, 1, 0, 8), 0);
  q = {.valueClass = 1, .designation = u"n1", .factor = 4};
  EXPECT_FLOAT_EQ(frequencyValue(d, s, 1, 1, 2), 2000.0f * 60 / 4);
  q = {.valueClass = 1, .designation = u"V1", .unit = u"l", .factor = 3};
  EXPECT_FLOAT_EQ(frequencyValue(d, s, 1, 500, 9), 3 * 500 / 1000.0f);  // counter: factor x c1
  q = {.valueClass = 1, .designation = u"X1", .conversion = 6, .factor = 2};
  EXPECT_FLOAT_EQ(frequencyValue(d, s, 1, 1, 4), 260 / 2.0f);
}

TEST(TransferAll, NumberedNames) {
  EXPECT_EQ(numberedSeriesPath("/d/CARD RUN.MWF", 1), std::filesystem::path("/d/CARD RUN-001.MWF"));
  EXPECT_EQ(numberedSeriesPath("/d/CARD RUN.MWF", 2), std::filesystem::path("/d/CARD RUN-002.MWF"));
  EXPECT_EQ(numberedSeriesPath("/d/x.mwf", 12), std::filesystem::path("/d/x-012.mwf"));
}

TEST(InformationFile, NumbersCommentLinesAndPath) {
  EXPECT_EQ(trimNumber(10.0f), u"10");
  EXPECT_EQ(trimNumber(0.0f), u"0");
  EXPECT_EQ(trimNumber(-2.5f), u"-2.5");
  EXPECT_EQ(trimNumber(1.5f), u"1.5");
  std::u16string words;
  while (words.size() < 80) words += u"word ";
  words.resize(80);
  auto lines = commentLines(words);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], words.substr(0, 70));  // behind the last blank within 73 characters
  EXPECT_EQ(lines[1], words.substr(70));
  std::u16string one(80, u'x');
  EXPECT_EQ(commentLines(one), (std::vector<std::u16string>{one.substr(0, 73), one.substr(73)}));
  EXPECT_EQ(commentLines(u"a, b\r\nc"), (std::vector<std::u16string>{u"a, b", u"c"}));
  EXPECT_EQ(informationPathFor("/d/RUN.MWF"), std::filesystem::path("/d/RUN.MWI"));
  EXPECT_TRUE(informationPathFor("/d/run.mwf").empty());
}

// The read-out of one series from the in-process simulator over RS232.
struct ReadoutBench {
  SimBench b;
  sim::Rs232Peer* peer = nullptr;
  test::TempDir dir;
  ReadoutState state;
  std::vector<int> errors;
  int questions = 0;
  bool continueAnswer = false;
  sim::Faults blockFaults;  // the line's faults while the blocks go (random by the peer's first seed)

  explicit ReadoutBench(sim::SimInstrument instrument) {
    b.language.switchTo(lang::English, nullptr, b.log);
    peer = &b.make(sim::Rs232Peer(std::move(instrument)));
    b.use(LinkInterface::Rs232);
    connectInstrument(b.in, false);
  }
  sim::SimMemory& memory() { return *peer->instrument().memory; }

  // Reads series `n` into `name`; the transfer's failure (73) or 0.
  int transfer(int n, const std::string& name, const std::function<void(SeriesTransfer&)>& during = {}) {
    EXPECT_EQ(readDirectory(b.in, state), 1);
    state.selected = n;
    EXPECT_EQ(readSeriesHeader(b.in, state), 0);
    if (b.in.device.type == device::Stativa33) copyFromMemoryCard(b.in, state, {});
    SeriesTransfer::Events events;
    events.showError = [this](int m) { errors.push_back(m); };
    events.continueTransfer = [this] {
      ++questions;
      return continueAnswer;
    };
    SeriesTransfer t(b.in, state, events);
    EXPECT_EQ(t.create(dir / name, {2026, 12, 18, 10, 5}), 0);
    peer->faults = blockFaults;
    while (t.step())
      if (during) during(t);
    EXPECT_EQ(completeSeries(b.in, state, t, b.language), 0);
    return t.failure();
  }

  series::testing::ReadBack read(const std::string& name) { return series::testing::readBack(dir / name); }
};

void expectValues(const series::testing::ReadBack& got, const sim::SimSeries& s, const std::vector<float>& resolution) {
  ASSERT_EQ(got.scans.size(), s.values.size());
  ASSERT_EQ(got.header.scanCount, s.values.size());
  for (std::size_t r = 0; r < s.values.size(); ++r)
    for (std::size_t c = 0; c < s.channels.size(); ++c)
      ASSERT_NEAR(got.scans[r][c], s.values[r][c], resolution[c]) << "row " << r << " channel " << c;
}

TEST(ReadoutTransfer, BcdSeriesOfAnOldInstrument) {
  ReadoutBench t(sim::stativa27Bcd());
  ASSERT_EQ(t.transfer(1, "PUMP.MWF"), 0);
  EXPECT_EQ(t.state.directory[1], u"");
  auto got = t.read("PUMP.MWF");
  expectValues(got, t.memory().series[0], {0.005f, 0.05f, 0.0005f});
  EXPECT_EQ(got.header.scanInterval, 500u);
  EXPECT_EQ(series::channelDesignation(got.header.channels[0]), u"p1");
  EXPECT_EQ(t.b.portsMade, 1);
  // 80 / 3 rows per block: ten blocks of "MT", series 1, position, rows.
  int blocks = 0;
  for (const auto& c : t.peer->stats.commands)
    if (c.size() == 6 && c[0] == 'M' && c[1] == 'T') {
      ++blocks;
      EXPECT_EQ(c[5], blocks < 10 ? 26 : 250 - 9 * 26);
    }
  EXPECT_EQ(blocks, 10);
  auto info = series::readInformationFile(t.dir / "PUMP.MWI");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find(u"Data records        :  250\r\n"), std::u16string::npos);
  EXPECT_NE(info->find(u"Storing time        :  124.500 sec\r\n"), std::u16string::npos);
  EXPECT_NE(info->find(u"Instrument          :  Stativa 27-2mA  version  1.4\r\n"), std::u16string::npos);
}

TEST(ReadoutTransfer, RawSeriesWithCalibration) {
  ReadoutBench t(sim::stativa43Long());
  ASSERT_EQ(t.transfer(1, "BOILER.MWF"), 0);
  auto got = t.read("BOILER.MWF");
  const sim::SimSeries& s = t.memory().series[0];
  // Resolution: the gain (times the linearisation's slope), the flow factor, exact digital.
  expectValues(got, s, {0.001f, 0.001f, 0.011f, 0.1f, 0.0f, 0.002f});
  EXPECT_EQ(got.header.seriesId, 0x51A7u);
  EXPECT_EQ(got.header.comment, u"Boiler feed, calibrated channels");
  EXPECT_EQ(got.header.channels[2].unit, u"\u00B0C");
  EXPECT_EQ(got.header.scanInterval, 250u);
  EXPECT_EQ(t.state.bytesPerRow, 2 + 2 + 2 + 3 + 2);
  auto info = series::readInformationFile(t.dir / "BOILER.MWI");
  ASSERT_TRUE(info);
  for (std::u16string_view line : {
           u"Trigger             :  p1>2.5 (10%)\r\n",
           u"Channels            :  p1 p2 T3 Q1 D1 dp1 \r\n",
           u"Channel                       :  3\r\n",
           u"Signal type                   :  4-20 mA\r\n",
           u"Meas.Range/calibr.value       :  -1-10\r\n",
           u"Zero point alignment          :  0.250 bar\r\n",
           u"Linearisation                 :  yes  Sensor 7 (PT100)\r\n",
           u"Linearisation table           :  0/0  50/48  100/97  200/196  \r\n",
           u"created with  KORVAmon  version 5.5g\r\n",
       })
    EXPECT_NE(info->find(line), std::u16string::npos) << toUtf8(line);
}

TEST(ReadoutTransfer, OldLayoutInImperialUnits) {
  ReadoutBench t(sim::stativa27Short());
  ASSERT_EQ(t.transfer(2, "FIELD.MWF"), 0);
  auto got = t.read("FIELD.MWF");
  // One raw step is the gain in bar or degrees C, converted.
  expectValues(got, t.memory().series[1], {0.0005f * 14.5f, 0.005f * 1.8f + 1e-4f});
  EXPECT_EQ(got.header.channels[0].unit, u"psi");
  EXPECT_EQ(got.header.channels[1].unit, u"\u00B0F");
  EXPECT_EQ(got.header.scanInterval, 1000u);
  // "MR" without extended identification has no high byte of the row count.
  bool sawBlock = false;
  for (const auto& c : t.peer->stats.commands)
    if (c.size() >= 2 && c[0] == 'M' && c[1] == 'R') {
      EXPECT_EQ(c.size(), 8u);
      sawBlock = true;
    }
  EXPECT_TRUE(sawBlock);
}

TEST(ReadoutTransfer, Stativa41WithItsDivisorsAndWords) {
  ReadoutBench t(sim::stativa41());
  ASSERT_EQ(t.transfer(1, "L41.MWF"), 0);
  auto got = t.read("L41.MWF");
  expectValues(got, t.memory().series[0], {0.001f, 0.001f});
  EXPECT_EQ(got.header.channels[1].scanDivisor, 2);
  EXPECT_EQ(got.header.channels[0].instrumentWord, 0x1234);
  EXPECT_EQ(got.header.comment, u"Line 41 check\r\nshift 2");
  for (const auto& c : t.peer->stats.commands)
    if (c.size() >= 2 && c[0] == 'M' && c[1] == 'R') EXPECT_EQ(c.size(), 8u);  // its own 8 bytes
}

TEST(ReadoutTransfer, RateChannelTakesTheSecondRowsRateInTheFirst) {
  ReadoutBench t(sim::stativa43Long());
  ASSERT_EQ(t.transfer(2, "RAMP.MWF"), 0);
  expectValues(t.read("RAMP.MWF"), t.memory().series[1], {0.001f, 0.009f});
  // The instrument describes these channels itself ("MI" 'K'): the information file takes its fields.
  auto info = series::readInformationFile(t.dir / "RAMP.MWI");
  ASSERT_TRUE(info);
  const std::u16string first =
      u"\r\nVariable                      :  p1\r\n"
      u"Unit                          :  bar\r\n"
      u"Name of channel               :  Inlet\r\n"
      u"Channel                       :  1\r\n"
      u"SKEN                          :  yes\r\n"
      u"Individ. Scan.rate            :  yes (1)\r\n"
      u"Signal type                   :  4-20 mA\r\n"
      u"Meas.Range/calibr.value       :  0-10 bar\r\n"
      u"Zero point alignment          :  0.010 bar\r\n"
      u"Filter settings               :  1 s\r\n"
      u"Linearisation                 :  yes  Lin 2\r\n"
      u"Linearisation table           :  0/0  5/5.1\r\n"
      u"                            10/10.2\r\n";
  EXPECT_NE(info->find(first), std::u16string::npos) << toUtf8(*info);
  EXPECT_NE(info->find(u"Variable                      :  \u03C11\r\n"), std::u16string::npos);
  EXPECT_NE(info->find(u"Linearisation                 :  no\r\n"), std::u16string::npos);
  EXPECT_NE(info->find(u"Trigger             :  \r\n"), std::u16string::npos);  // not answered
}

TEST(ReadoutTransfer, ModarelSeriesThroughTheirOwnLayouts) {
  struct Case {
    sim::SimInstrument instrument;
    std::string file;
    std::vector<float> resolution;
    std::size_t requestBytes;  // "MR" with a two-byte position, and the 39's high byte of the rows
  };
  // Resolution: the analogue gain, a tenth of a litre a minute; the 39 in hundredths and halves.
  const Case cases[] = {
      {sim::modarel37(), "TANK.MWF", {0.0005f, 0.005f, 0.05f + 1e-4f}, 6},
      {sim::modarel39(), "FLOW.MWF", {0.005f + 1e-4f, 0.25f + 1e-4f}, 7},
  };
  for (const Case& c : cases) {
    ReadoutBench t(c.instrument);
    ASSERT_EQ(t.b.in.device.type, device::Modarel37) << c.file;
    ASSERT_EQ(t.transfer(1, c.file), 0) << c.file;
    EXPECT_TRUE(t.errors.empty()) << c.file;
    EXPECT_TRUE(t.b.ui.messages.empty()) << c.file;
    const sim::SimSeries& s = t.memory().series[0];
    expectValues(t.read(c.file), s, c.resolution);
    EXPECT_EQ(t.b.in.device.frequencyFormat, t.memory().device.frequencyFormat) << c.file;
    int blocks = 0;
    std::uint32_t next = 1;
    for (const auto& command : t.peer->stats.commands) {
      if (command.size() < 2 || command[0] != 'M' || command[1] != 'R') continue;
      ++blocks;
      EXPECT_EQ(command.size(), c.requestBytes) << c.file;
      // Positions count on block by block from row 1.
      EXPECT_EQ(le::u16(command, 3), next) << c.file;
      next += command[5] | (command.size() > 6 ? command[6] << 8 : 0);
    }
    EXPECT_GT(blocks, 1) << c.file;
    EXPECT_EQ(next, s.values.size() + 1) << c.file;
  }
}

TEST(InformationFile, TriggerOfTheChannelSetupWhenTheInstrumentSaysNothing) {
  struct Case {
    std::uint16_t word;
    std::uint8_t combination;
    std::u16string text;
  };
  const Case cases[] = {
      {0, 0, u"NONE"},
      {0x8000, 0, u"KEY"},
      {0b100, 0, u"T2>1.5 (25%)"},                // bit 2 of the word: position 1
      {0b10, 2, u"p1>1.5 OR T2\u00AB-3 (25%)"},  // position 0, then the second condition
  };
  SimBench b;
  b.language.switchTo(lang::English, nullptr, b.log);
  b.in.device.type = device::Stativa31;
  series::SeriesHeader h = series::newSeriesHeader({2026, 12, 18, 9, 5}, std::nullopt, {});
  h.scanInterval = 1000;
  h.channelCount = 2;
  h.channels[0] = {.letter = u'p', .numberFlags = 1, .unit = u"bar"};
  h.channels[1] = {.letter = u'T', .numberFlags = 2, .unit = u"\u00B0C"};
  for (const auto& c : cases) {
    ReadoutState s;
    s.calibrated = true;
    s.setup.recordedMask = 0b11;
    s.setup.preTrigger = 25;
    s.setup.combination = c.combination;
    s.setup.trigger[0] = {c.word, 1.5f, 0};
    s.setup.trigger[1] = {0b100, -3.0f, 3};
    s.calibrations[1] = {.sken = 1, .signalCode = 11, .factor = 2.5f, .secondOffset = 0.5f};
    std::u16string text = informationText(b.in, &s, h, "/d/X.MWF", u"X", 1, b.language);
    EXPECT_NE(text.find(u"Trigger             :  " + c.text + u"\r\n"), std::u16string::npos) << toUtf8(text);
    // Without channel answers the channel part comes from the header and the calibration.
    EXPECT_NE(text.find(u"Variable                      :  T2\r\n"
                        u"Unit                          :  \u00B0C\r\n"
                        u"Name of channel               :  \r\n"
                        u"Channel                       :  2\r\n"
                        u"SKEN                          :  yes\r\n"
                        u"Individ. Scan.rate            :  no\r\n"
                        u"Signal type                   :  With direction\r\n"
                        u"Meas.Range/calibr.value       :  2.5\r\n"
                        u"Zero point alignment          :  0.500 \u00B0C\r\n"),
              std::u16string::npos)
        << toUtf8(text);
  }
}

TEST(InformationFile, RateStoringTimeAndChannelsOfTheSeriesPart) {
  struct Case {
    std::uint32_t interval;
    bool microseconds;
    std::uint32_t scans;
    std::u16string rate, storing;
  };
  const Case cases[] = {
      {1500, false, 11, u"1500 ms", u"15.000 sec"},
      {2000, false, 4, u"2 sec", u"0.100 min"},
      {120000, false, 3, u"2 min", u"0.067 h"},
      {250, true, 5, u"250 \u00B5sec", u"1.000 ms"},
      {1500, false, 0, u"1500 ms", u"0.000 sec"},
  };
  SimBench b;
  b.language.switchTo(lang::English, nullptr, b.log);
  b.in.device.name = u"Stativa 43";
  b.in.device.version = 0x2341;
  b.in.device.owner = u"Lab";
  for (const auto& c : cases) {
    series::SeriesHeader h = series::newSeriesHeader({2026, 12, 18, 9, 5}, std::nullopt, {});
    h.scanInterval = c.interval;
    h.flags = c.microseconds ? series::kFlagMicroseconds : 0;
    h.scanCount = c.scans;
    h.channelCount = 2;
    h.channels[0] = {.letter = u'P', .numberFlags = 0xC1};  // prefix and difference: "d" only
    h.channels[1] = {.letter = u'A', .numberFlags = 0x23};
    h.comment = u"one\r\ntwo";
    std::u16string text = informationText(b.in, nullptr, h, "/data/RUN.MWF", u"Online", 0, b.language);
    EXPECT_NE(text.find(u"Scanning rate       :  " + c.rate + u"\r\n"), std::u16string::npos) << toUtf8(c.rate);
    EXPECT_NE(text.find(u"Storing time        :  " + c.storing + u"\r\n"), std::u16string::npos) << toUtf8(c.storing);
    EXPECT_EQ(text.rfind(u"Company             :  Lab\r\n"
                         u"Instrument          :  Stativa 43  version  2.3A\r\n"
                         u"Serialnumber        :  \r\n\r\n"
                         u"Name Measurement    :  Online\r\n"
                         u"Directory           :  /data\r\n"
                         u"Filename            :  RUN.MWF\r\n"
                         u"Measurement from    :  18.12.2026 9:05\r\n",
                         0),
              0u);
    EXPECT_NE(text.find(u"Channels            :  dP1 AA3 \r\n"
                        u"Trigger             :  NONE\r\n"
                        u"Commentary          :  \r\none\r\ntwo\r\n\r\n\r\n\r\n"
                        u"created with  KORVAmon  version 5.5g\r\n"),
              std::u16string::npos);
  }
}

TEST(ReadoutTransfer, FloatSeriesFromTheMemoryCard) {
  ReadoutBench t(sim::stativa33Card());
  ASSERT_EQ(t.transfer(3, "CARD.MWF"), 0);
  auto got = t.read("CARD.MWF");
  expectValues(got, t.memory().series[2], {0, 0});
  EXPECT_EQ(got.header.comment, u"Memory card series, second run");
  EXPECT_EQ(t.state.suggestedName, u"CARDRUN");
  bool copied = false, polled = false, echoed = false;
  for (const auto& c : t.peer->stats.commands) {
    copied = copied || c == Bytes{'M', 'C', 'R', 3};
    polled = polled || (copied && c == Bytes{'M', 'C', '?'});
    echoed = echoed || (c.size() == 9 && c[0] == 'M' && c[1] == 'f');
  }
  EXPECT_TRUE(copied && polled && echoed);
}

TEST(ReadoutTransfer, CorruptedAnswersAreAskedAgainAndGiveTheSameFile) {
  ReadoutBench clean(sim::stativa27Bcd());
  ASSERT_EQ(clean.transfer(1, "A.MWF"), 0);
  // At 1 % most blocks of 240 bytes arrive damaged: the user goes on each time asked. The
  // damage starts with the blocks: directory, header and calibration are asked once.
  ReadoutBench noisy(sim::stativa27Bcd());
  noisy.blockFaults = {.corruptBytes = 0.01};
  noisy.continueAnswer = true;
  ASSERT_EQ(noisy.transfer(1, "A.MWF"), 0);
  EXPECT_GT(noisy.peer->stats.naksReceived, 0);
  EXPECT_EQ(readFile(clean.dir / "A.MWF"), readFile(noisy.dir / "A.MWF"));

  ReadoutBench raw(sim::stativa43Long());
  ASSERT_EQ(raw.transfer(1, "B.MWF"), 0);
  ReadoutBench rawNoisy(sim::stativa43Long());
  rawNoisy.blockFaults = {.corruptBytes = 0.01};
  rawNoisy.continueAnswer = true;
  ASSERT_EQ(rawNoisy.transfer(1, "B.MWF"), 0);
  EXPECT_EQ(readFile(raw.dir / "B.MWF"), readFile(rawNoisy.dir / "B.MWF"));
}

TEST(ReadoutTransfer, CancelBetweenBlocksKeepsTheRowsSoFar) {
  ReadoutBench t(sim::stativa27Bcd());
  int blocks = 0;
  ASSERT_EQ(t.transfer(1, "STOP.MWF", [&](SeriesTransfer& transfer) {
    if (++blocks == 4) transfer.cancel();
  }), 0);
  auto got = t.read("STOP.MWF");
  EXPECT_EQ(got.header.scanCount, 4u * 26u);
  ASSERT_EQ(got.scans.size(), 4u * 26u);
  EXPECT_FLOAT_EQ(got.scans.back()[0], t.memory().series[0].values[103][0]);
}

TEST(ReadoutTransfer, ABlockOneByteShortIsRequestedAgain) {
  ReadoutBench t(sim::stativa27Bcd());
  t.memory().shortBlocks = 1;
  ASSERT_EQ(t.transfer(1, "S.MWF"), 0);
  expectValues(t.read("S.MWF"), t.memory().series[0], {0.005f, 0.05f, 0.0005f});
  std::vector<Bytes> blocks;
  for (const auto& c : t.peer->stats.commands)
    if (c.size() == 6 && c[0] == 'M' && c[1] == 'T') blocks.push_back(c);
  ASSERT_EQ(blocks.size(), 11u);
  EXPECT_EQ(blocks[0], blocks[1]);
  EXPECT_TRUE(t.errors.empty());
}

TEST(ReadoutTransfer, SilentInstrumentStopsWith73AndKeepsTheRowsSoFar) {
  for (bool goOn : {false, true}) {
    ReadoutBench t(sim::stativa27Bcd());
    t.continueAnswer = goOn;
    int blocks = 0;
    int failure = t.transfer(1, "CUT.MWF", [&](SeriesTransfer& transfer) {
      if (++blocks == 3) t.peer->faults.silent = true;
      // After the first "yes" the instrument speaks again.
      if (t.questions == 1) t.peer->faults.silent = false;
      (void)transfer;
    });
    auto got = t.read("CUT.MWF");
    if (!goOn) {
      EXPECT_EQ(failure, kReadoutBlockFailures);
      EXPECT_EQ(t.errors, std::vector<int>{kReadoutBlockFailures});
      EXPECT_EQ(t.questions, 1);
      EXPECT_EQ(got.header.scanCount, 3u * 26u);
      ASSERT_EQ(got.scans.size(), 3u * 26u);
      EXPECT_FLOAT_EQ(got.scans.back()[2], t.memory().series[0].values[77][2]);
      // Two reopenings of the link before giving up: after the third and the fourth failure.
      EXPECT_EQ(t.b.portsMade, 3);
      for (const auto& e : std::filesystem::directory_iterator(t.dir.path()))
        EXPECT_FALSE(e.path().filename().string().starts_with("CUT.MWF.")) << "temporary left: " << e.path();
    } else {
      EXPECT_EQ(failure, 0);
      EXPECT_EQ(got.header.scanCount, 250u);
    }
  }
}

}  // namespace
}  // namespace korva::instrument

namespace korva::instrument {
namespace {

// "Read memory" with its dialogs answered by the scripted user interface.
struct MenuBench {
  ReadoutBench r;
  series::FileSelection files;
  series::FileChoiceEnv env{r.b.ui, r.b.language, r.b.messages, files, {}, {}};
  explicit MenuBench(sim::SimInstrument instrument) : r(std::move(instrument)) { files.dataDir = r.dir.path(); }
  bool version4 = false;
  void run() {
    ReadoutEnv readout{env};
    readout.version4Copy = version4;
    readout.now = [] { return series::RecordingDate{2026, 12, 18, 11, 0}; };
    readMemory(r.b.in, r.b.in.readout, readout);
  }
};

using A = DialogAction;

TEST(ReadMemory, OneSeriesThroughItsDialogs) {
  MenuBench m(sim::stativa27Bcd());
  m.r.b.ui.queueDialog(SelectSeriesDialogId, {{.kind = A::Kind::Select, .control = SelectSeriesList, .index = 1},
                                              {.kind = A::Kind::Press, .control = IdOk},  // a free slot: a beep
                                              {.kind = A::Kind::Select, .control = SelectSeriesList, .index = 0},
                                              {.kind = A::Kind::Press, .control = IdOk}});
  m.r.b.ui.queueDialog(TransferDialogId, {{.kind = A::Kind::Set, .control = TransferNameEdit, .text = std::u16string(51, u'x')},
                                          {.kind = A::Kind::Press, .control = IdOk},
                                          {.kind = A::Kind::Set, .control = TransferNameEdit, .text = u"PUMP"},
                                          {.kind = A::Kind::Press, .control = IdOk}});
  m.r.b.ui.queueDialog(series::SeriesInformationDialogId, {{.kind = A::Kind::Press, .control = IdOk}});
  m.run();
  EXPECT_TRUE(m.r.b.ui.failures.empty());
  EXPECT_EQ(m.r.b.shown(), std::vector<int>{91});
  EXPECT_EQ(m.r.b.ui.beeps, 2);  // the free slot, and message 91
  auto got = m.r.read("PUMP.MWF");
  expectValues(got, m.r.memory().series[0], {0.005f, 0.05f, 0.0005f});
  EXPECT_EQ(got.header.channels[0].unit, u"bar");  // the unit the information dialog proposed
  EXPECT_TRUE(std::filesystem::exists(m.r.dir / "PUMP.MWI"));
}

TEST(ReadMemory, TheVersion4CopyWhenTheOptionIsOn) {
  for (int language : {lang::English, lang::Russian}) {
    MenuBench m(sim::stativa27Bcd());
    m.r.b.language.switchTo(language, nullptr, m.r.b.log);
    m.version4 = true;
    m.r.b.ui.queueDialog(SelectSeriesDialogId, {{.kind = A::Kind::Select, .control = SelectSeriesList, .index = 2},
                                                {.kind = A::Kind::Press, .control = IdOk}});
    m.r.b.ui.queueDialog(TransferDialogId, {{.kind = A::Kind::Set, .control = TransferNameEdit, .text = u"OLD"},
                                            {.kind = A::Kind::Press, .control = IdOk}});
    m.r.b.ui.queueDialog(series::SeriesInformationDialogId, {{.kind = A::Kind::Press, .control = IdOk}});
    m.run();
    auto bytes = readFile(m.r.dir / "OLD.MWF");
    ASSERT_TRUE(bytes && bytes->size() > 8);
    if (language == lang::English) {
      EXPECT_EQ((*bytes)[4], series::kVersion4Mark);
      EXPECT_EQ(le::u16(*bytes, 8), 328 + 28 * 1);
      EXPECT_TRUE(m.r.b.shown().empty());
    } else {
      EXPECT_EQ((*bytes)[4], series::kCurrentVersionMark);  // the old layout cannot hold Russian texts
      EXPECT_EQ(m.r.b.shown(), std::vector<int>{series::kCodeRussianVersion4});
    }
    expectValues(m.r.read("OLD.MWF"), m.r.memory().series[2], {0.0005f});
  }
}

TEST(ReadMemory, CancelledSeriesInformationLeavesNoFile) {
  MenuBench m(sim::stativa27Bcd());
  m.r.b.ui.queueDialog(SelectSeriesDialogId, {{.kind = A::Kind::Select, .control = SelectSeriesList, .index = 2},
                                              {.kind = A::Kind::Press, .control = IdOk}});
  m.r.b.ui.queueDialog(TransferDialogId, {{.kind = A::Kind::Set, .control = TransferNameEdit, .text = u"GONE"},
                                          {.kind = A::Kind::Press, .control = IdOk}});
  m.r.b.ui.queueDialog(series::SeriesInformationDialogId, {{.kind = A::Kind::Press, .control = IdCancel}});
  m.run();
  EXPECT_TRUE(m.r.b.ui.failures.empty());
  EXPECT_TRUE(std::filesystem::is_empty(m.r.dir.path()));
}

TEST(ReadMemory, AllSeriesOfTheMemoryCardAreNumbered) {
  MenuBench m(sim::stativa33Card());
  m.r.b.ui.queueDialog(SelectSeriesDialogId, {{.kind = A::Kind::Press, .control = SelectAllSeries}});
  m.r.b.ui.queueFile(m.r.dir / "CARD.MWF");
  m.r.b.ui.queueDialog(TransferAllDialogId, {{.kind = A::Kind::Press, .control = IdHelp}});
  m.run();
  EXPECT_TRUE(m.r.b.ui.failures.empty());
  EXPECT_EQ(m.r.b.shown(), std::vector<int>{kReadoutEmptySeries});  // the fourth series is empty
  expectValues(m.r.read("CARD-001.MWF"), m.r.memory().series[0], {0, 0});
  expectValues(m.r.read("CARD-002.MWF"), m.r.memory().series[2], {0, 0});
  EXPECT_TRUE(std::filesystem::exists(m.r.dir / "CARD-002.MWI"));
}

TEST(ReadMemory, RefusalsBeforeTheDirectory) {
  MenuBench m(sim::stativa27Bcd());
  m.r.b.ui.queueDialog(SelectSeriesDialogId, {{.kind = A::Kind::Press, .control = SelectAllSeries}});
  m.run();  // "All series" is only for memory-card instruments
  ASSERT_EQ(m.r.b.ui.failures.size(), 1u);
  m.r.b.in.device.connected = 0;
  m.run();
  m.r.b.in.device.connected = 1;
  m.r.b.in.device.type = device::Parivo;
  m.r.b.in.readout.selected = 3;
  m.run();
  EXPECT_EQ(m.r.b.shown(), (std::vector<int>{kReadoutNotConnected, kReadoutParivo}));
  EXPECT_EQ(m.r.b.in.readout.selected, 0);
}

}  // namespace
}  // namespace korva::instrument
