/*
 * Searches a menu tree recursively for a command; both overloads share one search and return a
 * pointer into the tree itself.
 */
#include "korva/menu.h"

namespace korva {

namespace {
template <typename Item>
Item* findIn(std::vector<Item>& items, std::uint32_t command) {
  for (auto& item : items) {
    if (item.kind == MenuItem::Kind::Command && item.command == command) return &item;
    if (item.kind == MenuItem::Kind::Popup)
      if (auto* found = findIn(item.items, command)) return found;
  }
  return nullptr;
}
}  // namespace

const MenuItem* Menu::find(std::uint32_t command) const {
  // The search only reads the items, and the result becomes const again on return.
  return findIn(const_cast<std::vector<MenuItem>&>(items), command);
}
MenuItem* Menu::find(std::uint32_t command) { return findIn(items, command); }

}  // namespace korva
