/*
 * Builds the axis labelling dialog and moves its values between the controls and a graph window.
 * Opening it copies the window's x label, curve rows and hide flag into the controls; while it is
 * open, a timer keeps the pen lists of the used rows consistent. OK checks every field before the
 * first one is stored, so a rejected entry leaves the window unchanged and the dialog open.
 */
#include "korva/presentation/label_dialog.h"

#include <algorithm>
#include <charconv>

#include "korva/presentation/pen_lists.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

using namespace labels;

constexpr int MessageFieldY = 6;
constexpr PenRows kPens{Style, Width};

// Parses a whole decimal number after dropping spaces, so "1 2" reads as 12. Empty, overflowing or
// partly numeric text gives -1; a typed minus sign is parsed, so callers must reject every
// negative result, not just -1.
int number(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text)
    if (c != u' ') ascii += c < 128 ? static_cast<char>(c) : '?';
  int v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  return r.ec == std::errc() && r.ptr == ascii.data() + ascii.size() ? v : -1;
}

}  // namespace

const DialogTemplate& labelDialogTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = LabelDialog;
    t.caption = u"Labeling X- and Y- axis";
    t.size = {400, 300};
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r) {
      t.controls.push_back({id, kind, std::move(label), r});
    };
    add(XLabelCaption, ControlKind::Label, u"X- axis:", {8, 8, 60, 20});
    add(XLabel, ControlKind::Edit, u"", {62, 6, 250, 20});
    add(LabelHeader, ControlKind::Label, u"Label", {30, 26, 200, 36});
    add(ColourHeader, ControlKind::Label, u"Color", {205, 26, 240, 36});
    add(StyleHeader, ControlKind::Label, u"PenStyle", {245, 26, 320, 36});
    add(WidthHeader, ControlKind::Label, u"PenSize", {325, 26, 392, 36});
    for (int i = 0; i < GraphCurves; ++i) {
      // Rows are 18 units apart and 14 high: row 2 spans 76 to 90. Row 11 ends at 252, but a row
      // 12 would reach 270 and overlap the check box at 262.
      const int y = 40 + i * 18;
      add(Shown + i, ControlKind::CheckBox, u"", {8, y, 28, y + 14});
      add(Label + i, ControlKind::Edit, u"", {30, y, 200, y + 14});
      add(Colour + i, ControlKind::Edit, u"", {205, y, 240, y + 14});
      add(Style + i, ControlKind::DropDownList, u"", {245, y, 320, y + 14});
      add(Width + i, ControlKind::DropDownList, u"", {325, y, 392, y + 14});
    }
    add(HideCurves, ControlKind::CheckBox, u"Remove labeling and curves", {8, 262, 200, 274});
    add(IdOk, ControlKind::DefaultButton, u"OK", {230, 278, 290, 294});
    add(IdCancel, ControlKind::Button, u"Cancel", {300, 278, 360, 294});
    return t;
  }();
  return templ;
}

void LabelDialogProcedure::onInit(DialogContext& ctx) {
  ctx.setText(XLabel, w_.xLabel);
  for (int i = 0; i < GraphCurves; ++i) {
    const GraphCurve& c = w_.curves[i];
    const bool used = i < w_.curveCount;
    ctx.setChecked(Shown + i, used && c.labelShown);
    ctx.setText(Label + i, used ? c.label : std::u16string());
    ctx.setText(Colour + i, used ? format(u"%d", c.colour) : std::u16string());
    kPens.fill(ctx, language_, i, c.style, c.width);
    for (int id : {Shown + i, Label + i, Colour + i, Style + i, Width + i}) ctx.setEnabled(id, used);
    // Must follow the enabling above, which switches on the style list whatever the width. Unused
    // rows are skipped so that they stay disabled.
    if (used) kPens.applyRule(ctx, i);
  }
  ctx.setChecked(HideCurves, (w_.labelFlags & LabelHideCurves) != 0);
  ctx.setTimer(PenTimer, PenTimerMs);
}

void LabelDialogProcedure::onTimer(DialogContext& ctx, int timer) {
  if (timer != PenTimer) return;
  kPens.applyRules(ctx, std::min(w_.curveCount, GraphCurves));
}

// Returns false after showing an error that names the x label or the one-based row.
bool LabelDialogProcedure::take(DialogContext& ctx) {
  const std::u16string xLabel = ctx.text(XLabel);
  if (xLabel.size() > 40) {
    lang::showError(ui_, language_, messages_, 93, u"x:");
    return false;
  }
  // Colours parsed during the check are kept here for the storing pass.
  std::array<int, GraphCurves> colours{};
  for (int i = 0; i < w_.curveCount && i < GraphCurves; ++i) {
    const std::u16string field = format(language_.text(lang::Block::MessageTexts, MessageFieldY), i + 1);
    if (ctx.text(Label + i).size() > 50) {
      lang::showError(ui_, language_, messages_, 93, field);
      return false;
    }
    colours[i] = number(ctx.text(Colour + i));
    if (colours[i] < 0 || colours[i] > 14) {
      lang::showError(ui_, language_, messages_, 34, field);
      return false;
    }
  }
  w_.xLabel = xLabel;
  for (int i = 0; i < w_.curveCount && i < GraphCurves; ++i) {
    GraphCurve& c = w_.curves[i];
    c.labelShown = ctx.isChecked(Shown + i);
    c.label = ctx.text(Label + i);
    c.colour = static_cast<std::uint8_t>(colours[i]);
    c.style = kPens.style(ctx, i);
    c.width = kPens.width(ctx, i);
  }
  // Replaces only the hide bit; the other label flags keep their values.
  w_.labelFlags = static_cast<std::uint8_t>((w_.labelFlags & ~LabelHideCurves) |
                                            (ctx.isChecked(HideCurves) ? LabelHideCurves : 0));
  return true;
}

void LabelDialogProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdOk) {
    // After a refused entry the timer keeps running, since the dialog stays in use.
    if (take(ctx)) {
      ctx.killTimer(PenTimer);
      ctx.end(IdOk);
    }
    return;
  }
  if (control == IdCancel) ctx.killTimer(PenTimer);
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::presentation
