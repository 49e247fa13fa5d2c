// Saving and opening a presentation archive, and an undo step, for a graph of 10,000,000 scans
// with 4 curves (200 MB of loaded values): the encode and decode of the archive image, and the
// snapshot (with its temporary copy of the values) and undo of a smoothing.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/presentation/archive.h"
#include "korva/presentation/undo_ring.h"

namespace {

using namespace korva;
using namespace korva::presentation;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kScans = 10000000;
constexpr int kCurves = 4;

template <typename F>
double bestSeconds(F&& f) {
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t0 = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  Workspace ws;
  PresentationWindow& w = ws.windows[0];
  w.kind = WindowKind::Graph;
  w.graph.curveCount = kCurves;
  w.graph.main.curves = kCurves;
  w.graph.main.values.resize(kScans * (kCurves + 1));
  for (std::size_t k = 0; k < kScans; ++k) {
    float* r = &w.graph.main.values[k * (kCurves + 1)];
    r[0] = static_cast<float>(k) * 0.001f;
    for (int c = 1; c <= kCurves; ++c) r[c] = std::sin(static_cast<float>(k) * 1e-4f * static_cast<float>(c));
  }
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "korvamon_bench_archive";
  std::filesystem::create_directories(dir);
  const std::filesystem::path file = dir / "BENCH.KRW";

  std::vector<std::uint8_t> bytes;
  const double save = bestSeconds([&] {
    bytes = encodeArchive(ws);
    if (!atomicReplace(file, bytes)) std::abort();
  });
  const double open = bestSeconds([&] {
    Workspace back;
    auto read = readFile(file);
    if (!read || decodeArchive(*read, false, {}, back) != 0) std::abort();
  });
  MemoryDebugLog log;
  UndoRing ring(dir, log);
  const double undo = bestSeconds([&] {
    ring.recordCommand(ws, CmdSmooth);
    if (ring.undo(ws) != 0) std::abort();
  });
  std::filesystem::remove_all(dir);
  std::printf("RESULT archive_save_10M_4ch %.3f s\n", save);
  std::printf("RESULT archive_open_10M_4ch %.3f s\n", open);
  std::printf("RESULT undo_snapshot_and_undo_10M_4ch %.3f s\n", undo);
  return 0;
}
