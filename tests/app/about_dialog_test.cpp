/*
 * Tests the about box and the history list with a scripted user interface. Each dialog test queues
 * the button presses, starts the dialog through the frame or directly, and then checks the control
 * states recorded when it opened. The history tests also cover the choice of file by language and
 * the splitting of its bytes into lines.
 */
#include "korva/app/about_dialog.h"

#include <gtest/gtest.h>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "korva/user_interface.h"

namespace korva::app {
namespace {

// The order of the members matters: ctx is built from those above it and frame from ctx. The
// callback holds this, so a copied object would still write to the first one's map.
struct Dialogs {
  test::TempDir config, data;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  RecordingWindowHost host;
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  MainFrame frame{ctx, host};
  std::map<int, ScriptedDialog::ControlState> seen;  // control states when the dialog opened

  Dialogs() {
    ui.onDialog = [this](const DialogTemplate& t, ScriptedDialog& d) {
      for (const auto& c : t.controls) seen[c.id] = d.state(c.id);
    };
  }
};

TEST(AboutDialog, ShowsProductVersionBuildAndDriverLine) {
  Dialogs d;
  // A fixed answer replaces the real query, so the test does not depend on an installed driver.
  d.ctx.providers.instrument.usbDriverLine = [] { return std::optional<std::u16string>(u"(libusb 1.0.26)"); };
  d.ui.queueDialog(217, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  ASSERT_TRUE(d.frame.onCommand(CmdAbout));
  EXPECT_TRUE(d.ui.failures.empty());
  EXPECT_EQ(d.ui.dialogsRun, std::vector<int>{217});
  EXPECT_EQ(d.seen[AboutProduct].text, u"KORVAmon");
  EXPECT_EQ(d.seen[AboutVersion].text, u"5.5g");
  EXPECT_EQ(d.seen[AboutBuild].text, u"Build: 7.045");
  EXPECT_EQ(d.seen[AboutUsbDriver].text, u"(libusb 1.0.26)");
}

TEST(AboutDialog, DriverLineEmptyWhenTheDriverCannotBeAsked) {
  Dialogs d;
  // An empty optional stands for a driver that gives no answer; the line must then be empty and
  // the dialog still open.
  d.ctx.providers.instrument.usbDriverLine = [] { return std::optional<std::u16string>(); };
  d.ui.queueDialog(217, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  EXPECT_EQ(showAbout(d.ctx), IdOk);
  EXPECT_EQ(d.seen[AboutUsbDriver].text, u"");
}

TEST(HistoryDialog, FileOfTheLanguage) {
  // Number 7 has no file of its own and, like Italian, gets the English one.
  const std::pair<int, const char*> cases[] = {
      {0, "KORVAmonHist-dt.txt"}, {1, "KORVAmonHist-engl.txt"}, {2, "KORVAmonHist-fr.txt"},
      {3, "KORVAmonHist-engl.txt"} /* Italian reads English */, {4, "KORVAmonHist-ru.txt"},
      {7, "KORVAmonHist-engl.txt"},
  };
  for (auto [language, name] : cases) EXPECT_EQ(korva::toUtf8(lang::historyFileName(language)), name) << language;
}

TEST(HistoryDialog, LinesOfAnsiAndUtf16Files) {
  using Lines = std::vector<std::u16string>;
  // UTF-16LE with byte-order mark and CR LF: "5.5g\r\nÄ\r\n"
  auto utf16 = test::Bytes().u8(0xFF).u8(0xFE).u16('5').u16('.').u16('5').u16('g').u16('\r').u16('\n')
                   .u16(0xC4).u16('\r').u16('\n');
  // The line break at the end must not add an empty third line.
  EXPECT_EQ(historyLines(utf16.data()), (Lines{u"5.5g", u"Ä"}));
  // UTF-16LE without a byte-order mark: the zero bytes tell.
  auto bare = test::Bytes().u16('a').u16('\n').u16('b');
  // A lone LF also separates lines, and the last line counts without one.
  EXPECT_EQ(historyLines(bare.data()), (Lines{u"a", u"b"}));
  // 8-bit text, widened byte by byte: "M\xE4rz\r\n\r\nx"
  auto ansi = test::Bytes().u8('M').u8(0xE4).u8('r').u8('z').u8('\r').u8('\n').u8('\r').u8('\n').u8('x');
  // The empty line in the middle is kept, and the byte 0xE4 becomes the character with the same
  // code, "ä".
  EXPECT_EQ(historyLines(ansi.data()), (Lines{u"März", u"", u"x"}));
  EXPECT_TRUE(historyLines({}).empty());
}

TEST(HistoryDialog, ListsTheLinesOfTheCurrentLanguagesFile) {
  Dialogs d;
  d.ctx.language.switchTo(lang::Italian, nullptr, d.log);
  d.data.write("KORVAmonHist-engl.txt", test::Bytes().u8('v').u8('1').u8('\n').u8('v').u8('2').u8('\n'));
  // The German file is there as well, so that picking the wrong one would show "d" instead of the
  // two expected lines.
  d.data.write("KORVAmonHist-dt.txt", test::Bytes().u8('d').u8('\n'));
  d.ui.queueDialog(220, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  ASSERT_TRUE(d.frame.onCommand(CmdHistory));
  EXPECT_TRUE(d.ui.failures.empty());
  EXPECT_EQ(d.seen[HistoryList].items, (std::vector<std::u16string>{u"v1", u"v2"}));
}

// The data directory is empty here. The dialog must still open and end with OK.
TEST(HistoryDialog, MissingFileGivesAnEmptyList) {
  Dialogs d;
  d.ui.queueDialog(220, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
  EXPECT_EQ(showHistory(d.ctx), IdOk);
  EXPECT_TRUE(d.seen[HistoryList].items.empty());
}

}  // namespace
}  // namespace korva::app
