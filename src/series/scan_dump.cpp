/*
 * Turns the scans of an open series into text, one line per scan with tabs between the channel
 * values. forEachScan copies values into a chunk; OrderedWork runs formatChunk on each submitted
 * chunk and passes the text to the caller's write function. After submit a chunk must be left
 * alone until fill hands out its slot again.
 */
#include "korva/series/scan_dump.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "korva/ordered_work.h"
#include "korva/text.h"

namespace korva::series {

namespace {

struct DumpChunk {
  std::size_t count = 0;
  std::vector<float> values;
  std::string text;
};

void formatChunk(DumpChunk& c, std::size_t n) {
  c.text.clear();
  const float* v = c.values.data();
  for (std::size_t s = 0; s < c.count; ++s, v += n) {
    for (std::size_t i = 0; i < n; ++i) {
      if (i > 0) c.text += '\t';
      c.text += shortestFloat(v[i]);
    }
    c.text += '\n';
  }
}

}  // namespace

bool dumpScans(SeriesReader& reader, const std::function<bool(std::string_view)>& write, const DumpChunks& tuning) {
  const std::size_t n = static_cast<std::size_t>(reader.channelCount);
  // Without a scan count from the caller a chunk takes about 32768 values: 24 channels give 1365
  // scans.
  const std::size_t perChunk = tuning.scans != 0 ? tuning.scans : std::max<std::size_t>(1, (1u << 15) / std::max<std::size_t>(n, 1));
  std::vector<DumpChunk> chunks;
  OrderedWork work(
      tuning.workers, [&](std::size_t slot) { formatChunk(chunks[slot], n); },
      [&](std::size_t slot) { return write(chunks[slot].text); });
  // Sized once, before the first fill, so the references handed out by next stay valid.
  chunks.resize(work.slots());
  auto next = [&]() -> DumpChunk& {
    DumpChunk& c = chunks[work.fill()];
    c.count = 0;
    if (c.values.size() < perChunk * n) c.values.resize(perChunk * n);
    return c;
  };
  DumpChunk* c = &next();
  forEachScan(reader, [&](std::uint32_t, const ScanValues& values) {
    std::memcpy(c->values.data() + c->count * n, values.data(), 4 * n);
    if (++c->count < perChunk) return true;
    work.submit();
    if (work.stopped()) return false;
    c = &next();
    return !work.stopped();
  });
  // Sends the partly filled last chunk, which the callback leaves unsubmitted.
  if (c->count > 0 && !work.stopped()) work.submit();
  return work.finish();
}

}  // namespace korva::series
