// Windows 2: 8-bit text, 24-byte channel records, the general fields shifted down.
#include "korva/le.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series::layouts {

namespace {
constexpr std::size_t kRangesValid = 25, kFlags = 26, kReserved = 27, kChannelBase = kWin2ChannelBase,
                      kChannelSize = kWin2ChannelSize;
// Channel record.
constexpr std::size_t kDivisor = 0, kInstrumentWord = 2, kLetter = 4, kNumberFlags = 5, kUnit = 6, kUnitBytes = 9,
                      kSourcePosition = 15, kMinimum = 16, kMaximum = 20;
static_assert(kUnit + kUnitBytes == kSourcePosition && kMaximum + 4 == kChannelSize);
static_assert(kChannelBase + kMaxChannels * kChannelSize == 896);
}  // namespace

SeriesHeader decodeWin2(Image b) {
  // Up to the channel count and the comment as in DOS 5; then three bytes instead of two.
  SeriesHeader h = decodeOldGeneralPart(b);
  h.rangesValid = le::u8(b, kRangesValid);
  h.flags = le::u8(b, kFlags);
  h.reserved = le::u8(b, kReserved);
  for (int i = 0; i < kMaxChannels; ++i) {
    std::span<const std::uint8_t> r = b.subspan(kChannelBase + kChannelSize * i, kChannelSize);
    ChannelRecord& c = h.channels[i];
    c.scanDivisor = le::u16(r, kDivisor);
    c.instrumentWord = le::u16(r, kInstrumentWord);
    c.letter = static_cast<char16_t>(static_cast<std::int8_t>(r[kLetter]));
    c.numberFlags = r[kNumberFlags];
    c.unit = readFixedBytes(r, kUnit, kUnitBytes - 1);
    c.sourcePosition = r[kSourcePosition];
    c.minimum = le::f32(r, kMinimum);
    c.maximum = le::f32(r, kMaximum);
  }
  return h;
}

}  // namespace korva::series::layouts
