// The current layout: UTF-16 text, 620-byte general part, 40-byte channel records.
#include "korva/le.h"
#include "korva/series/series_header.h"
#include "korva/text.h"
#include "layouts/layouts.h"

namespace korva::series {

namespace {
// General part.
constexpr std::size_t kLegacyMarker = 0, kVersionMark = 4, kOriginMark = 5, kRevision = 6, kHeaderLength = 8,
                      kYear = 10, kMonth = 12, kDay = 13, kHour = 14, kMinute = 15, kScanCount = 16,
                      kSeriesId = 20, kInternalMark = 24, kScanInterval = 28, kChannelCount = 32,
                      kRangesValid = 33, kFlags = 34, kReserved = 35, kComment = 36;
// 36 + 2 * 292 = 620: the comment is the last general field, and the channel records start right
// behind it.
static_assert(kComment + 2 * kCommentUnits == kGeneralPartSize);
// Channel record.
constexpr std::size_t kDivisor = 0, kInstrumentWord = 2, kLetter = 4, kNumberFlags = 6, kUnit = 8,
                      kSourcePosition = 30, kMinimum = 32, kMaximum = 36;
// 8 + 2 * 11 = 30 and 36 + 4 = 40: the unit text ends where the source position starts, and the
// maximum closes the record.
static_assert(kUnit + 2 * kUnitUnits == kSourcePosition && kMaximum + 4 == kChannelRecordSize);
}  // namespace

// Starts from a zeroed image, so bytes without a field (26 and 27 of the general part, 7 and 31 of
// a channel record) stay zero. Must use the same offsets and widths as decodeSeriesHeader, or a
// header changes on its way through a file.
std::array<std::uint8_t, kHeaderImageSize> encodeSeriesHeader(const SeriesHeader& h) {
  std::array<std::uint8_t, kHeaderImageSize> image{};
  std::span<std::uint8_t> b(image);
  le::put32(b, kLegacyMarker, h.legacyMarker);
  le::put8(b, kVersionMark, h.versionMark);
  le::put8(b, kOriginMark, h.originMark);
  le::put16(b, kRevision, h.revision);
  le::put16(b, kHeaderLength, h.headerLength);
  le::put16(b, kYear, h.date.year);
  le::put8(b, kMonth, h.date.month);
  le::put8(b, kDay, h.date.day);
  le::put8(b, kHour, h.date.hour);
  le::put8(b, kMinute, h.date.minute);
  le::put32(b, kScanCount, h.scanCount);
  le::put32(b, kSeriesId, h.seriesId);
  le::put16(b, kInternalMark, h.internalMark);
  le::put32(b, kScanInterval, h.scanInterval);
  le::put8(b, kChannelCount, h.channelCount);
  le::put8(b, kRangesValid, h.rangesValid);
  le::put8(b, kFlags, h.flags);
  le::put8(b, kReserved, h.reserved);
  writeFixedText(b, kComment, kCommentUnits, h.comment);
  // All 24 records are written whatever channelCount says, so unused slots carry what the header
  // holds there.
  for (int i = 0; i < kMaxChannels; ++i) {
    const ChannelRecord& c = h.channels[i];
    // Record offsets count from the start of r: channel 2 begins at 620 + 40 * 2 = 700.
    std::span<std::uint8_t> r = b.subspan(kGeneralPartSize + kChannelRecordSize * i, kChannelRecordSize);
    le::put16(r, kDivisor, c.scanDivisor);
    le::put16(r, kInstrumentWord, c.instrumentWord);
    le::put16(r, kLetter, c.letter);
    le::put8(r, kNumberFlags, c.numberFlags);
    writeFixedText(r, kUnit, kUnitUnits, c.unit);
    le::put8(r, kSourcePosition, c.sourcePosition);
    le::putF32(r, kMinimum, c.minimum);
    le::putF32(r, kMaximum, c.maximum);
  }
  return image;
}

// Takes the fields as stored and checks none of them: channelCount may come back as anything up to
// 255, though only 24 records are decoded. decodeWin34 calls this too, for the general fields in
// front of the comment, so moving one of those offsets changes that layout as well.
SeriesHeader decodeSeriesHeader(std::span<const std::uint8_t, kHeaderImageSize> b) {
  SeriesHeader h;
  h.legacyMarker = le::u32(b, kLegacyMarker);
  h.versionMark = le::u8(b, kVersionMark);
  h.originMark = le::u8(b, kOriginMark);
  h.revision = le::u16(b, kRevision);
  h.headerLength = le::u16(b, kHeaderLength);
  // Filled by position: year, month, day, hour, minute.
  h.date = {le::u16(b, kYear), le::u8(b, kMonth), le::u8(b, kDay), le::u8(b, kHour), le::u8(b, kMinute)};
  h.scanCount = le::u32(b, kScanCount);
  h.seriesId = le::u32(b, kSeriesId);
  h.internalMark = le::u16(b, kInternalMark);
  h.scanInterval = le::u32(b, kScanInterval);
  h.channelCount = le::u8(b, kChannelCount);
  h.rangesValid = le::u8(b, kRangesValid);
  h.flags = le::u8(b, kFlags);
  h.reserved = le::u8(b, kReserved);
  h.comment = readFixedText(b, kComment, kCommentUnits);
  for (int i = 0; i < kMaxChannels; ++i) {
    ChannelRecord& c = h.channels[i];
    std::span<const std::uint8_t> r = b.subspan(kGeneralPartSize + kChannelRecordSize * i, kChannelRecordSize);
    c.scanDivisor = le::u16(r, kDivisor);
    c.instrumentWord = le::u16(r, kInstrumentWord);
    c.letter = le::u16(r, kLetter);
    c.numberFlags = le::u8(r, kNumberFlags);
    c.unit = readFixedText(r, kUnit, kUnitUnits);
    c.sourcePosition = le::u8(r, kSourcePosition);
    c.minimum = le::f32(r, kMinimum);
    c.maximum = le::f32(r, kMaximum);
  }
  return h;
}

}  // namespace korva::series
