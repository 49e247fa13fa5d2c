/*
 * Fills and reads rows of paired dialog lists, one for pen style and one for pen width, found at a
 * base id plus the row. The style is the list position itself and the width is the position plus
 * one, so fill and the two getters must agree on that. fill does not set the enabled state, so
 * applyRule has to follow it.
 */
#include "korva/presentation/pen_lists.h"

#include <algorithm>

#include "korva/presentation/kbf.h"
#include "korva/text.h"

namespace korva::presentation {

void PenRows::fill(DialogContext& ctx, const lang::Language& language, int row, std::uint32_t style,
                   std::uint32_t width) const {
  const int styles = styleList + row, widths = widthList + row;
  ctx.listClear(styles);
  for (int s = 0; s < PenStyleCount; ++s) {
    const std::u16string_view name = language.text(lang::Block::LineStyleNames, s);
    // Stands in for names the language does not supply; it must cover PenStyleCount entries in
    // style order.
    static constexpr const char16_t* fallback[] = {u"Solid", u"Dash", u"Dot", u"Dash-Dot", u"Dash-Dash-Dot"};
    ctx.listAdd(styles, name.empty() ? std::u16string_view(fallback[s]) : name);
  }
  ctx.listClear(widths);
  for (int w = 1; w <= MaxPenWidth; ++w) ctx.listAdd(widths, format(u"%d", w));
  // Values out of range fall back to the first entry: style 0 or width 1.
  ctx.listSelect(styles, style < PenStyleCount ? static_cast<int>(style) : 0);
  ctx.listSelect(widths, width >= 1 && width <= MaxPenWidth ? static_cast<int>(width) - 1 : 0);
}

void PenRows::applyRule(DialogContext& ctx, int row) const {
  // The style can be chosen only at width 1, which is position 0, or while no width is selected.
  ctx.setEnabled(styleList + row, ctx.listSelection(widthList + row) <= 0);
}

void PenRows::applyRules(DialogContext& ctx, int rows) const {
  for (int i = 0; i < rows; ++i) applyRule(ctx, i);
}

std::uint32_t PenRows::style(const DialogContext& ctx, int row) const {
  return static_cast<std::uint32_t>(std::max(0, ctx.listSelection(styleList + row)));
}

std::uint32_t PenRows::width(const DialogContext& ctx, int row) const {
  // No selection is negative and reads as width 1.
  return static_cast<std::uint32_t>(std::max(0, ctx.listSelection(widthList + row)) + 1);
}

}  // namespace korva::presentation
