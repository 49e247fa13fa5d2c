/*
 * Lets the user edit the data exchange options in a dialog made entirely from the table kGroups.
 * The template, the initial check marks, the enabling of controls and the reading back all walk
 * this table, so a new option needs mainly a new row. Changes reach the options only when OK is
 * clicked.
 */
#include "korva/series/conversion_dialog.h"

#include <array>

namespace korva::series {

namespace {

// Describes one row of radio buttons. Choice c has the control id first + c and is stored as the
// value c, so the ids must be consecutive and the order of the captions fixes the stored numbers.
struct Group {
  int label;
  const char16_t* caption;
  int first;
  std::array<const char16_t*, 4> choices;  // null: fewer
  std::uint8_t ConversionOptions::*field;  // null: the save choice
  bool standard;                           // one of the Standard parameters
};

constexpr Group kGroups[] = {
    {ConvTargetLabel, u"Name target file:", ConvTargetSource, {u"Name source", u"New name"}, &ConversionOptions::targetName, false},
    {ConvMarkingLabel, u"Marking fileheader", ConvMarkingNone, {u"No header", u"Backslash ('\\')", u"Semicolon (';')"},
     &ConversionOptions::headerMarking, true},
    {ConvFieldLabel, u"Formatting Field", ConvFieldFormatted, {u"Formatted", u"1 Blank", u"Comma", u"Tabulator"},
     &ConversionOptions::fieldFormat, true},
    {ConvRecordLabel, u"Formatting Record", ConvRecordCrLf, {u"CR/LF", u"Semicolon"}, &ConversionOptions::recordFormat, true},
    {ConvDecimalLabel, u"Decimal", ConvDecimalPoint, {u"Point", u"Comma"}, &ConversionOptions::decimalSign, true},
    {ConvFormatLabel, u"Data format (.TXT):", ConvFormatStandard, {u"Standard", u"Special", u"for DiaDem"},
     &ConversionOptions::dataFormat, false},
    {ConvSaveLabel, u"Save options?", ConvSaveNo, {u"no", u"yes"}, nullptr, false},
};

// Counts up to the first null caption; the limit of 4 keeps a full row from being read past its
// end.
int choices(const Group& g) {
  int n = 0;
  while (n < 4 && g.choices[static_cast<std::size_t>(n)]) ++n;
  return n;
}

// Falls back to the first choice when no button of the row is checked.
int checkedChoice(const DialogContext& ctx, const Group& g) {
  for (int c = 0; c < choices(g); ++c)
    if (ctx.isChecked(g.first + c)) return c;
  return 0;
}

}  // namespace

const DialogTemplate& conversionOptionsTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = ConversionDialogId;
    t.caption = u"Options for data exchange";
    int y = 8;
    for (const Group& g : kGroups) {
      // The frame opens just before the first standard row. Inside it the rows start at 12, 30, 48
      // and 66; the larger step of 24 after the decimal row puts the next row at 90, 2 units below
      // the frame's bottom at 88.
      if (g.field == &ConversionOptions::headerMarking) {
        t.controls.push_back({ConvStandardGroup, ControlKind::GroupBox, u"Parameter for standard- Format", {4, y, 356, y + 88}});
        y += 12;
      }
      t.controls.push_back({g.label, ControlKind::Label, g.caption, {10, y, 120, y + 12}});
      for (int c = 0; c < choices(g); ++c) {
        ControlTemplate radio{g.first + c, ControlKind::RadioButton, g.choices[static_cast<std::size_t>(c)],
                              {122 + c * 58, y, 178 + c * 58, y + 12}};
        // Marks the first button of each row, so that the rows are separate radio groups and a
        // choice in one does not clear another.
        radio.groupStart = c == 0;
        t.controls.push_back(radio);
      }
      y += g.field == &ConversionOptions::decimalSign ? 24 : 18;
    }
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {130, y, 190, y + 16}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {200, y, 260, y + 16}});
    t.controls.push_back({IdHelp, ControlKind::Button, u"Help", {270, y, 330, y + 16}});
    t.size = {362, y + 24};
    return t;
  }();
  return templ;
}

// The standard parameters can be changed only while the standard data format is checked; labels
// and buttons follow together.
void ConversionOptionsProcedure::enableStandard(DialogContext& ctx) {
  const bool standard = ctx.isChecked(ConvFormatStandard);
  for (const Group& g : kGroups) {
    if (!g.standard) continue;
    ctx.setEnabled(g.label, standard);
    for (int c = 0; c < choices(g); ++c) ctx.setEnabled(g.first + c, standard);
  }
}

void ConversionOptionsProcedure::onInit(DialogContext& ctx) {
  for (const Group& g : kGroups) {
    int value = g.field ? options_.*g.field : (save_ ? 1 : 0);
    // A stored number beyond the captions of its row would address a button of another row, so it
    // is shown as the first choice. With two captions, a 3 becomes 0.
    if (value >= choices(g)) value = 0;
    ctx.setChecked(g.first + value, true);
  }
  enableStandard(ctx);
}

void ConversionOptionsProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  // Any of the three data format buttons can change whether the standard rows apply. This test
  // comes first and ignores the kind of notification.
  if (control >= ConvFormatStandard && control <= ConvFormatDiadem) {
    enableStandard(ctx);
    return;
  }
  if (control == IdHelp) {
    if (help_) help_();
    return;
  }
  if (control == IdOk) {
    // All rows are read in one pass; the row without a field sets the save flag. Cancel does not
    // come here but goes to the base class, which leaves the options unchanged.
    for (const Group& g : kGroups) {
      const auto value = static_cast<std::uint8_t>(checkedChoice(ctx, g));
      if (g.field) options_.*g.field = value;
      else save_ = value == 1;
    }
    ctx.end(IdOk);
    return;
  }
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::series
