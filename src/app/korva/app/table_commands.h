// The commands of the tables module: statistics and histogram into the active window, and
// their renderers in the workspace.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerTableCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
