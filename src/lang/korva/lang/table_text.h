// Reader of the language table files (src/lang/tables/<lang>/*.txt), shared by the build-time
// generator that compiles them into the program and by the fuzz targets.
//
// The files are UTF-8 text, one record per line. Blank lines and lines starting with "#" are
// ignored. A text is written in double quotes; inside it \" is a quote, \\ a backslash, \t a tab
// and \n a line feed. Any other character stands for itself.
//
//   menu.txt           title "&File"            top-level menu title
//                      item 32868 "&New"        command item
//                      sub "&Table definition"  sub-menu title inside the current menu
//                      endsub                   end of the sub-menu
//                      sep                      separator (not inside a sub-menu)
//   child_menus.txt    menu 0                   starts child-frame menu table 0..3
//                      item 32831 "&Finish"
//   prompts.txt        32771 "Status-bar prompt\nTooltip"
//   dialog_texts.txt   1 "OK"                   dialog caption (dialog id) or control label;
//                                               "\\n" is the line-break mark shown as two blanks
//   blocks.txt         block StatisticsLabels   starts a text block, then one "text" per line
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva::lang {

struct TableError {
  int line = 0;  // 1-based
  std::string what;
};

struct MenuEntry {
  std::uint16_t kind = 0;  // as MenuTextRecord::kind
  std::u16string text;
  std::uint32_t command = 0;
};
struct NumberedText {
  std::uint32_t id = 0;
  std::u16string text;
};
struct TextBlock {
  std::string name;
  std::vector<std::u16string> entries;
};

// The eleven text blocks in the order of korva::lang::Block, with their fixed sizes
// (length in UTF-16 units including the terminator).
struct BlockShape {
  std::string_view name;
  int entries;
  int length;
};
std::span<const BlockShape> blockShapes();

// Each reader checks the line syntax only; the generator checks sizes and structure.
// The menu reader appends no end record.
std::optional<TableError> readMenuTable(std::string_view file, std::vector<MenuEntry>& out);
std::optional<TableError> readChildMenus(std::string_view file, std::vector<std::vector<MenuEntry>>& out);
std::optional<TableError> readNumberedTexts(std::string_view file, std::vector<NumberedText>& out);
std::optional<TableError> readBlocks(std::string_view file, std::vector<TextBlock>& out);

// Structural check of a main menu table: a title first, no separator or sub-menu end outside
// a sub-menu's rules, no separator inside a sub-menu (the language switch counts separators
// as positions of the enclosing menu).
std::optional<TableError> checkMenuStructure(std::span<const MenuEntry> records);

}  // namespace korva::lang
