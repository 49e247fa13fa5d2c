// The instrument connection on the korvamon-cli command line, shared by identify, readout and
// online:
//   --demo  (the simulated instrument of the program's "demo" port; also --rs232 demo)
//   --rs232 DEVICE [--baud N] [--modem [--connect-string S] [--disconnect-string S]] [--radio]
//   --tcp HOST:PORT --password-file FILE
//   --rs485 DEVICE --max-address N
//   --usb (the instruments of KORVAmon_usb.ini, else the default list)
// and the user interface of a run without anyone to ask.
#pragma once

#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "korva/app/instrument_commands.h"
#include "korva/app/port_table.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/files.h"
#include "korva/instrument/instrument.h"
#include "korva/sim/demo.h"
#include "korva/usb.h"
#include "korva/text.h"

namespace korva::cli {

// No one to ask: messages are remembered, a countdown dialog runs on its timers in real
// time, and any dialog that waits for a choice is cancelled (a question is answered "no").
class BatchUserInterface final : public UserInterface {
 public:
  explicit BatchUserInterface(Clock& clock) : clock_(clock) {}
  int messageBox(std::u16string_view text, std::u16string_view, MessageButtons buttons, MessageIcon,
                 int number) override {
    // A numbered message is said as the failures are, once.
    if (number > 0) report(number, toUtf8(text));
    else std::fprintf(stderr, "korvamon-cli: %s\n", toUtf8(text).c_str());
    return buttons == MessageButtons::YesNo ? IdNo : IdCancel;
  }
  void beep() override {}
  void setCursor(CursorShape) override {}
  int runDialog(const DialogTemplate& templ, DialogProcedure& procedure) override {
    ScriptedDialog dialog(templ, procedure);
    if (!dialog.start()) return dialog.result();
    for (int round = 0; !dialog.ended() && !dialog.timers().empty() && round < 1000; ++round) {
      auto [timer, ms] = *dialog.timers().begin();
      clock_.sleep(static_cast<std::uint32_t>(ms));
      dialog.fireTimer(timer);
    }
    return dialog.ended() ? dialog.result() : IdCancel;
  }
  std::optional<std::filesystem::path> chooseFile(const FileRequest&) override { return std::nullopt; }
  void showHelp(int, int) override {}

 private:
  Clock& clock_;
};

// Everything a run against an instrument needs, made as the program makes it.
struct InstrumentSession {
  RealClock clock;
  // The device "demo" is the simulated instrument, in this process, as in the program.
  sim::DemoLine demo{clock, app::kDemoDevice};
  BatchUserInterface ui{clock};
  StderrDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  std::filesystem::path dataDir = dataDirectory();
  instrument::Instrument in{ui, clock, log, language, messages};
  std::string device;

  InstrumentSession() {
    language.switchTo(lang::English, nullptr, log);
    messages.load(dataDir, lang::English);
    in.companyName = [this] { return app::companyName(dataDir); };
    in.link.settings.interface = 0xFF;
    in.link.devices.serialPort = [this] { return demo.makePort(makeSystemSerialPort); };
  }
  // After the arguments: false when no connection was named.
  bool ready() {
    if (in.link.settings.interface > static_cast<std::uint8_t>(instrument::LinkInterface::TcpIp)) return false;
    in.link.devices.portPath = [d = device](int) { return d; };
    return true;
  }
};

enum class ArgResult { NotMine, Taken, Bad };

// Takes args[i] (and its value) when it is a connection flag.
inline ArgResult takeConnectionArg(const std::vector<std::string>& args, std::size_t& i, InstrumentSession& session) {
  using instrument::LinkInterface;
  instrument::LinkSettings& s = session.in.link.settings;
  const std::string& a = args[i];
  if (a == "--demo") {
    s.interface = static_cast<std::uint8_t>(LinkInterface::Rs232);
    session.device = app::kDemoDevice;
    return ArgResult::Taken;
  }
  if (a == "--radio") {
    s.radio = 1;
    return ArgResult::Taken;
  }
  if (a == "--usb") {
    s.interface = static_cast<std::uint8_t>(LinkInterface::Usb);
    session.in.link.devices.usbBus = makeSystemUsbBus();
    session.in.link.devices.usbIds = app::loadUsbIds(configurationDirectory());
    return ArgResult::Taken;
  }
  if (a == "--modem") {
    s.modem = 1;
    if (s.connectString.empty()) s.connectString = u"ATD";
    if (s.disconnectString.empty()) s.disconnectString = u"ATH";
    return ArgResult::Taken;
  }
  static const std::string_view valued[] = {"--rs232", "--rs485", "--baud", "--connect-string",
                                            "--disconnect-string", "--max-address", "--tcp", "--password-file"};
  if (std::find(std::begin(valued), std::end(valued), a) == std::end(valued)) return ArgResult::NotMine;
  if (i + 1 >= args.size()) return ArgResult::Bad;
  const std::string& v = args[++i];
  if (a == "--rs232" || a == "--rs485") {
    s.interface = static_cast<std::uint8_t>(a == "--rs232" ? LinkInterface::Rs232 : LinkInterface::Rs485);
    session.device = v;
  } else if (a == "--baud") {
    const std::string_view rates[] = {"2400", "9600", "19200", "38400", "57600"};
    auto at = std::find(std::begin(rates), std::end(rates), v);
    if (at == std::end(rates)) return ArgResult::Bad;
    s.baud = static_cast<std::uint8_t>(at - std::begin(rates));
  } else if (a == "--connect-string") {
    s.connectString = fromUtf8(v);
  } else if (a == "--disconnect-string") {
    s.disconnectString = fromUtf8(v);
  } else if (a == "--max-address") {
    unsigned n = 0;
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 31) return ArgResult::Bad;
    s.highestRs485Address = n;
  } else if (a == "--tcp") {
    std::size_t colon = v.rfind(':');
    unsigned port = 0;
    if (colon == std::string::npos || !instrument::parseDottedAddress(std::string_view(v).substr(0, colon), s.tcpAddress))
      return ArgResult::Bad;
    auto [end, ec] = std::from_chars(v.data() + colon + 1, v.data() + v.size(), port);
    if (ec != std::errc() || end != v.data() + v.size() || port == 0 || port > 65535) return ArgResult::Bad;
    s.tcpPort = static_cast<std::uint16_t>(port);
    s.interface = static_cast<std::uint8_t>(LinkInterface::TcpIp);
  } else {  // --password-file
    // A password is one short line: a longer file is not read beyond what could hold one.
    constexpr std::size_t kPasswordFileLimit = 4096;
    auto bytes = readFile(v, kPasswordFileLimit);
    if (!bytes) {
      std::fprintf(stderr, "korvamon-cli: cannot read %s\n", v.c_str());
      return ArgResult::Bad;
    }
    std::string text(bytes->begin(), bytes->end());
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    s.tcpPassword = fromUtf8(text);
  }
  return ArgResult::Taken;
}

inline constexpr const char* kConnectionUsage =
    "(--demo | --rs232 DEVICE [--baud N] [--modem [--connect-string S] [--disconnect-string S]] [--radio]\n"
    "   | --tcp HOST:PORT --password-file FILE | --rs485 DEVICE --max-address N | --usb)";

}  // namespace korva::cli
