#include "korva/series/series_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "korva/le.h"
#include "korva/series/layout_recognition.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series {

namespace {

// Room before the chunk for the bytes left over from the last one: less than the most
// fill() is asked for.
constexpr std::size_t kFront = 4096;
static_assert(kHeaderImageSize <= kFront);
// Room past the data for the fixed-size scan copy of readNextScan.
constexpr std::size_t kSlack = sizeof(SeriesReader::raw);
// What advanceFinite checks at a time.
constexpr std::size_t kSlice = 16 << 10;
// Page-aligned chunks at page-aligned file offsets make the kernel's copy the fastest.
constexpr std::align_val_t kAlign{4096};

std::uint64_t fileOffsetAt(const SeriesReader& r, std::size_t i) { return r.bufferFileOffset + (i - r.bufferFirst); }

void resetBuffer(SeriesReader& r, std::uint64_t fileOffset) {
  r.bufferFirst = r.bufferBegin = r.bufferEnd = r.fastEnd = 0;
  r.bufferFileOffset = fileOffset;
  r.fileEnded = false;
}

bool seekTo(SeriesReader& r, std::uint64_t offset) {
  // A rewind into what is still buffered (small files, ReadFirstScan) costs nothing.
  if (offset >= r.bufferFileOffset && offset <= fileOffsetAt(r, r.bufferEnd)) {
    r.bufferBegin = r.bufferFirst + static_cast<std::size_t>(offset - r.bufferFileOffset);
    return true;
  }
  resetBuffer(r, offset);
  return r.input.seek(offset);
}

// All exponent bits set: infinite or not a number.
bool notFinite(std::uint32_t bits) { return (bits & 0x7F800000u) == 0x7F800000u; }

// How many of the `words` values at p are finite, counted up to the first that is not:
// in blocks the compiler vectorises, wider where the processor allows.
[[gnu::target_clones("avx2", "sse4.1", "default")]] std::size_t finiteWords(const std::uint8_t* p, std::size_t words) {
  constexpr std::size_t kBlock = 64;
  std::size_t i = 0;
  for (; i + kBlock <= words; i += kBlock) {
    // Without the sign, a value that is not finite is the largest: and/max, which vectorise.
    std::uint32_t largest = 0;
    for (std::size_t j = 0; j < kBlock; ++j) {
      std::uint32_t w;
      std::memcpy(&w, p + 4 * (i + j), 4);
      largest = std::max(largest, w & 0x7FFFFFFFu);
    }
    if (largest >= 0x7F800000u) break;
  }
  for (; i < words; ++i) {
    std::uint32_t w;
    std::memcpy(&w, p + 4 * i, 4);
    if (notFinite(w)) break;
  }
  return i;
}

// Moves finiteUpTo over the next slice of buffered data and stops at the first value that
// is not finite. A slice at a time, so the scans are taken while the check has left them
// in the first-level cache.
void advanceFinite(SeriesReader& r) {
  if constexpr (std::endian::native != std::endian::little) return;  // convertScan checks each value
  if (r.layout == Layout::DosOldest || r.finiteStopped) return;
  const std::uint64_t start = r.bufferFileOffset, end = fileOffsetAt(r, r.bufferEnd);
  if (r.finiteUpTo < start || r.finiteUpTo >= end) return;
  const std::uint8_t* p = r.buffer.get() + r.bufferFirst + (r.finiteUpTo - start);
  const std::size_t words = static_cast<std::size_t>(std::min<std::uint64_t>(end - r.finiteUpTo, kSlice)) / 4;
  const std::size_t finite = finiteWords(p, words);
  r.finiteStopped = finite < words;
  r.finiteUpTo += 4 * finite;
}

// Where the inline path of readNextScan has to stop: the end of the buffered data or of
// the data known finite.
void updateFastEnd(SeriesReader& r) {
  r.fastEnd = 0;
  if (r.scanLimit == 0 || r.finiteUpTo < r.bufferFileOffset) return;
  r.fastEnd = static_cast<std::size_t>(
      std::min<std::uint64_t>(r.bufferEnd, r.bufferFirst + (r.finiteUpTo - r.bufferFileOffset)));
}

// Marks the scan just copied to raw as held, finite when all data up to here is.
void holdRawScan(SeriesReader& r) {
  r.haveScan = true;
  const bool finite = std::endian::native == std::endian::little && r.layout != Layout::DosOldest &&
                      fileOffsetAt(r, r.bufferBegin) <= r.finiteUpTo;
  r.scan = finite ? r.raw.data() : nullptr;
}

// The leftover room, then room for a chunk or for the most fill() is asked for when the
// chunk is smaller, then the slack.
std::size_t bufferSize(const SeriesReader& r) { return kFront + std::max(r.bufferChunk, kFront) + kSlack; }

// Makes at least `need` (at most kFront) bytes available unless the file ends first;
// returns what is available. A read error counts as the end of the file; `error` tells
// them apart where it matters.
std::size_t fill(SeriesReader& r, std::size_t need, bool* error = nullptr) {
  std::size_t have = r.bufferEnd - r.bufferBegin;
  if (have >= need || r.fileEnded) return have;
  if (!r.buffer) {
    // Zeroed, so the bytes a fixed-size copy takes past the data are never undefined.
    r.bufferChunk = std::max(r.chunk, std::size_t{1});
    r.buffer.reset(static_cast<std::uint8_t*>(::operator new(bufferSize(r), kAlign)));
    std::memset(r.buffer.get(), 0, bufferSize(r));
  }
  // The last scan may still point at bytes about to be moved or overwritten.
  if (r.scan && r.scan != r.raw.data()) {
    std::memcpy(r.raw.data(), r.scan, r.scanBytes);
    r.scan = r.raw.data();
  }
  std::uint8_t* b = r.buffer.get();
  const std::uint64_t offset = fileOffsetAt(r, r.bufferBegin);
  std::memmove(b + kFront - have, b + r.bufferBegin, have);
  r.bufferFirst = r.bufferBegin = kFront - have;
  r.bufferEnd = kFront;
  r.bufferFileOffset = offset;
  while (r.bufferEnd - r.bufferBegin < need) {
    const std::size_t room = kFront + std::max(r.bufferChunk, kFront) - r.bufferEnd;
    long long n = r.input.read(std::span<std::uint8_t>(b + r.bufferEnd, std::min(r.bufferChunk, room)));
    if (n <= 0) {
      if (n < 0 && error) *error = true;
      r.fileEnded = true;
      break;
    }
    r.bufferEnd += static_cast<std::size_t>(n);
  }
  advanceFinite(r);
  updateFastEnd(r);
  return r.bufferEnd - r.bufferBegin;
}

const std::uint8_t* take(SeriesReader& r, std::size_t n) {
  if (fill(r, n) < n) return nullptr;
  const std::uint8_t* p = r.buffer.get() + r.bufferBegin;
  r.bufferBegin += n;
  return p;
}

// Reads the start of the file into the header image; false on a read error.
bool readHeaderImage(SeriesReader& r) {
  r.image.fill(0);
  bool error = false;
  if (!seekTo(r, 0)) return false;
  std::size_t n = std::min(fill(r, kHeaderImageSize, &error), kHeaderImageSize);
  std::memcpy(r.image.data(), r.buffer.get() + r.bufferBegin, n);
  r.imageLength = n;
  return !error;
}

// Bytes a layout's header occupies for n channels; a file shorter than that has a
// truncated header. With n = 0: the general part alone.
std::size_t headerSize(Layout layout, int n) {
  switch (layout) {
    case Layout::DosOldest: return n == 0 ? 4 : static_cast<std::size_t>(layouts::oldestDataOffset(n));
    case Layout::Dos5: return layouts::kDos5ChannelBase + layouts::kDos5ChannelSize * n;
    case Layout::Win2: return layouts::kWin2ChannelBase + layouts::kWin2ChannelSize * n;
    case Layout::Win34: return layouts::version4HeaderLength(n);
    case Layout::Current: break;
  }
  return currentHeaderLength(n);
}

void log(SeriesReader& r, std::u16string_view line) {
  if (r.log) r.log->log(line);
}

// What every layout but the two DOS ones share after normalisation.
int finishWindowsLayout(SeriesReader& r) {
  SeriesHeader& h = r.header;
  if (h.channelCount < 1 || h.channelCount > kMaxChannels) return kCodeChannelCount;
  r.channelCount = h.channelCount;
  r.scanCount = h.scanCount;
  if (r.scanCount & 0x80000000u) r.scanCount += 65536u;  // wraps modulo 2^32
  for (int i = 0; i < r.channelCount; ++i) {
    ChannelRecord& c = h.channels[i];
    if (c.letter == u'1' && (c.numberFlags & kDifferenceBit)) {
      c.letter = u'd';
      c.numberFlags &= static_cast<std::uint8_t>(~kDifferenceBit);
    }
  }
  return kCodeOk;
}

}  // namespace

std::filesystem::path seriesFilePath(const std::filesystem::path& directory, std::u16string_view name) {
  std::u16string file(name);
  if (file.find(u".MWF") == std::u16string::npos && file.find(u".mwf") == std::u16string::npos) file += u".MWF";
  return directory / std::filesystem::path(toUtf8(file));
}

void SeriesReader::AlignedDelete::operator()(std::uint8_t* p) const { ::operator delete(p, kAlign); }

void SeriesInput::close() {
  file_.close();
  bytes_ = {};
  inMemory_ = false;
  position_ = 0;
}

long long SeriesInput::read(std::span<std::uint8_t> out) {
  if (!inMemory_) return file_.read(out);
  const std::size_t n = std::min(out.size(), bytes_.size() - position_);
  std::copy_n(bytes_.begin() + static_cast<std::ptrdiff_t>(position_), n, out.begin());
  position_ += n;
  return static_cast<long long>(n);
}

bool SeriesInput::seek(std::uint64_t offset) {
  if (!inMemory_) return file_.seek(offset);
  // As a file: a position past the end reads nothing.
  position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, bytes_.size()));
  return true;
}

void closeSeries(SeriesReader& r) {
  r.input.close();
  r.haveScan = false;
  r.scan = nullptr;
  r.scanLimit = 0;
  resetBuffer(r, 0);
}

int openSeriesImage(SeriesReader& r) {
  r.scanLimit = 0;
  r.fastEnd = 0;
  layouts::Image image(r.image);
  LayoutDecision d = recognizeLayout(image);
  r.trace = d.trace;
  if (d.code != kCodeOk) {
    for (const auto& line : d.trace) log(r, line);
    return d.code;
  }
  if (d.versionPReadAsQ) r.image[4] = 'Q';
  r.layout = d.layout;
  log(r, layoutTraceLine(d.layout));
  for (const auto& line : d.trace) log(r, line);

  if (r.imageLength < headerSize(d.layout, 0)) return kCodeCannotReadHeader;
  int code = kCodeOk;
  switch (d.layout) {
    case Layout::DosOldest:
      code = layouts::decodeOldest(image, r.imageLength, r.header);
      r.channelCount = r.header.channelCount;
      r.scanCount = 0;
      break;
    case Layout::Dos5:
      r.header = layouts::decodeDos5(image);
      // The reader holds 24 channels; a DOS 5 count outside 1-24 would overrun it.
      if (r.header.channelCount < 1 || r.header.channelCount > kMaxChannels) code = kCodeChannelCount;
      r.channelCount = r.header.channelCount;
      r.scanCount = r.header.scanCount;
      break;
    case Layout::Win2:
      r.header = layouts::decodeWin2(image);
      code = finishWindowsLayout(r);
      break;
    case Layout::Win34:
      r.header = layouts::decodeWin34(image);
      code = finishWindowsLayout(r);
      break;
    case Layout::Current:
      r.header = decodeSeriesHeader(image);
      code = finishWindowsLayout(r);
      break;
  }
  if (code != kCodeOk) return code;
  if (r.imageLength < headerSize(d.layout, r.channelCount)) return kCodeCannotReadHeader;

  // Records past the channel count are not part of the file.
  for (int i = r.channelCount; i < kMaxChannels; ++i) r.header.channels[i] = ChannelRecord{};
  r.dataOffset = r.layout == Layout::DosOldest ? layouts::oldestDataOffset(r.channelCount) : r.header.headerLength;
  for (int i = 0; i < kMaxChannels; ++i) {
    // A divisor of 0 (never written by this system, but found in foreign files) is taken
    // as 1: a value in every scan.
    std::uint16_t d = i < r.channelCount ? r.header.channels[i].scanDivisor : 1;
    r.divisors[i] = r.layout == Layout::DosOldest || d == 0 ? 1 : d;
  }
  r.scanBytes = 4 * static_cast<std::size_t>(r.channelCount);
  const bool wholeScans = r.layout != Layout::DosOldest && std::all_of(r.divisors.begin(), r.divisors.begin() + r.channelCount,
                                                                       [](auto d) { return d == 1; });
  r.finiteUpTo = r.dataOffset;
  r.finiteStopped = false;
  if (r.input.isOpen() && !seekTo(r, r.dataOffset)) return kCodeCannotReadHeader;
  advanceFinite(r);
  if (wholeScans) r.scanLimit = r.scanCount == 0 ? UINT32_MAX : r.scanCount;
  updateFastEnd(r);
  return kCodeOk;
}

namespace {

int openInput(SeriesReader& r) {
  int code = readHeaderImage(r) ? openSeriesImage(r) : kCodeCannotReadHeader;
  if (code != kCodeOk) {
    closeSeries(r);
    r.channelCount = 0;
  }
  return code;
}

}  // namespace

int openSeries(SeriesReader& r, const std::filesystem::path& path) {
  closeSeries(r);
  r.path = path;
  r.channelCount = 0;
  if (!r.input.openFile(path)) return kCodeCannotOpen;
  return openInput(r);
}

int openSeriesBytes(SeriesReader& r, std::span<const std::uint8_t> bytes) {
  closeSeries(r);
  r.path.clear();
  r.channelCount = 0;
  r.input.openBytes(bytes);
  return openInput(r);
}

int readFirstScan(SeriesReader& r) {
  r.haveScan = false;
  r.scan = nullptr;
  if (!r.input.isOpen() || !readHeaderImage(r) || openSeriesImage(r) != kCodeOk) return 0;
  std::size_t bytes = 4 * static_cast<std::size_t>(r.channelCount);
  std::size_t available = std::min(fill(r, bytes), bytes);
  if (available < bytes) {
    r.bufferBegin += available;
    return static_cast<int>(available);
  }
  std::memcpy(r.raw.data(), take(r, bytes), bytes);
  holdRawScan(r);
  return static_cast<int>(bytes);
}

int detail::readNextScanSlow(SeriesReader& r, std::uint32_t k) {
  const int n = r.channelCount;
  const std::size_t all = 4 * static_cast<std::size_t>(n);
  if (fileOffsetAt(r, r.bufferBegin) + all > r.finiteUpTo) {
    advanceFinite(r);
    updateFastEnd(r);
    if (takesInline(r, k)) return readNextScan(r, k);
  }
  r.haveScan = false;
  r.scan = nullptr;
  if (fill(r, 1) == 0) return 0;
  if (r.layout == Layout::DosOldest) {
    const std::uint8_t* p = take(r, all);
    if (!p) return 0;
    if (p[0] == 0xFF && p[1] == 0xFF && p[2] == 0xFF && p[3] == 0xFF) return 0;
    std::memcpy(r.raw.data(), p, all);
    holdRawScan(r);
    return static_cast<int>(all);
  }
  if (r.scanCount != 0 && k > r.scanCount) return 0;
  // Which channels scan k holds; a scan cut short by the end of the file is no scan.
  std::uint32_t present = 0;
  std::size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    std::uint16_t d = r.divisors[i];
    if (d == 1 || k % d == 1) {
      present |= 1u << i;
      bytes += 4;
    }
  }
  const std::uint8_t* p = take(r, bytes);
  if (!p) return 0;
  if (bytes == all) {
    std::memcpy(r.raw.data(), p, all);
  } else {
    for (int i = 0; i < n; ++i) {
      if (present & (1u << i)) {
        std::memcpy(r.raw.data() + 4 * i, p, 4);
        p += 4;
      }
    }
  }
  holdRawScan(r);
  return static_cast<int>(all);
}

int detail::convertScanSlow(SeriesReader& r) {
  if (!r.haveScan) return 2;
  const int n = r.channelCount;
  std::span<const std::uint8_t> raw(r.raw);
  if (r.layout == Layout::DosOldest) {
    std::uint16_t decimals = le::u16(raw, 2);
    if (decimals == 0xFFFF) return 2;
    if (static_cast<std::int16_t>(decimals) > 10) return 1;
    for (int i = 0; i < n; ++i) {
      r.values[i] = layouts::oldestSlotValue(raw.subspan(4 * i, 4));
      if (!std::isfinite(r.values[i])) return 1;
    }
    return 0;
  }
  for (int i = 0; i < n; ++i) {
    r.values[i] = le::f32(raw, 4 * static_cast<std::size_t>(i));
    if (!std::isfinite(r.values[i])) return 1;
  }
  return 0;
}

std::size_t readData(SeriesReader& r, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t have = fill(r, 1);
    if (have == 0) break;
    std::size_t n = std::min(have, out.size() - done);
    std::memcpy(out.data() + done, r.buffer.get() + r.bufferBegin, n);
    r.bufferBegin += n;
    done += n;
  }
  return done;
}

std::u16string channelDesignationOf(const SeriesReader& r, int i) {
  const ChannelRecord& c = r.header.channels[i];
  bool dos = r.layout == Layout::DosOldest || r.layout == Layout::Dos5;
  return channelDesignation(c.letter, c.numberFlags, dos);
}

std::optional<std::u16string> formatChannelLabel(const SeriesReader& r, int i, bool withUnit) {
  if (i < 0 || i >= r.channelCount) return std::nullopt;
  std::u16string label = channelDesignationOf(r, i);
  if (withUnit) {
    std::u16string unit;
    bool show = false;
    switch (r.layout) {
      case Layout::DosOldest: break;  // no units
      case Layout::Dos5:
        show = layouts::dos5UnitNumber(layouts::Image(r.image), i) != 0 && !r.header.channels[i].unit.empty();
        unit = r.header.channels[i].unit;
        break;
      default:
        unit = r.header.channels[i].unit;
        show = unit.size() < 11;
        break;
    }
    if (show) label += u"(" + unit + u")";
  }
  // 14 characters with the closing blank.
  if (label.size() > 13) label.resize(13);
  label += u' ';
  return label;
}

int buildChannelList(SeriesReader& r, const std::filesystem::path& path, bool oldFormatNames, std::u16string& list) {
  list.clear();
  int code = openSeries(r, path);
  if (code == kCodeOk) {
    bool old = r.layout != Layout::Current;
    for (int i = 0; i < r.channelCount; ++i) {
      const ChannelRecord& c = r.header.channels[i];
      char16_t letter = c.letter;
      if (letter == u'N' && (!old || oldFormatNames)) letter = u'n';
      if (letter == u'P' && oldFormatNames) letter = u'p';
      list.push_back(letter);
      std::u16string digits;
      unsigned number = c.numberFlags & kNumberMask;
      do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + number % 10));
        number /= 10;
      } while (number != 0);
      digits[0] = static_cast<char16_t>(digits[0] | (c.numberFlags & (kPrefixBit | kDifferenceBit)));
      list += digits;
    }
  }
  list.push_back(u'\0');
  closeSeries(r);
  return code;
}

std::u16string formatRecordingDate(const SeriesReader& r) {
  RecordingDate d = r.header.date;
  if (r.layout == Layout::DosOldest || d.day >= 32) {
    auto times = fileTimes(r.path);
    d = localRecordingDate(times ? times->creation : 0);
  }
  return format(u"%02d.%02d.%4d  %2d:%02d", d.day, d.month, d.year, d.hour, d.minute);
}

}  // namespace korva::series
