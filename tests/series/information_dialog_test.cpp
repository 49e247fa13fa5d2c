/*
 * Checks how the lines of an information file reach the user: split from raw bytes, listed in a
 * dialog beside a comment, and handed to a print callback. The dialog tests need no screen: they
 * queue the file choice and the button presses first, then call showMeasurementInformation, which
 * uses them up. A hook on the scripted interface copies what the dialog holds into locals, which
 * are compared after the call.
 */
#include <gtest/gtest.h>

#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/series/information_dialog.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::series {
namespace {

TEST(InformationDialog, LinesOfBothEncodings) {
  std::vector<std::uint8_t> utf16{0xFF, 0xFE};
  appendUtf16Le(utf16, u"Company : Lab\r\n\u00B5sec\r\n");
  EXPECT_EQ(informationLines(utf16), (std::vector<std::u16string>{u"Company : Lab", u"\u00B5sec"}));
  // Without a byte order mark these bytes are read as 8-bit text, so 0xB0 becomes U+00B0. CR LF
  // counts as one line end, a lone CR also ends a line, and the last line needs no end.
  const std::vector<std::uint8_t> old{'a', '\r', '\n', 0xB0, 'C', '\r', 'x'};
  EXPECT_EQ(informationLines(old), (std::vector<std::u16string>{u"a", u"\u00B0C", u"x"}));
}

TEST(InformationDialog, ShowsTheChosenFileAndTheComment) {
  test::TempDir dir;
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  appendUtf16Le(bytes, u"Instrument : Stativa 43\r\nData records : 600\r\n");
  const auto file = dir.write("RUN.MWI", bytes);
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  std::vector<std::u16string> listed;
  std::u16string comment;
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) {
    for (int i = 0; i < d.listCount(InfoShowLines); ++i) listed.push_back(d.listText(InfoShowLines, i));
    comment = d.text(InfoShowComment);
  };
  // The empty path in the call below makes it ask for a file, so an answer has to be queued along
  // with the press of OK.
  ui.queueFile(file);
  ui.queueDialog(InformationDialogId, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  showMeasurementInformation(ui, language, {}, u"from the graph", dir.path());
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Instrument : Stativa 43", u"Data records : 600"}));
  EXPECT_EQ(comment, u"from the graph");
  EXPECT_TRUE(ui.failures.empty());
  // Cancelling the file choice shows nothing.
  ui.queueFile(std::nullopt);
  showMeasurementInformation(ui, language, {}, {}, dir.path());
  EXPECT_EQ(std::count(ui.dialogsRun.begin(), ui.dialogsRun.end(), InformationDialogId), 1);
}

TEST(InformationDialog, PrintHandsOverTheListedLines) {
  test::TempDir dir;
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  appendUtf16Le(bytes, u"Instrument : Stativa 43\r\n\r\nChannel 1\r\n");
  const auto file = dir.write("RUN.MWI", bytes);
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  std::vector<std::pair<std::u16string, std::vector<std::u16string>>> printed;
  InformationPrint print = [&](std::u16string_view title, const std::vector<std::u16string>& lines) {
    printed.emplace_back(title, lines);
  };
  std::vector<bool> enabled;
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { enabled.push_back(d.isEnabled(InfoPrint)); };
  // Printing leaves the dialog open, so a second press has to close it.
  ui.queueDialog(InformationDialogId, {{.kind = DialogAction::Kind::Press, .control = InfoPrint},
                                       {.kind = DialogAction::Kind::Press, .control = IdOk}});
  showMeasurementInformation(ui, language, file, {}, dir.path(), print);
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_EQ(printed[0].first, file.u16string());
  // The blank line in the middle is kept as an empty string, while the final line end adds no
  // line.
  EXPECT_EQ(printed[0].second, (std::vector<std::u16string>{u"Instrument : Stativa 43", u"", u"Channel 1"}));
  // No file to print, or no printing: the button is off.
  for (const auto& [path, how] : {std::pair{dir / "none.MWI", print}, std::pair{file, InformationPrint{}}}) {
    // none.MWI was never written; the second pair has a real file but an empty callback.
    ui.queueDialog(InformationDialogId, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
    showMeasurementInformation(ui, language, path, {}, dir.path(), how);
  }
  // One entry per dialog, in order: the printing run, the absent file, the empty callback.
  EXPECT_EQ(enabled, (std::vector<bool>{true, false, false}));
  EXPECT_EQ(printed.size(), 1u);
  EXPECT_TRUE(ui.failures.empty());
}

}  // namespace
}  // namespace korva::series
