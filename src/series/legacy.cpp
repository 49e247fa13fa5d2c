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

// Moves the old file to its ".MW$" name, replacing an earlier one left there.
bool moveAside(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (!ec) return true;
  fs::remove(to, ec);
  fs::rename(from, to, ec);
  return !ec;
}

void moveBack(const fs::path& aside, const fs::path& mwf) {
  std::error_code ec;
  fs::remove(mwf, ec);
  fs::rename(aside, mwf, ec);
}

// Writes the new file under the ".MWF" name from the old file open in `reader` (then
// closed): every scan through the reader, the value ranges, the scan count, and `fileTime`
// as the new file's time (Linux keeps no settable birth time; the last-write time carries
// the old file's age). 0, 40 (cannot create or write), 44 (an invalid value ended the data).
int writeConverted(SeriesReader& reader, const fs::path& mwf, const fs::path& aside, const SeriesHeader& header,
                   std::time_t fileTime) {
  SeriesWriter writer;
  int code = writer.create(mwf, header);
  if (code != kCodeOk) {
    closeSeries(reader);
    moveBack(aside, mwf);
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
  closeSeries(reader);
  code = storeChannelRanges(writer, ranges);
  int finished = finishSeries(writer, scans, true);
  setFileTimes(mwf, fileTime, fileTime);
  for (int c : {writeCode, code, finished})
    if (c != kCodeOk) return c;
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
  if (!moveAside(mwf, aside)) return kCodeCannotOpen;
  if ((code = openSeries(reader, aside)) != kCodeOk) {
    moveBack(aside, mwf);
    return kCodeCannotOpen;
  }

  SeriesHeader header = newSeriesHeader(localRecordingDate(created), std::nullopt, {});
  header.scanInterval = reader.header.scanInterval;
  header.channelCount = reader.header.channelCount;
  for (int i = 0; i < header.channelCount; ++i) {
    header.channels[i].letter = reader.header.channels[i].letter;
    header.channels[i].numberFlags = reader.header.channels[i].numberFlags;
  }
  if (edit && edit(header) != kCodeOk) {
    closeSeries(reader);
    moveBack(aside, mwf);
    return kCodeCancelled;
  }

  return writeConverted(reader, mwf, aside, header, created);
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

  if (!moveAside(mwf, aside)) return kCodeCannotOpen;
  if (openSeries(reader, aside) != kCodeOk) {
    moveBack(aside, mwf);
    return kCodeCannotOpen;
  }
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
  code = writeConverted(reader, mwf, aside, header, times->lastWrite);
  // Kept when anything went wrong, an invalid value included: the data after it would be lost.
  if (code != kCodeOk) return code;
  std::error_code ec;
  fs::remove(aside, ec);
  return kCodeOk;
}

int writeVersion4Copy(const fs::path& path, int language) {
  if (lang::effectiveLanguage(language) == lang::Russian) return kCodeRussianVersion4;
  auto bytes = readFile(path);
  if (!bytes) return kCodeCannotOpen;
  if (bytes->size() < 10) return kCodeOk;
  SeriesReader reader;
  std::size_t n = std::min(bytes->size(), kHeaderImageSize);
  std::copy_n(bytes->begin(), n, reader.image.begin());
  reader.imageLength = n;
  int code = openSeriesImage(reader);
  if (code != kCodeOk) return code;
  if (reader.layout != Layout::Current) return kCodeAlreadyNew;
  std::size_t dataStart = reader.header.headerLength;
  if (dataStart > bytes->size()) return kCodeCannotReadHeader;
  std::vector<std::uint8_t> out = layouts::encodeVersion4(layouts::Image(reader.image), reader.header);
  out.insert(out.end(), bytes->begin() + static_cast<std::ptrdiff_t>(dataStart), bytes->end());
  // Replaced whole, so a failure leaves the current-layout file as it was.
  return atomicReplace(path, out) ? kCodeOk : kCodeCannotOpen;
}

}  // namespace korva::series
