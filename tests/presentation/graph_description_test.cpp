/*
 * Shows measurement files as graphs, through the graph command and directly through showInWindow,
 * and checks the window, the messages and the result codes. Small series files are written to a
 * temporary folder as a header followed by the samples; showGraphic loads such a file into window
 * 0 with an automatic description, and with fourteen channels the curve selection dialog has to be
 * answered on the way. A result of 0 means the graph is shown, and other values are refusals or
 * failed loads.
 */
#include "korva/presentation/graph_description.h"

#include <gtest/gtest.h>

#include "korva/presentation/curve_selection_dialog.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

// A current-layout file of `channels` channels p1..pn, three scans.
std::filesystem::path writeSeries(const test::TempDir& dir, const std::string& name, int channels,
                                  const series::RecordingDate& date = {2013, 3, 5, 9, 7}) {
  series::SeriesHeader h;
  h.channelCount = static_cast<std::uint8_t>(channels);
  // The length depends on the channel count and must be set before the header is encoded, since it
  // also decides below how many bytes are written.
  h.headerLength = series::currentHeaderLength(channels);
  h.scanInterval = 100;
  h.scanCount = 3;
  h.date = date;
  for (int i = 0; i < channels; ++i) {
    h.channels[i].letter = u'p';
    h.channels[i].numberFlags = static_cast<std::uint8_t>(i + 1);
    h.channels[i].unit = u"bar";
  }
  const auto image = series::encodeSeriesHeader(h);
  test::Bytes b;
  // Only the first headerLength bytes of the image go into the file, so that the samples start
  // right behind the header.
  b.raw(std::vector<std::uint8_t>(image.begin(), image.begin() + h.headerLength));
  // Samples are stored scan by scan, with all channels of a scan side by side. Channel index i in
  // scan k holds k + i, so p3 in the last scan is 2 + 2 = 4.
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < channels; ++i) b.f32(static_cast<float>(k + i));
  return dir.write(name, b.data());
}

// Members are initialised in the order they are declared. files and env are built from members
// above them, so both must stay below those.
struct Fixture {
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  MemoryDebugLog log;
  series::FileSelection selection;
  series::FileChoiceEnv files{ui, language, messages, selection, {}, {}};
  series::SeriesReader reader;
  GraphDescription working;
  GraphOptions options;
  ManualScaling manual;
  Workspace ws;
  GraphCommandEnv env{ws, files, reader, working, options, manual, ui, language, messages, log};
  Fixture() {
    log.setEnabled(true);
    language.switchTo(lang::English, nullptr, log);
    // Switching the language may log lines of its own; clearing them lets a test compare the whole
    // log with what its command wrote.
    log.lines.clear();
  }
};

TEST(ShowGraphic, PresetFileWithTheAutomaticDescription) {
  test::TempDir dir;
  Fixture f;
  const auto file = writeSeries(dir, "PUMP01.MWF", 3);
  ASSERT_EQ(showGraphic(f.env, file), 0);
  // The comparison is exact, including the blank at the end of the logged line.
  EXPECT_EQ(f.log.lines, std::vector<std::u16string>{u"CMD: Show graphic (F8) "});
  const PresentationWindow& w = f.ws.windows[0];
  ASSERT_EQ(w.kind, WindowKind::Graph);
  EXPECT_EQ(w.graph.curveCount, 3);
  EXPECT_EQ(w.graph.main.records(), 3u);
  EXPECT_EQ(w.graph.title, u"Display as graphic");
  EXPECT_EQ(w.graph.dataFileName, u"PUMP01");
  EXPECT_EQ(w.graph.curves[1].letter, u'p');
  EXPECT_EQ(w.graph.curves[1].number, 2);
  EXPECT_EQ(w.graph.curves[1].unit, u"bar");
  // The packed date has the years since 1980 from bit 9, the month from bit 5 and the day below: 5
  // March 2013 is 33 << 9 | 3 << 5 | 5 = 16997.
  EXPECT_EQ(w.graph.fileDate, (2013 - 1980) << 9 | 3 << 5 | 5);  // from the header
  EXPECT_EQ(w.graph.labelFlags & LabelUnits, LabelUnits);
  EXPECT_TRUE(f.ui.failures.empty());

  // "Show -> KBF" turns the shown graph back into a description.
  const GraphDescription back = descriptionOfGraph(w.graph);
  EXPECT_EQ(back.curves[2].formula, u"p3");
  EXPECT_EQ(back.curveCount(), 3);
}

TEST(ShowGraphic, TheHeaderDateOfEveryPlausibleYear) {
  // Anything else falls back to the file's own time.
  const int thisYear = series::localRecordingDate(std::time(nullptr)).year;
  const auto year = [](int y) { return static_cast<std::uint16_t>(y); };
  struct Case {
    series::RecordingDate date;
    bool fromHeader;
  } cases[] = {
      {{1980, 1, 1, 0, 0}, true},          {{2013, 3, 5, 9, 7}, true},
      {{2021, 1, 1, 0, 0}, true},          {{2024, 3, 12, 10, 15}, true},
      {{year(thisYear + 1), 12, 31, 23, 59}, true},
      {{1979, 12, 31, 23, 59}, false},     {{year(thisYear + 2), 1, 1, 0, 0}, false},
      {{2024, 13, 1, 0, 0}, false},        {{2024, 3, 0, 0, 0}, false},
      {{2024, 3, 32, 0, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.date.day << "." << int(c.date.month) << "." << c.date.year);
    test::TempDir dir;
    Fixture f;
    const auto file = writeSeries(dir, "DATED.MWF", 1, c.date);
    ASSERT_EQ(showGraphic(f.env, file), 0);
    std::uint16_t date = 0, time = 0;
    if (c.fromHeader) {
      date = static_cast<std::uint16_t>((c.date.year - 1980) << 9 | c.date.month << 5 | c.date.day);
      // The header date has no seconds, so the low five bits stay 0: 9:07 gives 9 << 11 | 7 << 5 =
      // 18656.
      time = static_cast<std::uint16_t>(c.date.hour << 11 | c.date.minute << 5);
    } else {
      // The expected values are read from the file just written, so the case does not depend on
      // when the test runs.
      packDosTime(fileTimes(file)->creation, date, time);
    }
    EXPECT_EQ(f.ws.windows[0].graph.fileDate, date);
    EXPECT_EQ(f.ws.windows[0].graph.fileTime, time);
  }
}

TEST(ShowGraphic, FourteenChannelsInASixCurveWindow) {
  test::TempDir dir;
  Fixture f;
  setLayout(f.ws, 4);
  const auto file = writeSeries(dir, "WIDE.MWF", 14);
  std::vector<DialogAction> actions;
  f.ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    ASSERT_EQ(t.id, CurveSelectionDialog);
    int checked = 0, enabled = 0;
    for (int i = 0; i < 24; ++i) {
      // Of the dialog's 24 boxes 14 are enabled, one for each channel of the file, and six are
      // checked, as many as the maximum it displays.
      checked += d.isChecked(CurveSelectionFirstBox + i);
      enabled += d.isEnabled(CurveSelectionFirstBox + i);
    }
    EXPECT_EQ(checked, 6);
    EXPECT_EQ(enabled, 14);
    EXPECT_EQ(d.text(CurveSelectionMax), u"6");
  };
  // A seventh box gives message 45 and the dialog stays; then one box less is accepted.
  f.ui.queueDialog(CurveSelectionDialog,
                   {{DialogAction::Kind::Check, CurveSelectionFirstBox + 13}, {DialogAction::Kind::Press, IdOk},
                    {DialogAction::Kind::Uncheck, CurveSelectionFirstBox + 0}, {DialogAction::Kind::Press, IdOk}});
  ASSERT_EQ(showGraphic(f.env, file), 0);
  EXPECT_TRUE(f.ui.hasMessage(TooManyCurves));
  const GraphWindow& g = f.ws.windows[0].graph;
  ASSERT_EQ(g.curveCount, 6);
  // Boxes count from 0 and channels from 1. With box 0 off and box 13 on, the first curve is p2
  // and the last p14.
  EXPECT_EQ(g.curves[0].number, 2);
  EXPECT_EQ(g.curves[5].number, 14);
}

// A load that fails empties a shown graph and its names, with the undo snapshot taken first;
// into an empty window it changes nothing and leaves nothing to undo.
TEST(ShowInWindow, FailedLoadEmptiesTheWindowAndSnapshotsOnlyAChange) {
  test::TempDir dir;
  Fixture f;
  const auto file = writeSeries(dir, "PUMP01.MWF", 2);
  GraphDescription good;
  good.title = u"Pump";
  good.xFormula = u"t";
  good.curves[0].formula = u"p1";
  good.curves[0].label = u"inlet";
  GraphDescription badFormula = good;
  badFormula.curves[0].formula = u"p9";  // no such channel
  struct Case {
    const char* what;
    bool shownBefore;
    // Refers to good or badFormula, which live in the test body longer than the cases.
    const GraphDescription& d;
    int result;
    int snapshots;
    WindowKind after;
  };
  for (const Case& c : {Case{"graph, then a bad formula", true, badFormula, 42, 1, WindowKind::Empty},
                        Case{"empty, then a bad formula", false, badFormula, 42, 0, WindowKind::Empty},
                        Case{"empty, then a graph", false, good, 0, 1, WindowKind::Graph},
                        Case{"graph, then a graph", true, good, 0, 1, WindowKind::Graph}}) {
    PresentationWindow window;
    GraphSources sources{f.reader, f.options, f.manual, false, f.language};
    // This first load passes no snapshot callback, so the counter below sees just the second load.
    if (c.shownBefore) ASSERT_EQ(showInWindow(window, sources, file, u"OLD", good, 1), 0) << c.what;
    int snapshots = 0;
    // The names OLD and NEW tell the loads apart: a successful second load must leave NEW, a
    // failed one no name at all.
    EXPECT_EQ(showInWindow(window, sources, file, u"NEW", c.d, 1, [&] { ++snapshots; }), c.result) << c.what;
    EXPECT_EQ(snapshots, c.snapshots) << c.what;
    EXPECT_EQ(window.kind, c.after) << c.what;
    if (c.after == WindowKind::Empty) {
      EXPECT_TRUE(window.graph.title.empty()) << c.what;
      EXPECT_TRUE(window.graph.dataFileName.empty()) << c.what;
      EXPECT_TRUE(window.graph.descriptionName.empty()) << c.what;
      EXPECT_TRUE(window.graph.main.empty()) << c.what;
    } else {
      EXPECT_EQ(window.graph.descriptionName, u"NEW") << c.what;
    }
  }
}

TEST(ShowGraphic, Refusals) {
  test::TempDir dir;
  Fixture f;
  setLayout(f.ws, 9);  // window 0 of layout 9 holds no graph
  EXPECT_EQ(showGraphic(f.env, writeSeries(dir, "A.MWF", 1)), 90);
  EXPECT_TRUE(f.ui.hasMessage(90));
  // A second fixture brings a workspace without layout 9, so the refusal below cannot come from
  // the window.
  Fixture g;
  // The content is the same valid series as before, so the refusal with 122 rests on the
  // extension.
  const auto txt = writeSeries(dir, "A.TXT", 1);
  EXPECT_EQ(showGraphic(g.env, txt), 122);
  EXPECT_EQ(g.ws.windows[0].kind, WindowKind::Empty);
  g.ws.startCountdown = 5;
  // The same file gave 122 a moment ago. Getting -1 now shows that the start picture is dealt with
  // before the file is looked at.
  EXPECT_EQ(showGraphic(g.env, txt), -1);  // the first F8 only ends the start picture
  EXPECT_EQ(g.ws.startCountdown, 1);
}

}  // namespace
}  // namespace korva::presentation
