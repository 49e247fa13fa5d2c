/*
 * Plays scripted user actions against dialogs and checks how they respond. A template describes
 * the controls and a procedure supplies the behaviour; ScriptedDialog joins the two, and its start
 * has to run first because onInit fills the lists that later actions select from.
 * ScriptedUserInterface sits one level higher: answers are queued beforehand, runDialog,
 * messageBox and chooseFile use them up, and a request with nothing queued falls back to a
 * negative answer and is noted in failures.
 */
#include <gtest/gtest.h>

#include "korva/user_interface.h"

using namespace korva;

namespace {

// The groupStart marks split the radio buttons into 1001 with 1002, and 1003 alone. Edit 1011 is
// disabled so that actions on it can be refused, and list 1020 has no lines until the procedure's
// onInit adds them.
DialogTemplate sample() {
  DialogTemplate t{.id = 500, .caption = u"Sample", .size = {200, 100}, .controls = {}};
  t.controls = {
      {.id = 1001, .kind = ControlKind::RadioButton, .label = u"A", .groupStart = true},
      {.id = 1002, .kind = ControlKind::RadioButton, .label = u"B"},
      {.id = 1003, .kind = ControlKind::RadioButton, .label = u"C", .groupStart = true},
      {.id = 1010, .kind = ControlKind::Edit, .label = u""},
      {.id = 1011, .kind = ControlKind::Edit, .label = u"", .disabled = true},
      {.id = 1020, .kind = ControlKind::DropDownList},
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK"},
  };
  return t;
}

// Copies the text of edit 1010 on each change, then passes the command to the base class so that
// the default handling still applies to the controls it does not treat itself.
struct Echo : DialogProcedure {
  std::u16string seen;
  void onInit(DialogContext& ctx) override {
    ctx.listAdd(1020, u"one");
    ctx.listAdd(1020, u"two");
    ctx.setTimer(1, 1000);
  }
  void onCommand(DialogContext& ctx, int control, Notify n) override {
    if (control == 1010 && n == Notify::Changed) seen = ctx.text(1010);
    DialogProcedure::onCommand(ctx, control, n);
  }
  // Ends the dialog as cancelled, so a script that never presses a button still gets a result from
  // runDialog.
  void onTimer(DialogContext& ctx, int) override { ctx.end(IdCancel); }
};

}  // namespace

TEST(ScriptedDialog, ActsLikeAUser) {
  auto t = sample();
  Echo proc;
  ScriptedDialog d(t, proc);
  ASSERT_TRUE(d.start());
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Check, .control = 1001}));
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Check, .control = 1003}));
  // Checking 1002 has to clear 1001, which shares its group, but not 1003, whose groupStart opens
  // a new one.
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Check, .control = 1002}));
  EXPECT_FALSE(d.isChecked(1001)) << "same group";
  EXPECT_TRUE(d.isChecked(1003)) << "another group";
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Set, .control = 1010, .text = u"32"}));
  EXPECT_EQ(proc.seen, u"32");
  EXPECT_FALSE(d.apply({.kind = DialogAction::Kind::Set, .control = 1011, .text = u"x"})) << "disabled";
  EXPECT_FALSE(d.apply({.kind = DialogAction::Kind::Press, .control = 4711})) << "no such control";
  // onInit added two lines, so the valid indices are 0 and 1, and 2 is the first one past the end.
  EXPECT_FALSE(d.apply({.kind = DialogAction::Kind::Select, .control = 1020, .index = 2}));
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Select, .control = 1020, .index = 1}));
  EXPECT_EQ(d.text(1020), u"two");
  EXPECT_TRUE(d.apply({.kind = DialogAction::Kind::Press, .control = IdOk}));
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), IdOk);
}

TEST(ScriptedDialog, ExpectOnAListBoxLooksAtTheSelectedLine) {
  DialogTemplate t{.id = 501, .caption = u"List", .size = {100, 100}, .controls = {}};
  t.controls = {{.id = 1030, .kind = ControlKind::ListBox}};
  struct : DialogProcedure {
    void onInit(DialogContext& ctx) override {
      ctx.listAdd(1030, u"first");
      ctx.listAdd(1030, u"second");
    }
  } p;
  ScriptedDialog d(t, p);
  ASSERT_TRUE(d.start());
  using A = DialogAction;
  EXPECT_FALSE(d.apply({.kind = A::Kind::Expect, .control = 1030, .text = u"first"}));  // nothing selected
  ASSERT_TRUE(d.apply({.kind = A::Kind::Select, .control = 1030, .index = 1}));
  EXPECT_TRUE(d.apply({.kind = A::Kind::Expect, .control = 1030, .text = u"second"}));
  EXPECT_FALSE(d.apply({.kind = A::Kind::Expect, .control = 1030, .text = u"first"}));
}

TEST(ScriptedUserInterface, NamesWhatItCouldNotAnswer) {
  ScriptedUserInterface ui;
  auto t = sample();
  Echo proc;
  EXPECT_EQ(ui.runDialog(t, proc), IdCancel);
  ASSERT_EQ(ui.failures.size(), 1u);
  EXPECT_EQ(ui.failures[0], u"dialog 500 opened with no queued action");

  ui.queueDialog(500, {{.kind = DialogAction::Kind::Set, .control = 1010, .text = u"7"}});
  // The queued Set leaves the dialog open, so the result comes from the timer started in onInit.
  // The dialog did have a queued action, so failures stays at one entry.
  EXPECT_EQ(ui.runDialog(t, proc), IdCancel) << "the timer ends it";
  EXPECT_EQ(ui.failures.size(), 1u);

  // With no answer queued, a yes/no box returns No and adds the second failure.
  EXPECT_EQ(ui.messageBox(u"Save?", u"", MessageButtons::YesNo, MessageIcon::Question), IdNo);
  EXPECT_EQ(ui.failures.size(), 2u);
  ui.queueAnswer(IdYes);
  EXPECT_EQ(ui.messageBox(u"Save?", u"", MessageButtons::YesNo, MessageIcon::Question), IdYes);
  EXPECT_EQ(ui.messageBox(u"Oops", u"", MessageButtons::Ok, MessageIcon::Error, 42), IdOk);
  EXPECT_TRUE(ui.hasMessage(42));

  // A queued nullopt plays a user who cancels the file choice. The two entries come back in the
  // order they were queued.
  ui.queueFile(std::nullopt);
  ui.queueFile(std::filesystem::path("/tmp/a.MWF"));
  EXPECT_EQ(ui.chooseFile({}), std::nullopt);
  EXPECT_EQ(ui.chooseFile({}), std::filesystem::path("/tmp/a.MWF"));
}
