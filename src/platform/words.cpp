/*
 * Splits a line into words, quoted strings and single-character tokens, appending them to out; on
 * an error it returns the message and leaves the earlier words there.
 */
#include "korva/words.h"

namespace korva {

namespace {
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
}  // namespace

std::optional<std::string> splitWords(std::string_view line, const WordRules& rules, std::vector<Word>& out) {
  auto special = [&](char c) {
    // These characters also end a plain word, so ab"cd" gives ab and then a quoted cd. A zero
    // comment character turns comments off.
    return c == '"' || (rules.comment && c == rules.comment) || rules.singles.find(c) != std::string_view::npos;
  };
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (blank(c)) {
      ++i;
    } else if (rules.comment && c == rules.comment) {
      break;
    } else if (c == '"') {
      Word w{.quoted = true};
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        // An escaped quote or backslash works in both modes. Without fullEscapes other backslashes
        // stay as text, so "C:\data" is kept unchanged.
        if (d == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          d = line[i++];
        } else if (d == '\\' && rules.fullEscapes) {
          if (i >= line.size()) return "backslash at the end of the line";
          const char e = line[i++];
          if (e == 't') d = '\t';
          else if (e == 'n') d = '\n';
          else return std::string("unknown escape \\") + e;
        }
        w.text.push_back(d);
      }
      if (!closed) return "unterminated string";
      out.push_back(std::move(w));
    } else if (rules.singles.find(c) != std::string_view::npos) {
      out.push_back({std::string(1, c), false});
      ++i;
    } else {
      Word w;
      while (i < line.size() && !blank(line[i]) && !special(line[i])) w.text.push_back(line[i++]);
      out.push_back(std::move(w));
    }
  }
  return std::nullopt;
}

}  // namespace korva
