/*
 * Builds the layout selection dialog, runs it and hands back the choice. Radio buttons and
 * pictures have consecutive ids, and entry i stands for layout i + 1, so the procedure turns an id
 * into a layout by subtraction. The standard radios and the user radio form separate groups, which
 * selectRadio keeps mutually exclusive. The choice is stored before the dialog ends and is read by
 * runLayoutDialog only after OK.
 */
#include "korva/presentation/layout_dialog.h"

#include "korva/presentation/layout.h"

namespace korva::presentation {

namespace {

constexpr int PictureWidth = 40, PictureHeight = 28;

// Four pictures to a row. Index 5 falls in column 1 of row 1 and gives left 86 and top 52; the
// space to the left of each picture holds its radio button.
Rect pictureRect(int index) {
  const int col = index % 4, row = index / 4;
  const int left = 24 + col * 62, top = 16 + row * 36;
  return {left, top, left + PictureWidth, top + PictureHeight};
}

DialogTemplate makeTemplate() {
  DialogTemplate t{LayoutDialogId, u"Select Layout", {270, 200}, {}};
  t.controls.push_back({LayoutStandardGroupId, ControlKind::GroupBox, u"Standard- layouts", {4, 4, 266, 126}});
  for (int i = 0; i < LayoutCount; ++i) {
    Rect pic = pictureRect(i);
    ControlTemplate radio{LayoutFirstRadioId + i, ControlKind::RadioButton, u"",
                          {pic.left - 14, pic.top + 9, pic.left - 2, pic.top + 19}};
    // Only the first radio opens a group, so the others belong to it until the user radio opens
    // the next.
    radio.groupStart = i == 0;
    t.controls.push_back(radio);
  }
  for (int i = 0; i < LayoutCount; ++i)
    t.controls.push_back({LayoutFirstPictureId + i, ControlKind::Picture, u"", pictureRect(i)});
  t.controls.push_back({LayoutUserGroupId, ControlKind::GroupBox, u"User- layouts", {4, 130, 266, 170}});
  ControlTemplate userRadio{LayoutUserRadioId, ControlKind::RadioButton, u"", {10, 148, 22, 158}};
  userRadio.groupStart = true;
  t.controls.push_back(userRadio);
  t.controls.push_back({LayoutUserListId, ControlKind::DropDownList, u"", {26, 146, 200, 200}});
  t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {150, 178, 200, 192}});
  t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {210, 178, 260, 192}});
  return t;
}

class LayoutProcedure final : public DialogProcedure {
 public:
  LayoutProcedure(int current, const std::vector<std::u16string>& names) : current_(current), names_(names) {}

  void onInit(DialogContext& ctx) override {
    // A current layout outside the valid range checks the first radio.
    ctx.setChecked(LayoutFirstRadioId + normalizeLayout(current_) - 1, true);
    for (const auto& n : names_) ctx.listAdd(LayoutUserListId, n);
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked && notify != Notify::SelectionChanged) return;
    // A click on a picture counts as a click on its radio, and picking a list entry also checks
    // the user radio.
    if (control >= LayoutFirstPictureId && control < LayoutFirstPictureId + LayoutCount) {
      selectRadio(ctx, LayoutFirstRadioId + control - LayoutFirstPictureId);
    } else if (control >= LayoutFirstRadioId && control < LayoutFirstRadioId + LayoutCount) {
      selectRadio(ctx, control);  // the standard and user groups exclude each other
    } else if (control == LayoutUserRadioId || control == LayoutUserListId) {
      selectRadio(ctx, LayoutUserRadioId);
    } else if (control == IdOk) {
      ok(ctx);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }

  void onPaint(DialogContext&, int control, Canvas& canvas) override {
    const int index = control - LayoutFirstPictureId;
    if (index < 0 || index >= LayoutCount) return;
    const Size size = canvas.deviceSize();
    drawLayoutPicture(canvas, index + 1, {0, 0, size.cx, size.cy});
  }

  LayoutChoice choice;

 private:
  void selectRadio(DialogContext& ctx, int radio) {
    // Writes every radio of both groups, so exactly the requested one ends up checked.
    for (int i = 0; i < LayoutCount; ++i) ctx.setChecked(LayoutFirstRadioId + i, LayoutFirstRadioId + i == radio);
    ctx.setChecked(LayoutUserRadioId, radio == LayoutUserRadioId);
  }

  // A standard choice carries its layout number and no name; a user choice carries layout 0 and
  // the list text. With no radio checked the dialog stays open.
  void ok(DialogContext& ctx) {
    if (ctx.isChecked(LayoutUserRadioId)) {
      const int sel = ctx.listSelection(LayoutUserListId);
      if (sel < 0) return;  // stays open until a user layout is picked
      choice = {true, 0, ctx.listText(LayoutUserListId, sel)};
      ctx.end(IdOk);
      return;
    }
    for (int i = 0; i < LayoutCount; ++i)
      if (ctx.isChecked(LayoutFirstRadioId + i)) {
        choice = {true, i + 1, {}};
        ctx.end(IdOk);
        return;
      }
  }

  int current_;
  // Borrowed from the caller of runLayoutDialog, which outlives the procedure.
  const std::vector<std::u16string>& names_;
};

}  // namespace

const DialogTemplate& layoutDialogTemplate() {
  // Built on the first call and kept, so the returned reference stays valid.
  static const DialogTemplate t = makeTemplate();
  return t;
}

void drawLayoutPicture(Canvas& canvas, int layout, const Rect& area) {
  canvas.setPen({PenStyle::Solid, 1, {0, 0, 0}});
  canvas.setBrush({false, {255, 255, 255}});
  // One pixel is taken off each side, then the real layout code runs on the tiny area, so the
  // picture follows any change to standardRects.
  const Rect inner{area.left + 1, area.top + 1, area.right - 1, area.bottom - 1};
  for (const Rect& r : standardRects(layout, inner)) canvas.rectangle(r);
}

LayoutChoice runLayoutDialog(UserInterface& ui, const lang::Language& language, int currentLayout,
                             const std::vector<std::u16string>& userLayouts) {
  LayoutProcedure procedure(currentLayout, userLayouts);
  // Any result other than OK yields a default LayoutChoice and drops what the procedure holds.
  if (lang::runDialog(ui, language, layoutDialogTemplate(), procedure) != IdOk) return {};
  return procedure.choice;
}

}  // namespace korva::presentation
