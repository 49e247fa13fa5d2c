// Writing a measurement series in the current layout: every writer (read-out, online
// recording, text import, upgrades, linking) goes through this contract.
//
//   SeriesWriter w;
//   SeriesHeader h = newSeriesHeader(now, instrumentDate, name);  // then fill interval, channels ...
//   w.create(path, h);
//   w.writeScan(1, values); w.writeScan(2, values); ...
//   finishSeries(w, scans, true);
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/files.h"
#include "korva/series/series_header.h"

namespace korva::series {

class SeriesWriter {
 public:
  // Replace: the file is written under a temporary name beside the target and renamed
  // over it by writeHeaderAndClose, so a failure or a kill leaves the old file or none.
  // Live: a recording, appended under its own name and made durable as it grows, so what
  // was recorded is kept whatever ends it.
  enum class Placement { Replace, Live };
  // For Replace: whether an existing target is locked while the series is written (Take),
  // or the caller has it open already (a file rewritten from itself).
  using TargetLock = AtomicFile::TargetLock;

  SeriesWriter() = default;
  ~SeriesWriter();
  SeriesWriter(const SeriesWriter&) = delete;
  SeriesWriter& operator=(const SeriesWriter&) = delete;

  // Creates the file (replacing one), read-write with no sharing, sets the header length
  // from the channel count and writes the header. 0, 77 (channel count), 40 (cannot create
  // or write, or an existing target is held by another).
  int create(const std::filesystem::path& path, const SeriesHeader& header, Placement placement = Placement::Replace,
             TargetLock lock = TargetLock::Take);
  // Writes the values of the channels present in scan k (all of them in scan 1), taken
  // from `values` (one per channel, in channel order). 0 or 40.
  int writeScan(std::uint32_t k, std::span<const float> values);
  // Scans first, first + 1, ... of `values` (`count` scans of one value per channel each), as
  // writeScan one after the other writes them. 0 or 40.
  int writeScans(std::uint32_t first, std::span<const float> values, std::size_t count);
  // Writes the header image at the start of the file (after the series information step
  // has changed it, for example), syncs and closes the file; a replacing series then takes
  // its name. 0 or 40 (nothing then under the name of a replacing series).
  int writeHeaderAndClose();
  // Drops the file: a replacing series leaves nothing, a live one stays as it stands (the
  // caller removes it if wanted).
  void close();

  bool isOpen() const { return file().isOpen(); }
  const std::filesystem::path& path() const { return path_; }
  SeriesHeader& header() { return header_; }
  const SeriesHeader& header() const { return header_; }
  std::uint32_t scansWritten() const { return scans_; }

  // For finishSeries / storeChannelRanges.
  int flush();
  int rewriteHeader();

 private:
  ExclusiveFile& file() { return placement_ == Placement::Live ? live_ : output_.file(); }
  const ExclusiveFile& file() const { return const_cast<SeriesWriter*>(this)->file(); }

  Placement placement_ = Placement::Replace;
  ExclusiveFile live_;
  AtomicFile output_;
  std::filesystem::path path_;
  SeriesHeader header_;
  std::vector<std::uint8_t> pending_;  // scans not yet written
  std::uint32_t scans_ = 0;
  std::uint64_t written_ = 0, writebackFrom_ = 0;  // file bytes written; asked to the disk up to here
};

// Stores the scan count; with `write` writes the header and closes the file, without it
// the caller writes the header later (writeHeaderAndClose). 0 or 40.
int finishSeries(SeriesWriter& writer, std::uint32_t scanCount, bool write);

// The value range of each channel as a writer sees its values go by.
struct ChannelRanges {
  std::array<float, kMaxChannels> minimum;
  std::array<float, kMaxChannels> maximum;
  ChannelRanges() { minimum.fill(1000000000.0f); maximum.fill(-1000000000.0f); }
  void add(std::span<const float> values) {
    for (std::size_t i = 0; i < values.size() && i < minimum.size(); ++i) {
      if (values[i] < minimum[i]) minimum[i] = values[i];
      if (values[i] > maximum[i]) maximum[i] = values[i];
    }
  }
};
// Stores the ranges in the channel records, sets ranges valid and rewrites the header.
// Nothing is done for the oldest layout and for DOS 5 headers. 0 or 40.
int storeChannelRanges(SeriesWriter& writer, const ChannelRanges& ranges);

// The questions CheckSeriesName may ask.
struct SeriesNameQuestions {
  // "File exists. Overwrite?" (answer preset to no): true for yes.
  std::function<bool()> overwrite;
  // Another name from the standard save dialog; empty function when the standard file
  // dialogs are not in use; nullopt when the user cancels.
  std::function<std::optional<std::u16string>()> otherName;
};
// Accepts a name for a new series in `dataDirectory`. On acceptance `seriesPath` is the
// new file's path and `name` the (possibly new) current name. 0, 91 (longer than 60),
// 1 (".", "<", ">" or a path separator), 9 (exists, not replaced), -1 (cancelled).
int checkSeriesName(std::u16string& name, const std::filesystem::path& dataDirectory,
                    const SeriesNameQuestions& questions, std::filesystem::path& seriesPath);

}  // namespace korva::series
