// The commands on a shown graph (zoom, spot values, scroll, smoothing, overlay and its
// shift, notes, scaling), their keys and mouse modes in the workspace view, and the
// renderer of spot-value tables.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerGraphInteractionCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
