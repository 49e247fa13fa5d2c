// korvamon-cli identify: connects to an instrument as "Start communication" does and prints
// what it is.
//   identify --rs232 DEVICE [--baud N] [--modem [--connect-string S] [--disconnect-string S]] [--radio] [--json]
//   identify --tcp HOST:PORT --password-file FILE [--json]
//   identify --rs485 DEVICE --max-address N [--json]
//   identify --usb [--json]
#include <cstdio>
#include <string>

#include "cli.h"
#include "connection_args.h"
#include "json.h"

namespace korva::cli {

namespace {

using namespace korva::instrument;

// Writes the channel number out in digits: the units 'A', 'D' and the code 3 become "AD3".
// Converted as it stands, the last unit would come out as a control character. An empty
// designation gives an empty string, which also keeps back() off an empty view.
std::string designationText(std::u16string_view d) {
  // The last unit is the channel number as a character code.
  if (d.empty()) return {};
  return toUtf8(d.substr(0, d.size() - 1)) + std::to_string(static_cast<int>(d.back()));
}

// One type is shown by its letters, the others as four hexadecimal digits, so 0x12 reads "0x0012".
// The JSON output gives the plain number instead.
std::string typeText(std::uint16_t type) {
  if (type == device::LettersRX) return "RX";
  return toUtf8(format(u"0x%04X", type));
}

void printText(const Instrument& in) {
  const DeviceInfo& d = in.device;
  // Labels are padded to 17 columns, one more than the longest, "Extended memory:" with 16
  // characters, so a blank always precedes the value.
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
  // bus.instruments says how many records are in use. At zero no RS485 line is printed.
  for (int i = 0; i < in.bus.instruments; ++i) {
    const Rs485Record& r = in.bus.records[static_cast<std::size_t>(i)];
    std::string channels;
    // The index s pairs a designation with its occurrence. Empty slots are skipped without closing
    // the gap, so the pairs stay matched; one channel reads " AD3(1)".
    for (std::size_t s = 0; s < r.designations.size(); ++s)
      if (!r.designations[s].empty())
        channels += " " + designationText(r.designations[s]) + "(" + std::to_string(r.occurrence[s]) + ")";
    std::printf("RS485 address %d: version %s, channels%s\n", r.address, toUtf8(versionText(r.version)).c_str(),
                channels.c_str());
  }
}

// Gives the same device data as printText() for programs to read: the type stays a number and the
// extended memory becomes true or false. The "rs485" array is written even when it is empty, so a
// reader can rely on the key.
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
  // The array and the outer object opened above stay open through this loop and are closed after
  // it, innermost first.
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

// Returns the failure status itself instead of calling fail(), so a wrong command line gives the
// usage text without an "error N" line.
int usage() {
  std::fprintf(stderr, "usage: korvamon-cli identify %s [--json]\n", kConnectionUsage);
  return 2;
}

// Collects the connection from the arguments into the session, connects, prints in the chosen form
// and disconnects. --json may stand anywhere between the connection options.
int identify(const std::vector<std::string>& args) {
  InstrumentSession session;
  bool json = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
      continue;
    }
    // The index goes along because an option such as --baud has its value in the next argument,
    // which this loop must not take for an option.
    if (takeConnectionArg(args, i, session) != ArgResult::Taken) return usage();
  }
  // Arguments that were each accepted may still not add up to a connection, so this is asked once
  // all are read.
  if (!session.ready()) return usage();
  Instrument& in = session.in;
  // No one here can choose a type by hand: an instrument that does not say it ends with its message.
  int failure = connectInstrument(in, false, false);
  if (failure != 0) {
    // A failed connect may leave the link open, so it is closed here; the successful path ends
    // with disconnectInstrument() instead.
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
                         "identify (--demo | --rs232 DEV [--baud N] [--modem] [--radio] | --tcp HOST:PORT --password-file F | "
                         "--rs485 DEV --max-address N | --usb) [--json]",
                         identify);

}  // namespace

}  // namespace korva::cli
