// The message-file index and the cut of a message at the next key line.
#include <cstddef>
#include <cstdint>
#include <span>

#include "korva/lang/language.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korva::lang::MessageFile file;
  file.assign(std::span<const std::uint8_t>(data, size));
  for (int number = -1; number <= korva::lang::MessageFile::kHighest + 1; ++number) {
    const std::u16string text = file.text(number);
    if (text.size() > 999) __builtin_trap();  // never more than the read limit
  }
  return 0;
}
