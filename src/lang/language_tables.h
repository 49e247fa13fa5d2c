// The compiled-in table set of one language (generated from src/lang/tables).
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "korva/lang/language.h"

namespace korva::lang {

struct LanguageTables {
  std::span<const MenuTextRecord> mainMenu;                  // with its end record
  std::array<std::span<const MenuTextRecord>, 4> childMenus;  // with their end records
  std::span<const PromptRecord> prompts;
  std::span<const DialogTextRecord> dialogTexts;
  std::array<std::span<const std::u16string_view>, 11> blocks;  // in the order of Block
};

// language: 0..4 (see effectiveLanguage).
const LanguageTables& languageTables(int language);

}  // namespace korva::lang
