// Windows 3/4 ("version 4"): the current general fields with 8-bit text and 28-byte
// channel records. Still written as a copy for older programs.
#include <algorithm>

#include "korva/le.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series::layouts {

namespace {
constexpr std::size_t kComment = 36, kCommentBytes = 292, kChannelBase = 328, kChannelSize = 28;
static_assert(kComment + kCommentBytes == kChannelBase);
// Channel record.
constexpr std::size_t kDivisor = 0, kInstrumentWord = 2, kLetter = 4, kNumberFlags = 5, kUnit = 6, kUnitBytes = 11,
                      kSourcePosition = 17, kMinimum = 20, kMaximum = 24;
static_assert(kUnit + kUnitBytes == kSourcePosition && kMaximum + 4 == kChannelSize);
static_assert(version4HeaderLength(3) == 412);
}  // namespace

// decodeSeriesHeader reads the comment as UTF-16 and the channels as 40-byte records, which is
// wrong for this layout, so both are decoded again here from their own offsets.
SeriesHeader decodeWin34(Image b) {
  // The general part up to the comment is the current one.
  SeriesHeader h = decodeSeriesHeader(b);
  h.comment = readFixedBytes(b, kComment, kCommentBytes);
  // 292 bytes can give 292 characters, one more than the current layout's comment may have.
  if (h.comment.size() > kCommentUnits - 1) h.comment.resize(kCommentUnits - 1);
  for (int i = 0; i < kMaxChannels; ++i) {
    std::span<const std::uint8_t> r = b.subspan(kChannelBase + kChannelSize * i, kChannelSize);
    ChannelRecord& c = h.channels[i];
    // Clears what the 40-byte reading left, so no field of it survives.
    c = ChannelRecord{};
    c.scanDivisor = le::u16(r, kDivisor);
    c.instrumentWord = le::u16(r, kInstrumentWord);
    // Zero-extended, unlike the letters of the DOS and Windows 2 layouts.
    c.letter = r[kLetter];
    c.numberFlags = r[kNumberFlags];
    c.unit = readFixedBytes(r, kUnit, kUnitBytes);
    if (c.unit.size() > kUnitUnits - 1) c.unit.resize(kUnitUnits - 1);
    c.sourcePosition = r[kSourcePosition];
    c.minimum = le::f32(r, kMinimum);
    c.maximum = le::f32(r, kMaximum);
  }
  return h;
}

// Writes only the n channels in use, so the header length varies: 412 bytes for three channels.
// writeVersion4Copy appends the scan data directly behind the result, which is why the size and
// the stored header length must agree.
std::vector<std::uint8_t> encodeVersion4(Image current, const SeriesHeader& h) {
  int n = h.channelCount;
  std::vector<std::uint8_t> out(version4HeaderLength(n), 0);
  std::span<std::uint8_t> b(out);
  // The copy comes first, since it also brings the current version mark and header length, which
  // the next two lines replace.
  std::copy(current.begin(), current.begin() + kComment, out.begin());
  le::put8(b, 4, kVersion4Mark);
  le::put16(b, 8, version4HeaderLength(n));
  // 8-bit text keeps the low byte of each character.
  std::string comment = narrow(h.comment);
  // At most 291 of the 292 bytes are filled, so a zero byte always ends the text.
  std::copy_n(comment.begin(), std::min(comment.size(), kCommentBytes - 1), out.begin() + kComment);
  for (int i = 0; i < n; ++i) {
    const ChannelRecord& c = h.channels[i];
    std::span<std::uint8_t> r = b.subspan(kChannelBase + kChannelSize * i, kChannelSize);
    le::put16(r, kDivisor, c.scanDivisor);
    le::put16(r, kInstrumentWord, c.instrumentWord);
    le::put8(r, kLetter, static_cast<std::uint8_t>(c.letter));
    le::put8(r, kNumberFlags, c.numberFlags);
    std::string unit = narrow(c.unit);
    // Same rule for the unit: at most 10 of 11 bytes.
    std::copy_n(unit.begin(), std::min(unit.size(), kUnitBytes - 1), r.begin() + kUnit);
    le::put8(r, kSourcePosition, c.sourcePosition);
    le::putF32(r, kMinimum, c.minimum);
    le::putF32(r, kMaximum, c.maximum);
  }
  return out;
}

}  // namespace korva::series::layouts
