// Windows 2: 8-bit text, 24-byte channel records, the general fields shifted down.
#include "korva/le.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series::layouts {

namespace {
constexpr std::size_t kFirstScan = 6, kYear = 8, kMonth = 10, kDay = 11, kHour = 12, kMinute = 13, kScanCount = 14,
                      kInternalMark = 18, kInterval = 20, kChannelCount = 24, kRangesValid = 25, kFlags = 26,
                      kReserved = 27, kComment = 28, kChannelBase = 320, kChannelSize = 24;
// Channel record.
constexpr std::size_t kDivisor = 0, kInstrumentWord = 2, kLetter = 4, kNumberFlags = 5, kUnit = 6, kUnitBytes = 9,
                      kSourcePosition = 15, kMinimum = 16, kMaximum = 20;
static_assert(kUnit + kUnitBytes == kSourcePosition && kMaximum + 4 == kChannelSize);
static_assert(kChannelBase + kMaxChannels * kChannelSize == 896);
}  // namespace

SeriesHeader decodeWin2(Image b) {
  SeriesHeader h;
  h.versionMark = le::u8(b, 4);
  h.originMark = 0;
  h.revision = 0;
  h.headerLength = le::u16(b, kFirstScan);
  h.date = {le::u16(b, kYear), le::u8(b, kMonth), le::u8(b, kDay), le::u8(b, kHour), le::u8(b, kMinute)};
  h.scanCount = le::u32(b, kScanCount);
  h.internalMark = le::u16(b, kInternalMark);
  h.scanInterval = le::u32(b, kInterval);
  h.channelCount = le::u8(b, kChannelCount);
  h.rangesValid = le::u8(b, kRangesValid);
  h.flags = le::u8(b, kFlags);
  h.reserved = le::u8(b, kReserved);
  h.comment = fourLineComment(b, kComment);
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
