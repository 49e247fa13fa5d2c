/*
 * Checks printing of the workspace, of a browsed file group and of information lines, without a
 * printer. The fixture replaces ui.printToFile with a factory for RecordingDocument, whose pages
 * land in Pages and can be read after the job is over. Tests queue the print setup before they
 * call the print function, then compare page counts, the texts in drawing order and the state left
 * in the workspace. Graph windows draw only their file name, which shows what each page held.
 */
#include "korva/output/print.h"

#include <gtest/gtest.h>

#include <memory>

#include "korva/series/file_dialog.h"
#include "korva/test_support.h"

namespace korva::output {
namespace {

using presentation::WindowKind;
using presentation::Workspace;

// A print job of recorded pages, kept by the test after the job ends.
struct Pages {
  // Held by pointer so that the Canvas handed out by newPage stays where it is when the vector
  // grows.
  std::vector<std::unique_ptr<RecordingCanvas>> pages;
  bool finished = false;
  bool failFinish = false;
};

class RecordingDocument final : public PrintDocument {
 public:
  explicit RecordingDocument(Pages& pages) : pages_(pages) {}
  Canvas* newPage() override {
    pages_.pages.push_back(std::make_unique<RecordingCanvas>(Size{3508, 2480}, true));  // A4 landscape, 300 dpi
    return pages_.pages.back().get();
  }
  // Marks the job finished even when it then reports failure, as a printer error at the end would.
  bool finish() override {
    pages_.finished = true;
    return !pages_.failFinish;
  }

 private:
  Pages& pages_;
};

struct PrintTest : ::testing::Test {
  test::TempDir dir;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  Pages pages;
  Workspace ws;

  PrintTest() {
    language.switchTo(lang::English, nullptr, log);
    // Path and job name are ignored here; the tests check the name through ui.printJobs.
    ui.printToFile = [this](const std::filesystem::path&, std::u16string_view) {
      return std::make_unique<RecordingDocument>(pages);
    };
    // A graph window draws its file name, so a page shows which file each window held.
    ws.renderers[WindowKind::Graph] = [](Canvas& c, Workspace& w, int i, bool) {
      c.textOut({0, 0}, w.windows[static_cast<std::size_t>(i)].graph.dataFileName);
    };
  }
  // The page texts keep their defaults, which print "version" in lower case; a test wanting other
  // words changes ps.page.
  PrintServices services() { return {ui, language, messages, {}}; }
  // The kind has to be set as well, because the renderer is looked up by it.
  void showGraph(int window, std::u16string name) {
    ws.windows[static_cast<std::size_t>(window)].kind = WindowKind::Graph;
    ws.windows[static_cast<std::size_t>(window)].graph.dataFileName = std::move(name);
  }
  std::vector<std::u16string> pageTexts(std::size_t page) const { return pages.pages.at(page)->texts(); }
};

TEST(PageFooter, VersionAtTheRightAndTheCompanyAtTheLeft) {
  struct Case {
    PageTexts texts;
    std::vector<std::u16string> shown;
  };
  for (const Case& c : {Case{{u"version ", std::nullopt}, {u"KORVAmon version 5.5g"}},
                        Case{{u"Version ", u"Acme Test Lab"}, {u"KORVAmon Version 5.5g", u"Acme Test Lab"}}}) {
    RecordingCanvas canvas({3508, 2480}, true);
    drawPageFooter(canvas, {100, 200, 3000, 2060}, c.texts);
    EXPECT_EQ(canvas.texts(), c.shown);
    const auto texts = canvas.of(RecordingCanvas::Op::Text);
    ASSERT_EQ(texts.size(), c.shown.size());
    EXPECT_EQ(texts[0].points.at(0), (Point{3000, 2010}));  // right end at the area's edge, 50 above its bottom
    EXPECT_EQ(texts[0].align, AlignRight | AlignTop);
    if (texts.size() > 1) EXPECT_EQ(texts[1].points.at(0), (Point{100, 2010}));
    EXPECT_EQ(canvas.font.fixedPitch, true);
  }
}

TEST_F(PrintTest, PresentationOnOnePageLeavesTheWorkspaceAsItWas) {
  presentation::setLayout(ws, 6);
  for (int i = 0; i < 4; ++i) showGraph(i, u"file" + std::u16string(1, char16_t(u'1' + i)));
  // Screen-sized rectangles, unlike any on the 3508 x 2480 page, so a layout not put back after
  // printing would be noticed.
  ws.area = {2, 2, 798, 598};
  ws.windows[1].rect = {400, 2, 798, 300};
  ws.active = 2;
  ws.windows[1].graph.main.values = {0.0f, 1.5f, 1.0f, 2.5f};
  ws.windows[1].graph.main.curves = 1;
  const auto before = ws.windows[1].rect;
  ui.queuePrint("out.pdf");
  PrintServices ps = services();
  ps.page.versionWord = u"Version ";
  ASSERT_EQ(printPresentation(ws, ps), 0);
  EXPECT_EQ(ui.printJobs, std::vector<std::u16string>{u"KORVAmonDoc"});
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_TRUE(pages.finished);
  EXPECT_EQ(pageTexts(0), (std::vector<std::u16string>{u"file1", u"file2", u"file3", u"file4", u"KORVAmon Version 5.5g"}));
  // The page's frames lie inside the printer page, the footer below them.
  const auto frames = pages.pages[0]->of(RecordingCanvas::Op::Rectangle);
  ASSERT_EQ(frames.size(), 4u);
  // The footer is drawn after the windows, so it is the last text on the page.
  const auto footer = pages.pages[0]->of(RecordingCanvas::Op::Text).back();
  for (const auto& f : frames) {
    EXPECT_GT(f.rect.left, 0);
    EXPECT_LT(f.rect.right, 3508);
    // Windows 2 and 3 form the lower row; the footer starts 10 units below the lower of their
    // bottoms.
    EXPECT_EQ(footer.points.at(0).y, std::max(frames[2].rect.bottom, frames[3].rect.bottom) + 10);
  }
  EXPECT_EQ(ws.area, (Rect{2, 2, 798, 598}));
  EXPECT_EQ(ws.windows[1].rect, before);
  EXPECT_EQ(ws.windows[1].graph.main.values, (std::vector<float>{0.0f, 1.5f, 1.0f, 2.5f}));
  EXPECT_EQ(ws.active, 2);
}

// Four ways to end without a print: nothing shown in the layout, only a window outside it, a
// cancelled setup (-1, no page begun), and a job that fails on finishing (37, with its message).
TEST_F(PrintTest, NothingShownCancelledAndFailedJobs) {
  presentation::setLayout(ws, 2);
  PrintServices ps = services();
  EXPECT_EQ(printPresentation(ws, ps), kCodeNothingToPrint);
  EXPECT_TRUE(ui.hasMessage(kCodeNothingToPrint));
  // A window beyond the layout's windows does not count.
  showGraph(3, u"hidden");
  EXPECT_EQ(printPresentation(ws, ps), kCodeNothingToPrint);

  showGraph(0, u"shown");
  ui.queuePrint(std::nullopt);
  EXPECT_EQ(printPresentation(ws, ps), -1);
  EXPECT_TRUE(pages.pages.empty());

  ui.queuePrint("out.pdf");
  pages.failFinish = true;
  EXPECT_EQ(printPresentation(ws, ps), 37);
  EXPECT_TRUE(ui.hasMessage(37));
  EXPECT_TRUE(ui.failures.empty());
}

// Layout 6 has four windows, so seven files fill one page and leave three for the second. The
// files are never created, since the showGraph callback takes only their names.
TEST_F(PrintTest, GroupOfSevenFilesInLayout6GivesTwoPages) {
  presentation::setLayout(ws, 6);
  series::FileSelection files;
  for (int i = 1; i <= 7; ++i) files.groupFiles.push_back(dir / ("G0" + std::to_string(i) + ".MWF"));
  series::FileChoiceEnv env{ui, language, messages, files, {}, dir.path()};
  presentation::WorkspaceServices sv{ui, language, messages, log, dir.path(), dir.path()};
  sv.fileChoice = &env;
  // Loads into the active window, so the paging code must move ws.active before each file.
  sv.showGraph = [this](const std::filesystem::path& f) { showGraph(ws.active, f.stem().u16string()); };
  PrintServices ps = services();

  EXPECT_EQ(printGroupPages(ws, sv, ps), -1);  // no browse: nothing happens
  EXPECT_TRUE(ui.messages.empty());

  // Starts the browse at file index 4, the fifth file, so the printing has to go back to the first
  // page and then return.
  ws.browse = {true, 4, ws.windowCount, false};
  presentation::showGroupPage(ws, sv);  // the second page is shown
  // The callback sets only kind and name, so reloading the page could not bring these values back;
  // they must survive the printing some other way.
  ws.windows[1].graph.main.values = {7.0f, 8.0f};
  const auto shown = ws.windows;
  ui.queuePrint("group.pdf");
  ASSERT_EQ(printGroupPages(ws, sv, ps), 0);
  ASSERT_EQ(pages.pages.size(), 2u);
  EXPECT_EQ(pageTexts(0), (std::vector<std::u16string>{u"G01", u"G02", u"G03", u"G04", u"KORVAmon version 5.5g"}));
  EXPECT_EQ(pageTexts(1), (std::vector<std::u16string>{u"G05", u"G06", u"G07", u"KORVAmon version 5.5g"}));
  EXPECT_EQ(ws.browse.first, 4);
  EXPECT_FALSE(ws.browse.printing);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ws.windows[i].kind, shown[i].kind) << i;
    EXPECT_EQ(ws.windows[i].graph.dataFileName, shown[i].graph.dataFileName) << i;
    EXPECT_EQ(ws.windows[i].graph.main.values, shown[i].graph.main.values) << i;
  }
}

TEST(InformationPages, MarginsAndPageCount) {
  struct Case {
    std::optional<Size> page;
    int left, top, right, bottom;
  };
  // The right edge is nine tenths of the width, 2480 giving 2232. The bottom is nine tenths of the
  // height less 60: 3157 - 60 = 3097 in portrait, 2232 - 60 = 2172 in landscape.
  for (const Case& c : {Case{Size{2480, 3508}, 297, 175, 2232, 3097},   // portrait
                        Case{Size{3508, 2480}, 175, 248, 3157, 2172},   // landscape
                        Case{std::nullopt, 40, 40, 720, 300}}) {        // the driver tells no size
    const InformationPages p = informationPages(c.page, 20, 0);
    EXPECT_EQ((std::vector<int>{p.left, p.top, p.right, p.bottom}), (std::vector<int>{c.left, c.top, c.right, c.bottom}));
  }
  // 13 lines per page of (300 - 40) / 20.
  EXPECT_EQ(informationPages(std::nullopt, 20, 12).pageCount, 1);
  // The count is lines / 13 + 1 in whole numbers, so exactly 13 lines already give 2 pages, and 27
  // give 2 + 1 = 3.
  EXPECT_EQ(informationPages(std::nullopt, 20, 13).pageCount, 2);
  EXPECT_EQ(informationPages(std::nullopt, 20, 27).pageCount, 3);
}

TEST_F(PrintTest, InformationLinesKeepBlocksTogether) {
  // The lines are 41 units high (a 10-point font on A4 at 300 dpi): on the landscape page
  // (top 248, bottom 2172) 46 lines are counted to a page, 47 fit.
  std::vector<std::u16string> lines;
  for (int i = 0; i < 40; ++i) lines.push_back(u"a" + std::u16string(1, char16_t(u'0' + i % 10)));
  // A line of spaces ends one block and begins the next. After these 41 lines the first page has
  // room for 6 more, too few for the 8 that follow, so all 8 move to page two.
  lines.push_back(u"  ");
  for (int i = 0; i < 8; ++i) lines.push_back(u"block");  // would run over the bottom
  ui.queuePrint("info.pdf");
  ASSERT_EQ(printInformationLines(ui, language, messages, u"/data/run.INF", lines), 0);
  EXPECT_EQ(ui.printJobs, std::vector<std::u16string>{u"korvawindoc"});
  ASSERT_EQ(pages.pages.size(), 2u);
  const auto first = pageTexts(0), second = pageTexts(1);
  EXPECT_EQ(first.front(), u"/data/run.INF");
  EXPECT_EQ(std::count(first.begin(), first.end(), u"block"), 0);
  EXPECT_EQ(std::count(second.begin(), second.end(), u"block"), 8);
  // The page count is the lines over the lines per page, plus one, whatever the blocks add.
  EXPECT_NE(std::find(first.begin(), first.end(), u"Page 1/2"), first.end());
  EXPECT_NE(std::find(second.begin(), second.end(), u"Page 2/2"), second.end());
  EXPECT_EQ(second.back(), u"KORVAmon (5.5g)");
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(PrintTest, InformationBlockLongerThanAPageRunsOver) {
  std::vector<std::u16string> lines(300, u"x");
  ui.queuePrint("info.pdf");
  ASSERT_EQ(printInformationLines(ui, language, messages, u"t", lines), 0);
  // Six pages take 6 * 47 = 282 lines and the seventh the last 18. The printed total agrees: 300 /
  // 46 + 1 = 7. A block that fits no page must not start a new one at every line.
  EXPECT_EQ(pages.pages.size(), 7u);  // 47 lines a page, not one line a page
  const auto last = pageTexts(6);
  EXPECT_NE(std::find(last.begin(), last.end(), u"Page 7/7"), last.end());
}

}  // namespace
}  // namespace korva::output
