#include "korva/output/clipboard.h"

#include <gtest/gtest.h>

#include "korva/presentation/yes_no_question.h"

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
  presentation::Workspace ws;

  ClipboardTest() {
    language.switchTo(lang::English, nullptr, log);
    ws.host = &host;
  }
  void layout(int n) {
    presentation::setLayout(ws, n);
    RecordingCanvas canvas({800, 600});
    presentation::paintWorkspace(ws, canvas, Size{800, 600});
  }
  void answer(int radio) {
    ui.queueDialog(presentation::YesNoDialogId, {{Kind::Check, radio, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  }
};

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

}  // namespace
}  // namespace korva::output
