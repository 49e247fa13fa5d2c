/*
 * Drives the application's instrument commands against simulated instruments and checks what the
 * user, the frame and the context see of them. registerInstrumentCommands fills the handler table
 * and the providers of an AppContext; the tests then run a command id or call a provider and read
 * the result from the connection state, the title, the messages or the simulator's counters. Link
 * settings may be set after the registration, as long as they are there before the connect. The
 * company profile and the USB list come from files in temporary directories.
 */
#include "korva/app/instrument_commands.h"

#include <gtest/gtest.h>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/app/command_table.h"
#include "korva/instrument/usb.h"
#include "korva/sim/doubles.h"
#include "korva/sim/usb.h"
#include "korva/test_support.h"

namespace korva::app {
namespace {

// A context wired to one simulated RS232 instrument. The order of the members matters: ctx is
// built from ui, clock, log and both directories, so these have to be declared before it.
struct Shell {
  test::TempDir config, data;
  VirtualClock clock;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  CommandHandlers handlers;
  sim::Rs232Peer peer{sim::withoutOwner()};
  struct : DetachedFrame {
    int titles = 0;
    void updateTitle() override { ++titles; }
  } frame;

  // Registers first and fills in the settings afterwards, which works because the connect command
  // looks at them when it runs. Port index 1 counts from zero, so the title shows it as COM2.
  Shell() {
    registerInstrumentCommands(ctx, handlers);
    ctx.frame = &frame;
    ctx.settings.ports.devices[1] = "/dev/ttySIM1";
    ctx.settings.options.link.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Rs232);
    ctx.settings.options.link.port = 1;
    // Each call makes a new port on the same peer, so the instrument's state outlasts a single
    // connection. The lambda holds this, so a Shell has to stay where it was built.
    ctx.instrument.link.devices.serialPort = [this] {
      return std::make_unique<sim::SimSerialPort>(peer, clock, "/dev/ttySIM1");
    };
  }
};

TEST(InstrumentCommands, ConnectAndDisconnectThroughTheFrame) {
  Shell s;
  // The length counts the line ends: 8 bytes for the section line and 21 for the company line. The
  // blanks around the equals sign do not become part of the owner.
  s.data.write("korvawin.ini", test::Bytes().text8("[User]\r\ncompany = Werk Nord\r\n", 29));
  ASSERT_TRUE(s.ctx.providers.instrument.connection);
  EXPECT_FALSE(s.ctx.providers.instrument.connection().connected);
  EXPECT_EQ(s.ctx.providers.instrument.titleText(), u"KORVAmon");

  // The port table of the settings finds the device; the owner comes from the company profile.
  ASSERT_TRUE(s.handlers.run(CmdConnect));
  EXPECT_TRUE(s.ui.messages.empty());
  ConnectionState state = s.ctx.providers.instrument.connection();
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.deviceType, instrument::device::Stativa43);
  EXPECT_EQ(state.linkInterface, instrument::LinkInterface::Rs232);
  EXPECT_EQ(s.ctx.instrument.device.owner, u"Werk Nord");
  // A lower bound, so that further title updates during a connect do not break the test.
  EXPECT_GE(s.frame.titles, 2);
  EXPECT_NE(s.ctx.providers.instrument.titleText().find(u"Stativa 43"), std::u16string::npos);
  EXPECT_NE(s.ctx.providers.instrument.titleText().find(u"(RS232- COM2)"), std::u16string::npos);

  ASSERT_TRUE(s.handlers.run(CmdDisconnect));
  EXPECT_FALSE(s.ctx.providers.instrument.connection().connected);
  EXPECT_FALSE(s.ctx.instrument.link.isOpen());
  EXPECT_EQ(s.ctx.providers.instrument.titleText(), u"KORVAmon");
}

TEST(InstrumentCommands, LinearisationOnlyForAParivo) {
  struct Case { sim::SimInstrument instrument; bool linearisation; };
  Case cases[] = {{sim::stativa43Long(), false}, {sim::parivo(1, {{.letter = 'p', .number = 1}}), true}};
  for (Case& c : cases) {
    // A new Shell for each case, so that no connection or message is carried over from the one
    // before.
    Shell s;
    // The instrument has to be exchanged before the connect, because the device type is found out
    // there.
    s.peer.instrument() = c.instrument;
    ASSERT_TRUE(s.handlers.run(CmdConnect));
    // Nothing but the connection is filled in, so the rules are judged from the device type and
    // the interface.
    FrameState state;
    state.connection = s.ctx.providers.instrument.connection();
    ASSERT_TRUE(state.connection.connected);
    EXPECT_EQ(ruleHolds(findCommand(CmdLinearisation)->rule, state), c.linearisation);
    EXPECT_TRUE(ruleHolds(findCommand(CmdDeviceParameter)->rule, state));
    EXPECT_FALSE(ruleHolds(findCommand(CmdConfigRs485)->rule, state));  // RS232
    EXPECT_FALSE(ruleHolds(findCommand(CmdDeviceList)->rule, state));
  }
  // Every command of the device group has its handler.
  Shell s;
  for (std::uint32_t id : {CmdDeviceParameter, CmdDeviceList, CmdConfigRs485, CmdLinearisation})
    EXPECT_TRUE(s.handlers.has(id)) << id;
  // Without an instrument the linearisation says so instead of opening.
  ASSERT_TRUE(s.handlers.run(CmdLinearisation));
  EXPECT_TRUE(s.ui.hasMessage(108));
  EXPECT_TRUE(s.ui.dialogsRun.empty());
}

// A missing profile gives an empty name, and 90 characters are cut to 70. The section is written
// [USER] here and [User] above, and both are found.
TEST(InstrumentCommands, CompanyNameIsCutAndMayBeMissing) {
  test::TempDir data;
  EXPECT_EQ(companyName(data.path()), u"");
  std::string line = "[USER]\ncompany=" + std::string(90, 'C') + "\n";
  data.write("korvawin.ini", test::Bytes().text8(line, line.size()));
  EXPECT_EQ(companyName(data.path()), std::u16string(70, u'C'));
}

}  // namespace
}  // namespace korva::app

namespace korva::app {
namespace {

// The USB side of the instrument subsystem: the list file, the About line, plug events handed
// to the user-interface thread, the endpoint clear of "New".
TEST(InstrumentCommands, UsbListAboutLinePlugEventsAndEndpointClear) {
  test::TempDir config, data;
  VirtualClock clock;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  AppContext ctx{ui, clock, log, config.path(), data.path()};
  // Has to be written before registerInstrumentCommands, which loads the list into usbIds. The
  // digits are hexadecimal and may be lower case.
  config.write("KORVAmon_usb.ini", test::Bytes().text8("0403:fa10\n", 10));
  auto bus = std::make_shared<sim::SimUsbBus>();
  sim::SimUsbInstrument model(sim::stativa43Long(), clock);
  bus->present.push_back(&model);
  ctx.instrument.link.devices.usbBus = bus;
  std::vector<std::function<void()>> queued;  // what reached the user-interface thread's queue
  // Stands in for the user-interface thread: work is stored here and runs when the test calls it.
  ctx.toUiThread = [&queued](std::function<void()> work) { queued.push_back(std::move(work)); };
  struct : DetachedFrame {
    std::vector<DeviceEvent> events;
    void deviceChanged(DeviceEvent e) override { events.push_back(e); }
  } frame;
  ctx.frame = &frame;
  CommandHandlers handlers;
  registerInstrumentCommands(ctx, handlers);

  EXPECT_EQ(ctx.instrument.link.devices.usbIds, (std::vector<UsbId>{{0x0403, 0xFA10}}));
  EXPECT_EQ(ask(ctx.providers.instrument.usbDriverLine), std::optional<std::u16string>(u"(simulated bus)"));

  ctx.providers.instrument.registerUsbArrival();
  bus->plug(UsbPlug::Arrived);
  bus->plug(UsbPlug::Left);
  // Nothing runs on the bus's thread: the frame hears of it when the queue is worked off.
  EXPECT_TRUE(frame.events.empty());
  // Checked before the loop, so that a lost plug event shows up as a wrong count and not just as a
  // wrong list.
  ASSERT_EQ(queued.size(), 2u);
  for (auto& work : queued) work();
  EXPECT_EQ(frame.events, (std::vector<DeviceEvent>{DeviceEvent::Arrival, DeviceEvent::RemoveComplete}));

  // "CB" only on an open USB link without a stream.
  std::uint8_t first = 0xFF;
  // Without an open link the call returns 0 and the model counts no clear. first starts at 0xFF so
  // that the 0 expected after the successful call must have been written by it.
  EXPECT_EQ(ctx.providers.instrument.clearUsbEndpoint(first), 0);
  EXPECT_EQ(model.stats().clears, 0);
  ctx.settings.options.link.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Usb);
  ctx.providers.instrument.connect(false);
  ASSERT_TRUE(ctx.providers.instrument.connection().connected);
  EXPECT_EQ(ctx.providers.instrument.clearUsbEndpoint(first), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(model.stats().clears, 1);
}

// Without a list file the default list holds.
TEST(InstrumentCommands, UsbDefaultListWithoutTheFile) {
  test::TempDir config;
  EXPECT_EQ(loadUsbIds(config.path()), instrument::defaultUsbIds());
  // A file that holds nothing but a comment gives no ids, and counts like a missing file.
  config.write("KORVAmon_usb.ini", test::Bytes().text8("# nothing\n", 10));
  EXPECT_EQ(loadUsbIds(config.path()), instrument::defaultUsbIds());
}

}  // namespace
}  // namespace korva::app
