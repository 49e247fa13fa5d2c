/*
 * Connects the commands for table descriptions, table options and the compact table to their
 * dialogs. One shell is shared by the handlers, so its file-choice environment and compact-table
 * settings last from one command to the next. The editing commands first fill or reset
 * ctx.tableDescription and then open the editor on it. The compact table takes another path:
 * choose a measurement, open it in ctx.seriesReader, ask for settings, then replace the content of
 * the active window.
 */
#include "korva/app/table_description_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/auto_description.h"
#include "korva/presentation/text_window.h"
#include "korva/series/file_selection.h"
#include "korva/tables/compact_table.h"
#include "korva/tables/table_editor.h"
#include "korva/tables/table_options_dialog.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using namespace korva::presentation;

constexpr int DataFileLabel = 0;  // "Data file: " among the file labels
constexpr int CannotWriteFile = 135;

struct TableDescriptionShell {
  explicit TableDescriptionShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)) {}

  void showError(int number, std::u16string_view extra = {}) {
    lang::showError(ctx.ui, ctx.language, ctx.messages, number, extra);
  }

  // Works on ctx.tableDescription as it stands, so the caller resets or reads it first. A new
  // description comes with an empty name.
  void edit(bool modifying, std::u16string name) {
    applyFileChoiceSettings(ctx, files);
    tables::TableEditorProcedure procedure(ctx.tableDescription, name, modifying, ctx.files.formatDir, ctx.ui,
                                           ctx.language, ctx.messages);
    lang::runDialog(ctx.ui, ctx.language, tables::tableEditorTemplate(), procedure);
  }

  void newDescription() {
    // Starting from a default description keeps values of the one edited before out of the new
    // one.
    ctx.tableDescription = tables::TableDescription{};
    edit(false, {});
  }

  void modifyDescription() {
    applyFileChoiceSettings(ctx, files);
    // The standard dialog needs both flags here, while chooseMeasurement() looks at
    // standardDialogs alone.
    const int chosen = files.standardDialogs && files.standardForDescriptions ? series::selectFileStandard(files, 'T')
                                                                              : series::selectFile(files, 'T');
    // A nonzero result ends the command without a message and before the description in ctx is
    // touched.
    if (chosen != 0) return;
    const std::u16string name = ctx.files.tableDescriptionName;
    // The kind is checked before reading, so a file that fails here leaves ctx.tableDescription as
    // it was.
    if (series::checkFileKind('T', name) != 0) {
      showError(122, name);
      return;
    }
    if (const int rc = tables::readTableDescription(ctx.files.tableDescriptionPath, ctx.tableDescription, ctx.log);
        rc != 0) {
      showError(rc);
      return;
    }
    // Reached only after a successful read; a file that could not be read does not get its
    // directory kept.
    keepStandardDirectories(ctx);
    edit(true, tables::tableDescriptionName(name));
  }

  // A description named on the command line: modified where it lies.
  void editFile(const std::filesystem::path& file) {
    // No selection and no kind check here. The editor is given the file's own directory in place
    // of ctx.files.formatDir.
    if (const int rc = tables::readTableDescription(file, ctx.tableDescription, ctx.log); rc != 0) {
      showError(rc);
      return;
    }
    std::u16string name = tables::tableDescriptionName(fromUtf8(file.filename().string()));
    tables::TableEditorProcedure procedure(ctx.tableDescription, name, true, file.parent_path(), ctx.ui, ctx.language,
                                           ctx.messages);
    lang::runDialog(ctx.ui, ctx.language, tables::tableEditorTemplate(), procedure);
  }

  // Gives nullopt both for an abandoned choice, which is silent, and for a file of the wrong kind,
  // where the error has already been shown. The caller can therefore just return.
  std::optional<std::filesystem::path> chooseMeasurement() {
    applyFileChoiceSettings(ctx, files);
    const int rc = files.standardDialogs ? series::selectFileStandard(files, 'M') : series::selectFile(files, 'M');
    if (rc != 0) return std::nullopt;
    keepStandardDirectories(ctx);
    const std::filesystem::path path = ctx.files.dataFilePath;
    const std::u16string name = fromUtf8(path.filename().string());
    if (series::checkFileKind(0, name) != 0) {
      showError(122, name);
      return std::nullopt;
    }
    return path;
  }

  void compactTable() {
    const auto path = chooseMeasurement();
    if (!path) return;
    series::SeriesReader& reader = ctx.seriesReader;
    // From a successful open onwards, each way out has to close the shared reader: the cancelled
    // dialog below and the normal end.
    if (const int rc = series::openSeries(reader, *path); rc != 0) {
      showError(rc);
      return;
    }
    Workspace& ws = ctx.workspace;
    const std::vector<tables::CompactChannel> channels =
        tables::compactChannels(reader, readInformationText(*path), channelNameKeys(ctx.language.code()));
    tables::CompactTableProcedure procedure(compact, channels, tables::compactLineLimit(ws.layout, ws.active),
                                            [this](int n) { showError(n); });
    if (lang::runDialog(ctx.ui, ctx.language, tables::compactTableTemplate(), procedure) != IdOk) {
      series::closeSeries(reader);
      return;
    }
    // Recorded after OK, so a cancelled dialog leaves no undo entry, and before the window
    // changes, while its former content is still there.
    ws.undo->recordCommand(ws, CmdCompactTable, ws.active);
    std::u16string text;
    ctx.ui.setCursor(CursorShape::Wait);
    // The result is held until the end: the wait cursor is taken back, the reader closed and
    // whatever text was produced put into the window before an error is shown.
    const int rc = tables::compactTableText(reader, channels, compact, tables::scanStepMs(reader),
                                            ctx.language.text(lang::Block::FileLabels, DataFileLabel),
                                            fromUtf8(path->filename().string()), text);
    ctx.ui.setCursor(CursorShape::Arrow);
    series::closeSeries(reader);
    PresentationWindow& w = ws.windows[static_cast<std::size_t>(ws.active)];
    w.clear();
    // The graph and the notes are reset as well, so they cannot linger beside the new kind of
    // content.
    w.graph = GraphWindow{};
    w.notes = {};
    // This appends, so the window has to be cleared first.
    appendUtf16Le(w.primary, text);
    w.kind = WindowKind::CompactTable;
    w.dataDirectory = fromUtf8(path->parent_path().string());
    invalidateWindow(ws, ws.active);
    if (rc != 0) showError(rc);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
  tables::CompactTableSettings compact;
};

}  // namespace

// Returns true only when the dialog ended with OK and the options differ from those in force. The
// dialog works on a copy, so cancelling leaves the settings alone.
bool runTableOptions(AppContext& ctx) {
  tables::TableOptions options = ctx.settings.table;
  tables::TableOptionsProcedure procedure(
      options, ctx.saveTableOptions, [&ctx](int n) { lang::showError(ctx.ui, ctx.language, ctx.messages, n); },
      [&ctx] { ctx.ui.showHelp(ctx.language.effective(), tables::TableOptionsHelpContext); });
  if (lang::runDialog(ctx.ui, ctx.language, tables::tableOptionsTemplate(), procedure) != IdOk) return false;
  // Compared before the assignment below, after which the two would be equal.
  const bool changed = !(options == ctx.settings.table);
  ctx.settings.table = options;
  // With saving switched on the file is written even if nothing changed. A failed write is
  // reported, but the new options stay in force and the return value is the same.
  if (ctx.saveTableOptions && !tables::writeTableOptions(ctx.configDir, options))
    lang::showError(ctx.ui, ctx.language, ctx.messages, CannotWriteFile,
                    fromUtf8((ctx.configDir / tables::kTableOptionsFile).string()));
  return changed;
}

void registerTableDescriptionCommands(AppContext& ctx, CommandHandlers& handlers) {
  // The handlers share ownership of the shell, which lives as long as one of them does. It refers
  // to ctx, so ctx must outlive the handlers.
  auto shell = std::make_shared<TableDescriptionShell>(ctx);
  handlers.set(CmdTableNew, [shell] { shell->newDescription(); });
  handlers.set(CmdTableModify, [shell] { shell->modifyDescription(); });
  handlers.set(CmdTableOptions, [&ctx] { runTableOptions(ctx); });
  handlers.set(CmdCompactTable, [shell] { shell->compactTable(); });
  ctx.workspace.renderers[WindowKind::CompactTable] = tables::compactTableRenderer();
  takeStartFiles(ctx, "TBF", [shell](const std::filesystem::path& file) { shell->editFile(file); });
}

}  // namespace korva::app
