// The reader of measurement files: one current file at a time, read strictly
// sequentially, scan after scan, in whichever of the five layouts it was written.
//
// A pass: openSeries, readFirstScan, then convertScan / readNextScan(k = 2, 3, ...) until
// readNextScan gives 0 or convertScan is not 0; closeSeries at the end. forEachScan runs
// exactly this loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/series/series_header.h"

namespace korva::series {

// The converted values of the last scan read; channels absent from it hold their last value.
using ScanValues = std::array<float, kMaxChannels>;

// Bytes the reader asks of the file at a time: big enough that a pass costs a system call
// per chunk, not per scan; small enough that a chunk is still in the cache when the scans
// are taken from it.
inline constexpr std::size_t kSeriesChunk = 1 << 18;

// Where the reader's bytes come from: the measurement file, opened exclusively, in the real
// program; bytes in memory for tests and fuzzers, which need no temporary file.
class SeriesInput {
 public:
  bool openFile(const std::filesystem::path& path) {
    close();
    return file_.open(path, ExclusiveFile::Mode::Read);
  }
  // The bytes must stay until the input is closed.
  void openBytes(std::span<const std::uint8_t> bytes) {
    close();
    bytes_ = bytes;
    inMemory_ = true;
  }
  bool isOpen() const { return inMemory_ || file_.isOpen(); }
  void close();
  // As ExclusiveFile: the count, 0 at the end, -1 on an error.
  long long read(std::span<std::uint8_t> out);
  bool seek(std::uint64_t offset);

 private:
  ExclusiveFile file_;
  std::span<const std::uint8_t> bytes_;
  bool inMemory_ = false;
  std::size_t position_ = 0;
};

// The reader state. One per process (an AppContext member).
struct SeriesReader {
  explicit SeriesReader(DebugLog* log = nullptr) : log(log) {}
  SeriesReader(const SeriesReader&) = delete;
  SeriesReader& operator=(const SeriesReader&) = delete;

  DebugLog* log;  // receives the layout trace lines; may be null
  std::size_t chunk = kSeriesChunk;  // read size; tests and fuzzers set a few bytes before the first open

  std::filesystem::path path;                            // the open file; empty for bytes in memory
  std::array<std::uint8_t, kHeaderImageSize> image{};    // the header bytes as read (zero past the end)
  std::size_t imageLength = 0;                           // bytes of the image the file held
  SeriesHeader header;                                   // normalised to the current layout
  Layout layout = Layout::Current;
  int channelCount = 0;
  std::uint32_t scanCount = 0;                           // 0: to the end of the file
  std::uint64_t dataOffset = 0;                          // file offset of the first scan
  std::array<std::uint16_t, kMaxChannels> divisors{};    // never 0
  std::array<std::uint8_t, 4 * kMaxChannels> raw{};      // the raw slots of a scan assembled out of line
  ScanValues values{};
  // Not null: the last scan holds every channel, every value of it is finite, and these
  // are its bytes (in the buffer or in raw); convertScan need only copy them.
  const std::uint8_t* scan = nullptr;
  bool haveScan = false;                                 // else: raw holds a scan read in full
  std::size_t scanBytes = 0;                             // 4 x channel count
  // The last scan number for the inline path of readNextScan, which takes only scans that
  // hold every channel (divisors 1, not the oldest layout); 0 turns that path off.
  std::uint32_t scanLimit = 0;
  // Every value of the data below this file offset is finite (checked in bulk as the data
  // is buffered, so convertScan need not look at each value). Stops at the first bad one.
  std::uint64_t finiteUpTo = 0;
  bool finiteStopped = false;
  std::vector<std::u16string> trace;                     // how the layout was decided

  bool oldestLayout() const { return layout == Layout::DosOldest; }
  bool isOpen() const { return input.isOpen(); }

  // --- file and read buffer (used by the reader functions) ---
  // File data is read in whole chunks to a page-aligned spot of the buffer; the bytes left
  // over from the previous chunk sit just before it. The buffer always has raw.size() bytes
  // beyond bufferEnd, so a whole scan is copied with one fixed-size move.
  struct AlignedDelete {
    void operator()(std::uint8_t* p) const;
  };
  SeriesInput input;
  std::unique_ptr<std::uint8_t[], AlignedDelete> buffer;
  std::size_t bufferChunk = 0;          // the chunk the buffer was made for
  std::size_t bufferFirst = 0;          // first buffer byte that holds file data
  std::size_t bufferBegin = 0, bufferEnd = 0;
  std::size_t fastEnd = 0;              // readNextScan takes whole, finite scans up to here inline
  std::uint64_t bufferFileOffset = 0;   // file offset of buffer[bufferFirst]
  bool fileEnded = false;
};

// "<directory>/<name>.MWF", the name taken as it is when it already contains ".MWF"/".mwf".
std::filesystem::path seriesFilePath(const std::filesystem::path& directory, std::u16string_view name);

// Opens the file for reading with no sharing, reads the header, recognises the layout and
// positions the file at the first scan. 0, or 40 (cannot open), 41 (header cannot be read),
// 77 (channel count outside 1-24), 127 (unknown version mark). On failure the file is closed.
int openSeries(SeriesReader& reader, const std::filesystem::path& path);
// The same on bytes in memory, which must stay until closeSeries (40 never comes).
int openSeriesBytes(SeriesReader& reader, std::span<const std::uint8_t> bytes);
// The same on the header image already in the reader (no open).
int openSeriesImage(SeriesReader& reader);
void closeSeries(SeriesReader& reader);

// Restarts the pass and reads scan 1; returns the bytes read (4 x channel count, less when
// the file holds no complete first scan).
int readFirstScan(SeriesReader& reader);
namespace detail {
int readNextScanSlow(SeriesReader& reader, std::uint32_t k);
int convertScanSlow(SeriesReader& reader);
// Copies `bytes` rounded up to 32 in fixed-size moves: both ends have the room (96-byte
// slots, buffer slack).
static_assert(4 * kMaxChannels == 96);
inline void copyBlocks(void* to, const void* from, std::size_t bytes) {
  auto* t = static_cast<std::uint8_t*>(to);
  auto* f = static_cast<const std::uint8_t*>(from);
  std::memcpy(t, f, 32);
  if (bytes > 32) {
    std::memcpy(t + 32, f + 32, 32);
    if (bytes > 64) std::memcpy(t + 64, f + 64, 32);
  }
}
// Whether scan k is whole, finite and buffered: then readNextScan needs no call.
// k - 1 < scanLimit keeps k = 0 off the inline path.
inline bool takesInline(const SeriesReader& r, std::uint32_t k) {
  return k - 1u < r.scanLimit && r.bufferBegin + r.scanBytes <= r.fastEnd;
}
}  // namespace detail

// Every consumer calls the next two once per scan: the common case (whole scans of float
// values) is inline, straight out of the read buffer; everything else is out of line.

// Reads scan k (k >= 2); 4 x channel count, or 0 at the end of the series.
inline int readNextScan(SeriesReader& r, std::uint32_t k) {
  if (detail::takesInline(r, k)) [[likely]] {
    r.scan = r.buffer.get() + r.bufferBegin;
    r.bufferBegin += r.scanBytes;
    return static_cast<int>(r.scanBytes);
  }
  return detail::readNextScanSlow(r, k);
}

// 0 valid, 1 invalid value, 2 end marker (or no scan read).
inline int convertScan(SeriesReader& r) {
  if (r.scan) [[likely]] {
    detail::copyBlocks(r.values.data(), r.scan, r.scanBytes);
    return 0;
  }
  return detail::convertScanSlow(r);
}

// The whole pass. `scan(k, values)` gets k and the values of each valid scan and returns
// false to stop. Returns the number of scans delivered; `stopReason` gets the convertScan
// result that ended the pass (0 when the data or the callback ended it). The file is left
// open. A template, so the per-scan call inlines into the caller's loop.
template <class Scan>
std::uint32_t forEachScan(SeriesReader& r, Scan&& scan, int* stopReason = nullptr) {
  std::uint32_t delivered = 0;
  int stop = 0;
  if (readFirstScan(r) == 4 * r.channelCount) {
    for (std::uint32_t k = 1;; ++k) {
      if (k > 1 && readNextScan(r, k) == 0) break;
      if ((stop = convertScan(r)) != 0) break;
      ++delivered;
      if (!scan(k, static_cast<const ScanValues&>(r.values))) break;
      if (k == UINT32_MAX) break;
    }
  }
  if (stopReason) *stopReason = stop;
  return delivered;
}

// Raw bytes of the data area from the current position, for readers of their own
// (TDM export, linking). Returns the count, 0 at the end.
std::size_t readData(SeriesReader& reader, std::span<std::uint8_t> out);

// Designation, "(" unit ")" when asked for and the unit has fewer than 11 characters, and
// one blank; at most 14 characters. nullopt when i is not a channel of the file.
std::optional<std::u16string> formatChannelLabel(const SeriesReader& reader, int i, bool withUnit);
// The designation of channel i in the file's own layout (prefix character, AA channels).
std::u16string channelDesignationOf(const SeriesReader& reader, int i);

// Opens the file, builds its channel list text (NUL-terminated) and closes it again.
// `oldFormatNames` is the option "Use old format files for software ...".
int buildChannelList(SeriesReader& reader, const std::filesystem::path& path, bool oldFormatNames,
                     std::u16string& list);

// "%02d.%02d.%4d  %2d:%02d" from the header, or from the file's creation time when the
// header holds no date (oldest layout, day 32 or more).
std::u16string formatRecordingDate(const SeriesReader& reader);

}  // namespace korva::series
