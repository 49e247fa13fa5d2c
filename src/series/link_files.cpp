#include "korva/series/link_files.h"

#include <vector>

#include "korva/files.h"

namespace korva::series {

int readLinkSource(SeriesReader& reader, const std::filesystem::path& path, LinkSource& source) {
  int code = openSeries(reader, path);
  if (code != 0) return code;
  source.path = path;
  source.header = reader.header;
  source.header.versionMark = kCurrentVersionMark;
  source.dataOffset = reader.dataOffset;
  const bool oldest = reader.oldestLayout();
  closeSeries(reader);
  const SeriesHeader& h = source.header;
  if (oldest || h.seriesId == 0 || static_cast<std::int16_t>(h.revision) < 1) return kCodeLinkRefused;
  for (int i = 0; i < h.channelCount; ++i)
    if (h.channels[static_cast<std::size_t>(i)].scanDivisor > 1) return kCodeLinkRefused;
  return 0;
}

int checkLinkPair(const LinkSource& first, const LinkSource& second, int& warning) {
  warning = 0;
  std::error_code ec;
  if (first.header.seriesId != second.header.seriesId || first.path == second.path ||
      std::filesystem::equivalent(first.path, second.path, ec))
    return kCodeLinkRefused;
  if (first.header.channelCount + second.header.channelCount > kMaxChannels) return kCodeChannelCount;
  if (first.header.scanCount != second.header.scanCount) {
    if (first.header.scanCount > second.header.scanCount) warning = kCodeLinkMoreScans;
    return kCodeLinkRefused;
  }
  return 0;
}

void renumberChannels(SeriesHeader& h) {
  const int n = h.channelCount;
  for (int i = 0; i < n; ++i) h.channels[static_cast<std::size_t>(i)].numberFlags &= ~kNumberMask;
  for (int i = 0; i < n; ++i) {
    ChannelRecord& c = h.channels[static_cast<std::size_t>(i)];
    if ((c.numberFlags & kNumberMask) != 0) continue;
    const std::uint8_t kind = c.numberFlags;
    c.numberFlags |= 1;
    std::uint8_t next = 2;
    for (int j = i + 1; j < n; ++j) {
      ChannelRecord& d = h.channels[static_cast<std::size_t>(j)];
      if (d.numberFlags == kind && d.letter == c.letter && next <= kNumberMask) d.numberFlags |= next++;
    }
  }
}

SeriesHeader joinedHeader(const LinkSource& first, const LinkSource& second) {
  SeriesHeader h = first.header;
  const int a = first.header.channelCount, b = second.header.channelCount;
  for (int i = 0; i < b && a + i < kMaxChannels; ++i)
    h.channels[static_cast<std::size_t>(a + i)] = second.header.channels[static_cast<std::size_t>(i)];
  h.channelCount = static_cast<std::uint8_t>(a + b);
  h.headerLength = currentHeaderLength(a + b);
  renumberChannels(h);
  return h;
}

int writeLinkedSeries(const LinkSource& first, const LinkSource& second, const std::filesystem::path& target,
                      std::uint32_t& notCopied, std::size_t chunk) {
  notCopied = 0;
  // Creating the target replaces it: it must not be a file still to be read.
  std::error_code ec;
  if (std::filesystem::equivalent(target, first.path, ec) || std::filesystem::equivalent(target, second.path, ec))
    return kCodeLinkTarget;
  SeriesHeader h = joinedHeader(first, second);
  // Written beside the target and renamed into place only once its header tells the scans
  // it holds: a failure or a kill leaves the old target (or none) under its name.
  AtomicFile out;
  if (!out.open(target)) return out.targetHeld() ? kCodeCannotOpen : kCodeLinkTarget;
  const auto image = encodeSeriesHeader(h);
  bool ok = out.write(std::span<const std::uint8_t>(image.data(), h.headerLength));

  ExclusiveFile fa, fb;
  ok = ok && fa.open(first.path, ExclusiveFile::Mode::Read) && fb.open(second.path, ExclusiveFile::Mode::Read);
  BufferedReader ra(fa, chunk), rb(fb, chunk);
  ok = ok && ra.seek(first.dataOffset) && rb.seek(second.dataOffset);
  const std::size_t sa = 4 * static_cast<std::size_t>(first.header.channelCount);
  const std::size_t sb = 4 * static_cast<std::size_t>(second.header.channelCount);
  // A scan count of 0 means "to the end of the file": then both files are read to their end.
  const std::uint32_t scans = first.header.scanCount;
  std::vector<std::uint8_t> buffer;
  constexpr std::size_t kBlock = 1 << 20;  // written in blocks of about this size
  buffer.reserve(kBlock + sa + sb);
  std::uint32_t copied = 0;
  while (ok && (scans == 0 || copied < scans)) {
    std::size_t at = buffer.size();
    buffer.resize(at + sa + sb);
    if (!ra.readExact(std::span<std::uint8_t>(buffer.data() + at, sa)) ||
        !rb.readExact(std::span<std::uint8_t>(buffer.data() + at + sa, sb))) {
      buffer.resize(at);
      break;
    }
    ++copied;
    if (buffer.size() >= kBlock) {
      ok = out.write(buffer);
      buffer.clear();
    }
  }
  if (ok && !buffer.empty()) ok = out.write(buffer);
  if (!ok) {
    // Nothing stays of a link that could not be written: every scan is "not copied".
    notCopied = scans != 0 ? scans : copied;
    return kCodeLinkStopped;
  }
  // Sources shorter than the count: the file holds the scans copied and says so.
  if (scans != 0 && copied < scans) {
    h.scanCount = copied;
    const auto counted = encodeSeriesHeader(h);
    ok = out.file().seek(0) && out.write(std::span<const std::uint8_t>(counted.data(), h.headerLength));
  }
  if (!ok || !out.commit()) {
    notCopied = scans != 0 ? scans : copied;
    return kCodeLinkStopped;
  }
  if (scans != 0 && copied < scans) {
    notCopied = scans - copied;
    return kCodeLinkStopped;
  }
  return 0;
}

}  // namespace korva::series
