/*
 * Runs the measure and online commands from start to finished file, with their dialogs answered
 * from a queue and a simulated instrument on the line. A test typically builds a CommandBench,
 * connects, queues the dialog scripts, and then calls startMeasure() or startOnlineMode().
 * Afterwards it looks at the recorded messages and script failures, at what the instrument
 * received or at the files in a temporary directory. The online command also needs a window, for
 * which DrivingWindow polls the run until it stops. The parsing of the measure inputs is tested
 * apart, without a bench.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "../instrument/sim_bench.h"
#include "../series/read_back.h"
#include "korva/directories.h"
#include "korva/files.h"
#include "korva/series/series_information.h"
#include "korva/online/online_mode.h"
#include "korva/series/information_file.h"
#include "korva/series/series_reader.h"
#include "korva/sim/instruments.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::online {
namespace {

using instrument::LinkInterface;
using instrument::testing::SimBench;
using A = DialogAction;

// set, check, press and expect each build one step of a dialog script; the steps run in the order
// queued, and the tests look at ui.failures afterwards for expectations that did not hold.
A set(int control, std::u16string text) { return {.kind = A::Kind::Set, .control = control, .text = std::move(text)}; }
A check(int control) { return {.kind = A::Kind::Check, .control = control}; }
A press(int control) { return {.kind = A::Kind::Press, .control = control}; }
A expect(int control, std::u16string text) {
  return {.kind = A::Kind::Expect, .control = control, .text = std::move(text)};
}

TEST(MeasureInput, VariablesAndRate) {
  std::vector<ChannelEntry> list = {{u"p1 ", u""}, {u"dp1", u""}, {u"-  ", u""}, {u"T2 ", u""}, {u"\u00E4Q1", u""}};
  struct Case {
    std::u16string text;
    std::optional<std::vector<int>> positions;
  };
  // Results are list positions in list order without repeats: "T2, p1 ,T2" gives 0 and 3. "?"
  // takes every entry except the one named "-", position 2. One unknown or empty name refuses the
  // whole input.
  const Case cases[] = {{u"?", std::vector<int>{0, 1, 3, 4}},
                        {u" T2, p1 ,T2", std::vector<int>{0, 3}},
                        {u"dp1,\u00E4Q1", std::vector<int>{1, 4}},
                        {u"p1,p9", std::nullopt},
                        {u"p1,,T2", std::nullopt},
                        {u"1p", std::nullopt},
                        {u"-", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parseMeasureVariables(c.text, list), c.positions) << toUtf8(c.text);
  struct Rate {
    std::u16string text;
    std::uint32_t minimum;
    std::optional<std::uint32_t> ms;
  };
  // Seconds become whole milliseconds, with point or comma. The minimum is tested before rounding:
  // 0.0499 s is 49.9 ms and is refused at 50, though it would round to 50, while 0.0016 s is
  // rounded to 2 ms when the minimum is 0. 60 s is the upper bound and still allowed.
  const Rate rates[] = {{u"1", 50, 1000u},      {u"0.05", 50, 50u},      {u"0,25", 50, 250u},
                        {u"0.0499", 50, std::nullopt}, {u"60", 50, 60000u}, {u"60.001", 50, std::nullopt},
                        {u"0", 0, std::nullopt}, {u"1e3", 50, std::nullopt}, {u"0.0016", 0, 2u}};
  for (const Rate& r : rates) EXPECT_EQ(parseMeasureRate(r.text, r.minimum), r.ms) << toUtf8(r.text);
}

// The commands with their dialogs, answered from a queue, against the simulator.
struct CommandBench {
  SimBench b;
  test::TempDir dir;
  // files is built from b and selection, and env from files, so these members must stay in this
  // order.
  series::FileSelection selection;
  series::FileChoiceEnv files{b.ui, b.language, b.messages, selection};
  OnlineEnv env{files};
  OnlineState state;
  sim::Rs232Peer* peer = nullptr;

  explicit CommandBench(sim::SimInstrument instrument = sim::stativa27Online()) {
    b.language.switchTo(lang::English, nullptr, b.log);
    b.messages.load(dataDirectory(), lang::English);
    peer = &b.make(sim::Rs232Peer(std::move(instrument)));
    b.use(LinkInterface::Rs232);
    selection.dataDir = dir.path();
    env.now = [] { return series::RecordingDate{2026, 12, 18, 23, 30}; };
    // The dialogs of a test run on their timers at once: the clock moves on every look.
    b.clock.setAutoStep(1);
  }
  void connect() { ASSERT_EQ(instrument::connectInstrument(b.in, false), 0); }
  std::vector<std::vector<float>> scans(const std::string& name) { return series::testing::readBack(dir / name).scans; }
};

TEST(MeasureCommand, RecordsAreCollectedAndWrittenInListOrder) {
  CommandBench t;
  t.connect();
  // Three presses of OK: the count "x" is answered with kMsgBadRate, the unknown p9 with
  // kMsgBadVariables, and the third input is accepted. The dialog stays open after a refusal, so
  // earlier settings such as the name remain.
  t.b.ui.queueDialog(MeasureDialogId, {set(MeaName, u"M1"), set(MeaRate, u"0.1"), set(MeaRecords, u"x"), press(IdOk),
                                       set(MeaRecords, u"12"), set(MeaVariables, u"n1,p9"), press(IdOk),
                                       set(MeaVariables, u"n1,p2"), press(IdOk)});
  t.b.ui.queueDialog(RunDialogId, {expect(RunFile, u"M1.MWF"), expect(RunRate, u"0.1 sec")});
  t.b.ui.queueDialog(series::SeriesInformationDialogId, {press(IdOk)});
  startMeasure(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  std::vector<int> shown;
  for (const auto& m : t.b.ui.messages) shown.push_back(m.number);
  EXPECT_EQ(shown, (std::vector<int>{kMsgBadRate, kMsgBadVariables}));
  auto got = t.scans("M1.MWF");
  ASSERT_EQ(got.size(), 12u);
  for (std::size_t r = 0; r < 12; ++r) {
    EXPECT_EQ(got[r][0], sim::streamValue(1, r)) << r;  // p2 first: the list's order
    EXPECT_EQ(got[r][1], sim::streamValue(5, r)) << r;
  }
  // "S" with the mask of positions 1 and 5, 100 ms as 10, 12 rows; "B" at the end.
  const auto& start = t.peer->instrument().stream.starts.at(0);
  // Only the first seven bytes are compared. Position 1 gives bit 0x02 and position 5 bit 0x20,
  // together 0x22.
  EXPECT_EQ(std::vector<std::uint8_t>(start.begin(), start.begin() + 7),
            (std::vector<std::uint8_t>{'S', 0x22, 0, 10, 0, 12, 0}));
  EXPECT_FALSE(t.peer->instrument().stream.running);
  auto info = series::readInformationFile(t.dir / "M1.MWI");
  ASSERT_TRUE(info);
  EXPECT_NE(info->find(u"ONLINE"), std::u16string::npos);
  EXPECT_FALSE(t.state.busy());
  EXPECT_FALSE(t.b.in.onlineActive);
}

TEST(MeasureCommand, CancelledInformationLeavesNoFile) {
  CommandBench t;
  t.connect();
  t.b.ui.queueDialog(MeasureDialogId, {set(MeaName, u"M2"), set(MeaRate, u"0.05"), set(MeaRecords, u"5"),
                                       set(MeaVariables, u"?"), press(IdOk)});
  t.b.ui.queueDialog(RunDialogId, {expect(RunCount, u"0")});
  t.b.ui.queueDialog(series::SeriesInformationDialogId, {press(IdCancel)});
  startMeasure(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty());
  EXPECT_FALSE(std::filesystem::exists(t.dir / "M2.MWF"));
  // The whole directory must be empty, so the information file and any side file are covered as
  // well.
  EXPECT_TRUE(std::filesystem::is_empty(t.dir.path()));
}

// The window in tests: it starts the run, drives it on its timer, and closes when the run stops.
struct DrivingWindow {
  SimBench& b;
  int opened = 0;
  OnlineDisplaySetup setup;
  struct Sink final : OnlineRowSink {
    void storeRow(std::span<const float>) override { ++rows; }
    void postRows(int) override { ++posted; }
    void repaintNewRows() override {}
    void closeWindow() override { ++closes; }
    int rows = 0, posted = 0, closes = 0;
  } sink;
  bool operator()(const OnlineDisplaySetup& s, OnlineRun& run) {
    ++opened;
    setup = s;
    if (run.startRecording(sink) != 0) return true;
    // The cap keeps a run that never stops from hanging the test: 100000 rounds of 10 ms are 1000
    // s of bench time, far more than the one minute recorded.
    for (int tick = 0; tick < 100000 && run.active(); ++tick) {
      run.poll();
      // The poll only announces rows through the sink; storeRows() then takes them, outside the
      // poll. posted is never reset, so from the first row on storeRows() is called in each round,
      // also when nothing new has come.
      if (sink.posted) run.storeRows(kRowCommand);
      b.clock.sleep(10);
    }
    run.end();
    return true;
  }
};

TEST(OnlineCommand, TheDialogChecksThenTheWindowCarriesTheRun) {
  CommandBench t;
  t.connect();
  DrivingWindow window{t.b};
  // Captured by reference, so counts and setup end up in the window checked below and not in a
  // copy.
  t.env.openWindow = [&window](const OnlineDisplaySetup& s, OnlineRun& run) { return window(s, run); };
  t.env.presets.channels[1].selected = true;  // p2 checked from the presets
  t.env.presets.channels[1].displayTo = 500;
  // The second axis choice, row 3, replaces the first, so T2 is the x axis. It is not checked for
  // recording, hence the first OK is refused with kMsgVariableMode; checking row 3 makes the
  // second OK pass.
  t.b.ui.queueDialog(OnlineDialogId, {expect(OnlVariables, u"p1  p2  T1  T2  Q1  n1"), expect(OnlRowCheck + 1, u"p2"),
                                      check(OnlVariable), check(OnlRowAxis + 1), check(OnlRowAxis + 3), set(OnlMonitoring, u"1"),
                                      set(OnlFactor, u"20"), set(OnlName, u"RUN"), press(IdOk),  // T2 not recorded
                                      check(OnlRowCheck + 3), press(IdOk)});
  t.b.ui.queueDialog(series::SeriesInformationDialogId, {press(IdOk)});
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  ASSERT_EQ(t.b.ui.messages.size(), 1u);
  EXPECT_EQ(t.b.ui.messages[0].number, kMsgVariableMode);
  ASSERT_EQ(window.opened, 1);
  EXPECT_EQ(window.setup.channels, 2);
  EXPECT_EQ(window.setup.designation[1], u"T2");
  EXPECT_TRUE(window.setup.variableMode);
  // Counted among the recorded channels: T2 is position 3 in the list but the second one recorded,
  // after p2, so 1.
  EXPECT_EQ(window.setup.xAxisChannel, 1);
  EXPECT_EQ(window.setup.displayTo[0], 500);
  EXPECT_EQ(window.setup.intervalMs, 200u);
  EXPECT_EQ(window.sink.rows, 301);  // a minute of 200 ms rows and the first
  EXPECT_EQ(window.sink.closes, 1);  // the row limit closes the window
  EXPECT_EQ(t.scans("RUN.MWF").size(), 301u);
  EXPECT_FALSE(t.state.busy());
  // A second start while a run is on only beeps.
  t.state.measuring = true;
  const int beeps = t.b.ui.beeps;
  startOnlineMode(t.b.in, t.state, t.env);
  startMeasure(t.b.in, t.state, t.env);
  EXPECT_EQ(t.b.ui.beeps - beeps, 40);
  EXPECT_EQ(window.opened, 1);
}

TEST(OnlineCommand, ConfigurationSavedAndLoadedThroughTheDialog) {
  CommandBench t;
  t.connect();
  const auto onl = t.dir / "SET.ONL";
  // One file answer for Save in the first dialog and one for Load in the second.
  t.b.ui.queueFile(onl);
  t.b.ui.queueFile(onl);
  // Both dialogs end with Cancel: saving writes the file at the press of its button and needs no
  // OK.
  t.b.ui.queueDialog(OnlineDialogId, {check(OnlRowCheck + 0), check(OnlRowCheck + 4), set(OnlRowFrom + 4, u"-20"),
                                      set(OnlMonitoring, u"3"), set(OnlFactor, u"7"), check(OnlGrid), press(OnlSave),
                                      press(IdCancel)});
  t.b.ui.queueDialog(OnlineDialogId, {press(OnlLoad), expect(OnlMonitoring, u"3"), expect(OnlFactor, u"7"),
                                      expect(OnlRowFrom + 4, u"-20"), expect(OnlRowTo + 4, u"100"), press(IdCancel)});
  startOnlineMode(t.b.in, t.state, t.env);
  auto bytes = readFile(onl);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kOnlFileSize);
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  OnlineParameters p;
  ASSERT_TRUE(decodeOnl(*bytes, 6, p));
  EXPECT_TRUE(p.selected[0] && p.selected[4] && !p.selected[1] && p.grid);
}

TEST(OnlineCommand, RefusalsBeforeTheDialog) {
  struct Case {
    const char* what;
    sim::SimInstrument instrument;
    bool connect;
    int message;
  };
  // Not const, because each instrument is moved into its bench.
  Case cases[] = {{"not connected", sim::stativa27Online(), false, kMsgNotConnected},
                  {"no online interval", sim::stativa27Bcd(), true, kMsgCannotStream}};
  for (Case& c : cases) {
    CommandBench t(std::move(c.instrument));
    if (c.connect) t.connect();
    startOnlineMode(t.b.in, t.state, t.env);
    ASSERT_EQ(t.b.ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(t.b.ui.messages[0].number, c.message) << c.what;
    EXPECT_TRUE(t.b.ui.dialogsRun.empty()) << c.what;
  }
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

TEST(OnlineCommand, TheRs485InterfaceGoesToTheBusRun) {
  CommandBench t;
  t.b.use(LinkInterface::Rs485);
  t.b.in.device.connected = 1;
  // A missing interval is refused with the same message, so one is set here to leave the bus
  // configuration as the reason.
  t.b.in.device.minIntervalRs232 = 50;
  // Without the bus configuration there is no RS485 form to show.
  startOnlineMode(t.b.in, t.state, t.env);
  ASSERT_EQ(t.b.ui.messages.size(), 1u);
  EXPECT_EQ(t.b.ui.messages[0].number, kMsgCannotStream);
  instrument::Rs485Configuration config;
  DisplayChoices choices;
  t.env.rs485Config = &config;
  t.env.displayChoices = &choices;
  t.b.ui.queueDialog(Rs485SelectionDialogId, {press(IdCancel)});
  startOnlineMode(t.b.in, t.state, t.env);
  EXPECT_EQ(t.b.ui.messages.size(), 1u);
  ASSERT_EQ(t.b.ui.dialogsRun.size(), 1u) << "the channel selection, cancelled: nothing more";
  EXPECT_EQ(t.b.ui.dialogsRun[0], Rs485SelectionDialogId);
}

}  // namespace
}  // namespace korva::online

namespace korva::online {
namespace {

TEST(OnlineCommand, NoChannelListClosesTheDialogAndTheConnection) {
  sim::SimInstrument mute = sim::stativa27Online();
  mute.online->channels.clear();  // "K" answers with an empty list
  CommandBench t(std::move(mute));
  t.connect();
  int titles = 0;
  // Set after connect(), so only title changes made by the command are counted.
  t.b.in.titleChanged = [&titles] { ++titles; };
  t.b.ui.queueDialog(OnlineDialogId, {press(IdOk)});
  startOnlineMode(t.b.in, t.state, t.env);
  ASSERT_EQ(t.b.ui.messages.size(), 1u);
  EXPECT_EQ(t.b.ui.messages[0].number, kMsgNoAnswer);
  EXPECT_EQ(t.b.in.device.connected, 0);
  EXPECT_GE(titles, 1);
  EXPECT_FALSE(t.state.run);
}

}  // namespace
}  // namespace korva::online

#include "korva/instrument/usb.h"
#include "korva/sim/usb.h"

namespace korva::online {
namespace {

TEST(MeasureCommand, OverUsbThePolledAnswersCarryTheRecords) {
  CommandBench t(sim::stativa43Long());
  auto bus = std::make_shared<sim::SimUsbBus>();
  sim::SimUsbInstrument device(sim::stativa43Long(), t.b.clock, "Stativa 43 USB", "SN1");
  // The bus keeps plain pointers to its devices: device is a local that has to live until the
  // command is done.
  bus->present.push_back(&device);
  t.b.in.link.devices.usbBus = bus;
  t.b.use(LinkInterface::Usb);
  t.connect();
  t.b.ui.queueDialog(MeasureDialogId, {set(MeaName, u"U1"), set(MeaRate, u"0.02"), set(MeaRecords, u"40"),
                                       set(MeaVariables, u"p1,T1"), press(IdOk)});
  t.b.ui.queueDialog(RunDialogId, {expect(RunFile, u"U1.MWF")});
  t.b.ui.queueDialog(series::SeriesInformationDialogId, {press(IdOk)});
  startMeasure(t.b.in, t.state, t.env);
  EXPECT_TRUE(t.b.ui.failures.empty()) << toUtf8(t.b.ui.failures.front());
  EXPECT_TRUE(t.b.ui.messages.empty());
  auto got = t.scans("U1.MWF");
  ASSERT_EQ(got.size(), 40u);
  const int first = 0, second = 4;  // p1 and T1 in the USB channel list
  for (std::size_t r = 0; r < got.size(); ++r) {
    // The simulated polled value is the row number modulo 100 plus a quarter for each step of the
    // channel number modulo 4; row 7 of position 0 is 7.0.
    EXPECT_EQ(got[r][0], static_cast<float>(r % 100) + static_cast<float>(first % 4) * 0.25f) << r;
    EXPECT_EQ(got[r][1], static_cast<float>(r % 100) + static_cast<float>(second % 4) * 0.25f) << r;
  }
  EXPECT_FALSE(device.streaming());
}

}  // namespace
}  // namespace korva::online
