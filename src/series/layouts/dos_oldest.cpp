// The oldest DOS layout: no real header, a slot list ended by ".", scans of
// mantissa/decimal pairs and an 0xFF end marker.
#include <cmath>

#include "korva/le.h"
#include "layouts/layouts.h"

namespace korva::series::layouts {

int decodeOldest(Image image, std::size_t length, SeriesHeader& header) {
  header = SeriesHeader{};
  header.legacyMarker = le::u32(image, 0);
  header.scanInterval = header.legacyMarker;
  header.versionMark = 0;
  header.originMark = 0;
  header.revision = 0;
  int n = -1;
  // One slot more than the reader holds: the "." may sit right after the 24th channel.
  for (int i = 0; i <= kMaxChannels; ++i) {
    std::size_t slot = 4 + 4 * static_cast<std::size_t>(i);
    if (slot >= length) break;
    if (image[slot] == '.') {
      n = i;
      break;
    }
  }
  if (n < 1) return kCodeChannelCount;
  header.channelCount = static_cast<std::uint8_t>(n);
  header.headerLength = static_cast<std::uint16_t>(oldestDataOffset(n));
  for (int i = 0; i < n; ++i) {
    std::size_t slot = 4 + 4 * static_cast<std::size_t>(i);
    ChannelRecord& c = header.channels[i];
    c.letter = static_cast<char16_t>(static_cast<std::int8_t>(image[slot]));  // sign-extended, as ever
    c.numberFlags = image[slot + 1];
    c.sourcePosition = image[slot + 3];
  }
  return kCodeOk;
}

float oldestSlotValue(std::span<const std::uint8_t> slot) {
  static constexpr double kPowers[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10};
  double mantissa = le::i16(slot, 0);
  std::uint16_t decimals = le::u16(slot, 2);
  double scale = decimals <= 10 ? kPowers[decimals] : std::pow(10.0, decimals);
  return static_cast<float>(mantissa / scale);
}

}  // namespace korva::series::layouts
