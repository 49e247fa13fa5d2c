/*
 * Checks the language tables, the switch that rewrites a live menu from them, the lookups of
 * prompts and dialog texts, and the readers of the table files. Most tests build a menu or a
 * Language, call switchTo with a language code and compare the result with a freshly built table.
 * Lookups need that switch first, since a new Language holds no texts. The dialog tests go through
 * runDialog with a scripted interface, to see the texts at the moment the procedure starts.
 */
#include "korva/lang/language.h"

#include <gtest/gtest.h>

#include <set>

#include "korva/lang/table_text.h"
#include "korva/text.h"

namespace korva::lang {
namespace {

constexpr int kAll[] = {German, English, French, Italian, Russian};

// Every text of a menu tree in walk order, popups and commands alike.
void collectTexts(const std::vector<MenuItem>& items, std::vector<std::u16string>& out) {
  for (const auto& item : items) {
    // Pushed before the children, so a popup's title comes directly before its items: "&File",
    // then "&New".
    out.push_back(item.text);
    collectTexts(item.items, out);
  }
}
std::vector<std::u16string> texts(const Menu& menu) {
  std::vector<std::u16string> out;
  collectTexts(menu.items, out);
  return out;
}

TEST(LanguageTables, EveryLanguageHasTheSameMenuStructureAndCompleteBlocks) {
  const auto english = mainMenuTable(English);
  // The count includes the closing record of kind 0.
  ASSERT_EQ(english.size(), 105u);
  EXPECT_EQ(english.back().kind, 0);
  for (int language : kAll) {
    SCOPED_TRACE(language);
    const auto table = mainMenuTable(language);
    ASSERT_EQ(table.size(), english.size());
    // Kinds and commands must agree record by record, because a menu built in one language is
    // later rewritten from the table of another.
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].kind, english[i].kind) << "record " << i;
      EXPECT_EQ(table[i].command, english[i].command) << "record " << i;
      // Kinds 1 to 3 carry a text: 1 opens a top-level menu and 3 a sub-menu. Separators (4) and
      // sub-menu ends (5) have none.
      if (table[i].kind == 1 || table[i].kind == 2 || table[i].kind == 3) EXPECT_FALSE(table[i].text.empty());
    }
    for (int child = 0; child < 4; ++child) {
      const auto records = childMenuTable(language, child);
      ASSERT_FALSE(records.empty());
      EXPECT_EQ(records.back().kind, 0);
      EXPECT_EQ(records.size(), childMenuTable(English, child).size());
    }
    Language current;
    MemoryDebugLog log;
    current.switchTo(language, nullptr, log);
    for (int b = 0; b <= static_cast<int>(Block::InformationLabels); ++b) {
      const auto block = static_cast<Block>(b);
      // The comparison is strict: a text of exactly blockLength characters already fails.
      for (int i = 0; i < blockEntries(block); ++i)
        EXPECT_LT(current.text(block, i).size(), static_cast<std::size_t>(blockLength(block))) << b << "/" << i;
    }
    EXPECT_FALSE(current.text(Block::MessageTexts, TextError).empty());
    EXPECT_TRUE(current.text(Block::ColourNames, 15).empty());  // the unused last pen
  }
}

TEST(LanguageTables, TheMainMenuHasTheDocumentedTopLevelMenus) {
  const Menu menu = buildMenu(mainMenuTable(English));
  std::vector<std::u16string> titles;
  for (const auto& item : menu.items) titles.push_back(item.text);
  EXPECT_EQ(titles, (std::vector<std::u16string>{u"&File", u"&Instruments", u"Pro&cessing", u"Forma&t", u"&Presentation",
                                                 u"&Window", u"&View", u"&Extras", u"&?"}));
  const auto& format = menu.items[3].items;
  ASSERT_GE(format.size(), 4u);
  EXPECT_EQ(format[0].kind, MenuItem::Kind::Popup);
  EXPECT_EQ(format[3].text, u"&Options");
  // Asserted rather than expected, since the next line dereferences the result. Two commands share
  // the caption "&Graphic", so they are told apart by number.
  ASSERT_NE(menu.find(32809), nullptr);
  EXPECT_EQ(menu.find(32809)->text, u"&Graphic");  // inside the Options sub-menu
  ASSERT_NE(menu.find(32791), nullptr);
  EXPECT_EQ(menu.find(32791)->text, u"&Graphic\tF8");
}

// Every language prompts for the same commands: each item of the main menu and the frame's
// own identifiers (the idle prompt, the standard frame commands).
TEST(LanguageTables, PromptTablesHoldTheirIdentifiers) {
  // Compares sets, so neither the order of the records nor a repeated command matters here.
  auto ids = [](int language) {
    std::set<std::uint32_t> out;
    for (const auto& r : promptTable(language)) out.insert(r.command);
    return out;
  };
  const auto english = ids(English);
  for (int language : {German, French, Italian, Russian}) EXPECT_EQ(ids(language), english) << language;
  std::vector<std::uint32_t> commands;
  const Menu menu = buildMenu(mainMenuTable(English));
  // A stack of items still to visit replaces recursion. Popups are not checked themselves, but
  // their children are pushed, so commands at any depth are reached. The pointers stay valid
  // because the menu is not changed meanwhile.
  std::vector<const MenuItem*> open{};
  for (const auto& top : menu.items) open.push_back(&top);
  while (!open.empty()) {
    const MenuItem* item = open.back();
    open.pop_back();
    if (item->kind == MenuItem::Kind::Command) EXPECT_TRUE(english.count(item->command)) << item->command;
    for (const auto& sub : item->items) open.push_back(&sub);
  }
  EXPECT_TRUE(english.count(57345)) << "the idle prompt";
}

TEST(SwitchLanguage, RoundTripRestoresEveryMenuText) {
  const Menu english = buildMenu(mainMenuTable(English));
  const Menu german = buildMenu(mainMenuTable(German));
  Menu menu = english;
  Language language;
  MemoryDebugLog log;
  log.setEnabled(true);

  language.switchTo(German, &menu, log);
  EXPECT_EQ(texts(menu), texts(german));  // sub-menu titles and items after separators included
  language.switchTo(English, &menu, log);
  EXPECT_EQ(texts(menu), texts(english));
  // Each switch starts from the language before it, for instance Russian from Italian, so no step
  // depends on English texts being in place.
  for (int code : kAll) {
    language.switchTo(code, &menu, log);
    EXPECT_EQ(texts(menu), texts(buildMenu(mainMenuTable(code)))) << code;
  }
  EXPECT_EQ(log.lines.front(), u"Language: Deutsch ");
  EXPECT_EQ(log.lines[1], u"Language: English ");
}

TEST(SwitchLanguage, UnknownCodeBehavesAsEnglish) {
  Menu menu = buildMenu(mainMenuTable(German));
  Language language;
  MemoryDebugLog log;
  log.setEnabled(true);
  language.switchTo(7, &menu, log);
  // The unknown code itself is kept; only effective() maps it to English, and the texts follow
  // effective().
  EXPECT_EQ(language.code(), 7);
  EXPECT_EQ(language.effective(), English);
  EXPECT_EQ(texts(menu), texts(buildMenu(mainMenuTable(English))));
  EXPECT_EQ(log.lines, std::vector<std::u16string>{u"Language: English "});
  std::u16string prompt;
  ASSERT_TRUE(language.lookupPrompt(32771, prompt));
  // One prompt holds a long and a short text, divided by a line feed.
  EXPECT_EQ(prompt, u"Start communication to connected instrument\nStart communication");
  EXPECT_EQ(language.text(Block::MessageTexts, TextError), u"Error");
  EXPECT_EQ(language.lookupDialogText(2), u"Cancel");
}

TEST(SwitchLanguage, RecordsWithoutAMatchingItemChangeNothing) {
  // A menu with only the first two menus, the second missing its last items, and a command
  // item where the table expects a sub-menu.
  Menu menu;
  menu.items.push_back({MenuItem::Kind::Popup, u"F", 0, {{MenuItem::Kind::Command, u"n", 32868, {}}}});
  menu.items.push_back({MenuItem::Kind::Popup, u"I", 0, {{MenuItem::Kind::Command, u"s", 32771, {}}}});
  menu.items.push_back({MenuItem::Kind::Popup, u"P", 0, {}});
  // The table has a sub-menu as the first entry of this menu. The command found there instead
  // keeps its text "x", while the popup's own title still changes to "Forma&t".
  menu.items.push_back({MenuItem::Kind::Popup, u"T", 0, {{MenuItem::Kind::Command, u"x", 40000, {}}}});
  Language language;
  MemoryDebugLog log;
  language.switchTo(English, &menu, log);
  EXPECT_EQ(texts(menu), (std::vector<std::u16string>{u"&File", u"&New", u"&Instruments", u"&Start communication",
                                                      u"Pro&cessing", u"Forma&t", u"x"}));
}

TEST(Language, TextsAreEmptyBeforeTheFirstSwitch) {
  Language language;
  EXPECT_TRUE(language.text(Block::MessageTexts, TextError).empty());
  MemoryDebugLog log;
  // Without a menu the switch still makes the texts available.
  language.switchTo(German, nullptr, log);
  EXPECT_EQ(language.text(Block::MessageTexts, TextError), u"Fehler");
  EXPECT_EQ(language.text(Block::ColourNames, 0), u"schwarz");
  // Indices outside the block, above or below, give an empty text instead of failing.
  EXPECT_TRUE(language.text(Block::ColourNames, 16).empty());
  EXPECT_TRUE(language.text(Block::ColourNames, -1).empty());
}

TEST(Language, LookupsFallBackAsDescribed) {
  Language language;
  MemoryDebugLog log;
  language.switchTo(French, nullptr, log);
  // Filled beforehand to show that a failed lookup leaves the caller's string alone.
  std::u16string prompt = u"unchanged";
  EXPECT_FALSE(language.lookupPrompt(40000, prompt));  // no command of the program
  EXPECT_EQ(prompt, u"unchanged");
  EXPECT_TRUE(language.lookupPrompt(32878, prompt));
  // An identifier without a text comes back between question marks, so a gap shows on screen; the
  // coverage test looks for the same form.
  EXPECT_EQ(language.lookupDialogText(1015), u"?1015?");
  EXPECT_EQ(language.lookupDialogText(1), u"OK");
}

TEST(ChildMenus, RewrittenByCommandInEveryLanguage) {
  auto tableMenu = [] {
    Menu menu;
    // The items are found by these commands: 32833 at index 1 becomes "Fil&ter" and 32838 at index
    // 5 becomes "&Help".
    for (std::uint32_t id : {32831u, 32833u, 32834u, 32835u, 32810u, 32838u})
      menu.items.push_back({MenuItem::Kind::Command, u"template", id, {}});
    return menu;
  };
  Language language;
  MemoryDebugLog log;
  language.switchTo(English, nullptr, log);
  Menu menu = tableMenu();
  language.rewriteChildMenu(menu, 0);
  EXPECT_EQ(menu.items[1].text, u"Fil&ter");
  EXPECT_EQ(menu.items[5].text, u"&Help");

  // The child menus are built in English; Russian needs its table as much as the others.
  language.switchTo(Russian, nullptr, log);
  // Starts again from the template texts; with the English ones left in place, the check below
  // would pass even if Russian changed nothing.
  menu = tableMenu();
  language.rewriteChildMenu(menu, 0);
  EXPECT_NE(menu.items[0].text, u"template");
  EXPECT_EQ(std::u16string(childMenuTable(Russian, 0)[0].text), menu.items[0].text);
}

TEST(DialogTexts, LabelShowsTheFirstLineBreakMarkAsTwoBlanks) {
  // The mark is two characters, a backslash and an n, and two blanks take its place, so the length
  // stays the same. The second mark is left as it is.
  EXPECT_EQ(dialogLabel(u"Scanning\\nrate\\nms"), u"Scanning  rate\\nms");
  // Longer labels are cut at 200 characters.
  EXPECT_EQ(dialogLabel(std::u16string(250, u'a')).size(), 200u);
  EXPECT_EQ(dialogLabel(u"plain"), u"plain");
}

// Copies the caption and the Cancel label inside onInit, which shows whether the texts were set
// before the procedure ran. The cast holds only because these tests run dialogs on the
// ScriptedUserInterface.
class RecordingProcedure : public DialogProcedure {
 public:
  std::u16string captionAtInit, labelAtInit;
  void onInit(DialogContext& ctx) override {
    auto& dialog = static_cast<ScriptedDialog&>(ctx);
    captionAtInit = dialog.caption();
    labelAtInit = dialog.text(IdCancel);
  }
};

// The caption differs from the table's text even in Russian ("О программе" against "О программе
// KORVAmon"), so a caption taken from the template is noticed in every case.
DialogTemplate sampleDialog() {
  DialogTemplate t;
  t.id = 217;
  t.caption = u"О программе";
  t.controls = {
      {.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"ОК"},
      {.id = IdCancel, .kind = ControlKind::Button, .label = u"Отмена"},
      {.id = 1015, .kind = ControlKind::Edit, .label = u"32"},
      {.id = 1016, .kind = ControlKind::Label, .label = u""},
  };
  return t;
}

TEST(RunDialog, CaptionAndLabelsComeFromTheTableInEveryLanguage) {
  const DialogTemplate templ = sampleDialog();
  struct Case {
    int code;
    std::u16string caption, cancel;
  };
  // Code 9 is unknown and must give the English texts.
  for (const Case& c : {Case{English, u"About KORVAmon", u"Cancel"}, Case{German, u"Info über KORVAmon", u"Abbrechen"},
                        Case{9, u"About KORVAmon", u"Cancel"}, Case{Russian, u"О программе KORVAmon", u"Отмена"}}) {
    SCOPED_TRACE(c.code);
    Language language;
    MemoryDebugLog log;
    language.switchTo(c.code, nullptr, log);
    ScriptedUserInterface ui;
    ui.queueDialog(217, {{.kind = DialogAction::Kind::Press, .control = IdOk}});
    std::u16string editText, emptyLabel;
    ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& dialog) {
      // Identifier 1015 has no dialog text, so a lookup for this edit field would show "?1015?"
      // instead of "32".
      editText = dialog.text(1015);
      emptyLabel = dialog.text(1016);
    };
    RecordingProcedure procedure;
    EXPECT_EQ(runDialog(ui, language, templ, procedure), IdOk);
    EXPECT_EQ(procedure.captionAtInit, c.caption);  // already in place when the procedure starts
    EXPECT_EQ(procedure.labelAtInit, c.cancel);
    EXPECT_EQ(editText, u"32");  // data fields keep their contents
    EXPECT_EQ(emptyLabel, u"");  // a label the procedure fills is not looked up
    EXPECT_TRUE(ui.failures.empty());
  }
}

TEST(TableFiles, ReadersAcceptTheDocumentedLinesAndNameTheFaultyOne) {
  std::vector<MenuEntry> menu;
  // The readers return an error or nothing, so false means success. The input mixes a byte-order
  // mark, a comment, a blank line and both kinds of line end.
  EXPECT_FALSE(readMenuTable("\xEF\xBB\xBF# comment\r\ntitle \"&File\"\r\n\nitem 32868 \"&New\\tCtrl+N\"\nsep\n"
                             "sub \"Sub\"\nitem 1 \"a \\\"b\\\" c\\\\\"\nendsub\n",
                             menu));
  // Title, item, separator, sub-menu, item and sub-menu end make six; the comment and the blank
  // line add no record.
  ASSERT_EQ(menu.size(), 6u);
  EXPECT_EQ(menu[1].text, u"&New\tCtrl+N");
  EXPECT_EQ(menu[1].command, 32868u);
  EXPECT_EQ(menu[4].text, u"a \"b\" c\\");
  EXPECT_FALSE(checkMenuStructure(menu));

  struct Case {
    std::string_view file;
    int line;
  };
  // Blank lines count towards the reported number, hence 3 in the third case. The others are a
  // command that is no number, an open quote, text after the closing quote and command 0.
  for (const Case& c : {Case{"title \"a\"\nitem x \"b\"\n", 2}, Case{"title \"open\n", 1}, Case{"\n\ntitle \"a\\q\"", 3},
                        Case{"title \"a\" extra\n", 1}, Case{"item 0 \"zero\"\n", 1}}) {
    menu.clear();
    const auto error = readMenuTable(c.file, menu);
    ASSERT_TRUE(error) << c.file;
    EXPECT_EQ(error->line, c.line) << c.file;
  }

  // The switch counts separators as positions of the enclosing menu, so none may stand in a sub-menu.
  const std::vector<MenuEntry> separatorInSub{{1, u"T", 0}, {3, u"S", 0}, {4, {}, 0}};
  EXPECT_TRUE(checkMenuStructure(separatorInSub));
  // Here a sub-menu ends that was never opened.
  const std::vector<MenuEntry> endOutsideSub{{1, u"T", 0}, {5, {}, 0}};
  EXPECT_TRUE(checkMenuStructure(endOutsideSub));

  std::vector<NumberedText> texts;
  EXPECT_FALSE(readNumberedTexts("1 \"OK\"\n1015 \"Scanning\\\\nrate\"\n", texts));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[1].text, u"Scanning\\nrate");  // the line-break mark stays two characters
  // The vector still holds number 1 from the first call, so this repeat is refused even though it
  // stands in a separate input.
  const auto twice = readNumberedTexts("1 \"again\"\n", texts);
  ASSERT_TRUE(twice);
  EXPECT_NE(twice->what.find("twice"), std::string::npos);
}

}  // namespace
}  // namespace korva::lang
