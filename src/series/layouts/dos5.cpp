// DOS 5.0/5.1: a 512-byte header with 8-bit comment lines and unit numbers.
#include <cstdlib>

#include "korva/le.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series::layouts {

namespace {
// The four comment lines take 4 * 73 = 292 bytes, from 28 up to the channel records at 320.
constexpr std::size_t kFirstScan = 6, kYear = 8, kMonth = 10, kDay = 11, kHour = 12, kMinute = 13, kScanCount = 14,
                      kInternalMark = 18, kInterval = 20, kChannelCount = 24, kFlags = 25, kReserved = 26,
                      kComment = 28;
// Channel record.
constexpr std::size_t kDivisor = 0, kInstrumentWord = 2, kLetter = 4, kNumberFlags = 5, kUnitNumber = 6,
                      kSourcePosition = 7;
static_assert(kDos5ChannelBase + kMaxChannels * kDos5ChannelSize == 512);
}  // namespace

// Gives the stored number even when UnitTable has no entry for it; i must be below 24.
std::uint8_t dos5UnitNumber(Image image, int i) {
  return image[kDos5ChannelBase + kDos5ChannelSize * i + kUnitNumber];
}

// Leaves the flags and the reserved byte to the callers, because DOS 5 has them at 25 and 26 and
// Windows 2 one byte later.
SeriesHeader decodeOldGeneralPart(Image b) {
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
  h.comment = fourLineComment(b, kComment);
  return h;
}

SeriesHeader decodeDos5(Image b) {
  SeriesHeader h = decodeOldGeneralPart(b);
  h.flags = le::u8(b, kFlags);
  h.reserved = le::u8(b, kReserved);
  for (int i = 0; i < kMaxChannels; ++i) {
    std::span<const std::uint8_t> r = b.subspan(kDos5ChannelBase + kDos5ChannelSize * i, kDos5ChannelSize);
    ChannelRecord& c = h.channels[i];
    // Stored signed; a negative divisor counts as its magnitude, as k mod d did for it.
    c.scanDivisor = static_cast<std::uint16_t>(std::abs(static_cast<int>(le::i16(r, kDivisor))));
    c.instrumentWord = le::u16(r, kInstrumentWord);
    // Sign-extended: byte 0xE4 becomes 0xFFE4, whereas decodeWin34 gives 0x00E4.
    c.letter = static_cast<char16_t>(static_cast<std::int8_t>(r[kLetter]));
    c.numberFlags = r[kNumberFlags];
    std::uint8_t unit = r[kUnitNumber];
    // A number beyond the table leaves the unit as a new record has it.
    if (unit < UnitTable.size()) c.unit = UnitTable[unit];
    c.sourcePosition = r[kSourcePosition];
  }
  return h;
}

// Each line adds its CR LF even when empty, so four empty lines still give 8 characters.
std::u16string fourLineComment(Image image, std::size_t offset) {
  std::u16string comment;
  for (int line = 0; line < 4; ++line) {
    comment += readFixedBytes(image, offset + 73 * static_cast<std::size_t>(line), 73);
    comment += u"\r\n";
  }
  // Four full lines make 4 * 75 = 300 characters; the cut to 291 keeps the text one unit shorter
  // than the comment field of the current layout.
  if (comment.size() > kCommentUnits - 1) comment.resize(kCommentUnits - 1);
  return comment;
}

}  // namespace korva::series::layouts
