// The Window menu and the workspace view as the main frame sees them.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerWorkspaceCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
