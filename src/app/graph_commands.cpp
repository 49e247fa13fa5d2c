/*
 * Runs the graph commands: showing a measurement, labelling, options, and editing or exporting
 * descriptions. One GraphShell, shared by the handlers and provider callbacks, keeps the file
 * choice environment and the save choice between commands, while graphs and settings stay in the
 * context. Commands that let the user choose a file first refresh that environment from the
 * settings. ctx.graphDescription is the single working description, so exporting a graph or
 * opening another description replaces it.
 */
#include "korva/app/graph_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/description_editor.h"
#include "korva/presentation/graph_description.h"
#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/graph_options_dialog.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/label_dialog.h"
#include "korva/series/file_selection.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using namespace korva::presentation;

constexpr int KbfNameKind = 8;

struct GraphShell {
  explicit GraphShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)) {}

  // Built anew for each display so that changed settings count. The scaling hook captures this
  // shell, so the result must not outlive it.
  GraphCommandEnv env() {
    applyFileChoiceSettings(ctx, files);
    GraphCommandEnv e{ctx.workspace, files, ctx.seriesReader, ctx.graphDescription, ctx.settings.graph,
                      ctx.settings.manualScaling, ctx.ui, ctx.language, ctx.messages, ctx.log};
    e.oldFormatLetters = ctx.settings.options.oldFormatFiles != 0;
    e.explorerAutoGraph = ctx.settings.options.explorerAutoGraph != 0;
    // "MAN" scaling: the values are asked before loading and kept for the next start.
    e.manualScalingDialog = [this](const GraphWindow& axes) {
      if (runScalingDialog(ctx.ui, ctx.language, ctx.messages, axes, ctx.settings.manualScaling, true) != 0)
        return -1;
      // A failed write is reported but still returns 0, unlike a dialog left without success,
      // which returns -1 before anything is written.
      if (!writeManualScaling(ctx.configDir, ctx.settings.manualScaling))
        lang::showError(ctx.ui, ctx.language, ctx.messages, KbfCannotOpen);
      return 0;
    };
    return e;
  }

  void show(const std::optional<std::filesystem::path>& preset, bool openingArchive = false) {
    GraphCommandEnv e = env();
    e.openingArchive = openingArchive;
    showGraphic(e, preset);
    keepStandardDirectories(ctx);
  }

  // Null when the active window shows something other than a graph, which callers must check. The
  // index itself is not tested, so it must name an existing window even when nothing is shown.
  PresentationWindow* activeGraph() {
    PresentationWindow& w = ctx.workspace.windows[static_cast<std::size_t>(ctx.workspace.active)];
    return w.kind == WindowKind::Graph ? &w : nullptr;
  }

  // "Show -> KBF": the shown graph written as a description under a name the user gives.
  void showAsKbf() {
    PresentationWindow* w = activeGraph();
    if (!w) {
      ctx.ui.beep();
      return;
    }
    applyFileChoiceSettings(ctx, files);
    if (series::askFileName(files, KbfNameKind) != 0) return;
    // The working description is replaced only once a name has been given, so a cancelled question
    // leaves it alone. A failed write afterwards does not bring the old one back.
    ctx.graphDescription = descriptionOfGraph(w->graph);
    const std::u16string name = descriptionName(ctx.files.enteredName);
    const int rc = writeDescription(ctx.graphDescription, ctx.files.formatDir, name, false,
                                    [this] { return confirmOverwrite(ctx.ui, ctx.language); });
    if (rc != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
  }

  void labelGraph() {
    PresentationWindow* w = activeGraph();
    if (!w) {
      ctx.ui.beep();
      return;
    }
    LabelDialogProcedure procedure(w->graph, ctx.ui, ctx.language, ctx.messages);
    if (lang::runDialog(ctx.ui, ctx.language, labelDialogTemplate(), procedure) == IdOk)
      invalidateWindow(ctx.workspace, ctx.workspace.active);
  }

  void graphOptions() {
    // The dialog edits a copy, so leaving it without OK keeps the current settings.
    GraphOptions options = ctx.settings.graph;
    GraphOptionsProcedure procedure(options, saveOptions,
                                    [this] { ctx.ui.showHelp(ctx.language.effective(), GraphOptionsHelpContext); });
    if (lang::runDialog(ctx.ui, ctx.language, graphOptionsTemplate(), procedure) != IdOk) return;
    // Compared before the assignment below, which would make both sides equal. New colours repaint
    // every open window, not just the graphs.
    const bool coloursChanged = options.colours != ctx.settings.graph.colours;
    ctx.settings.graph = options;
    if (saveOptions && !writeGraphOptions(ctx.configDir, options))
      lang::showError(ctx.ui, ctx.language, ctx.messages, KbfCannotOpen);
    if (coloursChanged)
      for (int i = 0; i < ctx.workspace.windowCount; ++i) invalidateWindow(ctx.workspace, i);
  }

  // The editor on the working description; `modifying` allows overwriting its file.
  void edit(bool modifying) {
    applyFileChoiceSettings(ctx, files);
    // A new description starts without a name; a modified one starts with the name that
    // modifyDescription has just stored.
    std::u16string name = modifying ? ctx.files.graphDescriptionName : std::u16string();
    DescriptionEditorProcedure procedure(ctx.graphDescription, name, modifying, ctx.files.formatDir, ctx.ui,
                                         ctx.language, ctx.messages);
    lang::runDialog(ctx.ui, ctx.language, descriptionEditorTemplate(), procedure);
  }

  // A description named on the command line: modified where it lies.
  void editFile(const std::filesystem::path& file) {
    // The file selection is neither used nor changed: the folder comes from the file's own path,
    // so the description may lie outside the format directory. A file that cannot be read is
    // reported and no editor opens.
    if (const int rc = readDescription(file, ctx.graphDescription, ctx.log); rc != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
      return;
    }
    std::u16string name = descriptionName(fromUtf8(file.filename().string()));
    DescriptionEditorProcedure procedure(ctx.graphDescription, name, true, file.parent_path(), ctx.ui, ctx.language,
                                         ctx.messages);
    lang::runDialog(ctx.ui, ctx.language, descriptionEditorTemplate(), procedure);
  }

  void newDescription() {
    ctx.files.graphDescriptionName.clear();
    ctx.graphDescription.clear();
    edit(false);
  }

  void modifyDescription() {
    applyFileChoiceSettings(ctx, files);
    // The standard dialog needs both flags: the general one and the one that extends it to
    // descriptions.
    const int chosen = files.standardDialogs && files.standardForDescriptions ? series::selectFileStandard(files, 'K')
                                                                              : series::selectFile(files, 'K');
    if (chosen != 0) return;
    const std::u16string name = ctx.files.graphDescriptionName;
    if (series::checkFileKind('K', name) != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, 122, name);
      return;
    }
    // Stored before edit(true), which takes its name from the context. The read must also succeed
    // first, or the editor would open on something other than the chosen file.
    ctx.files.graphDescriptionName = descriptionName(name);
    if (const int rc = readDescription(ctx.files.graphDescriptionPath, ctx.graphDescription, ctx.log); rc != 0) {
      lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
      return;
    }
    edit(true);
    keepStandardDirectories(ctx);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
  bool saveOptions = true;  // "Save options?": yes at every start, then the last choice
};

}  // namespace

void registerGraphCommands(AppContext& ctx, CommandHandlers& handlers) {
  // The handlers and callbacks share ownership, so the shell and its last save choice live on
  // after this function returns. The context is held by reference and must outlive them.
  auto shell = std::make_shared<GraphShell>(ctx);
  ctx.workspace.renderers[WindowKind::Graph] =
      graphRenderer([&ctx] { return paintOptions(ctx.settings.graph, ctx.language); });
  handlers.set(CmdGraphic, [shell] { shell->show(std::nullopt); });
  handlers.set(CmdShowKbf, [shell] { shell->showAsKbf(); });
  handlers.set(CmdLabeling, [shell] { shell->labelGraph(); });
  handlers.set(CmdGraphOptions, [shell] { shell->graphOptions(); });
  handlers.set(CmdGraphNew, [shell] { shell->newDescription(); });
  handlers.set(CmdGraphModify, [shell] { shell->modifyDescription(); });
  takeStartFiles(ctx, "KBF", [shell](const std::filesystem::path& file) { shell->editFile(file); });
  ctx.providers.graph.showMeasurementFile = [shell](const std::u16string& name) {
    shell->show(std::filesystem::path(toUtf8(name)));
  };
  ctx.providers.graph.showArchiveMeasurement = [shell](const std::filesystem::path& file) { shell->show(file, true); };
  ctx.providers.graph.activeGraph = [shell] {
    ActiveGraphState s;
    // Without an active graph the state keeps its default values. One curve with the capital
    // letter B is enough for curveWithB: letters A, B, C set it, A and b do not.
    if (const PresentationWindow* w = shell->activeGraph()) {
      s.overlay = hasOverlay(w->graph);
      s.zoomDepth = w->graph.zoomLevel;
      s.timeAxis = w->graph.xLetter == u't';
      for (int i = 0; i < w->graph.curveCount; ++i) s.curveWithB |= w->graph.curves[i].letter == u'B';
    }
    return s;
  };
}

}  // namespace korva::app
