#include "korva/series/legacy.h"

#include <algorithm>
#include <ctime>
#include <system_error>

#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/series_reader.h"
#include "korva/series/series_writer.h"
#include "layouts/layouts.h"

namespace korva::series {

namespace {

namespace fs = std::filesystem;

fs::path mwfPathOf(const fs::path& given) {
  fs::path p = given;
  if (!p.has_extension()) p += ".MWF";
  return p;
}

fs::path asidePathOf(const fs::path& mwf) {
  fs::path p = mwf;
  p.replace_extension(".MW$");
  return p;
}

// The old file also under its ".MW$" name (a second link to it), replacing an earlier one
// kept there; the ".MWF" name keeps it until the converted file takes that name.
bool keepAside(const fs::path& mwf, const fs::path& aside) {
  std::error_code ec;
  fs::remove(aside, ec);
  fs::create_hard_link(mwf, aside, ec);
  return !ec;
}

// Writes the new layout beside the old file open in `reader` (closed at the end) and puts it
// in place of the old one: every scan through the reader, the value ranges, the scan count,
// and `fileTime` as the new file's time (Linux keeps no settable birth time; the last-write
// time carries the old file's age). The old file stays as ".MW$" with `keepOld`, and also
// when an invalid value ended the data, which only it then holds. A failure leaves the old
// file as it was under its name. 0, 40 (cannot create or write), 44 (an invalid value ended
// the data).
int writeConverted(SeriesReader& reader, const fs::path& mwf, const fs::path& aside, const SeriesHeader& header,
                   std::time_t fileTime, bool keepOld) {
  SeriesWriter writer;
  int code = writer.create(mwf, header, SeriesWriter::Placement::Replace, SeriesWriter::TargetLock::HeldByCaller);
  if (code != kCodeOk) {
    closeSeries(reader);
    return code;
  }
  const std::size_t n = static_cast<std::size_t>(reader.channelCount);
  ChannelRanges ranges;
  int writeCode = kCodeOk, stop = 0;
  std::uint32_t scans = forEachScan(
      reader,
      [&](std::uint32_t k, const ScanValues& values) {
        std::span<const float> scan(values.data(), n);
        writeCode = writer.writeScan(k, scan);
        ranges.add(scan);
        return writeCode == kCodeOk;
      },
      &stop);
  if (writeCode == kCodeOk) writeCode = storeChannelRanges(writer, ranges);
  const bool keep = keepOld || stop == 1;
  if (writeCode == kCodeOk && keep && !keepAside(mwf, aside)) writeCode = kCodeCannotOpen;
  if (writeCode == kCodeOk) {
    writer.header().scanCount = scans;
    writeCode = writer.writeHeaderAndClose();
    if (writeCode != kCodeOk && keep) {
      std::error_code ec;
      fs::remove(aside, ec);
    }
  }
  writer.close();
  closeSeries(reader);
  if (writeCode != kCodeOk) return writeCode;
  setFileTimes(mwf, fileTime, fileTime);
  return stop == 1 ? kCodeConversion : kCodeOk;
}

}  // namespace

int upgradeOldDos(const fs::path& given, const EditSeriesInformation& edit) {
  const fs::path mwf = mwfPathOf(given), aside = asidePathOf(mwf);
  if (mwf == aside) return kCodeCannotOpen;  // the kept old file itself: moving it aside would lose it
  SeriesReader reader;
  int code = openSeries(reader, mwf);
  if (code == kCodeCannotOpen) return code;
  std::uint8_t mark = reader.image[4];
  bool oldest = code == kCodeOk && reader.layout == Layout::DosOldest;
  closeSeries(reader);
  if (mark == kCurrentVersionMark || mark == kVersion4Mark) return kCodeAlreadyNew;
  // Converting any other layout as if it were the oldest one would produce garbage.
  if (!oldest) return code != kCodeOk ? code : kCodeAlreadyNew;

  auto times = fileTimes(mwf);
  std::time_t created = times ? times->creation : std::time(nullptr);
  if (openSeries(reader, mwf) != kCodeOk) return kCodeCannotOpen;

  SeriesHeader header = newSeriesHeader(localRecordingDate(created), std::nullopt, {});
  header.scanInterval = reader.header.scanInterval;
  header.channelCount = reader.header.channelCount;
  for (int i = 0; i < header.channelCount; ++i) {
    header.channels[i].letter = reader.header.channels[i].letter;
    header.channels[i].numberFlags = reader.header.channels[i].numberFlags;
  }
  if (edit && edit(header) != kCodeOk) {
    closeSeries(reader);
    return kCodeCancelled;
  }

  return writeConverted(reader, mwf, aside, header, created, true);
}

int upgradeDos5(const fs::path& given) {
  const fs::path mwf = mwfPathOf(given), aside = asidePathOf(mwf);
  if (mwf == aside) return kCodeCannotOpen;
  auto times = fileTimes(mwf);
  if (!times) return kCodeCannotOpen;
  SeriesReader reader;
  int code = openSeries(reader, mwf);
  if (code != kCodeOk) return code;
  bool fits = reader.layout == Layout::Dos5 || reader.layout == Layout::DosOldest;
  closeSeries(reader);
  if (!fits) return kCodeAlreadyNew;

  if (openSeries(reader, mwf) != kCodeOk) return kCodeCannotOpen;
  const SeriesHeader& old = reader.header;
  SeriesHeader header = newSeriesHeader(localRecordingDate(std::time(nullptr)), std::nullopt, {});
  header.scanInterval = old.scanInterval;
  header.date = reader.layout == Layout::DosOldest ? localRecordingDate(times->lastWrite) : old.date;
  header.channelCount = old.channelCount;
  header.flags = old.flags;
  header.reserved = old.reserved;
  header.internalMark = old.internalMark;
  header.comment = old.comment;
  for (int i = 0; i < header.channelCount; ++i) {
    ChannelRecord& c = header.channels[i];
    c = old.channels[i];
    c.scanDivisor = reader.divisors[i];
    c.minimum = c.maximum = 0.0f;
  }

  // The scans go through the reader, so individual scan rates are carried as they are
  // (sample and hold) and oldest-layout values are converted from mantissa and decimals.
  return writeConverted(reader, mwf, aside, header, times->lastWrite, false);
}

int writeVersion4Copy(const fs::path& path, int language, std::size_t chunk) {
  if (lang::effectiveLanguage(language) == lang::Russian) return kCodeRussianVersion4;
  // Held from the first read to the rename, so no other writer is lost in between.
  ExclusiveFile file;
  if (!file.open(path, ExclusiveFile::Mode::Read)) return kCodeCannotOpen;
  SeriesReader reader;
  std::size_t n = 0;
  while (n < kHeaderImageSize) {
    long long got = file.read(std::span<std::uint8_t>(reader.image.data() + n, kHeaderImageSize - n));
    if (got < 0) return kCodeCannotOpen;
    if (got == 0) break;
    n += static_cast<std::size_t>(got);
  }
  if (n < 10) return kCodeCannotReadHeader;
  reader.imageLength = n;
  int code = openSeriesImage(reader);
  if (code != kCodeOk) return code;
  if (reader.layout != Layout::Current) return kCodeAlreadyNew;
  const std::size_t dataStart = reader.header.headerLength;
  const auto size = file.size();
  if (!size || dataStart > *size || !file.seek(dataStart)) return kCodeCannotReadHeader;
  // Replaced whole, so a failure or a kill leaves the current-layout file as it was.
  AtomicFile out;
  if (!out.open(path, 0644, AtomicFile::TargetLock::HeldByCaller)) return kCodeCannotOpen;
  if (!out.write(layouts::encodeVersion4(layouts::Image(reader.image), reader.header))) return kCodeCannotOpen;
  std::vector<std::uint8_t> buffer(std::max<std::size_t>(chunk, 1));
  for (;;) {
    long long got = file.read(buffer);
    if (got < 0) return kCodeCannotOpen;
    if (got == 0) break;
    if (!out.write(std::span<const std::uint8_t>(buffer.data(), static_cast<std::size_t>(got)))) return kCodeCannotOpen;
  }
  return out.commit() ? kCodeOk : kCodeCannotOpen;
}

}  // namespace korva::series
