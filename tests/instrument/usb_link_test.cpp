/*
 * Takes the USB link from finding instruments on a simulated bus to finished measurement values.
 * UsbBench fills the bus and selects the USB interface; the tests then connect, exchange commands
 * and compare the simulator's command log with what the link reports. Stream tests start a stream,
 * let collect() pass its blocks through a UsbRowConverter, and stop it again; they wait in real
 * time because a separate thread fills the block queue. The ID list parser, the record coders, the
 * converter and the queue are also tested directly, without a link.
 */
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "korva/instrument/device_dialogs.h"
#include "korva/instrument/usb.h"
#include "korva/text.h"
#include "korva/directories.h"
#include "korva/le.h"
#include "korva/sim/usb.h"
#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;
using Bytes = std::vector<std::uint8_t>;

// An Instrument on a simulated USB bus holding `count` instruments.
struct UsbBench : SimBench {
  // Shared with the link, so a test can still set the listing result or read `askedFor` after
  // handing it over.
  std::shared_ptr<sim::SimUsbBus> bus = std::make_shared<sim::SimUsbBus>();
  // Held by pointer because the bus keeps plain addresses of the instruments, which must not move
  // when the vector grows.
  std::vector<std::unique_ptr<sim::SimUsbInstrument>> instruments;

  // Serial numbers count up from SN100 in bus order, so slot 1 is SN101.
  explicit UsbBench(int count = 1, const std::string& product = "Stativa 43 USB") {
    for (int i = 0; i < count; ++i) {
      instruments.push_back(std::make_unique<sim::SimUsbInstrument>(sim::stativa43Long(), clock, product,
                                                                    "SN" + std::to_string(100 + i)));
      bus->present.push_back(instruments.back().get());
    }
    in.link.devices.usbBus = bus;
    use(LinkInterface::Usb);
  }
  // Needs a bench with at least one instrument.
  sim::SimUsbInstrument& first() { return *instruments.front(); }
  // Valid only while the link has a USB transport; without one the pointer is null.
  UsbTransport& usb() { return *in.link.usb(); }
  // Counts from the first command the instrument ever received, including those of connecting.
  // at() throws for a command that never came, which fails the test.
  Bytes commandOf(int i) { return first().stats().commands.at(static_cast<std::size_t>(i)); }
};

TEST(UsbLink, ConnectIdentifiesTheInstrumentOverVendorRequests) {
  UsbBench b;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  EXPECT_EQ(b.shown(), std::vector<int>{});
  EXPECT_EQ(b.in.device.type, device::Stativa43);
  EXPECT_EQ(b.in.device.name, u"Stativa 43");
  // This number comes from identifying the instrument; the SN100 checked below is the serial
  // number given to the simulated USB device. The two are independent.
  EXPECT_EQ(b.in.device.serialNumber, 123456u);
  EXPECT_EQ(b.in.device.owner, u"Korva Test Laboratory");
  EXPECT_EQ(b.in.device.connected, 1);
  EXPECT_EQ(b.usb().deviceCount(), 1);
  EXPECT_EQ(b.usb().serialNumber(0), u"SN100");
  EXPECT_EQ(b.commandOf(0), (Bytes{'V'}));
  // The bus was asked for the default list when no list was configured.
  EXPECT_EQ(b.bus->askedFor, defaultUsbIds());
}

TEST(UsbLink, OpenFailuresAndWhatTheUserHears) {
  struct Case {
    const char* name;
    int instruments;
    std::string product;
    UsbListing listing;
    bool withBus;
    bool silent;
    int result;               // of connectInstrument
    std::vector<int> shown;   // messages
    int slots;
  };
  // A failure returns the number of the message it shows, such as 149 for a missing permission.
  // The silent case shows nothing and returns -1 instead. Of seven instruments six get a slot, and
  // connecting still succeeds.
  const Case cases[] = {
      {"no bus", 1, "Stativa 43 USB", UsbListing::Listed, false, false, 114, {114}, 0},
      {"bus cannot be asked", 1, "Stativa 43 USB", UsbListing::NoBus, true, false, 114, {114}, 0},
      {"instrument not opened", 1, "Stativa 43 USB", UsbListing::OpenFailed, true, false, 114, {114}, 0},
      {"no permission to open it", 1, "Stativa 43 USB", UsbListing::NoPermission, true, false, 149, {149}, 0},
      {"another program holds it", 1, "Stativa 43 USB", UsbListing::Busy, true, false, 150, {150}, 0},
      {"nothing present", 0, "", UsbListing::Listed, true, false, 114, {114}, 0},
      {"nothing present, plug event", 0, "", UsbListing::Listed, true, true, -1, {}, 0},
      // A product string of 2 bytes or fewer: not an instrument, the name stays "???".
      {"no product name", 1, "", UsbListing::Listed, true, false, 114, {114}, 0},
      {"seven instruments", 7, "Stativa 43 USB", UsbListing::Listed, true, false, 0, {}, 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbBench b(c.instruments, c.product);
    b.bus->result = c.listing;
    // Drops only the link's share; the bench keeps its own, so `b.bus` remains usable.
    if (!c.withBus) b.in.link.devices.usbBus.reset();
    EXPECT_EQ(connectInstrument(b.in, c.silent), c.result);
    EXPECT_EQ(b.shown(), c.shown);
    // Some failures may leave no transport at all, which counts as zero slots.
    EXPECT_EQ(b.in.link.usb() ? b.in.link.usb()->deviceCount() : 0, c.slots);
    if (c.result != 0) {
      EXPECT_EQ(b.in.device.connected, 0);
      EXPECT_EQ(b.in.device.name, u"???");
    }
  }
}

TEST(UsbLink, TransactResults) {
  UsbBench b;
  ASSERT_EQ(b.in.link.open(), 0);
  UsbTransport& t = b.usb();
  // An answer of two bytes or more: count + 2, payload from position 1.
  b.in.link.command[0] = 'P';
  // The result 4 stands for two payload bytes, the first of them in `answer[1]`.
  b.in.link.command[1] = 'S';
  b.in.link.command[2] = 'Z';
  EXPECT_EQ(t.transact(3, 500), 4);
  EXPECT_EQ(b.in.link.answer[1], 0);
  // A command the instrument takes and never answers: 0 after the time-out.
  b.in.link.command[0] = 'B';
  // The wait is measured on the virtual clock, so the 300 ms are read from the bench's clock and
  // not from real time.
  const std::uint64_t before = b.clock.ticks();
  EXPECT_EQ(t.transact(1, 300), 0);
  EXPECT_GE(b.clock.ticks() - before, 300u);
  // "CB" answered on the bulk endpoint with a single byte: 1.
  std::uint8_t first = 0xFF;
  // `first` starts as 0xFF so that the 0 expected next can only have been written by the call.
  EXPECT_EQ(t.clearEndpoint(21, first), 1);
  EXPECT_EQ(first, 0);
  // Index 2 because "PSZ" and "B" came before. The link was opened without identifying, so no "V"
  // stands in front of them. The endpoint number 21 travels as the last byte.
  EXPECT_EQ(b.commandOf(2), (Bytes{'C', 'B', 5, 21}));
  // The instrument is gone: not sent twice.
  b.first().gone = true;
  EXPECT_EQ(t.transact(3, 500), NotSent);
  EXPECT_EQ(t.receive(), 0);
}

TEST(UsbLink, TheDeviceListSeesEverySlotOfTheOpenLink) {
  UsbBench b(2);
  EXPECT_EQ(b.in.usbList->deviceCount(), 0);  // no link open: no USB instruments
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  ASSERT_EQ(b.in.usbList->deviceCount(), 2);
  EXPECT_EQ(b.in.usbList->currentSlot(), 0);
  // Remembers the length of the log, so that `commands[before]` is the first command caused by
  // usbDeviceText() and not one from connecting.
  const std::size_t before = b.instruments[1]->stats().commands.size();
  const std::u16string line = usbDeviceText(b.in, 1);
  EXPECT_NE(line.find(u"Stativa 43"), std::u16string::npos) << toUtf8(line);
  EXPECT_NE(line.find(u"(S/N:SN101)"), std::u16string::npos) << toUtf8(line);
  // The second instrument was asked, and the slot is back at the first one.
  ASSERT_GT(b.instruments[1]->stats().commands.size(), before);
  EXPECT_EQ(b.instruments[1]->stats().commands[before], (Bytes{'V'}));
  EXPECT_EQ(b.in.usbList->currentSlot(), 0);
  b.in.usbList->selectSlot(1);
  EXPECT_EQ(b.in.usbList->currentSlot(), 1);
  // A slot out of range is ignored and the selection stays at 1.
  b.in.usbList->selectSlot(2);  // no such slot
  EXPECT_EQ(b.in.usbList->currentSlot(), 1);
  b.in.link.close();
  EXPECT_EQ(b.in.usbList->deviceCount(), 0);
  // After closing, a slot that used to exist gives an empty text instead of its old serial number.
  EXPECT_EQ(b.in.usbList->serialNumber(0), u"");
}

// A pair needs exactly four hex digits on each side, in either case. Comments and CR LF line ends
// are accepted and a repeated pair is kept once. The fourth text shows what is dropped: too few
// digits, letters that are not hex, a fifth digit, and blanks around the numbers. Empty text gives
// an empty list, not the defaults.
TEST(UsbLink, UsbIdListFromTheSettingsFile) {
  struct Case {
    const char* text;
    std::vector<UsbId> ids;
  };
  const Case cases[] = {
      {"1209:4b56\n", {{0x1209, 0x4B56}}},
      {"# instruments\r\n0403:fa10  # the old adapter\r\n1209:4B56\r\n", {{0x0403, 0xFA10}, {0x1209, 0x4B56}}},
      {"1209:4b56\n1209:4b56\n", {{0x1209, 0x4B56}}},
      {"12:34\nzzzz:0001\n1209:4b567\n 1209 : 4b56\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseUsbIds(c.text), c.ids);
  }
}

// A pair added to defaultUsbIds() fails here until the rules file names it in both forms, ATTR for
// the device itself and ATTRS, which in udev also matches parent devices.
TEST(UsbLink, TheUdevRuleOpensEveryDefaultPair) {
  std::ifstream in(dataDirectory() / "udev" / "70-korvamon.rules");
  ASSERT_TRUE(in.good());
  const std::string rule((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  for (UsbId id : defaultUsbIds()) {
    char access[96], ignore[96];
    // The file is searched as plain text, so the digits must match its spelling: four of them in
    // lower case, 0x4B56 as "4b56".
    std::snprintf(access, sizeof access, "ATTR{idVendor}==\"%04x\", ATTR{idProduct}==\"%04x\"", id.vendor, id.product);
    std::snprintf(ignore, sizeof ignore, "ATTRS{idVendor}==\"%04x\", ATTRS{idProduct}==\"%04x\"", id.vendor, id.product);
    EXPECT_NE(rule.find(access), std::string::npos) << access;
    EXPECT_NE(rule.find(ignore), std::string::npos) << ignore;
  }
}

// --- the stream ---

// Takes what the stream brings until it ends or `rows` have come.
std::vector<float> collect(UsbTransport& t, UsbRowConverter& converter, std::size_t rows) {
  std::vector<float> out;
  // Real time, not the bench's virtual clock, because the stream's thread runs in real time. The
  // limit keeps a stream that stalls from hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    // Fetched anew each round, as the transport returns null when it has no stream.
    UsbStream* s = t.stream();
    if (!s) break;
    s->take([&](std::span<const std::uint8_t> block) { converter.convert(block, out); });
    // `out` counts single values, so rows are multiplied by the channels. Blocks are converted
    // whole, so more rows than asked for may come back.
    if (out.size() >= rows * static_cast<std::size_t>(converter.channels())) break;
    // An ended thread is not enough to stop: blocks it queued before ending must still be taken.
    // Asking active() first matters, since a block queued between the two questions would
    // otherwise be missed.
    if (!s->active() && !s->dataReady()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return out;
}

TEST(UsbStream, FastStreamDeliversEveryRowUntilTheInstrumentEndsIt) {
  UsbBench b;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  UsbTransport& t = b.usb();
  t.timing.bulkTimeoutMs = 20;
  t.timing.queueBlocks = 4;  // the thread waits for the consumer now and then
  const std::uint64_t mask = 0xFFF;
  // The row limit makes the instrument end the stream by itself, which the checks after the last
  // row rely on.
  ASSERT_EQ(t.startStream({.mask = mask, .rowLimit = 3000, .intervalMs = 1, .listEntries = 12, .channelTotal = 12}), 0);
  // The expected bytes are "O", the mask in eight bytes, the interval and the row limit in four
  // each, low byte first. The interval of 1 ms goes out as 1000 (E8 03) and the limit of 3000 as
  // B8 0B.
  EXPECT_EQ(b.commandOf(static_cast<int>(b.first().stats().commands.size()) - 1),
            (Bytes{'O', 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0xE8, 0x03, 0, 0, 0xB8, 0x0B, 0, 0}));
  UsbRowConverter converter(mask, UsbCalibration{});
  std::vector<float> rows = collect(t, converter, 3000);
  ASSERT_EQ(rows.size(), 3000u * 12);
  // Channels 8 and 9 both in the mask: 9 has no value of its own on the wire and shows 8's.
  for (std::size_t r = 0; r < 3000; ++r)
    for (int c = 0; c < 12; ++c)
      ASSERT_EQ(rows[r * 12 + static_cast<std::size_t>(c)], sim::SimUsbInstrument::streamValue(r, c == 9 ? 8 : c))
          << "row " << r << " channel " << c;
  ASSERT_NE(t.stream(), nullptr);
  // The instrument's single "B" ended the thread though its run flag was still on.
  EXPECT_TRUE(t.stream()->finishedByInstrument());
  EXPECT_FALSE(t.stream()->active());
  // The stream object outlives its thread and goes away only here, so its end state has to be read
  // before this call.
  t.stopStream();
  EXPECT_EQ(t.stream(), nullptr);
  // One break is counted although the stream had already ended by itself.
  EXPECT_EQ(b.first().stats().breaks, 1);
  // The endpoint was already empty: the first "CB" got its single byte.
  EXPECT_EQ(b.first().stats().clears, 1);
  // The link works on after the stream.
  EXPECT_EQ(identifyInstrument(b.in), 1);
}

TEST(UsbStream, StopEndsAnEndlessStreamWithBreakAndClear) {
  UsbBench b;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  UsbTransport& t = b.usb();
  t.timing.bulkTimeoutMs = 20;
  const std::uint64_t mask = (1u << 8) | (1u << 9) | 1u;  // 8 and 9 share their value
  // No row limit is given, so the stream runs until stopStream().
  ASSERT_EQ(t.startStream({.mask = mask, .intervalMs = 2, .listEntries = 12, .channelTotal = 12}), 0);
  UsbRowConverter converter(mask, UsbCalibration{});
  // Three channels but only two values on the wire, since 9 repeats 8: 2 times 4 bytes. The
  // converter still puts out three values a row.
  EXPECT_EQ(converter.rowBytes(), 8);
  std::vector<float> rows = collect(t, converter, 500);
  t.stopStream();
  EXPECT_EQ(t.stream(), nullptr);
  EXPECT_FALSE(b.first().streaming());
  EXPECT_EQ(b.first().stats().breaks, 1);
  // Only a lower bound, because data still under way when the stream is stopped can call for
  // further clears.
  EXPECT_GE(b.first().stats().clears, 1);
  // collect() may bring more than 500 rows, so the loop checks whatever came. Values stand in
  // rising channel order: 0, 8, 9.
  ASSERT_GE(rows.size(), 500u * 3);
  for (std::size_t r = 0; r < rows.size() / 3; ++r) {
    ASSERT_EQ(rows[3 * r], sim::SimUsbInstrument::streamValue(r, 0)) << r;
    ASSERT_EQ(rows[3 * r + 1], sim::SimUsbInstrument::streamValue(r, 8)) << r;
    ASSERT_EQ(rows[3 * r + 2], rows[3 * r + 1]) << r;
  }
}

TEST(UsbStream, StartRefusals) {
  UsbBench b;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  UsbTransport& t = b.usb();
  // A channel beyond the USB channel list.
  EXPECT_EQ(t.startStream({.mask = 1u << 12, .intervalMs = 1, .listEntries = 12}), -1);
  EXPECT_EQ(t.stream(), nullptr);
  // The instrument does not answer "O": not started.
  b.first().gone = true;
  EXPECT_EQ(t.startStream({.mask = 1, .intervalMs = 1, .listEntries = 12}), -1);
  EXPECT_EQ(t.stream(), nullptr);
}

TEST(UsbStream, UnpluggedDuringTheStreamEndsTheThread) {
  UsbBench b;
  ASSERT_EQ(connectInstrument(b.in, false), 0);
  UsbTransport& t = b.usb();
  t.timing.bulkTimeoutMs = 20;
  ASSERT_EQ(t.startStream({.mask = 3, .intervalMs = 1, .listEntries = 12}), 0);
  b.first().gone = true;
  // Waits in real time for the thread to notice, with an upper bound of 2000 rounds. The stream
  // must not be stopped yet, as `failed()` is read from it next.
  for (int i = 0; i < 2000 && t.stream()->active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(t.stream()->failed());
  t.stopStream();
  EXPECT_EQ(t.stream(), nullptr);
}

// Mask 5 selects channels 0 and 2. With 12 channels it takes two bytes in the "S" command, with 20
// it takes four. The interval of 100 ms is sent as 100 in the first case and as 10 in the second;
// the row limit of 40 follows in both.
TEST(UsbStream, PolledStreamSendsSAndDecodesBcdRows) {
  struct Case {
    const char* name;
    int channelTotal;
    bool extended;
    Bytes command;
  };
  const Case cases[] = {
      {"16 channels, extended identification", 12, true,
       {'S', 0x05, 0x00, 100, 0, 0, 0, 40, 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0}},
      {"20 channels: the high mask word", 20, false,
       {'S', 0x05, 0x00, 0x00, 0x00, 10, 0, 0, 0, 40, 0, 0, 0, 'A', 0, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UsbBench b;
    ASSERT_EQ(connectInstrument(b.in, false), 0);
    // Replaces the channel list after connecting but before the start, so that the instrument has
    // as many channels as the case claims.
    b.first().channels = sim::usbChannels(c.channelTotal);
    UsbTransport& t = b.usb();
    t.timing.pollSleepMs = 1;
    t.timing.pollEvery = 2;
    ASSERT_EQ(t.startStream({.mask = 5, .rowLimit = 40, .intervalMs = 100, .listEntries = c.channelTotal,
                             .channelTotal = c.channelTotal, .extendedIdentification = c.extended}),
              0);
    EXPECT_EQ(b.first().stats().commands.back(), c.command);
    b.first().pace = sim::SimUsbInstrument::Pace::Count;
    // Here the first argument is the number of channels, two for mask 5, and not a mask as in the
    // fast stream. The second is the value format found when connecting.
    UsbRowConverter converter(2, b.in.device.valueFormat);
    std::vector<float> rows = collect(t, converter, 40);
    t.stopStream();
    // 40 rows of two values.
    ASSERT_EQ(rows.size(), 80u);
    for (std::size_t r = 0; r < 40; ++r) {
      EXPECT_FLOAT_EQ(rows[2 * r], static_cast<float>(r % 100)) << r;
      EXPECT_FLOAT_EQ(rows[2 * r + 1], static_cast<float>(r % 100) + 0.5f) << r;
    }
  }
}

// --- conversion ---

std::array<std::uint8_t, 4> word(std::uint32_t w) {
  // Low byte first, as the values come over the wire: 50000 becomes 50 C3 00 00.
  std::array<std::uint8_t, 4> b{};
  le::put32(b, 0, w);
  return b;
}

TEST(UsbConversion, FastValuesByRecordClass) {
  UsbCalibration cal;
  // The first index is the record's `adChannel`, 1 for the analogue records below. Zero kind 0
  // uses the 100, kind 2 the 200 and kind 3 the 1000, each as the reference subtracted from the
  // raw value.
  cal.aka[1][0] = 100;
  cal.akv[1][0] = 200;
  cal.akv[1][2] = 1000;
  auto analogue = [](std::uint8_t zeroKind, std::uint8_t conversion) {
    PkrRecord r;
    r.valueClass = 1;
    r.adChannel = 1;
    r.zeroKind = zeroKind;
    r.conversion = conversion;
    r.zero = 10;
    r.gain = 0.5f;
    r.gain2 = 0.25f;
    r.offset = 3;
    r.secondOffset = 1;
    r.pairs = 2;
    // Each pair is y, then x, so x = 50 gives y = 100 and the table doubles its input.
    r.table[0] = {0, 0};
    r.table[1] = {100, 50};
    return r;
  };
  // Builds the records that are not analogue. The class decides how the raw word is read, and
  // letter, unit and factor how the result is scaled.
  auto letter = [](std::uint8_t cls, char16_t l, float factor, std::u16string unit = u"", std::uint8_t conv = 1) {
    PkrRecord r;
    r.valueClass = cls;
    r.letter = l;
    r.factor = factor;
    r.unit = std::move(unit);
    r.conversion = conv;
    return r;
  };
  struct Case {
    const char* name;
    PkrRecord record;
    std::uint32_t raw;
    float value;
  };
  // The first case gives 150 - 100 - 10 = 40, halved to 20, plus 3 and minus 1: 22. Below the
  // reference the difference is held at 0, giving -3, and 0xFFFF counts as negative and ends there
  // too. With two gains it may go below 0: 900 gives -100 and takes the second gain, and `offset`
  // is left out. The linearised case sends 23 through the table to 46 and leaves out the second
  // offset.
  const Case cases[] = {
      // (raw - reference - zero) * gain + offset - second offset
      {"analogue, AKA", analogue(0, 0), 150, (150 - 100 - 10) * 0.5f + 3 - 1},
      {"analogue, AKV", analogue(2, 0), 250, (250 - 200 - 10) * 0.5f + 3 - 1},
      {"analogue below its reference", analogue(0, 0), 50, (0 - 10) * 0.5f + 3 - 1},
      {"analogue, negative raw", analogue(0, 0), 0xFFFF, (0 - 10) * 0.5f + 3 - 1},
      {"analogue, two gains, above", analogue(3, 0), 1100, (100 - 10) * 0.5f - 1},
      {"analogue, two gains, below", analogue(3, 0), 900, (-100 - 10) * 0.25f - 1},
      {"analogue, linearised", analogue(0, 2), 150, 2 * ((150 - 100 - 10) * 0.5f + 3)},
      {"digital E, bit 0", letter(2, u'E', 0), 1, 1},
      {"digital E, bit 3 only", letter(2, u'E', 0), 8, 0},
      {"digital other, bit 3", letter(2, u'D', 0), 8, 1},
      {"digital other, bit 0 only", letter(2, u'D', 0), 1, 0},
      // 50000 ticks of 20 ns: 1 ms, 1000 Hz.
      {"speed n", letter(3, u'n', 2), 50000, 1000.0f * 60 / 2},
      {"speed n, no factor", letter(3, u'n', 0), 50000, 0},
      {"frequency f, factor 0", letter(3, u'f', 0), 50000, 1000},
      {"frequency v", letter(3, u'v', 4), 50000, 250},
      {"frequency, no period", letter(3, u'v', 4), 0x7FFFFFFF, 0},
      {"counter N in litres", letter(3, u'N', 2, u"l"), 1500, 3},
      {"counter V", letter(3, u'V', 2, u"m3"), 1500, 3000},
      {"flow Q in l/h", letter(3, u'Q', 2, u"l/h"), 50000, 1000.0f / 1000 * 2 * 60},
      {"flow Q linearised", letter(3, u'Q', 2, u"l/h", 0), 50000, 1000},
      {"IEEE single", letter(0, u'x', 0), std::bit_cast<std::uint32_t>(12.375f), 12.375f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto raw = word(c.raw);
    EXPECT_FLOAT_EQ(fastValue(c.record, cal, raw), c.value);
  }
}

// The same record must survive both record sizes. The numbers are all exact in binary, so plain
// equality is right after the trip through bytes.
TEST(UsbConversion, RecordsRoundTripAtTheirSizes) {
  PkrRecord r;
  r.channel = 7;
  r.adChannel = 3;
  r.valueClass = 1;
  r.zeroKind = 2;
  r.conversion = 2;
  r.letter = u'T';
  r.unit = u"\u00B0C";
  r.designation = u"T1";
  r.offset = 1.5f;
  r.factor = -2;
  r.zero = 0.25f;
  r.gain = 3;
  r.gain2 = 4;
  r.secondOffset = 5;
  r.pairs = 3;
  // The last of the three pairs; reading it back shows that the whole used part of the table is
  // stored.
  r.table[2] = {9, 8};
  for (std::size_t size : {kPkrRecordSize, kPkrRecordSizeStativa43}) {
    SCOPED_TRACE(size);
    auto bytes = encodePkr(r, size);
    ASSERT_EQ(bytes.size(), size);
    EXPECT_EQ(bytes[pkr::Class], 1);
    EXPECT_EQ(bytes[pkr::Unit], 0xF8);  // the instrument's degree sign
    PkrRecord back;
    ASSERT_TRUE(decodePkr(bytes, back));
    EXPECT_EQ(back.channel, 7);
    EXPECT_EQ(back.adChannel, 3);
    EXPECT_EQ(back.zeroKind, 2);
    EXPECT_EQ(back.conversion, 2);
    EXPECT_EQ(back.letter, u'T');
    EXPECT_EQ(back.unit, u"\u00B0C");
    EXPECT_EQ(back.designation, u"T1");
    EXPECT_EQ(back.offset, 1.5f);
    EXPECT_EQ(back.factor, -2.0f);
    EXPECT_EQ(back.zero, 0.25f);
    EXPECT_EQ(back.gain2, 4.0f);
    EXPECT_EQ(back.secondOffset, 5.0f);
    EXPECT_EQ(back.pairs, 3);
    EXPECT_EQ(back.table[2].y, 9.0f);
    EXPECT_EQ(back.table[2].x, 8.0f);
  }
  PkrRecord shortOne;
  // A record that is too short is refused by the return value.
  EXPECT_FALSE(decodePkr(std::vector<std::uint8_t>(215), shortOne));
  PktrRecord t{.inputBit = 2, .onText = u"open", .offText = u"closed"}, back;
  auto bytes = encodePktr(t);
  ASSERT_EQ(bytes.size(), kPktrRecordSize);
  ASSERT_TRUE(decodePktr(bytes, back));
  EXPECT_EQ(back.inputBit, 2);
  EXPECT_EQ(back.onText, u"open");
  EXPECT_EQ(back.offText, u"closed");
  EXPECT_FALSE(decodePktr(std::vector<std::uint8_t>(31), back));
}

TEST(UsbConversion, RowsCutByBlocksAreCompletedByTheNext) {
  // Three rows of channels 0 and 2 as IEEE singles; every cut of the bytes into two blocks.
  Bytes wire;
  // Collects the values 0, 2, 10, 12, 20 and 22, which make 24 bytes on the wire.
  std::vector<float> expected;
  for (int r = 0; r < 3; ++r)
    for (int c : {0, 2}) {
      float v = static_cast<float>(r * 10 + c);
      expected.push_back(v);
      auto w = word(std::bit_cast<std::uint32_t>(v));
      wire.insert(wire.end(), w.begin(), w.end());
    }
  // Includes the cuts at 0 and at the very end, where one of the two blocks is empty.
  for (std::size_t cut = 0; cut <= wire.size(); ++cut) {
    SCOPED_TRACE(cut);
    // A new converter for each cut, because it carries the bytes of an unfinished row from one
    // call to the next.
    UsbRowConverter converter(0b101, UsbCalibration{});
    std::vector<float> rows;
    // The result counts completed rows. A cut at byte 12 lies in the middle of the second row: the
    // first call returns 1 and the second returns 2.
    int n = converter.convert(std::span(wire).first(cut), rows);
    n += converter.convert(std::span(wire).subspan(cut), rows);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(rows, expected);
  }
  // "S" mode: 3-byte BCD values, a block of one byte at a time.
  Bytes bcd = {0x10, 0x12, 0x34, 0x10, 0x00, 0x05};  // 123.4 and 0.5 in format 1
  // Two channels of three bytes each, so the row is complete only with the sixth call.
  UsbRowConverter polled(2, 1);
  std::vector<float> rows;
  for (std::uint8_t byte : bcd) polled.convert(std::span(&byte, 1), rows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_FLOAT_EQ(rows[0], 123.4f);
  EXPECT_FLOAT_EQ(rows[1], 0.5f);
}

// The queue holds two blocks. A refused put() leaves it unchanged, and `d` can be offered again
// once pop() has made room.
TEST(UsbStream, QueueHandsBlocksOverInOrderAndRefusesWhenFull) {
  UsbBlockQueue q(2);
  const Bytes a{1, 2}, c{3, 4, 5}, d{6};
  EXPECT_TRUE(q.empty());
  EXPECT_TRUE(q.put(a));
  EXPECT_TRUE(q.put(c));
  EXPECT_FALSE(q.put(d));  // full: the producer waits
  ASSERT_NE(q.front(), nullptr);
  // Only the first `count` bytes of `data` belong to the block, so the comparison stops there.
  // front() leaves the block in the queue until pop().
  EXPECT_EQ(Bytes(q.front()->data.begin(), q.front()->data.begin() + q.front()->count), a);
  q.pop();
  EXPECT_TRUE(q.put(d));
  EXPECT_EQ(Bytes(q.front()->data.begin(), q.front()->data.begin() + q.front()->count), c);
  q.pop();
  EXPECT_EQ(Bytes(q.front()->data.begin(), q.front()->data.begin() + q.front()->count), d);
  q.pop();
  EXPECT_TRUE(q.empty());
  // An empty queue gives null, which a consumer must check before reading a block.
  EXPECT_EQ(q.front(), nullptr);
}

}  // namespace
}  // namespace korva::instrument
