// The file choices as the application wires them: the current directories kept in step
// with the start record, the options that pick the dialog form, and the readers behind the
// checks. The "&Directories" commands are registered here.
#pragma once

#include <functional>
#include <string_view>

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

// Whether the file name ends in "." + `upper` or the same in lower case ("KBF": ".KBF", ".kbf").
bool hasFileExtension(const std::filesystem::path& file, std::string_view upper);
// Hands the command line's description files of this extension to `edit`, others on to
// whoever took them before.
void takeStartFiles(AppContext& ctx, std::string_view upper, std::function<void(const std::filesystem::path&)> edit);

}  // namespace korva::app
