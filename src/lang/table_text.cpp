/*
 * Turns the language table files into records and reports the first bad line. Each reader passes a
 * function for one line to forEachLine, which skips blank and comment lines, splits the rest into
 * words and adds the line number to an error text. Records are appended as they are read, so after
 * an error the output holds those of the earlier lines. checkMenuStructure is a separate step over
 * finished records.
 */
#include "korva/lang/table_text.h"

#include <charconv>

#include "korva/text.h"
#include "korva/words.h"

namespace korva::lang {

namespace {

// The order is that of Block, because language.cpp uses the enum value as index. A length of 41
// leaves 40 units for the text.
constexpr BlockShape kBlockShapes[] = {
    {"StatisticsLabels", 7, 15}, {"MessageTexts", 10, 41},  {"GraphMarks", 4, 10},
    {"LineStyleNames", 5, 21},   {"QuestionTexts", 24, 81}, {"FileLabels", 24, 51},
    {"ExportLabels", 15, 31},    {"WindowTitles", 7, 51},  {"FileTypeNames", 12, 61},
    {"ColourNames", 16, 21},     {"InformationLabels", 52, 46},
};

// A bare word or number, or a quoted text with the escapes \" \\ \t \n.
using Token = Word;
constexpr WordRules kTableWords{.fullEscapes = true};

// Calls `onLine(lineNumber, tokens)` for every record line; stops at the first error.
template <typename OnLine>
std::optional<TableError> forEachLine(std::string_view file, OnLine onLine) {
  std::vector<Token> tokens;
  int number = 0;
  std::size_t start = file.starts_with("\xEF\xBB\xBF") ? 3 : 0;  // a BOM some editors write
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string_view::npos) end = file.size();
    std::string_view line = file.substr(start, end - start);
    // After a last line without a line feed this is past the end of the file, which ends the loop.
    start = end + 1;
    // Counted before the skip, so blank and comment lines are included and the number matches an
    // editor's.
    ++number;
    // With "\r" in the set, an empty line of a CRLF file counts as blank. The callbacks read
    // tokens[0] unchecked, so lines without a word must stop here.
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#') continue;
    tokens.clear();
    if (auto bad = splitWords(line, kTableWords, tokens)) return TableError{number, *bad};
    if (auto bad = onLine(tokens)) return TableError{number, *bad};
  }
  return std::nullopt;
}

// Accepts a bare word that is a decimal number as a whole: "12a" stops before its end, 4294967296
// does not fit, and a quoted "12" is a text.
bool parseNumber(const Token& t, std::uint32_t& out) {
  if (t.quoted || t.text.empty()) return false;
  auto [end, ec] = std::from_chars(t.text.data(), t.text.data() + t.text.size(), out);
  return ec == std::errc() && end == t.text.data() + t.text.size();
}

// Appends one record and returns nothing, or returns the error text and appends nothing. The kinds
// 1 to 5 are those of MenuTextRecord; the end record 0 is never made here.
std::optional<std::string> menuRecord(const std::vector<Token>& tokens, std::vector<MenuEntry>& out) {
  const std::string& word = tokens[0].text;
  auto shape = [&](std::size_t count) { return tokens.size() == count && !tokens[0].quoted; };
  if (word == "title" && shape(2) && tokens[1].quoted) {
    out.push_back({1, fromUtf8(tokens[1].text), 0});
  } else if (word == "sub" && shape(2) && tokens[1].quoted) {
    out.push_back({3, fromUtf8(tokens[1].text), 0});
  } else if (word == "item" && shape(3) && tokens[2].quoted) {
    std::uint32_t command = 0;
    // 0 is what the records without a command carry, so an item may not use it.
    if (!parseNumber(tokens[1], command) || command == 0) return "item needs a command number";
    out.push_back({2, fromUtf8(tokens[2].text), command});
  } else if (word == "sep" && shape(1)) {
    out.push_back({4, {}, 0});
  } else if (word == "endsub" && shape(1)) {
    out.push_back({5, {}, 0});
  } else {
    return "expected: title \"text\" | item <command> \"text\" | sub \"text\" | endsub | sep";
  }
  return std::nullopt;
}

}  // namespace

std::span<const BlockShape> blockShapes() { return kBlockShapes; }

std::optional<TableError> readMenuTable(std::string_view file, std::vector<MenuEntry>& out) {
  return forEachLine(file, [&](const std::vector<Token>& tokens) { return menuRecord(tokens, out); });
}

std::optional<TableError> readChildMenus(std::string_view file, std::vector<std::vector<MenuEntry>>& out) {
  return forEachLine(file, [&](const std::vector<Token>& tokens) -> std::optional<std::string> {
    std::uint32_t table = 0;
    if (tokens.size() == 2 && tokens[0].text == "menu" && !tokens[0].quoted) {
      // The number must equal the count of tables so far: the first is 0, the next 1. The caller
      // therefore has to pass an empty vector.
      if (!parseNumber(tokens[1], table) || table != out.size()) return "menu tables must be numbered 0, 1, 2, ...";
      out.emplace_back();
      return std::nullopt;
    }
    if (out.empty()) return "\"menu 0\" must come first";
    // rewriteChildMenu finds its texts by command number alone, so titles, sub-menus and
    // separators have no use in these tables.
    if (tokens[0].text != "item" || tokens[0].quoted) return "a child menu holds only item lines";
    return menuRecord(tokens, out.back());
  });
}

std::optional<TableError> readNumberedTexts(std::string_view file, std::vector<NumberedText>& out) {
  return forEachLine(file, [&](const std::vector<Token>& tokens) -> std::optional<std::string> {
    std::uint32_t id = 0;
    if (tokens.size() != 2 || !parseNumber(tokens[0], id) || id == 0 || !tokens[1].quoted)
      return "expected: <identifier> \"text\"";
    // Lookups stop at the first match, so a second text for the same identifier could never be
    // shown.
    for (const auto& record : out)
      if (record.id == id) return "identifier " + std::to_string(id) + " appears twice";
    out.push_back({id, fromUtf8(tokens[1].text)});
    return std::nullopt;
  });
}

std::optional<TableError> readBlocks(std::string_view file, std::vector<TextBlock>& out) {
  return forEachLine(file, [&](const std::vector<Token>& tokens) -> std::optional<std::string> {
    // The name must be unquoted. A single quoted word is an entry, even if it reads "block".
    if (tokens.size() == 2 && tokens[0].text == "block" && !tokens[0].quoted && !tokens[1].quoted) {
      out.push_back({tokens[1].text, {}});
      return std::nullopt;
    }
    if (tokens.size() != 1 || !tokens[0].quoted) return "expected: block <name> | \"text\"";
    if (out.empty()) return "a text before the first block line";
    out.back().entries.push_back(fromUtf8(tokens[0].text));
    return std::nullopt;
  });
}

std::optional<TableError> checkMenuStructure(std::span<const MenuEntry> records) {
  bool inSub = false;
  for (std::size_t i = 0; i < records.size(); ++i) {
    // The position of the record from 1, not the line in the file, which may also hold comments.
    // Some error texts repeat it as the record number for that reason.
    const int line = static_cast<int>(i) + 1;
    const MenuEntry& r = records[i];
    if (i == 0 && r.kind != 1) return TableError{line, "the table must start with a title"};
    // A title closes an open sub-menu, so endsub may be left out before it. buildMenu and switchTo
    // do the same.
    if (r.kind == 1) inSub = false;
    if (r.kind == 3) inSub = true;
    if (r.kind == 4 && inSub) return TableError{line, "separator inside a sub-menu (record " + std::to_string(line) + ")"};
    if (r.kind == 5) {
      if (!inSub) return TableError{line, "endsub outside a sub-menu (record " + std::to_string(line) + ")"};
      inSub = false;
    }
  }
  return std::nullopt;
}

}  // namespace korva::lang
