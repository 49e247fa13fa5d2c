// The data exchange options on the korvamon-cli command line: "--field tab" and the like,
// over the presets of the options record.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

struct ConversionArgs {
  series::ConversionOptions options;
  std::string input, output;
};

// The command line the conversion commands share: FILE, "-o OUT" and the `allowed` options.
// 0: parsed; -1: not a valid command line (also an option or a value the command does not know).
inline int parseConversionArgs(const std::vector<std::string>& args, std::initializer_list<std::string_view> allowed,
                               ConversionArgs& out) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-o" && i + 1 < args.size()) {
      out.output = args[++i];
    } else if (a.starts_with("--") && i + 1 < args.size()) {
      if (!setConversionOption(out.options, a, args[++i], allowed)) return -1;
    } else if (out.input.empty() && !a.starts_with("-")) {
      out.input = a;
    } else {
      return -1;
    }
  }
  return out.input.empty() ? -1 : 0;
}

}  // namespace korva::cli
