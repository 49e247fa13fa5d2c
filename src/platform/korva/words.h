// The words of one line of a hand-written text file (script journeys, language tables): bare
// words and double-quoted texts separated by blanks and tabs.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

struct Word {
  std::string text;  // escapes resolved
  bool quoted = false;
};

struct WordRules {
  std::string_view singles;  // outside a text each of these characters is a word of its own
  char comment = 0;          // outside a text it ends the line; 0: none
  // Inside a text \" and \\ always stand for the quote and the backslash. With fullEscapes, \t
  // and \n are a tab and a line feed and any other backslash is an error; without, any other
  // backslash stands for itself.
  bool fullEscapes = false;
};

// Appends the words of `line` to `out`; the error text when the line cannot be read.
std::optional<std::string> splitWords(std::string_view line, const WordRules& rules, std::vector<Word>& out);

}  // namespace korva
