// korvamon-cli identify: connects to an instrument as "Start communication" does and prints
// what it is.
//   identify --rs232 DEVICE [--baud N] [--modem [--connect-string S] [--disconnect-string S]] [--radio] [--json]
//   identify --tcp HOST:PORT --password-file FILE [--json]
//   identify --rs485 DEVICE --max-address N [--json]
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>

#include "cli.h"
#include "json.h"
#include "korva/app/instrument_commands.h"
#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/directories.h"
#include "korva/files.h"
#include "korva/instrument/instrument.h"
#include "korva/text.h"

namespace korva::cli {

namespace {

using namespace korva::instrument;

constexpr std::size_t kPasswordFileLimit = 4096;

// No one to ask: messages are remembered, a countdown dialog runs on its timers in real
// time, and any dialog that waits for a choice is cancelled.
class BatchUserInterface final : public UserInterface {
 public:
  explicit BatchUserInterface(Clock& clock) : clock_(clock) {}
  int messageBox(std::u16string_view text, std::u16string_view, MessageButtons, MessageIcon, int) override {
    std::fprintf(stderr, "korvamon-cli: %s\n", toUtf8(text).c_str());
    return IdCancel;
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

std::optional<std::uint8_t> baudIndex(std::string_view text) {
  const std::string_view rates[] = {"2400", "9600", "19200", "38400", "57600"};
  for (std::size_t i = 0; i < std::size(rates); ++i)
    if (text == rates[i]) return static_cast<std::uint8_t>(i);
  return std::nullopt;
}

std::string designationText(std::u16string_view d) {
  // The last unit is the channel number as a character code.
  if (d.empty()) return {};
  return toUtf8(d.substr(0, d.size() - 1)) + std::to_string(static_cast<int>(d.back()));
}

std::string typeText(std::uint16_t type) {
  if (type == device::LettersRX) return "RX";
  return toUtf8(format(u"0x%04X", type));
}

void printText(const Instrument& in) {
  const DeviceInfo& d = in.device;
  auto line = [](const char* label, const std::string& value) { std::printf("%-17s%s\n", label, value.c_str()); };
  line("Name:", toUtf8(d.name));
  line("Type:", typeText(d.type));
  line("Subtype:", toUtf8(format(u"0x%04X", d.subtype)));
  line("Version:", toUtf8(versionText(d.version)));
  line("Serial number:", std::to_string(d.serialNumber));
  line("Owner:", toUtf8(d.owner));
  line("Max. series:", std::to_string(d.maxSeries));
  line("AD channels:", std::to_string(d.adChannels));
  line("Frequency:", std::to_string(d.frequencyChannels));
  line("DIO channels:", std::to_string(d.dioChannels));
  line("Other channels:", std::to_string(d.otherChannels));
  line("Extended memory:", std::to_string(d.extendedMemory));
  line("Title:", toUtf8(windowTitle(in)));
  for (int i = 0; i < in.bus.instruments; ++i) {
    const Rs485Record& r = in.bus.records[static_cast<std::size_t>(i)];
    std::string channels;
    for (std::size_t s = 0; s < r.designations.size(); ++s)
      if (!r.designations[s].empty())
        channels += " " + designationText(r.designations[s]) + "(" + std::to_string(r.occurrence[s]) + ")";
    std::printf("RS485 address %d: version %s, channels%s\n", r.address, toUtf8(versionText(r.version)).c_str(),
                channels.c_str());
  }
}

void printJson(const Instrument& in) {
  const DeviceInfo& d = in.device;
  JsonWriter j;
  j.beginObject()
      .key("name").value(d.name)
      .key("type").value(d.type)
      .key("subtype").value(d.subtype)
      .key("version").value(versionText(d.version))
      .key("serial").value(d.serialNumber)
      .key("owner").value(d.owner)
      .key("max_series").value(d.maxSeries)
      .key("ad").value(d.adChannels)
      .key("frequency").value(d.frequencyChannels)
      .key("dio").value(d.dioChannels)
      .key("other").value(d.otherChannels)
      .key("extended_memory").value(d.extendedMemory != 0)
      .key("rs485").beginArray();
  for (int i = 0; i < in.bus.instruments; ++i) {
    const Rs485Record& r = in.bus.records[static_cast<std::size_t>(i)];
    j.beginObject().key("address").value(r.address).key("version").value(versionText(r.version));
    j.key("channels").beginArray();
    for (std::size_t s = 0; s < r.designations.size(); ++s)
      if (!r.designations[s].empty())
        j.beginObject().key("designation").value(designationText(r.designations[s]))
            .key("occurrence").value(r.occurrence[s]).endObject();
    j.endArray().endObject();
  }
  j.endArray().endObject();
  std::printf("%s\n", j.str().c_str());
}

int usage() {
  std::fprintf(stderr,
               "usage: korvamon-cli identify (--rs232 DEVICE [--baud N] [--modem [--connect-string S]\n"
               "                             [--disconnect-string S]] [--radio]\n"
               "                             | --tcp HOST:PORT --password-file FILE\n"
               "                             | --rs485 DEVICE --max-address N) [--json]\n");
  return 2;
}

int identify(const std::vector<std::string>& args) {
  RealClock clock;
  BatchUserInterface ui(clock);
  StderrDebugLog log;
  lang::Language language;
  language.switchTo(lang::English, nullptr, log);
  lang::MessageFile messages;
  std::filesystem::path dataDir = dataDirectory();
  messages.load(dataDir, lang::English);
  Instrument in(ui, clock, log, language, messages);
  in.companyName = [&dataDir] { return app::companyName(dataDir); };
  LinkSettings& s = in.link.settings;
  s.interface = 0xFF;
  std::string device;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    bool hasValue = i + 1 < args.size();
    if (a == "--json") {
      json = true;
    } else if (a == "--radio") {
      s.radio = 1;
    } else if (a == "--modem") {
      s.modem = 1;
      if (s.connectString.empty()) s.connectString = u"ATD";
      if (s.disconnectString.empty()) s.disconnectString = u"ATH";
    } else if (!hasValue) {
      return usage();
    } else if (a == "--rs232" || a == "--rs485") {
      s.interface = static_cast<std::uint8_t>(a == "--rs232" ? LinkInterface::Rs232 : LinkInterface::Rs485);
      device = args[++i];
    } else if (a == "--baud") {
      auto index = baudIndex(args[++i]);
      if (!index) return usage();
      s.baud = *index;
    } else if (a == "--connect-string") {
      s.connectString = fromUtf8(args[++i]);
    } else if (a == "--disconnect-string") {
      s.disconnectString = fromUtf8(args[++i]);
    } else if (a == "--max-address") {
      const std::string& v = args[++i];
      unsigned n = 0;
      auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
      if (ec != std::errc() || end != v.data() + v.size() || n < 1 || n > 31) return usage();
      s.highestRs485Address = n;
    } else if (a == "--tcp") {
      const std::string& v = args[++i];
      std::size_t colon = v.rfind(':');
      unsigned port = 0;
      if (colon == std::string::npos || !parseDottedAddress(std::string_view(v).substr(0, colon), s.tcpAddress))
        return usage();
      auto [end, ec] = std::from_chars(v.data() + colon + 1, v.data() + v.size(), port);
      if (ec != std::errc() || end != v.data() + v.size() || port == 0 || port > 65535) return usage();
      s.tcpPort = static_cast<std::uint16_t>(port);
      s.interface = static_cast<std::uint8_t>(LinkInterface::TcpIp);
    } else if (a == "--password-file") {
      // A password is one short line: a longer file is not read beyond what could hold one.
      auto bytes = readFile(args[++i], kPasswordFileLimit);
      if (!bytes) {
        std::fprintf(stderr, "korvamon-cli: cannot read %s\n", args[i].c_str());
        return usage();
      }
      std::string text(bytes->begin(), bytes->end());
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      s.tcpPassword = fromUtf8(text);
    } else {
      return usage();
    }
  }
  if (s.interface > static_cast<std::uint8_t>(LinkInterface::TcpIp)) return usage();
  in.link.devices.portPath = [device](int) { return device; };

  // No one here can choose a type by hand: an instrument that does not say it ends with its message.
  int failure = connectInstrument(in, false, false);
  if (failure != 0) {
    in.link.close();
    return fail(failure);
  }
  if (json)
    printJson(in);
  else
    printText(in);
  disconnectInstrument(in);
  return 0;
}

const CliCommand command("identify",
                         "identify (--rs232 DEV [--baud N] [--modem] [--radio] | --tcp HOST:PORT --password-file F | "
                         "--rs485 DEV --max-address N) [--json]",
                         identify);

}  // namespace

}  // namespace korva::cli
