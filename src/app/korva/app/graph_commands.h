// The graph commands: "Graphic" (F8), the graph description commands, the label and the
// graph options dialogs, and the graph renderer of the workspace.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerGraphCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
