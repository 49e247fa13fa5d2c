/*
 * Calls the registration function of each command group in turn, passing all of them the same
 * context and the same handler table. The groups share that table, so a later one can replace or
 * wrap a handler set by an earlier one, and the order of the calls is part of the behaviour.
 */
#include "korva/app/app_context.h"
#include "korva/app/archive_commands.h"
#include "korva/app/command_handlers.h"
#include "korva/app/display_commands.h"
#include "korva/app/exchange_commands.h"
#include "korva/app/file_commands.h"
#include "korva/app/graph_commands.h"
#include "korva/app/graph_interaction_commands.h"
#include "korva/app/instrument_commands.h"
#include "korva/app/language_dialog.h"
#include "korva/app/online_commands.h"
#include "korva/app/options_dialog.h"
#include "korva/app/output_commands.h"
#include "korva/app/table_commands.h"
#include "korva/app/table_description_commands.h"
#include "korva/app/text_commands.h"
#include "korva/app/workspace_commands.h"

namespace korva::app {

void registerSubsystemCommands(AppContext& context, CommandHandlers& handlers) {
  registerOptionsCommands(context, handlers);
  registerInstrumentCommands(context, handlers);
  registerOnlineCommands(context, handlers);
  registerDisplayCommands(context, handlers);
  registerLanguageCommands(context, handlers);
  registerWorkspaceCommands(context, handlers);
  registerFileCommands(context, handlers);
  registerGraphCommands(context, handlers);
  registerGraphInteractionCommands(context, handlers);
  registerExchangeCommands(context, handlers);
  registerArchiveCommands(context, handlers);
  registerTextCommands(context, handlers);
  // This group reads the scaling handler in force at this moment and calls it for windows that are
  // not histograms. A group that sets that handler has to be registered before it, or its handler
  // would replace the wrapper.
  registerTableCommands(context, handlers);
  registerTableDescriptionCommands(context, handlers);
  registerOutputCommands(context, handlers);
}

}  // namespace korva::app
