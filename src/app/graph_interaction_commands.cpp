/*
 * Connects commands, keys, mouse and painting to one GraphInteraction, so that they all act on the
 * same state. InteractionShell keeps it together with the file choice environment it points to.
 * The view hooks are set last because they need a WorkspaceView; with another view, or none, the
 * commands and renderers are still registered.
 */
#include "korva/app/graph_interaction_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/workspace_view.h"

namespace korva::app {

namespace {

using namespace korva::presentation;

struct InteractionShell {
  explicit InteractionShell(AppContext& ctx)
      : ctx(ctx),
        files(fileChoiceEnv(ctx)),
        interaction(ctx.workspace, InteractionEnv{ctx.ui, ctx.language, ctx.messages, ctx.settings.graph,
                                                  ctx.settings.manualScaling, &files, &ctx.seriesReader,
                                                  &ctx.graphDescription}) {}
  AppContext& ctx;
  // Must stay declared before interaction, which receives its address: members are initialised in
  // declaration order, so this one is ready by then.
  series::FileChoiceEnv files;
  GraphInteraction interaction;
};

}  // namespace

void registerGraphInteractionCommands(AppContext& ctx, CommandHandlers& handlers) {
  auto shell = std::make_shared<InteractionShell>(ctx);
  // Most handlers below hold only this reference and do not keep the shell alive; the shared
  // pointers in the overlay handler and the paint hook do.
  GraphInteraction& gi = shell->interaction;
  auto graphShown = [&ctx] { return ctx.workspace.windows[static_cast<std::size_t>(ctx.workspace.active)].kind == WindowKind::Graph; };

  handlers.set(CmdZoom, [&gi] { gi.zoom(); });
  handlers.set(CmdResetZoom, [&gi] { gi.resetZoom(); });
  handlers.set(CmdSpot, [&gi] { gi.spotValues(); });
  handlers.set(CmdScroll, [&gi] { gi.scroll(); });
  handlers.set(CmdSmooth, [&gi] { gi.smooth(); });
  handlers.set(CmdOverlay, [shell, &gi] {
    // This environment lives as long as the shell, so directories and dialog flags are refreshed
    // before the choice.
    applyFileChoiceSettings(shell->ctx, shell->files);
    gi.overlay();
    keepStandardDirectories(shell->ctx);
  });
  handlers.set(CmdRemoveOverlay, [&gi] { gi.removeOverlay(); });
  handlers.set(CmdShiftX, [&gi] { gi.shiftX(); });
  handlers.set(CmdNote, [&gi] { gi.note(); });
  // A histogram's scaling belongs to the histogram window.
  handlers.set(CmdScaling, [&ctx, &gi, graphShown] {
    if (!graphShown()) return;
    ctx.log.log(u"CMD: Scaling ");
    gi.scaling();
  });

  ctx.workspace.renderers[WindowKind::ColouredSpotTable] = spotTableRenderer();
  ctx.workspace.renderers[WindowKind::Statistics] = spotTableRenderer();
  ctx.workspace.paintHooks.end = [shell](Canvas& canvas, const Workspace&) { shell->interaction.paint(canvas); };

  auto* view = dynamic_cast<WorkspaceView*>(ctx.providers.workspace.view);
  if (!view) return;
  ViewModeHooks& modes = view->modes;
  modes.key = [shell](const KeyEvent& e) { return shell->interaction.key(e); };
  modes.mouseBeforeWorkspace = [shell](const MouseEvent& e) { return shell->interaction.mouse(e); };
  modes.afterActivation = [shell](const MouseEvent& e) { shell->interaction.notePress(e); };
  modes.rightButton = [shell](const MouseEvent& e) {
    // The general mouse handling goes first; noteEdit is tried only if that returned false.
    return shell->interaction.mouse(e) || shell->interaction.noteEdit(e);
  };
}

}  // namespace korva::app
