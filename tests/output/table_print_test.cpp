#include "korva/output/table_print.h"

#include <gtest/gtest.h>

#include <memory>

#include "korva/text.h"

namespace korva::output {
namespace {

struct Pages {
  std::vector<std::unique_ptr<RecordingCanvas>> pages;
  Size size{2480, 3508};
  bool finished = false;
};

class RecordingDocument final : public PrintDocument {
 public:
  explicit RecordingDocument(Pages& pages) : pages_(pages) {}
  Canvas* newPage() override {
    pages_.pages.push_back(std::make_unique<RecordingCanvas>(pages_.size, true));
    return pages_.pages.back().get();
  }
  bool finish() override { return pages_.finished = true; }

 private:
  Pages& pages_;
};

struct TablePrintTest : ::testing::Test {
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  Pages pages;

  TablePrintTest() {
    language.switchTo(lang::English, nullptr, log);
    ui.printToFile = [this](const std::filesystem::path&, std::u16string_view) {
      return std::make_unique<RecordingDocument>(pages);
    };
  }
  // `columns` columns "c0".."cN" of p1 with 1 decimal; row r holds r + 0.5 in every column.
  static tables::TableContent table(int columns, std::size_t rows) {
    tables::TableContent t;
    t.description.title = u"Pressure run";
    for (int c = 0; c < columns; ++c) t.description.columns[static_cast<std::size_t>(c)] = {format(u"c%d", c), u"p1", 1};
    t.rows.columnCount = columns;
    for (std::size_t r = 0; r < rows; ++r) {
      t.rows.values.push_back(static_cast<float>(r));
      for (int c = 0; c < columns; ++c) t.rows.values.push_back(static_cast<float>(r) + 0.5f);
    }
    t.dataName = u"RUN7";
    return t;
  }
  // The page labels and how many cells of data each page holds (texts ending in ".5").
  std::vector<std::pair<std::u16string, int>> summary() const {
    std::vector<std::pair<std::u16string, int>> out;
    for (const auto& p : pages.pages) {
      std::u16string label;
      int rows = 0;
      for (const auto& t : p->texts()) {
        if (t.rfind(u"Page ", 0) == 0) label = t;
        if (t.size() > 2 && t.substr(t.size() - 2) == u".5") ++rows;
      }
      out.emplace_back(label, rows);
    }
    return out;
  }
};

}  // namespace

TEST(TablePrintArea, MarginsByOrientation) {
  struct Case {
    std::optional<Size> page;
    TablePrintArea area;
  };
  for (const Case& c : {Case{Size{2480, 3508}, {248, 175, 2356, 3332}},  // portrait: 5 % more at the left
                        Case{Size{3508, 2480}, {175, 248, 3332, 2356}},  // landscape: 5 % more at the top
                        Case{std::nullopt, {200, 100, 1900, 1900}},      // the driver cannot tell: 2000 x 2000
                        Case{Size{0, 0}, {200, 100, 1900, 1900}}}) {
    const TablePrintArea a = tablePrintArea(c.page);
    EXPECT_EQ(std::tie(a.left, a.top, a.right, a.bottom), std::tie(c.area.left, c.area.top, c.area.right, c.area.bottom));
  }
}

TEST_F(TablePrintTest, NothingToPrintWithoutATable) {
  EXPECT_EQ(printTable(ui, language, messages, nullptr), 88);
  EXPECT_TRUE(ui.hasMessage(88));
  EXPECT_TRUE(ui.printJobs.empty());
  // A cancelled print setup prints nothing.
  const tables::TableContent t = table(2, 3);
  ui.queuePrint(std::nullopt);
  EXPECT_EQ(printTable(ui, language, messages, &t), -1);
  EXPECT_TRUE(pages.pages.empty());
}

// Pages of rows: each page starts with the file line and its label, the first with the
// title; all rows are printed once per column group, "a" marking the second half.
TEST_F(TablePrintTest, PagesAndSplitPages) {
  // Portrait A4 at 300 dpi: font h = 3508 / 72 = 48, characters 24 wide, columns of 11
  // characters = 264; the print width 2108 holds 7 columns. Rows start below the file line,
  // the title (first page only), half a row and the headings, and stop 1.8 rows above the
  // bottom 3332.
  struct Case {
    const char* name;
    int columns;
    std::size_t rows;
    std::vector<std::pair<std::u16string, int>> pages;
  };
  const int h = 48, lastTop = 3332 - h - h * 8 / 10;
  const int firstPage = (lastTop - (175 + h + h + h / 2 + h)) / h + 1;
  const int nextPages = (lastTop - (175 + h + h / 2 + h)) / h + 1;
  const std::vector<Case> cases = {
      {"one page", 3, 10, {{u"Page 1   ", 30}}},
      {"no rows still prints the headings", 3, 0, {{u"Page 1   ", 0}}},
      {"two pages", 3, static_cast<std::size_t>(firstPage + 5), {{u"Page 1   ", firstPage * 3}, {u"Page 2   ", 15}}},
      {"twelve columns split every page", 12, static_cast<std::size_t>(firstPage + nextPages + 1),
       {{u"Page 1   ", firstPage * 7},
        {u"Page 1a   ", firstPage * 5},
        {u"Page 2   ", nextPages * 7},
        {u"Page 2a   ", nextPages * 5},
        {u"Page 3   ", 7},
        {u"Page 3a   ", 5}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pages = {};
    ui.printJobs.clear();
    const tables::TableContent t = table(c.columns, c.rows);
    ui.queuePrint("table.pdf");
    ASSERT_EQ(printTable(ui, language, messages, &t), 0);
    EXPECT_EQ(ui.printJobs, std::vector<std::u16string>{u"korvawindoc"});
    EXPECT_TRUE(pages.finished);
    EXPECT_EQ(summary(), c.pages);
    const auto first = pages.pages.at(0)->texts();
    ASSERT_GE(first.size(), 3u);
    EXPECT_EQ(first[0], u"Data file:   RUN7");
    EXPECT_EQ(first[2], u"Pressure run");
    if (pages.pages.size() > 1) {
      const auto second = pages.pages.at(1)->texts();
      EXPECT_EQ(std::count(second.begin(), second.end(), u"Pressure run"), c.columns > 7 ? 1 : 0)
          << "the title is on the first page only";
    }
  }
}

// A page too small for any row still takes one, so the print ends after the last row.
TEST_F(TablePrintTest, APageTooSmallForARowTakesOne) {
  pages.size = {120, 90};
  const tables::TableContent t = table(1, 4);
  ui.queuePrint("table.pdf");
  ASSERT_EQ(printTable(ui, language, messages, &t), 0);
  EXPECT_EQ(summary(), (std::vector<std::pair<std::u16string, int>>{
                           {u"Page 1   ", 1}, {u"Page 2   ", 1}, {u"Page 3   ", 1}, {u"Page 4   ", 1}}));
}

// Values and headings are right-aligned at their column's right edge.
TEST_F(TablePrintTest, RightAlignedColumns) {
  const tables::TableContent t = table(2, 1);
  ui.queuePrint("table.pdf");
  ASSERT_EQ(printTable(ui, language, messages, &t), 0);
  std::vector<std::pair<int, std::u16string>> cells;
  for (const auto& e : pages.pages.at(0)->of(RecordingCanvas::Op::Text))
    if (e.align == (AlignRight | AlignTop)) cells.emplace_back(e.points[0].x, e.text);
  const int left = 248, column = 11 * 24;
  EXPECT_EQ(cells, (std::vector<std::pair<int, std::u16string>>{{2356, u"Page 1   "},
                                                                  {left + column, u"c0"},
                                                                  {left + 2 * column, u"c1"},
                                                                  {left + column, u"       0.5"},
                                                                  {left + 2 * column, u"       0.5"}}));
}

}  // namespace korva::output
