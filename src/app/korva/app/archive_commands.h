// The undo ring and the presentation archives: "&Undo", "&Save (Archive)", "O&pen" and the
// archive named on the command line.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerArchiveCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
