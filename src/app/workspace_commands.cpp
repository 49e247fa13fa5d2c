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
  explicit WorkspaceShell(AppContext& ctx)
      : ctx(ctx),
        env(fileChoiceEnv(ctx)),
        view(ctx.workspace, services(), ctx.frameHooks.clientHost ? *ctx.frameHooks.clientHost : headless) {}
  ~WorkspaceShell() {
    if (ctx.frameHooks.workspaceView == &view) ctx.frameHooks.workspaceView = nullptr;
  }

  presentation::WorkspaceServices services() {
    presentation::WorkspaceServices sv{ctx.ui, ctx.language, ctx.messages, ctx.log, ctx.configDir, ctx.dataDir};
    sv.fileChoice = &env;
    AppContext& c = ctx;
    sv.showGraph = [&c](const std::filesystem::path& file) {
      if (c.frameHooks.showMeasurementFile) c.frameHooks.showMeasurementFile(file.u16string());
    };
    return sv;
  }

  // The options may have changed since the last command.
  presentation::WorkspaceServices fresh() {
    applyFileChoiceSettings(ctx, env);
    return services();
  }

  AppContext& ctx;
  RecordingWindowHost headless;  // without a frame: requests go nowhere
  series::FileChoiceEnv env;
  presentation::WorkspaceView view;
};

}  // namespace

void registerWorkspaceCommands(AppContext& ctx, CommandHandlers& handlers) {
  static_assert(static_cast<int>(presentation::CmdLayout) == static_cast<int>(CmdLayout));
  FrameHooks& h = ctx.frameHooks;
  auto shell = std::make_shared<WorkspaceShell>(ctx);
  presentation::Workspace& ws = ctx.workspace;

  for (int command : {presentation::CmdLayout, presentation::CmdChangeSize, presentation::CmdResetLayout,
                      presentation::CmdSaveLayout, presentation::CmdNextWindow, presentation::CmdDeleteWindows,
                      presentation::CmdSwapWindows}) {
    handlers.set(static_cast<std::uint32_t>(command), [shell, &ws, command] {
      presentation::WorkspaceServices sv = shell->fresh();
      presentation::runWorkspaceCommand(ws, sv, command);
      keepStandardDirectories(shell->ctx);
    });
  }

  // The other function keys stand for menu commands of other parts, logged as the menu does.
  shell->view.modes.functionKey = [&ctx, &handlers](int key, bool) {
    static constexpr std::pair<int, std::uint32_t> keys[] = {
        {2, 32783}, {5, 32785}, {6, 32786}, {7, 32789}, {8, 32791}, {9, 32774}};
    for (auto [k, command] : keys) {
      if (k != key) continue;
      if (const CommandInfo* info = findCommand(command); info && !info->ownerLogs && !info->logText.empty())
        ctx.log.log(info->logText);
      handlers.run(command);
    }
  };
  h.workspaceView = &shell->view;
  h.workspace = [&ws] {
    WorkspaceState s;
    s.layout = ws.layout;
    s.windowCount = ws.windowCount;
    s.activeWindow = ws.active;
    s.activeKind = static_cast<char>(ws.windows[static_cast<std::size_t>(ws.active)].kind);
    for (int i = 0; i < ws.windowCount; ++i) s.occupiedWindows += !ws.windows[static_cast<std::size_t>(i)].empty();
    s.layoutSaveAllowed = presentation::layoutSaveEnabled(ws);
    return s;
  };
  h.endChangeSizeMode = [&ws] { presentation::endChangeSizeMode(ws); };
  h.setLayout = [&ws](int layout) { presentation::setLayout(ws, layout); };
  h.startCountdown = [&ws] { return ws.startCountdown; };
  h.setStartCountdown = [&ws](int ticks) { ws.startCountdown = ticks; };
  h.layoutChosenAtStart = [&ws] { return ws.layoutChosenAtStart; };
  presentation::installStartPicture(ws, ctx.dataDir, [&ctx] { return ctx.imageDecoder; });
  h.clearWindows = [&ws] {
    for (auto& w : ws.windows) w.clear();
    if (ws.host) ws.host->invalidate(std::nullopt);
  };
}

}  // namespace korva::app
