// The measurement series model: the current-layout header of a measurement file, its
// channel records, the channel designation and the unit texts.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korva::series {

inline constexpr int kMaxChannels = 24;
inline constexpr std::size_t kGeneralPartSize = 620;
inline constexpr std::size_t kChannelRecordSize = 40;
// General part plus all 24 channel records: what OpenSeries reads of every file.
inline constexpr std::size_t kHeaderImageSize = 1580;
static_assert(kGeneralPartSize + kMaxChannels * kChannelRecordSize == kHeaderImageSize);

inline constexpr std::uint8_t kCurrentVersionMark = 0x60;
inline constexpr std::uint8_t kVersion4Mark = 0x40;
inline constexpr std::uint16_t kCurrentRevision = 3;
inline constexpr std::size_t kCommentUnits = 292;  // UTF-16 units incl. the terminating NUL
inline constexpr std::size_t kUnitUnits = 11;      // at most 10 characters

// Flags byte, bit 0.
inline constexpr std::uint8_t kFlagMicroseconds = 0x01;
// Number-and-flags byte.
inline constexpr std::uint8_t kNumberMask = 0x3F;
inline constexpr std::uint8_t kAaNumberMask = 0x1F;
inline constexpr std::uint8_t kAaBit = 0x20;
inline constexpr std::uint8_t kPrefixBit = 0x40;
inline constexpr std::uint8_t kDifferenceBit = 0x80;
// The prefix character of a channel with bit 6 set.
inline constexpr char16_t kPrefixCurrent = u'\u00F5';
inline constexpr char16_t kPrefixDos = u'\uFFE4';

// Message numbers of the measurement-file operations.
enum SeriesCode : int {
  kCodeOk = 0,
  kCodeBadName = 1,          // name with ".", "<", ">" (or a path separator)
  kCodeNotReplaced = 9,      // the file exists and may not be replaced
  kCodeCannotOpen = 40,      // also: a file that cannot be created or written
  kCodeCannotReadHeader = 41,
  kCodeConversion = 44,      // an invalid value ends a conversion
  kCodeChannelCount = 77,
  kCodeNameTooLong = 91,
  kCodeAlreadyNew = 126,     // an upgrade of a file that is already current or version 4
  kCodeUnknownVersion = 127,
  kCodeRussianVersion4 = 130,
  kCodeCancelled = -1,
};

// The five file layouts the reader recognises.
enum class Layout { DosOldest, Dos5, Win2, Win34, Current };
// "dos-oldest", "dos5", "win2", "win3-4", "current".
std::string_view layoutName(Layout layout);

struct RecordingDate {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  std::uint8_t day = 0;  // 32 or more: the header holds no date
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  bool operator==(const RecordingDate&) const = default;
};
// The local date and time of a moment (the time zone of the process, never its locale).
RecordingDate localRecordingDate(std::time_t t);
// A date a recording can carry: day 1-31, month 1-12, a year from 1980 (the oldest file
// dates) up to the year after `today`'s (an instrument clock a little ahead).
bool plausibleRecordingDate(const RecordingDate& date, const RecordingDate& today);

struct ChannelRecord {
  std::uint16_t scanDivisor = 1;     // a value in scan k when 1 or k mod divisor = 1
  std::uint16_t instrumentWord = 0;  // carried, never interpreted
  char16_t letter = 0;               // variable letter: "P", "T", "Q", "n", ...
  std::uint8_t numberFlags = 0;      // bits 0-5 number, bit 5 with "A": AA, bit 6 prefix, bit 7 difference
  std::u16string unit;               // at most 10 characters, may be empty
  std::uint8_t sourcePosition = 0;   // 1-based position in the instrument's channel list, 0 when none
  float minimum = 0.0f;              // meaningful only when rangesValid = 1
  float maximum = 0.0f;
  bool operator==(const ChannelRecord&) const = default;
};

// The current-layout header. Older layouts are normalised into it when read.
struct SeriesHeader {
  std::uint32_t legacyMarker = 0;  // nonzero only in the oldest layout (its scan interval)
  std::uint8_t versionMark = kCurrentVersionMark;
  std::uint8_t originMark = 'W';   // "X" for files of the text import
  std::uint16_t revision = kCurrentRevision;
  std::uint16_t headerLength = 0;  // offset of the first scan
  RecordingDate date;
  std::uint32_t scanCount = 0;     // 0: read to the end of the file
  std::uint32_t seriesId = 0;
  std::uint16_t internalMark = 0;
  std::uint32_t scanInterval = 0;  // ms, or us with kFlagMicroseconds
  std::uint8_t channelCount = 0;
  std::uint8_t rangesValid = 0;
  std::uint8_t flags = 0;
  std::uint8_t reserved = 0;       // byte 35, carried from older layouts
  std::u16string comment;          // at most 291 characters, lines separated by CR LF
  std::array<ChannelRecord, kMaxChannels> channels{};
  bool operator==(const SeriesHeader&) const = default;

  bool microseconds() const { return (flags & kFlagMicroseconds) != 0; }
};

inline constexpr std::uint16_t currentHeaderLength(int channelCount) {
  return static_cast<std::uint16_t>(kGeneralPartSize + kChannelRecordSize * channelCount);
}

// The current-layout image at its named offsets (all 24 channel records).
std::array<std::uint8_t, kHeaderImageSize> encodeSeriesHeader(const SeriesHeader& header);
SeriesHeader decodeSeriesHeader(std::span<const std::uint8_t, kHeaderImageSize> image);

// The fixed unit texts; the oldest layouts store indexes into it.
inline constexpr std::array<std::u16string_view, 28> UnitTable = {
    u"???", u"bar", u"mbar", u"PA", u"psi", u"\u00B0C", u"\u00B0F", u"V",   u"A",    u"kN",
    u"Nm",  u"mm",  u"m/s",  u"\u00F8/s", u"l/min", u"l/h", u"g/min", u"l", u"U/min", u"rpm",
    u"\u00B0", u"ccm", u"g", u"mm/s ", u"inch", u"lbf", u"...", u"m"};

// The channel designation: [prefix]["d"]letter number, "AA3" for an AA channel.
// The DOS layouts use their own prefix character and know no AA channels.
std::u16string channelDesignation(char16_t letter, std::uint8_t numberFlags, bool dosLayout = false);
inline std::u16string channelDesignation(const ChannelRecord& channel) {
  return channelDesignation(channel.letter, channel.numberFlags);
}
// The unit proposed for a channel without one; empty when the designation has no default.
std::u16string_view defaultUnit(std::u16string_view designation);

// A fresh current-layout header: everything zero, divisors 1, version 0x60, origin "W",
// revision 3. The date is `now`, replaced by the instrument's date when its year is not 0,
// else by a series name of the form DDMMYY-HH:MM when every field of it is valid.
SeriesHeader newSeriesHeader(const RecordingDate& now, const std::optional<RecordingDate>& instrumentDate,
                             std::u16string_view seriesName);

// Empties units longer than 8 characters and sorts channels 0..n-1 by source position
// (signed bytes), moving only letter, number and flags, unit and source position.
void orderChannels(SeriesHeader& header, int n);

}  // namespace korva::series
