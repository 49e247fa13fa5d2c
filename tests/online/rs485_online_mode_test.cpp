#include <gtest/gtest.h>

#include <filesystem>

#include "../instrument/sim_bench.h"
#include "../series/read_back.h"
#include "korva/directories.h"
#include "korva/online/online_mode.h"
#include "korva/series/series_information.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::online {
namespace {

using instrument::LinkInterface;
using instrument::testing::SimBench;
using A = DialogAction;

A set(int control, std::u16string text) { return {.kind = A::Kind::Set, .control = control, .text = std::move(text)}; }
A check(int control) { return {.kind = A::Kind::Check, .control = control}; }
A uncheck(int control) { return {.kind = A::Kind::Uncheck, .control = control}; }
A press(int control) { return {.kind = A::Kind::Press, .control = control}; }
A expect(int control, std::u16string text) { return {.kind = A::Kind::Expect, .control = control, .text = std::move(text)}; }
// Each address owns three consecutive boxes; addresses count from 1 and channels from 0. Address
// 3, channel 2 gives DisplayBusChannelFirst + 2 * 3 + 2, an offset of 8, and address 7, channel 0
// an offset of 18.
int busBox(int address, int channel) { return DisplayBusChannelFirst + (address - 1) * 3 + channel; }

// The bus window in tests: it starts the run and drives it on its 300 ms timer until the run
// asks to close, then ends it.
struct BusWindow {
  SimBench& b;
  // A copy, so that a test can still check what the window was given after the run has ended.
  OnlineDisplaySetup setup;
  int opened = 0;
  struct Sink final : OnlineRowSink {
    // The values are dropped here; tests that care about them read the recorded file instead.
    void storeRow(std::span<const float>) override { ++rows; }
    void postRows(int) override {}
    void repaintNewRows() override {}
    void closeWindow() override { ++closes; }
    int rows = 0, closes = 0;
  } sink;
  // The simulated clock moves only in this loop, 300 ms after each poll. The 2000 ticks cover 600
  // simulated seconds, ten times the one-minute recording, so a run that fails to close ends as a
  // failed check and not as a hang. If startRecording returns nonzero nothing is polled, but the
  // run is still ended.
  bool operator()(const OnlineDisplaySetup& s, OnlineRun& run) {
    ++opened;
    setup = s;
    if (run.startRecording(sink) == 0)
      for (int tick = 0; tick < 2000 && sink.closes == 0; ++tick) {
        run.poll();
        b.clock.advance(300);
      }
    run.end();
    return true;
  }
};

// Wires the command's environment to a simulated bus and a temporary data directory. env holds
// pointers to config and displayChoices and a lambda capturing this, and the window refers to b,
// so a bench has to stay where it was constructed. The constructor selects the RS-485 link but
// does not connect; each test does that itself, which lets one of them start unconnected.
struct BusCommandBench {
  SimBench b;
  test::TempDir dir;
  series::FileSelection selection;
  series::FileChoiceEnv files{b.ui, b.language, b.messages, selection};
  OnlineEnv env{files};
  OnlineState state;
  instrument::Rs485Configuration config;
  DisplayChoices choices;
  sim::Rs485BusPeer* bus = nullptr;
  BusWindow window{b};

  explicit BusCommandBench(std::vector<sim::SimInstrument> instruments) {
    b.language.switchTo(lang::English, nullptr, b.log);
    b.messages.load(dataDirectory(), lang::English);
    // Kept so that a test can limit the rows an instrument hands out and read the frames the bus
    // has taken.
    bus = &b.make(sim::Rs485BusPeer(std::move(instruments)));
    b.use(LinkInterface::Rs485);
    // Nine is the highest address these tests put on the bus.
    b.in.link.settings.highestRs485Address = 9;
    selection.dataDir = dir.path();
    // A fixed date and time keeps the recording independent of the day the tests run.
    env.now = [] { return series::RecordingDate{2026, 12, 18, 23, 30}; };
    env.rs485Config = &config;
    env.displayChoices = &choices;
    env.openWindow = [this](const OnlineDisplaySetup& s, OnlineRun& run) { return window(s, run); };
  }
  // Reads a recorded file back as one vector per row with one value per channel; the channel count
  // is stored only when the caller passes a pointer.
  std::vector<std::vector<float>> scans(const std::string& name, int* channels = nullptr) {
    series::testing::ReadBack file = series::testing::readBack(dir / name);
    if (channels) *channels = file.header.channelCount;
    // A member of a local object is not moved implicitly on return, so without std::move the rows
    // would be copied.
    return std::move(file.scans);
  }
};

// Address 3 carries two p channels and their difference, address 7 two t channels. The gap between
// the addresses shows up code that confuses an address with a position in the list.
std::vector<sim::SimInstrument> twoInstruments() {
  return {sim::parivo(3, {{.letter = 'p', .number = 1}, {.letter = 'p', .number = 2}, {.letter = 'p', .number = 3, .difference = true}}),
          sim::parivo(7, {{.letter = 't', .number = 1}, {.letter = 't', .number = 2}})};
}

TEST(Rs485OnlineForm, RowLabelsFromTheConfigurationOrTheDesignations) {
  instrument::Rs485Bus bus;
  bus.instruments = 2;
  bus.records[0].address = 3;
  // The last character of each designation is a raw number, not a digit. The label takes its
  // digits from occurrence: dp with raw number 3 but occurrence 1 becomes dp1, and T with
  // occurrence 4 becomes T4.
  bus.records[0].designations = {u"p\u0001", u"p\u0002", u"dp\u0003"};
  bus.records[0].occurrence = {1, 2, 1};
  bus.records[1].address = 7;
  bus.records[1].designations = {u"T\u0001", u"", u""};
  bus.records[1].occurrence = {4, 0, 0};
  instrument::Rs485Configuration config;
  // Stations are indexed by address minus one, so stations[2] is address 3, and channels[1] is its
  // second channel, which the chosen list below writes as {3, 2}.
  config.stations[2].channels[1] = {.variable = u"pIn", .unit = u"bar", .name = u"inlet"};
  config.stations[6].channels[0] = {.variable = u"", .unit = u"K", .name = u""};  // no variable: not taken
  // The second number is a channel bit, 1, 2 or 4, not an index. {7, 2} has an empty designation
  // and {9, 1} an address missing from the bus; both keep their row, with an empty label, so rows
  // stay parallel to the chosen channels.
  const std::vector<BusChannel> chosen = {{3, 1}, {3, 2}, {3, 4}, {7, 1}, {7, 2}, {9, 1}};
  struct Case {
    const char* what;
    bool useConfiguration;
    std::vector<ChannelEntry> rows;
    std::u16string variables;
  };
  const Case cases[] = {
      {"designations", false, {{u"p1", u""}, {u"p2", u""}, {u"dp1", u""}, {u"T4", u""}, {u"", u""}, {u"", u""}},
       u"p1p2dp1T4"},
      {"configuration where it names a variable", true,
       {{u"p1", u""}, {u"pIn", u"bar"}, {u"dp1", u""}, {u"T4", u""}, {u"", u""}, {u"", u""}}, u"p1pIndp1T4"},
  };
  for (const Case& c : cases) {
    const auto rows = busDialogRows(bus, config, c.useConfiguration, chosen);
    EXPECT_EQ(rows, c.rows) << c.what;
    EXPECT_EQ(busAvailableVariables(rows), c.variables) << c.what;
  }
  EXPECT_EQ(busAvailableVariables(std::vector<ChannelEntry>{{u"T", u""}, {u"p", u""}, {u"q2", u""}}), u"T p q2")
      << "a label of one character is followed by a blank";
}

TEST(Rs485OnlineForm, ColumnsFollowTheSlotsAndKeepTheirRowsRanges) {
  const std::vector<BusChannel> chosen = {{3, 1}, {3, 2}, {3, 4}, {7, 2}, {9, 1}};
  const std::vector<ChannelEntry> rows = {{u"p1", u"bar"}, {u"p2", u""}, {u"dp1", u""}, {u"t2", u""}, {u"Tout", u"degC"}};
  OnlineParameters p;
  // Every row gets its own range, row r running from -r to 10 * (r + 1), so a column that picked
  // up another row's range is noticed.
  for (int r = 0; r < 5; ++r) {
    p.selected[static_cast<std::size_t>(r)] = true;
    p.displayFrom[static_cast<std::size_t>(r)] = -r;
    p.displayTo[static_cast<std::size_t>(r)] = 10 * (r + 1);
  }
  p.variableMode = true;
  p.xAxisChannel = 4;
  p.intervalMs = 1000;
  p.rowLimit = 61;
  std::vector<BusSlot> slots;
  ASSERT_EQ(buildBusSlots(chosen, std::vector<bool>(5, true), p.intervalMs, slots), 0);
  const BusRunSetup s = busRunSetup(p, chosen, rows, slots, "/data/RUN.MWF");
  // Address 7 with channel 2 alone contributes no column.
  ASSERT_EQ(s.instruments.size(), 2u);
  // The three chosen bits of address 3 combined: 1 + 2 + 4 = 7.
  EXPECT_EQ(s.instruments[0].recordedMask, 7);
  EXPECT_EQ(s.instruments[1].address, 9);
  ASSERT_EQ(s.columns.size(), 4u);
  const std::u16string names[] = {u"p1", u"p2", u"dp1", u"Tout"};
  // Row 3, address 7, drops out, so column 3 comes from row 4 and must carry its range, -4 to 50.
  const int fromRow[] = {0, 1, 2, 4};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(s.columns[k].designation, names[k]) << k;
    EXPECT_EQ(s.display.displayFrom[k], -fromRow[k]) << k;
    EXPECT_EQ(s.display.displayTo[k], 10 * (fromRow[k] + 1)) << k;
  }
  EXPECT_EQ(s.columns[3].unit, u"degC");
  EXPECT_EQ(s.display.designation[3], u"Tou") << "the window's legend takes three characters";
  EXPECT_EQ(s.display.channels, 4);
  EXPECT_TRUE(s.display.variableMode);
  // The x axis was chosen as row 4 and has to be renumbered to column 3 along with the dropped
  // row.
  EXPECT_EQ(s.display.xAxisChannel, 3);
  EXPECT_EQ(s.rowLimit, 61u);
  EXPECT_EQ(s.display.fileName, u"RUN");
}

TEST(Rs485OnlineCommand, SelectionFormAndRunThroughTheCommand) {
  BusCommandBench t(twoInstruments());
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  t.config.stations[6].channels[0] = {.variable = u"tIn", .unit = u"degC", .name = u"inlet"};
  // All of address 3, and address 7's first channel; the configuration's names.
  t.b.ui.queueDialog(Rs485SelectionDialogId, {check(busBox(3, 0)), check(busBox(3, 1)), check(busBox(3, 2)),
                                              check(busBox(7, 0)), uncheck(busBox(7, 1)), check(DisplayConfigurationYes),
                                              press(IdOk)});
  // A factor below the shortest interval and a monitoring time that is no number are refused
  // as in the stream form; then one minute at 1000 ms.
  t.b.ui.queueDialog(OnlineDialogId, {expect(OnlRowCheck + 3, u"tIn"), expect(OnlVariables, u"p1p2dp1tIn"),
                                      check(OnlRowCheck + 0), check(OnlRowCheck + 1), check(OnlRowCheck + 2),
                                      check(OnlRowCheck + 3), set(OnlRowFrom + 3, u"-5"), set(OnlRowTo + 3, u"80"),
                                      set(OnlMonitoring, u"x"), set(OnlFactor, u"100"), set(OnlName, u"BUS1"),
                                      press(IdOk), set(OnlMonitoring, u"1"), press(IdOk)});
  t.b.ui.queueDialog(series::SeriesInformationDialogId, {press(IdOk)});
  t.env.files.standardDialogs = false;
  startOnlineMode(t.b.in, t.state, t.env);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // list.
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  EXPECT_EQ(t.b.shown(), std::vector<int>{kMsgBadTimes});
  ASSERT_EQ(t.window.opened, 1);
  EXPECT_EQ(t.window.setup.channels, 4);
  EXPECT_EQ(t.window.setup.designation[3], u"tIn");
  EXPECT_EQ(t.window.setup.unit[3], u"degC");
  EXPECT_EQ(t.window.setup.displayFrom[3], -5);
  EXPECT_EQ(t.window.setup.displayTo[3], 80);
  EXPECT_EQ(t.window.sink.closes, 1) << "the row limit closes the window";
  int channels = 0;
  const auto scans = t.scans("BUS1.MWF", &channels);
  ASSERT_EQ(channels, 4);
  // Sixty intervals of one second plus the row at time zero.
  ASSERT_EQ(scans.size(), 61u) << "one minute at 1000 ms";
  // The first and last rows are compared, so a row lost or repeated on the way would shift the
  // last one. Raw values count hundredths, and the third channel must equal the first minus the
  // second.
  for (std::uint32_t r : {0u, 60u}) {
    const float y1 = static_cast<float>(sim::simBusRaw(3, 0, r)) * 0.01f;
    const float y2 = static_cast<float>(sim::simBusRaw(3, 1, r)) * 0.01f;
    EXPECT_NEAR(scans[r][0], y1, 1e-3) << r;
    EXPECT_NEAR(scans[r][2], y1 - y2, 1e-3) << r;
    EXPECT_NEAR(scans[r][3], static_cast<float>(sim::simBusRaw(7, 0, r)) * 0.01f, 1e-3) << r;
  }
  EXPECT_FALSE(t.state.busy());
  EXPECT_FALSE(t.b.in.onlineActive);

  // The next start shows the kept display ranges; a run still active only beeps.
  t.b.ui.queueDialog(Rs485SelectionDialogId, {press(IdOk)});
  t.b.ui.queueDialog(OnlineDialogId, {expect(OnlRowFrom + 3, u"-5"), expect(OnlRowTo + 3, u"80"), press(IdCancel)});
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  EXPECT_EQ(t.window.opened, 1);
}

TEST(Rs485OnlineCommand, RefusalsBeforeTheSelection) {
  BusCommandBench t(twoInstruments());
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_EQ(t.b.shown(), std::vector<int>{kMsgNotConnected});
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  t.b.in.onlineActive = true;
  // Counted from here, so that only the beeps of the second start are compared.
  const int beeps = t.b.ui.beeps;
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_EQ(t.b.ui.beeps - beeps, 20);
  // Covers both starts: neither the unconnected one nor the one during an active run may reach a
  // dialog.
  EXPECT_TRUE(t.b.ui.dialogsRun.empty());
}

// The first instrument of a cycle hands out 37 rows: the others are asked for 37, the cycle adds
// 37 rows, and the next cycle asks for 100 again.
TEST(BusOnlineRun, AShortFirstAnswerSetsTheCycle) {
  BusCommandBench t(twoInstruments());
  t.bus->rowsPerAnswer[3] = 37;
  ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
  BusRunSetup setup;
  setup.instruments = {{3, 1, 1, 0}, {7, 1, 1, 1}};
  setup.columns = {{u"p1", u""}, {u"t1", u""}};
  setup.intervalMs = 10;
  setup.rowLimit = 0;
  BusWindow::Sink sink;
  BusOnlineRun run(t.b.in, setup, t.dir / "CYCLE.MWF", {});
  ASSERT_EQ(run.startRecording(sink), 0);
  // The two waiting ticks and the start broadcast; then, at 10 ms, both instruments have far
  // more than 37 rows waiting at every tick.
  for (int tick = 0; tick < 2; ++tick) {
    run.poll();
    t.b.clock.advance(300);
  }
  // At 10 ms per row, three seconds add about 300 rows, well over the 100 asked for, so the short
  // answer comes from the limit of 37 and not from a lack of data.
  t.b.clock.advance(3000);
  for (int tick = 0; tick < 8; ++tick) {
    run.poll();
    t.b.clock.advance(300);
  }
  std::vector<std::pair<int, int>> asks;  // address, rows wanted
  // Picks the row requests out of all frames taken: three bytes, O, R and the number of rows
  // wanted. They stay in the order sent, which the checks below rely on.
  for (const auto& [address, c] : t.bus->framesTaken)
    if (c.size() == 3 && c[0] == 'O' && c[1] == 'R') asks.emplace_back(address, c[2]);
  ASSERT_GE(asks.size(), 4u);
  EXPECT_EQ(asks[0], std::make_pair(3, 100));
  EXPECT_EQ(asks[1], std::make_pair(7, 37));
  EXPECT_EQ(asks[2], std::make_pair(3, 100));
  EXPECT_EQ(asks[3], std::make_pair(7, 37));
  // The total must be whole cycles of 37 rows, and 74 means at least two were completed.
  EXPECT_EQ(run.rowsReceived() % 37, 0u);
  EXPECT_GE(run.rowsReceived(), 74u);
  run.end();
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

// Below 100 ms the bus carries at most 8 instruments: the form says 26 and stays open, while
// the same channels at 100 ms, or 8 instruments at 50 ms, go on to the run.
TEST(Rs485OnlineCommand, MoreThanEightInstrumentsNeedAnIntervalOf100Ms) {
  struct Case {
    int instruments;
    const char16_t* factor;  // x 10 ms
    bool refused;
  };
  // The factor counts 10 ms units, so 5 is 50 ms and 10 is 100 ms. Nine instruments are tried on
  // both sides of the interval limit, and eight at 50 ms show that the short interval alone is not
  // refused.
  const Case cases[] = {{9, u"5", true}, {9, u"10", false}, {8, u"5", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.instruments << " instruments, factor " << toUtf8(c.factor));
    std::vector<sim::SimInstrument> bus;
    for (int a = 1; a <= c.instruments; ++a) bus.push_back(sim::parivo(static_cast<std::uint8_t>(a), {{.letter = 'p', .number = 1}}));
    BusCommandBench t(std::move(bus));
    t.b.in.device.minIntervalRs232 = 0;
    ASSERT_EQ(instrument::connectInstrument(t.b.in, false), 0);
    std::vector<A> choose;
    for (int a = 1; a <= c.instruments; ++a) choose.push_back(check(busBox(a, 0)));
    choose.push_back(press(IdOk));
    t.b.ui.queueDialog(Rs485SelectionDialogId, choose);
    std::vector<A> form;
    for (int row = 0; row < c.instruments; ++row) form.push_back(check(OnlRowCheck + row));
    for (A a : {set(OnlMonitoring, u"0"), set(OnlFactor, c.factor), set(OnlName, u"NINE"), press(IdOk)}) form.push_back(a);
    // A refused form stays open and needs a Cancel to end the script; an accepted one has already
    // closed.
    if (c.refused) form.push_back(press(IdCancel));
    t.b.ui.queueDialog(OnlineDialogId, form);
    t.env.files.standardDialogs = false;
    // Replaces the bench's polling window, as only the form's decision matters here.
    t.env.openWindow = [](const OnlineDisplaySetup&, OnlineRun&) { return true; };  // the run is not started
    startOnlineMode(t.b.in, t.state, t.env);
    EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
    EXPECT_EQ(t.b.shown(), c.refused ? std::vector<int>{26} : std::vector<int>{});
    // The run object exists exactly when the form was accepted, even though the window never
    // started it.
    EXPECT_EQ(t.state.busRun != nullptr, !c.refused);
    // The replaced window never calls end() on the run, so the run and the active flag are cleared
    // by hand before the bench is destroyed.
    t.state.busRun.reset();
    t.b.in.onlineActive = false;
  }
}

}  // namespace
}  // namespace korva::online
