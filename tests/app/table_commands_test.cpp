// "Ta&ble" run through the main frame: the table window beside it, and a table shown and
// printed through the program's own file choice and print layer.
#include <gtest/gtest.h>

#include "frame_fixture.h"
#include "korva/lang/language.h"
#include "korva/tables/table_description.h"
#include "korva/tables/table_window.h"
#include "korva/text.h"
#include "series/series_fixtures.h"

namespace korva::app {
namespace {

using namespace korva::series::fixtures;

struct Pages {
  std::vector<std::unique_ptr<RecordingCanvas>> pages;
};
class RecordingDocument final : public PrintDocument {
 public:
  explicit RecordingDocument(Pages& pages) : pages_(pages) {}
  Canvas* newPage() override {
    pages_.pages.push_back(std::make_unique<RecordingCanvas>(Size{2480, 3508}, true));
    return pages_.pages.back().get();
  }
  bool finish() override { return true; }

 private:
  Pages& pages_;
};

TEST(TableCommands, OneTableWindowBesideTheFrame) {
  test_frame::FrameFixture f;
  f.ctx.language.switchTo(lang::English, nullptr, f.log);
  ASSERT_TRUE(f.frame.onCommand(CmdTable));
  ASSERT_EQ(f.host.opened.size(), 1u);
  EXPECT_EQ(f.host.opened[0].request.title, u"KORVAmon - Tabular analysis  (Filter off)");
  EXPECT_EQ(f.host.opened[0].host->posted, std::vector<int>{CmdTableShow});
  EXPECT_EQ(f.ui.beeps, 0);

  // Open already: 20 beeps and nothing else, not even the log line.
  ASSERT_TRUE(f.frame.onCommand(CmdTable));
  EXPECT_EQ(f.host.opened.size(), 1u);
  EXPECT_EQ(f.ui.beeps, tables::TableBeepsWhenOpen);
  EXPECT_EQ(std::count(f.log.lines.begin(), f.log.lines.end(), u"CMD: Show table "), 1);

  // Closed by the user, it opens again.
  RecordingWindowHost::userClose(f.host.opened[0]);
  ASSERT_TRUE(f.frame.onCommand(CmdTable));
  EXPECT_EQ(f.host.opened.size(), 2u);
}

// The file choice offers the measurement, then a description that fits it; the table is
// drawn and printed with the file's name.
TEST(TableCommands, ShowTableThroughTheFileChoiceAndPrintIt) {
  test_frame::FrameFixture f;
  f.ctx.language.switchTo(lang::English, nullptr, f.log);
  General g;
  g.interval = 500;
  test::Bytes b = currentHeader(g, {Channel{.letter = u'p', .numberFlags = 1}});
  for (int k = 0; k < 5; ++k) b.f32(static_cast<float>(k) * 1.25f);
  const auto measurement = f.data.write("PUMP3.MWF", b);
  tables::TableDescription d;
  d.title = u"Pump";
  d.columns[0] = {u"[sec]", u"t", 1};
  d.columns[1] = {u"p1 bar", u"p1", 2};
  const auto image = tables::encodeTableDescription(d);
  const auto tbf = f.data.write("PUMP.TBF", {image.begin(), image.end()});

  ASSERT_TRUE(f.frame.onCommand(CmdTable));
  auto& window = f.host.opened.at(0);
  f.ui.queueFile(measurement);
  f.ui.queueFile(tbf);
  ASSERT_TRUE(window.view->command(CmdTableShow));
  EXPECT_TRUE(f.ui.failures.empty());
  EXPECT_TRUE(f.ui.messages.empty());
  RecordingCanvas canvas({800, 600});
  window.view->paint(canvas, {0, 0, 800, 600});
  const auto texts = canvas.texts();
  for (const std::u16string expected : {u"Pump", u"Data file:   PUMP3", u"p1 bar", u"       2.0", u"      5.00", u"     ==end=="})
    EXPECT_NE(std::find(texts.begin(), texts.end(), expected), texts.end()) << toUtf8(expected);

  Pages pages;
  f.ui.printToFile = [&pages](const std::filesystem::path&, std::u16string_view) {
    return std::make_unique<RecordingDocument>(pages);
  };
  f.ui.queuePrint(f.data / "table.pdf");
  ASSERT_TRUE(window.view->command(CmdTablePrint));
  ASSERT_EQ(pages.pages.size(), 1u);
  EXPECT_EQ(f.ui.printJobs, std::vector<std::u16string>{u"korvawindoc"});
  const auto printed = pages.pages[0]->texts();
  EXPECT_NE(std::find(printed.begin(), printed.end(), u"      5.00"), printed.end());
}

// No description chosen (the standard dialog cancelled while it also serves descriptions):
// the time and every channel; a file of 13 channels says 124 and shows the first 11.
TEST(TableCommands, TheAutomaticDescription) {
  struct Case {
    int channels;
    std::vector<int> messages;
    int columns;
  };
  for (const Case& c : {Case{2, {}, 3}, Case{13, {124}, 12}}) {
    test_frame::FrameFixture f;
    f.ctx.language.switchTo(lang::English, nullptr, f.log);
    f.ctx.settings.standardFileDialogs = true;
    f.ctx.settings.options.sameForKbfTbf = 1;
    std::vector<Channel> channels;
    for (int i = 0; i < c.channels; ++i)
      channels.push_back(Channel{.letter = u'p', .numberFlags = static_cast<std::uint8_t>(i + 1)});
    test::Bytes b = currentHeader({}, channels);
    for (int k = 0; k < 3; ++k)
      for (int i = 0; i < c.channels; ++i) b.f32(static_cast<float>(10 * k + i));
    ASSERT_TRUE(f.frame.onCommand(CmdTable));
    f.ui.queueFile(f.data.write("MANY.MWF", b));
    f.ui.queueFile(std::nullopt);
    ASSERT_TRUE(f.host.opened.at(0).view->command(CmdTableShow));
    std::vector<int> shown;
    for (const auto& m : f.ui.messages) shown.push_back(m.number);
    EXPECT_EQ(shown, c.messages);
    RecordingCanvas canvas({1300, 600});
    f.host.opened[0].host->setClientSize({1300, 600});
    f.host.opened[0].view->paint(canvas, {0, 0, 1300, 600});
    const auto texts = canvas.texts();
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"Display as table"), texts.end());
    for (const std::u16string heading : {u"[sec]", u"p1(t)"})
      EXPECT_NE(std::find(texts.begin(), texts.end(), heading), texts.end()) << toUtf8(heading);
    // The last channel shown, with the value of its third scan.
    const std::u16string last = format(u"p%d(t)", c.columns - 1);
    EXPECT_NE(std::find(texts.begin(), texts.end(), last), texts.end()) << toUtf8(last);
    EXPECT_NE(std::find(texts.begin(), texts.end(), format(u"%10.3f", 20.0 + c.columns - 2)), texts.end());
    EXPECT_EQ(std::find(texts.begin(), texts.end(), format(u"p%d(t)", c.columns)), texts.end());
  }
}

}  // namespace
}  // namespace korva::app
