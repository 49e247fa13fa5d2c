/*
 * Shows a graphic description as a form, one row for the x axis and one per curve, and writes it
 * to disk on OK. onInit copies the description into the controls, a timer keeps applying the pen
 * rules while the form is open, and take reads the controls back, checks them and stores the
 * result. The dialog closes through OK only when take returns 0; otherwise the message is shown
 * and the form stays open for correction.
 */
#include "korva/presentation/description_editor.h"

#include <charconv>

#include "korva/presentation/formula.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

using namespace editor;

constexpr int MessageNumberOfCharacters = 4, MessageFieldX = 5, MessageFieldY = 6;
constexpr PenRows kPens{Style, Width};

std::u16string trimLeft(std::u16string s) {
  // For a text of blanks find_first_not_of returns npos; std::min turns that into the length, so
  // the whole text is erased.
  s.erase(0, std::min(s.find_first_not_of(u' '), s.size()));
  return s;
}

// Reads a whole number and ignores blanks wherever they stand, so "1 2" gives 12. An empty field
// gives 0; trailing characters or an overflow give -1.
int number(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text)
    if (c != u' ') ascii += c < 128 ? static_cast<char>(c) : '?';
  int v = 0;
  if (ascii.empty()) return 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  return r.ec == std::errc() && r.ptr == ascii.data() + ascii.size() ? v : -1;
}

}  // namespace

bool confirmOverwrite(UserInterface& ui, const lang::Language& language) {
  constexpr int FileExistsQuestion = 3;
  return yesNoQuestion(ui, language, language.text(lang::Block::QuestionTexts, FileExistsQuestion), 0) == 1;
}

const DialogTemplate& descriptionEditorTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = DescriptionEditorDialog;
    t.caption = u"Graphic definition";
    t.size = {470, 330};
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r, bool group = false) {
      ControlTemplate c{id, kind, std::move(label), r};
      c.groupStart = group;
      t.controls.push_back(c);
    };
    add(NameLabel, ControlKind::Label, u"Filename:", {8, 8, 70, 20});
    add(Name, ControlKind::Edit, u"", {72, 6, 200, 20});
    add(TitleLabel, ControlKind::Label, u"Title graphic:", {210, 8, 270, 20});
    add(Title, ControlKind::Edit, u"", {272, 6, 462, 20});
    add(AxisHeader, ControlKind::Label, u"Labeling axis", {30, 26, 160, 36});
    add(FormulaHeader, ControlKind::Label, u"Presentation (formula)", {165, 26, 300, 36});
    add(ColourHeader, ControlKind::Label, u"Color", {305, 26, 335, 36});
    add(StyleHeader, ControlKind::Label, u"PenStyle", {340, 26, 410, 36});
    add(WidthHeader, ControlKind::Label, u"PenSize", {415, 26, 462, 36});
    // Row 0 is the x axis and has no colour or pen controls. Row r from 1 on belongs to curve r -
    // 1: row 3 sits at y = 94 and uses the ids Label + 2, Formula + 2 and so on.
    for (int row = 0; row <= KbfCurves; ++row) {
      const int y = 40 + row * 18;
      add(RowName + row, ControlKind::Label, u"", {8, y + 2, 28, y + 14});
      add(row == 0 ? XLabel : Label + row - 1, ControlKind::Edit, u"", {30, y, 160, y + 14});
      add(row == 0 ? XFormula : Formula + row - 1, ControlKind::Edit, u"", {165, y, 300, y + 14});
      if (row == 0) continue;
      add(Colour + row - 1, ControlKind::Edit, u"", {305, y, 335, y + 14});
      add(Style + row - 1, ControlKind::DropDownList, u"", {340, y, 410, y + 14});
      add(Width + row - 1, ControlKind::DropDownList, u"", {415, y, 462, y + 14});
    }
    add(UnitsLabel, ControlKind::Label, u"Units on y- axis?", {8, 300, 100, 312});
    add(UnitsNo, ControlKind::RadioButton, u"no", {105, 300, 140, 312}, true);
    add(UnitsYes, ControlKind::RadioButton, u"yes", {145, 300, 180, 312});
    add(IdOk, ControlKind::DefaultButton, u"OK", {300, 308, 360, 324});
    add(IdCancel, ControlKind::Button, u"Cancel", {370, 308, 430, 324});
    return t;
  }();
  return templ;
}

void DescriptionEditorProcedure::onInit(DialogContext& ctx) {
  name_ = descriptionName(name_);
  ctx.setText(Name, name_);
  ctx.setText(RowName, u"x");
  for (int i = 0; i < KbfCurves; ++i) ctx.setText(RowName + 1 + i, format(u"y%d", i + 1));
  ctx.setText(Title, d_.title);
  ctx.setText(XLabel, d_.xLabel);
  ctx.setText(XFormula, d_.xFormula);
  for (int i = 0; i < KbfCurves; ++i) {
    const CurveDescription& c = d_.curves[i];
    ctx.setText(Label + i, c.label);
    ctx.setText(Formula + i, c.formula);
    // A blank colour is read back as 0 by take, which lets a row without label and formula count
    // as unused.
    ctx.setText(Colour + i, c.formula.empty() ? std::u16string() : format(u"%d", c.colour));
    // A new description starts with style 0 and width 1, whatever the curve in d_ holds.
    kPens.fill(ctx, language_, i, modifying_ ? c.style : 0, modifying_ ? c.width : 1);
    kPens.applyRule(ctx, i);
  }
  const bool units = modifying_ ? d_.unitsFlag != 0 : true;
  ctx.setChecked(units ? UnitsYes : UnitsNo, true);
  // Each tick runs the pen rules over all curve rows again. The timer is stopped in onCommand on
  // both OK and Cancel.
  ctx.setTimer(PenTimer, PenTimerMs);
}

void DescriptionEditorProcedure::onTimer(DialogContext& ctx, int timer) {
  if (timer != PenTimer) return;
  kPens.applyRules(ctx, KbfCurves);
}

// Returns 0 after a successful write, or the number of the error it has already shown. d_ and
// name_ stay untouched until the length checks have passed; if the write itself fails, they keep
// the newly entered values.
int DescriptionEditorProcedure::take(DialogContext& ctx) {
  auto error = [&](int n, std::u16string extra) {
    lang::showError(ui_, language_, messages_, n, extra);
    return n;
  };
  auto count = [&](std::size_t n) {
    return format(language_.text(lang::Block::MessageTexts, MessageNumberOfCharacters), static_cast<int>(n));
  };
  const std::u16string name = ctx.text(Name), title = ctx.text(Title), xLabel = ctx.text(XLabel),
                       xFormula = ctx.text(XFormula);
  if (name.size() > 256) return error(91, {});
  if (title.size() > 40) return error(92, count(title.size()));
  const std::u16string fieldX(language_.text(lang::Block::MessageTexts, MessageFieldX));
  if (xLabel.size() > 50) return error(93, fieldX + u" " + count(xLabel.size()));
  if (xFormula.size() > GraphFormulaLength) return error(94, fieldX + u" " + count(xFormula.size()));
  std::array<CurveDescription, KbfCurves> rows{};
  // Used rows are packed together from the front: if only rows 1 and 3 are filled, they become
  // curves 0 and 1.
  int stored = 0;
  for (int i = 0; i < KbfCurves; ++i) {
    const std::u16string fieldY = format(language_.text(lang::Block::MessageTexts, MessageFieldY), i + 1);
    std::u16string label = ctx.text(Label + i), formula = ctx.text(Formula + i);
    // Lengths are checked before the leading blanks are removed, so these blanks count towards the
    // limit.
    if (label.size() > 40) return error(93, fieldY + u" " + count(label.size()));
    if (formula.size() > GraphFormulaLength) return error(94, fieldY + u" " + count(formula.size()));
    label = trimLeft(label);
    formula = trimLeft(formula);
    const int colour = number(ctx.text(Colour + i));
    // A row with nothing but a colour is still kept, as is one whose colour is not a number, since
    // that reads as -1.
    if (label.empty() && formula.empty() && colour == 0) continue;
    CurveDescription& c = rows[stored++];
    c.label = label;
    c.formula = formula;
    // The reserved value is taken from the row's old position i, not from its packed position, so
    // it moves along with the row.
    c.reserved = d_.curves[i].reserved;
    // A colour that is no number is kept out of range, so the write refuses it.
    c.colour = static_cast<std::uint8_t>(colour < 0 || colour > 255 ? 255 : colour);
    c.style = kPens.style(ctx, i);
    c.width = kPens.width(ctx, i);
  }
  name_ = name;
  d_.title = title;
  d_.xLabel = xLabel;
  d_.xFormula = xFormula;
  d_.curves = rows;
  d_.unitsFlag = ctx.isChecked(UnitsYes) ? 1 : 0;
  // The question about overwriting is passed as a callback, so the decision when to ask lies with
  // writeDescription.
  const int rc = writeDescription(d_, directory_, name_, modifying_, [&] { return confirmOverwrite(ui_, language_); });
  if (rc != 0) return error(rc, {});
  return 0;
}

void DescriptionEditorProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdOk) {
    // After an error the timer must go on running, because the form is still in use.
    if (take(ctx) == 0) {
      ctx.killTimer(PenTimer);
      ctx.end(IdOk);
    }
    return;
  }
  if (control == IdCancel) ctx.killTimer(PenTimer);
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::presentation
