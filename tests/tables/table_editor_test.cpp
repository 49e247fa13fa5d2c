/*
 * Tests how a table description gets into a TBF file, first by calling writeTableDescription
 * directly, then through the editor dialog that ends in the same kind of file. The direct tests
 * spoil a valid description or its name in one place and compare the result code with what the
 * directory holds afterwards. The dialog tests play scripted actions against TableEditorProcedure
 * through the Editor fixture, then look at the description, the messages and the file. Looped
 * cases get a fresh directory per pass, because the checks count files or expect none.
 */
#include "korva/tables/table_editor.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::tables {
namespace {

using A = DialogAction;
using K = DialogAction::Kind;
namespace e = table_editor;

// Passes the checks as it stands, so a case that changes one thing fails for that reason alone.
// Columns 1 to 3 keep their defaults, which shows that unused columns may lie between used ones.
TableDescription valid() {
  TableDescription d;
  d.title = u"Pumps";
  d.columns[0] = {u"[sec]", u"t", 3};
  d.columns[4] = {u"inlet", u"p1*10", 2};
  return d;
}

TEST(TableDescriptionWrite, ChecksEveryColumnBeforeWriting) {
  struct Case {
    const char* what;
    std::u16string name;
    void (*change)(TableDescription&);
    int result;
  };
  // The formula marks a column as used: a heading or a nonzero number of decimals without one is
  // refused, and so is a description with no formula in any column. The decimals cases sit on both
  // sides of the limit, 8 accepted and 9 refused.
  const Case cases[] = {
      {"valid", u"Pumps", [](TableDescription&) {}, 0},
      {"empty name", u"", [](TableDescription&) {}, TbfBadName},
      {"name with a dot", u"a.b", [](TableDescription&) {}, TbfBadName},
      {"name leaves the directory", u"..", [](TableDescription&) {}, TbfBadName},
      {"name with a slash", u"sub/x", [](TableDescription&) {}, TbfBadName},
      {"formula does not check", u"x", [](TableDescription& d) { d.columns[4].formula = u"p1*"; }, TbfBadFormula},
      {"nine decimals", u"x", [](TableDescription& d) { d.columns[4].decimals = 9; }, TbfBadDecimals},
      {"eight decimals", u"x", [](TableDescription& d) { d.columns[4].decimals = 8; }, 0},
      {"heading without formula", u"x", [](TableDescription& d) { d.columns[7].heading = u"h"; }, TbfBadColumn},
      {"decimals without formula", u"x", [](TableDescription& d) { d.columns[7].decimals = 1; }, TbfBadColumn},
      {"no formula at all", u"x", [](TableDescription& d) { d = TableDescription{}; }, TbfBadColumn},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    TableDescription d = valid();
    c.change(d);
    // Has to follow change(), since the last case assigns a whole new description and would undo
    // it.
    d.version = '0';  // an older description is written as a current one
    // The directory is new, so no file can need consent and an empty callback is enough.
    EXPECT_EQ(writeTableDescription(d, dir.path(), c.name, false, {}), c.result) << c.what;
    // Counts whatever lies in the directory, so a refused write that left a partial file under
    // another name would show too.
    const auto files = std::distance(std::filesystem::directory_iterator(dir.path()), {});
    EXPECT_EQ(files, c.result == 0 ? 1 : 0) << c.what;
    if (c.result != 0) continue;
    const auto bytes = readFile(dir.path() / (toUtf8(c.name) + ".TBF"));
    ASSERT_TRUE(bytes) << c.what;
    ASSERT_EQ(bytes->size(), TbfSize);
    // Looked at in the raw bytes, because a wrong mark that the decoder also accepts would pass
    // the round trip below.
    EXPECT_EQ((*bytes)[0], 'W');
    EXPECT_EQ((*bytes)[1], 'P');
    MemoryDebugLog log;
    TableDescription back;
    ASSERT_EQ(decodeTableDescription(*bytes, back, log), 0);
    EXPECT_EQ(back, d) << c.what;
  }
}

TEST(TableDescriptionWrite, ExistingFileOnlyWithConsent) {
  test::TempDir dir;
  const std::vector<std::uint8_t> old = {1, 2, 3};
  const auto path = dir.write("Pumps.TBF", old);
  TableDescription d = valid();
  int asked = 0;
  // The comma expression counts the call and then gives the answer, here no.
  EXPECT_EQ(writeTableDescription(d, dir.path(), u"Pumps", false, [&] { return ++asked, false; }), TbfNotOverwritten);
  // The three old bytes must survive a refusal, so the file may not be opened for writing before
  // the answer is known.
  EXPECT_EQ(readFile(path), old);
  EXPECT_EQ(writeTableDescription(d, dir.path(), u"Pumps", false, [&] { return ++asked, true; }), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(readFile(path)->size(), TbfSize);
  // The description's own file is replaced without asking.
  EXPECT_EQ(writeTableDescription(d, dir.path(), u"Pumps", true, [&] { return ++asked, false; }), 0);
  // The callback would have said no, so the result 0 and the unchanged count both show that it was
  // not called.
  EXPECT_EQ(asked, 2);
  // An unwritable directory is a failure, not a success.
  EXPECT_EQ(writeTableDescription(d, dir.path() / "missing", u"Pumps", true, {}), TbfCannotOpen);
}

// Everything one dialog run needs. The procedure works on d, so a test fills d, name and modifying
// before run() and reads d after it.
struct Editor {
  test::TempDir dir;
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  TableDescription d;
  std::u16string name;
  bool modifying = false;
  Editor() {
    MemoryDebugLog log;
    language.switchTo(lang::English, nullptr, log);
  }
  // Returns whether the dialog ended, which tells an accepted OK from a refused one. An action
  // that fails is reported with its control number and the remaining ones still run.
  bool run(const std::vector<A>& actions) {
    TableEditorProcedure p(d, name, modifying, dir.path(), ui, language, messages);
    ScriptedDialog dialog(tableEditorTemplate(), p);
    dialog.start();
    for (const A& a : actions) EXPECT_TRUE(dialog.apply(a)) << a.control;
    return dialog.ended();
  }
};

TEST(TableEditor, TakesTheFieldsAndWritesTheFile) {
  Editor ed;
  // The controls of column c are the base numbers plus c, so + 11 reaches the twelfth column. Help
  // is pressed before OK to show that it leaves the dialog open.
  ASSERT_TRUE(ed.run({{K::Set, e::Name, u"Pumps"},
                      {K::Set, e::Title, u"Pump test"},
                      {K::Set, e::Heading, u"  [sec]"},
                      {K::Set, e::Formula, u" t"},
                      {K::Set, e::Decimals, u"3"},
                      {K::Set, e::Heading + 11, u"outlet"},
                      {K::Set, e::Formula + 11, u"p2*2"},
                      {K::Set, e::Decimals + 11, u" 1 "},
                      {K::Press, IdHelp},
                      {K::Press, IdOk}}));
  EXPECT_TRUE(ed.ui.messages.empty());
  EXPECT_EQ(ed.ui.helpContexts, std::vector<int>{TableEditorHelpContext});
  EXPECT_EQ(ed.d.columns[0], (TableColumn{u"[sec]", u"t", 3}));  // leading blanks removed
  EXPECT_EQ(ed.d.columns[11], (TableColumn{u"outlet", u"p2*2", 1}));
  // Counts up to the last used column, index 11, although only two columns are filled.
  EXPECT_EQ(ed.d.columnCount(), 12);
  MemoryDebugLog log;
  TableDescription back;
  ASSERT_EQ(readTableDescription(ed.dir / "Pumps.TBF", back, log), 0);
  EXPECT_EQ(back, ed.d);
}

TEST(TableEditor, ChecksInOrderAndStaysOpen) {
  struct Case {
    const char* what;
    std::vector<A> actions;
    int message;
  };
  const std::u16string x41(41, u'x');
  // Several cases hold more than one fault, and the number expected is that of the first one
  // checked. Lengths come before contents: a 41-character formula gives 94 although the name is
  // still empty, which alone would give TbfBadName. Within a column the heading is measured before
  // the formula, so 95 wins over 94.
  const Case cases[] = {
      // The name is looked at before the title, the title before the columns.
      {"name of 257", {{K::Set, e::Name, std::u16string(257, u'n')}, {K::Set, e::Title, x41}}, 91},
      {"title of 41", {{K::Set, e::Name, u"a"}, {K::Set, e::Title, x41}, {K::Set, e::Heading, u"12345678901"}}, 92},
      {"heading of 11 before the formula", {{K::Set, e::Heading + 2, u"12345678901"}, {K::Set, e::Formula + 2, x41}}, 95},
      {"formula of 41", {{K::Set, e::Formula + 3, x41}}, 94},
      {"empty name", {{K::Set, e::Formula, u"t"}}, TbfBadName},
      {"formula that does not check", {{K::Set, e::Name, u"a"}, {K::Set, e::Formula, u"(t"}}, TbfBadFormula},
      {"nine decimals", {{K::Set, e::Name, u"a"}, {K::Set, e::Formula, u"t"}, {K::Set, e::Decimals, u"9"}}, TbfBadDecimals},
      {"decimals not a number", {{K::Set, e::Name, u"a"}, {K::Set, e::Formula, u"t"}, {K::Set, e::Decimals, u"2x"}}, TbfBadDecimals},
      {"heading alone", {{K::Set, e::Name, u"a"}, {K::Set, e::Formula, u"t"}, {K::Set, e::Heading + 1, u"h"}}, TbfBadColumn},
      {"nothing", {{K::Set, e::Name, u"a"}}, TbfBadColumn},
  };
  for (const Case& c : cases) {
    Editor ed;
    std::vector<A> actions = c.actions;
    actions.push_back({K::Press, IdOk});
    EXPECT_FALSE(ed.run(actions)) << c.what;
    // Exactly one message: checking stops at the first fault.
    ASSERT_EQ(ed.ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ed.ui.messages[0].number, c.message) << c.what;
    EXPECT_TRUE(std::filesystem::is_empty(ed.dir.path())) << c.what;
  }
}

TEST(TableEditor, NewAsksBeforeOverwritingModifyDoesNot) {
  for (bool modifying : {false, true}) {
    Editor ed;
    ed.modifying = modifying;
    ed.d = valid();
    ed.name = u"Pumps.TBF";
    const std::vector<std::uint8_t> old = {9};
    ed.dir.write("Pumps.TBF", old);
    // Queued for the new description only, as modifying must replace the file without a question.
    if (!modifying) ed.ui.queueDialog(presentation::YesNoDialogId, {{K::Press, IdOk}});  // the preset answer: no
    const bool closed = ed.run({{K::Expect, e::Name, u"Pumps"},  // the extension was cut
                                {K::Expect, e::Decimals + 4, modifying ? u"2" : u""},
                                {K::Expect, e::Decimals + 5, u""},  // no formula, no decimals shown
                                {K::Set, e::Decimals + 4, u"2"},
                                {K::Press, IdOk}});
    // A refused overwrite keeps the editor open, so the user can choose another name.
    EXPECT_EQ(closed, modifying);
    if (modifying) {
      EXPECT_EQ(readFile(ed.dir / "Pumps.TBF")->size(), TbfSize);
    } else {
      ASSERT_EQ(ed.ui.messages.size(), 1u);
      EXPECT_EQ(ed.ui.messages[0].number, TbfNotOverwritten);
      EXPECT_EQ(readFile(ed.dir / "Pumps.TBF"), old);
    }
    EXPECT_TRUE(ed.ui.failures.empty());
  }
}

}  // namespace
}  // namespace korva::tables
