/*
 * Checks how a message number becomes an error box, from the bytes of a message file to the text,
 * caption and beep that a scripted user interface records. The ShowError tests build a file in
 * memory with messageFile(), hand it to Shown and ask for numbers through show(). The
 * BuildMessageIndex tests go through a temporary directory instead, so they also cover the choice
 * of the file by language and the report when it is missing. The last test checks the file and
 * directory names by themselves.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "korva/lang/language.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::lang {
namespace {

// A message file as the program stores it: BOM, UTF-16LE, CR LF line ends.
std::vector<std::uint8_t> messageFile(std::u16string_view text) {
  test::Bytes b;
  b.u8(0xFF).u8(0xFE);
  for (char16_t c : text) b.u16(c);
  return b.data();
}

struct Shown {
  ScriptedUserInterface ui;
  Language language;
  MessageFile messages;
  MemoryDebugLog log;
  explicit Shown(std::u16string_view file, int code = English) {
    language.switchTo(code, nullptr, log);
    messages.assign(messageFile(file));
  }
  std::u16string show(int number, std::u16string_view extra = {}) {
    ui.messages.clear();
    showError(ui, language, messages, number, extra);
    return ui.messages.empty() ? u"<none>" : ui.messages.back().text;
  }
};

// Key 3 has no text and key 5 closes the file, so the sample holds both ways in which a key that
// exists still yields no message.
constexpr std::u16string_view kSample =
    u"Sample messages\r\n"
    u"#1#\r\n"
    u"First line.\r\n"
    u"Second line.\r\n"
    u"#2# (any text on a key line is ignored)\r\n"
    u"Two.\r\n"
    u"#3#\r\n"
    u"#4#\r\n"
    u"Last.\r\n"
    u"#5#\r\n";

TEST(ShowError, ShowsTheLinesUpToTheNextKeyLine) {
  Shown s(kSample);
  struct Case {
    int number;
    std::u16string_view extra, expected;
  };
  for (const Case& c : {
           Case{1, {}, u"First line.\r\nSecond line.\r\n"},
           Case{2, {}, u"Two.\r\n"},
           Case{4, {}, u"Last.\r\n"},  // the last message, delimited by the final key line
           Case{1, u"( a.b )", u"First line.\r\nSecond line.\r\n( a.b )"},
           Case{3, {}, u"ERROR: 3"},  // a key without text
           Case{5, {}, u"ERROR: 5"},  // the final key line is no message
           Case{6, {}, u"ERROR: 6"},
           Case{0, {}, u"ERROR: 0"},
       }) {
    EXPECT_EQ(s.show(c.number, c.extra), c.expected) << c.number;
    EXPECT_EQ(s.ui.messages.back().number, c.number);
    EXPECT_EQ(s.ui.messages.back().caption, u"Error");
  }
  // One beep for each of the eight cases, the "ERROR: n" fallbacks included.
  EXPECT_EQ(s.ui.beeps, 8);
}

TEST(ShowError, NegativeNumberShowsNothing) {
  Shown s(kSample);
  EXPECT_EQ(s.show(-1), u"<none>");
  EXPECT_EQ(s.ui.beeps, 0);
}

TEST(ShowError, CaptionFollowsTheLanguage) {
  Shown s(kSample, German);
  s.show(2);
  EXPECT_EQ(s.ui.messages.back().caption, u"Fehler");
}

TEST(ShowError, KeysAreFoundOnlyInIncreasingOrder) {
  // Key 2 is missing, so 3 is never searched for.
  Shown s(u"#1#\r\nOne.\r\n#3#\r\nThree.\r\n#4#\r\n");
  // Only "One." and its line end are compared: what message 1 holds beyond them, with no key 2 to
  // end it, is left open.
  EXPECT_EQ(s.show(1).substr(0, 6), u"One.\r\n");
  EXPECT_EQ(s.show(3), u"ERROR: 3");
  EXPECT_EQ(s.show(4), u"ERROR: 4");
}

TEST(ShowError, MessagesAreKeptWholeWhateverEndsTheFile) {
  struct Case {
    std::u16string_view file, expected;
  };
  for (const Case& c : {
           Case{u"#1#\r\nOne.\r\n#2#\r\nTwo, line 1.\r\nTwo, line 2.\r\n", u"Two, line 1.\r\nTwo, line 2.\r\n"},  // no final key
           Case{u"#1#\r\nOne.\r\n#2#\r\nTwo.\r\n#3#", u"Two.\r\n"},  // final key line without its line end
           Case{u"#1#\nOne.\n#2#\nTwo.\n#3#\n", u"Two.\n"},                // line feeds only
       }) {
    Shown s(c.file);
    EXPECT_EQ(s.show(2), c.expected);
  }
}

TEST(ShowError, MessageThatFitsTheLimitIsWholeEvenIfItsKeyLineDoesNot) {
  // With 997 characters the body leaves 2 of the 999, so the limit falls inside the key line,
  // after "#2".
  const std::u16string body = std::u16string(995, u'x') + u"\r\n";  // 997 characters
  Shown s(u"#1#\r\n" + body + u"#2# a long key line\r\n");
  EXPECT_EQ(s.show(1), body);
}

TEST(ShowError, LongMessageKeepsTheLinesBeforeTheLastOneWithinTheLimit) {
  // Lines of 52 characters with CR LF: 19 lines end within the 999-character limit, the 20th
  // is cut, and the 18th is the second-to-last line that ends within it.
  std::u16string line = std::u16string(50, u'x') + u"\r\n";
  std::u16string file = u"#1#\r\n";
  for (int i = 0; i < 30; ++i) file += line;
  file += u"#2#\r\n";
  Shown s(file);
  std::u16string expected;
  for (int i = 0; i < 18; ++i) expected += line;
  EXPECT_EQ(s.show(1), expected);
  // The 18 lines take 936 characters, which leaves 63 for the extra text.
  EXPECT_EQ(s.show(1, std::u16string(2000, u'e')).size(), 999u);  // the extra text fills up to 999
}

TEST(ShowError, MessageOneHundredSeventyIsTheLastIndexed) {
  std::u16string file;
  // Keys go on to 172 so that message 171 is complete in the file: its fallback below comes from
  // the index limit and not from a missing end.
  for (int k = 1; k <= 172; ++k) file += format(u"#%d#\r\nText %d.\r\n", k, k);
  Shown s(file);
  EXPECT_EQ(s.show(169), u"Text 169.\r\n");
  EXPECT_EQ(s.show(170), u"Text 170.\r\n");  // key 171 still ends it
  EXPECT_EQ(s.show(171), u"ERROR: 171");
}

TEST(ShowError, OddByteAtTheEndIsIgnored) {
  auto bytes = messageFile(u"#1#\r\nOne.\r\n#2#\r\n");
  bytes.push_back(0x41);
  Shown s(u"");
  s.messages.assign(bytes);
  EXPECT_EQ(s.show(1), u"One.\r\n");
}

TEST(BuildMessageIndex, MissingFileIsReportedOnceThenNumbersShowPlain) {
  test::TempDir dir;
  for (bool commandLineFile : {false, true}) {
    SCOPED_TRACE(commandLineFile);
    ScriptedUserInterface ui;
    // Set to Wait beforehand, so the Arrow expected below proves that the call resets the cursor,
    // with and without a message.
    ui.cursor = CursorShape::Wait;
    Language language;
    MemoryDebugLog log;
    language.switchTo(French, nullptr, log);
    MessageFile messages;
    buildMessageIndex(ui, language, messages, dir.path(), commandLineFile);
    EXPECT_FALSE(messages.loaded());
    EXPECT_EQ(ui.cursor, CursorShape::Arrow);
    if (commandLineFile) {
      EXPECT_TRUE(ui.messages.empty());
    } else {
      ASSERT_EQ(ui.messages.size(), 1u);
      // The path is cut to 100 characters in the message, and a temporary directory may well
      // exceed that.
      const std::u16string name = (dir.path() / "KORVAmonErr-fr.err").u16string().substr(0, 100);
      EXPECT_EQ(ui.messages[0].text, u"Fichier <" + name + u"> introuvable !");
      EXPECT_EQ(ui.messages[0].caption, u"Erreur");
    }
    ui.messages.clear();
    showError(ui, language, messages, 40);
    showError(ui, language, messages, 108);
    ASSERT_EQ(ui.messages.size(), 2u);
    EXPECT_EQ(ui.messages[0].text, u"ERROR: 40");
    EXPECT_EQ(ui.messages[1].text, u"ERROR: 108");
  }
}

TEST(BuildMessageIndex, LoadsTheFileOfTheCurrentLanguage) {
  test::TempDir dir;
  dir.write("KORVAmonErr-it.err", messageFile(u"#1#\r\nUno.\r\n#2#\r\n"));
  dir.write("KORVAmonErr-engl.err", messageFile(u"#1#\r\nOne.\r\n#2#\r\n"));
  // Both files are present, so a wrong choice would show as the other text. Code 42 is no known
  // language and gets the English file.
  for (auto [code, expected] : {std::pair<int, std::u16string_view>{Italian, u"Uno.\r\n"}, std::pair<int, std::u16string_view>{42, u"One.\r\n"}}) {
    ScriptedUserInterface ui;
    Language language;
    MemoryDebugLog log;
    language.switchTo(code, nullptr, log);
    MessageFile messages;
    buildMessageIndex(ui, language, messages, dir.path(), false);
    EXPECT_TRUE(messages.loaded());
    EXPECT_TRUE(ui.messages.empty());
    EXPECT_EQ(messages.text(1), expected);
  }
}

TEST(LanguageFiles, NamesFollowTheLanguage) {
  EXPECT_EQ(messageFileName(German), u"KORVAmonErr-dt.err");
  EXPECT_EQ(messageFileName(Russian), u"KORVAmonErr-ru.err");
  EXPECT_EQ(messageFileName(7), u"KORVAmonErr-engl.err");
  // Italian has its own message file, yet its history falls back to the English one; codes without
  // a language, such as 7 and -3, get the English names.
  EXPECT_EQ(historyFileName(Italian), u"KORVAmonHist-engl.txt");
  EXPECT_EQ(historyFileName(French), u"KORVAmonHist-fr.txt");
  EXPECT_EQ(helpDirectory(Russian), u"ru");
  EXPECT_EQ(helpDirectory(-3), u"en");
}

}  // namespace
}  // namespace korva::lang
