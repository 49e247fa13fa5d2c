#include "korva/series/series_writer.h"

#include <algorithm>

#include <system_error>

#include "korva/le.h"
#include "korva/text.h"

namespace korva::series {

namespace {
// Scans are collected and written in blocks of this size.
constexpr std::size_t kFlushSize = 1 << 20;
constexpr std::uint64_t kWriteback = 8 << 20;
}  // namespace

SeriesWriter::~SeriesWriter() { close(); }

int SeriesWriter::create(const std::filesystem::path& path, const SeriesHeader& header, Placement placement,
                         TargetLock lock) {
  close();
  if (header.channelCount < 1 || header.channelCount > kMaxChannels) return kCodeChannelCount;
  header_ = header;
  header_.headerLength = currentHeaderLength(header_.channelCount);
  path_ = path;
  scans_ = 0;
  pending_.clear();
  written_ = writebackFrom_ = 0;
  placement_ = placement;
  const bool opened = placement == Placement::Live ? live_.open(path, ExclusiveFile::Mode::Create)
                                                   : output_.open(path, 0644, lock);
  if (!opened) return kCodeCannotOpen;
  auto image = encodeSeriesHeader(header_);
  if (!file().write(std::span<const std::uint8_t>(image.data(), header_.headerLength))) {
    close();
    return kCodeCannotOpen;
  }
  written_ = header_.headerLength;
  return kCodeOk;
}

int SeriesWriter::writeScan(std::uint32_t k, std::span<const float> values) {
  const int n = header_.channelCount;
  if (!file().isOpen() || values.size() < static_cast<std::size_t>(n)) return kCodeCannotOpen;
  // Room for the whole scan at once; the channels absent from it give theirs back.
  std::size_t at = pending_.size();
  pending_.resize(at + 4 * static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::uint16_t d = header_.channels[i].scanDivisor;
    if (k == 1 || d <= 1 || k % d == 1) {
      le::putF32(pending_, at, values[i]);
      at += 4;
    }
  }
  pending_.resize(at);
  ++scans_;
  return pending_.size() >= kFlushSize ? flush() : kCodeOk;
}

int SeriesWriter::writeScans(std::uint32_t first, std::span<const float> values, std::size_t count) {
  const std::size_t n = header_.channelCount;
  if (!file().isOpen() || values.size() < n * count) return kCodeCannotOpen;
  const bool whole = std::all_of(header_.channels.begin(), header_.channels.begin() + static_cast<std::ptrdiff_t>(n),
                                 [](const ChannelRecord& c) { return c.scanDivisor <= 1; });
  if (!whole) {
    for (std::size_t s = 0; s < count; ++s)
      if (int code = writeScan(first + static_cast<std::uint32_t>(s), values.subspan(s * n, n)); code != kCodeOk)
        return code;
    return kCodeOk;
  }
  // Every channel in every scan: the values one after the other.
  std::size_t at = pending_.size();
  pending_.resize(at + 4 * n * count);
  for (std::size_t i = 0; i < n * count; ++i, at += 4) le::putF32(pending_, at, values[i]);
  scans_ += static_cast<std::uint32_t>(count);
  return pending_.size() >= kFlushSize ? flush() : kCodeOk;
}

int SeriesWriter::flush() {
  if (pending_.empty()) return kCodeOk;
  bool ok = file().write(pending_);
  written_ += pending_.size();
  // A recording is made durable block by block: a power cut keeps what was flushed.
  if (ok && placement_ == Placement::Live) ok = live_.sync();
  // A replacing series has the disk write as it goes, so its commit's sync finds little left.
  if (ok && placement_ == Placement::Replace && written_ - writebackFrom_ >= kWriteback) {
    output_.file().startWriteback(writebackFrom_, written_ - writebackFrom_);
    writebackFrom_ = written_;
  }
  pending_.clear();
  return ok ? kCodeOk : kCodeCannotOpen;
}

int SeriesWriter::rewriteHeader() {
  ExclusiveFile& f = file();
  if (!f.isOpen()) return kCodeCannotOpen;
  int code = flush();
  auto image = encodeSeriesHeader(header_);
  auto end = f.size();
  if (!end || !f.seek(0) || !f.write(std::span<const std::uint8_t>(image.data(), header_.headerLength)) ||
      !f.seek(*end))
    return kCodeCannotOpen;
  return code;
}

int SeriesWriter::writeHeaderAndClose() {
  int code = rewriteHeader();
  if (placement_ == Placement::Live) {
    if (live_.isOpen() && !live_.sync() && code == kCodeOk) code = kCodeCannotOpen;
    live_.close();
    return code;
  }
  if (code != kCodeOk) {
    output_.abandon();
    return code;
  }
  return output_.commit() ? kCodeOk : kCodeCannotOpen;
}

void SeriesWriter::close() {
  if (placement_ == Placement::Live) {
    if (!live_.isOpen()) return;
    flush();  // nothing recorded is dropped, even on an abandoned series
    live_.close();
    return;
  }
  pending_.clear();
  output_.abandon();
}

int finishSeries(SeriesWriter& writer, std::uint32_t scanCount, bool write) {
  writer.header().scanCount = scanCount;
  int code = writer.flush();
  if (write) {
    int closed = writer.writeHeaderAndClose();
    if (code == kCodeOk) code = closed;
  }
  return code;
}

int storeChannelRanges(SeriesWriter& writer, const ChannelRanges& ranges) {
  SeriesHeader& h = writer.header();
  if (h.legacyMarker != 0 || h.versionMark == 'Q') return kCodeOk;
  for (int i = 0; i < h.channelCount && i < kMaxChannels; ++i) {
    h.channels[i].minimum = ranges.minimum[i];
    h.channels[i].maximum = ranges.maximum[i];
  }
  h.rangesValid = 1;
  return writer.rewriteHeader();
}

int checkSeriesName(std::u16string& name, const std::filesystem::path& dataDirectory,
                    const SeriesNameQuestions& questions, std::filesystem::path& seriesPath) {
  if (name.size() > 60) return kCodeNameTooLong;
  for (;;) {
    // Path separators and NUL would take the file out of the data directory.
    if (name.empty() || name.find_first_of(std::u16string_view(u".<>/\\\0", 6)) != std::u16string::npos)
      return kCodeBadName;
    std::filesystem::path path = dataDirectory / std::filesystem::path(toUtf8(name + u".MWF"));
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) {
      seriesPath = path;
      return kCodeOk;
    }
    // "Yes" lets the new series replace the file: it stays until the new file takes its name,
    // so a transfer that never gets that far loses nothing.
    if (questions.overwrite && questions.overwrite()) {
      seriesPath = path;
      return kCodeOk;
    }
    if (!questions.otherName) return kCodeNotReplaced;
    std::optional<std::u16string> other = questions.otherName();
    if (!other) return kCodeCancelled;
    std::u16string base = fromUtf8(std::filesystem::path(toUtf8(*other)).filename().string());
    name = base.substr(0, base.find(u'.'));
  }
}

}  // namespace korva::series
