/*
 * Drives the language dialog through a scripted user interface and checks everything a confirmed
 * choice reaches: the active language, the stored option and its file, the menu texts, the message
 * texts and the frame title. The fixture starts each test in English; run() queues the button
 * actions, runs the dialog on the shared context and reports which button was checked on opening.
 * The tests then read the results from that context, the menu and the config directory.
 */
#include "korva/app/language_dialog.h"

#include <gtest/gtest.h>

#include "korva/app/app_context.h"
#include "korva/app/options_record.h"
#include "korva/clock.h"
#include "korva/test_support.h"

namespace korva::app {
namespace {

using Action = DialogAction;

// FF FE is the byte-order mark of little-endian UTF-16; the text follows it unit by unit.
std::vector<std::uint8_t> messageFile(std::u16string_view text) {
  test::Bytes b;
  b.u8(0xFF).u8(0xFE);
  for (char16_t c : text) b.u16(c);
  return b.data();
}

// The context is built from ui, clock, log and both directories, and the frame refers to the menu,
// so these members must be declared before their users.
struct LanguageDialogTest : ::testing::Test {
  test::TempDir config, data;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  Menu menu = lang::buildMenu(lang::mainMenuTable(lang::English));
  struct Frame : DetachedFrame {
    explicit Frame(Menu& menu) : menu(menu) {}
    Menu* mainMenu() override { return &menu; }
    void updateTitle() override { ++titles; }
    Menu& menu;
    int titles = 0;
  } frame{menu};

  // Only French and Russian have a message file here. The text of message 1 runs up to the key
  // line #2#, which is why the tests expect its closing CR LF as well.
  void SetUp() override {
    data.write("KORVAmonErr-fr.err", messageFile(u"#1#\r\nNom non valide.\r\n#2#\r\n"));
    data.write("KORVAmonErr-ru.err", messageFile(u"#1#\r\nНедопустимое имя.\r\n#2#\r\n"));
    ctx.frame = &frame;
    start(lang::English);
  }
  // Sets the option and the active language together but loads no message file, so messages that
  // are loaded after run() came from the dialog.
  void start(int code) {
    ctx.settings.options.language = static_cast<std::uint8_t>(code);
    ctx.language.switchTo(code, &menu, log);
  }
  // Runs the dialog and returns which button was checked when it opened.
  int run(std::vector<Action> actions) {
    // Stays -1 when the dialog opens with no language button checked.
    int checkedAtOpen = -1;
    ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& dialog) {
      for (int id = LangGerman; id <= LangRussian; ++id)
        if (dialog.isChecked(id)) checkedAtOpen = id;
    };
    ui.queueDialog(kLanguageDialogId, std::move(actions));
    runLanguageDialog(ctx);
    EXPECT_TRUE(ui.failures.empty());
    return checkedAtOpen;
  }
};

TEST_F(LanguageDialogTest, ChoosingAnotherLanguageStoresItAndSwitchesEverything) {
  EXPECT_EQ(run({{.kind = Action::Kind::Check, .control = LangFrench}, {.kind = Action::Kind::Press, .control = IdOk}}),
            LangEnglish);
  EXPECT_EQ(ctx.language.code(), lang::French);
  EXPECT_EQ(ctx.settings.options.language, lang::French);
  // Read back from disk, so a change made only in memory would not pass.
  EXPECT_EQ(readOptionsRecord(config.path()).language, lang::French);
  EXPECT_EQ(menu.items[0].text, u"&Fichier");
  EXPECT_EQ(ctx.messages.text(1), u"Nom non valide.\r\n");
  EXPECT_EQ(frame.titles, 1);
}

TEST_F(LanguageDialogTest, RussianIsChosenWhenNoOtherButtonIsChecked) {
  run({{.kind = Action::Kind::Check, .control = LangRussian}, {.kind = Action::Kind::Press, .control = IdOk}});
  EXPECT_EQ(ctx.language.code(), lang::Russian);
  EXPECT_EQ(menu.items[0].text, u"&Файл");
  EXPECT_EQ(ctx.messages.text(1), u"Недопустимое имя.\r\n");
}

TEST_F(LanguageDialogTest, SameLanguageOrCancelChangesNothing) {
  // Both runs share one fixture, so the title count adds up over them.
  for (std::vector<Action> actions : {std::vector<Action>{{.kind = Action::Kind::Press, .control = IdOk}},
                                      std::vector<Action>{{.kind = Action::Kind::Check, .control = LangGerman},
                                                          {.kind = Action::Kind::Press, .control = IdCancel}}}) {
    run(actions);
    EXPECT_EQ(ctx.language.code(), lang::English);
    EXPECT_TRUE(std::filesystem::is_empty(config.path()));  // no options file written
    EXPECT_FALSE(ctx.messages.loaded());
    EXPECT_EQ(menu.items[0].text, u"&File");
  }
  EXPECT_EQ(frame.titles, 2);  // the title is rebuilt after every run
}

TEST_F(LanguageDialogTest, UnknownStoredCodeOpensWithEnglishCheckedAndCanBeStored) {
  // Code 7 belongs to no language.
  start(7);
  EXPECT_EQ(run({{.kind = Action::Kind::Press, .control = IdOk}}), LangEnglish);
  // English was only the fallback of code 7: confirming it stores a real code.
  EXPECT_EQ(ctx.language.code(), lang::English);
  EXPECT_EQ(readOptionsRecord(config.path()).language, lang::English);
}

}  // namespace
}  // namespace korva::app
