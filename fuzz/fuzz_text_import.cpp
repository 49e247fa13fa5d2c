// Text files of any content through the text import: the first byte chooses the field,
// record and decimal formats and the decoder's chunk (1 to 1456 bytes, so inputs cross its
// refills), the rest is the file. A header is delivered once, with 1 to 24 channels, before
// any scan of exactly that many values.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "korva/debug_log.h"
#include "korva/series/text_import.h"

using namespace korva;
using namespace korva::series;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static MemoryDebugLog log;
  static lang::Language language = [] {
    lang::Language l;
    l.switchTo(lang::English, nullptr, log);
    return l;
  }();
  if (size < 1) return 0;
  ConversionOptions o;
  o.fieldFormat = data[0] & 3;
  o.recordFormat = (data[0] >> 2) & 1;
  o.decimalSign = (data[0] >> 3) & 1;
  const std::size_t chunk = 1 + (data[0] >> 4) * 97;
  std::span<const std::uint8_t> text(data + 1, size - 1);
  auto read = [&](std::span<std::uint8_t> out) {
    std::size_t n = std::min(out.size(), text.size());
    std::memcpy(out.data(), text.data(), n);
    text = text.subspan(n);
    return n;
  };
  int channels = 0;
  TextImportSink sink;
  sink.begin = [&](const SeriesHeader& h) {
    if (channels != 0 || h.channelCount < 1 || h.channelCount > kMaxChannels ||
        h.headerLength != currentHeaderLength(h.channelCount) || h.comment.size() >= kCommentUnits)
      std::abort();
    channels = h.channelCount;
    return 0;
  };
  sink.scan = [&](std::span<const float> values) {
    if (channels == 0 || values.size() != static_cast<std::size_t>(channels)) std::abort();
    // A value a data file cannot hold is refused with its line, never stored.
    for (float v : values)
      if (!std::isfinite(v)) std::abort();
    return 0;
  };
  parseTextImport(read, o, language, {2026, 1, 1, 0, 0}, sink, chunk);
  return 0;
}
