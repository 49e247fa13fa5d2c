/*
 * Turns a graph description into a window's graph state: curveKey reduces each curve's formula to
 * a letter and number, and takeDescription stores them beside the label and pen values.
 */
#include "korva/presentation/graph_window.h"

#include <algorithm>

#include "korva/presentation/kbf.h"

namespace korva::presentation {

CurveKey curveKey(std::u16string_view formula) {
  CurveKey key;
  // Only one to three characters make a key: "p12" gives p and 12, while "p1-p2" gives the default
  // key.
  if (formula.empty() || formula.size() >= 4) return key;
  key.letter = formula[0];
  int number = 0;
  for (std::size_t i = 1; i < formula.size() && formula[i] >= u'0' && formula[i] <= u'9'; ++i)
    number = number * 10 + (formula[i] - u'0');
  key.number = static_cast<std::uint8_t>(number);
  return key;
}

void takeDescription(GraphWindow& w, const GraphDescription& d, int curves) {
  w.title = d.title;
  w.xLetter = curveKey(d.xFormula).letter;
  w.xLabel = d.xLabel;
  w.curveCount = std::clamp(curves, 0, GraphCurves);
  for (int i = 0; i < GraphCurves; ++i) {
    GraphCurve& c = w.curves[i];
    // Slots behind the count are reset too, so no curve of an earlier description survives.
    c = GraphCurve{};
    if (i >= w.curveCount) continue;
    const CurveDescription& from = d.curves[i];
    const CurveKey key = curveKey(from.formula);
    c.letter = key.letter;
    c.number = key.number;
    c.label = from.label;
    c.colour = from.colour;
    c.style = from.style;
    c.width = from.width;
    c.labelShown = true;
  }
  w.labelFlags = static_cast<std::uint8_t>((w.labelFlags & ~LabelUnits) | (d.unitsFlag ? LabelUnits : 0));
}

}  // namespace korva::presentation
