// The memory read-out against the simulator on a virtual clock, with the instrument's answers
// leaving at the line's speed: the payload rate achieved, as a share of the line's bit rate,
// shows what the protocol's own waits (command frame, acknowledgement, answer delay, polling)
// cost. The PC's command frames are taken as instant, so the share is an upper bound.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/lang/language.h"
#include "korva/sim/doubles.h"
#include "korva/sim/instruments.h"
#include "korva/sim/peers.h"
#include "korva/user_interface.h"
#include "bench_report.h"

namespace {

using namespace korva;
using namespace korva::instrument;

struct Run {
  double seconds = 0;       // virtual time of the block transfer
  double payloadBytes = 0;  // row bytes the blocks carried
};

std::map<std::string, Run> runs;

Run readOut(const sim::SimInstrument& family, int series, std::uint32_t baud, std::uint8_t baudIndex) {
  VirtualClock clock;
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  Instrument in(ui, clock, log, language, messages);
  sim::Rs232Peer peer(family);
  peer.lineBaud = baud;
  in.link.devices.portPath = [](int) { return std::string("/dev/ttySIM0"); };
  in.link.devices.serialPort = [&]() -> std::unique_ptr<SerialPort> {
    return std::make_unique<sim::SimSerialPort>(peer, clock);
  };
  in.link.settings.interface = static_cast<std::uint8_t>(LinkInterface::Rs232);
  in.link.settings.baud = baudIndex;
  connectInstrument(in, false);
  ReadoutState state;
  if (!readDirectory(in, state)) std::abort();
  state.selected = series;
  if (readSeriesHeader(in, state) != 0) std::abort();
  const std::filesystem::path path = std::filesystem::temp_directory_path() / "bench_readout.MWF";
  SeriesTransfer transfer(in, state, {});
  if (transfer.create(path, {2026, 1, 1, 0, 0}) != 0) std::abort();
  const std::uint64_t start = clock.ticks();
  while (transfer.step()) {
  }
  Run r;
  r.seconds = static_cast<double>(clock.ticks() - start) / 1000.0;
  r.payloadBytes = static_cast<double>(transfer.rowsDone()) * state.bytesPerRow;
  if (transfer.finish() != 0 || transfer.rowsDone() != state.rows) std::abort();
  std::filesystem::remove(path);
  return r;
}

void BM_Readout(benchmark::State& state, sim::SimInstrument (*family)(), int series, std::uint32_t baud,
                std::uint8_t baudIndex, const char* name) {
  for (auto _ : state) {
    Run r = readOut(family(), series, baud, baudIndex);
    state.SetIterationTime(r.seconds);
    runs[name] = r;
  }
  state.counters["baud"] = baud;
}

BENCHMARK_CAPTURE(BM_Readout, bcd_9600, sim::stativa27Bcd, 1, 9600, 1, "bcd_9600")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Readout, raw_9600, sim::stativa43Long, 1, 9600, 1, "raw_9600")->UseManualTime()->Iterations(1);
BENCHMARK_CAPTURE(BM_Readout, raw_38400, sim::stativa43Long, 1, 38400, 3, "raw_38400")->UseManualTime()->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  korva::benchmarking::MedianReporter report;  // no colour before the RESULT lines
  benchmark::RunSpecifiedBenchmarks(&report);
  benchmark::Shutdown();
  const std::pair<const char*, double> lines[] = {{"bcd_9600", 9600}, {"raw_9600", 9600}, {"raw_38400", 38400}};
  for (const auto& [name, baud] : lines) {
    const Run& r = runs[name];
    if (r.seconds <= 0) continue;
    const double bitsPerSecond = r.payloadBytes * 10 / r.seconds;
    std::printf("RESULT readout_%s %.0f payload bit/s\n", name, bitsPerSecond);
    std::printf("RATIO readout_%s_line_share %.2f goal >= 0.8\n", name, bitsPerSecond / baud);
  }
  return 0;
}
