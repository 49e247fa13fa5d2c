/*
 * Drives copyToClipboard and pasteText against a scripted user interface and a recording window
 * host, so no real clipboard or screen is needed. Tests lay out a workspace, queue a dialog answer
 * where one is expected, make the call, and compare the recorded rectangles, the clipboard image
 * and the message numbers. The `all` flag is passed in and changed by the copy, which carries the
 * user's answer from one copy to the next.
 */
#include "korva/output/clipboard.h"

#include <gtest/gtest.h>

#include "korva/presentation/text_window.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

namespace korva::output {
namespace {

using Kind = DialogAction::Kind;

// A clipboard another program holds.
class BusyClipboard final : public ScriptedUserInterface {
 public:
  bool setClipboardImage(const Image&) override { return false; }
};

struct ClipboardTest : ::testing::Test {
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  RecordingWindowHost host{{800, 600}};
  // Holds a pointer to host, so it is declared after it and destroyed before it.
  presentation::Workspace ws;

  ClipboardTest() {
    language.switchTo(lang::English, nullptr, log);
    ws.host = &host;
  }
  // Paints once at the host's 800 x 600 after setting the layout, so tests can take the expected
  // rectangles from ws instead of spelling them out.
  void layout(int n) {
    presentation::setLayout(ws, n);
    RecordingCanvas canvas({800, 600});
    presentation::paintWorkspace(ws, canvas, Size{800, 600});
  }
  // Must run before the copy: the script picks the radio button first and then presses OK.
  void answer(int radio) {
    ui.queueDialog(presentation::YesNoDialogId, {{Kind::Check, radio, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  }
};

// A copy takes in the right and bottom edge lines too: {0, 0, 399, 299} becomes {0, 0, 400, 300}.
Rect withEdges(Rect r) { return {r.left, r.top, r.right + 1, r.bottom + 1}; }

TEST_F(ClipboardTest, OneWindowAsksNothing) {
  layout(1);
  ClipboardServices cs{ui, language, messages};
  bool all = false;  // the kept answer applies
  ASSERT_EQ(copyToClipboard(ws, cs, all), 0);
  EXPECT_TRUE(ui.dialogsRun.empty());
  EXPECT_EQ(host.copied, std::vector<Rect>{withEdges(ws.windows[0].rect)});
  ASSERT_TRUE(ui.clipboardImage);
  EXPECT_EQ(ui.clipboardImage->width, ws.windows[0].rect.width() + 1);
}

TEST_F(ClipboardTest, TheAnswerChoosesTheAreaAndIsKept) {
  layout(4);
  ws.active = 1;
  ClipboardServices cs{ui, language, messages};
  bool all = true;
  answer(presentation::YesNoNoId);
  ASSERT_EQ(copyToClipboard(ws, cs, all), 0);
  EXPECT_FALSE(all);
  answer(presentation::YesNoYesId);
  ASSERT_EQ(copyToClipboard(ws, cs, all), 0);
  EXPECT_TRUE(all);
  EXPECT_EQ(host.copied, (std::vector<Rect>{withEdges(ws.windows[1].rect), withEdges(ws.area)}));
  // The question is gone from the screen before the pixels are taken.
  EXPECT_EQ(host.updates, 2);

  // Cancel returns -1, keeps the earlier answer and copies nothing more.
  ui.queueDialog(presentation::YesNoDialogId, {{Kind::Press, IdCancel, {}, 0}});
  EXPECT_EQ(copyToClipboard(ws, cs, all), -1);
  EXPECT_TRUE(all);
  EXPECT_EQ(host.copied.size(), 2u);
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(ClipboardTest, BusyClipboardIsReported) {
  BusyClipboard busy;
  ui.clipboard = &busy;
  layout(1);
  ClipboardServices cs{ui, language, messages};
  bool all = true;
  EXPECT_EQ(copyToClipboard(ws, cs, all), kCodeClipboardBusy);
  EXPECT_TRUE(ui.hasMessage(kCodeClipboardBusy));
  EXPECT_FALSE(ui.clipboardImage);
}

// Messages 24 and 38 are only notices, as pasteText still returns 0. Of 5000 characters 3999 stay,
// and `primary` then holds 2 * 3999 + 2 = 8000 elements.
TEST_F(ClipboardTest, PasteMakesTheActiveWindowAText) {
  struct Case {
    std::u16string clipboard;
    std::vector<int> messages;
    std::size_t kept;  // characters the window holds
  };
  const std::u16string wide(200, u'w');  // wider than a quarter of layout 4 takes
  for (const Case& c : {Case{u"two\r\nlines", {}, 10}, Case{u"a\tb", {24}, 3}, Case{u"ok\n" + wide, {38}, 203},
                        Case{u"\t" + wide, {24, 38}, 201}, Case{std::u16string(5000, u'x'), {38}, 3999}}) {
    ui.messages.clear();
    layout(4);
    ws.active = 2;
    // Set again in each round, because the paste before turned the window into a text. The curve
    // data must go while the graph's title stays.
    ws.windows[2].kind = presentation::WindowKind::Graph;
    ws.windows[2].graph.main.values = {1.0f, 2.0f};
    ws.windows[2].graph.title = u"kept";
    ui.clipboardString = c.clipboard;
    ClipboardServices cs{ui, language, messages};
    ASSERT_EQ(pasteText(ws, cs), 0);
    const auto& w = ws.windows[2];
    EXPECT_EQ(w.kind, presentation::WindowKind::Text);
    EXPECT_EQ(presentation::windowText(w), c.clipboard.substr(0, c.kept));
    EXPECT_EQ(w.primary.size(), 2 * c.kept + 2);
    EXPECT_EQ(w.graph.title, u"kept");
    EXPECT_TRUE(w.graph.main.empty());
    std::vector<int> shown;
    for (const auto& m : ui.messages) shown.push_back(m.number);
    EXPECT_EQ(shown, c.messages) << toUtf8(c.clipboard.substr(0, 10));
  }
}

TEST_F(ClipboardTest, PasteWithoutTextChangesNothing) {
  layout(1);
  ws.windows[0].kind = presentation::WindowKind::Graph;
  // An image alone does not count as something to paste.
  ui.setClipboardImage(Image{1, 1, {0xFFFFFFFFu}});
  ClipboardServices cs{ui, language, messages};
  EXPECT_EQ(pasteText(ws, cs), kCodeNoClipboardText);
  EXPECT_TRUE(ui.hasMessage(kCodeNoClipboardText));
  EXPECT_EQ(ws.windows[0].kind, presentation::WindowKind::Graph);
  EXPECT_TRUE(ws.windows[0].primary.empty());
}

}  // namespace
}  // namespace korva::output
