/*
 * Drives LabelDialogProcedure with scripted control actions and checks their effect on the
 * fixture's GraphWindow. The dialog is started before the actions, and the graph window is
 * inspected after OK is pressed. One test follows accepted values into the window, the other
 * follows refused ones to a numbered message and a dialog that stays open.
 */
#include "korva/presentation/label_dialog.h"

#include <gtest/gtest.h>

#include "korva/presentation/description_editor.h"

namespace korva::presentation {
namespace {

using K = DialogAction::Kind;

// Two curves are in use, so control rows 0 and 1 have data and row 2 is the first one past the
// count.
struct Fixture {
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  GraphWindow w;
  Fixture() {
    MemoryDebugLog log;
    language.switchTo(lang::English, nullptr, log);
    w.curveCount = 2;
    w.xLabel = u"[sec]";
    w.curves[0] = {u'p', 1, true, u"p1 inlet", u"bar", 9, 0, 1};
    w.curves[1] = {u'p', 2, true, u"p2", u"bar", 10, 0, 1};
  }
};

TEST(LabelDialog, ValuesGoIntoTheGraph) {
  Fixture f;
  LabelDialogProcedure p(f.w, f.ui, f.language, f.messages);
  ScriptedDialog d(labelDialogTemplate(), p);
  d.start();
  EXPECT_FALSE(d.isEnabled(labels::Label + 2));  // rows beyond the curve count
  EXPECT_TRUE(d.isChecked(labels::Shown + 1));
  ASSERT_TRUE(d.apply({K::Set, labels::XLabel, u"time"}));
  ASSERT_TRUE(d.apply({K::Uncheck, labels::Shown + 1}));
  ASSERT_TRUE(d.apply({K::Set, labels::Colour + 1, u"14"}));
  // Control numbers are a base plus the row, so plain Width is row 0; picking list index 4 gives
  // width 5.
  ASSERT_TRUE(d.apply({K::Select, labels::Width, u"", 4}));
  ASSERT_TRUE(d.apply({K::Check, labels::HideCurves}));
  ASSERT_TRUE(d.apply({K::Press, IdOk}));
  EXPECT_TRUE(d.ended());
  EXPECT_EQ(f.w.xLabel, u"time");
  EXPECT_FALSE(f.w.curves[1].labelShown);
  EXPECT_EQ(f.w.curves[1].colour, 14);
  EXPECT_EQ(f.w.curves[0].width, 5u);
  EXPECT_EQ(f.w.labelFlags & LabelHideCurves, LabelHideCurves);
}

TEST(LabelDialog, Refusals) {
  struct Case {
    int control;
    std::u16string text;
    int message;
  };
  const Case cases[] = {{labels::XLabel, std::u16string(41, u'x'), 93},
                        {labels::Label + 1, std::u16string(51, u'x'), 93},
                        {labels::Colour, u"15", 34},
                        {labels::Colour + 1, u"red", 34}};
  for (const Case& c : cases) {
    // A fresh fixture per case keeps the message list empty, which the count of one below relies
    // on.
    Fixture f;
    const GraphWindow before = f.w;
    LabelDialogProcedure p(f.w, f.ui, f.language, f.messages);
    ScriptedDialog d(labelDialogTemplate(), p);
    d.start();
    ASSERT_TRUE(d.apply({K::Set, c.control, c.text}));
    // Pressing OK still counts as applied when the values are refused; the refusal shows in
    // ended() and the message.
    ASSERT_TRUE(d.apply({K::Press, IdOk}));
    EXPECT_FALSE(d.ended()) << c.control;
    ASSERT_EQ(f.ui.messages.size(), 1u);
    EXPECT_EQ(f.ui.messages[0].number, c.message);
    EXPECT_EQ(f.w.curves[1].colour, before.curves[1].colour);
  }
}

}  // namespace
}  // namespace korva::presentation
