#include "korva/app/graph_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/graph_description.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::app {
namespace {

using namespace korva::presentation;

enum GraphMenuCommand : std::uint32_t {
  CmdNewDescription = 32807,
  CmdModifyDescription = 32808,
  CmdGraphOptions = 32809,
  CmdLabelGraph = 32815,
  CmdShowAsKbf = 32879,
};

constexpr int KbfNameKind = 8;

struct GraphShell {
  explicit GraphShell(AppContext& ctx) : ctx(ctx), files(fileChoiceEnv(ctx)) {}

  GraphCommandEnv env() {
    applyFileChoiceSettings(ctx, files);
    GraphCommandEnv e{ctx.workspace, files, ctx.seriesReader, ctx.graphDescription, ctx.settings.graph,
                      ctx.settings.manualScaling, ctx.ui, ctx.language, ctx.messages, ctx.log};
    e.oldFormatLetters = ctx.settings.options.oldFormatFiles != 0;
    e.explorerAutoGraph = ctx.settings.options.explorerAutoGraph != 0;
    return e;
  }

  void show(const std::optional<std::filesystem::path>& preset) {
    GraphCommandEnv e = env();
    showGraphic(e, preset);
    keepStandardDirectories(ctx);
  }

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
    ctx.graphDescription = descriptionOfGraph(w->graph);
    const std::u16string name = descriptionName(ctx.files.enteredName);
    const int rc = writeDescription(ctx.graphDescription, ctx.files.formatDir, name, false, [this] {
      return ctx.ui.messageBox(ctx.language.text(lang::Block::QuestionTexts, 3), u"KORVAmon", MessageButtons::YesNo,
                               MessageIcon::Question) == IdYes;
    });
    if (rc != 0) lang::showError(ctx.ui, ctx.language, ctx.messages, rc);
  }

  AppContext& ctx;
  series::FileChoiceEnv files;
};

}  // namespace

void registerGraphCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto shell = std::make_shared<GraphShell>(ctx);
  ctx.workspace.renderers[WindowKind::Graph] =
      graphRenderer([&ctx] { return paintOptions(ctx.settings.graph, ctx.language); });
  handlers.set(CmdShowGraphic, [shell] { shell->show(std::nullopt); });
  handlers.set(CmdShowAsKbf, [shell] { shell->showAsKbf(); });
  ctx.frameHooks.showMeasurementFile = [shell](const std::u16string& name) {
    shell->show(std::filesystem::path(toUtf8(name)));
  };
  ctx.frameHooks.activeGraph = [shell] {
    ActiveGraphState s;
    if (const PresentationWindow* w = shell->activeGraph()) {
      s.overlay = !w->graph.overlay.empty();
      s.zoomDepth = w->graph.zoomLevel;
      s.timeAxis = w->graph.xLetter == u't';
      for (int i = 0; i < w->graph.curveCount; ++i) s.curveWithB |= w->graph.curves[i].letter == u'B';
    }
    return s;
  };
}

}  // namespace korva::app
