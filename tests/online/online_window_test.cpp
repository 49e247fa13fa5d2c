#include "korva/online/online_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "korva/user_interface.h"

#include "korva/presentation/graph_render.h"

namespace korva::online {
namespace {

using Op = RecordingCanvas::Op;

OnlineDisplaySetup makeSetup(int channels, bool scale, bool showValues, int xAxis = -1) {
  OnlineDisplaySetup s;
  s.channels = channels;
  for (int c = 0; c < channels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    s.designation[i] = u"K" + std::u16string(1, char16_t(u'1' + c % 9));
    s.unit[i] = u"bar";
    s.displayFrom[i] = 0;
    s.displayTo[i] = 100;
  }
  s.variableMode = xAxis >= 0;
  s.xAxisChannel = xAxis;
  s.intervalMs = 100;
  s.scale = scale;
  s.showValues = showValues;
  s.fileName = u"RUN1";
  return s;
}

// The run as the window sees it: it records what the window asks and hands rows to the sink.
class FakeRun final : public OnlineRun {
 public:
  int startResult = 0;
  bool running = true;
  OnlineRowSink* sink = nullptr;
  int polls = 0, ends = 0;
  std::vector<int> stored;

  int startRecording(OnlineRowSink& s) override {
    sink = &s;
    return startResult;
  }
  void poll() override { ++polls; }
  void storeRows(int command) override { stored.push_back(command); }
  void end() override {
    ++ends;
    running = false;
  }
  bool active() const override { return running; }
};

class OnlineGraphTest : public ::testing::Test {
 protected:
  OnlineGraphTest() { language.switchTo(lang::English, nullptr, log); }

  std::vector<RecordingCanvas::Entry> textsAt(const RecordingCanvas& canvas, std::u16string_view text) {
    std::vector<RecordingCanvas::Entry> found;
    for (const auto& e : canvas.of(Op::Text))
      if (e.text == text) found.push_back(e);
    return found;
  }
  bool textAt(const RecordingCanvas& canvas, std::u16string_view text, Point at) {
    for (const auto& e : textsAt(canvas, text))
      if (!e.points.empty() && e.points[0] == at) return true;
    return false;
  }

  MemoryDebugLog log;
  lang::Language language;
  int polls = 0;
  std::function<void()> poll = [this] { ++polls; };
};

TEST_F(OnlineGraphTest, LayoutFollowsChannelsScaleValuesAndMode) {
  struct Case {
    int channels;
    bool scale, values;
    int xAxis;
    Rect client;
    int legend;
    Rect plot;
  } cases[] = {
      // Scale off: a legend of (n / 4 + 1) rows of 25 pixels below, 45 pixels of "100%" at the left.
      {7, false, false, -1, {0, 0, 800, 600}, 50, {65, 30, 760, 450}},
      {1, false, true, -1, {0, 0, 800, 600}, 25, {65, 70, 760, 470}},
      // Scale on: one column of 45 pixels per channel but the x-axis channel; the bottom moves up
      // until the height is a multiple of 10.
      {4, true, true, 1, {0, 0, 800, 600}, 0, {155, 90, 760, 500}},
      {3, true, false, -1, {0, 0, 1000, 613}, 0, {155, 50, 960, 510}},
      {12, true, false, -1, {0, 0, 1200, 700}, 0, {560, 50, 1160, 600}},
  };
  for (const auto& c : cases) {
    const auto o = onlineLayout(makeSetup(c.channels, c.scale, c.values, c.xAxis), c.client);
    EXPECT_EQ(o.legendHeight, c.legend) << c.channels;
    EXPECT_EQ(o.plot, c.plot) << c.channels;
    EXPECT_EQ((o.plot.height()) % 10, 0) << c.channels;
  }
}

TEST_F(OnlineGraphTest, SevenChannelsWithoutScaleFillThreeLegendRowsOfThree) {
  OnlineGraph g(makeSetup(7, false, false), language, poll);
  g.place({0, 0, 800, 600});
  RecordingCanvas canvas({800, 600});
  g.draw(canvas);
  const int bottom = g.layout().plot.bottom;  // 450
  for (int i = 0; i < 7; ++i) {
    const Point at{100 + 200 * (i % 3), bottom + 70 + 25 * (i / 3)};
    const std::u16string designation = u"K" + std::u16string(1, char16_t(u'1' + i));
    EXPECT_TRUE(textAt(canvas, designation, at)) << i;
    // The range 25 pixels after the designation (2 characters of 8 pixels).
    EXPECT_TRUE(textAt(canvas, u"   0 ...  100", {at.x + 16 + 25, at.y})) << i;
  }
  EXPECT_TRUE(textAt(canvas, u"K7", {100, 570}));
  EXPECT_EQ(g.layout().legendHeight, 50);
  EXPECT_TRUE(textAt(canvas, u"100%", {61, 26}));
  EXPECT_TRUE(textAt(canvas, u"0%", {61, 442}));
  EXPECT_TRUE(textAt(canvas, u"Data file: ", {5, 495}));
  EXPECT_TRUE(textAt(canvas, u"RUN1.MWF", {5 + 11 * 8 + 5, 495}));
  EXPECT_TRUE(textAt(canvas, u"Scanning rate: 0.100 [sec]", {300, 495}));
  EXPECT_TRUE(textAt(canvas, u"  100", {760, 451}));  // 1000 rows of 0.1 s
  EXPECT_TRUE(textAt(canvas, u"0", {66, 451}));
  EXPECT_TRUE(textAt(canvas, u"[sec]", {735, 468}));
  EXPECT_TRUE(textsAt(canvas, u"   K1").empty());  // no value band, no scale

  // A long file name pushes the scanning rate to its right, two blanks after it.
  auto longName = makeSetup(7, false, false);
  longName.fileName = u"MEASUREMENT-OF-THE-FIRST-PUMP";  // 29 characters, 33 with ".MWF"
  OnlineGraph named(longName, language, poll);
  named.place({0, 0, 800, 600});
  RecordingCanvas other({800, 600});
  named.drawFrame(other);
  EXPECT_TRUE(textAt(other, u"Scanning rate: 0.100 [sec]", {98 + 33 * 8 + 16, 495}));
}

TEST_F(OnlineGraphTest, ScaleInVariableModeLeavesOutTheXAxisChannel) {
  auto setup = makeSetup(4, true, true, 1);
  setup.displayFrom[2] = -10;
  setup.displayTo[2] = 40;
  setup.displayFrom[1] = -5;
  setup.displayTo[1] = 25;
  OnlineGraph g(setup, language, poll);
  g.place({0, 0, 800, 600});
  EXPECT_EQ(g.layout().plot.left, 20 + 3 * 45);
  RecordingCanvas canvas({800, 600});
  g.draw(canvas);
  const Rect p = g.layout().plot;  // 155, 90, 760, 500
  const int h = 16;
  // Scale columns for channels 0, 2, 3 at 25, 70, 115; the x-axis channel has none.
  EXPECT_TRUE(textAt(canvas, u"   K1", {25, p.top - h * 3 / 2}));
  EXPECT_TRUE(textAt(canvas, u"   K3", {70, p.top - h * 3 / 2}));
  EXPECT_TRUE(textAt(canvas, u"   K4", {115, p.top - h * 3 / 2}));
  EXPECT_FALSE(textAt(canvas, u"   K2", {70, p.top - h * 3 / 2}));
  const std::u16string numbers[] = {u"-10.0", u"0.000", u"10.00", u"20.00", u"30.00", u"40.00"};
  for (int k = 0; k <= 5; ++k)
    EXPECT_TRUE(textAt(canvas, numbers[k], {70, p.bottom - (k * p.height() / 5 + h / 2)})) << k;
  // The x axis reads the x-axis channel's range and designation instead of the time.
  EXPECT_TRUE(textAt(canvas, u"-5  ", {p.left + 1, p.bottom + 1}));
  EXPECT_TRUE(textAt(canvas, u"  25", {p.right - 25, p.bottom + 1}));
  EXPECT_TRUE(textAt(canvas, u"K2", {p.right - 20, p.bottom + 18}));
  EXPECT_TRUE(textsAt(canvas, u"[sec]").empty());
  // Every channel, the x-axis one too, has its box in the value band: columns of 100 pixels.
  const auto rects = canvas.of(Op::Rectangle);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::any_of(rects.begin(), rects.end(), [&](const auto& e) {
      return e.rect == Rect{100 * i + 9, 4, 100 * (i + 1) + 1, 46};
    })) << i;
  }
  EXPECT_FLOAT_EQ(g.factor(1), 605.0f / 30);  // x: plot width over the range
  EXPECT_FLOAT_EQ(g.factor(2), 410.0f / 50);  // y: plot height over the range
}

TEST_F(OnlineGraphTest, ThousandthRowScrollsByFiftyWithoutLosingARow) {
  OnlineGraph g(makeSetup(1, true, false), language, poll);
  auto setup = g.setup();
  g.place({0, 0, 1105, 550});  // plot 1000 x 400, 4 pixels per unit
  struct Step {
    int rows;  // total rows stored
    int rowCount, xAxisEnd;
  } steps[] = {{999, 999, 1000}, {1000, 950, 1050}, {1049, 999, 1050}, {1050, 950, 1100}, {2000, 950, 2050}};
  int stored = 0;
  for (const auto& s : steps) {
    for (; stored < s.rows; ++stored) {
      const float v = float(stored % 100);
      g.storeRow(std::span<const float>(&v, 1));
    }
    EXPECT_EQ(g.rowCount(), s.rowCount) << s.rows;
    EXPECT_EQ(g.xAxisEnd(), s.xAxisEnd) << s.rows;
    // The newest row is the last one held, and the oldest is the row (xAxisEnd - 1000).
    EXPECT_EQ(g.coordinate(g.rowCount() - 1, 0), ((s.rows - 1) % 100) * 4) << s.rows;
    EXPECT_EQ(g.coordinate(0, 0), ((s.xAxisEnd - 1000) % 100) * 4) << s.rows;
  }
  // After the first scroll the axis reads 50 .. 1050 rows of 0.1 s.
  OnlineGraph once(setup, language, poll);
  once.place({0, 0, 1105, 550});
  for (int r = 0; r < 1000; ++r) {
    const float v = 1;
    once.storeRow(std::span<const float>(&v, 1));
  }
  RecordingCanvas canvas({1105, 550});
  once.draw(canvas);
  const Rect p = once.layout().plot;
  EXPECT_TRUE(textAt(canvas, u"5", {p.left + 1, p.bottom + 1}));
  EXPECT_TRUE(textAt(canvas, u"  105", {p.right, p.bottom + 1}));
  // Drawn rows are counted back with the history.
  EXPECT_TRUE(once.newRowsArea(false).has_value());
  EXPECT_EQ(once.lastDrawnRow(), 950);
}

TEST_F(OnlineGraphTest, ResizeRescalesStoredCoordinatesByTheNewPlotSize) {
  // Two channels in variable mode, the x axis on channel 0: x coordinates follow the width,
  // the others the height. The plot goes from 800 x 400 to 400 x 200.
  OnlineGraph g(makeSetup(2, true, false, 0), language, poll);
  g.place({0, 0, 905, 550});
  ASSERT_EQ(g.layout().plot.width(), 800);
  ASSERT_EQ(g.layout().plot.height(), 400);
  struct Row {
    float x, y;
    int x0, y0, x1, y1;  // coordinates before and after
  } rows[] = {
      {12.3f, 12.3f, 98, 49, 49, 24},
      {12.4f, -3.3f, 99, -13, 49, -6},  // truncation toward zero on both sides
      {100, 100, 800, 400, 400, 200},
      {0.05f, 5000, 0, 20000, 0, 10000},
  };
  for (const auto& r : rows) {
    const float v[] = {r.x, r.y};
    g.storeRow(v);
  }
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.coordinate(i, 0), rows[i].x0) << i;
    EXPECT_EQ(g.coordinate(i, 1), rows[i].y0) << i;
  }
  polls = 0;
  EXPECT_TRUE(g.rescaleHistory({0, 0, 505, 350}));
  EXPECT_EQ(polls, 1);  // once per 100 rows
  EXPECT_EQ(g.layout().plot.height(), 200);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.coordinate(i, 0), rows[i].x1) << i;
    EXPECT_EQ(g.coordinate(i, 1), rows[i].y1) << i;
  }
  // New rows take the new factors.
  const float v[] = {50, 50};
  g.storeRow(v);
  EXPECT_EQ(g.coordinate(4, 0), 200);
  EXPECT_EQ(g.coordinate(4, 1), 100);
  // Shrunk to nothing and back: the coordinates of the last real plot come back doubled.
  EXPECT_FALSE(g.rescaleHistory({0, 0, 100, 30}));
  EXPECT_EQ(g.coordinate(4, 1), 100);
  EXPECT_TRUE(g.rescaleHistory({0, 0, 905, 550}));
  EXPECT_EQ(g.coordinate(4, 0), 400);
  EXPECT_EQ(g.coordinate(4, 1), 200);
  EXPECT_EQ(g.coordinate(0, 1), 48);
}

TEST_F(OnlineGraphTest, ValuesFarOutsideTheRangeSaturateInsteadOfWrapping) {
  OnlineGraph g(makeSetup(1, true, false), language, poll);
  g.place({0, 0, 905, 550});  // 4 pixels per unit
  const float values[] = {1e6f, -1e6f, std::numeric_limits<float>::quiet_NaN()};
  for (float v : values) g.storeRow(std::span<const float>(&v, 1));
  EXPECT_EQ(g.coordinate(0, 0), 32767);
  EXPECT_EQ(g.coordinate(1, 0), -32768);
  EXPECT_EQ(g.coordinate(2, 0), 0);
  // An empty display range gives no factor rather than a division by zero.
  auto flat = makeSetup(1, true, false);
  flat.displayTo[0] = flat.displayFrom[0];
  OnlineGraph f(flat, language, poll);
  f.place({0, 0, 905, 550});
  const float v = 5;
  f.storeRow(std::span<const float>(&v, 1));
  EXPECT_EQ(f.factor(0), 0.0f);
  EXPECT_EQ(f.coordinate(0, 0), 0);
}

TEST_F(OnlineGraphTest, TimeCurvesClampToThePlotAndPollEveryHundredRows) {
  auto setup = makeSetup(2, true, true);
  OnlineGraph g(setup, language, poll);
  g.place({0, 0, 1150, 590});  // scale on, 2 channels: plot (110, 90, 1110, 490), 1 pixel per row, 4 per unit
  const Rect p = g.layout().plot;
  ASSERT_EQ(p, (Rect{110, 90, 1110, 490}));
  const float rows[][2] = {{0, 50}, {50, 150}, {100, -20}, {25, 100}};
  for (const auto& r : rows) g.storeRow(r);
  RecordingCanvas canvas({1150, 590});
  polls = 0;
  g.drawTimeCurves(canvas);
  EXPECT_EQ(polls, 2);  // row 0 of each channel
  const auto lines = canvas.of(Op::Polyline);
  ASSERT_EQ(lines.size(), 2u);
  // 150 and -20 are clamped to the plot.
  const std::vector<Point> first{{110, 490}, {111, 290}, {112, 90}, {113, 390}};
  const std::vector<Point> second{{110, 290}, {111, 90}, {112, 490}, {113, 90}};
  EXPECT_EQ(lines[0].points, first);
  EXPECT_EQ(lines[1].points, second);
  EXPECT_EQ(lines[0].pen.color, presentation::CurveColours[1]);
  EXPECT_EQ(lines[1].pen.color, presentation::CurveColours[2]);
  // The current values in their columns (575 pixels each, at most 100).
  EXPECT_TRUE(textAt(canvas, u"25.000", {55, 25}));
  EXPECT_TRUE(textAt(canvas, u"100.000", {155, 25}));
}

TEST_F(OnlineGraphTest, XyCurvesTakeXFromTheAxisChannel) {
  OnlineGraph g(makeSetup(3, false, false, 1), language, poll);
  g.place({0, 0, 800, 600});
  const Rect p = g.layout().plot;
  ASSERT_EQ(p, (Rect{65, 30, 760, 470}));  // 6.95 pixels per unit across, 4.4 up
  const float rows[][3] = {{10, 0, 50}, {20, 50, 200}, {-5, 120, 30}};
  for (const auto& r : rows) g.storeRow(r);
  RecordingCanvas canvas({800, 600});
  g.drawXyCurves(canvas);
  const auto lines = canvas.of(Op::Polyline);
  ASSERT_EQ(lines.size(), 2u);  // channels 0 and 2
  // x 120 and y -5, 200 are clamped to the plot.
  const std::vector<Point> channel0{{65, 426}, {65 + 347, 382}, {760, 470}};
  EXPECT_EQ(lines[0].points, channel0);
  const std::vector<Point> channel2{{65, 250}, {65 + 347, 30}, {760, 338}};
  EXPECT_EQ(lines[1].points, channel2);
  EXPECT_EQ(lines[1].pen.color, presentation::CurveColours[3]);
}

TEST_F(OnlineGraphTest, NewRowsMarkOnlyTheirStrip) {
  // Time mode, 695 pixels for 1000 rows.
  OnlineGraph t(makeSetup(1, false, false), language, poll);
  t.place({0, 0, 800, 600});  // plot (65, 20, 760, 450)
  const Rect p = t.layout().plot;
  EXPECT_FALSE(t.newRowsArea(false).has_value());
  const float v = 10;
  for (int r = 0; r < 10; ++r) t.storeRow(std::span<const float>(&v, 1));
  EXPECT_EQ(t.newRowsArea(false), (Rect{p.left, p.top, p.left + 6, p.bottom + 1}));
  EXPECT_EQ(t.lastDrawnRow(), 10);
  for (int r = 0; r < 5; ++r) t.storeRow(std::span<const float>(&v, 1));
  EXPECT_EQ(t.newRowsArea(false), (Rect{p.left + 6, p.top, p.left + 10, p.bottom + 1}));
  EXPECT_FALSE(t.newRowsArea(false).has_value());
  // After a scroll the bus window's strip starts 10 pixels further left and stays marked.
  for (int r = 15; r < 1000; ++r) t.storeRow(std::span<const float>(&v, 1));
  EXPECT_EQ(t.lastDrawnRow(), 0);  // 15 - 50, at least 0
  EXPECT_EQ(t.newRowsArea(true), (Rect{p.left - 10, p.top, p.left + int(950 * 0.695f), p.bottom + 1}));
  EXPECT_EQ(t.lastDrawnRow(), 0);
  EXPECT_EQ(t.newRowsArea(true)->left, p.left);  // no scroll since: the ordinary strip
  EXPECT_EQ(t.lastDrawnRow(), 950);

  // Variable mode: the box around the new points, a pixel wider on every side.
  OnlineGraph x(makeSetup(2, false, true, 0), language, poll);
  x.place({0, 0, 905, 600});
  ASSERT_EQ(x.layout().plot, (Rect{65, 70, 865, 470}));  // 8 pixels per unit across, 4 up
  const float rows[][2] = {{10, 50}, {40, 20}, {20, 80}};
  x.storeRow(rows[0]);
  x.storeRow(rows[1]);
  EXPECT_EQ(x.newRowsArea(false), (Rect{65 + 80 - 1, 470 - 200 - 1, 65 + 320 + 1, 470 - 80 + 1}));
  x.storeRow(rows[2]);  // from the last drawn row on: rows 1 and 2
  EXPECT_EQ(x.newRowsArea(false), (Rect{65 + 160 - 1, 470 - 320 - 1, 65 + 320 + 1, 470 - 80 + 1}));
  EXPECT_FALSE(x.newRowsArea(false).has_value());
  EXPECT_EQ(x.valueBand(), (Rect{0, 4, 905, 49}));
}

TEST_F(OnlineGraphTest, ZeroLineAndGridFollowTheFirstChannel) {
  auto setup = makeSetup(1, true, false);
  setup.displayFrom[0] = -25;
  setup.displayTo[0] = 75;
  setup.zeroLine = true;
  setup.grid = true;
  OnlineGraph g(setup, language, poll);
  g.place({0, 0, 905, 550});  // plot 800 x 400 from (65, 50)
  RecordingCanvas canvas({905, 550});
  g.drawFrame(canvas);
  const Rect p = g.layout().plot;
  std::vector<RecordingCanvas::Entry> dotted, solidAcross;
  for (const auto& e : canvas.of(Op::LineTo)) {
    if (e.pen.style == PenStyle::Dot) dotted.push_back(e);
    if (e.pen.style == PenStyle::Solid && e.points.front().x == p.left && e.points.back().x == p.right)
      solidAcross.push_back(e);
  }
  EXPECT_EQ(dotted.size(), 18u);
  ASSERT_EQ(solidAcross.size(), 1u);
  EXPECT_EQ(solidAcross[0].points.back().y, p.bottom - 100);
  // A range that does not include zero has no zero line.
  setup.displayFrom[0] = 0;
  OnlineGraph none(setup, language, poll);
  none.place({0, 0, 905, 550});
  RecordingCanvas other({905, 550});
  none.drawFrame(other);
  for (const auto& e : other.of(Op::LineTo))
    EXPECT_FALSE(e.pen.style == PenStyle::Solid && e.points.front().x == p.left && e.points.back().x == p.right);
}

// The window over a recording main window.
class OnlineWindowTest : public OnlineGraphTest {
 protected:
  OnlineWindowTest() : main({1000, 700}) {}
  OnlineWindowEnv env() { return {language, messages, ui, log, colours}; }

  RecordingWindowHost main;
  ScriptedUserInterface ui;
  lang::MessageFile messages;
  std::uint8_t colours = 0;
  FakeRun run;
};

TEST_F(OnlineWindowTest, OpensOverTheMainClientAreaWithItsTimersAndMenu) {
  struct Case {
    OnlineVariant variant;
    OnlineLine line;
    std::uint32_t interval;
    std::map<int, int> timers;
    std::vector<std::uint32_t> menu;
  } cases[] = {
      {OnlineVariant::Stream, OnlineLine::Serial, 100, {{1, 250}, {3, 10}}, {OnlineFinish, OnlineRefresh}},
      {OnlineVariant::Stream, OnlineLine::Usb, 1000, {{1, 250}, {3, 50}}, {OnlineFinish, OnlineRefresh}},
      {OnlineVariant::Stream, OnlineLine::TcpIp, 1001, {{1, 2000}, {3, 100}}, {OnlineFinish, OnlineRefresh}},
      {OnlineVariant::Rs485, OnlineLine::Serial, 500, {{1, 400}, {2, 300}}, {OnlineFinish}},
      {OnlineVariant::Rs485, OnlineLine::Serial, 5000, {{1, 2000}, {2, 300}}, {OnlineFinish}},
  };
  for (const auto& c : cases) {
    RecordingWindowHost host({1000, 700});
    FakeRun r;
    colours = 0;
    auto setup = makeSetup(2, false, false);
    setup.intervalMs = c.interval;
    auto w = openOnlineWindow(host, setup, r, env(), c.line, c.variant);
    ASSERT_TRUE(w);
    ASSERT_EQ(host.opened.size(), 1u);
    const auto& opened = host.opened[0];
    EXPECT_EQ(opened.request.title, u"KORVAmon - Online- mode");
    EXPECT_EQ(opened.request.screenArea, (Rect{-2, -20, 1002, 702}));
    std::vector<std::uint32_t> menu;
    for (const auto& item : opened.request.menu.items) menu.push_back(item.command);
    EXPECT_EQ(menu, c.menu);
    EXPECT_EQ(opened.request.menu.items[0].text, u"&Finish");
    EXPECT_EQ(opened.host->timers, c.timers) << c.interval;
    EXPECT_NE(r.sink, nullptr);
    EXPECT_EQ(colours, 1);
    EXPECT_EQ(opened.host->confinedTo, (Rect{0, 0, 1004, 706}));
  }
}

TEST_F(OnlineWindowTest, MenuTitleAndLabelsFollowTheLanguage) {
  struct Case {
    int language;
    std::u16string finish, refresh, dataFile;
  } cases[] = {
      {lang::German, u"&Beenden", u"&Neu laden", u"Messreihe: "},
      {lang::English, u"&Finish", u"&Refresh", u"Data file: "},
      {lang::Russian, u"&Завершить", u"&Обновить", u"Файл данных: "},
  };
  for (const auto& c : cases) {
    language.switchTo(c.language, nullptr, log);
    RecordingWindowHost host({800, 600});
    FakeRun r;
    auto w = openOnlineWindow(host, makeSetup(1, false, false), r, env(), OnlineLine::Serial);
    ASSERT_TRUE(w);
    const auto& request = host.opened[0].request;
    EXPECT_EQ(request.title, language.text(lang::Block::WindowTitles, 4));
    ASSERT_EQ(request.menu.items.size(), 2u);
    EXPECT_EQ(request.menu.items[0].text, c.finish);
    EXPECT_EQ(request.menu.items[1].text, c.refresh);
    RecordingCanvas canvas({804, 622});
    w->paint(canvas, {0, 0, 804, 622});
    EXPECT_EQ(host.opened[0].host->title, request.title);
    const auto texts = canvas.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.dataFile), texts.end()) << c.language;
  }
  EXPECT_EQ(language.text(lang::Block::WindowTitles, 4), u"KORVAmon - Онлайн- режим");
  EXPECT_EQ(lang::blockText(lang::German, lang::Block::WindowTitles, 4), u"KORVAmon - Online-Modus");
}

TEST_F(OnlineWindowTest, RecordingThatCannotStartShows129AndCloses) {
  run.startResult = 26;
  colours = 0;
  log.setEnabled(true);
  auto w = openOnlineWindow(main, makeSetup(1, false, false), run, env(), OnlineLine::Serial);
  EXPECT_FALSE(w);
  ASSERT_EQ(main.opened.size(), 1u);
  EXPECT_TRUE(main.opened[0].host->closed);
  EXPECT_TRUE(main.opened[0].host->timers.empty());
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].number, 129);
  EXPECT_EQ(run.ends, 1);  // the run that never started is ended too, without the stop line
  EXPECT_TRUE(std::find(log.lines.begin(), log.lines.end(), u"** Stop Online mode ** ") == log.lines.end());
  EXPECT_EQ(colours, 0);
  // A shell without windows cannot show the run either.
  struct NoWindows final : RecordingWindowHost {
    WindowHost* openWindow(const WindowRequest&, View&) override { return nullptr; }
  } headless;
  FakeRun other;
  EXPECT_FALSE(openOnlineWindow(headless, makeSetup(1, false, false), other, env(), OnlineLine::Serial));
  EXPECT_EQ(other.sink, nullptr);
  EXPECT_EQ(other.ends, 1);
  EXPECT_EQ(ui.messages.size(), 2u);
}

TEST_F(OnlineWindowTest, EveryRouteOutEndsTheRunOnce) {
  enum class Route { Escape, RightClick, Finish, CloseCommand, UserClose, RunEnded, Dropped };
  for (Route route : {Route::Escape, Route::RightClick, Route::Finish, Route::CloseCommand, Route::UserClose,
                      Route::RunEnded, Route::Dropped}) {
    RecordingWindowHost host({800, 600});
    FakeRun r;
    colours = 0;
    log.lines.clear();
    log.setEnabled(true);
    auto w = openOnlineWindow(host, makeSetup(1, false, false), r, env(), OnlineLine::Serial);
    ASSERT_TRUE(w);
    auto& opened = host.opened[0];
    RecordingWindowHost& h = *opened.host;
    switch (route) {
      case Route::Escape: w->key({Key::Escape}); break;
      case Route::RightClick: w->mouse({MouseAction::Down, MouseButton::Right, {10, 10}}); break;
      case Route::Finish: EXPECT_TRUE(w->command(OnlineFinish)); break;
      case Route::CloseCommand: EXPECT_TRUE(w->command(OnlineClose)); break;
      case Route::UserClose: RecordingWindowHost::userClose(opened); break;
      case Route::RunEnded:
        w->timer(TimerRepaint);
        EXPECT_FALSE(h.closed);  // still running
        r.running = false;
        w->timer(TimerRepaint);
        break;
      case Route::Dropped: w.reset(); break;
    }
    EXPECT_EQ(r.ends, 1) << int(route);
    EXPECT_TRUE(h.closed) << int(route);
    if (route != Route::UserClose) {  // else the host went with the window
      EXPECT_TRUE(h.timers.empty()) << int(route);
      EXPECT_FALSE(h.confinedTo.has_value()) << int(route);
    }
    EXPECT_EQ(colours, 0) << int(route);
    EXPECT_NE(std::find(log.lines.begin(), log.lines.end(), u"** Stop Online mode ** "), log.lines.end());
    if (w) {
      EXPECT_TRUE(w->finished());
      // Late events of a closed window change nothing.
      w->key({Key::Escape});
      w->command(OnlineRowReady);
      w->timer(TimerStreamPoll);
      EXPECT_EQ(r.ends, 1);
      EXPECT_TRUE(r.stored.empty());
      EXPECT_EQ(r.polls, 0);
    }
  }
}

TEST_F(OnlineWindowTest, RowsArePostedToTheWindowAndStoredByTheRun) {
  log.setEnabled(true);
  auto w = openOnlineWindow(main, makeSetup(2, false, true), run, env(), OnlineLine::Usb);
  ASSERT_TRUE(w);
  RecordingWindowHost& h = *main.opened[0].host;
  run.sink->postRows(OnlineRowReady);
  run.sink->postRows(OnlineRowBlock);
  EXPECT_EQ(h.posted, (std::vector<int>{OnlineRowReady, OnlineRowBlock}));
  for (int c : h.posted) EXPECT_TRUE(w->command(c));
  EXPECT_EQ(run.stored, (std::vector<int>{OnlineRowReady, OnlineRowBlock}));
  // The poll timer polls the stream; an unknown command is logged and left to others.
  w->timer(TimerStreamPoll);
  EXPECT_EQ(run.polls, 1);
  EXPECT_FALSE(w->command(4711));
  EXPECT_EQ(log.lines.back(), u"<C>");
  // Rows the run stores show on the next repaint timer: the strip and the value band.
  const float row[] = {10, 20};
  run.sink->storeRow(row);
  h.invalidated.clear();
  const int updates = h.updates;
  w->timer(TimerRepaint);
  ASSERT_EQ(h.invalidated.size(), 2u);
  EXPECT_EQ(h.invalidated[1], w->graph().valueBand());
  EXPECT_EQ(h.updates, updates + 1);
  EXPECT_EQ(w->graph().currentValue(1), 20.0f);
  // "&Refresh" repaints everything.
  EXPECT_TRUE(w->command(OnlineRefresh));
  EXPECT_EQ(h.invalidated.back(), (Rect{0, 0, 1500, 1000}));
  // A scroll of the history repaints the plot with the axis texts.
  h.invalidated.clear();
  for (int r = 1; r < 1000; ++r) run.sink->storeRow(row);
  ASSERT_EQ(h.invalidated.size(), 1u);
  EXPECT_EQ(h.invalidated[0], w->graph().scrolledArea());
  // The run may ask for the new rows now, and for closing, which comes back as a posted close.
  run.sink->storeRow(row);
  h.invalidated.clear();
  run.sink->repaintNewRows();
  ASSERT_EQ(h.invalidated.size(), 2u);
  EXPECT_EQ(h.invalidated[0]->right, w->graph().layout().plot.left + int(951 * w->graph().layout().pixelsPerRow()));
  EXPECT_EQ(h.updates, updates + 2);
  run.sink->closeWindow();
  EXPECT_EQ(run.ends, 0);
  EXPECT_EQ(h.posted.back(), OnlineClose);
  EXPECT_TRUE(w->command(h.posted.back()));
  EXPECT_EQ(run.ends, 1);
  EXPECT_TRUE(h.closed);
}

TEST_F(OnlineWindowTest, BusWindowRepaintsItsCycleAndScrollsThePlot) {
  for (bool variable : {false, true}) {
    RecordingWindowHost host({800, 600});
    FakeRun r;
    auto w = openOnlineWindow(host, makeSetup(2, false, false, variable ? 0 : -1), r, env(), OnlineLine::Serial,
                              OnlineVariant::Rs485);
    ASSERT_TRUE(w);
    RecordingWindowHost& h = *host.opened[0].host;
    const Rect p = w->graph().layout().plot;
    const float row[] = {10, 20};
    for (int k = 0; k < 3; ++k) r.sink->storeRow(row);
    h.invalidated.clear();
    r.sink->repaintNewRows();
    ASSERT_EQ(h.invalidated.size(), 1u);
    if (variable) EXPECT_EQ(h.invalidated[0], (Rect{p.left, p.top, p.right + 1, p.bottom + 1}));
    else EXPECT_EQ(h.invalidated[0], (Rect{p.left, p.top, p.left + int(3 * p.width() / 1000.0f), p.bottom + 1}));
    EXPECT_EQ(w->graph().lastDrawnRow(), 3);
    // The timer repaints what the cycle left; after a scroll the strip reaches 10 pixels back.
    for (int k = 3; k < 1000; ++k) r.sink->storeRow(row);
    h.invalidated.clear();
    w->timer(TimerRepaint);
    ASSERT_FALSE(h.invalidated.empty());
    if (!variable) EXPECT_EQ(h.invalidated[0]->left, p.left - 10);  // drawn rows counted back to 0
    // Its poll is timer 2; timer 3 is not its own.
    w->timer(TimerStreamPoll);
    EXPECT_EQ(r.polls, 0);
    w->timer(TimerBusPoll);
    EXPECT_EQ(r.polls, 1);
    EXPECT_FALSE(w->command(OnlineRefresh));
  }
}

TEST_F(OnlineWindowTest, PaintDrawsTheGraphWhileTheRunIsActiveAndFollowsTheSize) {
  auto w = openOnlineWindow(main, makeSetup(1, true, false), run, env(), OnlineLine::Serial);
  ASSERT_TRUE(w);
  RecordingWindowHost& h = *main.opened[0].host;
  h.title.clear();
  const float v = 50;
  run.sink->storeRow(std::span<const float>(&v, 1));
  RecordingCanvas canvas({1004, 706});
  w->paint(canvas, {0, 0, 1004, 706});
  EXPECT_EQ(h.title, u"KORVAmon - Online- mode");
  EXPECT_FALSE(canvas.of(Op::Rectangle).empty());
  const int before = w->graph().coordinate(0, 0);
  // The shell resizes the window: the stored height follows the plot.
  h.setClientSize({1004, 406});
  w->resized({1004, 406});
  EXPECT_EQ(w->graph().layout().client, (Rect{0, 0, 1004, 406}));
  EXPECT_LT(w->graph().coordinate(0, 0), before);
  EXPECT_EQ(h.confinedTo, (Rect{0, 0, 1004, 390}));
  // An ended run draws nothing but the background.
  run.running = false;
  RecordingCanvas blank({1004, 406});
  w->paint(blank, {0, 0, 1004, 406});
  EXPECT_TRUE(blank.of(Op::Rectangle).empty());
  EXPECT_TRUE(blank.texts().empty());
}

}  // namespace
}  // namespace korva::online
