#include "korva/presentation/graph_window.h"

namespace korva::presentation {

CurveKey curveKey(std::u16string_view formula) {
  CurveKey key;
  if (formula.empty() || formula.size() >= 4) return key;
  key.letter = formula[0];
  int number = 0;
  for (std::size_t i = 1; i < formula.size() && formula[i] >= u'0' && formula[i] <= u'9'; ++i)
    number = number * 10 + (formula[i] - u'0');
  key.number = static_cast<std::uint8_t>(number);
  return key;
}

}  // namespace korva::presentation
