/*
 * Works the options dialog with scripted presses, ticks and texts, then reads back the controls,
 * the settings, the messages and the options file. All but the last two tests go through run(),
 * which opens a new dialog on the current ctx.settings, so what one dialog stored is what the next
 * one shows. A refused OK leaves the dialog open, and several tests correct the same dialog and
 * confirm again. Closing the link is only counted. The last two tests reach the same code through
 * the registered command and the settings provider.
 */
#include "korva/app/options_dialog.h"

#include <gtest/gtest.h>

#include "korva/app/app_context.h"
#include "korva/app/command_handlers.h"
#include "korva/files.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "korva/user_interface.h"

using namespace korva;
using namespace korva::app;
using Kind = DialogAction::Kind;


namespace {

DialogAction press(int id) { return {Kind::Press, id}; }
DialogAction check(int id) { return {Kind::Check, id}; }
DialogAction set(int id, std::u16string text) { return {Kind::Set, id, std::move(text)}; }

struct OptionsDialogTest : ::testing::Test {
  test::TempDir dir;
  ScriptedUserInterface ui;
  VirtualClock clock;
  MemoryDebugLog log;
  AppContext ctx{ui, clock, log, dir.path(), dir.path()};
  int linkClosed = 0;
  DialogTemplate templ = optionsDialogTemplate();
  std::unique_ptr<OptionsDialogProcedure> procedure;
  // Declared after templ and procedure because it is built on both: members are destroyed in
  // reverse order, so the dialog goes first.
  std::unique_ptr<ScriptedDialog> dialog;
  // A device behind every COM number but the seventh.
  OptionsDialogTest() {
    for (int i = 0; i < 9; ++i)
      if (i != 6) ctx.settings.ports.devices[static_cast<std::size_t>(i)] = "/dev/ttyUSB" + std::to_string(i);
  }

  // Opens the dialog on the current settings and applies the actions; every action must be
  // possible (the control enabled).
  ScriptedDialog& run(const std::vector<DialogAction>& actions) {
    // Each call replaces the previous dialog, so a reference returned by an earlier run() must not
    // be used after this point.
    procedure = std::make_unique<OptionsDialogProcedure>(ctx, [this] { ++linkClosed; });
    dialog = std::make_unique<ScriptedDialog>(templ, *procedure);
    EXPECT_TRUE(dialog->start());
    for (const DialogAction& a : actions) EXPECT_TRUE(dialog->apply(a)) << "control " << a.control;
    return *dialog;
  }
  instrument::LinkSettings& link() { return ctx.settings.options.link; }
};

}  // namespace

TEST_F(OptionsDialogTest, OpensWithTheRecord) {
  link().interface = 1;
  // Ports count from zero: 3 is the fourth button, OptCom1 + 3.
  link().port = 3;
  link().baud = 9;  // beyond the table: runs at 57600
  link().highestRs485Address = 25;
  link().tcpAddress = *parseIpv4(u"10.20.30.40");
  link().tcpPassword = u"sesam123";
  ctx.settings.options.sameForKbfTbf = 1;
  ctx.settings.ports.devices[0] = "/dev/ttyUSB0";
  // A port without a device is shown as "-", not as an empty text.
  ctx.settings.ports.devices[1].clear();
  ScriptedDialog& d = run({});
  EXPECT_TRUE(d.isChecked(OptRs485));
  EXPECT_TRUE(d.isChecked(OptCom1 + 3));
  EXPECT_TRUE(d.isChecked(OptBaud57600));
  EXPECT_EQ(d.text(OptHighestAddress), u"25");
  EXPECT_EQ(d.text(OptTcpAddress), u"10.20.30.40");
  EXPECT_EQ(d.text(OptTcpPassword), u"sesam123");
  EXPECT_TRUE(templ.control(OptTcpPassword)->password);
  EXPECT_TRUE(d.isChecked(OptExplorerYes));
  EXPECT_TRUE(d.isChecked(OptStandardMenusYes));
  EXPECT_TRUE(d.isChecked(OptSameForKbfTbf));
  EXPECT_TRUE(d.isChecked(OptSaveYes));
  EXPECT_EQ(d.text(OptComPath1), u"/dev/ttyUSB0");
  EXPECT_EQ(d.text(OptComPath1 + 1), u"-");
}

TEST_F(OptionsDialogTest, EnablingFollowsTheInterfaceAndTheModem) {
  // Some flags stand for several controls: baud also covers the radio button, tcp the address,
  // password and port, and modem the connect string.
  struct Case { int button; bool com, autoConnect, baud, highest, tcp, modem; };
  const Case cases[] = {
      {OptRs232, true, false, true, false, false, true},
      {OptRs485, true, false, false, true, false, false},
      {OptUsb, false, true, false, false, false, false},
      {OptTcpIp, false, true, false, false, true, false},
  };
  // No case presses OK, so every dialog here opens on the same stored settings and the cases do
  // not depend on their order.
  for (const Case& c : cases) {
    ScriptedDialog& d = run({press(c.button)});
    SCOPED_TRACE(c.button);
    EXPECT_EQ(d.isEnabled(OptCom1), c.com);
    EXPECT_EQ(d.isEnabled(OptCom1 + 8), c.com);
    EXPECT_FALSE(d.isEnabled(OptCom1 + 6)) << "no device behind COM7";
    EXPECT_EQ(d.isEnabled(OptNoAutoConnect), c.autoConnect);
    EXPECT_EQ(d.isEnabled(OptBaud2400), c.baud);
    EXPECT_EQ(d.isEnabled(OptRadio), c.baud);
    EXPECT_EQ(d.isEnabled(OptHighestAddress), c.highest);
    EXPECT_EQ(d.isEnabled(OptTcpAddress), c.tcp);
    EXPECT_EQ(d.isEnabled(OptTcpPassword), c.tcp);
    EXPECT_EQ(d.isEnabled(OptTcpPort), c.tcp);
    EXPECT_EQ(d.isEnabled(OptModem), c.modem);
    EXPECT_EQ(d.isEnabled(OptConnectString), c.modem);
  }

  // A modem runs at 9600 and takes the line settings away.
  ScriptedDialog& d = run({press(OptRs232), press(OptBaud2400), check(OptModem)});
  // 2400 was chosen before the modem was ticked, so the tick has to move the choice to 9600 as
  // well as lock the buttons.
  EXPECT_TRUE(d.isChecked(OptBaud9600));
  EXPECT_FALSE(d.isChecked(OptBaud2400));
  EXPECT_FALSE(d.isEnabled(OptBaud9600));
  EXPECT_FALSE(d.isEnabled(OptRadio));
  EXPECT_TRUE(d.isEnabled(OptConnectString));

  ScriptedDialog& menus = run({press(OptStandardMenusNo)});
  // The KBF/TBF choice depends on the standard menus and has to follow them in both directions
  // within one open dialog.
  EXPECT_FALSE(menus.isEnabled(OptSameForKbfTbf));
  menus.apply(press(OptStandardMenusYes));
  EXPECT_TRUE(menus.isEnabled(OptSameForKbfTbf));
}

TEST_F(OptionsDialogTest, HighestRs485AddressMustBe1To31) {
  struct Case { std::u16string text; bool accepted; };
  const Case cases[] = {{u"32", false}, {u"", false}, {u"0", false}, {u"12a", false}, {u"-3", false},
                        {u"99999999999", false}, {u"31", true}, {u"1", true}, {u" 7 ", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    ui.messages.clear();
    // Back to a new record, whose interface is 2 (USB). Without this an accepted case would leave
    // 1 behind and the check for a refused one could not tell the difference.
    ctx.settings.options = {};
    ScriptedDialog& d = run({press(OptRs485), set(OptHighestAddress, c.text), press(IdOk)});
    EXPECT_EQ(ui.hasMessage(115), !c.accepted);
    EXPECT_EQ(d.ended(), c.accepted);
    EXPECT_EQ(link().interface, c.accepted ? 1 : 2);  // refused: nothing taken yet
  }
  // The value of the last case: " 7 " is accepted with its blanks and stored as 7.
  EXPECT_EQ(link().highestRs485Address, 7u);
}

TEST_F(OptionsDialogTest, ModemNeedsBothStrings) {
  // Only the connect string is given, so OK is refused with message 121 and the modem flag stays
  // unset in the settings.
  ScriptedDialog& d = run({press(OptRs232), check(OptModem), set(OptConnectString, u"ATDT0815"), press(IdOk)});
  EXPECT_TRUE(ui.hasMessage(121));
  EXPECT_FALSE(d.ended());
  EXPECT_EQ(link().modem, 0);
  d.apply(set(OptDisconnectString, u"ATH0"));
  // 40 characters go in and 29 are stored: a string that is too long is cut without a message, and
  // OK still succeeds.
  d.apply(set(OptConnectString, std::u16string(40, u'9')));
  d.apply(press(IdOk));
  ASSERT_TRUE(d.ended());
  EXPECT_EQ(link().modem, 1);
  EXPECT_EQ(link().connectString, std::u16string(29, u'9'));
  EXPECT_EQ(link().disconnectString, u"ATH0");
  // Baud index 1 is 9600, the rate the modem forces; a new record holds 3.
  EXPECT_EQ(link().baud, 1);
}

TEST_F(OptionsDialogTest, PasswordOf6To18CharactersAndTheAddressTakenFirst) {
  // Five characters are one too few. The address has already been stored when the password is
  // refused, but the interface is still 2, so it is taken after the password check.
  ScriptedDialog& d = run({press(OptTcpIp), set(OptTcpAddress, u" 172.16.5.9 "), set(OptTcpPassword, u"12345"), press(IdOk)});
  EXPECT_TRUE(ui.hasMessage(97));
  EXPECT_FALSE(d.ended());
  EXPECT_EQ(formatIpv4(link().tcpAddress), u"172.16.5.9");
  EXPECT_TRUE(link().tcpPassword.empty());
  EXPECT_EQ(link().interface, 2);

  ui.messages.clear();
  // One character above the limit of 18; the accepted password below has exactly the minimum of 6.
  d.apply(set(OptTcpPassword, std::u16string(19, u'x')));
  d.apply(press(IdOk));
  EXPECT_TRUE(ui.hasMessage(97));

  d.apply(set(OptTcpPassword, u"123456"));
  d.apply(press(IdOk));
  ASSERT_TRUE(d.ended());
  EXPECT_EQ(link().tcpPassword, u"123456");
  EXPECT_EQ(link().interface, 3);
  // The accepted password must not appear in any line of the debug log.
  for (const auto& line : log.lines) EXPECT_EQ(line.find(u"123456"), std::u16string::npos);
}

TEST_F(OptionsDialogTest, AddressAndPortOfTheGatewayAreChecked) {
  // Refused with its message, the dialog stays and nothing of the link changes.
  struct Case {
    std::u16string address, port;
    int message;
  } cases[] = {
      {u"127.0.0.1:37801", u"4000", 132}, {u"not an address", u"4000", 132}, {u"10.0.0.300", u"4000", 132},
      {u"10.0.0.1", u"0", 133},           {u"10.0.0.1", u"65536", 133},      {u"10.0.0.1", u"", 133},
      {u"10.0.0.1", u"40a", 133},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(korva::toUtf8(c.address + u" port " + c.port));
    ui.messages.clear();
    // A copy, since auto drops the reference; comparing with link() itself would hold whatever the
    // dialog did.
    const auto before = link();
    // The password is valid in every case, so the refusal can only come from the address or the
    // port.
    ScriptedDialog& d = run({press(OptTcpIp), set(OptTcpAddress, c.address), set(OptTcpPort, c.port),
                             set(OptTcpPassword, u"123456"), press(IdOk)});
    EXPECT_TRUE(ui.hasMessage(c.message));
    EXPECT_FALSE(d.ended());
    EXPECT_EQ(link().tcpAddress, before.tcpAddress);
    EXPECT_EQ(link().tcpPort, before.tcpPort);
  }
  // The port shown is the stored one, 4000 for a new record; a changed one is kept.
  ScriptedDialog& d = run({press(OptTcpIp), set(OptTcpAddress, u"10.0.0.1"), set(OptTcpPassword, u"123456")});
  EXPECT_EQ(d.text(OptTcpPort), u"4000");
  // The blanks around the number are dropped, and 37801 is stored.
  d.apply(set(OptTcpPort, u" 37801 "));
  d.apply(press(IdOk));
  ASSERT_TRUE(d.ended());
  EXPECT_EQ(link().tcpPort, 37801);
  EXPECT_EQ(formatIpv4(link().tcpAddress), u"10.0.0.1");
  EXPECT_EQ(readOptionsRecord(dir.path()).link.tcpPort, 37801) << "saved with the options";
}

TEST_F(OptionsDialogTest, LinkClosedOnlyWhenTheInterfaceOrTheBusChanges) {
  // stored is the interface before the dialog opens, 0 for RS232 and 1 for RS485; closed is the
  // expected number of link closings.
  struct Case { const char* name; std::uint8_t stored; std::vector<DialogAction> actions; int closed; };
  const Case cases[] = {
      {"only the baud rate", 0, {press(OptBaud9600)}, 0},
      {"only the port", 0, {press(OptCom1 + 2)}, 0},
      {"the interface", 0, {press(OptUsb)}, 1},
      {"RS485 bus size", 1, {set(OptHighestAddress, u"12")}, 1},
      {"RS485 same bus size", 1, {set(OptHighestAddress, u"10")}, 0},
      {"RS485 to TCP/IP", 1, {press(OptTcpIp), set(OptTcpPassword, u"abcdefgh")}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new record has 10 as its highest RS485 address, so typing 12 changes the bus while typing
    // 10 does not.
    ctx.settings.options = {};
    link().interface = c.stored;
    linkClosed = 0;
    std::vector<DialogAction> actions = c.actions;
    actions.push_back(press(IdOk));
    // OK has to be accepted for the count to mean anything. That is why the TCP/IP case brings its
    // own password: a new record has none and would be refused.
    ASSERT_TRUE(run(actions).ended());
    EXPECT_EQ(linkClosed, c.closed);
  }
  EXPECT_EQ(link().interface, 3);
}

TEST_F(OptionsDialogTest, TakesTheYesNoOptionsAndWritesTheRecord) {
  ScriptedDialog& d = run({press(OptExplorerNo), press(OptOldFormatYes), press(OptVersion4Yes), press(OptStandardMenusNo),
                           check(OptNoAutoConnect), press(IdOk)});
  ASSERT_TRUE(d.ended());
  const OptionsRecord& r = ctx.settings.options;
  EXPECT_EQ(r.explorerAutoGraph, 0);
  EXPECT_EQ(r.oldFormatFiles, 1);
  EXPECT_EQ(r.saveVersion4, 1);
  EXPECT_EQ(r.standardFileDialogs, 0);
  // The settings keep this choice a second time outside the record, and OK has to update both.
  EXPECT_FALSE(ctx.settings.standardFileDialogs);
  EXPECT_EQ(r.disableAutoConnect, 1);
  const auto image = encodeOptionsRecord(r);
  // Comparing the whole image shows that the file holds exactly the record now in the settings,
  // not just the five changed options.
  EXPECT_EQ(readFile(dir / kOptionsFile), std::vector<std::uint8_t>(image.begin(), image.end()));
}

TEST_F(OptionsDialogTest, SaveOptionsNoHoldsForThisRunOnly) {
  // The file must exist beforehand, so that "not saved" can be checked as unchanged bytes.
  ASSERT_TRUE(writeOptionsRecord(dir.path(), ctx.settings.options));
  const auto before = readFile(dir / kOptionsFile);
  ASSERT_TRUE(run({press(OptExplorerNo), press(OptSaveNo), press(IdOk)}).ended());
  EXPECT_EQ(ctx.settings.options.explorerAutoGraph, 0);
  EXPECT_EQ(readFile(dir / kOptionsFile), before);

  // The choice is kept while the program runs ...
  EXPECT_TRUE(run({}).isChecked(OptSaveNo));
  // ... and the next start has the old options and asks "Yes" again.
  Settings next;
  // A fresh Settings read from the same directory stands for the next program start.
  readStartupSettings(next, dir.path(), std::nullopt);
  EXPECT_EQ(next.options.explorerAutoGraph, 1);
  EXPECT_TRUE(next.saveOptions);
}

TEST_F(OptionsDialogTest, CancelChangesNothingAndHelpOpensItsContext) {
  const OptionsRecord before = ctx.settings.options;
  // Help must leave the dialog open, otherwise the Cancel after it could not be applied.
  ScriptedDialog& d = run({press(OptRs232), press(OptBaud2400), press(OptSaveNo), press(IdHelp), press(IdCancel)});
  EXPECT_EQ(d.result(), IdCancel);
  // The encoded images are compared, so a change in any stored field would show.
  EXPECT_EQ(encodeOptionsRecord(ctx.settings.options), encodeOptionsRecord(before));
  EXPECT_TRUE(ctx.settings.saveOptions);
  EXPECT_EQ(ui.helpContexts, std::vector<int>{kOptionsHelpContext});
  EXPECT_FALSE(std::filesystem::exists(dir / kOptionsFile));
}

TEST_F(OptionsDialogTest, ConfigurationCommandRunsTheDialogAndRebuildsTheTitle) {
  // Counts the title updates, the only thing this test needs from a frame.
  struct : DetachedFrame {
    int titles = 0;
    void updateTitle() override { ++titles; }
  } frame;
  ctx.frame = &frame;
  // The registered command closes the link through this provider; here there is no callback passed
  // in by run().
  ctx.providers.instrument.closeLink = [&] { ++linkClosed; };
  CommandHandlers handlers;
  registerOptionsCommands(ctx, handlers);
  ui.queueDialog(kOptionsDialogId, {press(OptRs232), press(IdOk)});
  ASSERT_TRUE(handlers.run(32788));
  EXPECT_EQ(ui.dialogsRun, std::vector<int>{kOptionsDialogId});
  EXPECT_EQ(link().interface, 0);
  // The interface went from USB (2) to RS232 (0), which closes the link exactly once.
  EXPECT_EQ(linkClosed, 1);
  EXPECT_EQ(frame.titles, 1);
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(OptionsDialogTest, SettingsProvider) {
  CommandHandlers handlers;
  registerOptionsCommands(ctx, handlers);
  dir.write(instrument::kRs485ConfigurationFile, std::vector<std::uint8_t>(5000, 0));
  // Four bytes and 1561 zeros fill offsets 0 to 1564, so the last byte lands on 1565. The file
  // ends there, shorter than a full record, and the flag must still be read.
  dir.write(kOptionsFile, test::Bytes().u8(0).u8(2).u8(3).u8(1).zeros(1561).u8(1));  // up to byte 1565: no USB auto-connect
  // For the frame to show before a save from the RS485 dialog could overwrite the file.
  EXPECT_EQ(ctx.providers.settings.readStartup(), 125);
  EXPECT_TRUE(ctx.providers.settings.usbAutoConnectDisabled());

  ctx.settings.start.archiveDirectory = u"/srv/archiv/";
  ctx.providers.workspace.state = [] { return WorkspaceState{.layout = 7}; };
  ASSERT_TRUE(ctx.providers.settings.writeStartRecord());
  const auto image = encodeStartRecord(ctx.settings.start);
  // The layout came from the workspace state, not from the settings. Finding 7 in an image encoded
  // from ctx.settings.start shows that writing also puts the current layout into the settings.
  EXPECT_EQ(image[0], 7);
  EXPECT_EQ(readFile(dir / kStartFile), std::vector<std::uint8_t>(image.begin(), image.end()));
}
