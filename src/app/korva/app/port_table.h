// Serial port numbers "COM1".."COM9" (index 0..8) to device paths: the entries of
// KORVAmon_ports.ini in the configuration directory, the other numbers taken by the serial
// devices present, in a stable order. The entry `demo` is the simulated instrument.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "korva/app/profile.h"

namespace korva::app {

inline constexpr int kSerialPorts = 9;
inline constexpr char kPortTableFile[] = "KORVAmon_ports.ini";
// [PORTS]
// COM1 = /dev/serial/by-id/usb-...
inline constexpr std::u16string_view kPortTableSection = u"PORTS";
// Served by the simulated instrument the program installs, never by a device.
inline constexpr char kDemoDevice[] = "demo";

struct PortTable {
  std::array<std::string, kSerialPorts> devices{};  // empty: no device for that number
  // The device of a port index; empty for an unknown index.
  std::string device(int index) const { return index >= 0 && index < kSerialPorts ? devices[index] : std::string(); }
};

// /dev/serial/by-id/* by name, then ttyUSB*, ttyACM* and ttyS* by number; a device already
// named by one of its by-id links, and a ttyS* without a UART behind it, are left out.
std::vector<std::string> detectSerialDevices(const std::filesystem::path& devRoot = "/dev",
                                             const std::filesystem::path& ttyClassRoot = "/sys/class/tty");

// The numbers the profile names take its paths; the rest take the detected devices not
// named already, in order; `demo` takes the first number left, so a first start can always
// connect to something.
PortTable buildPortTable(const Profile* file, const std::vector<std::string>& detected);

PortTable loadPortTable(const std::filesystem::path& configDir);

}  // namespace korva::app
