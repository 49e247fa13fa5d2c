/*
 * Describes the filter options dialog and moves the options between the record and the controls.
 * onInit fills the controls from options_ and save_. On OK, onCommand reads both numbers and
 * checks them before it changes either member, so refused input leaves the dialog open and the old
 * options in force.
 */
#include "korva/tables/table_options_dialog.h"

#include <array>
#include <cstdint>
#include <limits>
#include <optional>

#include "korva/text.h"

namespace korva::tables {
namespace {

using namespace filter_dialog;

// The index is the distance of a radio button from SmoothNo, the value is what the record stores:
// index 2 is Smooth5 and stores 5. The ids SmoothNo to Smooth10 must therefore stay consecutive
// and in this order.
constexpr std::array<std::uint16_t, 4> SmoothValues = {0, 2, 5, 10};

// An unsigned number that fits the record's field; blanks around it are ignored.
std::optional<std::int32_t> unsignedNumber(std::u16string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == u' ') ++i;
  while (end > i && text[end - 1] == u' ') --end;
  // An empty or blank field is refused, not read as 0.
  if (i == end) return std::nullopt;
  // The limit is tested after each digit, so v is at most 2147483647 before the next step and ten
  // times that still fits in 64 bits. "2147483647" passes, "2147483648" does not.
  std::int64_t v = 0;
  for (std::size_t k = i; k < end; ++k) {
    // Signs, points and inner blanks are refused too: "-5", "1.5" and "1 0" give no value.
    if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    v = v * 10 + (text[k] - u'0');
    if (v > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  }
  return static_cast<std::int32_t>(v);
}

}  // namespace

const DialogTemplate& tableOptionsTemplate() {
  // Built on the first call and kept, so the returned reference stays valid for later callers.
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = TableOptionsDialog;
    t.caption = u"Filter adjustment";
    t.size = {300, 150};
    // Rectangles hold the left, top, right and bottom edges. The group flag goes to the first
    // radio button of each set, which separates the four sets from one another.
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r, bool group = false) {
      ControlTemplate c{id, kind, std::move(label), r};
      c.groupStart = group;
      t.controls.push_back(c);
    };
    add(ClippingLabel, ControlKind::Label, u"Clipping:", {8, 10, 80, 22});
    add(ClippingNo, ControlKind::RadioButton, u"No", {85, 10, 130, 22}, true);
    add(ClippingYes, ControlKind::RadioButton, u"Yes", {135, 10, 180, 22});
    add(UnitLabel, ControlKind::Label, u"Time unit", {8, 28, 80, 40});
    add(UnitMs, ControlKind::RadioButton, u"ms", {85, 28, 130, 40}, true);
    add(UnitSec, ControlKind::RadioButton, u"sec", {135, 28, 180, 40});
    add(UnitMin, ControlKind::RadioButton, u"min", {185, 28, 230, 40});
    add(StartLabel, ControlKind::Label, u"Start:", {8, 48, 80, 60});
    add(Start, ControlKind::Edit, u"", {85, 46, 160, 60});
    add(StopLabel, ControlKind::Label, u"Stop:", {170, 48, 210, 60});
    add(Stop, ControlKind::Edit, u"", {215, 46, 290, 60});
    add(SmoothLabel, ControlKind::Label, u"Smooth:", {8, 70, 80, 82});
    add(SmoothNo, ControlKind::RadioButton, u"No", {85, 70, 130, 82}, true);
    add(Smooth2, ControlKind::RadioButton, u"2", {135, 70, 180, 82});
    add(Smooth5, ControlKind::RadioButton, u"5", {185, 70, 230, 82});
    add(Smooth10, ControlKind::RadioButton, u"10", {235, 70, 280, 82});
    add(SaveLabel, ControlKind::Label, u"Save options?:", {8, 92, 80, 104});
    add(SaveNo, ControlKind::RadioButton, u"No", {85, 92, 130, 104}, true);
    add(SaveYes, ControlKind::RadioButton, u"Yes", {135, 92, 180, 104});
    add(IdOk, ControlKind::DefaultButton, u"OK", {40, 124, 100, 140});
    add(IdCancel, ControlKind::Button, u"Cancel", {120, 124, 180, 140});
    add(IdHelp, ControlKind::Button, u"Help", {200, 124, 260, 140});
    return t;
  }();
  return templ;
}

void TableOptionsProcedure::onInit(DialogContext& ctx) {
  ctx.setChecked(options_.clipping == 1 ? ClippingYes : ClippingNo, true);
  // A unit other than 1 or 2 is shown as ms, and OK then stores it as 0.
  ctx.setChecked(options_.timeUnit == 1 ? UnitSec : options_.timeUnit == 2 ? UnitMin : UnitMs, true);
  ctx.setText(Start, format(u"%d", options_.start));
  ctx.setText(Stop, format(u"%d", options_.stop));
  // A smoothing value missing from the table leaves index 0, so "No" is checked.
  int smooth = 0;
  for (std::size_t i = 0; i < SmoothValues.size(); ++i)
    if (options_.smoothing == SmoothValues[i]) smooth = static_cast<int>(i);
  ctx.setChecked(SmoothNo + smooth, true);
  ctx.setChecked(save_ ? SaveYes : SaveNo, true);
}

void TableOptionsProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdHelp) {
    if (help_) help_();
    return;
  }
  // Other controls go to the base class; options_ and save_ are not touched here.
  if (control != IdOk) {
    DialogProcedure::onCommand(ctx, control, notify);
    return;
  }
  const auto start = unsignedNumber(ctx.text(Start)), stop = unsignedNumber(ctx.text(Stop));
  // A start or stop that is no number would be taken as 0 and filter out rows unasked.
  if (!start || !stop) {
    if (error_) error_(TableOptionsNotANumber);
    return;
  }
  const bool clipping = ctx.isChecked(ClippingYes);
  // The order of the limits counts only with clipping on, where equal limits are refused as well:
  // 5 to 5 is an error. With clipping off, 10 to 5 is stored as entered.
  if (clipping && *start >= *stop) {
    if (error_) error_(TableOptionsEmptyWindow);
    return;
  }
  // Starting from the old record keeps the reserved field, for which the dialog has no control.
  TableOptions o = options_;
  o.clipping = clipping ? 1 : 0;
  o.timeUnit = ctx.isChecked(UnitSec) ? 1 : ctx.isChecked(UnitMin) ? 2 : 0;
  o.start = *start;
  o.stop = *stop;
  o.smoothing = 0;
  for (std::size_t i = 0; i < SmoothValues.size(); ++i)
    if (ctx.isChecked(SmoothNo + static_cast<int>(i))) o.smoothing = SmoothValues[i];
  options_ = o;
  // This only notes the choice; no file is written here.
  save_ = ctx.isChecked(SaveYes);
  ctx.end(IdOk);
}

}  // namespace korva::tables
