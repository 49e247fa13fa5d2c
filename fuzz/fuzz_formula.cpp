// Formula text from outside (description files) through the checker, the compiler and the
// evaluator: never a crash, and a formula the check accepts always compiles against a list
// that holds every channel it names.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "korva/presentation/formula.h"

using namespace korva::presentation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  // Longer than any field, so the cut both readers make is reached too.
  const int limit = GraphFormulaLength + 36;
  const int valid = checkFormula(text, limit);
  std::vector<ChannelReference> refs;
  if (formulaChannels(text, limit, refs) != (valid == 0)) std::abort();
  std::vector<FormulaChannel> channels;
  for (const auto& r : refs) channels.push_back({r.letter, r.number, u"u"});
  ConstantTable constants;
  FormulaSlot slot;
  const int compiled = compileFormula(formulaField(text, limit), channels, {}, constants, slot);
  if (valid == 0 && compiled != 0) std::abort();
  if (compiled == 0) {
    std::vector<float> values(channels.size());
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i) - 1.5f;
    evaluateSlot(slot, {values, 1.0f, 10.0f, &constants});
    evaluateSlot(slot, {values, 2.0f, 0.0f, &constants});
  }
  return 0;
}
