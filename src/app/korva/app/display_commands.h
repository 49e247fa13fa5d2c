// The value display's part of the main frame: "&Display reading", the capability the enable
// rule reads, and the run it keeps active while its window is open.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

// After registerInstrumentCommands: it adds to the instrument's connection state.
void registerDisplayCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
