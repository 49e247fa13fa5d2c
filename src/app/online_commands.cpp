#include "korva/app/online_commands.h"

#include <ctime>
#include <memory>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/file_commands.h"
#include "korva/online/online_mode.h"

namespace korva::app {

void registerOnlineCommands(AppContext& ctx, CommandHandlers& handlers) {
  // The run lives as long as the handlers: a window may hold it after the command returned.
  auto state = std::make_shared<online::OnlineState>();
  ctx.providers.online.busy = [state] { return state->busy(); };
  auto run = [&ctx, state](bool measure) {
    series::FileChoiceEnv files = fileChoiceEnv(ctx);
    online::OnlineEnv env{files};
    env.presets = ctx.settings.online;
    env.version4Copy = ctx.settings.options.saveVersion4 != 0;
    env.now = [] { return series::localRecordingDate(std::time(nullptr)); };
    env.log = [&ctx](std::u16string_view line) { ctx.log.log(line); };
    env.mainClient = &ctx.frame->clientHost();
    env.debugLog = &ctx.log;
    env.colours = &ctx.settings.graph.colours;
    env.rs485Config = &ctx.settings.rs485;
    env.displayChoices = &ctx.displayChoices;
    if (measure) online::startMeasure(ctx.instrument, *state, env);
    else online::startOnlineMode(ctx.instrument, *state, env);
    keepStandardDirectories(ctx);
  };
  handlers.set(CmdOnline, [run] { run(false); });
  handlers.set(CmdMeasure, [run] { run(true); });
  // The read-out ends a running online run first: both talk on the link.
  if (CommandAction readMemory = handlers.current(CmdReadMemory))
    handlers.set(CmdReadMemory, [state, readMemory] {
      if (state->window && !state->window->finished()) state->window->command(online::OnlineFinish);
      readMemory();
    });
}

}  // namespace korva::app
