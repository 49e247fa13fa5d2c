// The data exchange commands: "&Define format", "Conv. &MWF->TXT", "Conv. &TXT->MWF",
// "Conv.MWF->&TDM (Diadem)" and "&Combine (*.MWF)".
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

void registerExchangeCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
