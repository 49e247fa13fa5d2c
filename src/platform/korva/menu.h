// The menu tree of a frame as plain data: built from the language tables, shown by the shell,
// rewritten in place by a language switch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korva {

struct MenuItem {
  enum class Kind { Popup, Command, Separator };
  Kind kind = Kind::Command;
  std::u16string text;  // "&" marks the access key, "\t" separates the key hint
  std::uint32_t command = 0;
  std::vector<MenuItem> items;  // Popup only
};

struct Menu {
  std::vector<MenuItem> items;  // the top-level popups
  // Depth-first: the first command item with that identifier, or nullptr.
  const MenuItem* find(std::uint32_t command) const;
  MenuItem* find(std::uint32_t command);
};

}  // namespace korva
