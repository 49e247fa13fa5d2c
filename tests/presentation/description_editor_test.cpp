/*
 * Drives the description editor's dialog procedure with scripted actions and checks the
 * description, the name and the file it leaves. OK either writes the file and closes the dialog,
 * or shows a numbered message and keeps it open. The description, name and folder live in the
 * fixture, so a second run on the same Editor meets what the first one saved.
 */
#include "korva/presentation/description_editor.h"

#include <gtest/gtest.h>

#include "korva/presentation/yes_no_question.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using A = DialogAction;
using K = DialogAction::Kind;

struct Editor {
  test::TempDir dir;
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  GraphDescription d;
  std::u16string name = u"Pump.KBF";
  bool modifying = false;
  Editor() {
    MemoryDebugLog log;
    language.switchTo(lang::English, nullptr, log);
  }
  // Runs the actions; returns whether the dialog closed.
  bool run(const std::vector<A>& actions) {
    // The procedure works on the fixture's own d and name. After a successful run the next one
    // therefore starts from "Pump" without extension and still finds the same file.
    DescriptionEditorProcedure p(d, name, modifying, dir.path(), ui, language, messages);
    ScriptedDialog dialog(descriptionEditorTemplate(), p);
    dialog.start();
    for (const A& a : actions) EXPECT_TRUE(dialog.apply(a)) << a.control;
    return dialog.ended();
  }
};

TEST(DescriptionEditor, EmptyRowsCloseUpAndTheFileIsWritten) {
  Editor e;
  // Adding 2 to a column's first control id reaches the third row. The second row stays empty, so
  // "outlet" moves up to curves[1]. Entry 2 of the width list is stored as 3, because the list
  // counts from 0 and widths from 1.
  ASSERT_TRUE(e.run({{K::Set, editor::Title, u"Pumps"},
                     {K::Set, editor::XFormula, u" t"},
                     {K::Set, editor::Label, u"inlet"},
                     {K::Set, editor::Formula, u"p1"},
                     {K::Set, editor::Colour, u"4"},
                     {K::Set, editor::Label + 2, u"  outlet"},
                     {K::Set, editor::Formula + 2, u"p2*2"},
                     {K::Set, editor::Colour + 2, u"12"},
                     {K::Select, editor::Width + 2, u"", 2},
                     {K::Press, IdOk}}));
  EXPECT_EQ(e.name, u"Pump");  // the extension was cut
  EXPECT_EQ(e.d.curveCount(), 2);
  EXPECT_EQ(e.d.curves[1], (CurveDescription{u"outlet", u"p2*2", 0, 12, 0, 3}));
  EXPECT_EQ(e.d.unitsFlag, 1);  // yes for a new description
  EXPECT_EQ(e.d.xFormula, u"t");
  EXPECT_TRUE(std::filesystem::exists(e.dir / "Pump.KBF"));
  EXPECT_TRUE(e.ui.messages.empty());
}

TEST(DescriptionEditor, ErrorsKeepTheDialogOpen) {
  struct Case {
    const char* what;
    std::vector<A> actions;
    int message;
  };
  // Apart from the "colour only" case no x formula is set, so the length messages 92 to 94 must
  // come before message 32.
  const Case cases[] = {
      {"title of 41", {{K::Set, editor::Title, std::u16string(41, u'x')}, {K::Press, IdOk}}, 92},
      {"x label of 51", {{K::Set, editor::XLabel, std::u16string(51, u'x')}, {K::Press, IdOk}}, 93},
      {"y2 label of 41", {{K::Set, editor::Label + 1, std::u16string(41, u'x')}, {K::Press, IdOk}}, 93},
      {"y1 formula of 65", {{K::Set, editor::Formula, std::u16string(65, u'x')}, {K::Press, IdOk}}, 94},
      {"colour only", {{K::Set, editor::XFormula, u"t"}, {K::Set, editor::Colour, u"3"}, {K::Press, IdOk}}, 33},
      {"no x formula", {{K::Press, IdOk}}, 32},
  };
  for (const Case& c : cases) {
    // A new Editor per case keeps messages from adding up, which the check for exactly one message
    // needs.
    Editor e;
    EXPECT_FALSE(e.run(c.actions)) << c.what;
    ASSERT_EQ(e.ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(e.ui.messages[0].number, c.message) << c.what;
  }
}

TEST(DescriptionEditor, ExistingFileNeedsAYes) {
  Editor e;
  const std::vector<A> fill = {{K::Set, editor::XFormula, u"t"}, {K::Set, editor::Formula, u"p1"}, {K::Press, IdOk}};
  ASSERT_TRUE(e.run(fill));
  // The question comes up because the run before wrote the file; its answer must be queued before
  // the run that asks.
  e.ui.queueDialog(YesNoDialogId, {{K::Press, IdOk}});  // the preset answer: no
  EXPECT_FALSE(e.run(fill));
  ASSERT_EQ(e.ui.messages.size(), 1u);
  EXPECT_EQ(e.ui.messages[0].number, KbfNotOverwritten);
  e.ui.queueDialog(YesNoDialogId, {{K::Check, YesNoYesId}, {K::Press, IdOk}});
  EXPECT_TRUE(e.run(fill));
  e.modifying = true;  // "Modification..." overwrites without asking
  EXPECT_TRUE(e.run(fill));
  EXPECT_TRUE(e.ui.failures.empty());
}

TEST(DescriptionEditor, StyleListOnlyForWidthOne) {
  Editor e;
  e.modifying = true;
  e.d.xFormula = u"t";
  e.d.curves[0] = {u"a", u"p1", 0, 1, 2, 0};  // a stored width of 0 shows as 1
  // The dialog is built here directly because run returns just whether it closed, while this test
  // reads control states and fires the timer.
  DescriptionEditorProcedure p(e.d, e.name, true, e.dir.path(), e.ui, e.language, e.messages);
  ScriptedDialog dialog(descriptionEditorTemplate(), p);
  dialog.start();
  EXPECT_EQ(dialog.timers().at(PenTimer), PenTimerMs);
  EXPECT_EQ(dialog.state(editor::Width).selection, 0);
  EXPECT_EQ(dialog.state(editor::Style).selection, 2);
  EXPECT_EQ(dialog.state(editor::Colour).text, u"1");
  EXPECT_TRUE(dialog.isEnabled(editor::Style));
  ASSERT_TRUE(dialog.apply({K::Select, editor::Width, u"", 3}));
  // The enabled state is checked after a tick of the pen timer. Entry 3 is width 4 and entry 0 is
  // width 1.
  ASSERT_TRUE(dialog.fireTimer(PenTimer));
  EXPECT_FALSE(dialog.isEnabled(editor::Style));
  ASSERT_TRUE(dialog.apply({K::Select, editor::Width, u"", 0}));
  ASSERT_TRUE(dialog.fireTimer(PenTimer));
  EXPECT_TRUE(dialog.isEnabled(editor::Style));
}

}  // namespace
}  // namespace korva::presentation
