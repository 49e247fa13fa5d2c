/*
 * Supplies values for a series header and derives others from it: recording dates, channel names,
 * default units and channel order. channelDesignation turns a letter and its flag bits into a
 * name, and defaultUnit picks a unit from such a name. newSeriesHeader takes the date from the
 * instrument, else from the series name, else from the given time.
 */
#include "korva/series/series_header.h"

#include <algorithm>

namespace korva::series {

std::string_view layoutName(Layout layout) {
  switch (layout) {
    case Layout::DosOldest: return "dos-oldest";
    case Layout::Dos5: return "dos5";
    case Layout::Win2: return "win2";
    case Layout::Win34: return "win3-4";
    case Layout::Current: break;
  }
  return "current";
}

RecordingDate localRecordingDate(std::time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  return {static_cast<std::uint16_t>(tm.tm_year + 1900), static_cast<std::uint8_t>(tm.tm_mon + 1),
          static_cast<std::uint8_t>(tm.tm_mday), static_cast<std::uint8_t>(tm.tm_hour),
          static_cast<std::uint8_t>(tm.tm_min)};
}

// Accepts up to one year past today's, so 2025 passes when today is in 2024; hour and minute are
// not checked.
bool plausibleRecordingDate(const RecordingDate& d, const RecordingDate& today) {
  return d.year >= 1980 && d.year <= today.year + 1 && d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= 31;
}

namespace {
void appendNumber(std::u16string& out, unsigned v) {
  std::u16string digits;
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + v % 10));
    v /= 10;
  } while (v != 0);
  out += digits;
}
}  // namespace

// Puts prefix, d, letter and number together in that order: letter p with the difference bit and
// number 1 gives dp1.
std::u16string channelDesignation(char16_t letter, std::uint8_t numberFlags, bool dosLayout) {
  std::u16string out;
  if (numberFlags & kPrefixBit) out.push_back(dosLayout ? kPrefixDos : kPrefixCurrent);
  if (numberFlags & kDifferenceBit) out.push_back(u'd');
  out.push_back(letter);
  // Only outside the DOS layouts does kAaBit on letter A double the letter; the number then sits
  // under its own mask.
  if (!dosLayout && letter == u'A' && (numberFlags & kAaBit)) {
    out.push_back(u'A');
    appendNumber(out, numberFlags & kAaNumberMask);
  } else {
    appendNumber(out, numberFlags & kNumberMask);
  }
  return out;
}

std::u16string_view defaultUnit(std::u16string_view designation) {
  if (designation.empty()) return {};
  switch (designation[0]) {
    case u'I': return u"A";
    case u'P':
    case u'p': return u"bar";
    case u'Q': return u"l/min";
    case u'T': return u"\u00B0C";
    case u'U': return u"V";
    case u'n': return u"U/min";
    // A difference takes its unit from the second character, so dp1 gives bar, while dT1 gives no
    // unit.
    case u'd':
      if (designation.size() > 1 && designation[1] == u'p') return u"bar";
      if (designation.size() > 1 && designation[1] == u'Q') return u"l/min";
      return {};
    default: return {};
  }
}

namespace {
// Two decimal digits at `pos`, or -1.
int twoDigits(std::u16string_view s, std::size_t pos) {
  if (s[pos] < u'0' || s[pos] > u'9' || s[pos + 1] < u'0' || s[pos + 1] > u'9') return -1;
  return (s[pos] - u'0') * 10 + (s[pos + 1] - u'0');
}

// A series name of the form DDMMYY-HH:MM as a date, when every field of it is valid.
std::optional<RecordingDate> dateFromSeriesName(std::u16string_view name) {
  // The pattern takes 12 characters, and the fixed indexes below reach 11; whatever follows it is
  // ignored.
  if (name.size() < 12) return std::nullopt;
  int day = twoDigits(name, 0), month = twoDigits(name, 2), year = twoDigits(name, 4);
  int hour = twoDigits(name, 7), minute = twoDigits(name, 10);
  if (day < 1 || day > 31 || month < 1 || month > 12 || year < 0 || name[6] != u'-' || hour < 0 || hour > 24 ||
      name[9] != u':' || minute < 0 || minute > 59)
    return std::nullopt;
  // Two-digit years below 90 count from 2000 and the rest from 1900: 89 gives 2089, 90 gives 1990.
  return RecordingDate{static_cast<std::uint16_t>(year < 90 ? 2000 + year : 1900 + year),
                       static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day),
                       static_cast<std::uint8_t>(hour), static_cast<std::uint8_t>(minute)};
}
}  // namespace

SeriesHeader newSeriesHeader(const RecordingDate& now, const std::optional<RecordingDate>& instrumentDate,
                             std::u16string_view seriesName) {
  SeriesHeader h;  // zero, divisors 1, version 0x60, origin "W", revision 3
  h.date = now;
  if (instrumentDate && instrumentDate->year != 0) {
    h.date = *instrumentDate;
  } else if (auto fromName = dateFromSeriesName(seriesName)) {
    h.date = *fromName;
  }
  return h;
}

void orderChannels(SeriesHeader& header, int n) {
  if (n < 2) return;
  n = std::min(n, kMaxChannels);
  for (int i = 0; i < n; ++i)
    if (header.channels[i].unit.size() > 8) header.channels[i].unit.clear();
  // Compared as signed bytes: 0xFF counts as -1 and comes before 0.
  auto position = [&](int i) { return static_cast<std::int8_t>(header.channels[i].sourcePosition); };
  for (int i = 0; i + 1 < n;) {
    // Equal positions are not swapped, so such channels keep their order. After a swap the pass
    // restarts at the front, because the record moved forward may belong still further ahead.
    if (position(i) > position(i + 1)) {
      ChannelRecord& a = header.channels[i];
      ChannelRecord& b = header.channels[i + 1];
      std::swap(a.letter, b.letter);
      std::swap(a.numberFlags, b.numberFlags);
      std::swap(a.unit, b.unit);
      std::swap(a.sourcePosition, b.sourcePosition);
      i = 0;
    } else {
      ++i;
    }
  }
}

}  // namespace korva::series
