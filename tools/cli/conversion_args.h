// The data exchange options on the korvamon-cli command line: "--field tab" and the like,
// over the presets of the options record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "korva/series/conversion_options.h"

namespace korva::cli {

struct ConversionChoice {
  std::string_view option;
  std::array<std::string_view, 4> values;  // index = the stored byte
  std::uint8_t series::ConversionOptions::*field;
};

inline constexpr ConversionChoice kConversionChoices[] = {
    {"--layout", {"standard", "special", "diadem"}, &series::ConversionOptions::dataFormat},
    {"--marking", {"none", "backslash", "semicolon"}, &series::ConversionOptions::headerMarking},
    {"--field", {"formatted", "blank", "comma", "tab"}, &series::ConversionOptions::fieldFormat},
    {"--record", {"crlf", "semicolon"}, &series::ConversionOptions::recordFormat},
    {"--decimal", {"point", "comma"}, &series::ConversionOptions::decimalSign},
};

// Sets the option `name` (one of `allowed`) to `value`. False for an unknown option or value.
inline bool setConversionOption(series::ConversionOptions& o, std::string_view name, std::string_view value,
                                std::initializer_list<std::string_view> allowed) {
  bool known = false;
  for (std::string_view a : allowed) known = known || a == name;
  if (!known) return false;
  for (const ConversionChoice& c : kConversionChoices) {
    if (c.option != name) continue;
    for (std::size_t i = 0; i < c.values.size(); ++i)
      if (!c.values[i].empty() && c.values[i] == value) {
        o.*c.field = static_cast<std::uint8_t>(i);
        return true;
      }
  }
  return false;
}

}  // namespace korva::cli
