/*
 * Asks the user to cut a list of curves down to a given maximum with a dialog of 24 check boxes.
 * selectCurves runs the procedure on a template that is built once; onInit fills the boxes from
 * the pick list, and OK copies their state into a vector that selectCurves hands back. If the
 * dialog ends with another result than OK, the caller gets nullopt.
 */
#include "korva/presentation/curve_selection_dialog.h"

#include "korva/text.h"

namespace korva::presentation {

const DialogTemplate& curveSelectionTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = CurveSelectionDialog;
    t.caption = u"Restricion automatic generation to max. number of graphs for window-size";
    t.size = {330, 250};
    t.controls.push_back({CurveSelectionMaxLabel, ControlKind::Label, u"Maximum number of curves:", {10, 8, 150, 18}});
    t.controls.push_back({CurveSelectionMax, ControlKind::Edit, u"", {155, 6, 185, 18}, false, false, false, false, true});
    for (int i = 0; i < 24; ++i) {
      // Two columns of twelve boxes: i = 13 gives column 1, row 1 and so the rectangle {170, 42,
      // 325, 56}.
      const int col = i / 12, row = i % 12;
      t.controls.push_back({CurveSelectionFirstBox + i, ControlKind::CheckBox, u"",
                            {10 + col * 160, 26 + row * 16, 165 + col * 160, 40 + row * 16}});
    }
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {60, 225, 120, 241}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {200, 225, 260, 241}});
    return t;
  }();
  return templ;
}

void CurveSelectionProcedure::onInit(DialogContext& ctx) {
  ctx.setText(CurveSelectionMax, format(u"%d", maximum_));
  for (int i = 0; i < 24; ++i) {
    const int id = CurveSelectionFirstBox + i;
    const bool present = i < static_cast<int>(pick_.size()) && !pick_[i].formula.empty();
    ctx.setText(id, present ? pick_[i].label : std::u16string());
    ctx.setEnabled(id, present);
    // The preselection goes by position, so an entry without a formula among the first maximum_
    // uses up a place.
    ctx.setChecked(id, present && i < maximum_);
  }
}

void CurveSelectionProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdOk) {
    // The vector has the size of the pick list, so entries beyond the 24 boxes stay false.
    checked.assign(pick_.size(), false);
    int count = 0;
    for (int i = 0; i < 24 && i < static_cast<int>(pick_.size()); ++i)
      if (ctx.isChecked(CurveSelectionFirstBox + i)) {
        checked[i] = true;
        ++count;
      }
    // Returning without ctx.end keeps the dialog open, so the user can clear some boxes and press
    // OK again.
    if (count > maximum_) {
      lang::showError(ui_, language_, messages_, TooManyCurves);
      return;
    }
    ctx.end(IdOk);
    return;
  }
  DialogProcedure::onCommand(ctx, control, notify);
}

std::optional<std::vector<bool>> selectCurves(UserInterface& ui, const lang::Language& language,
                                              const lang::MessageFile& messages, const std::vector<PickEntry>& pick,
                                              int maximum) {
  CurveSelectionProcedure procedure(pick, maximum, language, messages, ui);
  if (lang::runDialog(ui, language, curveSelectionTemplate(), procedure) != IdOk) return std::nullopt;
  return procedure.checked;
}

}  // namespace korva::presentation
