/*
 * Drives a main frame over a context in temporary directories and checks its enable rules, command
 * routing, start-up, timers, USB events, shutdown and prompts. The fixture replaces the providers
 * it needs with lambdas that report a plain state struct, so a test changes that state and then
 * asks the frame. Debug lines, provider calls and command handlers append to one event list, which
 * makes their order comparable. Tests of the order within a command write the parameter file,
 * create the frame and clear the list first, since create() decides from that file whether the log
 * is on.
 */
#include "korva/app/main_frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "korva/app/app_context.h"
#include "korva/app/command_table.h"
#include "korva/app/start_record.h"
#include "korva/clock.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/test_support.h"
#include "korva/text.h"
#include "korva/user_interface.h"

namespace korva::app {
namespace {

using instrument::LinkInterface;

// Debug lines and provider calls in one sequence, so tests can check their order.
struct Events {
  std::vector<std::string> list;
  void add(std::string e) { list.push_back(std::move(e)); }
};

// Keeps a reference to the event list, so the list has to outlive the log. The "log:" prefix set
// in write() tells debug lines apart from the entries of providers and handlers.
class EventLog final : public DebugLog {
 public:
  explicit EventLog(Events& events) : events_(events) {}

 protected:
  void write(std::u16string_view line) override { events_.add("log:" + toUtf8(line)); }

 private:
  Events& events_;
};

// A context for a frame, whose debug lines go into `events`.
struct Context {
  test::TempDir config, data;
  Events events;
  ScriptedUserInterface ui;
  VirtualClock clock;
  // Stands after events, whose reference it takes: members are built in the order of their
  // declaration and destroyed in reverse.
  EventLog log{events};
  RecordingWindowHost host;
  AppContext ctx{ui, clock, log, config.path(), data.path()};
};

// The MainFrame is built before the constructor body replaces the providers, so these tests rely
// on the frame looking them up in the context at each call. The lambdas capture this, so a Frame
// must not be copied or moved.
struct Frame : Context {
  MainFrame frame{ctx, host};
  FrameState state;  // what the providers report
  // The test holds the countdown in place of the workspace: the frame reads and writes it through
  // the two providers below, and a test may change it between two ticks.
  int countdown = 0;
  int layout = 1;
  bool changeSize = false;

  Frame() {
    FrameProviders& p = ctx.providers;
    p.instrument.connection = [this] { return state.connection; };
    p.online.busy = [this] { return state.busy; };
    // The layout comes from the member that setLayout writes, so a value put into
    // state.workspace.layout has no effect.
    p.workspace.state = [this] {
      WorkspaceState w = state.workspace;
      w.layout = layout;
      return w;
    };
    p.graph.activeGraph = [this] { return state.graph; };
    p.undo.steps = [this] { return state.undoSteps; };
    p.workspace.startCountdown = [this] { return countdown; };
    p.workspace.setStartCountdown = [this](int t) { countdown = t; };
    p.workspace.setLayout = [this](int l) { layout = l; };
    p.workspace.endChangeSizeMode = [this] {
      changeSize = false;
      events.add("endChangeSize");
    };
    p.workspace.clearWindows = [this] { events.add("clearWindows"); };
  }
  // Every subsystem command gets a handler that only records itself.
  void handleAll() {
    for (const auto& c : commandTable())
      if (c.owner == CommandOwner::Subsystem)
        frame.handlers().set(c.id, [this, id = c.id] { events.add("run:" + std::to_string(id)); });
    // Set after the loop, so it holds even if the loop gave this command a plain recorder. It has
    // to turn the mode on, or no test could see another command end it.
    frame.handlers().set(CmdChangeSize, [this] {
      changeSize = true;
      events.add("run:32850");
    });
  }
  // Binary mode keeps the bytes as given, so offsets and line ends are exact. Call it before
  // create(), which reads the file.
  void writeParameterFile(const std::string& bytes) {
    std::ofstream(config.path() / kParameterFileName, std::ios::binary) << bytes;
  }
  // The German message file (the language without settings): one message and the closing key line.
  void writeMessageFile() {
    test::Bytes b;
    // FF FE is the byte order mark of little-endian UTF-16; the text follows as 16-bit units.
    b.u8(0xFF).u8(0xFE);
    for (char16_t c : std::u16string(u"#1#\r\nText\r\n#2#\r\n")) b.u16(c);
    data.write("KORVAmonErr-dt.err", b);
  }
  // Looks for the entry that handleAll()'s recorders leave. Clearing the list also forgets earlier
  // runs.
  bool ran(std::uint32_t id) const {
    return std::find(events.list.begin(), events.list.end(), "run:" + std::to_string(id)) != events.list.end();
  }
};

// --- command table against the menu ---------------------------------------------------

void collectCommands(const std::vector<MenuItem>& items, std::set<std::uint32_t>& out) {
  // Popups are followed to any depth, and items that are neither command nor popup are passed
  // over. The set counts a command once even if it stands in several menus.
  for (const auto& item : items) {
    if (item.kind == MenuItem::Kind::Command) out.insert(item.command);
    if (item.kind == MenuItem::Kind::Popup) collectCommands(item.items, out);
  }
}

// Compares the table and the menu in both directions, so neither may hold a command the other
// lacks. A toolbar button may have an id of its own and is mapped to its menu command first, as
// CmdEditCopy is to CmdCopy; buttons with command 0 are skipped.
TEST(CommandTable, CoversEveryMenuItemAndEveryToolbarButton) {
  std::set<std::uint32_t> inMenu;
  collectCommands(lang::buildMenu(lang::mainMenuTable(lang::English)).items, inMenu);
  std::set<std::uint32_t> inTable;
  for (const auto& c : commandTable()) {
    // insert() reports false in second when the id is already there, which catches a command
    // listed twice.
    EXPECT_TRUE(inTable.insert(c.id).second) << "twice: " << c.id;
    EXPECT_TRUE(inMenu.count(c.id)) << "not in the menu: " << c.id;
  }
  for (std::uint32_t id : inMenu) EXPECT_TRUE(inTable.count(id)) << "no rule: " << id;
  for (const auto& b : toolbarButtons()) {
    if (b.command) {
      EXPECT_NE(findCommand(menuCommandFor(b.command)), nullptr) << b.command;
    }
  }
}

// --- enable rules -----------------------------------------------------------------------

struct RuleCase {
  const char* name;
  std::uint32_t command;
  // A plain function pointer, so the lambdas in the table cannot capture anything; connectedOver()
  // and graph() are free functions for that reason too.
  void (*setUp)(FrameState&);
  bool enabled;
};

void connectedOver(FrameState& s, LinkInterface i) {
  s.connection.connected = true;
  s.connection.linkInterface = i;
}
// Also used directly as the setUp of rows that need nothing but an active graph window.
void graph(FrameState& s) { s.workspace.activeKind = 'G'; }

// Each row starts from a default FrameState, so it names only what differs from a disconnected
// frame with an empty workspace. Where a rule has several conditions, neighbouring rows change one
// of them at a time. The capabilities are a bit mask: value 4 allows the display reading and value
// 2 the linearisation, and the rows with the other bit alone show that neither stands in for the
// other.
const RuleCase kRuleCases[] = {
    {"save archive, empty layout", CmdSaveArchive, [](FrameState&) {}, false},
    {"save archive, one window occupied", CmdSaveArchive, [](FrameState& s) { s.workspace.occupiedWindows = 1; }, true},
    {"print, empty layout", CmdPrint, [](FrameState&) {}, false},
    {"connect, not connected", CmdConnect, [](FrameState&) {}, true},
    {"connect, connected", CmdConnect, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, false},
    {"disconnect, not connected", CmdDisconnect, [](FrameState&) {}, false},
    {"disconnect, connected", CmdDisconnect, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, true},
    {"read memory, no stored series", CmdReadMemory, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, false},
    {"read memory, stored series", CmdReadMemory,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.storedSeries = true; }, true},
    {"read memory, stored series but disconnected", CmdReadMemory, [](FrameState& s) { s.connection.storedSeries = true; },
     false},
    {"measure over RS232", CmdMeasure,
     [](FrameState& s) { connectedOver(s, LinkInterface::Rs232), s.connection.onlineChannels = true; }, true},
    {"measure over RS485", CmdMeasure,
     [](FrameState& s) { connectedOver(s, LinkInterface::Rs485), s.connection.onlineChannels = true; }, false},
    {"online mode", CmdOnline,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.onlineChannels = true; }, true},
    {"online mode, Modarel 37", CmdOnline,
     [](FrameState& s) {
       // The same state as the row above except for the device type, so the type alone turns the
       // command off.
       connectedOver(s, LinkInterface::Usb), s.connection.onlineChannels = true, s.connection.deviceType = 0x37;
     },
     false},
    {"online mode, no online channels", CmdOnline, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, false},
    {"display reading, bit value 4", CmdDisplayReading,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.capabilities = 4; }, true},
    {"display reading, bit value 2 only", CmdDisplayReading,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.capabilities = 2; }, false},
    {"linearisation, bit value 2", CmdLinearisation,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.capabilities = 2; }, true},
    {"linearisation, bit value 4 only", CmdLinearisation,
     [](FrameState& s) { connectedOver(s, LinkInterface::Usb), s.connection.capabilities = 4; }, false},
    {"RS485 configuration over RS485", CmdConfigRs485, [](FrameState& s) { connectedOver(s, LinkInterface::Rs485); }, true},
    {"RS485 configuration over USB", CmdConfigRs485, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, false},
    {"device list over USB", CmdDeviceList, [](FrameState& s) { connectedOver(s, LinkInterface::Usb); }, true},
    {"device list over TCP/IP", CmdDeviceList, [](FrameState& s) { connectedOver(s, LinkInterface::TcpIp); }, false},
    {"device parameter, not connected", CmdDeviceParameter, [](FrameState&) {}, false},
    {"undo, no step", CmdUndo, [](FrameState&) {}, false},
    {"undo, one step", CmdUndo, [](FrameState& s) { s.undoSteps = 1; }, true},
    {"smooth, graph", CmdSmooth, graph, true},
    {"smooth, graph with overlay", CmdSmooth, [](FrameState& s) { graph(s), s.graph.overlay = true; }, false},
    {"smooth, text window", CmdSmooth, [](FrameState& s) { s.workspace.activeKind = 'T'; }, false},
    {"spot, graph with overlay", CmdSpot, [](FrameState& s) { graph(s), s.graph.overlay = true; }, false},
    {"scroll, graph", CmdScroll, graph, true},
    {"zoom, depth 4", CmdZoom, [](FrameState& s) { graph(s), s.graph.zoomDepth = 4; }, true},
    {"zoom, depth 5", CmdZoom, [](FrameState& s) { graph(s), s.graph.zoomDepth = 5; }, false},
    {"reset zoom, depth 0", CmdResetZoom, graph, false},
    {"reset zoom, depth 1", CmdResetZoom, [](FrameState& s) { graph(s), s.graph.zoomDepth = 1; }, true},
    {"scaling, histogram", CmdScaling, [](FrameState& s) { s.workspace.activeKind = 'H'; }, true},
    {"scaling, statistics", CmdScaling, [](FrameState& s) { s.workspace.activeKind = 'S'; }, false},
    {"save window, statistics", CmdSaveWindow, [](FrameState& s) { s.workspace.activeKind = 'S'; }, true},
    {"save window, histogram", CmdSaveWindow, [](FrameState& s) { s.workspace.activeKind = 'H'; }, false},
    {"show KBF, time axis", CmdShowKbf, [](FrameState& s) { graph(s), s.graph.timeAxis = true; }, true},
    {"show KBF, curve B", CmdShowKbf,
     [](FrameState& s) { graph(s), s.graph.timeAxis = true, s.graph.curveWithB = true; }, false},
    {"show KBF, other x axis", CmdShowKbf, graph, false},
    {"overlay, graph", CmdOverlay, graph, true},
    {"remove overlay, none", CmdRemoveOverlay, graph, false},
    {"remove overlay, overlaid", CmdRemoveOverlay, [](FrameState& s) { graph(s), s.graph.overlay = true; }, true},
    {"layout save, standard sizes", CmdLayoutSave, [](FrameState&) {}, false},
    {"layout save, adjusted", CmdLayoutSave, [](FrameState& s) { s.workspace.layoutSaveAllowed = true; }, true},
    {"swapping, one window", CmdSwap, [](FrameState&) {}, false},
    {"swapping, two windows", CmdSwap, [](FrameState& s) { s.workspace.windowCount = 2; }, true},
    {"paste, empty workspace", CmdPaste, [](FrameState&) {}, true},
    {"toolbar copy acts as Copy", CmdEditCopy, [](FrameState& s) { s.workspace.occupiedWindows = 1; }, true},
    {"cut has no owner", CmdEditCut, [](FrameState& s) { s.workspace.occupiedWindows = 1; }, false},
    {"unknown identifier", 40000, [](FrameState&) {}, false},
};

TEST(EnableRules, FollowTheStateTheOwnersReport) {
  for (const auto& c : kRuleCases) {
    // A new frame for each row, so that no state is carried over from the row before.
    Frame f;
    // With a handler for every subsystem command, a false result cannot come from a missing one.
    f.handleAll();
    c.setUp(f.state);
    EXPECT_EQ(f.frame.enabled(c.command), c.enabled) << c.name;
  }
}

TEST(EnableRules, GraphStateIsIgnoredOutsideGraphWindows) {
  Frame f;
  f.handleAll();
  f.state.workspace.activeKind = 'H';
  // In a graph window this depth would enable Reset Zoom, so only the window kind can refuse it
  // here.
  f.state.graph.zoomDepth = 3;  // left over from a graph that was replaced
  EXPECT_FALSE(f.frame.enabled(CmdResetZoom));
}

TEST(EnableRules, EmptyStateWithoutOwners) {
  Frame f;
  // Clears every provider, including those the fixture has set, so the frame has to get by with
  // empty functions and default state: not connected, no graph active, no window occupied.
  f.ctx.providers = FrameProviders{};
  f.handleAll();
  EXPECT_TRUE(f.frame.enabled(CmdConnect));
  EXPECT_FALSE(f.frame.enabled(CmdSmooth));
  EXPECT_FALSE(f.frame.enabled(CmdPrint));
  EXPECT_FALSE(f.frame.enabled(CmdNew)) << "New needs the workspace";
}

TEST(EnableRules, CompactTableByLayoutAndActiveWindow) {
  // Per layout: the active windows in which the compact table is allowed (-1: all).
  const std::vector<std::pair<int, std::set<int>>> allowed = {
      {0, {-1}}, {1, {-1}}, {2, {-1}}, {3, {-1}}, {4, {-1}}, {5, {}},  {6, {-1}},
      {7, {}},   {8, {2}},  {9, {1}},  {10, {0}}, {11, {1}}, {12, {-1}}, {13, {-1}},
  };
  // A window passes if the set holds -1 or its own index. Layout 8 has {2}, so of the windows 0 to
  // 5 only 2 may show the compact table; layouts 5 and 7 have an empty set and refuse all six.
  for (const auto& [layout, windows] : allowed)
    for (int w = 0; w < 6; ++w)
      EXPECT_EQ(compactTableAllowed(layout, w), windows.count(-1) || windows.count(w))
          << "layout " << layout << " window " << w;
}

// --- the handler pattern ----------------------------------------------------------------

TEST(CommandRouting, DisabledOrOwnerlessCommandIsRefusedWithoutSideEffects) {
  Frame f;
  f.writeParameterFile("DEBUG=1");
  f.frame.create({});
  f.events.list.clear();
  // Set by hand, so that the last check can tell whether a refused command still called
  // endChangeSizeMode, which would clear it.
  f.changeSize = true;
  // A command whose subsystem is not built yet and whose rule holds (found, not named:
  // subsystems keep landing).
  for (const auto& c : commandTable())
    if (c.owner == CommandOwner::Subsystem && c.rule == EnableRule::Always && !f.frame.handlers().has(c.id)) {
      EXPECT_FALSE(f.frame.onCommand(c.id)) << c.id << ": no owner registered";
      break;
    }
  // Has to come after the search above, which looks for a command without a handler and would find
  // none once all of them are set.
  f.handleAll();
  EXPECT_FALSE(f.frame.onCommand(CmdDisconnect)) << "not connected";
  EXPECT_TRUE(f.events.list.empty());
  EXPECT_TRUE(f.changeSize);
}

TEST(CommandRouting, ChangeSizeModeEndsThenLogThenAction) {
  Frame f;
  f.writeParameterFile("DEBUG=1");
  f.handleAll();
  f.frame.create({});
  f.events.list.clear();
  ASSERT_TRUE(f.frame.onCommand(CmdDelete));
  // The whole list is compared, so an extra or missing step fails as well as a swapped one. The
  // blank at the end of the log text belongs to it.
  EXPECT_EQ(f.events.list, (std::vector<std::string>{"endChangeSize", "log:CMD: Delete Window ", "run:32799"}));
}

TEST(CommandRouting, EveryOtherCommandEndsChangeSizeMode) {
  Frame f;
  f.handleAll();
  // Meets as many enable rules at once as possible; capabilities 6 is 4 + 2 and so sets the bits
  // for both display reading and linearisation.
  f.state.connection = {.connected = true, .storedSeries = true, .onlineChannels = true, .capabilities = 6};
  f.state.workspace = {.windowCount = 2, .activeKind = 'G', .occupiedWindows = 1, .layoutSaveAllowed = true};
  f.state.graph.zoomDepth = 1;
  f.state.graph.timeAxis = true;
  f.state.undoSteps = 1;
  ASSERT_TRUE(f.frame.onCommand(CmdChangeSize));
  EXPECT_TRUE(f.changeSize);
  for (const auto& c : commandTable()) {
    // Some rules exclude each other, such as Connect and Disconnect, so commands that this state
    // disables are left out.
    if (c.id == CmdChangeSize || !f.frame.enabled(c.id)) continue;
    // Turned on again for each command, so that each one has to end the mode itself instead of
    // profiting from the one before.
    f.changeSize = true;
    ASSERT_TRUE(f.frame.onCommand(c.id)) << c.id;
    EXPECT_FALSE(f.changeSize) << c.id;
  }
}

TEST(CommandRouting, OwnerWritesItsOwnLogTextWhereItChecksFirst) {
  Frame f;
  f.writeParameterFile("DEBUG=1");
  f.handleAll();
  f.frame.create({});
  f.events.list.clear();
  ASSERT_TRUE(f.frame.onCommand(CmdGraphic));
  // The debug log is on, yet no "log:" entry is expected: for this command the frame leaves the
  // text to the handler, and the recorder writes none.
  EXPECT_EQ(f.events.list, (std::vector<std::string>{"endChangeSize", "run:32791"}));
}

TEST(CommandRouting, ConnectAndDisconnectAreIgnoredWhileBusy) {
  Frame f;
  f.handleAll();
  f.state.busy = true;
  // While busy the command counts as handled and returns true although its handler does not run. A
  // command refused by its rule returns false instead.
  EXPECT_TRUE(f.frame.onCommand(CmdConnect));
  // Disconnect needs a connection for its rule to hold; without this line it would be refused
  // before the busy check could matter.
  f.state.connection.connected = true;
  EXPECT_TRUE(f.frame.onCommand(CmdDisconnect));
  EXPECT_FALSE(f.ran(CmdConnect));
  EXPECT_FALSE(f.ran(CmdDisconnect));
  // Nothing but the busy flag changes, so the run that follows shows that the flag alone held the
  // command back.
  f.state.busy = false;
  EXPECT_TRUE(f.frame.onCommand(CmdDisconnect));
  EXPECT_TRUE(f.ran(CmdDisconnect));
}

TEST(CommandRouting, ToolbarEditButtonsRunTheMenuCommands) {
  Frame f;
  f.handleAll();
  f.state.workspace.occupiedWindows = 1;
  EXPECT_TRUE(f.frame.onCommand(CmdEditCopy));
  // The recorder writes the id it was registered under, so this finds the menu's command and not
  // the toolbar's.
  EXPECT_TRUE(f.ran(CmdCopy));
  // The occupied window that was enough for Copy does not help Cut, so the refusal is not due to
  // an empty workspace.
  EXPECT_FALSE(f.frame.onCommand(CmdEditCut));
}

TEST(CommandRouting, FrameCommands) {
  Frame f;
  // handleAll() is not called here, as none of these commands needs a handler from the test.
  f.frame.create({});
  // The View menu toggles.
  EXPECT_TRUE(f.frame.checked(CmdToolbar));
  ASSERT_TRUE(f.frame.onCommand(CmdToolbar));
  EXPECT_FALSE(f.frame.toolbarVisible());
  EXPECT_FALSE(f.frame.checked(CmdToolbar));
  ASSERT_TRUE(f.frame.onCommand(CmdStatusBar));
  EXPECT_FALSE(f.frame.statusBarVisible());
  ASSERT_TRUE(f.frame.onCommand(CmdToolbar));
  EXPECT_TRUE(f.frame.toolbarVisible());
  // Help items open the help of the current language at their context.
  ASSERT_TRUE(f.frame.onCommand(CmdHelpInstruments));
  ASSERT_TRUE(f.frame.onCommand(CmdHelpIndex));
  ASSERT_TRUE(f.frame.onCommand(CmdInstrumentHelp));
  EXPECT_EQ(f.ui.helpContexts, (std::vector<int>{200, 0, 200}));
}

TEST(CommandRouting, NewClearsTheEndpointTakesASnapshotEmptiesAndChoosesALayout) {
  Frame f;
  f.writeParameterFile("DEBUG=1");
  f.handleAll();
  // Returns the number of bytes found and hands the first of them back through the reference. The
  // 3 and 0x2a set here turn up in the expected log line "IN:3 (0x2a)".
  f.ctx.providers.instrument.clearUsbEndpoint = [&](std::uint8_t& first) {
    f.events.add("CB 5");
    first = 0x2a;
    return 3;
  };
  f.ctx.providers.undo.takeSnapshot = [&](std::uint32_t id) { f.events.add("snapshot " + std::to_string(id)); };
  f.frame.create({});
  f.events.list.clear();
  ASSERT_TRUE(f.frame.onCommand(CmdNew));
  // The snapshot has to come before clearWindows, or there would be no windows left in it to
  // restore. It carries 32799, the id of Delete. The second endChangeSize comes from command
  // 32798, which New runs at its end and which leaves the mode like any other command.
  EXPECT_EQ(f.events.list, (std::vector<std::string>{"endChangeSize", "log:*** Command: CB (Clear EP5) *** ", "CB 5",
                                                     "log:data in EP5 IN:3 (0x2a) ", "snapshot 32799", "clearWindows",
                                                     "endChangeSize", "run:32798"}));
}

TEST(CommandRouting, ConfigurationAndLanguageRebuildTheTitle) {
  Frame f;
  f.handleAll();
  f.frame.create({});
  // Set only after create(), so the new text can reach the host's title only if the language
  // command builds the title again.
  f.ctx.providers.instrument.titleText = [] { return std::u16string(u"KORVAmon - Connected with device X"); };
  ASSERT_TRUE(f.frame.onCommand(CmdLanguage));
  EXPECT_EQ(f.host.title, u"KORVAmon - Connected with device X");
}

// --- start-up ---------------------------------------------------------------------------

TEST(StartUp, DebugSwitchWithinTheFirst600Bytes) {
  struct Case {
    std::size_t offset;
    bool on;
  };
  // "DEBUG=1" is 7 bytes long: at offset 593 it needs 593 + 7 = 600 bytes and just fits, while at
  // 594 it would need 601.
  for (Case c : {Case{0, true}, Case{593, true} /* ends at byte 600 */, Case{594, false} /* crosses it */,
                 Case{600, false}, Case{1000, false}}) {
    Frame f;
    f.writeParameterFile(std::string(c.offset, 'x') + "DEBUG=1\r\n");
    f.frame.create({});
    EXPECT_EQ(f.log.enabled(), c.on) << "at " << c.offset;
    if (c.on) {
      // Guards the iterators below, since begin() + 2 is not valid on a shorter list.
      ASSERT_GE(f.events.list.size(), 2u);
      EXPECT_EQ(std::vector<std::string>(f.events.list.begin(), f.events.list.begin() + 2),
                (std::vector<std::string>{"log:KORVAmon version 5.5g (Build: 7.045) ", "log:KORVAmon.PAR: DEBUG=1 "}));
    } else {
      // Provider calls may still be in the list, so only entries that start with "log:" count;
      // rfind() with position 0 matches at the start alone.
      EXPECT_TRUE(std::none_of(f.events.list.begin(), f.events.list.end(),
                               [](const std::string& e) { return e.rfind("log:", 0) == 0; }));
    }
  }
}

TEST(StartUp, MissingParameterFileLeavesTheLogOff) {
  Frame f;
  // Switched on first, so the check shows that create() turns the log off and does not merely
  // leave it as it was.
  f.log.setEnabled(true);
  f.frame.create({});
  EXPECT_FALSE(f.log.enabled());
}

TEST(StartUp, CommandLineNames) {
  using K = StartFile::Kind;
  struct Case {
    std::vector<std::string> args;
    K kind;
  };
  // An ending counts in all lower or all upper case but not mixed, so a.MWF is a measurement and
  // a.Mwf is nothing. The archive's .krw also counts inside the name and goes before the real
  // ending, which makes x.krw.mwf and x.krw.tbf archives.
  const Case cases[] = {
      {{}, K::None},
      {{""}, K::None},
      {{"/data/a.mwf"}, K::Measurement},
      {{"a.MWF"}, K::Measurement},
      {{"a.Mwf"}, K::None},
      {{"x.krw.mwf"}, K::Archive},
      {{"/home/u/Pump.KRW"}, K::Archive},
      {{"notes.txt", "a.mwf"}, K::None},  // only the first argument counts
      {{"/p/Müller.mwf"}, K::Measurement},
      {{"/d/Pumps.TBF"}, K::Description},
      {{"rig.tbf"}, K::Description},
      {{"Curves.KBF"}, K::Description},
      {{"note.krd"}, K::Description},
      {{"a.Tbf"}, K::None},
      {{"a.kbf.txt"}, K::None},  // a description only by its ending
      {{".krd"}, K::None},       // no name before it
      {{"x.krw.tbf"}, K::Archive},
  };
  for (const auto& c : cases) {
    StartFile s = parseCommandLine(c.args);
    EXPECT_EQ(s.kind, c.kind) << (c.args.empty() ? "(none)" : c.args[0]);
    // The name is kept whole, path included, and converted from UTF-8; it stays empty when the
    // kind is None.
    EXPECT_EQ(s.name, c.kind == K::None ? u"" : fromUtf8(c.args[0]));
  }
}

TEST(StartUp, OrderOfFrameCreation) {
  Frame f;
  FrameProviders& p = f.ctx.providers;
  // These providers have to be in place before create(), which calls them. Each only records its
  // turn, so the list below gives the order of the steps.
  p.settings.readStartup = [&] {
    f.events.add("settings");
    return 0;
  };
  p.undo.reset = [&] { f.events.add("resetUndo"); };
  p.instrument.registerUsbArrival = [&] { f.events.add("usb"); };
  p.graph.showMeasurementFile = [&](const std::u16string& name) { f.events.add("graph " + toUtf8(name)); };
  f.frame.create(std::vector<std::string>{"/d/a.mwf"});
  EXPECT_EQ(f.events.list, (std::vector<std::string>{"settings", "resetUndo", "graph /d/a.mwf", "usb"}));
  // A measurement file on the command line takes the place of the start picture, so no countdown
  // is begun.
  EXPECT_EQ(f.countdown, 0);
  EXPECT_TRUE(f.host.timers.empty()) << "no start picture with a file";
  EXPECT_EQ(f.host.title, u"KORVAmon");
  EXPECT_FALSE(f.frame.menu().items.empty());
}

TEST(StartUp, ArchiveOnTheCommandLineIsOpened) {
  Frame f;
  std::u16string opened;
  // The archive goes to the undo provider and not to showMeasurementFile, although this name ends
  // in .mwf.
  f.ctx.providers.undo.openArchive = [&](const std::u16string& name) { opened = name; };
  f.frame.create(std::vector<std::string>{"x.krw.mwf"});
  EXPECT_EQ(opened, u"x.krw.mwf");
  EXPECT_EQ(f.frame.startFile().kind, StartFile::Kind::Archive);
}

TEST(StartUp, DescriptionOnTheCommandLineOpensInItsEditorOnceTheWindowShows) {
  Frame f;
  std::vector<std::filesystem::path> edited;
  f.ctx.providers.workspace.editFile = [&](const std::filesystem::path& file) {
    edited.push_back(file);
    return true;
  };
  f.frame.create(std::vector<std::string>{"/d/rig.tbf"});
  EXPECT_TRUE(edited.empty()) << "no dialog before the main window shows";
  EXPECT_EQ(f.countdown, 0) << "no start picture";
  // The host keeps timers as id and interval in milliseconds, so this is the start timer alone,
  // ticking every 500 ms.
  ASSERT_EQ(f.host.timers, (std::map<int, int>{{kStartTimer, 500}}));
  // One tick is enough: with the countdown at 0 the timer only puts off the editor until the
  // window is there, and it is stopped afterwards.
  f.frame.clientView().timer(kStartTimer);
  EXPECT_EQ(edited, std::vector<std::filesystem::path>{"/d/rig.tbf"});
  EXPECT_TRUE(f.host.timers.empty());
}

TEST(StartUp, StartCountdownRunsDownAndRestoresTheLayout) {
  Frame f;
  f.writeMessageFile();
  ASSERT_TRUE(writeStartRecord(f.config.path(), {.layout = 6}));  // the layout of the last run
  f.frame.create(std::vector<std::string>{"readme.txt"});  // ignored: the start picture shows
  // The recorded layout 6 is held back while the start picture shows, and the picture itself uses
  // layout 1.
  EXPECT_EQ(f.layout, 1);
  EXPECT_EQ(f.countdown, kStartTicks);
  EXPECT_EQ(f.host.timers, (std::map<int, int>{{kStartTimer, 500}}));
  EXPECT_FALSE(f.ctx.messages.loaded());

  std::vector<int> seen;
  // Each pass is one timer tick. The limit of 30 ends the loop should the frame never stop its
  // timer, so the test fails instead of hanging.
  while (f.host.timers.count(kStartTimer) && seen.size() < 30) {
    f.frame.clientView().timer(kStartTimer);
    seen.push_back(f.countdown);
    if (f.countdown == 6) {
      EXPECT_TRUE(f.ctx.messages.loaded()) << "the messages are read at tick 18";
    }
  }
  // 20 -> 19 -> 18, lowered to 6 there, then down to 0.
  EXPECT_EQ(seen, (std::vector<int>{19, 6, 5, 4, 3, 2, 1, 0}));
  EXPECT_EQ(f.layout, 6);
  EXPECT_FALSE(f.host.invalidated.empty());
}

TEST(StartUp, ShortenedCountdownStillReadsTheMessages) {
  Frame f;
  f.writeMessageFile();
  f.frame.create({});
  f.frame.clientView().timer(kStartTimer);
  f.countdown = 1;  // a click on the start picture
  // The countdown goes from 19 to 1 and so never meets tick 18, where the messages are normally
  // read. The last tick has to make up for it.
  f.frame.clientView().timer(kStartTimer);
  EXPECT_TRUE(f.host.timers.empty());
  EXPECT_TRUE(f.ctx.messages.loaded());
}

TEST(StartUp, OtherTimersReachTheWorkspaceView) {
  struct Recorder : View {
    std::vector<int> timers;
    void paint(Canvas&, const Rect&) override {}
    void timer(int t) override { timers.push_back(t); }
  } view;
  Frame f;
  // The context keeps only a pointer; the view is declared before the frame and therefore outlives
  // it.
  f.ctx.providers.workspace.view = &view;
  f.frame.create({});
  f.frame.clientView().timer(7);
  // The frame keeps its own timer to itself: the countdown goes from 20 to 19 and the view sees
  // only timer 7.
  f.frame.clientView().timer(kStartTimer);
  EXPECT_EQ(view.timers, (std::vector<int>{7}));
  EXPECT_EQ(f.countdown, 19);
}

// --- what the frame offers the subsystems ---------------------------------------------

TEST(FrameServices, TheFrameServesTheContextWhileItLives) {
  // Uses the bare Context, because the frame has to be destroyed inside the test while the context
  // lives on.
  Context c;
  AppContext& ctx = c.ctx;
  RecordingWindowHost& host = c.host;
  {
    MainFrame frame{ctx, host};
    // The frame's constructor enters the frame into the context, and its destructor puts
    // detachedFrame back. The pointer is therefore not null after the inner block, and subsystems
    // can call through it without a check.
    ASSERT_EQ(ctx.frame, &frame);
    EXPECT_EQ(ctx.frame->mainMenu(), &frame.menu());
    EXPECT_EQ(&ctx.frame->clientHost(), &host);
    // Posting only queues the command at the host; the frame does not run it within this call.
    ctx.frame->postCommand(CmdLayout);
    EXPECT_EQ(host.posted, std::vector<int>{static_cast<int>(CmdLayout)});
    ctx.providers.instrument.titleText = [] { return std::u16string(u"KORVAmon - X"); };
    ctx.frame->updateTitle();
    EXPECT_EQ(host.title, u"KORVAmon - X");
  }
  // Whatever a subsystem still asks afterwards goes nowhere.
  EXPECT_EQ(ctx.frame, &ctx.detachedFrame);
  EXPECT_EQ(ctx.frame->mainMenu(), nullptr);
  EXPECT_FALSE(ctx.frame->keyCommand(CmdLayout));
}

// --- USB plug events --------------------------------------------------------------------

TEST(DeviceChange, ReconnectsOnlyForUsbPlugEventsWithAutomaticConnection) {
  struct Case {
    const char* name;
    LinkInterface link;
    DeviceEvent event;
    bool autoDisabled;
    bool reconnects;
    // Has a default, so only the row with an online run needs to give it.
    bool running = false;  // an online run records through the link
  };
  const Case cases[] = {
      {"USB arrival", LinkInterface::Usb, DeviceEvent::Arrival, false, true},
      {"USB removal", LinkInterface::Usb, DeviceEvent::RemoveComplete, false, true},
      {"USB, other event", LinkInterface::Usb, DeviceEvent::Other, false, false},
      {"USB, automatic connection off", LinkInterface::Usb, DeviceEvent::Arrival, true, false},
      {"RS232 removal", LinkInterface::Rs232, DeviceEvent::RemoveComplete, false, false},
      {"USB arrival during an online run", LinkInterface::Usb, DeviceEvent::Arrival, false, false, true},
  };
  for (const auto& c : cases) {
    Frame f;
    f.writeParameterFile("DEBUG=1");
    f.frame.create({});
    // Replaces the title by hand after create(), so that a return to the plain program name can
    // only come from the reconnect.
    f.host.title = u"KORVAmon - Connected with device X";
    f.state.connection.linkInterface = c.link;
    f.state.busy = c.running;
    f.ctx.providers.settings.usbAutoConnectDisabled = [&] { return c.autoDisabled; };
    f.ctx.providers.instrument.closeLink = [&] { f.events.add("closeLink"); };
    f.ctx.providers.instrument.connect = [&](bool silent) { f.events.add(silent ? "connect silent" : "connect"); };
    f.events.list.clear();
    f.ctx.frame->deviceChanged(c.event);  // as the hot-plug bridge calls it
    // These two entries are expected in every case: the event is logged and ends the change size
    // mode even when no reconnect follows.
    std::vector<std::string> expected{"log:MSG: DBT device ", "endChangeSize"};
    if (c.reconnects) {
      // The old link has to be closed before the new connection is tried, and that attempt is the
      // silent one.
      expected.push_back("closeLink");
      expected.push_back("connect silent");
    }
    EXPECT_EQ(f.events.list, expected) << c.name;
    // Compares two truth values, so it checks both ways: the title is reset after a reconnect and
    // left alone without one.
    EXPECT_EQ(f.host.title == u"KORVAmon", c.reconnects) << c.name;
  }
}

// --- shutdown ---------------------------------------------------------------------------

TEST(Shutdown, ClosesTheLinkBeforeWritingTheStartRecordThenCloses) {
  Frame f;
  f.writeParameterFile("DEBUG=1");
  FrameProviders& p = f.ctx.providers;
  p.instrument.closeLink = [&] { f.events.add("closeLink"); };
  p.workspace.freeBuffers = [&] { f.events.add("freeBuffers"); };
  p.undo.deleteFiles = [&] { f.events.add("deleteUndoFiles"); };
  p.settings.writeStartRecord = [&] {
    // Shows whether the window was already closed when the record is written; "late" would then
    // break the comparison below.
    f.events.add(f.host.closed ? "late" : "writeStartRecord");
    return false;  // an unwritable record does not keep the program open
  };
  f.frame.create({});
  f.events.list.clear();
  ASSERT_TRUE(f.frame.onCommand(CmdExit));
  EXPECT_EQ(f.events.list, (std::vector<std::string>{"endChangeSize", "closeLink", "freeBuffers", "deleteUndoFiles",
                                                     "writeStartRecord", "log:KORVAmon Exit"}));
  EXPECT_TRUE(f.host.closed);
  // create() without a file started the countdown timer, so shutdown has to stop it as well.
  EXPECT_TRUE(f.host.timers.empty());
  // A second close must add nothing to the six entries compared above.
  f.frame.close();
  EXPECT_EQ(f.events.list.size(), 6u) << "shutdown runs once";
}

TEST(Shutdown, DuringTheStartPictureTheStartRecordKeepsTheUsersLayout) {
  Frame f;
  ASSERT_TRUE(writeStartRecord(f.config.path(), {.layout = 6}));
  f.frame.create({});
  // The workspace reports layout 1 while the start picture shows. Writing that value on exit would
  // overwrite the recorded 6.
  ASSERT_EQ(f.layout, 1);
  f.frame.close();
  // Reads the raw file instead of parsing it: the layout is the first byte of the record.
  auto image = readFile(f.config.path() / kStartFile);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), kStartRecordSize);
  EXPECT_EQ((*image)[0], 6);
}

TEST(StartUp, ACommandDuringTheStartPictureShowsItsMessageText) {
  // Before tick 18 builds the message index, a command's message still has its text.
  Frame f;
  f.writeMessageFile();
  f.frame.create({});
  ASSERT_EQ(f.countdown, kStartTicks);
  // Paste serves here because its rule holds even in an empty workspace, so the command runs in
  // the default state. Message 1 is the one that writeMessageFile() provides.
  f.frame.handlers().set(CmdPaste, [&] { lang::showError(f.ctx.ui, f.ctx.language, f.ctx.messages, 1); });
  ASSERT_TRUE(f.frame.onCommand(CmdPaste));
  ASSERT_EQ(f.ui.messages.size(), 1u);
  // The text runs from behind the key line #1# up to the next key line, its own line break
  // included.
  EXPECT_EQ(f.ui.messages[0].text, u"Text\r\n");
}

TEST(StartUp, ConfiguredLanguageRewritesTheMenu) {
  Frame f;
  f.ctx.providers.settings.readStartup = [&] {
    // create() calls readStartup before it chooses the language. Without settings the language is
    // German, so an English menu shows that the value was taken over.
    f.ctx.settings.options.language = lang::English;
    return 0;
  };
  f.frame.create({});
  EXPECT_EQ(f.ctx.language.code(), lang::English);
  ASSERT_FALSE(f.frame.menu().items.empty());
  EXPECT_EQ(f.frame.menu().items[0].text, u"&File");
}

// --- prompts ----------------------------------------------------------------------------

TEST(Prompts, StatusTextAndTooltipSplitAtTheLineFeed) {
  Frame f;
  f.ctx.language.switchTo(lang::English, &f.frame.menu(), f.log);
  std::u16string whole;
  ASSERT_TRUE(f.ctx.language.lookupPrompt(CmdConnect, whole));
  // A prompt holds both texts in one string: the status text up to the line feed and the tooltip
  // behind it. The tooltip is cut to 80 characters.
  std::size_t lf = whole.find(u'\n');
  ASSERT_NE(lf, std::u16string::npos);
  EXPECT_EQ(f.frame.statusPrompt(CmdConnect), whole.substr(0, lf));
  EXPECT_EQ(f.frame.tooltip(CmdConnect), whole.substr(lf + 1, 80));
  EXPECT_FALSE(f.frame.statusPrompt(CmdIdlePrompt).empty());
  // An identifier without a prompt gives an empty text.
  EXPECT_EQ(f.frame.statusPrompt(40000), u"");
}

TEST(Prompts, RussianUsesTheProgramsOwnTexts) {
  Frame f;
  f.ctx.language.switchTo(lang::Russian, &f.frame.menu(), f.log);
  std::u16string expected;
  for (const auto& r : lang::promptTable(lang::Russian))
    if (r.command == CmdConnect) expected = std::u16string(r.text);
  // Without a row for the command both sides could be empty and the comparison would prove
  // nothing.
  ASSERT_FALSE(expected.empty());
  // If the text has no line feed, find() returns npos, which is larger than the size, so min()
  // takes the whole text.
  EXPECT_EQ(f.frame.statusPrompt(CmdConnect), expected.substr(0, std::min(expected.find(u'\n'), expected.size())));
}

}  // namespace
}  // namespace korva::app
