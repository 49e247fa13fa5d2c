// The text, document and picture commands and the renderers of their windows.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerTextCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
