/*
 * Checks the journey language from both ends: text into steps through parseScript and
 * parseKeyName, and steps into effects through ScriptRunner on a real MainFrame. The running half
 * builds a Journey, whose scripted user interface holds the queued answers and whose RecordingHost
 * notes what the runner hands to the host. Its run() creates the frame, runs the text and returns
 * the runner's result; the tests then read the recorded calls, the messages and the error stream.
 * Where a test needs a message or a file choice, it puts its own handler on CmdPaste before run(),
 * and the script reaches it as command 32782.
 */
#include "korva/app/script.h"

#include <gtest/gtest.h>

#include <sstream>

#include "korva/app/app_context.h"
#include "korva/app/main_frame.h"
#include "korva/clock.h"
#include "korva/directories.h"
#include "korva/instrument/rs485_config.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "korva/user_interface.h"

namespace korva::app {
namespace {

using K = ScriptStep::Kind;

// --- parsing ----------------------------------------------------------------------------

TEST(ScriptParse, EveryKindOfLine) {
  const char* text =
      "# a journey\n"
      "on-dialog 130 check 1001; set 1015 \"3 2\\nline\"; select 1020 2; uncheck 1002;press 1\n"
      "on-question cancel\n"
      "on-file \"/tmp/a \\\"b\\\".MWF\"   # trailing comment\n"
      "on-file cancel\n"
      "\n"
      "command 57664\n"
      "key shift+F8\n"
      "mouse down 10 20 right\n"
      "mouse move 5 6\n"
      "wait 500\n"
      "screenshot \"x.png\"\n"
      "screenshot frame online \"o.png\"\r\n"
      "expect-message 108\n"
      "quit";
  Script s;
  std::string error;
  ASSERT_TRUE(parseScript(text, s, error)) << error;
  // Fatal on purpose: the checks below index up to steps[12] and would read past the end of a
  // shorter list.
  ASSERT_EQ(s.steps.size(), 13u);

  const ScriptStep& d = s.steps[0];
  EXPECT_EQ(d.kind, K::OnDialog);
  EXPECT_EQ(d.line, 2);
  EXPECT_EQ(d.number, 130);
  ASSERT_EQ(d.actions.size(), 5u);
  EXPECT_EQ(d.actions[0].kind, DialogAction::Kind::Check);
  EXPECT_EQ(d.actions[0].control, 1001);
  EXPECT_EQ(d.actions[1].kind, DialogAction::Kind::Set);
  EXPECT_EQ(d.actions[1].text, u"3 2\nline") << "\\n is a line break";
  EXPECT_EQ(d.actions[2].kind, DialogAction::Kind::Select);
  EXPECT_EQ(d.actions[2].index, 2);
  EXPECT_EQ(d.actions[3].kind, DialogAction::Kind::Uncheck);
  EXPECT_EQ(d.actions[4].kind, DialogAction::Kind::Press);
  EXPECT_EQ(d.actions[4].control, 1);

  EXPECT_EQ(s.steps[1].number, IdCancel);
  // The escaped quotes belong to the path, and the '#' after the closing quote starts a comment.
  EXPECT_EQ(s.steps[2].path, std::filesystem::path("/tmp/a \"b\".MWF"));
  EXPECT_EQ(s.steps[3].kind, K::OnFile);
  // A cancelled choice is a step without a path, which keeps it apart from a step with an empty
  // one.
  EXPECT_FALSE(s.steps[3].path.has_value());
  EXPECT_EQ(s.steps[4].line, 7);
  EXPECT_EQ(s.steps[4].number, 57664);
  EXPECT_EQ(s.steps[5].key.key, Key::F8);
  EXPECT_TRUE(s.steps[5].key.shift);
  EXPECT_EQ(s.steps[6].mouse.action, MouseAction::Down);
  EXPECT_EQ(s.steps[6].mouse.button, MouseButton::Right);
  EXPECT_EQ(s.steps[6].mouse.position, (Point{10, 20}));
  // A move is written without a button and must not inherit the right button of the line before.
  EXPECT_EQ(s.steps[7].mouse.button, MouseButton::None);
  EXPECT_EQ(s.steps[8].number, 500);
  EXPECT_EQ(s.steps[9].frame, u"");
  EXPECT_EQ(s.steps[10].frame, u"online");
  EXPECT_EQ(s.steps[10].path, std::filesystem::path("o.png"));
  EXPECT_EQ(s.steps[11].number, 108);
  EXPECT_EQ(s.steps[12].kind, K::Quit);
}

TEST(ScriptParse, ErrorsNameTheLine) {
  const std::pair<const char*, const char*> cases[] = {
      {"frobnicate", "line 1: unknown keyword"},
      {"quit\ncommand", "line 2: command needs an identifier"},
      {"command 12x", "line 1: command needs"},
      {"command 5 6", "line 1: unexpected '6'"},
      {"on-dialog 130", "line 1: on-dialog needs at least one action"},
      {"on-dialog 130 press 1 press 2", "line 1: dialog actions are separated by ';'"},
      {"on-dialog 130 set 1015 32", "line 1: set needs a quoted text"},
      {"on-dialog 130 poke 1", "line 1: unknown dialog action 'poke'"},
      {"on-question maybe", "line 1: on-question needs"},
      {"on-file /tmp/x", "line 1: on-file needs"},
      {"on-file cancel \"/tmp/x\"", "line 1: unexpected '/tmp/x'"},
      {"#\n\nkey F13", "line 3: unknown key name"},
      {"mouse down 1", "line 1: mouse needs X and Y"},
      {"mouse down 1 2 middle", "line 1: mouse button"},
      {"wait -5", "line 1: wait needs"},
      {"screenshot x.png", "line 1: screenshot needs a quoted path"},
      {"screenshot \"x.png", "line 1: unterminated string"},
      {"\"quit\"", "line 1: a line starts with a keyword"},
      {"expect-window 7 \"kind=G\"", "line 1: expect-window needs a window 1..6"},
      {"expect-window 1 kind=G", "line 1: expect-window needs a quoted text"},
  };
  for (auto [text, expected] : cases) {
    Script s;
    std::string error;
    EXPECT_FALSE(parseScript(text, s, error)) << text;
    // With start position 0, rfind can match only at the front, so this is a "starts with" test;
    // the rest of the message may change freely.
    EXPECT_EQ(error.rfind(expected, 0), 0u) << text << " -> " << error;
  }
}

TEST(ScriptParse, KeyNames) {
  // The expected event for one key name. The character is 0 unless the key is Key::Character.
  // Names and modifiers are matched without regard to case, as "f12" and "ctrl+shift+Left" show.
  struct Case {
    const char* name;
    Key key;
    bool shift, control;
    char16_t character;
  };
  const Case cases[] = {
      {"F2", Key::F2, false, false, 0},          {"f12", Key::F12, false, false, 0},
      {"Shift+F9", Key::F9, true, false, 0},     {"ctrl+shift+Left", Key::Left, true, true, 0},
      {"Escape", Key::Escape, false, false, 0},  {"PageDown", Key::PageDown, false, false, 0},
      {"Tab", Key::Tab, false, false, 0},        {"Return", Key::Return, false, false, 0},
      {"a", Key::Character, false, false, u'a'}, {"+", Key::Character, false, false, u'+'},
  };
  for (const auto& c : cases) {
    auto e = parseKeyName(c.name);
    ASSERT_TRUE(e) << c.name;
    EXPECT_EQ(e->key, c.key) << c.name;
    EXPECT_EQ(e->shift, c.shift) << c.name;
    EXPECT_EQ(e->control, c.control) << c.name;
    EXPECT_EQ(e->character, c.character) << c.name;
  }
  // '+' separates modifiers but is also a key: alone it is the character '+', while "shift+" with
  // nothing behind it is refused. Function keys run from F1 at the lowest to F12, so F0 and F13
  // fail.
  for (const char* bad : {"", "F0", "F13", "alt+F4", "Foo", "shift+"}) EXPECT_FALSE(parseKeyName(bad)) << bad;
}

TEST(ScriptParse, PrintAnswersAndClipboardText) {
  Script s;
  std::string error;
  ASSERT_TRUE(parseScript("on-print \"out.pdf\"\non-print cancel\nclipboard-text \"a\\tb\"\n", s, error)) << error;
  ASSERT_EQ(s.steps.size(), 3u);
  EXPECT_EQ(s.steps[0].kind, K::OnPrint);
  EXPECT_EQ(s.steps[0].path, std::filesystem::path("out.pdf"));
  EXPECT_EQ(s.steps[1].kind, K::OnPrint);
  EXPECT_FALSE(s.steps[1].path);
  EXPECT_EQ(s.steps[2].kind, K::ClipboardText);
  EXPECT_EQ(s.steps[2].text, u"a\tb");
  // Both lines need an argument, and paths and texts must be quoted; a bare word is not taken as
  // one.
  for (const char* bad : {"on-print", "on-print out.pdf", "clipboard-text", "clipboard-text plain"}) {
    Script t;
    EXPECT_FALSE(parseScript(bad, t, error)) << bad;
  }
}

// --- running ----------------------------------------------------------------------------

struct RecordingHost : ScriptHost {
  std::vector<std::string> calls;
  // What screenshot() returns. Set to false, it plays a path that cannot be written, without
  // depending on the file system; the call is recorded either way.
  bool screenshotsWork = true;
  // Recorded as frame, colon, path. A screenshot line that names no frame has an empty one, so
  // "x.png" becomes "screenshot :x.png".
  bool screenshot(std::u16string_view frame, const std::filesystem::path& path) override {
    calls.push_back("screenshot " + toUtf8(frame) + ":" + path.string());
    return screenshotsWork;
  }
  void deliverKey(const KeyEvent& k) override { calls.push_back("key " + std::to_string(static_cast<int>(k.key))); }
  // Only the position is kept; action and button are checked in the parser test.
  void deliverMouse(const MouseEvent& m) override {
    calls.push_back("mouse " + std::to_string(m.position.x) + "," + std::to_string(m.position.y));
  }
  void wait(int ms) override { calls.push_back("wait " + std::to_string(ms)); }
  // Counted apart from calls, so that tests comparing calls with an exact list need not name the
  // refresh that follows each command.
  int refreshes = 0;
  void refresh() override { ++refreshes; }
  void setClipboardText(std::u16string_view text) override { calls.push_back("clipboard " + toUtf8(text)); }
};

// One program instance for one script. Members are built in declaration order and destroyed in
// reverse, so ui, clock, log and config must stand before ctx, and ctx and window before frame.
struct Journey {
  test::TempDir config;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  RecordingWindowHost window;
  AppContext ctx{ui, clock, log, config.path(), dataDirectory()};
  MainFrame frame{ctx, window};
  RecordingHost host;
  std::ostringstream err;

  // The frame is created here and not in a constructor, so a test can first write configuration
  // files or set handlers. Meant for one call per Journey, as each call creates the frame again.
  // The runner is built after create(), so messages of the start-up are already in ui when it
  // begins.
  int run(std::string_view text) {
    frame.create({});
    ScriptRunner runner(frame, ui, host, err);
    return runner.runText(text);
  }
};

TEST(ScriptRun, AboutDialogAndScreenshotThenQuit) {
  Journey j;
  // Command 32776 is disabled in a fresh frame and would fail the run; Done shows that nothing
  // after quit is executed.
  EXPECT_EQ(j.run("on-dialog 217 press 1\ncommand 57664\nscreenshot \"x.png\"\nquit\ncommand 32776\n"),
            ScriptRunner::Done)
      << j.err.str();
  EXPECT_EQ(j.ui.dialogsRun, std::vector<int>{217});
  EXPECT_EQ(j.host.calls, std::vector<std::string>{"screenshot :x.png"});
}

TEST(ScriptRun, ExitEndsTheJourney) {
  Journey j;
  // Command 57665 closes the frame. The disabled command behind it would turn the result into
  // Failed if the runner went on after the close.
  EXPECT_EQ(j.run("command 57665\ncommand 32776\n"), ScriptRunner::Done) << j.err.str();
  EXPECT_TRUE(j.frame.closed());
  EXPECT_TRUE(j.window.closed);
}

TEST(ScriptRun, DisabledCommandFailsAndIsNamed) {
  Journey j;
  EXPECT_EQ(j.run("wait 10\ncommand 32776\nwait 20"), ScriptRunner::Failed);
  EXPECT_NE(j.err.str().find("script line 2: command 32776 is disabled"), std::string::npos) << j.err.str();
  EXPECT_EQ(j.host.calls, std::vector<std::string>{"wait 10"}) << "the run stops at the failure";
}

TEST(ScriptRun, DialogWithoutQueuedActionFailsAndIsNamed) {
  Journey j;
  // The same command as in the About test, this time without an on-dialog line before it. The
  // dialog must not be answered by some default.
  EXPECT_EQ(j.run("command 57664\n"), ScriptRunner::Failed);
  EXPECT_NE(j.err.str().find("script line 1: dialog 217 opened with no queued action"), std::string::npos)
      << j.err.str();
}

TEST(ScriptRun, MessagesAreWrittenAndExpected) {
  Journey j;
  // Set before run() creates the frame, so the test also relies on create() leaving this handler
  // in place.
  j.frame.handlers().set(CmdPaste, [&] { j.ui.messageBox(u"Not connected.\r\n", u"Error", MessageButtons::Ok,
                                                         MessageIcon::Warning, 108); });
  EXPECT_EQ(j.run("command 32782\nexpect-message 108\n"), ScriptRunner::Done) << j.err.str();
  // The box text ends in "\r\n"; on the error stream it appears with a single '\n'.
  EXPECT_NE(j.err.str().find("message 108: Not connected.\n"), std::string::npos) << j.err.str();

  // A second Journey starts with no messages, so the count of 108s begins again at none.
  Journey k;
  k.frame.handlers().set(CmdPaste, [&] { k.ui.messageBox(u"x", u"", MessageButtons::Ok, MessageIcon::None, 108); });
  // Each expectation takes one message: the second 108 was never shown.
  EXPECT_EQ(k.run("command 32782\nexpect-message 108\nexpect-message 108\n"), ScriptRunner::Failed);
  EXPECT_NE(k.err.str().find("script line 3: message 108 was not shown"), std::string::npos) << k.err.str();
}

TEST(ScriptRun, AWindowIsExpectedToShowAText) {
  Journey j;
  // With no measurement loaded a window describes itself as "kind=-".
  EXPECT_EQ(j.run("expect-window 1 \"kind=-\"\n"), ScriptRunner::Done) << j.err.str();
  Journey k;
  EXPECT_EQ(k.run("expect-window 2 \"kind=G\"\n"), ScriptRunner::Failed);
  // The failure quotes the text that was wanted and then what the window did show, which is enough
  // to correct a script without running it again.
  EXPECT_NE(k.err.str().find("script line 1: window 2 does not show \"kind=G\": kind=-; "), std::string::npos)
      << k.err.str();
}

TEST(ScriptRun, MessagesOfTheStartUpAreReadableAndCount) {
  // A damaged RS485 configuration is reported while the frame is created, before the
  // journey starts: with its text and caption, on stderr and for expect-message.
  Journey j;
  // Must be written before run(), because create() is what reads the file.
  j.config.write(instrument::kRs485ConfigurationFile, std::vector<std::uint8_t>(5000, 0x41));
  EXPECT_EQ(j.run("expect-message 125\n"), ScriptRunner::Done) << j.err.str();
  ASSERT_EQ(j.ui.messages.size(), 1u);
  // Nothing here switches the language, so the text below is matched in German, while the caption
  // is looked up through ctx.language.
  EXPECT_EQ(j.ui.messages[0].caption, j.ctx.language.text(lang::Block::MessageTexts, lang::TextError));
  EXPECT_FALSE(j.ui.messages[0].caption.empty());
  EXPECT_NE(j.err.str().find("message 125: Die RS485- Konfigurationsdatei hat eine falsche Größe"), std::string::npos)
      << j.err.str();
}

TEST(ScriptRun, EveryCommandRefreshesTheWindow) {
  Journey j;
  // The handler does nothing, so the refreshes counted below come from the runner: one for each of
  // the two commands and none for the wait.
  j.frame.handlers().set(CmdPaste, [] {});
  EXPECT_EQ(j.run("command 32782\nwait 5\ncommand 32782\n"), ScriptRunner::Done) << j.err.str();
  EXPECT_EQ(j.host.refreshes, 2);
}

TEST(ScriptRun, QueuedAnswersReachTheQuestionsAndFileChoices) {
  Journey j;
  std::vector<int> answers;
  std::vector<std::optional<std::filesystem::path>> files;
  // One command that asks three times. The two on-file lines are used up in the order they were
  // queued: first the path, then the cancel.
  j.frame.handlers().set(CmdPaste, [&] {
    answers.push_back(j.ui.messageBox(u"Overwrite?", u"", MessageButtons::YesNo, MessageIcon::Question));
    files.push_back(j.ui.chooseFile({}));
    files.push_back(j.ui.chooseFile({}));
  });
  EXPECT_EQ(j.run("on-question yes\non-file \"/d/a.MWF\"\non-file cancel\ncommand 32782"), ScriptRunner::Done)
      << j.err.str();
  EXPECT_EQ(answers, std::vector<int>{IdYes});
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0], std::filesystem::path("/d/a.MWF"));
  EXPECT_FALSE(files[1].has_value());
}

TEST(ScriptRun, OneFileAnswerMayHoldSeveralPaths) {
  Journey j;
  std::vector<std::vector<std::filesystem::path>> chosen;
  std::optional<std::filesystem::path> single;
  // Four choices use up the four on-file lines in turn. A cancelled choice of several files comes
  // back as an empty list, not as a missing value.
  j.frame.handlers().set(CmdPaste, [&] {
    chosen.push_back(j.ui.chooseFiles({}));
    chosen.push_back(j.ui.chooseFiles({}));
    chosen.push_back(j.ui.chooseFiles({}));
    single = j.ui.chooseFile({});
  });
  EXPECT_EQ(j.run("on-file \"/d/a.MWF\" \"/d/b c.MWF\"\non-file \"/d/x.MWF\"\non-file cancel\n"
                  "on-file \"/d/p.MWF\" \"/d/q.MWF\"\ncommand 32782"),
            ScriptRunner::Failed);
  using Paths = std::vector<std::filesystem::path>;
  EXPECT_EQ(chosen, (std::vector<Paths>{{"/d/a.MWF", "/d/b c.MWF"}, {"/d/x.MWF"}, {}}));
  // A dialog for one file takes the first and the journey is marked wrong.
  EXPECT_EQ(single, std::filesystem::path("/d/p.MWF"));
  EXPECT_NE(j.err.str().find("several files queued for a dialog choosing one"), std::string::npos) << j.err.str();
}

TEST(ScriptRun, UnansweredQuestionFails) {
  Journey j;
  // A YesNo box needs a queued answer. The Ok box of the message test does not, and is merely
  // written out.
  j.frame.handlers().set(CmdPaste, [&] { j.ui.messageBox(u"Sure?", u"", MessageButtons::YesNo, MessageIcon::Question); });
  EXPECT_EQ(j.run("command 32782"), ScriptRunner::Failed);
  EXPECT_NE(j.err.str().find("question with no queued answer"), std::string::npos) << j.err.str();
}

TEST(ScriptRun, InputAndWaitsGoToTheHost) {
  Journey j;
  // There is no quit: running off the end of the script also counts as Done.
  EXPECT_EQ(j.run("key Escape\nmouse up 3 4\nwait 250"), ScriptRunner::Done);
  EXPECT_EQ(j.host.calls,
            (std::vector<std::string>{"key " + std::to_string(static_cast<int>(Key::Escape)), "mouse 3,4", "wait 250"}));
}

TEST(ScriptRun, UnwritableScreenshotFails) {
  Journey j;
  // The path is never opened here; the failure comes from the host's false alone, which the runner
  // must not ignore.
  j.host.screenshotsWork = false;
  EXPECT_EQ(j.run("screenshot frame table \"/nonexistent/t.png\""), ScriptRunner::Failed);
  EXPECT_NE(j.err.str().find("cannot be written"), std::string::npos);
}

TEST(ScriptRun, UnparsableOrMissingScript) {
  Journey j;
  EXPECT_EQ(j.run("command 57664\nbogus"), ScriptRunner::Unreadable);
  EXPECT_NE(j.err.str().find("line 2: unknown keyword"), std::string::npos);
  EXPECT_TRUE(j.ui.dialogsRun.empty()) << "nothing runs from a script that does not parse";
  // Built by hand because run() would create the frame a second time. A file that does not exist
  // gives the same result as one that does not parse.
  ScriptRunner runner(j.frame, j.ui, j.host, j.err);
  EXPECT_EQ(runner.runFile(j.config.path() / "none.txt"), ScriptRunner::Unreadable);
}

}  // namespace
}  // namespace korva::app
