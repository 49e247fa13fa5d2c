/*
 * Tests the online stream in layers: the bytes of the start command, the channel list in both
 * layouts, the checks that turn dialog texts into parameters, the saved configuration image, and
 * then whole recordings against simulated instruments. For a recording, RunBench connects and
 * reads the channel list, parameters() turns positions and texts into checked settings, and
 * OnlineRecording gets them with hooks that stand in for the user. drive() polls the run and
 * stores the rows announced to CountingSink, moving the simulated clock. end() has to come before
 * the file is read back, because during the run the header still says 0 scans.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "../instrument/sim_bench.h"
#include "../series/read_back.h"
#include "korva/le.h"
#include "korva/online/online_parameters.h"
#include "korva/online/online_recording.h"
#include "korva/series/information_file.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::online {
namespace {

using instrument::DeviceInfo;
using instrument::LinkInterface;
using instrument::testing::ScriptPeer;
using instrument::testing::SimBench;

DeviceInfo shortStativa27() {
  DeviceInfo d;
  instrument::applyShortIdentification(d, std::vector<std::uint8_t>{'r', 0x15, 0});
  return d;
}

// Encodes an identification and lets applyLongIdentification() fill the device, so the derived
// fields agree with each other. The channel total is ad plus frequency: 16 and 4 make 20, which
// needs the four-byte mask.
DeviceInfo longDevice(std::uint16_t type, std::uint8_t ad, std::uint8_t frequency) {
  sim::LongIdentification id{.type = type, .version = 0x2100, .valueFormat = 2, .adChannels = ad,
                             .frequencyChannels = frequency, .minIntervalRs232 = 20, .name = "Long"};
  DeviceInfo d;
  instrument::applyLongIdentification(d, sim::encodeLongIdentification(id), instrument::NameLimitSerial);
  return d;
}

TEST(StartCommand, FieldsOfEveryInstrumentKind) {
  struct Case {
    const char* what;
    DeviceInfo device;
    std::uint32_t mask, interval, rows;
    std::vector<std::uint8_t> bytes;
  };
  const std::vector<std::uint8_t> zeros(8, 0);
  auto with = [&](std::vector<std::uint8_t> head) {
    head.insert(head.end(), zeros.begin(), zeros.end());
    return head;
  };
  // Numbers go out low byte first: 601 rows are 0x0259, so 0x59, 0x02; 70000 rows need the u32
  // field, 0x00011170. A row count of 0 stands for an endless run. With extended identification
  // the interval is sent in ms as it is, 250 as 250.
  const Case cases[] = {
      // 100 ms on an instrument without extended identification goes out as 10.
      {"short identification", shortStativa27(), 0x0F, 100, 601, with({'S', 0x0F, 0, 10, 0, 0x59, 0x02})},
      {"endless run", shortStativa27(), 0x03, 100, 0, with({'S', 0x03, 0, 10, 0, 0, 0})},
      {"20 channels: four mask bytes", longDevice(0x0027, 16, 4), 0x80001, 250, 7,
       with({'S', 0x01, 0x00, 0x08, 0x00, 250, 0, 7, 0})},
      {"Stativa 43: u32 fields and the mode", longDevice(instrument::device::Stativa43, 8, 2), 0x101, 5, 70000,
       with({'S', 0x01, 0x01, 5, 0, 0, 0, 0x70, 0x11, 0x01, 0, 'A'})},
  };
  for (const Case& c : cases) {
    instrument::CommandBuffer buffer{};
    int n = encodeStartCommand(c.device, c.mask, c.interval, c.rows, buffer);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + n), c.bytes) << c.what;
  }
}

TEST(ChannelList, BothLayoutsAndTheirCharacters) {
  // Extended: NUL-terminated designations (0xD9 is eta) and units (0xF8 the degree sign).
  DeviceInfo ext = longDevice(instrument::device::Stativa43, 8, 2);
  // Each entry is a designation and a unit, each closed by NUL. dp1 has no unit, so two NULs
  // follow it. Designations are padded to three characters, hence "p1 ".
  std::vector<std::uint8_t> a = {'p', '1', 0, 'b', 'a', 'r', 0, 'd', 'p', '1', 0, 0, 0xD9, '2', 0, 0xF8, 'C', 0};
  auto list = parseChannelList(ext, a);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (ChannelEntry{u"p1 ", u"bar"}));
  EXPECT_EQ(list[1], (ChannelEntry{u"dp1", u""}));
  EXPECT_EQ(list[2], (ChannelEntry{u"\u03B72 ", u"\u00B0C"}));
  // Two bytes: 0xC8 becomes 0xDE, a blank number is 1, a number above '9' is 1 and that minus 10.
  DeviceInfo old = shortStativa27();
  // Pairs of letter and number without units. ':' is the character after '9', 10 counted from '0',
  // so T becomes T10. The last pair has lost its number byte and gets 1 like a blank one.
  std::vector<std::uint8_t> b = {'p', '2', 0xC8, ' ', 'T', ':', 'Q'};
  list = parseChannelList(old, b);
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0].designation, u"p2 ");
  EXPECT_EQ(list[1].designation, u"\u00DE1 ");
  EXPECT_EQ(list[2].designation, u"T10");
  EXPECT_EQ(list[3].designation, u"Q1 ");  // cut short: the number is missing
  EXPECT_TRUE(list[0].unit.empty());
  // Two blanks separate the entries, padding is dropped, and an empty unit gets no brackets.
  EXPECT_EQ(availableVariables(parseChannelList(ext, a)), u"p1 [bar]  dp1  \u03B72 [\u00B0C]");
}

struct CheckCase {
  const char* what;
  std::vector<int> selected;
  std::u16string minutes, factor;
  bool variable = false;
  int xAxis = 0;
  int expected;
};

TEST(ParameterChecks, InTheirOrder) {
  DeviceInfo d = shortStativa27();  // minimum interval 50 ms, factor x 10 ms, u16 row limit
  std::vector<ChannelEntry> list;
  for (int i = 0; i < 16; ++i) list.push_back({format(u"p%d", i + 1), u""});
  list[5].designation = u"-  ";
  // 1000 minutes at 50 ms would be 1200001 rows, far above 65535. A day at 1320 ms is 86400000 /
  // 1320 = 65454 whole intervals and one row more, which just fits.
  const CheckCase cases[] = {
      {"variable mode without its channel", {0, 1}, u"1", u"5", true, 2, kMsgVariableMode},
      {"monitoring time above a day", {0}, u"1441", u"5", false, 0, kMsgBadTimes},
      {"monitoring time not a number", {0}, u"1x", u"5", false, 0, kMsgBadTimes},
      {"factor 0", {0}, u"1", u"0", false, 0, kMsgBadTimes},
      {"factor 251", {0}, u"1", u"251", false, 0, kMsgBadTimes},
      {"40 ms below the minimum", {0}, u"1", u"4", false, 0, kMsgIntervalTooShort},
      {"13 channels", {0, 1, 2, 3, 4, 6, 7, 8, 9, 10, 11, 12, 13}, u"1", u"5", false, 0, kMsgTooManyChannels},
      {"none", {}, u"1", u"5", false, 0, kMsgNoChannel},
      {"a row without designation is never recorded", {5}, u"1", u"5", false, 0, kMsgNoChannel},
      {"variable mode with one channel", {2}, u"1", u"5", true, 2, kMsgVariableMode},
      {"more than 65535 rows", {0}, u"1000", u"5", false, 0, kMsgRowLimit},
      {"a day at 1.32 s", {0}, u"1440", u"132", false, 0, 0},
  };
  for (const CheckCase& c : cases) {
    OnlineParameters p;
    for (int s : c.selected) p.selected[static_cast<std::size_t>(s)] = true;
    p.variableMode = c.variable;
    p.xAxisChannel = c.xAxis;
    CheckInput in{.device = d, .via = LinkInterface::Rs232, .list = list, .rows = 16, .monitoringText = c.minutes,
                  .factorText = c.factor};
    EXPECT_EQ(checkOnlineParameters(in, p), c.expected) << c.what;
  }
  // The name step comes after the x axis and before the numbers.
  OnlineParameters p;
  p.selected[0] = p.selected[3] = p.selected[9] = true;
  int named = 0;
  // The factor "x" is invalid, yet 91 comes back: the name step ran first and its nonzero result
  // is returned as it is.
  CheckInput in{.device = d, .via = LinkInterface::Rs232, .list = list, .rows = 16, .monitoringText = u"99",
                .factorText = u"x", .checkName = [&] { return ++named, 91; }};
  EXPECT_EQ(checkOnlineParameters(in, p), 91);
  in.checkName = [&] { return ++named, 0; };
  in.factorText = u"10";
  ASSERT_EQ(checkOnlineParameters(in, p), 0);
  EXPECT_EQ(named, 2);
  EXPECT_EQ(p.intervalMs, 100u);
  // 99 minutes at 100 ms are 59400 intervals plus the first row. The mask below has one bit per
  // list position: 1 + 8 + 512 = 0x209.
  EXPECT_EQ(p.rowLimit, 99u * 600 + 1);
  EXPECT_EQ(p.mask, 0x209u);
  EXPECT_EQ(p.positions, (std::vector<int>{0, 3, 9}));
  // Three channels of 3 bytes each.
  EXPECT_EQ(p.bytesPerRow(), 9);
}

TEST(ParameterChecks, FastOnlineNeedsItsMonitoringTimeAndTheReadyAnswer) {
  DeviceInfo d = longDevice(instrument::device::Stativa43, 8, 2);
  d.minIntervalUsb = 1;
  d.featureFlags |= 0x10;
  std::vector<ChannelEntry> list;
  for (int i = 0; i < 10; ++i) list.push_back({format(u"p%d", i + 1), u"bar"});
  struct Case {
    int channels;
    std::u16string minutes, factor;
    int ready;
    int expected;
  };
  // 4 channels at 1 ms: at most floor(floor(floor(2000000 / 4) / 1000) / 60) x 1 = 8 minutes.
  const Case cases[] = {{4, u"0", u"1", 0, kMsgMonitoringTooLong}, {4, u"9", u"1", 0, kMsgMonitoringTooLong},
                        {4, u"8", u"1", 0, 0},   {4, u"8", u"1", 1, kMsgNotReady},
                        {3, u"0", u"1", 0, 0},   {7, u"5", u"2", 0, 0},
                        {10, u"10", u"3", 0, kMsgMonitoringTooLong}, {10, u"9", u"10", 1, 0}};
  for (const Case& c : cases) {
    OnlineParameters p;
    for (int i = 0; i < c.channels; ++i) p.selected[static_cast<std::size_t>(i)] = true;
    int asked = 0;
    CheckInput in{.device = d, .via = LinkInterface::Usb, .list = list, .rows = 10, .monitoringText = c.minutes,
                  .factorText = c.factor, .askReady = [&] { return ++asked, c.ready ? kMsgNotReady : 0; }};
    EXPECT_EQ(checkOnlineParameters(in, p), c.expected) << c.channels << " channels, " << toUtf8(c.factor) << " ms";
    // The instrument is asked only for a fast stream, and only after the monitoring time has
    // passed its check.
    EXPECT_EQ(asked > 0, p.fast && c.expected != kMsgMonitoringTooLong) << c.channels;
  }
}

TEST(OnlFile, SixChannelsLoadedForFour) {
  OnlineParameters saved;
  saved.scanFactor = 25;
  saved.monitoringTime = 90;
  saved.variableMode = true;
  saved.xAxisChannel = 1;
  saved.grid = saved.zeroLine = true;
  for (int i = 0; i < 6; ++i) {
    saved.selected[static_cast<std::size_t>(i)] = true;
    saved.displayFrom[static_cast<std::size_t>(i)] = -10 * (i + 1);
    saved.displayTo[static_cast<std::size_t>(i)] = 1000 + i;
  }
  auto image = encodeOnl(saved);
  EXPECT_EQ(le::u32(image, 8), 1269u);
  // The image has one selection byte for each of 48 channels from offset 38, then from offset 86
  // pairs of i32, lower and upper display limit, 8 bytes a channel. Channel 5 saved -10 * 6 = -60.
  EXPECT_EQ(image[38 + 5], 1);
  EXPECT_EQ(image[38 + 6], 0);
  EXPECT_EQ(le::i32(image, 86 + 8 * 5), -60);
  EXPECT_EQ(le::i32(image, 90 + 8 * 47), 100);  // unused entries 0 and 100

  OnlineParameters loaded;
  ASSERT_TRUE(decodeOnl(image, 4, loaded));
  EXPECT_EQ(loaded.scanFactor, 25);
  EXPECT_EQ(loaded.monitoringTime, 90);
  EXPECT_TRUE(loaded.variableMode);
  EXPECT_EQ(loaded.xAxisChannel, 1);
  EXPECT_TRUE(loaded.grid && loaded.zeroLine && !loaded.scale && !loaded.showValues);
  // Six channels were saved but only four asked for: entries 4 and 5 are left out, and the loaded
  // object has false, 0 and 100 there.
  for (int i = 0; i < 6; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_EQ(loaded.selected[k], i < 4) << i;
    EXPECT_EQ(loaded.displayFrom[k], i < 4 ? -10 * (i + 1) : 0) << i;
    EXPECT_EQ(loaded.displayTo[k], i < 4 ? 1000 + i : 100) << i;
  }
  // An image even one byte short is refused.
  EXPECT_FALSE(decodeOnl(std::span(image).first(kOnlFileSize - 1), 4, loaded));
}

// The window's side in tests: rows counted, posted commands answered after the poll.
struct CountingSink final : OnlineRowSink {
  void storeRow(std::span<const float> values) override { rows.emplace_back(values.begin(), values.end()); }
  void postRows(int command) override {
    commands.insert(command);
    ++posted;
  }
  void repaintNewRows() override {}
  void closeWindow() override { ++closeRequests; }
  std::vector<std::vector<float>> rows;
  int posted = 0;
  int closeRequests = 0;
  std::set<int> commands;  // the row commands posted
};

// A connected instrument, the sink and the hooks for one recording. errors collects the message
// numbers that the run reports, and confirm decides whether the information step is accepted. The
// hooks keep a pointer to the bench, so the recording is declared after it and goes first.
struct RunBench {
  SimBench b;
  test::TempDir dir;
  CountingSink sink;
  std::vector<int> errors;
  std::vector<ChannelEntry> list;
  int informed = 0;
  bool confirm = true;

  // The test sets up its simulated peer before this call. ASSERT_EQ needs a function returning
  // void. The channel list is read here because parameters() and the recording both take it.
  void connect(LinkInterface via) {
    b.language.switchTo(lang::English, nullptr, b.log);
    if (via == LinkInterface::TcpIp) b.useTcp();
    else b.use(via);
    ASSERT_EQ(instrument::connectInstrument(b.in, false), 0);
    ASSERT_EQ(readChannelList(b.in, list), 0);
  }
  RecordingHooks hooks() {
    RecordingHooks h;
    h.showError = [this](int m) { errors.push_back(m); };
    // Stands in for the information dialog: it may still change the header, and the comment set
    // here is later found in the file. -1 means cancelled, upon which the recording deletes its
    // file.
    h.information = [this](series::SeriesHeader& header) {
      ++informed;
      header.comment = u"pump test";
      return confirm ? 0 : -1;
    };
    h.now = [] { return series::RecordingDate{2026, 12, 18, 23, 30}; };
    return h;
  }
  OnlineParameters parameters(std::vector<int> positions, std::u16string minutes, std::u16string factor) {
    OnlineParameters p;
    for (int s : positions) p.selected[static_cast<std::size_t>(s)] = true;
    CheckInput in{.device = b.in.device, .via = b.in.link.settings.linkInterface(), .list = list,
                  .rows = dialogChannelCount(b.in.device), .monitoringText = minutes, .factorText = factor,
                  .askReady = [this] {
                    // The ready question of fast online: an answer of more than two bytes with 0
                    // in the second means ready, anything else becomes kMsgNotReady.
                    b.in.link.command[0] = 'P', b.in.link.command[1] = 'S', b.in.link.command[2] = 'Z';
                    int r = b.in.link.transact(3, 2000);
                    return r > 2 && b.in.link.answer[1] == 0 ? 0 : kMsgNotReady;
                  }};
    EXPECT_EQ(checkOnlineParameters(in, p), 0);
    return p;
  }
  // Drives the run as the window's timer does, for at most `ms` of protocol time.
  void drive(OnlineRecording& run, std::uint64_t ms) {
    // The wait between polls depends on the interface. until is counted from now, so a test can
    // drive a run in several stretches and look at the file in between.
    const std::uint32_t period = pollPeriodMs(b.in.link.settings.linkInterface());
    const std::uint64_t until = b.clock.ticks() + ms;
    while (run.active() && b.clock.ticks() < until) {
      run.poll();
      // posted only grows, so storeRows() is called in each round after the first row and has to
      // cope with finding nothing new.
      if (sink.posted) run.storeRows(kRowCommand);
      b.clock.sleep(period);
    }
  }
  series::testing::ReadBack read(const std::filesystem::path& path) { return series::testing::readBack(path); }
};

TEST(OnlineRun, OneMinuteOfFourChannelsAt100MsOverEveryLine) {
  for (LinkInterface via : {LinkInterface::Rs232, LinkInterface::TcpIp}) {
    SCOPED_TRACE(static_cast<int>(via));
    RunBench t;
    auto& peer = via == LinkInterface::TcpIp
                     ? static_cast<sim::Peer&>(t.b.make(sim::TcpGatewayPeer(sim::stativa27Online(), "secret1")))
                     : static_cast<sim::Peer&>(t.b.make(sim::Rs232Peer(sim::stativa27Online())));
    t.b.in.link.settings.tcpPassword = u"secret1";
    t.connect(via);
    ASSERT_EQ(t.list.size(), 6u);
    EXPECT_EQ(t.list[2].designation, u"T1 ");
    OnlineParameters p = t.parameters({0, 1, 3, 5}, u"1", u"10");
    ASSERT_EQ(p.rowLimit, 601u);
    const auto path = t.dir / "RUN.MWF";
    OnlineRecording run(t.b.in, p, t.list, path, t.hooks());
    ASSERT_EQ(run.startRecording(t.sink), 0);
    t.drive(run, 30000);
    // Half way: the file holds what came, and its header says 0 scans.
    std::ifstream raw(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), series::kHeaderImageSize);
    auto half = series::decodeSeriesHeader(std::span<const std::uint8_t, series::kHeaderImageSize>(bytes.data(), series::kHeaderImageSize));
    EXPECT_EQ(half.scanCount, 0u);
    // 30 s at 100 ms are about 300 rows. Up to 50 may still wait to be written, so at least 250
    // rows of four floats, 16 bytes each, are asked of the file.
    EXPECT_GE(bytes.size(), series::currentHeaderLength(4) + 250u * 16);
    // 70 s altogether, more than the minute, so the run has to stop by itself at the row limit.
    t.drive(run, 40000);
    EXPECT_TRUE(run.limitReached());
    EXPECT_FALSE(run.active());
    EXPECT_EQ(t.sink.closeRequests, 1);  // the row limit closes the window
    run.end();
    EXPECT_EQ(run.rowsStored(), 601u);
    EXPECT_EQ(t.sink.posted, 601);
    EXPECT_EQ(t.sink.commands, std::set<int>{kRowCommand});
    auto got = t.read(path);
    EXPECT_EQ(got.header.scanCount, 601u);
    EXPECT_EQ(got.header.scanInterval, 100u);
    EXPECT_EQ(got.header.comment, u"pump test");
    ASSERT_EQ(got.scans.size(), 601u);
    const int positions[] = {0, 1, 3, 5};
    for (std::size_t r = 0; r < 601; ++r)
      for (std::size_t c = 0; c < 4; ++c) {
        ASSERT_EQ(got.scans[r][c], sim::streamValue(positions[c], r)) << "row " << r << " channel " << c;
        ASSERT_EQ(t.sink.rows[r][c], got.scans[r][c]);
      }
    EXPECT_EQ(series::channelDesignation(got.header.channels[2]), u"T2");
    // sourcePosition counts from 1, so list position 5 is stored as 6.
    EXPECT_EQ(got.header.channels[3].sourcePosition, 6);
    // The stream was started once, with the row limit, and stopped with "B".
    const auto& commands = peer.stats.commands;
    auto s = std::find_if(commands.begin(), commands.end(), [](const auto& c) { return !c.empty() && c[0] == 'S'; });
    ASSERT_NE(s, commands.end());
    // 'S', two mask bytes and two interval bytes come first, so the row count starts at byte 5.
    EXPECT_EQ(le::u16(*s, 5), 601u);
    // Over RS232 "B" has to be the last command; over TCP/IP others may follow, and there it only
    // has to occur.
    EXPECT_EQ(commands.back() == std::vector<std::uint8_t>{'B'} || via == LinkInterface::TcpIp, true);
    EXPECT_NE(std::find(commands.begin(), commands.end(), std::vector<std::uint8_t>{'B'}), commands.end());
    auto info = series::readInformationFile(t.dir / "RUN.MWI");
    ASSERT_TRUE(info);
    EXPECT_NE(info->find(u"Online"), std::u16string::npos);
    EXPECT_TRUE(t.errors.empty());
    EXPECT_FALSE(t.b.in.onlineActive);
  }
}

TEST(OnlineRun, WithoutMonitoringTimeItRunsUntilEnded) {
  RunBench t;
  auto& peer = t.b.make(sim::Rs232Peer(sim::stativa27Online()));
  t.connect(LinkInterface::Rs232);
  OnlineParameters p = t.parameters({0}, u"0", u"5");
  EXPECT_EQ(p.rowLimit, 0u);
  OnlineRecording run(t.b.in, p, t.list, t.dir / "LONG.MWF", t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 130000);
  EXPECT_TRUE(run.active());
  // 130 s of 50 ms rows are 2600; the bound leaves 100 for rows still on their way.
  EXPECT_GE(run.rowsStored(), 2500u);  // more than two minutes of 50 ms rows
  run.end();
  EXPECT_FALSE(peer.instrument().stream.running);
  auto got = t.read(t.dir / "LONG.MWF");
  EXPECT_EQ(got.header.scanCount, run.rowsStored());
  EXPECT_EQ(le::u16(peer.instrument().stream.starts.at(0), 5), 0u);
}

TEST(OnlineRun, ThreeRowsInOneFramePostThreeRowsAndTheRingNeverDropsRows) {
  RunBench t;
  auto& peer = t.b.make(sim::Rs232Peer(sim::stativa27Online()));
  t.connect(LinkInterface::Rs232);
  OnlineParameters p = t.parameters({0, 1, 2, 3}, u"0", u"20");
  // Frames of 3 rows (36 payload bytes), then of 120 rows: more than the ring holds.
  peer.instrument().online->rowsPerFrame = 3;
  OnlineRecording run(t.b.in, p, t.list, t.dir / "F.MWF", t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 600);  // the first frame: rows 0..2 at 0, 200 and 400 ms
  EXPECT_EQ(t.sink.posted, 3);
  EXPECT_EQ(run.rowsStored(), 3u);
  peer.instrument().online->rowsPerFrame = 120;
  peer.instrument().stream.perFrame = 120;
  t.drive(run, 60000);
  run.end();
  auto got = t.read(t.dir / "F.MWF");
  // 3 rows from the first frame and two whole frames of 120; a third would need 72 s.
  ASSERT_GE(got.scans.size(), 243u);
  // The simulated values follow the row number, so one dropped row would shift all that come after
  // it.
  for (std::size_t r = 0; r < got.scans.size(); ++r)
    ASSERT_EQ(got.scans[r][3], sim::streamValue(3, r)) << r;
}

TEST(OnlineRun, RowsAreDurableEvery50RowsOrEverySecond) {
  struct Case {
    const char* what;
    bool wide;            // the Stativa 43, whose factor counts 1 ms
    const char* factor;
    std::uint32_t minimumMs;
  };
  // 5 ms rows reach 50 long before a second is over; 2.5 s rows each wait at most a second.
  const Case cases[] = {{"5 ms", true, "5", 5}, {"100 ms", false, "10", 50}, {"2.5 s", false, "250", 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunBench t;
    t.b.make(sim::Rs232Peer(c.wide ? sim::stativa43Long() : sim::stativa27Online()));
    t.connect(LinkInterface::Rs232);
    t.b.in.device.minIntervalRs232 = static_cast<std::uint8_t>(c.minimumMs);
    OnlineParameters p = t.parameters({0, 1}, u"0", fromUtf8(c.factor));
    const auto path = t.dir / "D.MWF";
    OnlineRecording run(t.b.in, p, t.list, path, t.hooks());
    ASSERT_EQ(run.startRecording(t.sink), 0);
    // Right after the start the file holds the header alone. Each row then adds two floats, 8
    // bytes, so the file size tells how many rows are on disk.
    const auto header = std::filesystem::file_size(path);
    const std::uint64_t start = t.b.clock.ticks();
    std::uint32_t durableSeen = 0;
    while (t.b.clock.ticks() - start < 12000) {
      t.drive(run, 10);
      const std::uint32_t stored = run.rowsStored(), durable = run.rowsDurable();
      ASSERT_EQ((std::filesystem::file_size(path) - header) / 8, durable);
      ASSERT_LE(stored - durable, 50u);
      if (durable < stored) {
        // The oldest row not yet on disk came less than a second and a poll ago.
        const std::uint64_t came = start + static_cast<std::uint64_t>(durable) * p.intervalMs;
        // Rows count from 0, so durable is also the number of the first row still waiting. The 250
        // ms are the slack for the poll.
        ASSERT_LT(t.b.clock.ticks() - came, 1000u + 250u) << "row " << durable;
      }
      durableSeen = durable;
    }
    const std::uint32_t rows = 12000 / p.intervalMs;
    // Up to a second of rows may be missing at the end, but not more than 50: of 2400 rows at 5 ms
    // 50, of 120 at 100 ms 11, and of 4 at 2.5 s 1.
    EXPECT_GE(durableSeen, rows - std::min(50u, 1000 / p.intervalMs + 1));
    run.end();
  }
}

TEST(OnlineRun, CancelledInformationDeletesTheFileAndTheStartIsSentTwice) {
  RunBench t;
  auto& peer = t.b.make(sim::Rs232Peer(sim::stativa27Online()));
  t.connect(LinkInterface::Rs232);
  OnlineParameters p = t.parameters({4}, u"1", u"10");
  t.confirm = false;
  const auto path = t.dir / "GONE.MWF";
  {
    OnlineRecording run(t.b.in, p, t.list, path, t.hooks());
    peer.faults.nakCommands = 1.0;  // "S" is refused twice: no run
    EXPECT_EQ(run.startRecording(t.sink), kMsgNotReady);
    EXPECT_FALSE(std::filesystem::exists(path));
    peer.faults.nakCommands = 0;
  }
  OnlineRecording run(t.b.in, p, t.list, path, t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 3000);
  run.end();
  run.end();  // a second close of the window does nothing more
  // One question in all: the refused start asked nothing, and the second end() did not ask again.
  EXPECT_EQ(t.informed, 1);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_FALSE(std::filesystem::exists(t.dir / "GONE.MWI"));
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

TEST(OnlineRun, TheVersion4OptionRewritesTheFinishedFile) {
  RunBench t;
  t.b.make(sim::Rs232Peer(sim::stativa27Online()));
  t.connect(LinkInterface::Rs232);
  OnlineParameters p = t.parameters({0, 2}, u"0", u"10");
  RecordingHooks hooks = t.hooks();
  hooks.version4Copy = true;
  const auto path = t.dir / "V4.MWF";
  OnlineRecording run(t.b.in, p, t.list, path, hooks);
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 2000);
  run.end();
  series::SeriesReader r;
  ASSERT_EQ(series::openSeries(r, path), 0);
  // The reader recognises the finished file as Win34, and the count shows that no row was lost in
  // the rewriting.
  EXPECT_EQ(r.layout, series::Layout::Win34);
  EXPECT_EQ(r.scanCount, run.rowsStored());
  EXPECT_TRUE(t.errors.empty());
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

TEST(OnlineRun, TwentyChannelsStreamWithAFourByteMask) {
  sim::SimInstrument twenty;
  twenty.identification = sim::encodeLongIdentification({.type = 0x0027, .version = 0x2400, .valueFormat = 2,
                                                         .addressWidth = 4, .featureFlags = 1, .adChannels = 16, .frequencyChannels = 4,
                                                         .minIntervalRs232 = 20, .name = "Twenty"});
  twenty.owner = "Lab";
  sim::SimOnline o;
  for (int i = 0; i < 16; ++i) o.channels.push_back({"p" + std::to_string(i + 1), "bar"});
  for (int i = 0; i < 4; ++i) o.channels.push_back({"f" + std::to_string(i + 1), "Hz"});
  o.valueFormat = 2;
  // Makes the simulator work with four mask bytes, in step with the 20 channels of the
  // identification.
  o.maskHigh = true;
  twenty.online = o;
  RunBench t;
  auto& peer = t.b.make(sim::Rs232Peer(std::move(twenty)));
  t.connect(LinkInterface::Rs232);
  ASSERT_EQ(t.b.in.device.channelTotal, 20);
  ASSERT_EQ(t.list.size(), 20u);
  EXPECT_EQ(dialogChannelCount(t.b.in.device), 20);
  // Two of the three positions lie above 15, so they need the upper half of the mask: 0x2 +
  // 0x20000 + 0x80000 = 0xA0002.
  OnlineParameters p = t.parameters({1, 17, 19}, u"1", u"10");
  EXPECT_EQ(p.mask, 0xA0002u);
  OnlineRecording run(t.b.in, p, t.list, t.dir / "T20.MWF", t.hooks());
  ASSERT_EQ(run.startRecording(t.sink), 0);
  t.drive(run, 70000);
  run.end();
  // 'S', four mask bytes, 100 ms as it is (extended identification), 601 rows, eight zeros.
  const auto& start = peer.instrument().stream.starts.at(0);
  EXPECT_EQ(start, (std::vector<std::uint8_t>{'S', 0x02, 0x00, 0x0A, 0x00, 100, 0, 0x59, 0x02, 0, 0, 0, 0, 0, 0, 0, 0}));
  auto got = t.read(t.dir / "T20.MWF");
  ASSERT_EQ(got.scans.size(), 601u);
  const int positions[] = {1, 17, 19};
  for (std::size_t r = 0; r < got.scans.size(); ++r)
    for (std::size_t c = 0; c < 3; ++c) ASSERT_EQ(got.scans[r][c], sim::streamValue(positions[c], r)) << r;
  // List position 17 is the second of the four Hz channels that follow the 16 in bar, position 19
  // the fourth.
  EXPECT_EQ(got.header.channels[1].unit, u"Hz");
  EXPECT_EQ(series::channelDesignation(got.header.channels[2]), u"f4");
}

}  // namespace
}  // namespace korva::online

#include <chrono>
#include <thread>

#include "korva/instrument/usb.h"
#include "korva/sim/usb.h"

namespace korva::online {
namespace {

TEST(OnlineRun, OverUsbTheFastAndThePolledStream) {
  struct Case {
    const char* what;
    const char16_t* factor;  // x 1 ms on the Stativa 43
    std::uint32_t rows;      // a minute's
    bool fast;
  };
  // A minute at 5 ms is 12000 intervals and the first row, at 20 ms 3000 and one.
  const Case cases[] = {{"fast stream at 5 ms", u"5", 12001, true}, {"polled stream at 20 ms", u"20", 3001, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunBench t;
    auto bus = std::make_shared<sim::SimUsbBus>();
    sim::SimUsbInstrument device(sim::stativa43Long(), t.b.clock, "Stativa 43 USB", "SN1");
    bus->present.push_back(&device);
    t.b.in.link.devices.usbBus = bus;
    t.connect(LinkInterface::Usb);
    // A short timeout lets a read without data return soon, as the reading thread waits in real
    // time.
    t.b.in.link.usb()->timing.bulkTimeoutMs = 20;
    if (c.fast) t.b.in.device.featureFlags |= 0x10;  // fast online: the thread reads the bulk endpoint
    ASSERT_EQ(t.list.size(), device.channels.size());
    OnlineParameters p = t.parameters({0, 3, 8}, u"1", c.factor);
    ASSERT_EQ(p.rowLimit, c.rows);
    const auto path = t.dir / "USB.MWF";
    OnlineRecording run(t.b.in, p, t.list, path, t.hooks());
    ASSERT_EQ(run.startRecording(t.sink), 0);
    // The rounds move the bench clock, but the fast stream has a thread of its own that runs in
    // real time. The limit is therefore in real seconds, and each round gives the thread 1 ms to
    // run.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (run.active() && std::chrono::steady_clock::now() < until) {
      run.poll();
      // The fast stream posts kRowBlockCommand and the polled one kRowCommand, so storeRows() gets
      // back the command that was posted.
      for (int command : t.sink.commands) run.storeRows(command);
      t.b.clock.sleep(10);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(run.limitReached());
    EXPECT_EQ(t.sink.commands, std::set<int>{c.fast ? kRowBlockCommand : kRowCommand});
    run.end();
    EXPECT_FALSE(device.streaming());
    EXPECT_GE(device.stats().breaks, 1);
    auto got = t.read(path);
    ASSERT_EQ(got.scans.size(), c.rows);
    EXPECT_EQ(got.header.scanCount, c.rows);
    const int positions[] = {0, 3, 8};
    for (std::size_t r = 0; r < got.scans.size(); ++r)
      for (std::size_t k = 0; k < 3; ++k) {
        const int ch = positions[k];
        // The two streams have different simulated values. Polled, row 107 of position 3 is 7 +
        // 0.75 = 7.75, the same as row 7.
        const float want = c.fast ? sim::SimUsbInstrument::streamValue(r, ch)
                                  : static_cast<float>(r % 100) + static_cast<float>(ch % 4) * 0.25f;
        ASSERT_EQ(got.scans[r][k], want) << "row " << r << " channel " << ch;
      }
    EXPECT_TRUE(t.errors.empty());
  }
}

}  // namespace
}  // namespace korva::online
