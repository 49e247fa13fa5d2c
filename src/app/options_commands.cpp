// The settings subsystem's part of the main frame: the "C&onfiguration" command and the
// settings provider the frame calls at start-up and shutdown.
#include <algorithm>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/options_dialog.h"
#include "korva/lang/language.h"

namespace korva::app {

void registerOptionsCommands(AppContext& ctx, CommandHandlers& handlers) {
  handlers.set(CmdConfiguration, [&ctx] { runOptionsDialog(ctx); });

  SettingsProvider& provider = ctx.providers.settings;
  provider.readStartup = [&ctx] { return readStartupSettings(ctx.settings, ctx.configDir, importDirectory()); };
  provider.writeStartRecord = [&ctx] {
    if (ctx.providers.workspace.state) {
      const int layout = ctx.providers.workspace.state().layout;
      ctx.settings.start.layout = static_cast<std::uint8_t>(layout >= 0 && layout <= kHighestLayout ? layout : 0);
    }
    return writeStartRecord(ctx.configDir, ctx.settings.start);
  };
  provider.usbAutoConnectDisabled = [&ctx] { return ctx.settings.options.disableAutoConnect != 0; };
}

}  // namespace korva::app
