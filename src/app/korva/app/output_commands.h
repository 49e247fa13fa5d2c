// Printing, the clipboard and saving a graph: "&Print" (F9, and Shift+F9 during a file group
// browse), "Cop&y", "Past&e" and "&Save".
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerOutputCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
