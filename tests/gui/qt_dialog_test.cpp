/*
 * Drives QtDialog with simulated mouse and key events and checks what reaches the procedure behind
 * it. A DialogTemplate describes the controls, QtDialog builds the widgets in its constructor,
 * start() lets the procedure fill them, and user actions arrive as commands. The Recorder notes
 * each command before the base class handles it, so tests can compare the notifications as well as
 * the dialog's state and result. Changes the procedure makes itself must stay out of that list.
 * Most tests open the dialog without blocking; one runs it modally.
 */
#include "korva/gui/qt_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QImage>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <vector>

#include "korva/canvas.h"

using namespace korva;
using korva::gui::QtDialog;

namespace {

// Two radio groups, an edit, a drop-down list, a picture and OK/Cancel, all with rectangles.
DialogTemplate hinted() {
  // Rectangles are left, top, right, bottom in dialog units, not pixels. groupStart opens a radio
  // group that lasts until the next one, so A and B belong together, and C and D. The order
  // matters too: one test reaches OK as controls[7].
  DialogTemplate t{.id = 130, .caption = u"Channels", .size = {200, 120}, .controls = {}};
  t.controls = {
      {.id = 1001, .kind = ControlKind::RadioButton, .label = u"A", .rect = {7, 7, 60, 17}, .groupStart = true},
      {.id = 1002, .kind = ControlKind::RadioButton, .label = u"B", .rect = {7, 20, 60, 30}},
      {.id = 1003, .kind = ControlKind::RadioButton, .label = u"C", .rect = {70, 7, 130, 17}, .groupStart = true},
      {.id = 1004, .kind = ControlKind::RadioButton, .label = u"D", .rect = {70, 20, 130, 30}},
      {.id = 1015, .kind = ControlKind::Edit, .label = u"", .rect = {7, 40, 60, 52}},
      {.id = 1020, .kind = ControlKind::DropDownList, .rect = {70, 40, 130, 100}},
      {.id = 1030, .kind = ControlKind::Picture, .rect = {140, 7, 190, 50}},
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = {7, 95, 57, 109}},
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = {70, 95, 120, 109}},
  };
  return t;
}

// Notes commands and paint requests, then leaves the command to DialogProcedure, which ends the
// dialog on OK and Cancel. With refuseCancel set, Cancel is noted but not passed on, so the dialog
// stays open.
struct Recorder : DialogProcedure {
  std::vector<std::pair<int, Notify>> commands;
  std::vector<int> painted;
  bool refuseCancel = false;
  // Preselects entry 1, "two", and radio button A. None of these calls may show up in `commands`.
  void onInit(DialogContext& ctx) override {
    ctx.listAdd(1020, u"one");
    ctx.listAdd(1020, u"two");
    ctx.listSelect(1020, 1);
    ctx.setChecked(1001, true);
  }
  void onCommand(DialogContext& ctx, int control, Notify n) override {
    commands.push_back({control, n});
    if (control == IdCancel && refuseCancel) return;
    DialogProcedure::onCommand(ctx, control, n);
  }
  void onPaint(DialogContext&, int control, Canvas& canvas) override {
    painted.push_back(control);
    // Fills the whole canvas with red, so a grabbed pixel of that colour proves that the picture
    // was painted through here.
    canvas.fillRect({0, 0, canvas.deviceSize().cx, canvas.deviceSize().cy}, {255, 0, 0});
  }
};

// Null when the control is not a button of some kind.
QAbstractButton* button(QtDialog& d, int id) { return qobject_cast<QAbstractButton*>(d.widget(id)); }

// On the indicator: a radio button reacts only to clicks on its indicator and label.
void clickRadio(QtDialog& d, int id) {
  QWidget* w = d.widget(id);
  // Six pixels from the left edge and half way down, which lies on the indicator whatever the
  // length of the label.
  QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(6, w->height() / 2));
}

}  // namespace

TEST(QtDialog, ClicksAndTypingReachTheProcedure) {
  auto t = hinted();
  Recorder proc;
  QtDialog d(t, proc);
  ASSERT_TRUE(d.start());
  EXPECT_TRUE(d.placedFromHints());
  EXPECT_EQ(d.text(1020), u"two") << "selected by the procedure, no notification";
  EXPECT_TRUE(proc.commands.empty());
  d.show();
  // The window has to be on screen before clicks and keys are sent to it.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));

  // A was checked in onInit. Choosing D must leave A alone, and choosing B must then clear A but
  // keep D.
  clickRadio(d, 1004);
  clickRadio(d, 1002);
  EXPECT_FALSE(d.isChecked(1001)) << "same group as B";
  EXPECT_TRUE(d.isChecked(1004)) << "other group keeps its choice";
  // Clearing the only checked button is something an exclusive group in Qt normally refuses, so
  // the dialog has to allow it specially.
  d.setChecked(1004, false);
  EXPECT_FALSE(d.isChecked(1003) || d.isChecked(1004)) << "a radio group may be left empty";

  QTest::keyClicks(d.widget(1015), "32");
  EXPECT_EQ(d.text(1015), u"32");
  // Two clicks and one change for each of the two typed characters make four commands; only the
  // first change is compared.
  ASSERT_GE(proc.commands.size(), 4u);
  EXPECT_EQ(proc.commands[0], std::make_pair(1004, Notify::Clicked));
  EXPECT_EQ(proc.commands[1], std::make_pair(1002, Notify::Clicked));
  EXPECT_EQ(proc.commands[2], std::make_pair(1015, Notify::Changed));

  QTest::mouseClick(button(d, IdOk), Qt::LeftButton);
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), IdOk);
}

TEST(QtDialog, FramesAndTextsLeaveClicksToTheControlsTheyOverlap) {
  DialogTemplate t{.id = 600, .caption = u"Overlap", .size = {120, 60}, .controls = {}};
  t.controls = {
      {.id = 1001, .kind = ControlKind::CheckBox, .label = u"X", .rect = {10, 10, 60, 20}},
      // Listed after the check box, so made on top of it.
      {.id = 1002, .kind = ControlKind::GroupBox, .label = u"Group", .rect = {5, 2, 110, 40}},
      {.id = 1003, .kind = ControlKind::Label, .label = u"a long path text", .rect = {5, 8, 110, 22}},
  };
  // The inherited onInit would check 1001 beforehand, and the click would then clear it; it would
  // also fill list 1020, which this template does not have.
  struct : Recorder {
    void onInit(DialogContext&) override {}
  } proc;
  QtDialog d(t, proc);
  ASSERT_TRUE(d.start());
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  // Through the window, as a user's click finds its widget.
  QWidget* box = d.widget(1001);
  // The event goes to the window, so Qt itself looks for the widget under the point, and the group
  // box or label on top could catch it. Sent straight to the check box, the click would arrive in
  // any case.
  QTest::mouseClick(d.windowHandle(), Qt::LeftButton, {}, box->mapTo(&d, QPoint(6, box->height() / 2)));
  EXPECT_TRUE(d.isChecked(1001));
  // Exactly one command: the frame and the text must not report the click as well.
  ASSERT_EQ(proc.commands.size(), 1u);
  EXPECT_EQ(proc.commands[0], std::make_pair(1001, Notify::Clicked));
}

TEST(QtDialog, HintsAreScaledFromDialogUnits) {
  auto t = hinted();
  Recorder proc;
  QtDialog d(t, proc);
  // The geometry is read without start() or show(), as the rectangles are applied when the dialog
  // is constructed.
  const QRect a = d.widget(1001)->geometry(), c = d.widget(1003)->geometry();
  const QRect ok = d.widget(IdOk)->geometry(), cancel = d.widget(IdCancel)->geometry();
  EXPECT_EQ(a.top(), c.top());
  EXPECT_GT(c.left(), a.left());
  EXPECT_EQ(ok.top(), cancel.top());
  EXPECT_EQ(ok.width(), cancel.width());
  EXPECT_LT(a.bottom(), ok.top());
  // 63 units between C and A horizontally, as between Cancel and OK.
  EXPECT_EQ(c.left() - a.left(), cancel.left() - ok.left());
  // The template gives the combo 60 units and the edit 12, five times as much. Taken literally,
  // the closed box would be far too tall, so it must stay below three edit heights.
  EXPECT_LT(d.widget(1020)->height(), 3 * d.widget(1015)->height()) << "a combo's rectangle includes its list";
  EXPECT_TRUE(d.rect().contains(ok) && d.rect().contains(d.widget(1030)->geometry()));
}

TEST(QtDialog, WithoutHintsControlsAreStackedWithoutOverlap) {
  // Neither the dialog nor its controls have a size here, which is what makes placedFromHints
  // false.
  DialogTemplate t{.id = 500, .caption = u"Form", .size = {}, .controls = {}};
  t.controls = {
      {.id = 1000, .kind = ControlKind::Label, .label = u"Name"},
      {.id = 1001, .kind = ControlKind::Edit},
      {.id = 1002, .kind = ControlKind::CheckBox, .label = u"Keep"},
      {.id = 1003, .kind = ControlKind::ListBox},
      {.id = 1004, .kind = ControlKind::Edit, .label = u"secret", .password = true},
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK"},
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel"},
  };
  DialogProcedure proc;
  QtDialog d(t, proc);
  EXPECT_FALSE(d.placedFromHints());
  EXPECT_EQ(qobject_cast<QLineEdit*>(d.widget(1004))->echoMode(), QLineEdit::Password) << "a password is never shown";
  EXPECT_EQ(d.text(1004), u"secret");
  d.show();
  // Lets pending layout work finish, so that the rectangles collected below are the final ones.
  QApplication::processEvents();
  std::vector<QRect> rects;
  for (const auto& c : t.controls) {
    QWidget* w = d.widget(c.id);
    ASSERT_TRUE(w->isVisible()) << c.id;
    rects.push_back(w->geometry());
    EXPECT_GT(w->width(), 0);
  }
  // Compares each pair once; k starts behind i, so no control is compared with itself.
  for (std::size_t i = 0; i < rects.size(); ++i)
    for (std::size_t k = i + 1; k < rects.size(); ++k)
      EXPECT_FALSE(rects[i].intersects(rects[k])) << t.controls[i].id << " and " << t.controls[k].id;
}

TEST(QtDialog, EscapeIsTheCancelCommandAndTheProcedureDecides) {
  auto t = hinted();
  Recorder proc;
  proc.refuseCancel = true;
  QtDialog d(t, proc);
  ASSERT_TRUE(d.start());
  // Escape must not close the window directly as a plain QDialog would. It arrives as a click on
  // Cancel, and the dialog ends only if the procedure passes that on.
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_FALSE(d.ended()) << "the procedure kept it open";
  ASSERT_FALSE(proc.commands.empty());
  EXPECT_EQ(proc.commands.back(), std::make_pair(static_cast<int>(IdCancel), Notify::Clicked));
  // The same dialog goes on after the refusal, and the same key now ends it.
  proc.refuseCancel = false;
  QTest::keyClick(&d, Qt::Key_Escape);
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), IdCancel);
}

TEST(QtDialog, EnterPressesTheFocusedButtonElseOk) {
  auto t = hinted();
  // Index 7 is the OK entry of hinted(). Without a default button in the template, Enter must
  // still find OK by its id.
  t.controls[7].kind = ControlKind::Button;  // OK is no default button
  Recorder proc;
  // Keeps the dialog open after Enter on Cancel, so the second half can try Enter from the edit.
  proc.refuseCancel = true;
  QtDialog d(t, proc);
  ASSERT_TRUE(d.start());
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  d.widget(IdCancel)->setFocus();
  // The key goes to the widget that has the focus, as it would from the keyboard; this is why the
  // dialog has to be shown first.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ASSERT_FALSE(proc.commands.empty());
  EXPECT_EQ(proc.commands.back(), std::make_pair(static_cast<int>(IdCancel), Notify::Clicked));
  d.widget(1015)->setFocus();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(d.result(), IdOk);
}

TEST(QtDialog, TimersRunWhileModalAndPicturesPaintThroughTheCanvas) {
  // Ends the dialog from a timer, since nobody presses a button while run() blocks. Timer 3 fires
  // every 5 ms, and its third tick gives the result 42.
  struct Countdown : Recorder {
    int ticks = 0;
    void onInit(DialogContext& ctx) override { ctx.setTimer(3, 5); }
    void onTimer(DialogContext& ctx, int timer) override {
      if (timer == 3 && ++ticks == 3) ctx.end(42);
    }
  };
  auto t = hinted();
  Countdown proc;
  QtDialog d(t, proc);
  // Look at the picture while the dialog runs modally.
  QImage shot;
  // run() does not return before the dialog ends, so the grab is queued beforehand and carried out
  // by the dialog's own event loop.
  QTimer::singleShot(0, &d, [&] { shot = d.widget(1030)->grab().toImage(); });
  EXPECT_EQ(d.run(), 42);
  // Still three after the end: no further tick may reach the procedure once the dialog has its
  // result.
  EXPECT_EQ(proc.ticks, 3);
  ASSERT_FALSE(shot.isNull());
  EXPECT_EQ(shot.pixel(shot.width() / 2, shot.height() / 2), qRgb(255, 0, 0));
  EXPECT_NE(std::find(proc.painted.begin(), proc.painted.end(), 1030), proc.painted.end());
}

TEST(QtDialog, ListOperations) {
  auto t = hinted();
  t.controls.push_back({.id = 1040, .kind = ControlKind::ListBox, .rect = {7, 55, 60, 90}});
  Recorder proc;
  QtDialog d(t, proc);
  ASSERT_TRUE(d.start());
  // Starts the record afresh, so that the checks below count only what follows.
  proc.commands.clear();
  // -1 stands for no selection, both as an answer here and as the argument that removes a
  // selection below.
  EXPECT_EQ(d.listSelection(1040), -1);
  EXPECT_EQ(d.listAdd(1040, u"x"), 0);
  EXPECT_EQ(d.listAdd(1040, u"y"), 1);
  EXPECT_EQ(d.listSelection(1040), -1) << "adding selects nothing";
  d.listSelect(1040, 1);
  EXPECT_EQ(d.listSelection(1040), 1);
  EXPECT_EQ(d.listText(1040, 1), u"y");
  // An index past the end gives empty text instead of an error.
  EXPECT_EQ(d.listText(1040, 5), u"");
  d.listSelect(1040, -1);
  EXPECT_EQ(d.listSelection(1040), -1);
  // The list still shows "two" from onInit. After clearing, the new first entry must not become
  // the selection by itself, as QComboBox would do it.
  d.listClear(1020);
  EXPECT_EQ(d.listAdd(1020, u"first"), 0);
  EXPECT_EQ(d.listSelection(1020), -1) << "a drop-down list shows nothing until chosen";
  EXPECT_TRUE(proc.commands.empty()) << "the procedure's own changes are not notified";

  // The user moves the selection with a click and with the keys.
  d.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
  auto* list = qobject_cast<QListWidget*>(d.widget(1040));
  // Item views receive the mouse on their viewport, and visualItemRect is given in its
  // coordinates.
  QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
  EXPECT_EQ(d.listSelection(1040), 0);
  QTest::keyClick(list, Qt::Key_Down);
  EXPECT_EQ(d.listSelection(1040), 1);
  // One command for the click and one for the Down key, none for the selections made by the code
  // above.
  ASSERT_EQ(proc.commands.size(), 2u);
  EXPECT_EQ(proc.commands[1], std::make_pair(1040, Notify::SelectionChanged));

  d.listClear(1040);
  EXPECT_EQ(d.listCount(1040), 0);
  // Clearing the list also takes away the user's selection, yet the procedure did it, so the count
  // stays at two.
  EXPECT_EQ(proc.commands.size(), 2u);
}
