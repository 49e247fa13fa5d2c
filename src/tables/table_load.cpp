/*
 * Loads a measurement file into a flat array of floats, one row per kept scan or group of scans:
 * the time in milliseconds, then one value per column. The column formulas are compiled once
 * against the file's channels, and the room needed is estimated and checked against the memory
 * limit before data is read. A single pass then evaluates each scan, averages groups if smoothing
 * is on, drops rows outside the time window and appends the rest.
 */
#include "korva/tables/table_load.h"

#include <algorithm>
#include <new>

#include "korva/files.h"
#include "korva/presentation/formula.h"

namespace korva::tables {
namespace {

using namespace korva::presentation;

bool currentStyle(series::Layout l) { return l != series::Layout::DosOldest && l != series::Layout::Dos5; }

// Scan times and the clipping window in whole microseconds, so a window edge that a scan
// meets exactly (999.9 ms of 100 us steps) is never lost to rounding.
struct Clipping {
  bool on = false;
  long long from = 0, to = 0;
};

Clipping clippingOf(const TableFilter& f) {
  Clipping c;
  if (!f.on || f.options.clipping != 1) return c;
  // A unit other than 1 or 2 counts as milliseconds. The window is widened by 100 us at both ends:
  // 1 to 2 seconds becomes 999900 to 2000100 us. The 64-bit unit makes the products below 64-bit
  // too, so large minute values do not overflow.
  const long long unit = f.options.timeUnit == 1 ? 1000000LL : f.options.timeUnit == 2 ? 60000000LL : 1000LL;
  c.on = true;
  c.from = f.options.start * unit - 100;
  c.to = f.options.stop * unit + 100;
  return c;
}

}  // namespace

int loadTable(series::SeriesReader& reader, const std::filesystem::path& file, const TableDescription& d,
              const TableFilter& filter, bool oldFormatLetters, const TableLoadLimits& limits, TableRows& out) {
  out = TableRows{};
  if (const int rc = series::openSeries(reader, file); rc != 0) return rc;
  // Closes the reader on each return below. It is declared after the open has succeeded, so a
  // failed open does not reach it.
  struct Close {
    series::SeriesReader& r;
    ~Close() { series::closeSeries(r); }
  } close{reader};

  const series::SeriesHeader& header = reader.header;
  std::vector<FormulaChannel> channels(static_cast<std::size_t>(reader.channelCount));
  for (int i = 0; i < reader.channelCount; ++i)
    channels[i] = {header.channels[i].letter, header.channels[i].numberFlags, header.channels[i].unit};
  CompileOptions compile;
  // Win2 is treated apart: it takes loose letters like the DOS layouts, yet gets its units from
  // the channels.
  compile.looseLetters = !currentStyle(reader.layout) || reader.layout == series::Layout::Win2 || oldFormatLetters;
  compile.unitsFromChannels = currentStyle(reader.layout);
  ConstantTable constants;
  const int columns = d.columnCount();
  std::array<FormulaSlot, TableColumns> slots;
  std::array<bool, TableColumns> used{};
  for (int c = 0; c < columns; ++c) {
    const std::u16string& formula = d.columns[static_cast<std::size_t>(c)].formula;
    if (formula.empty()) continue;
    if (compileFormula(formula, channels, compile, constants, slots[static_cast<std::size_t>(c)]) != 0)
      return TableBadFormula;
    used[static_cast<std::size_t>(c)] = true;
  }

  // Room for every scan the file can hold: exact when every scan holds every channel,
  // otherwise a bound; the buffer still grows if the file holds more.
  std::error_code ec;
  const std::uint64_t size = std::filesystem::file_size(file, ec);
  const bool fullScans = std::all_of(reader.divisors.begin(), reader.divisors.begin() + reader.channelCount,
                                     [](std::uint16_t v) { return v == 1; });
  const std::uint64_t scanBytes = 4ull * static_cast<std::uint64_t>(reader.channelCount);
  std::uint64_t scans = 0;
  if (ec) {
    scans = reader.scanCount;
  } else if (fullScans) {
    // A file shorter than its data offset gives 0 instead of wrapping. With 2 channels, 8000 data
    // bytes make 8000 / 8 = 1000 scans.
    scans = (size > reader.dataOffset ? size - reader.dataOffset : 0) / scanBytes;
    if (reader.scanCount != 0) scans = std::min<std::uint64_t>(scans, reader.scanCount);
  } else {
    scans = std::max<std::uint64_t>(size / scanBytes, reader.scanCount);
  }
  const std::uint64_t stride = static_cast<std::uint64_t>(columns) + 1;
  std::uint64_t rows = scans;
  // The extra row covers the rounding down: 1005 scans by 10 reserve 101 rows, of which 100 are
  // filled. Clipping does not lower the estimate.
  if (filter.on && filter.options.smoothing > 0) rows = scans / filter.options.smoothing + 1;
  const std::uint64_t needed = 4ull * stride * rows;
  if (limits.memory < needed) return TableNoSpace;
  out.columnCount = columns;
  try {
    out.values.reserve(static_cast<std::size_t>(stride * rows));
    if (out.values.capacity() != 0) adviseLargePages(out.values.data(), out.values.capacity() * sizeof(float));
  } catch (const std::bad_alloc&) {
    out = TableRows{};
    return TableNoSpace;
  }

  const bool us = header.microseconds();
  const long long stepUs = us ? static_cast<long long>(header.scanInterval) : 1000LL * header.scanInterval;
  const double stepMs = stepUs / 1000.0;
  const Clipping clip = clippingOf(filter);
  const int smoothing = filter.on ? filter.options.smoothing : 0;

  ScanInputs in;
  in.dtMilliseconds = static_cast<float>(stepMs);
  in.constants = &constants;
  std::array<int, TableColumns> direct{};
  // A column that is just one channel is copied straight from the scan, without evaluating its
  // formula. -1 marks the others.
  for (int c = 0; c < columns; ++c) direct[c] = used[c] ? slots[c].directChannel() : -1;
  std::array<float, TableColumns + 1> row{};
  std::array<double, TableColumns> sums{};
  int inGroup = 0;
  float groupTime = 0;
  bool full = false;

  int stop = 0;
  series::forEachScan(
      reader,
      [&](std::uint32_t k1, const series::ScanValues& values) {
        const long long k = static_cast<long long>(k1) - 1;
        // Times are computed from the scan number, not added up step by step, so rounding errors
        // do not build up over a long file.
        const long long timeUs = k * stepUs;
        const float timeMs = static_cast<float>(k * stepMs);
        in.channels = std::span<const float>(values.data(), static_cast<std::size_t>(reader.channelCount));
        in.timeSeconds = static_cast<float>(k * stepMs / 1000.0);
        row[0] = timeMs;
        for (int c = 0; c < columns; ++c) {
          float v = 0;
          if (used[c]) v = direct[c] >= 0 ? values[direct[c]] : slots[c].isTime() ? in.timeSeconds : evaluateSlot(slots[c], in);
          row[c + 1] = v;
        }
        // A group is written when its last scan arrives and carries the time of its first. An
        // incomplete group at the end of the data gives no row.
        if (smoothing > 0) {
          if (inGroup == 0) groupTime = timeMs;
          for (int c = 0; c < columns; ++c) sums[c] += row[c + 1];
          if (++inGroup < smoothing) return true;
          row[0] = groupTime;
          for (int c = 0; c < columns; ++c) row[c + 1] = static_cast<float>(sums[c] / smoothing);
          sums.fill(0);
          inGroup = 0;
        }
        // Clipping comes after smoothing, so groups are counted from the start of the file, not
        // from the window's edge.
        if (clip.on && (timeUs < clip.from || timeUs > clip.to)) return true;
        try {
          out.values.insert(out.values.end(), row.begin(), row.begin() + static_cast<std::ptrdiff_t>(stride));
        } catch (const std::bad_alloc&) {
          // The exception is caught here and turned into a flag, so it does not unwind through the
          // reader's loop; returning false ends the pass.
          full = true;
          return false;
        }
        return true;
      },
      &stop);
  if (full) {
    out = TableRows{};
    return TableNoSpace;
  }
  // On a bad value the rows gathered before it stay in out.
  return stop == 1 ? TableBadValue : 0;
}

}  // namespace korva::tables
