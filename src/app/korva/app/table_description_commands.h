// The table description editor (new, modify), the table filter options and the compact
// table: their commands, and the filter dialog as the table window opens it too.
#pragma once

namespace korva::app {

struct AppContext;
class CommandHandlers;

// "Filter adjustment" on the run's table options, written to KORVAmon_tab.sys when the user
// keeps "Save options?" at yes. True when the options changed (a shown filter needs a new
// load then).
bool runTableOptions(AppContext& ctx);

void registerTableDescriptionCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
