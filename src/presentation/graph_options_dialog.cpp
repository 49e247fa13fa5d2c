/*
 * Builds the options dialog from one table of rows and moves the values between the options and
 * the radio buttons. A row number links everything: it picks the caption and choices, the option
 * byte and the first control id of the group. The last row asks whether to save and has no option
 * byte, so it is handled apart. The options change only when OK is pressed.
 */
#include "korva/presentation/graph_options_dialog.h"

#include <array>

namespace korva::presentation {
namespace {

struct OptionRow {
  const char16_t* caption;
  std::array<const char16_t*, 3> choices;  // null: fewer
};

// In the order of the option bytes; the values of a group are 0, 1, 2, except the grid lines.
constexpr OptionRow Rows[] = {
    {u"Smooth:", {u"2 values", u"5 values", u"10 values"}},
    {u"x/y- Legend", {u"No", u"Standard", u"Annotat."}},
    {u"Scaling", {u"MAN", u"AUTO", nullptr}},
    {u"Sorting", {u"no", u"yes", nullptr}},
    {u"Mark graphic with symbolics for print?", {u"no", u"yes", nullptr}},
    {u"Use colours (Display, Printer, Clipboard)?", {u"no", u"yes", nullptr}},
    {u"Print logo", {u"no", u"yes", nullptr}},
    {u"Spotlines", {u"no", u"yes", nullptr}},
    {u"Date", {u"no", u"yes", nullptr}},
    {u"Plotter", {u"A4", u"A3", nullptr}},
    {u"Axis numbers", {u"3 digits", u"4 digits", nullptr}},
    {u"Thickness of pens for printing", {u"1", u"2", u"3"}},
    {u"Zero- Line", {u"no", u"yes", nullptr}},
    {u"Grid lines", {u"10", u"20", nullptr}},
    {u"Save options?", {u"no", u"yes", nullptr}},
};
// 15 rows: options 0 to 13, then the save question as row 14.
constexpr int RowCount = sizeof(Rows) / sizeof(Rows[0]);

// Only the third choice may be null; the first two must be present in each row.
int choices(int row) { return Rows[row].choices[2] ? 3 : 2; }

// The list must keep the order of Rows, since both are indexed by the same number. The option must
// be 0 to 13; the save row has no entry here.
std::uint8_t& field(GraphOptions& o, int option) {
  std::uint8_t* fields[] = {&o.smoothing, &o.legend,  &o.scaling,    &o.sorting,       &o.printSymbols,
                            &o.colours,   &o.printLogo, &o.spotLines, &o.date,         &o.plotter,
                            &o.axisDigits, &o.printPenWidth, &o.zeroLine, &o.gridLines};
  return *fields[option];
}

}  // namespace

// Ids run on without gaps, so a group starts after all buttons of the rows before it. Smooth and
// Legend have three each, so Scaling starts at GraphOptionRadio + 6. Giving a row another choice
// moves the ids of all later rows.
int graphOptionGroup(int option) {
  int id = GraphOptionRadio;
  for (int r = 0; r < option; ++r) id += choices(r);
  return id;
}

const DialogTemplate& graphOptionsTemplate() {
  // Built on the first call and shared by later ones.
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = GraphOptionsDialog;
    t.caption = u"Graphic options";
    t.size = {420, 20 + RowCount * 16 + 30};
    for (int r = 0; r < RowCount; ++r) {
      const int y = 10 + r * 16;
      t.controls.push_back({GraphOptionCaption + r, ControlKind::Label, Rows[r].caption, {8, y, 220, y + 12}});
      for (int c = 0; c < choices(r); ++c) {
        ControlTemplate radio{graphOptionGroup(r) + c, ControlKind::RadioButton, Rows[r].choices[c],
                              {225 + c * 62, y, 285 + c * 62, y + 12}};
        radio.groupStart = c == 0;
        t.controls.push_back(radio);
      }
    }
    const int y = 20 + RowCount * 16;
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {150, y, 210, y + 16}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {220, y, 280, y + 16}});
    t.controls.push_back({IdHelp, ControlKind::Button, u"Help", {290, y, 350, y + 16}});
    return t;
  }();
  return templ;
}

void GraphOptionsProcedure::onInit(DialogContext& ctx) {
  for (int r = 0; r < 14; ++r) {
    int value = field(options_, r);
    // Grid lines are stored as the number itself: 20 selects the second button, anything else the
    // first.
    if (r == 13) value = value == 20 ? 1 : 0;
    // A stored value without a button, such as 7 for the legend, shows as the first choice, and OK
    // then stores that choice.
    if (value >= choices(r)) value = 0;
    ctx.setChecked(graphOptionGroup(r) + value, true);
  }
  ctx.setChecked(graphOptionGroup(14) + (save_ ? 1 : 0), true);
}

void GraphOptionsProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdHelp) {
    if (help_) help_();
    return;
  }
  if (control == IdOk) {
    for (int r = 0; r < 14; ++r) {
      // Stays 0 if no button of the group is checked.
      int value = 0;
      for (int c = 0; c < choices(r); ++c)
        if (ctx.isChecked(graphOptionGroup(r) + c)) value = c;
      field(options_, r) = static_cast<std::uint8_t>(r == 13 ? (value == 1 ? 20 : 10) : value);
    }
    // The second button of row 14 is "yes".
    save_ = ctx.isChecked(graphOptionGroup(14) + 1);
    ctx.end(IdOk);
    return;
  }
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::presentation
