// The program's libusb bus against simulated instruments in a umockdev bed: enumeration by the
// vendor:product list, descriptors, vendor requests, the bulk stream and plug events all go
// through libusb and the kernel's usbdevfs interface as umockdev plays it.
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "korva/debug_log.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/usb.h"
#include "korva/lang/language.h"
#include "korva/sim/usb.h"
#include "korva/sim/usb_bed.h"
#include "korva/text.h"
#include "korva/user_interface.h"

namespace korva {
namespace {

using namespace std::chrono_literals;

// The stranger in the first test shares the vendor number 0x1209 and differs in the product number
// alone, so a match by vendor is not enough to pass.
constexpr UsbId kInstrumentId{0x1209, 0x4B56};

// Each test puts simulated instruments into the bed, makes the bus with startBus() and then works
// through the link of `in`. What the link reports ends up in `ui` and `log`, where the tests read
// it back.
class UsbBedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP() returns from SetUp() and keeps the test body from running, so without the
    // preload library no test goes on to the machine's real USB bus.
    if (!sim::UsbBed::preloaded())
      GTEST_SKIP() << "umockdev's preload library is not loaded (run under umockdev-wrapper): the libusb path is "
                      "not tested here";
    log.setEnabled(true);
    in.link.settings.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Usb);
    // Connecting goes by this list, and the plug test hands the same list to watch().
    in.link.devices.usbIds = {kInstrumentId};
  }
  std::string logText() const {
    std::u16string all;
    for (const auto& line : log.lines) all += line + u"\n";
    return toUtf8(all);
  }
  // The bus is made after the devices are in the bed, as the program starts after plugging in.
  void startBus() { in.link.devices.usbBus = makeSystemUsbBus(); }

  // Goes last: the link's device is closed before its ioctl handler leaves.
  sim::UsbBed bed;
  RealClock clock;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  // Declared after the objects it is given, because members are destroyed in reverse order: the
  // instrument goes while its interface, clock, log and texts still exist.
  instrument::Instrument in{ui, clock, log, language, messages};
};

TEST_F(UsbBedTest, IdentifiesThroughLibusbAndLeavesOtherDevicesAlone) {
  sim::SimUsbInstrument model(sim::stativa43Long(), clock, "Stativa 43 USB", "SN4711");
  sim::SimUsbInstrument stranger(sim::stativa43Long(), clock);
  // The stranger enters the bed first, so taking simply the first device found would pick the
  // wrong one.
  ASSERT_FALSE(bed.add(stranger, {0x1209, 0x0001}).empty());
  ASSERT_FALSE(bed.add(model, kInstrumentId).empty());
  startBus();
  ASSERT_EQ(instrument::connectInstrument(in, false), 0) << logText();
  EXPECT_EQ(in.device.type, instrument::device::Stativa43);
  EXPECT_EQ(in.device.serialNumber, 123456u);
  instrument::UsbTransport* usb = in.link.usb();
  ASSERT_NE(usb, nullptr);
  EXPECT_EQ(usb->deviceCount(), 1);
  // This is the string given to the model above, separate from the number 123456 in in.device.
  EXPECT_EQ(usb->serialNumber(0), u"SN4711");
  EXPECT_EQ(stranger.stats().controlOuts, 0);
  // Asserted rather than expected, since front() on an empty vector is undefined.
  ASSERT_FALSE(model.stats().commands.empty());
  EXPECT_EQ(model.stats().commands.front(), std::vector<std::uint8_t>{'V'});
  EXPECT_NE(in.link.devices.usbBus->versionText().find("libusb"), std::string::npos);
}

TEST_F(UsbBedTest, AnInstrumentAnotherProgramHoldsIsNamedAsSuch) {
  sim::SimUsbInstrument model(sim::stativa43Long(), clock);
  ASSERT_FALSE(bed.add(model, kInstrumentId, true, EBUSY).empty());
  startBus();
  // With false as its second argument the connect reports its failure through the user interface,
  // so the same number appears as the result and as one message. The plug test passes true and
  // expects silence.
  EXPECT_EQ(instrument::connectInstrument(in, false), instrument::UsbBusyMessage);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].number, instrument::UsbBusyMessage);
  EXPECT_EQ(in.device.connected, 0);
  EXPECT_EQ(model.stats().controlOuts, 0);
}

TEST_F(UsbBedTest, FastStreamOverTheBulkEndpointLosesNoRow) {
  sim::SimUsbInstrument model(sim::stativa43Long(), clock);
  ASSERT_FALSE(bed.add(model, kInstrumentId).empty());
  startBus();
  ASSERT_EQ(instrument::connectInstrument(in, false), 0) << logText();
  instrument::UsbTransport& usb = *in.link.usb();
  usb.timing.bulkTimeoutMs = 50;
  const std::uint64_t mask = 0x0FF;
  const std::uint32_t rows = 2000;
  // The mask 0x0FF has eight bits set, hence eight values per row. 2000 rows at an interval of 1
  // ms take nominally about 2 s, so the 60 s below are there to end a hang.
  ASSERT_EQ(usb.startStream({.mask = mask, .rowLimit = rows, .intervalMs = 1, .listEntries = 12}), 0);
  instrument::UsbRowConverter converter(mask, instrument::UsbCalibration{});
  std::vector<float> values;
  const auto until = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < until && usb.stream()) {
    usb.stream()->take([&](std::span<const std::uint8_t> block) { converter.convert(block, values); });
    // An inactive stream may still hold blocks, so the loop ends only when nothing is ready
    // either. Asking active() first matters: a block delivered just before the stream ended is
    // then still seen by dataReady().
    if (!usb.stream()->active() && !usb.stream()->dataReady()) break;
    std::this_thread::sleep_for(2ms);
  }
  // The loop also ends when the stream is gone, so the pointer is checked before it is used.
  // finishedByInstrument() is read before stopStream() ends the stream.
  ASSERT_NE(usb.stream(), nullptr);
  EXPECT_TRUE(usb.stream()->finishedByInstrument());
  usb.stopStream();
  // The size must be right before the values are indexed. They lie row after row: row 3, channel 2
  // is at 3 * 8 + 2 = 26. Comparing each with its own row and channel also finds swapped or
  // repeated rows, which the count alone would miss.
  ASSERT_EQ(values.size(), std::size_t{rows} * 8);
  for (std::size_t r = 0; r < rows; ++r)
    for (int c = 0; c < 8; ++c)
      ASSERT_EQ(values[r * 8 + static_cast<std::size_t>(c)], sim::SimUsbInstrument::streamValue(r, c)) << r;
  // Counted after stopStream(): the whole run, including a stop after the instrument had finished
  // by itself, makes one break and one clear.
  EXPECT_EQ(model.stats().breaks, 1);
  EXPECT_EQ(model.stats().clears, 1);
}

TEST_F(UsbBedTest, PlugEventsReachTheWatcher) {
  sim::SimUsbInstrument model(sim::stativa43Long(), clock);
  startBus();
  // Atomic so that the callback may count on another thread while the test polls here.
  std::atomic<int> arrived{0}, left{0};
  ASSERT_TRUE(in.link.devices.usbBus->watch(in.link.devices.usbIds, [&](UsbPlug plug) {
    (plug == UsbPlug::Arrived ? arrived : left).fetch_add(1);
  }));
  // Nothing present yet: the connect finds nothing and, as a plug event's connect, says nothing.
  EXPECT_EQ(instrument::connectInstrument(in, true), -1);
  EXPECT_TRUE(ui.messages.empty());

  const std::string path = bed.add(model, kInstrumentId);
  ASSERT_FALSE(path.empty());
  // Waits at most 500 * 10 ms = 5 s and goes on as soon as the event is counted.
  for (int i = 0; i < 500 && arrived.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(arrived.load(), 1);
  ASSERT_EQ(instrument::connectInstrument(in, true), 0) << logText();

  bed.remove(path);
  for (int i = 0; i < 500 && left.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(left.load(), 1);
  // The link still belongs to the removed device. It is closed so that the next connect has to
  // search again and, as with the empty bed, returns -1.
  in.link.close();
  EXPECT_EQ(instrument::connectInstrument(in, true), -1);
  // The callback refers to the local counters, so watching ends before they go out of scope.
  in.link.devices.usbBus->unwatch();
}

}  // namespace
}  // namespace korva
