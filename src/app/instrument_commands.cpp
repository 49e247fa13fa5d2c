/*
 * Wires the instrument code to the application: port paths, company name, USB bus and title
 * updates go in, and the rest of the program reaches the instrument through the provider callbacks
 * set here. The callbacks read the settings when they run, whereas the USB ids are loaded once at
 * registration. They hold the context by reference, so it must outlive them.
 */
#include "korva/app/instrument_commands.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/app/file_commands.h"
#include "korva/app/profile.h"
#include "korva/instrument/device_dialogs.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/linearisation.h"
#include "korva/instrument/readout_dialogs.h"
#include "korva/instrument/usb.h"
#include "korva/files.h"
#include "korva/text.h"

namespace korva::app {

// A missing file and a missing key both give an empty name. The file is read anew at each call.
std::u16string companyName(const std::filesystem::path& dataDir) {
  auto profile = Profile::load(dataDir / "korvawin.ini");
  if (!profile) return {};
  return profile->value(u"USER", u"company", 70).value_or(std::u16string());
}

namespace {

// The port of the program options; $KORVAMON_TCP_PORT, when set, names another one for
// this run (a test gateway's).
std::uint16_t gatewayPort(std::uint16_t configured) {
  const char* text = std::getenv("KORVAMON_TCP_PORT");
  unsigned port = 0;
  if (text && *text) {
    auto [end, ec] = std::from_chars(text, text + std::strlen(text), port);
    // The whole text must be a number in range. "5020" gives 5020; "5020x" is not used up to its
    // end, "0" and "70000" are out of range, and each of these falls back to the configured port.
    if (ec == std::errc() && *end == 0 && port > 0 && port <= 65535) return static_cast<std::uint16_t>(port);
  }
  return configured;
}

}  // namespace

std::vector<UsbId> loadUsbIds(const std::filesystem::path& configDir) {
  auto bytes = readFile(configDir / instrument::kUsbIdsFile, 64 * 1024);
  std::vector<UsbId> ids;
  if (bytes) ids = instrument::parseUsbIds(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
  // A file that cannot be read and one that yields no entry both fall back to the default list.
  return ids.empty() ? instrument::defaultUsbIds() : ids;
}

void registerInstrumentCommands(AppContext& ctx, CommandHandlers& handlers) {
  instrument::Instrument& in = ctx.instrument;
  in.link.devices.portPath = [&ctx](int index) { return ctx.settings.ports.device(index); };
  in.companyName = [&ctx] { return companyName(ctx.dataDir); };
  in.titleChanged = [&ctx] { ctx.frame->updateTitle(); };
  // The bus starts its library only when first asked; a test may have put its own bus here.
  if (!in.link.devices.usbBus) in.link.devices.usbBus = makeSystemUsbBus();
  in.link.devices.usbIds = loadUsbIds(ctx.configDir);

  InstrumentProvider& provider = ctx.providers.instrument;
  provider.titleText = [&ctx] { return instrument::windowTitle(ctx.instrument); };
  provider.connection = [&ctx] {
    ConnectionState state;
    state.connected = ctx.instrument.device.connected != 0;
    // The interface chosen in the options; the bus test further down uses the link's own copy,
    // which provider.connect sets.
    state.linkInterface = ctx.settings.options.link.linkInterface();
    state.deviceType = ctx.instrument.device.type;
    state.storedSeries = ctx.instrument.device.maxSeries > 0;
    // An instrument streams when it names a shortest online interval.
    state.onlineChannels = ctx.instrument.device.minIntervalRs232 != 0 || ctx.instrument.device.minIntervalUsb != 0;
    // On a bus the online mode records the instruments the scan found with a channel.
    if (ctx.instrument.link.settings.linkInterface() == instrument::LinkInterface::Rs485)
      state.onlineChannels = ctx.instrument.bus.channels > 0;
    if (instrument::hasLinearisation(ctx.instrument.device)) state.capabilities |= 2;
    return state;
  };
  provider.closeLink = [&ctx] { ctx.instrument.link.close(); };
  provider.usbDriverLine = [&ctx]() -> std::optional<std::u16string> {
    const auto& bus = ctx.instrument.link.devices.usbBus;
    std::string version = bus ? bus->versionText() : std::string();
    // No bus and an empty version text both end here, so the caller gets no line rather than empty
    // brackets.
    if (version.empty()) return std::nullopt;
    return u"(" + fromUtf8(version) + u")";
  };
  provider.registerUsbArrival = [&ctx] {
    const auto& bus = ctx.instrument.link.devices.usbBus;
    if (!bus || !ctx.toUiThread) return;
    // The watcher's callback does not touch the frame itself: it hands the event to the interface
    // thread, and the frame acts there. A plug change other than Arrived is passed on as a
    // removal.
    bool watching = bus->watch(ctx.instrument.link.devices.usbIds, [&ctx](UsbPlug plug) {
      const DeviceEvent event = plug == UsbPlug::Arrived ? DeviceEvent::Arrival : DeviceEvent::RemoveComplete;
      ctx.toUiThread([&ctx, event] { ctx.frame->deviceChanged(event); });
    });
    ctx.log.log(watching ? u"USB: watching plug events" : u"USB: plug events cannot be watched");
  };
  provider.clearUsbEndpoint = [&ctx](std::uint8_t& first) {
    instrument::UsbTransport* usb = ctx.instrument.link.usb();
    // Answers 0 and leaves first unchanged when there is no USB link, when it is closed, or while
    // a stream exists on it.
    if (!usb || !usb->isOpen() || usb->stream()) return 0;
    return usb->clearEndpoint(21, first);
  };
  provider.connect = [&ctx](bool silent) {
    // A dialogue always runs on the settings as they are now.
    ctx.instrument.link.settings = ctx.settings.options.link;
    // Must follow the copy above, which would otherwise put the configured port back. Only the
    // link's copy takes the override, so the program options keep their own port.
    ctx.instrument.link.settings.tcpPort = gatewayPort(ctx.settings.options.link.tcpPort);
    instrument::connectInstrument(ctx.instrument, silent);
  };

  // Goes through the provider so that the link settings are refreshed first.
  handlers.set(CmdConnect, [&ctx] { ctx.providers.instrument.connect(false); });
  handlers.set(CmdDisconnect, [&ctx] { instrument::disconnectInstrument(ctx.instrument); });
  handlers.set(CmdReadMemory, [&ctx] {
    series::FileChoiceEnv files = fileChoiceEnv(ctx);
    instrument::ReadoutEnv env{files};
    env.version4Copy = ctx.settings.options.saveVersion4 != 0;
    env.now = [] { return series::localRecordingDate(std::time(nullptr)); };
    instrument::readMemory(ctx.instrument, ctx.instrument.readout, env);
    // Runs whatever the outcome of the readout, so a directory changed during the file choice is
    // kept even then.
    keepStandardDirectories(ctx);
  });
  handlers.set(CmdDeviceParameter, [&ctx] { instrument::showDeviceParameters(ctx.instrument); });
  handlers.set(CmdDeviceList, [&ctx] { instrument::showDeviceList(ctx.instrument); });
  handlers.set(CmdConfigRs485, [&ctx] {
    instrument::configureRs485(ctx.instrument, ctx.settings.rs485, ctx.configDir);
  });
  handlers.set(CmdLinearisation, [&ctx] { instrument::editLinearisation(ctx.instrument); });
}

}  // namespace korva::app
