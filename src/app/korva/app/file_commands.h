// The file choices as the application wires them: the current directories kept in step
// with the start record, the options that pick the dialog form, and the readers behind the
// checks. The "&Directories" commands are registered here.
#pragma once

#include "korva/series/file_dialog.h"

namespace korva::app {

struct AppContext;
class CommandHandlers;

// The environment of one file choice; the directories of the start record are taken into
// ctx.files when it has none yet.
series::FileChoiceEnv fileChoiceEnv(AppContext& ctx);
// The same for an environment kept between choices: the options may have changed.
void applyFileChoiceSettings(AppContext& ctx, series::FileChoiceEnv& env);
// Copies the three standard directories back into the start record written at exit.
void keepStandardDirectories(AppContext& ctx);

void registerFileCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
