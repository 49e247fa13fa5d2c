/*
 * Shows a measurement's commentary with the lines of its information file and reports whether the
 * commentary is to be copied. showMeasurementInformation settles the file, reads and splits it
 * before the information dialog opens, and passes the result to an InformationProcedure, which
 * fills the controls and answers clicks. The answer comes back through the procedure's copy flag,
 * read once the dialog has ended.
 */
#include "korva/series/information_dialog.h"

#include "korva/files.h"
#include "korva/series/file_dialog.h"
#include "korva/text.h"

namespace korva::series {

namespace {

DialogTemplate makeTemplate() {
  DialogTemplate t;
  t.id = InformationDialogId;
  t.caption = u"Informations for data file";
  t.size = {320, 256};
  t.controls.push_back({.id = InfoShowCommentLabel, .kind = ControlKind::Label, .label = u"Commentary of measurement", .rect = boxAt(8, 6, 240, 9)});
  t.controls.push_back({.id = InfoShowComment, .kind = ControlKind::MultiEdit, .rect = boxAt(8, 17, 250, 40), .readOnly = true});
  t.controls.push_back({.id = InfoShowLinesLabel, .kind = ControlKind::Label, .label = u"Information of instrument and sensors", .rect = boxAt(8, 62, 240, 9)});
  t.controls.push_back({.id = InfoShowLines, .kind = ControlKind::ListBox, .rect = boxAt(8, 73, 304, 160)});
  t.controls.push_back({.id = InfoShowCopy, .kind = ControlKind::CheckBox, .label = u"Copy commentary to window", .rect = boxAt(8, 238, 240, 10)});
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(262, 17, 50, 14)});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(262, 35, 50, 14)});
  t.controls.push_back({.id = InfoPrint, .kind = ControlKind::Button, .label = u"Print", .rect = boxAt(262, 53, 50, 14)});
  return t;
}

// Holds its own copies of commentary, title and lines, so it does not depend on the caller's
// buffers while the dialog runs.
class InformationProcedure final : public DialogProcedure {
 public:
  InformationProcedure(std::optional<std::vector<std::u16string>> lines, std::u16string_view comment,
                       std::u16string title, InformationPrint print)
      : lines_(std::move(lines)), comment_(comment), title_(std::move(title)), print_(std::move(print)) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(InfoShowComment, comment_);
    ctx.setEnabled(InfoShowCopy, !comment_.empty());
    ctx.listClear(InfoShowLines);
    if (lines_)
      for (const auto& line : *lines_) ctx.listAdd(InfoShowLines, line);
    // A file that was read but is empty still counts as lines, so Print stays enabled; a failed
    // read or an empty print function disables it.
    ctx.setEnabled(InfoPrint, lines_ && print_);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    // Returns without ending the dialog, so the user can print and then still choose OK or Cancel.
    if (control == InfoPrint && lines_ && print_) return print_(title_, *lines_);
    if (control != IdOk && control != IdCancel) return;
    // Cancel gives false even with the box checked, and so does a box disabled for lack of a
    // commentary.
    copy = control == IdOk && ctx.isEnabled(InfoShowCopy) && ctx.isChecked(InfoShowCopy);
    ctx.end(control);
  }
  bool copy = false;

 private:
  std::optional<std::vector<std::u16string>> lines_;  // none: the file could not be read
  std::u16string comment_;
  std::u16string title_;
  InformationPrint print_;
};

}  // namespace

const DialogTemplate& informationDialogTemplate() {
  static const DialogTemplate t = makeTemplate();
  return t;
}

std::vector<std::u16string> informationLines(std::span<const std::uint8_t> bytes) {
  // Only the byte order mark selects UTF-16 here; without it each byte becomes one character.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return splitLines(fromUtf16Le(bytes));
  std::vector<std::u16string> lines;
  std::u16string line;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // The bytes A CR LF B CR CR C give "A", "B", an empty line and "C"; an LF without a CR before
    // it stays inside its line.
    if (bytes[i] != '\r') {
      line.push_back(static_cast<char16_t>(bytes[i]));
      continue;
    }
    lines.push_back(std::move(line));
    // A moved-from string has unspecified content, so it must be emptied before it collects the
    // next line.
    line.clear();
    if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
  }
  // Text after the last CR still counts as a line, while a final CR adds no empty one.
  if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

bool showMeasurementInformation(UserInterface& ui, const lang::Language& language, std::filesystem::path file,
                                std::u16string_view comment, const std::filesystem::path& dataDir,
                                InformationPrint print) {
  if (file.empty()) {
    FileRequest request{.save = false, .title = {}, .directory = dataDir, .fileName = u"*.mwi",
                        .filters = standardFilters('W', language.code()), .defaultSuffix = u"mwi"};
    auto chosen = ui.chooseFile(request);
    if (!chosen) return false;
    file = *chosen;
  }
  auto bytes = readFile(file);
  InformationProcedure procedure(bytes ? std::optional(informationLines(*bytes)) : std::nullopt, comment,
                                 file.u16string(), std::move(print));
  lang::runDialog(ui, language, informationDialogTemplate(), procedure);
  return procedure.copy;
}

}  // namespace korva::series
