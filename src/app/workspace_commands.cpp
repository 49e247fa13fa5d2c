/*
 * Binds the layout and window commands to the workspace and offers its state to the rest of the
 * program through callbacks in ctx.providers.workspace. A shared shell owns the view and the
 * file-choice environment; commands ask it for services with current settings before they run.
 */
#include "korva/app/workspace_commands.h"

#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/presentation/start_picture.h"
#include "korva/presentation/workspace_view.h"

namespace korva::app {

namespace {

// What the view and the commands share for the frame's lifetime.
struct WorkspaceShell {
  // Members are built in order of declaration. services() runs while the view is still being built
  // and uses ctx and the address of env, so the view has to stay declared after both.
  explicit WorkspaceShell(AppContext& ctx)
      : ctx(ctx),
        env(fileChoiceEnv(ctx)),
        view(ctx.workspace, services(), ctx.frame->clientHost()) {}
  ~WorkspaceShell() {
    // Clears the pointer only if it still leads to this view; one registered later stays in place.
    if (ctx.providers.workspace.view == &view) ctx.providers.workspace.view = nullptr;
  }

  presentation::WorkspaceServices services() {
    presentation::WorkspaceServices sv{ctx.ui, ctx.language, ctx.messages, ctx.log, ctx.configDir, ctx.dataDir};
    sv.fileChoice = &env;
    // The callback captures the context rather than this, so it does not depend on the shell's
    // lifetime.
    AppContext& c = ctx;
    sv.showGraph = [&c](const std::filesystem::path& file) {
      ask(c.providers.graph.showMeasurementFile, file.u16string());
    };
    return sv;
  }

  // The options may have changed since the last command.
  presentation::WorkspaceServices fresh() {
    applyFileChoiceSettings(ctx, env);
    return services();
  }

  AppContext& ctx;
  series::FileChoiceEnv env;
  presentation::WorkspaceView view;
};

}  // namespace

void registerWorkspaceCommands(AppContext& ctx, CommandHandlers& handlers) {
  WorkspaceProvider& provider = ctx.providers.workspace;
  auto shell = std::make_shared<WorkspaceShell>(ctx);
  presentation::Workspace& ws = ctx.workspace;

  for (std::uint32_t command : {CmdLayout, CmdChangeSize, CmdLayoutReset, CmdLayoutSave, CmdNextWindow, CmdDelete, CmdSwap}) {
    // The command is captured by value, and each handler keeps the shell alive, along with the
    // view that the provider points to.
    handlers.set(command, [shell, &ws, command] {
      presentation::WorkspaceServices sv = shell->fresh();
      presentation::runWorkspaceCommand(ws, sv, static_cast<int>(command));
      keepStandardDirectories(shell->ctx);
    });
  }

  shell->view.modes.keyCommand = [&ctx](std::uint32_t command) { ctx.frame->keyCommand(command); };
  provider.view = &shell->view;
  provider.state = [&ws] {
    WorkspaceState s;
    s.layout = ws.layout;
    s.windowCount = ws.windowCount;
    s.activeWindow = ws.active;
    s.activeKind = static_cast<char>(ws.windows[static_cast<std::size_t>(ws.active)].kind);
    // Adds 1 for each window in use that is not empty: with windowCount 4 and one empty window the
    // result is 3.
    for (int i = 0; i < ws.windowCount; ++i) s.occupiedWindows += !ws.windows[static_cast<std::size_t>(i)].empty();
    s.layoutSaveAllowed = presentation::layoutSaveEnabled(ws);
    return s;
  };
  provider.endChangeSizeMode = [&ws] { presentation::endChangeSizeMode(ws); };
  provider.setLayout = [&ws](int layout) { presentation::setLayout(ws, layout); };
  provider.startCountdown = [&ws] { return ws.startCountdown; };
  provider.setStartCountdown = [&ws](int ticks) { ws.startCountdown = ticks; };
  provider.layoutChosenAtStart = [&ws] { return ws.layoutChosenAtStart; };
  presentation::installStartPicture(ws, ctx.dataDir, [&ctx] { return ctx.imageDecoder; });
  provider.clearWindows = [&ws] {
    // Clears windows beyond windowCount too, which the state above does not count.
    for (auto& w : ws.windows) w.clear();
    if (ws.host) ws.host->invalidate(std::nullopt);
  };
}

}  // namespace korva::app
