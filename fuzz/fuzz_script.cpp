// The script parser on arbitrary text: it must reject or accept, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "korva/app/script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  korva::app::Script script;
  std::string error;
  if (!korva::app::parseScript(text, script, error) && error.rfind("line ", 0) != 0) __builtin_trap();
  for (const auto& step : script.steps)
    if (step.line < 1) __builtin_trap();
  korva::app::parseKeyName(text.substr(0, 32));
  return 0;
}
