#include "korva/app/display_commands.h"

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/command_ids.h"

namespace korva::app {

namespace {

constexpr std::uint32_t kDisplayCapability = 4;

// A directly connected instrument answers "s" unless it only stores series; on a bus the
// display needs a channel found by the scan.
bool canDisplay(instrument::Instrument& in) {
  if (!in.device.connected) return false;
  if (in.link.rs485()) return in.bus.channels > 0;
  return in.device.type != instrument::device::Modarel37;
}

}  // namespace

void registerDisplayCommands(AppContext& ctx, CommandHandlers& handlers) {
  InstrumentProvider& instrument = ctx.providers.instrument;
  auto connection = instrument.connection;
  instrument.connection = [&ctx, connection] {
    ConnectionState state = connection ? connection() : ConnectionState{};
    if (canDisplay(ctx.instrument)) state.capabilities |= kDisplayCapability;
    return state;
  };
  // The open display is a run: connect, disconnect, online mode and read-out wait for it.
  auto busy = ctx.providers.online.busy;
  ctx.providers.online.busy = [&ctx, busy] { return ctx.valueDisplay.open() || (busy && busy()); };

  handlers.set(CmdDisplayReading, [&ctx] { ctx.valueDisplay.show(ctx.frame->clientHost()); });
  // The read-out ends a running display first, as it ends an online run: both talk on the link.
  if (CommandAction readMemory = handlers.current(CmdReadMemory))
    handlers.set(CmdReadMemory, [&ctx, readMemory] {
      ctx.valueDisplay.finish();
      readMemory();
    });
}

}  // namespace korva::app
