#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"

namespace korva::app {

void registerSubsystemCommands(AppContext& context, CommandHandlers& handlers) {
  (void)context;
  (void)handlers;
}

}  // namespace korva::app
