#include "korva/tables/table_window.h"

#include <gtest/gtest.h>

#include <deque>

#include "korva/canvas.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "series/series_fixtures.h"

using namespace korva;
using namespace korva::tables;
using namespace korva::series::fixtures;

namespace {

const std::vector<Channel> Two = {Channel{.letter = u'p', .numberFlags = 1}, Channel{.letter = u'T', .numberFlags = 2}};

// Scan k (0-based) holds p1 = k + 1 and T2 = 10 (k + 1); from `badFrom` on p1 cannot be read.
test::Bytes scans(std::uint32_t count, std::uint8_t origin = 'W', std::uint32_t badFrom = UINT32_MAX) {
  General g;
  g.interval = 10;
  g.origin = origin;
  test::Bytes b = currentHeader(g, Two);
  for (std::uint32_t k = 0; k < count; ++k)
    b.f32(k >= badFrom ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(k + 1))
        .f32(10.0f * static_cast<float>(k + 1));
  return b;
}

TableDescription description(std::initializer_list<std::pair<int, TableColumn>> columns, std::u16string title = u"Rows") {
  TableDescription d;
  d.title = std::move(title);
  for (const auto& [c, column] : columns) d.columns[static_cast<std::size_t>(c)] = column;
  return d;
}

std::vector<std::uint8_t> tbf(const TableDescription& d) {
  const auto image = encodeTableDescription(d);
  return {image.begin(), image.end()};
}

// The texts drawn at one height, left to right as drawn, with their x.
std::vector<std::pair<int, std::u16string>> line(const RecordingCanvas& canvas, int y) {
  std::vector<std::pair<int, std::u16string>> out;
  for (const auto& e : canvas.of(RecordingCanvas::Op::Text))
    if (e.points.at(0).y == y && e.text.find_first_not_of(u' ') != std::u16string::npos) out.emplace_back(e.points[0].x, e.text);
  return out;
}

struct TableWindowTest : ::testing::Test {
  test::TempDir dir;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  series::SeriesReader reader;
  TableOptions options;
  RecordingWindowHost parent{{1000, 700}};
  std::deque<std::optional<std::filesystem::path>> measurements, descriptions;
  std::vector<const TableContent*> printed;
  int optionsRun = 0;
  TableOptions optionsChosen;
  TableWindow window{services()};

  TableWindowTest() {
    language.switchTo(lang::English, nullptr, log);
    reader.chunk = 13;
  }

  TableWindowServices services() {
    TableWindowServices s;
    s.ui = &ui;
    s.language = &language;
    s.messages = &messages;
    s.log = &log;
    s.reader = &reader;
    s.options = &options;
    s.memory = [] { return std::uint64_t{1} << 32; };
    s.chooseMeasurement = [this] { return next(measurements); };
    s.chooseDescription = [this](const std::filesystem::path&) { return next(descriptions); };
    // Stands in for the program's automatic description: the time and p1.
    s.automaticDescription = [](const std::filesystem::path&, TableDescription& d) {
      d = description({{0, {u"[sec]", u"t", 3}}, {1, {u"p1(t)", u"p1", 3}}}, u"Display as table");
      return 0;
    };
    s.optionsDialog = [this] {
      ++optionsRun;
      options = optionsChosen;
    };
    s.print = [this](const TableContent* t) { printed.push_back(t); };
    return s;
  }
  static std::optional<std::filesystem::path> next(std::deque<std::optional<std::filesystem::path>>& q) {
    if (q.empty()) return std::nullopt;
    auto v = q.front();
    q.pop_front();
    return v;
  }
  RecordingWindowHost& host() { return *parent.opened.at(0).host; }
  // Opens the window and shows the table of the series with the description.
  void show(const test::Bytes& bytes, const std::optional<TableDescription>& d) {
    if (!window.isOpen()) ASSERT_TRUE(window.open(parent));
    measurements.push_back(dir.write("RUN7.MWF", bytes));
    descriptions.push_back(d ? dir.write("ROWS.TBF", tbf(*d)) : std::filesystem::path());
    window.command(CmdTableShow);
  }
  RecordingCanvas paint() {
    RecordingCanvas canvas({1000, 700});
    window.paint(canvas, {0, 0, 1000, 700});
    return canvas;
  }
};

}  // namespace

TEST_F(TableWindowTest, OpensWithItsMenuToolbarAndTitleAndAsksForTheFile) {
  ASSERT_TRUE(window.open(parent));
  ASSERT_EQ(parent.opened.size(), 1u);
  const WindowRequest& r = parent.opened[0].request;
  EXPECT_EQ(r.title, u"KORVAmon - Tabular analysis  (Filter off)");
  std::vector<std::pair<std::uint32_t, std::u16string>> items;
  for (const MenuItem& item : r.menu.items) items.emplace_back(item.command, item.text);
  EXPECT_EQ(items, (std::vector<std::pair<std::uint32_t, std::u16string>>{{32831, u"&Finish"},
                                                                          {32833, u"Fil&ter"},
                                                                          {32834, u"&Show table"},
                                                                          {32835, u"&Print"},
                                                                          {32810, u"&Options"},
                                                                          {32838, u"&Help"}}));
  std::vector<std::uint32_t> buttons;
  for (const WindowButton& b : r.toolbar) buttons.push_back(b.command);
  EXPECT_EQ(buttons, (std::vector<std::uint32_t>{32833, 32835, 32834, 32810}));
  EXPECT_TRUE(r.statusBar);
  EXPECT_EQ(host().posted, std::vector<int>{CmdTableShow});
  EXPECT_EQ(host().statusText, u"Ready");
  EXPECT_FALSE(window.open(parent)) << "one table window at a time";

  // Russian keeps the texts of the window's own menu; German has them rewritten.
  for (const auto& [code, finish] : {std::pair{lang::Russian, u"&Завершить"}, std::pair{lang::German, u""}}) {
    language.switchTo(code, nullptr, log);
    const std::u16string expected = finish[0] ? std::u16string(finish)
                                              : std::u16string(lang::childMenuTable(lang::German, 0)[0].text);
    EXPECT_EQ(window.request({}).menu.items.at(0).text, expected);
  }
}

// A description whose only formula is in column 5 shows columns 0 to 5, the first five
// blank; values are right-aligned in their 100-pixel cells with the column's decimals.
TEST_F(TableWindowTest, ColumnsUpToTheLastFormulaRightAligned) {
  show(scans(3), description({{5, {u"p1+T2", u"p1*2+T2", 2}}}, u"Only five"));
  ASSERT_TRUE(window.loaded());
  const RecordingCanvas canvas = paint();
  // Title centred at the top, the information line below it.
  EXPECT_EQ(line(canvas, 1), (std::vector<std::pair<int, std::u16string>>{{500 - 4 * 9, u"Only five"}}));
  EXPECT_EQ(line(canvas, 21), (std::vector<std::pair<int, std::u16string>>{{5, u"Data file:   RUN7"}}));
  // Six heading cells are cleared; only column 5 has a heading.
  int cleared = 0;
  for (const auto& e : canvas.of(RecordingCanvas::Op::Text))
    if (e.points[0].y == 40 && e.text == std::u16string(25, u' ')) ++cleared;
  EXPECT_EQ(cleared, 6);
  EXPECT_EQ(line(canvas, 40), (std::vector<std::pair<int, std::u16string>>{{600 - 8 * 5, u"p1+T2"}}));
  // Row r at 20 (r + 3): scan 1 gives 2 + 10.
  EXPECT_EQ(line(canvas, 60), (std::vector<std::pair<int, std::u16string>>{{600 - 80, u"     12.00"}}));
  EXPECT_EQ(line(canvas, 100), (std::vector<std::pair<int, std::u16string>>{{600 - 80, u"     36.00"}}));
  // The end mark after the last row, blank rows below it.
  EXPECT_EQ(line(canvas, 120), (std::vector<std::pair<int, std::u16string>>{{0, std::u16string(TableEndMark)}}));
  EXPECT_TRUE(line(canvas, 140).empty());
  // Every row drawn lies within the first row + rows per page + 1.
  const int rowsPerPage = (700 - 40) / 20;
  for (const auto& e : canvas.of(RecordingCanvas::Op::Text)) EXPECT_LE(e.points[0].y, 20 * (rowsPerPage + 1 + 3));
}

TEST_F(TableWindowTest, ImportedFilesAreMarkedAndNothingIsDrawnBeforeALoad) {
  ASSERT_TRUE(window.open(parent));
  EXPECT_TRUE(paint().texts().empty());
  show(scans(2, 'X'), description({{0, {u"p", u"p1", 0}}}));
  EXPECT_EQ(line(paint(), 21), (std::vector<std::pair<int, std::u16string>>{{5, u"Data file:   RUN7(*)"}}));
}

TEST(TableGeometry, BarsAndRanges) {
  struct Case {
    Size client;
    std::size_t rows;
    int columns;
    int visible, perPage;
    std::size_t maxRow;
    int maxColumn;
    bool vertical, horizontal;
  };
  const std::vector<Case> cases = {
      {{800, 600}, 100, 3, 8, 28, 75, 0, true, false},
      {{800, 600}, 25, 12, 8, 28, 0, 4, false, true},   // all rows and the end mark fit
      {{800, 600}, 26, 8, 8, 28, 1, 0, true, false},    // the blank row after the end mark does not
      {{350, 140}, 10, 6, 3, 5, 8, 3, true, true},      // a small window scrolls even 10 rows
      {{800, 600}, 10'000'000, 2, 8, 28, 9'999'975, 0, true, false},
  };
  for (const Case& c : cases) {
    const TableGeometry g = tableGeometry(c.client, c.rows, c.columns);
    EXPECT_EQ(g.visibleColumns, c.visible);
    EXPECT_EQ(g.rowsPerPage, c.perPage);
    EXPECT_EQ(g.maxFirstRow, c.maxRow) << c.rows;
    EXPECT_EQ(g.maxFirstColumn, c.maxColumn);
    EXPECT_EQ(g.verticalBar, c.vertical);
    EXPECT_EQ(g.horizontalBar, c.horizontal);
  }
}

// Keys and scroll bars move the first row and column within their ranges; the bars follow.
// 100 rows, 12 columns in 1000 x 700: 33 rows per page, first row 0..70, first column 0..2.
TEST_F(TableWindowTest, KeysAndScrollBars) {
  TableDescription d;
  for (int c = 0; c < 12; ++c) d.columns[static_cast<std::size_t>(c)] = {u"c", u"p1", 1};
  show(scans(100), d);
  ASSERT_EQ(window.geometry().rowsPerPage, 33);
  using V = ScrollAction;
  struct Step {
    const char* what;
    std::function<void()> act;
    std::size_t row;
    int column;
  };
  auto k = [this](Key key) { return [this, key] { window.key({key}); }; };
  auto v = [this](V a, int pos = 0) { return [this, a, pos] { window.scrolled(ScrollBar::Vertical, a, pos); }; };
  auto h = [this](V a, int pos = 0) { return [this, a, pos] { window.scrolled(ScrollBar::Horizontal, a, pos); }; };
  const std::vector<Step> steps = {
      {"up at the top", k(Key::Up), 0, 0},
      {"down", k(Key::Down), 1, 0},
      {"page down is one row", k(Key::PageDown), 2, 0},
      {"page up within the first page goes to 0", k(Key::PageUp), 0, 0},
      {"bar page down", v(V::PageDown), 33, 0},
      {"bar page down", v(V::PageDown), 66, 0},
      {"bar page down stops at the maximum", v(V::PageDown), 70, 0},
      {"down at the maximum", k(Key::Down), 70, 0},
      {"page up by a page", k(Key::PageUp), 37, 0},
      {"bar line up", v(V::LineUp), 36, 0},
      {"bar line down", v(V::LineDown), 37, 0},
      {"thumb dragged", v(V::Track, 12), 12, 0},
      {"thumb released beyond the range", v(V::Release, 500), 70, 0},
      {"bar page up", v(V::PageUp), 37, 0},
      {"right", k(Key::Right), 37, 1},
      {"right", k(Key::Right), 37, 2},
      {"right at the last", k(Key::Right), 37, 2},
      {"left", k(Key::Left), 37, 1},
      {"horizontal page steps do nothing", h(V::PageDown), 37, 1},
      {"horizontal line left", h(V::LineUp), 37, 0},
      {"horizontal thumb", h(V::Release, 2), 37, 2},
      {"home repaints only", k(Key::Home), 37, 2},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.act();
    EXPECT_EQ(window.firstRow(), s.row);
    EXPECT_EQ(window.firstColumn(), s.column);
    const auto& bars = host().scrollBars;
    EXPECT_EQ(bars.at(ScrollBar::Vertical).position, static_cast<int>(s.row));
    EXPECT_EQ(bars.at(ScrollBar::Vertical).maximum, 70);
    EXPECT_TRUE(bars.at(ScrollBar::Vertical).shown);
    EXPECT_EQ(bars.at(ScrollBar::Horizontal).position, s.column);
  }
  // The first visible row and column are what is drawn first.
  const RecordingCanvas canvas = paint();
  EXPECT_EQ(line(canvas, 60).at(0).second, u"      38.0");
  EXPECT_EQ(line(canvas, 40).size(), 10u);  // columns 2..11
}

// "Filter" reloads the same file and description through the filter and resets the
// positions; changed options of a filter in use reload at once.
TEST_F(TableWindowTest, FilterToggleAndOptionsReload) {
  options = {0, 5, 0, 1, 0, 0};
  show(scans(100), description({{0, {u"t", u"t", 3}}, {1, {u"p", u"p1", 1}}}));
  window.key({Key::Down});
  ASSERT_EQ(window.content().rows.rows(), 100u);
  window.command(CmdTableFilter);
  EXPECT_TRUE(window.filterOn());
  EXPECT_EQ(host().title, u"KORVAmon - Tabular analysis  (Filter on)");
  EXPECT_EQ(window.firstRow(), 0u);
  ASSERT_EQ(window.content().rows.rows(), 20u);
  EXPECT_FLOAT_EQ(window.content().rows.row(1)[2], 8.0f);  // scans 6..10

  optionsChosen = {1, 0, 100, 200, 0, 0};
  window.command(CmdTableOptions);
  EXPECT_EQ(optionsRun, 1);
  EXPECT_EQ(window.content().rows.rows(), 11u);  // 100 to 200 ms of 10 ms scans
  window.command(CmdTableOptions);  // the same options again: nothing to reload
  window.command(CmdTableFilter);
  EXPECT_EQ(host().title, u"KORVAmon - Tabular analysis  (Filter off)");
  EXPECT_EQ(window.content().rows.rows(), 100u);
  // With the filter off a change waits for the next load.
  optionsChosen = {0, 2, 0, 1, 0, 0};
  window.command(CmdTableOptions);
  EXPECT_EQ(window.content().rows.rows(), 100u);
  window.command(CmdTableFilter);
  EXPECT_EQ(window.content().rows.rows(), 50u);

  // Changed from the main menu: the next paint has the rows reloaded after it.
  options = {0, 10, 0, 1, 0, 0};
  paint();
  ASSERT_EQ(host().timers.count(TableRecomputeTimer), 1u);
  EXPECT_EQ(window.content().rows.rows(), 50u);
  window.timer(TableRecomputeTimer);
  EXPECT_EQ(host().timers.count(TableRecomputeTimer), 0u);
  EXPECT_EQ(window.content().rows.rows(), 10u);
  paint();
  EXPECT_EQ(host().timers.count(TableRecomputeTimer), 0u) << "nothing left to reload";
}

// What "Show table" says when it cannot show a table, and what stays.
TEST_F(TableWindowTest, ShowTableFailures) {
  ASSERT_TRUE(window.open(parent));
  struct Case {
    const char* name;
    test::Bytes measurement;
    std::optional<std::vector<std::uint8_t>> description;  // nullopt: cancelled
    int message;  // 0: none
    bool loaded;
    std::size_t rows;
  };
  const auto good = tbf(description({{0, {u"p", u"p1", 1}}}));
  const std::vector<Case> cases = {
      {"a description of 1065 bytes", scans(5), std::vector<std::uint8_t>(1065, 0), 51, false, 0},
      {"a formula naming a missing channel", scans(5), tbf(description({{0, {u"x", u"q3", 1}}})), 42, false, 0},
      {"a value that cannot be read", scans(50, 'W', 20), good, 44, true, 20},
      {"the description choice cancelled keeps the table", scans(5), std::nullopt, 0, true, 20},
      {"a good table", scans(5), good, 0, true, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ui.messages.clear();
    measurements.push_back(dir.write("RUN7.MWF", c.measurement));
    if (c.description) descriptions.push_back(dir.write("ROWS.TBF", *c.description));
    else descriptions.push_back(std::nullopt);
    window.command(CmdTableShow);
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u);
      EXPECT_EQ(ui.messages[0].number, c.message);
    } else {
      EXPECT_TRUE(ui.messages.empty());
    }
    EXPECT_EQ(window.loaded(), c.loaded);
    if (c.loaded) EXPECT_EQ(window.content().rows.rows(), c.rows);
    EXPECT_FALSE(reader.isOpen());
  }
  // An empty choice takes the automatic description.
  show(scans(4), std::nullopt);
  EXPECT_EQ(window.content().description.title, u"Display as table");
  EXPECT_EQ(window.content().rows.columnCount, 2);
}

TEST_F(TableWindowTest, FinishHelpPrintAndClose) {
  ASSERT_TRUE(window.open(parent));
  window.command(CmdTablePrint);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0], nullptr) << "nothing to print before a table is shown";
  show(scans(3), description({{0, {u"p", u"p1", 1}}}));
  window.command(CmdTablePrint);
  EXPECT_EQ(printed.at(1), &window.content());
  window.command(CmdTableHelp);
  EXPECT_EQ(ui.helpContexts, std::vector<int>{505});

  window.command(CmdTableFinish);
  EXPECT_TRUE(host().closed);
  EXPECT_FALSE(window.isOpen());
  ASSERT_TRUE(window.open(parent)) << "a finished window opens again";
  EXPECT_FALSE(window.loaded());
  RecordingWindowHost::userClose(parent.opened.at(1));
  EXPECT_FALSE(window.isOpen());
}
