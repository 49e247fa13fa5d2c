// Series files, languages and UTF-16 text files for the data exchange tests.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/information_file.h"
#include "korva/series/series_writer.h"
#include "korva/text.h"

namespace korva::series::exchange {

// Describes one channel for headerOf; a divisor left out means 1.
struct Chan {
  char16_t letter;
  std::uint8_t numberFlags;
  std::u16string unit;
  std::uint16_t divisor = 1;
};

// Builds a header with a fixed start time, mark, id and two-line comment, so that expected texts
// can be written out as constants. The caller keeps the channel count within h.channels, since the
// loop fills one slot for each entry.
inline SeriesHeader headerOf(const std::vector<Chan>& channels, std::uint32_t interval = 10, std::uint8_t flags = 0) {
  SeriesHeader h = newSeriesHeader({2013, 3, 5, 9, 7}, std::nullopt, {});
  h.scanInterval = interval;
  h.flags = flags;
  h.internalMark = 7;
  h.seriesId = 17;
  h.comment = u"first line\r\nsecond line";
  h.channelCount = static_cast<std::uint8_t>(channels.size());
  for (std::size_t i = 0; i < channels.size(); ++i) {
    h.channels[i].letter = channels[i].letter;
    h.channels[i].numberFlags = channels[i].numberFlags;
    h.channels[i].unit = channels[i].unit;
    h.channels[i].scanDivisor = channels[i].divisor;
  }
  return h;
}

// Writes the header and `scans` full scans of values(k, i); the header keeps its scan count
// field when `scanCountField` is false (0 = to the end of the file).
template <typename Values>
void writeSeries(const std::filesystem::path& path, const SeriesHeader& h, std::uint32_t scans, Values values,
                 bool scanCountField = true) {
  SeriesWriter w;
  ASSERT_EQ(w.create(path, h), 0);
  std::vector<float> v(h.channelCount);
  // Scans count from 1 and channels from 0, so the first value written is values(1, 0).
  for (std::uint32_t k = 1; k <= scans; ++k) {
    for (int i = 0; i < h.channelCount; ++i) v[static_cast<std::size_t>(i)] = values(k, i);
    ASSERT_EQ(w.writeScan(k, v), 0);
  }
  ASSERT_EQ(finishSeries(w, scanCountField ? scans : 0, true), 0);
}

struct Languages {
  MemoryDebugLog log;
  lang::Language english, german;
  // The log is declared before the languages, so it exists before them and outlives them.
  Languages() {
    english.switchTo(lang::English, nullptr, log);
    german.switchTo(lang::German, nullptr, log);
  }
};

// A missing file yields a marker text, so a comparison fails with a readable difference.
inline std::u16string readText(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return u"<missing>";
  return decodeInformationText(*bytes);
}

// Puts the mark FF FE first and then each code unit with its low byte first: U+00E4 becomes E4 00.
inline std::vector<std::uint8_t> utf16File(std::u16string_view text) {
  std::vector<std::uint8_t> b = {0xFF, 0xFE};
  for (char16_t c : text) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return b;
}

}  // namespace korva::series::exchange
