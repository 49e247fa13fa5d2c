/*
 * Checks how a line is split into words under two sets of rules, one for scripts and one for
 * tables. The sets differ in which characters stand alone, whether a comment ends the line and
 * which backslash escapes are known. Each case runs splitWords once and compares either the words,
 * flattened into one string by shown, or the error text.
 */
#include "korva/words.h"

#include <gtest/gtest.h>

using namespace korva;

namespace {

// Bare words are written as they are, quoted texts in brackets.
std::string shown(const std::vector<Word>& words) {
  std::string out;
  // The brackets keep a quoted empty text visible as [] and tell a quoted word from a bare one
  // with the same letters.
  for (const Word& w : words) out += (out.empty() ? "" : " ") + (w.quoted ? "[" + w.text + "]" : w.text);
  return out;
}

}  // namespace

TEST(SplitWords, ScriptAndTableRules) {
  constexpr WordRules script{.singles = ";", .comment = '#'};
  constexpr WordRules table{.fullEscapes = true};
  struct Case {
    const char* name;
    const WordRules& rules;
    std::string_view line;
    std::string words;  // or the error
    bool error = false;
  };
  const Case cases[] = {
      {"blanks, tabs and CR separate", script, "  key\tF8\r", "key F8"},
      {"single characters stand alone, also inside a word", script, "press 1;set 2 ;x", "press 1 ; set 2 ; x"},
      {"a quote ends a bare word", script, "a\"b c\"d", "a [b c] d"},
      {"comment outside a text", script, "command 32791 # show", "command 32791"},
      {"no comment inside a text", script, "set 1 \"#1; x\"", "set 1 [#1; x]"},
      {"quote and backslash escapes", script, R"("a\"b\\c")", R"([a"b\c])"},
      {"other backslashes stay in a script", script, R"("C:\tmp\n")", R"([C:\tmp\n])"},
      {"empty text", script, "screenshot \"\"", "screenshot []"},
      {"unterminated", script, "\"open", "unterminated string", true},
      {"tab and line feed in a table", table, R"(1 "a\tb\nc")", "1 [a\tb\nc]"},
      {"'#' and ';' are plain in a table", table, "a#b c;d", "a#b c;d"},
      {"unknown escape", table, R"("a\q")", "unknown escape \\q", true},
      {"backslash at the end", table, "\"a\\", "backslash at the end of the line", true},
  };
  for (const Case& c : cases) {
    std::vector<Word> words;
    // The return value holds a text only on failure. For a case that expects an error, value_or
    // turns an unexpected success into a readable mismatch.
    const auto bad = splitWords(c.line, c.rules, words);
    if (c.error) {
      EXPECT_EQ(bad.value_or("no error"), c.words) << c.name;
    } else {
      EXPECT_FALSE(bad) << c.name << ": " << *bad;
      EXPECT_EQ(shown(words), c.words) << c.name;
    }
  }
}
