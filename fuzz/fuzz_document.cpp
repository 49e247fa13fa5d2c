// Document files of any size and content through the reader (at most 4000 bytes are taken),
// and what it read through the writer, which keeps to ten lines of at most 60 characters.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/presentation/text_window.h"
#include "korva/text.h"

using namespace korva::presentation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string text = decodeDocument(std::span<const std::uint8_t>(data, size));
  if (text.size() > DocumentReadLimit) std::abort();
  const std::u16string written = korva::fromUtf16Le(encodeDocument(text));
  const auto lines = korva::splitLines(written);
  if (lines.size() > static_cast<std::size_t>(DocumentLines)) std::abort();
  for (const auto& line : lines)
    if (line.size() > DocumentLineLength) std::abort();
  return 0;
}
