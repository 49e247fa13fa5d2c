/*
 * Runs the "Table definition" dialog and stores what was entered as a TBF file. The description
 * goes into the controls when the dialog opens. OK makes take() read them back, check the text
 * lengths, copy them into the procedure's name and description and hand these to
 * writeTableDescription, which checks the content and replaces the file. The dialog ends with OK
 * only if that whole chain returns 0; otherwise a message is shown and the fields stay open for
 * correction.
 */
#include "korva/tables/table_editor.h"

#include "korva/files.h"
#include "korva/presentation/description_editor.h"
#include "korva/presentation/formula.h"
#include "korva/text.h"

namespace korva::tables {
namespace {

using namespace table_editor;

constexpr int MessageNumberOfCharacters = 4;

std::u16string trimLeft(std::u16string s) {
  // For a text of blanks alone the search gives npos, and the minimum turns that into the full
  // length, so everything is erased.
  s.erase(0, std::min(s.find_first_not_of(u' '), s.size()));
  return s;
}

// Blanks around the number are ignored and an empty field is 0; anything that is no
// unsigned number becomes a value no column takes, so the write refuses it instead of
// storing 0 in its place.
std::uint16_t decimalsOf(std::u16string_view text) {
  constexpr std::uint16_t NotANumber = 0xFFFF;
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == u' ') ++i;
  while (end > i && text[end - 1] == u' ') --end;
  std::uint32_t v = 0;
  for (std::size_t k = i; k < end; ++k) {
    if (text[k] < u'0' || text[k] > u'9') return NotANumber;
    // Clamping at each digit keeps v * 10 + 9 far inside 32 bits however long the text is. "70000"
    // reaches 7000, then 70000, and is held at 65535.
    v = std::min<std::uint32_t>(v * 10 + static_cast<std::uint32_t>(text[k] - u'0'), NotANumber);
  }
  return static_cast<std::uint16_t>(v);
}

}  // namespace

// Cuts at the first dot, so "a.b.TBF" gives "a"; a name without a dot is kept whole.
std::u16string tableDescriptionName(std::u16string_view fileName) {
  return std::u16string(fileName.substr(0, fileName.find(u'.')));
}

// Returns 0 or the message number of the first failed check. All checks come before the write, so
// a refused description leaves the file on disk as it was. An empty confirmOverwrite counts as a
// refusal when the file exists.
int writeTableDescription(TableDescription& working, const std::filesystem::path& directory, std::u16string_view name,
                          bool overwriteAllowed, const std::function<bool()>& confirmOverwrite) {
  // The name becomes a file in the format directory and nowhere else.
  if (name.empty() || name.find(u'.') != std::u16string_view::npos || name.find(u'/') != std::u16string_view::npos ||
      name.find(u'\0') != std::u16string_view::npos)
    return TbfBadName;
  const std::filesystem::path path =
      existingExtensionCase(directory / std::filesystem::path(toUtf8(std::u16string(name) + u".TBF")));
  std::error_code ec;
  if (!overwriteAllowed && std::filesystem::exists(path, ec) && !(confirmOverwrite && confirmOverwrite()))
    return TbfNotOverwritten;
  bool anyFormula = false;
  // A column is either complete or blank: without a formula, a heading or nonzero decimals are
  // refused. Blank columns between filled ones are accepted, but at least one formula is required.
  for (const TableColumn& c : working.columns) {
    if (!c.formula.empty()) {
      if (presentation::checkFormula(c.formula, presentation::TableFormulaLength) != 0) return TbfBadFormula;
      if (c.decimals > TbfMaxDecimals) return TbfBadDecimals;
      anyFormula = true;
    } else if (!c.heading.empty() || c.decimals != 0) {
      return TbfBadColumn;
    }
  }
  if (!anyFormula) return TbfBadColumn;
  // Stamped only after the checks have passed. The encoder writes both bytes as it finds them, so
  // a description read from an older layout would otherwise keep its old version.
  working.formatLetter = 'W';
  working.version = TbfVersionLetter;
  return atomicReplace(path, encodeTableDescription(working)) ? 0 : TbfCannotOpen;
}

const DialogTemplate& tableEditorTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = TableEditorDialog;
    t.caption = u"Table definition";
    t.size = {400, 300};
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r) {
      t.controls.push_back(ControlTemplate{id, kind, std::move(label), r});
    };
    add(NameLabel, ControlKind::Label, u"Filename:", {8, 8, 60, 20});
    add(Name, ControlKind::Edit, u"", {62, 6, 170, 20});
    add(TitleLabel, ControlKind::Label, u"Title:", {180, 8, 230, 20});
    add(Title, ControlKind::Edit, u"", {232, 6, 392, 20});
    add(HeadingHeader, ControlKind::Label, u"Heading", {30, 28, 120, 38});
    add(FormulaHeader, ControlKind::Label, u"Formula", {125, 28, 320, 38});
    add(DecimalsHeader, ControlKind::Label, u"Decimals", {325, 28, 392, 38});
    for (int k = 0; k < TableColumns; ++k) {
      // Rows are 18 units apart: with 12 of them the last starts at 42 + 11 * 18 = 240 and ends at
      // 254, clear of the buttons at 276. Each control's number is its base plus k, so the bases
      // must lie at least TableColumns apart.
      const int y = 42 + k * 18;
      add(RowName + k, ControlKind::Label, u"", {8, y + 2, 28, y + 14});
      add(Heading + k, ControlKind::Edit, u"", {30, y, 120, y + 14});
      add(Formula + k, ControlKind::Edit, u"", {125, y, 320, y + 14});
      add(Decimals + k, ControlKind::Edit, u"", {325, y, 360, y + 14});
    }
    add(IdOk, ControlKind::DefaultButton, u"OK", {190, 276, 250, 292});
    add(IdCancel, ControlKind::Button, u"Cancel", {260, 276, 320, 292});
    add(IdHelp, ControlKind::Button, u"Help", {330, 276, 390, 292});
    return t;
  }();
  return templ;
}

void TableEditorProcedure::onInit(DialogContext& ctx) {
  // The extension has to go, since writeTableDescription refuses a name with a dot and appends
  // ".TBF" itself.
  name_ = tableDescriptionName(name_);
  ctx.setText(Name, name_);
  ctx.setText(Title, d_.title);
  for (int k = 0; k < TableColumns; ++k) {
    const TableColumn& c = d_.columns[static_cast<std::size_t>(k)];
    ctx.setText(RowName + k, format(u"%d", k + 1));
    ctx.setText(Heading + k, c.heading);
    ctx.setText(Formula + k, c.formula);
    // Decimals mean something only beside a formula.
    ctx.setText(Decimals + k, modifying_ && !c.formula.empty() ? format(u"%d", c.decimals) : std::u16string());
  }
}

int TableEditorProcedure::take(DialogContext& ctx) {
  auto error = [&](int n, std::u16string extra) {
    lang::showError(ui_, language_, messages_, n, extra);
    return n;
  };
  auto count = [&](std::size_t n) {
    return format(language_.text(lang::Block::MessageTexts, MessageNumberOfCharacters), static_cast<int>(n));
  };
  const std::u16string name = ctx.text(Name), title = ctx.text(Title);
  if (name.size() > 256) return error(91, {});
  if (title.size() > TbfTitleLength) return error(92, count(title.size()));
  // Collected apart from d_, so a heading or formula that is too long leaves the description
  // unchanged.
  std::array<TableColumn, TableColumns> columns{};
  for (int k = 0; k < TableColumns; ++k) {
    const std::u16string heading = ctx.text(Heading + k), formula = ctx.text(Formula + k);
    if (heading.size() > TbfHeadingLength) return error(95, count(heading.size()));
    if (formula.size() > TbfFormulaLength) return error(94, count(formula.size()));
    // Lengths were checked before trimming, so leading blanks count towards the limit. A heading
    // of blanks alone becomes empty here and passes as a blank column.
    columns[static_cast<std::size_t>(k)] = {trimLeft(heading), trimLeft(formula), decimalsOf(ctx.text(Decimals + k))};
  }
  name_ = name;
  d_.title = title;
  d_.columns = columns;
  const int rc = writeTableDescription(d_, directory_, name_, modifying_,
                                       [&] { return presentation::confirmOverwrite(ui_, language_); });
  if (rc != 0) return error(rc, {});
  return 0;
}

void TableEditorProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdHelp) {
    ui_.showHelp(language_.effective(), TableEditorHelpContext);
    return;
  }
  // Not passed on to the base class, because take() decides whether the dialog may end.
  if (control == IdOk) {
    if (take(ctx) == 0) ctx.end(IdOk);
    return;
  }
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::tables
