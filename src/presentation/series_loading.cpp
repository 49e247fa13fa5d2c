/*
 * Loads a series file into one flat float buffer of rows, each holding x and then one value per
 * curve. loadSeries compiles the formulas, reserves room for the highest scan count it will
 * accept, then evaluates the scans while chunks of finished rows are folded into ranges and
 * envelopes and joined in order. That reservation lets a worker read rows while later ones are
 * appended. Window ranges are set after the last join, and sorting comes at the end because it has
 * to rebuild the envelopes through prepareForDrawing.
 */
#include "korva/presentation/series_loading.h"

#include <algorithm>
#include <new>
#include <numeric>

#include "korva/files.h"
#include "korva/ordered_work.h"
#include "korva/presentation/formula.h"

namespace korva::presentation {
namespace {

// Headers that carry units and the spelling of their channel letters as written.
bool currentStyle(series::Layout l) { return l != series::Layout::DosOldest && l != series::Layout::Dos5; }

}  // namespace

// Rebuilds the order flag and the envelopes from the stored values. Equal neighbours count as
// ascending; a NaN in x clears the flag because its comparison fails.
void prepareForDrawing(LoadedSeries& s) {
  const std::size_t n = s.records(), stride = s.curves + 1;
  s.xAscending = true;
  for (std::size_t i = 1; i < n && s.xAscending; ++i) s.xAscending = s.values[i * stride] >= s.values[(i - 1) * stride];
  s.pyramids.assign(s.curves, MinMaxPyramid{});
  if (n == 0) return;  // nothing to envelope (and no data pointer to offset)
  // Curve c begins at offset 1 + c, after x, and repeats every stride values: with three curves,
  // curve 1 sits at 2, 6, 10.
  for (int c = 0; c < s.curves; ++c) s.pyramids[c].build(s.values.data() + 1 + c, n, stride);
}

int loadSeries(GraphWindow& w, series::SeriesReader& reader, const std::filesystem::path& file,
               const GraphDescription& d, const LoadOptions& o) {
  if (const int rc = series::openSeries(reader, file); rc != 0) return rc;
  // Closes the reader on every return from here on, early ones included. A failed open has already
  // returned before this guard exists.
  struct Close {
    series::SeriesReader& r;
    ~Close() { series::closeSeries(r); }
  } close{reader};

  // The fixed arrays below have GraphCurves + 1 entries, x plus the curves, so n must not exceed
  // GraphCurves.
  const int n = std::clamp(w.curveCount, 0, GraphCurves);
  const series::SeriesHeader& header = reader.header;
  std::vector<FormulaChannel> channels(reader.channelCount);
  for (int i = 0; i < reader.channelCount; ++i)
    channels[i] = {header.channels[i].letter, header.channels[i].numberFlags, header.channels[i].unit};
  CompileOptions compile;
  compile.looseLetters = !currentStyle(reader.layout) || reader.layout == series::Layout::Win2 || o.oldFormatLetters;
  ConstantTable constants;
  std::array<FormulaSlot, GraphCurves + 1> slots;
  compile.unitsFromChannels = false;
  if (compileFormula(d.xFormula, channels, compile, constants, slots[0]) != 0) return LoadBadFormula;
  compile.unitsFromChannels = currentStyle(reader.layout);
  for (int i = 0; i < n; ++i)
    if (compileFormula(d.curves[i].formula, channels, compile, constants, slots[i + 1]) != 0) return LoadBadFormula;
  for (int i = 0; i < reader.channelCount; ++i) reader.header.channels[i].letter = channels[i].letter;

  // Room for every scan the file can hold. With a value of every channel in every scan that
  // is exact; otherwise scans are shorter and only a bound can be given.
  const std::uint64_t size = std::filesystem::file_size(file);
  const bool fullScans = std::all_of(reader.divisors.begin(), reader.divisors.begin() + reader.channelCount,
                                     [](std::uint16_t d) { return d == 1; });
  std::uint64_t scans = 0;
  if (fullScans) {
    // Four bytes per value: 4008 data bytes and 2 channels give 501 scans, which a header count of
    // 500 lowers to 500. A file shorter than its data offset gives 0 instead of wrapping around.
    scans = (size > reader.dataOffset ? size - reader.dataOffset : 0) / (4ull * reader.channelCount);
    if (reader.scanCount != 0) scans = std::min<std::uint64_t>(scans, reader.scanCount);
  } else {
    scans = size / (3ull * reader.channelCount);
    if (scans < reader.scanCount && reader.layout == series::Layout::Current) scans = reader.scanCount;
  }
  const std::uint64_t needed = 4ull * (n + 1) * scans;
  // Tested before the target is cleared, so a refusal here leaves the window's series as it was; a
  // failed reservation further down leaves it empty.
  if (availableMemory() < needed) return LoadNoSpace;
  LoadedSeries& target = o.overlay ? w.overlay : w.main;
  target = LoadedSeries{};
  target.curves = n;
  try {
    target.values.reserve(static_cast<std::size_t>(needed / 4));
    adviseLargePages(target.values.data(), target.values.capacity() * sizeof(float));
  } catch (const std::bad_alloc&) {
    return LoadNoSpace;
  }
  // An overlay load leaves the window's ranges alone. A main load resets them first, so they stay
  // at their defaults if no scan is read.
  if (!o.overlay) {
    w.xRange = ValueRange{};
    w.ranges.fill(ValueRange{});
  }

  // Milliseconds in both cases: an interval of 500 in a microsecond header becomes 0.5.
  const double dt = header.microseconds() ? header.scanInterval / 1000.0 : double(header.scanInterval);
  const std::size_t capacity = static_cast<std::size_t>(scans);
  std::size_t stored = 0;
  ValueRange ranges[GraphCurves + 1];
  int direct[GraphCurves + 1];
  // Looked up once per slot: an index of 0 or more lets the scan loop copy that channel's value
  // without evaluating a formula.
  for (int i = 0; i <= n; ++i) direct[i] = slots[i].directChannel();
  ScanInputs in;
  in.dtMilliseconds = static_cast<float>(dt);
  in.constants = &constants;
  // The envelopes grow with the values, so drawing needs no second pass over them: each chunk
  // of loaded scans is folded on a worker while the next is read, and joined in order.
  const std::size_t stride = static_cast<std::size_t>(n) + 1;
  target.pyramids.assign(n, MinMaxPyramid(stride));
  constexpr std::size_t block = MinMaxPyramid::BaseBlock;
  // Rounded up to whole base blocks, so no block straddles two chunks: were the block 64, a
  // request for 100 scans would become 128. A request of 0 starts from 32768.
  const std::size_t perChunk = (std::max<std::size_t>(o.chunkScans != 0 ? o.chunkScans : 1u << 15, 1) + block - 1) / block * block;
  struct Fold {
    const float* rows = nullptr;  // `count` rows of `stride` values, in the loaded buffer
    std::size_t count = 0;
    ValueRange ranges[GraphCurves + 1];
    bool ascending = true;
    std::vector<float> mins, maxs;  // per curve, one per whole base block
  };
  // Writes to nothing but its own Fold, so several can run side by side. It checks the x order
  // inside the chunk; the join checks the seam between chunks.
  auto fold = [&](Fold& f) {
    const float* v = f.rows;
    for (int i = 0; i <= n; ++i) f.ranges[i] = ValueRange{};
    f.ascending = true;
    for (std::size_t s = 0; s < f.count; ++s, v += stride) {
      for (int i = 0; i <= n; ++i) {
        f.ranges[i].min = std::min(f.ranges[i].min, v[i]);
        f.ranges[i].max = std::max(f.ranges[i].max, v[i]);
      }
      // The negated >= makes a NaN in x count as out of order, as a plain < would not.
      if (s > 0 && !(v[0] >= *(v - stride))) f.ascending = false;
    }
    // Rows after the last whole block get no entry here; the join appends them one at a time.
    const std::size_t blocks = f.count / block;
    f.mins.resize(blocks * static_cast<std::size_t>(n));
    f.maxs.resize(blocks * static_cast<std::size_t>(n));
    for (int c = 0; c < n; ++c) {
      const float* col = f.rows + 1 + c;
      for (std::size_t b = 0; b < blocks; ++b) {
        const float* at = col + b * block * stride;
        float lo = *at, hi = *at;
        for (std::size_t r = 1; r < block; ++r) {
          lo = std::min(lo, at[r * stride]);
          hi = std::max(hi, at[r * stride]);
        }
        f.mins[static_cast<std::size_t>(c) * blocks + b] = lo;
        f.maxs[static_cast<std::size_t>(c) * blocks + b] = hi;
      }
    }
  };
  std::vector<Fold> folds;
  bool ascending = true;
  bool joinedAny = false;
  float previousX = 0;
  // The first callback folds a chunk, the second joins it. Joining in order matters because the
  // pyramids are appended to and previousX must come from the chunk just before.
  OrderedWork work(
      o.workers, [&](std::size_t slot) { fold(folds[slot]); },
      [&](std::size_t slot) {
        const Fold& f = folds[slot];
        for (int i = 0; i <= n; ++i) {
          ranges[i].min = std::min(ranges[i].min, f.ranges[i].min);
          ranges[i].max = std::max(ranges[i].max, f.ranges[i].max);
        }
        if (joinedAny && !(f.rows[0] >= previousX)) ascending = false;
        ascending = ascending && f.ascending;
        // submit is called with at least one new row, so count - 1 cannot wrap.
        previousX = f.rows[(f.count - 1) * stride];
        joinedAny = true;
        const std::size_t blocks = f.count / block;
        for (int c = 0; c < n; ++c) {
          MinMaxPyramid& pyramid = target.pyramids[c];
          for (std::size_t b = 0; b < blocks; ++b)
            pyramid.appendBlock(f.mins[static_cast<std::size_t>(c) * blocks + b], f.maxs[static_cast<std::size_t>(c) * blocks + b]);
          // Only the last chunk ends inside a block.
          for (std::size_t r = blocks * block; r < f.count; ++r) pyramid.append(f.rows[r * stride + 1 + c]);
        }
        return true;
      });
  // Sized before the first submit, since a later resize could move a Fold that is in use.
  folds.resize(work.slots());
  std::size_t chunkFirst = 0;
  // The buffer has room for every scan (reserved above): appending never moves the rows a
  // worker is folding.
  auto submit = [&] {
    Fold& f = folds[work.fill()];
    f.rows = target.values.data() + chunkFirst * stride;
    f.count = stored - chunkFirst;
    work.submit();
    chunkFirst = stored;
  };
  // Rows are gathered a block at a time and appended together (chunks are whole blocks).
  std::vector<float> staged(block * stride);
  std::size_t inStage = 0;
  auto unstage = [&] {
    target.values.insert(target.values.end(), staged.begin(), staged.begin() + static_cast<std::ptrdiff_t>(inStage * stride));
    stored += inStage;
    inStage = 0;
  };
  series::forEachScan(reader, [&](std::uint32_t k, const series::ScanValues& values) {
    // Staged rows count as well, because they will go into the same reserved buffer.
    if (stored + inStage >= capacity) return false;
    in.channels = std::span<const float>(values.data(), reader.channelCount);
    // Scan 1 falls at time 0; with a dt of 2 ms, scan 501 falls at 1 s.
    in.timeSeconds = static_cast<float>((k - 1) * dt / 1000.0);
    float* row = staged.data() + inStage * stride;
    for (int i = 0; i <= n; ++i)
      row[i] = direct[i] >= 0 ? values[direct[i]] : slots[i].isTime() ? in.timeSeconds : evaluateSlot(slots[i], in);
    if (++inStage == block) {
      unstage();
      if (stored - chunkFirst == perChunk) submit();
    }
    return stored + inStage < capacity;
  });
  unstage();
  if (stored > chunkFirst) submit();
  // Joins still outstanding write ranges, ascending and the pyramids, so none of these may be used
  // before this returns.
  work.finish();
  target.xAscending = ascending;
  for (int i = 0; i < n; ++i) w.curves[i].unit = slots[i + 1].unit;
  if (stored == 0) return LoadNothingRead;

  if (!o.overlay) {
    w.xRange = ranges[0];
    for (int i = 0; i < n; ++i) {
      ValueRange& r = w.ranges[i];
      r = ranges[i + 1];
      // Keeps a flat curve from having no height: a constant 5 gets the range 4.5 to 5.5.
      if (r.max - r.min < 1.0f) {
        r.min -= 0.5f;
        r.max += 0.5f;
      }
    }
    // Curves with the same key letter share the union of their ranges: 0 to 5 and 2 to 9 both
    // become 0 to 9. Letter B is exempt, so its curves keep their own.
    if (o.automaticScaling) {
      for (int i = 0; i < n; ++i) {
        const char16_t letter = curveKey(d.curves[i].formula).letter;
        if (letter == u'B') continue;
        ValueRange shared = w.ranges[i];
        for (int j = 0; j < n; ++j)
          if (curveKey(d.curves[j].formula).letter == letter) {
            shared.min = std::min(shared.min, w.ranges[j].min);
            shared.max = std::max(shared.max, w.ranges[j].max);
          }
        for (int j = 0; j < n; ++j)
          if (curveKey(d.curves[j].formula).letter == letter) w.ranges[j] = shared;
      }
    }
  }
  if (o.sorting && !(d.xFormula.size() > 0 && d.xFormula[0] == u't')) {
    std::vector<std::size_t> order(stored);
    std::iota(order.begin(), order.end(), 0);
    // Sorts row indices by x, then copies whole rows, so each x keeps its curve values. A stable
    // sort leaves scans with equal x in reading order.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return target.values[a * stride] < target.values[b * stride]; });
    std::vector<float> sorted(target.values.size());
    for (std::size_t i = 0; i < stored; ++i)
      std::copy_n(target.values.begin() + order[i] * stride, stride, sorted.begin() + i * stride);
    target.values.swap(sorted);
    prepareForDrawing(target);  // the envelopes follow the new order
  }
  return 0;
}

}  // namespace korva::presentation
