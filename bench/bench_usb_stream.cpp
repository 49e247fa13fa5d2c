// The fast USB online stream at 1 ms × 12 channels in real time: the simulated instrument
// delivers its rows on the bulk endpoint as the clock brings them, the stream thread reads
// them into its queue, and this thread (as the online window's 50 ms timer does) takes the
// blocks and converts them into rows. Counts the rows lost and the CPU the process spends,
// the simulated instrument included, per second of stream.
//   KORVAMON_BENCH_USB_SECONDS (default 60): the length of the stream.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/usb.h"
#include "korva/lang/language.h"
#include "korva/sim/usb.h"
#include "korva/user_interface.h"

namespace {

double cpuSeconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

}  // namespace

int main() {
  using namespace korva;
  const char* env = std::getenv("KORVAMON_BENCH_USB_SECONDS");
  const int seconds = env && std::atoi(env) > 0 ? std::atoi(env) : 60;
  const std::uint32_t rows = static_cast<std::uint32_t>(seconds) * 1000;
  constexpr int kChannels = 12;

  RealClock clock;
  ScriptedUserInterface ui;
  StderrDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  instrument::Instrument in{ui, clock, log, language, messages};
  sim::SimUsbInstrument model(sim::stativa43Long(), clock);
  model.pace = sim::SimUsbInstrument::Pace::RealTime;
  auto bus = std::make_shared<sim::SimUsbBus>();
  bus->present.push_back(&model);
  in.link.devices.usbBus = bus;
  in.link.settings.interface = static_cast<std::uint8_t>(instrument::LinkInterface::Usb);
  if (instrument::connectInstrument(in, false) != 0) {
    std::fprintf(stderr, "bench_usb_stream: no instrument\n");
    return 1;
  }
  instrument::UsbTransport& usb = *in.link.usb();
  const std::uint64_t mask = (std::uint64_t{1} << kChannels) - 1;
  // Channels 8 and 9 share their value on the wire: 11 values a row.
  instrument::UsbRowConverter converter(mask, instrument::UsbCalibration{});
  std::vector<float> values;
  values.reserve(static_cast<std::size_t>(rows) * kChannels);

  const double cpu0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double ui0 = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const auto wall0 = std::chrono::steady_clock::now();
  if (usb.startStream({.mask = mask, .rowLimit = rows, .intervalMs = 1, .listEntries = kChannels}) != 0) {
    std::fprintf(stderr, "bench_usb_stream: the stream did not start\n");
    return 1;
  }
  const auto give = wall0 + std::chrono::seconds(seconds + 30);
  while (usb.stream() && std::chrono::steady_clock::now() < give) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    usb.stream()->take([&](std::span<const std::uint8_t> block) { converter.convert(block, values); });
    if (!usb.stream()->active() && !usb.stream()->dataReady()) break;
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const double cpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - cpu0;
  const double uiCpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - ui0;
  const std::uint64_t waits = usb.stream() ? usb.stream()->fullWaits() : 0;
  usb.stopStream();

  std::uint64_t good = 0;
  const std::size_t got = values.size() / kChannels;
  for (std::size_t r = 0; r < got; ++r) {
    bool same = true;
    for (int c = 0; c < kChannels; ++c)
      same = same && values[r * kChannels + static_cast<std::size_t>(c)] ==
                         sim::SimUsbInstrument::streamValue(r, c == 9 ? 8 : c);
    if (same) ++good;
  }
  std::printf("RESULT usb_stream_seconds %.1f s\n", wall);
  std::printf("RESULT usb_stream_rows %zu rows\n", got);
  std::printf("RESULT usb_stream_rows_lost %llu rows\n", static_cast<unsigned long long>(rows - good));
  std::printf("RESULT usb_stream_queue_full_waits %llu waits\n", static_cast<unsigned long long>(waits));
  std::printf("RESULT usb_stream_ui_thread_cpu %.2f %%\n", 100 * uiCpu / wall);
  std::printf("RESULT usb_stream_process_cpu %.2f %%\n", 100 * cpu / wall);
  std::printf("RATIO usb_stream_rows_lost %llu goal <= 0\n", static_cast<unsigned long long>(rows - good));
  std::printf("RATIO usb_stream_process_cpu %.2f goal <= 10\n", 100 * cpu / wall);
  return good == rows ? 0 : 1;
}
