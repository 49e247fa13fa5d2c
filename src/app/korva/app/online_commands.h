// The online subsystem's part of the main frame: "&Online Mode" and "&Measure", and whether a
// run is going on for the enable rules.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerOnlineCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
