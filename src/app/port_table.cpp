/*
 * Gives each numbered serial port a device path. Detection lists the links under serial/by-id
 * first and then the ttyUSB, ttyACM and ttyS nodes that those links do not already reach. The
 * table starts with the paths named in the profile file, fills the open numbers with detected
 * devices in the order of detection, and last gives the simulated instrument a free number. Naming
 * has to come before filling, since filling skips the ports and devices already named.
 */
#include "korva/app/port_table.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <system_error>

#include "korva/text.h"

namespace korva::app {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxDevicePath = 4096;

// Devices of one kind ("ttyUSB") in numeric order: ttyUSB2 before ttyUSB10.
std::vector<std::pair<unsigned, std::string>> numbered(const fs::path& devRoot, std::string_view prefix) {
  // The number stands first in the pair, so the default pair order sorts by number and only then
  // by path.
  std::vector<std::pair<unsigned, std::string>> found;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(devRoot, ec)) {
    std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
    unsigned number = 0;
    auto [end, err] = std::from_chars(name.data() + prefix.size(), name.data() + name.size(), number);
    // The whole rest of the name must be a number: ttyS4 gives 4, while ttyS4a and ttySAC0 are
    // left out.
    if (err != std::errc() || end != name.data() + name.size()) continue;
    found.emplace_back(number, entry.path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// The kernel lists ttyS0..ttyS31 whether or not a UART is there; type 0 means none.
bool hasUart(const fs::path& ttyClassRoot, const std::string& name) {
  std::ifstream in(ttyClassRoot / name / "type");
  int type = -1;
  // A type file that is missing or holds no number counts as a UART, so the device is listed
  // rather than hidden.
  if (!(in >> type)) return true;
  return type != 0;
}

}  // namespace

std::vector<std::string> detectSerialDevices(const fs::path& devRoot, const fs::path& ttyClassRoot) {
  std::vector<std::string> devices;
  std::vector<fs::path> linkedTargets;
  std::error_code ec;
  std::vector<fs::path> byId;
  for (const auto& entry : fs::directory_iterator(devRoot / "serial" / "by-id", ec)) byId.push_back(entry.path());
  std::sort(byId.begin(), byId.end());
  for (const fs::path& link : byId) {
    devices.push_back(link.string());
    // Links and nodes are both resolved before they are compared, so a device reached by a link is
    // not listed again under its tty name.
    linkedTargets.push_back(fs::weakly_canonical(link, ec));
  }
  for (std::string_view prefix : {"ttyUSB", "ttyACM", "ttyS"}) {
    for (auto& [number, path] : numbered(devRoot, prefix)) {
      (void)number;
      if (std::find(linkedTargets.begin(), linkedTargets.end(), fs::weakly_canonical(path, ec)) != linkedTargets.end()) continue;
      if (prefix == "ttyS" && !hasUart(ttyClassRoot, fs::path(path).filename().string())) continue;
      devices.push_back(path);
    }
  }
  return devices;
}

PortTable buildPortTable(const Profile* file, const std::vector<std::string>& detected) {
  PortTable table;
  std::array<bool, kSerialPorts> named{};
  if (file) {
    for (int i = 0; i < kSerialPorts; ++i) {
      if (auto path = file->value(kPortTableSection, format(u"COM%d", i + 1), kMaxDevicePath); path && !path->empty()) {
        table.devices[i] = toUtf8(*path);
        named[i] = true;
      }
    }
  }
  // The iterator only moves forward, so a detected entry fills at most one port. With COM2 named
  // as /dev/ttyUSB0 and ttyUSB0 and ttyUSB1 detected, COM1 skips ttyUSB0 and takes ttyUSB1.
  auto next = detected.begin();
  for (int i = 0; i < kSerialPorts; ++i) {
    if (named[i]) continue;
    while (next != detected.end() && std::find(table.devices.begin(), table.devices.end(), *next) != table.devices.end()) ++next;
    if (next == detected.end()) break;
    table.devices[i] = *next++;
  }
  // The simulated instrument takes the first number left after the real devices, so it can be
  // chosen on every machine; a table named full keeps it out.
  if (std::find(table.devices.begin(), table.devices.end(), kDemoDevice) == table.devices.end()) {
    auto free = std::find_if(table.devices.begin(), table.devices.end(), [](const std::string& d) { return d.empty(); });
    if (free != table.devices.end()) *free = kDemoDevice;
  }
  return table;
}

PortTable loadPortTable(const fs::path& configDir) {
  auto file = Profile::load(configDir / kPortTableFile);
  return buildPortTable(file ? &*file : nullptr, detectSerialDevices());
}

}  // namespace korva::app
