#include "korva/app/port_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "korva/test_support.h"

using namespace korva;
using namespace korva::app;
namespace fs = std::filesystem;

namespace {

void touch(const fs::path& p) {
  fs::create_directories(p.parent_path());
  std::ofstream(p).put('\0');
}

// /dev and /sys/class/tty as a test tree: two USB adapters, one with a by-id link, an ACM
// device, and two ttyS of which only ttyS1 has a UART.
struct FakeDevices {
  test::TempDir root;
  fs::path dev = root / "dev", tty = root / "tty";
  FakeDevices() {
    for (const char* name : {"ttyUSB10", "ttyUSB2", "ttyACM0", "ttyS0", "ttyS1", "ttyUSBx", "tty0"}) touch(dev / name);
    fs::create_directories(dev / "serial" / "by-id");
    fs::create_symlink("../../ttyUSB10", dev / "serial" / "by-id" / "usb-FTDI_A1-if00-port0");
    touch(tty / "ttyS0" / "type");
    std::ofstream(tty / "ttyS0" / "type") << "0\n";
    std::ofstream(tty / "ttyS1" / "type") << "4\n";
  }
};

Profile profile(std::string_view text) {
  return Profile::parse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

}  // namespace

TEST(PortTable, DetectsSerialDevicesInAStableOrder) {
  FakeDevices f;
  const std::vector<std::string> expected = {
      (f.dev / "serial/by-id/usb-FTDI_A1-if00-port0").string(),  // its ttyUSB10 is not listed again
      (f.dev / "ttyUSB2").string(),
      (f.dev / "ttyACM0").string(),
      (f.dev / "ttyS1").string(),
  };
  EXPECT_EQ(detectSerialDevices(f.dev, f.tty), expected);
  EXPECT_TRUE(detectSerialDevices(f.root / "none", f.tty).empty());
}

TEST(PortTable, FileEntriesWinAndDetectedDevicesFillTheRest) {
  const std::vector<std::string> detected = {"/dev/ttyUSB0", "/dev/ttyUSB1", "/dev/ttyS0"};
  const PortTable none = buildPortTable(nullptr, detected);
  EXPECT_EQ(none.device(0), "/dev/ttyUSB0");
  EXPECT_EQ(none.device(2), "/dev/ttyS0");
  EXPECT_EQ(none.device(3), kDemoDevice);
  EXPECT_EQ(none.device(4), "");
  EXPECT_EQ(none.device(9), "");
  EXPECT_EQ(none.device(-1), "");

  const Profile file = profile("[PORTS]\ncom2 = /dev/ttyUSB1\nCOM9 = /dev/pts/7\nCOM3 =\n");
  const PortTable t = buildPortTable(&file, detected);
  EXPECT_EQ(t.device(0), "/dev/ttyUSB0");
  EXPECT_EQ(t.device(1), "/dev/ttyUSB1");
  EXPECT_EQ(t.device(2), "/dev/ttyS0");  // an empty entry leaves the number to the detected devices
  EXPECT_EQ(t.device(3), kDemoDevice);
  EXPECT_EQ(t.device(4), "");
  EXPECT_EQ(t.device(8), "/dev/pts/7");
}

TEST(PortTable, LongDevicePathsAreKept) {
  const std::string path = "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_0123456789abcdef-if00-port0";
  ASSERT_GT(path.size(), Profile::kMaxValue);
  const Profile file = profile("[PORTS]\nCOM1 = " + path + "\n");
  EXPECT_EQ(buildPortTable(&file, {}).device(0), path);
}

TEST(PortTable, DemoTakesTheFirstNumberLeftAfterTheDevices) {
  const PortTable empty = buildPortTable(nullptr, {});
  EXPECT_EQ(empty.device(0), kDemoDevice);
  EXPECT_EQ(empty.device(1), "");

  // Real devices, detected or named, come first.
  EXPECT_EQ(buildPortTable(nullptr, {"/dev/ttyUSB0"}).device(1), kDemoDevice);
  const Profile named = profile("[PORTS]\nCOM1 = /dev/ttyUSB3\n");
  EXPECT_EQ(buildPortTable(&named, {"/dev/ttyS0"}).device(2), kDemoDevice);

  // Named on a number of its own, it stays there and is not added again.
  const Profile demo = profile("[PORTS]\nCOM3 = demo\n");
  const PortTable d = buildPortTable(&demo, {"/dev/ttyUSB0"});
  EXPECT_EQ(d.device(0), "/dev/ttyUSB0");
  EXPECT_EQ(d.device(2), kDemoDevice);
  EXPECT_EQ(std::count(d.devices.begin(), d.devices.end(), std::string(kDemoDevice)), 1);

  // Every number named: nothing is taken from the user.
  std::string full = "[PORTS]\n";
  for (int i = 1; i <= kSerialPorts; ++i) full += "COM" + std::to_string(i) + " = /dev/ttyUSB" + std::to_string(i) + "\n";
  const Profile all = profile(full);
  const PortTable f = buildPortTable(&all, {});
  EXPECT_EQ(std::count(f.devices.begin(), f.devices.end(), std::string(kDemoDevice)), 0);
}
