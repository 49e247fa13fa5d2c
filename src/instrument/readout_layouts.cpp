// The byte layouts of the read-out: directory, series header, channel setup and calibration,
// zero tables, and the conversions of raw values into physical ones.
#include <algorithm>
#include <cmath>

#include "korva/instrument/readout.h"
#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

// Translates the bytes that have their own characters and passes the rest through as the same
// code. 0xC8 and 0xE8 share one character, so the mapping cannot be reversed. 0xE4 becomes U+FFF5,
// which seriesHeaderFor later recognises as a prefix.
char16_t designationCharacter(std::uint8_t b) {
  switch (b) {
    case 0xC8:
    case 0xE8: return u'\uFFDE';
    case 0xE4: return u'\uFFF5';
    case 0xD9: return u'\u03B7';
    case 0xD0: return u'\u03C1';
    case 0xD1: return u'\u03B5';
    default: return static_cast<char16_t>(b);
  }
}

char16_t unitCharacter(std::uint8_t b) { return b == 0xF8 ? u'\u00B0' : static_cast<char16_t>(b); }

// The top bit of the first byte is the sign and the last two bytes hold four decimal digits; what
// the rest of the first byte means depends on valueFormat. Digits are not checked, so a nibble of
// 0xA counts as 10.
float decodeBcd(std::span<const std::uint8_t, 3> b, int valueFormat) {
  bool negative = (b[0] & 0x80) != 0;
  int high = (b[0] >> 4) & 0x07;
  std::int32_t four = ((b[1] >> 4) & 0xF) * 1000 + (b[1] & 0xF) * 100 + ((b[2] >> 4) & 0xF) * 10 + (b[2] & 0xF);
  double v = 0;
  if (valueFormat == 2) {
    int decimals = b[0] & 0x07;
    // Bytes 02 12 34 give 1234 with two decimals, 12.34. A high part above 4 scales up instead: 60
    // 12 34 give 1234 * 10^2 = 123400.
    v = high > 4 ? four * std::pow(10.0, high - 4) : four / std::pow(10.0, decimals);
  } else {
    // Here the low nibble is a fifth digit and the high part the number of decimals: 21 23 45 give
    // 12345 / 100 = 123.45.
    v = ((b[0] & 0x0F) * 10000 + four) / std::pow(10.0, high);
  }
  return static_cast<float>(negative ? -v : v);
}

// Returns exactly maxSeries names for a positive maxSeries. Empty slots stay as empty strings, so
// index i is still series i + 1.
std::vector<std::u16string> parseDirectory(std::span<const std::uint8_t> payload, int maxSeries) {
  std::vector<std::u16string> names;
  for (int i = 0; i < maxSeries; ++i) {
    std::size_t at = static_cast<std::size_t>(i) * kSeriesNameSize;
    // A slot beyond the end of a short answer counts as empty, like one that starts with NUL.
    if (at >= payload.size() || payload[at] == 0) {
      names.emplace_back();
      continue;
    }
    // The last slot may be cut off by the end of the payload; a name that fills its slot needs no
    // NUL.
    auto name = payload.subspan(at, std::min(kSeriesNameSize, payload.size() - at));
    std::size_t n = 0;
    while (n < name.size() && name[n] != 0) ++n;
    names.push_back(widen(name.first(n)));
  }
  return names;
}

// Entry 0 named "PUMP" gives " 01: PUMP"; an empty entry or an index past the end gives dashes
// after the number.
std::u16string directoryLine(const std::vector<std::u16string>& directory, std::size_t i) {
  std::u16string line = format(u" %02d: ", static_cast<int>(i + 1));
  line += i < directory.size() && !directory[i].empty() ? directory[i] : std::u16string(u"------------");
  return line;
}

namespace {

// Reads fields one after the other; what lies past the end reads as 0.
struct Cursor {
  std::span<const std::uint8_t> b;
  std::size_t at = 0;
  // Once set it stays set, so one test after several reads tells whether any of them ran past the
  // end.
  bool past = false;
  std::uint8_t u8() {
    if (at >= b.size()) {
      past = true;
      ++at;
      return 0;
    }
    return b[at++];
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(u8() | (u8() << 8)); }
  std::uint32_t u32() { return u16() | (static_cast<std::uint32_t>(u16()) << 16); }
  void skip(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) u8();
  }
  // A NUL-terminated text; at most `keep` bytes of it are kept.
  std::vector<std::uint8_t> text(std::size_t keep = SIZE_MAX) {
    std::vector<std::uint8_t> t;
    while (at < b.size() && b[at] != 0) {
      // Bytes beyond `keep` are dropped but still consumed, so the next field starts at the right
      // place whatever the text's length.
      if (t.size() < keep) t.push_back(b[at]);
      ++at;
    }
    // Steps over the NUL; a text that ends with the payload instead marks the cursor as past.
    if (at < b.size()) ++at;
    else past = true;
    return t;
  }
};

bool isStativa43or33(const DeviceInfo& d) { return d.type == device::Stativa43 || d.type == device::Stativa33; }

// Brings both numberings to one scale: 0 ms, 1 sec, 2 min. The Stativa43 and Stativa33 count from
// microseconds, so their unit 2 becomes 1, while their unit 0 becomes 0 with the flag set.
void setIntervalUnit(const DeviceInfo& d, ReadoutState& s, std::uint8_t unit) {
  s.microseconds = false;
  if (isStativa43or33(d)) {
    if (unit == 0) {
      s.microseconds = true;
      s.intervalUnit = 0;
    } else {
      s.intervalUnit = static_cast<std::uint8_t>(unit - 1);
    }
  } else {
    s.intervalUnit = unit;
  }
}

std::u16string withoutMwfExtension(std::u16string name) {
  if (name.size() >= 4) {
    // The lower-case conversion works on a copy, so the part of the name that remains keeps its
    // case.
    std::u16string tail = name.substr(name.size() - 4);
    for (auto& c : tail) c = static_cast<char16_t>(c >= u'A' && c <= u'Z' ? c + 32 : c);
    if (tail == u".mwf") name.resize(name.size() - 4);
  }
  return name;
}

}  // namespace

// Reads the header strictly in sequence, so each branch must consume exactly its own fields or all
// later ones shift. Returns 0 or a message code; after an error s may already hold some of the new
// values, such as rows.
int parseSeriesHeader(const DeviceInfo& d, std::span<const std::uint8_t> payload, ReadoutState& s) {
  Cursor c{payload};
  const bool ext = d.extendedIdentification != 0;
  const bool s41 = d.type == device::Stativa41;
  s.rows = d.addressWidth == 4 ? c.u32() : c.u16();
  // An answer too short even for the row count is treated as no answer.
  if (c.past) return kReadoutNoAnswer;
  if (s.rows == 0) return kReadoutEmptySeries;
  // -1 marks a layout that carries no channel count; it is then derived from the length of the
  // names.
  int count = -1;
  if (s41 || ext) count = c.u8();
  s.seriesId = 0;
  if (ext) {
    // The extended layout has unit and interval before the names; the others have them after, in
    // the opposite order.
    setIntervalUnit(d, s, c.u8());
    s.interval = c.u16();
    c.skip(2 + 4);
    s.seriesId = c.u32();
  }
  std::vector<std::uint8_t> names = c.text();
  if (names.size() < 2) return kReadoutNoChannels;
  // Three characters per channel, rounded up: 7 characters give 9 / 3 = 3 channels, the last one
  // padded with blanks.
  if (count < 0) count = static_cast<int>((names.size() + 2) / 3);
  if (count < 1) return kReadoutNoChannels;
  // Keeps the index within the per-channel arrays used below.
  count = std::min(count, series::kMaxChannels);
  s.channels = count;
  // Filling with blanks guarantees three characters for each channel, even when the list of names
  // is shorter than the count.
  s.designations.assign(static_cast<std::size_t>(count), std::u16string(3, u' '));
  // Character i belongs to channel i / 3 at place i % 3, so character 4 is the second one of
  // channel 1. Characters beyond the count are left out.
  for (std::size_t i = 0; i < names.size() && i / 3 < static_cast<std::size_t>(count); ++i) {
    char16_t ch = designationCharacter(names[i]);
    if (!ext && ch == u'P') ch = u'p';
    if (!ext && ch == u'N') ch = u'n';
    s.designations[i / 3][i % 3] = ch;
  }
  // Units, divisors and words are reset because not every layout supplies them, and those of the
  // previous series would otherwise remain.
  s.units = {};
  s.divisors.fill(1);
  s.words = {};
  if (s41 || ext) {
    for (int i = 0; i < count; ++i) {
      std::vector<std::uint8_t> unit = c.text(8);
      std::u16string u;
      for (std::uint8_t b : unit) u.push_back(unitCharacter(b));
      // An empty unit is replaced by the default for the channel's designation, which must
      // therefore be filled in first.
      if (u.empty()) u = series::defaultUnit(s.designations[static_cast<std::size_t>(i)]);
      s.units[static_cast<std::size_t>(i)] = u;
    }
  }
  if (!ext) {
    s.interval = c.u16();
    setIntervalUnit(d, s, c.u8());
  }
  // Five minutes become 5 * 60000 = 300000 ms. With the microseconds flag the factor is 1, so
  // intervalMs then holds microseconds, and seriesHeaderFor marks the file accordingly.
  std::uint32_t factor = s.intervalUnit == 1 ? 1000 : s.intervalUnit == 2 ? 60000 : 1;
  s.intervalMs = s.interval * factor;
  s.comment.clear();
  s.suggestedName.clear();
  if (s41) {
    // All divisors come before all words, hence two loops. A divisor of 0 is raised to 1.
    for (int i = 0; i < count; ++i) s.divisors[static_cast<std::size_t>(i)] = std::max<std::uint16_t>(c.u16(), 1);
    for (int i = 0; i < count; ++i) s.words[static_cast<std::size_t>(i)] = c.u16();
    for (int line = 0; line < kCommentLines; ++line) {
      std::vector<std::uint8_t> t = c.text(kCommentLineLength);
      // Empty lines keep their line break, so the following lines stay in their places.
      if (line > 0) s.comment += u"\r\n";
      s.comment += widen(t);
    }
    c.skip(9 + 2 + 4);
  }
  // The Stativa43 sends the name before the comment, the Stativa33 after it, so these reads cannot
  // be reordered.
  if (d.type == device::Stativa43) s.suggestedName = withoutMwfExtension(widen(c.text()));
  if (ext) s.comment = widen(c.text(series::kCommentUnits - 1));
  if (d.type == device::Stativa33 && d.version >= 0x4864) {
    // Reads past a text that is not used, to reach the name behind it.
    c.text();
    s.suggestedName = withoutMwfExtension(widen(c.text()));
  }
  return 0;
}

namespace {
// A field without a NUL is taken at its full width.
std::u16string fixedText(std::span<const std::uint8_t> b) {
  std::size_t n = 0;
  while (n < b.size() && b[n] != 0) ++n;
  return widen(b.first(n));
}
// Writes neither padding nor a terminator, so the target must be zeroed beforehand; longer text is
// cut at the field's end.
void putText(std::span<std::uint8_t> b, std::u16string_view t) {
  for (std::size_t i = 0; i < b.size() && i < t.size(); ++i) b[i] = static_cast<std::uint8_t>(t[i]);
}
}  // namespace

// The offsets mirror encodeChannelCalibration, and a change to one needs the same change in the
// other.
ChannelCalibration decodeChannelCalibration(std::span<const std::uint8_t, kCalibrationRecordSize> b) {
  ChannelCalibration c;
  c.sken = b[0];
  c.kept1 = b[1];
  c.valueClass = b[2];
  c.signalCode = b[3];
  c.designation = fixedText(b.subspan(4, 4));
  c.unit = fixedText(b.subspan(8, 11));
  c.conversion = b[19];
  c.offset = le::f32(b, 20);
  c.factor = le::f32(b, 24);
  c.zero = le::f32(b, 28);
  c.gain = le::f32(b, 32);
  c.secondOffset = le::f32(b, 36);
  c.kept40 = b[40];
  c.linearisationDesignation = fixedText(b.subspan(42, 11));
  c.linearisationName = fixedText(b.subspan(53, 13));
  c.pairs = 0;
  bool ended = false;
  for (std::size_t k = 0; k < c.table.size(); ++k) {
    c.table[k] = {le::f32(b, 66 + 8 * k), le::f32(b, 70 + 8 * k)};
    // A y of 0 ends the table, except in the first pair, where a curve may start at 0. With y
    // values 0, 10, 20, 0, 5 pairs becomes 3; the later entries are stored but not counted.
    ended = ended || (k > 0 && c.table[k].y == 0);
    if (!ended) c.pairs = static_cast<int>(k) + 1;
  }
  return c;
}

std::array<std::uint8_t, kCalibrationRecordSize> encodeChannelCalibration(const ChannelCalibration& c) {
  // Starts zeroed, which supplies the terminators and padding that putText leaves out.
  std::array<std::uint8_t, kCalibrationRecordSize> b{};
  b[0] = c.sken;
  b[1] = c.kept1;
  b[2] = c.valueClass;
  b[3] = c.signalCode;
  putText(std::span(b).subspan(4, 4), c.designation);
  // Ten of the eleven bytes are offered so that the last stays NUL; the two linearisation texts
  // also leave their last byte free. The four-byte designation may fill its field, which fixedText
  // accepts.
  putText(std::span(b).subspan(8, 10), c.unit);
  b[19] = c.conversion;
  le::putF32(b, 20, c.offset);
  le::putF32(b, 24, c.factor);
  le::putF32(b, 28, c.zero);
  le::putF32(b, 32, c.gain);
  le::putF32(b, 36, c.secondOffset);
  b[40] = c.kept40;
  putText(std::span(b).subspan(42, 10), c.linearisationDesignation);
  putText(std::span(b).subspan(53, 12), c.linearisationName);
  for (std::size_t k = 0; k < c.table.size(); ++k) {
    // Each pair takes eight bytes with y before x: pair 1 has y at 74 and x at 78.
    le::putF32(b, 66 + 8 * k, c.table[k].y);
    le::putF32(b, 70 + 8 * k, c.table[k].x);
  }
  return b;
}

ChannelSetup decodeChannelSetup(std::span<const std::uint8_t, kChannelSetupSize> b) {
  ChannelSetup s;
  // Bit p in both masks stands for position p. The measured mask decides which values a raw row
  // contains, the recorded mask which values the series keeps.
  s.recordedMask = le::u16(b, 0);
  s.measuredMask = le::u16(b, 2);
  s.interval = le::u16(b, 8);
  s.intervalUnit = b[10];
  s.individualDivisors = b[11];
  for (std::size_t i = 0; i < 16; ++i) s.divisors[i] = le::u16(b, 12 + 2 * i);
  s.preTrigger = b[44];
  s.combination = b[45];
  for (std::size_t t = 0; t < 2; ++t) {
    // The two trigger records start at 46 and 54; each uses seven of its eight bytes.
    std::size_t at = 46 + 8 * t;
    s.trigger[t] = {le::u16(b, at), le::f32(b, at + 2), static_cast<std::int8_t>(b[at + 6])};
  }
  return s;
}

// Uses the same offsets as decodeChannelSetup; bytes without a field stay 0.
std::array<std::uint8_t, kChannelSetupSize> encodeChannelSetup(const ChannelSetup& s) {
  std::array<std::uint8_t, kChannelSetupSize> b{};
  le::put16(b, 0, s.recordedMask);
  le::put16(b, 2, s.measuredMask);
  le::put16(b, 8, s.interval);
  b[10] = s.intervalUnit;
  b[11] = s.individualDivisors;
  for (std::size_t i = 0; i < 16; ++i) le::put16(b, 12 + 2 * i, s.divisors[i]);
  b[44] = s.preTrigger;
  b[45] = s.combination;
  for (std::size_t t = 0; t < 2; ++t) {
    std::size_t at = 46 + 8 * t;
    le::put16(b, at, s.trigger[t].channelWord);
    le::putF32(b, at + 2, s.trigger[t].level);
    b[at + 6] = static_cast<std::uint8_t>(s.trigger[t].relation);
  }
  return b;
}

namespace {
// The nibbles are the byte counts of the two counters: 0x32 means 3 + 2 = 5 bytes for one
// frequency channel.
int frequencyBytes(const DeviceInfo& d) { return ((d.frequencyFormat >> 4) & 0xF) + (d.frequencyFormat & 0xF); }
}  // namespace

namespace {

// The calibrations after the channel setup, from `at` on, and what follows from them.
bool takeCalibrations(const DeviceInfo& d, std::span<const std::uint8_t> payload, std::size_t at, ReadoutState& s) {
  // There is one record for each position set in either mask, in ascending order. Recorded 0x0005
  // and measured 0x0003 give three records, for positions 0, 1 and 2.
  std::uint16_t mask = s.setup.recordedMask | s.setup.measuredMask;
  for (int p = 0; p < kMaxCalibrations; ++p) {
    if (!(mask & (1u << p))) continue;
    // A short payload can fail here after some calibrations have been replaced; s.calibrated is
    // set at the end, once all records were read.
    if (payload.size() < at + kCalibrationRecordSize) return false;
    s.calibrations[static_cast<std::size_t>(p)] =
        decodeChannelCalibration(payload.subspan(at).first<kCalibrationRecordSize>());
    at += kCalibrationRecordSize;
  }
  const int adFreq = d.adChannels + d.frequencyChannels;
  int bytes = 0;
  // This sum must follow the same rules as RawRowDecoder::decode, which takes the row apart. Two
  // analogue channels and one frequency channel of format 0x32 make 2 + 2 + 5 = 9 bytes.
  for (int p = 0; p < 16; ++p) {
    if (!(s.setup.measuredMask & (1u << p))) continue;
    // A frequency position with valueClass 0 is sent as a two-byte value, like an analogue one.
    bool frequency = p >= d.adChannels && p < adFreq && s.calibrations[static_cast<std::size_t>(p)].valueClass != 0;
    bytes += frequency ? frequencyBytes(d) : 2;
  }
  s.bytesPerRow = bytes;
  int i = 0;
  for (int p = 0; p < 16 && i < series::kMaxChannels; ++p) {
    if (!(s.setup.recordedMask & (1u << p))) continue;
    // Divisors are packed by recorded channel, not by position: with mask 0x000A positions 1 and 3
    // fill entries 0 and 1. Without individual divisors each entry is 1.
    s.divisors[static_cast<std::size_t>(i++)] =
        s.setup.individualDivisors ? std::max<std::uint16_t>(s.setup.divisors[static_cast<std::size_t>(p)], 1) : 1;
  }
  s.calibrated = true;
  return true;
}

}  // namespace

bool parseExtendedLayout(const DeviceInfo& d, std::span<const std::uint8_t> payload, ReadoutState& s) {
  // From this version on the Stativa43 puts four bytes before the setup; cutting them off lets the
  // same offsets serve both forms.
  if (d.type == device::Stativa43 && d.version >= 0x2063) {
    if (payload.size() < 4) return false;
    payload = payload.subspan(4);
  }
  if (payload.size() < kChannelSetupSize) return false;
  s.setup = decodeChannelSetup(payload.first<kChannelSetupSize>());
  return takeCalibrations(d, payload, kChannelSetupSize, s);
}

bool parseOldLayout(const DeviceInfo& d, std::span<const std::uint8_t> payload, ReadoutState& s) {
  const std::size_t zeros = 1 + kChannelSetupSize;
  // The layout is one byte for imperial, the setup, four bytes per analogue channel, then the
  // calibrations.
  const std::size_t calibrations = zeros + 4 * static_cast<std::size_t>(d.adChannels);
  // Covers all reads up to the calibrations; takeCalibrations checks the length of its own
  // records.
  if (payload.size() < calibrations) return false;
  s.imperial = payload[0];
  s.setup = decodeChannelSetup(payload.subspan(1).first<kChannelSetupSize>());
  for (std::size_t ch = 0; ch < d.adChannels && ch < s.zeroAka.size(); ++ch) {
    // One table serves both signal kinds: these instruments have no "AKV".
    s.zeroAka[ch] = {le::u16(payload, zeros + 4 * ch), le::u16(payload, zeros + 4 * ch + 2), 0};
    s.zeroAkv[ch] = s.zeroAka[ch];
  }
  return takeCalibrations(d, payload, calibrations, s);
}

// Either mark alone, the subtype or the copied type, is enough.
bool isModarel39(const DeviceInfo& d) {
  return d.type == device::Modarel37 && (d.subtype == 0x3200 || d.typeCopy == device::Modarel39Alias);
}

// Takes the channel counts from the payload itself and writes them to d. Counts, format and masks
// are checked before d or s changes; just the length of the calibrations is checked afterwards, so
// a false result can still leave both altered.
bool parseModarelLayout(DeviceInfo& d, std::span<const std::uint8_t> payload, ReadoutState& s) {
  constexpr int kMaxAd = 8, kMaxFrequency = 4, kMaxCountBytes = 4;
  const bool m39 = isModarel39(d);
  // The short head holds the frequency count and the format; the long one starts with the analogue
  // count, then frequency count and format.
  const std::size_t head = m39 ? 2 : 4;
  if (payload.size() < head + kChannelSetupSize) return false;
  const int ad = m39 ? 0 : payload[0];
  const int frequency = m39 ? payload[0] : payload[1];
  const std::uint8_t format = m39 ? payload[1] : payload[2];
  const int c1 = (format >> 4) & 0xF, c2 = format & 0xF;
  if (ad > kMaxAd || frequency > kMaxFrequency || ad + frequency == 0) return false;
  // The first counter needs 1 to 4 bytes, the second may have none. More than 4 would not fit the
  // 32-bit value that the row decoder assembles.
  if (frequency > 0 && (c1 == 0 || c1 > kMaxCountBytes || c2 > kMaxCountBytes)) return false;
  const ChannelSetup setup = decodeChannelSetup(payload.subspan(head).first<kChannelSetupSize>());
  // Every position the instrument records or measures is one of the channels it named.
  if (((setup.recordedMask | setup.measuredMask) >> (ad + frequency)) != 0) return false;
  const std::size_t zeros = head + kChannelSetupSize;
  const std::size_t calibrations = zeros + 4 * static_cast<std::size_t>(ad);
  if (payload.size() < calibrations) return false;
  // Must be set before takeCalibrations, which uses these counts to tell analogue from frequency
  // positions and to size the row.
  d.adChannels = static_cast<std::uint8_t>(ad);
  d.frequencyChannels = static_cast<std::uint8_t>(frequency);
  d.dioChannels = 0;
  d.otherChannels = 0;
  d.channelTotal = static_cast<std::uint16_t>(ad + frequency);
  if (frequency > 0) d.frequencyFormat = format;
  s.setup = setup;
  for (std::size_t ch = 0; ch < static_cast<std::size_t>(ad); ++ch) {
    // One table for both signal kinds, as on the other instruments without "AKV".
    s.zeroAka[ch] = {le::u16(payload, zeros + 4 * ch), le::u16(payload, zeros + 4 * ch + 2), 0};
    s.zeroAkv[ch] = s.zeroAka[ch];
  }
  return takeCalibrations(d, payload, calibrations, s);
}

void parseZeroTable(std::span<const std::uint8_t> payload, const DeviceInfo& d, std::uint8_t firstOffset,
                    std::array<std::array<std::uint16_t, 3>, 32>& table) {
  if (payload.empty()) return;
  const int kind = payload[0];
  // Kind 3 brings three words per channel, other kinds two; with two, the third word in the table
  // keeps its old value.
  const std::size_t words = kind == 3 ? 3 : 2;
  std::size_t at = 2;
  for (int ch = 0; ch < d.adChannels; ++ch) {
    // firstOffset moves the target slot alone; the payload is still read from its first channel.
    std::size_t slot = static_cast<std::size_t>(firstOffset) + static_cast<std::size_t>(ch);
    // Stops at the end of the table or of the payload and keeps the channels entered so far.
    if (slot >= table.size() || at + 2 * words > payload.size()) return;
    for (std::size_t w = 0; w < words; ++w) table[slot][w] = le::u16(payload, at + 2 * w);
    at += 2 * words;
  }
}

// Interpolates between neighbouring pairs, which must be sorted by rising x. Outside the table the
// end pair's correction is carried on unchanged. With x 0, 10 and y 0, 20 an input of 5 gives 10,
// 12 gives 22 and -3 gives -3.
float linearise(float v, std::span<const LinearisationPair> p) {
  if (p.empty()) return v;
  if (v <= p[0].x) return v - p[0].x + p[0].y;
  for (std::size_t k = 1; k < p.size(); ++k) {
    if (p[k].x >= v) {
      float dx = p[k].x - p[k - 1].x;
      if (dx == 0) return p[k].y;
      return p[k - 1].y + (p[k].y - p[k - 1].y) / dx * (v - p[k - 1].x);
    }
  }
  return v - p.back().x + p.back().y;
}

// The first and last pairs map to themselves, so the corrected curve joins the uncorrected
// temperature at both ends.
float temperatureCorrection(float t) {
  static constexpr LinearisationPair pairs[] = {
      {-50, -50},     {-18.9f, -20}, {-8.7f, -10},   {1.552f, 0},   {11.74f, 10},
      {21.93f, 20},   {32.12f, 30},  {42.18f, 40},   {52.31f, 50},  {62.37f, 60},
      {82.36f, 80},   {102.2f, 100}, {122.1f, 120},  {151.6f, 150}, {200, 200}};
  return linearise(t, pairs);
}

namespace {
// Converts pressure by 14.5 and temperature by the Fahrenheit formula, so a T value of 100 becomes
// 212; other letters pass unchanged.
float imperialValue(float value, char16_t letter, std::uint8_t imperial) {
  if (!imperial) return value;
  if (letter == u'P') return value * 14.5f;
  if (letter == u'T') return value * 1.8f + 32;
  return value;
}
std::span<const LinearisationPair> pairsOf(const ChannelCalibration& c) {
  // The clamp keeps the span within ten pairs; with none, linearise returns its input.
  return std::span(c.table.data(), static_cast<std::size_t>(std::clamp(c.pairs, 0, 10)));
}
}  // namespace

float analogueValue(const ReadoutState& s, int p, std::uint16_t raw) {
  const ChannelCalibration& c = s.calibrations[static_cast<std::size_t>(p & 15)];
  // Signal code 2 selects the second zero table, and the first word of the entry is the reference.
  // The masks on p keep both indexes in range.
  const auto& zeros = c.signalCode == 2 ? s.zeroAkv : s.zeroAka;
  return analogueValue(c, zeros[static_cast<std::size_t>(p & 31)][0], raw, s.imperial);
}

float analogueValue(const ChannelCalibration& c, std::uint16_t zeroReference, std::uint16_t raw, std::uint8_t imperial) {
  float r = static_cast<float>(raw) - static_cast<float>(zeroReference);
  // A raw value below the zero reference counts as 0 before zero and gain are applied.
  if (r < 0) r = 0;
  float x = (r - c.zero) * c.gain;
  float value = x;
  switch (c.conversion) {
    // For example raw 1500, reference 500, zero 0, gain 0.1, offset 0 and secondOffset 5 give 100
    // - 5 = 95. The table conversion below does not subtract secondOffset.
    case 0: value = c.offset + x - c.secondOffset; break;
    case 1: value = linearise(c.offset + x, pairsOf(c)); break;
    case 5: {
      // The scale starts at -50, so an x of 70 means 20; values at or beyond the ends of the range
      // skip the correction.
      float t = x - 50;
      value = t >= -49.9f && t < 199.9f ? temperatureCorrection(t) : t;
      break;
    }
    default: break;
  }
  return imperialValue(value, c.letter(), imperial);
}

float frequencyValue(const DeviceInfo& d, const ReadoutState& s, int p, std::uint32_t c1, std::uint32_t c2) {
  return frequencyValue(d, s.calibrations[static_cast<std::size_t>(p & 15)], s.imperial, c1, c2);
}

float frequencyValue(const DeviceInfo& d, const ChannelCalibration& c, std::uint8_t imperial, std::uint32_t c1,
                     std::uint32_t c2) {
  // With c1 4, c2 200 and a timeBase of 0.5 f is 200 / 2 = 100. A c1 of 0 gives 0 instead of a
  // division by zero.
  double f = c1 == 0 ? 0.0 : c2 / (c1 * static_cast<double>(d.timeBase));
  const char16_t letter = c.letter();
  const bool ext = d.extendedIdentification != 0;
  double v = f;
  // The letter is tested before the conversion, so for n the conversion code has no effect. An f
  // of 50 with factor 2 gives 50 * 60 / 2 = 1500 per minute.
  if (letter == u'n' || letter == u'N') {
    v = c.factor <= 0 ? 0 : f * 60 / c.factor;
  } else if (letter == u'f' && (d.type == device::Stativa31 || d.type == 0x0017)) {
    v = c.factor <= 0 ? 0 : f / c.factor;
  } else if (c.conversion == 0) {
    bool counter = ext ? (letter == u'V' || letter == u's' || letter == u'\u00E0')
                       : (d.type == device::Stativa27 && d.version >= 0x2700 && c.valueClass >= 5 && c.valueClass <= 9);
    if (counter) {
      // Extended instruments count in c1 alone; on the others c2 is the low byte, so c1 2 and c2 5
      // make 517 before the factor.
      v = ext ? c.factor * static_cast<double>(c1) : (c1 * 256.0 + c2) * c.factor;
      if (ext && c.unit == u"l") v /= 1000;
    } else {
      // The letter v divides by the factor, the others multiply by it and divide by 1000; a zero
      // factor gives 0.
      v = letter == u'v' ? (c.factor == 0 ? 0 : f / c.factor) : c.factor * f / 1000;
    }
  } else if (c.conversion == 1) {
    v = linearise(static_cast<float>(f), pairsOf(c));
  } else if (c.conversion == 6) {
    v = c.factor == 0 ? 0 : (c1 * 256.0 + c2) / c.factor;
  }
  if (c.unit.size() >= 3) {
    std::u16string head = c.unit.substr(0, 3);
    // Lower-cased for the comparison, so "L/H" is recognised as well.
    for (auto& ch : head) ch = static_cast<char16_t>(ch >= u'A' && ch <= u'Z' ? ch + 32 : ch);
    if (head == u"l/h") v *= 60;
  }
  if (imperial) v *= 0.2642;
  return static_cast<float>(v);
}

// Works in three passes: values from the raw bytes of measured positions, then computed positions,
// then the recorded ones packed into `out`. Rows must arrive in sequence, because the rates of
// change use the previous row.
void RawRowDecoder::decode(std::span<const std::uint8_t> b, std::span<float> out) {
  const DeviceInfo& d = device;
  const ChannelSetup& setup = state.setup;
  const int ad = d.adChannels;
  const int adFreq = ad + d.frequencyChannels;
  // Longer than the 16 positions because the index `a` below can reach 63; positions without a
  // value read as 0.
  std::array<float, 64> v{};
  std::size_t at = 0;
  // Reads n bytes, lowest first, so 34 12 gives 0x1234. Bytes beyond a short row count as 0.
  auto take = [&](int n) {
    std::uint32_t value = 0;
    for (int k = 0; k < n; ++k) {
      if (at < b.size()) value |= static_cast<std::uint32_t>(b[at]) << (8 * k);
      ++at;
    }
    return value;
  };
  for (int p = 0; p < 16; ++p) {
    if (!(setup.measuredMask & (1u << p))) continue;
    const ChannelCalibration& c = state.calibrations[static_cast<std::size_t>(p)];
    if (p >= adFreq) {
      // Positions after the frequency channels are digital: any non-zero word becomes 1.
      v[static_cast<std::size_t>(p)] = take(2) != 0 ? 1.0f : 0.0f;
    } else if (p >= ad && c.valueClass != 0) {
      // The two counters are taken in separate statements because their order in the row matters.
      std::uint32_t c1 = take((d.frequencyFormat >> 4) & 0xF);
      std::uint32_t c2 = take(d.frequencyFormat & 0xF);
      v[static_cast<std::size_t>(p)] = frequencyValue(d, state, p, c1, c2);
    } else {
      v[static_cast<std::size_t>(p)] = analogueValue(state, p, static_cast<std::uint16_t>(take(2)));
    }
  }
  const std::uint16_t bits45 = 0x30;
  // When the masks differ on positions 4 and 5 and at least one is recorded, each recorded one
  // with valueClass 2 is set to 0, even if it was measured.
  if ((setup.recordedMask & bits45) != (setup.measuredMask & bits45) && (setup.recordedMask & bits45)) {
    for (int p : {4, 5})
      if ((setup.recordedMask & (1u << p)) && state.calibrations[static_cast<std::size_t>(p)].valueClass == 2)
        v[static_cast<std::size_t>(p)] = 0;
  }
  // Computed positions follow the digital ones. They may use channels that were measured but not
  // recorded, so the measuring loop has to be done first.
  const int firstComputed = adFreq + d.dioChannels;
  for (int p = firstComputed; p < firstComputed + d.otherChannels && p < 16; ++p) {
    if (!(setup.recordedMask & (1u << p))) continue;
    const ChannelCalibration& c = state.calibrations[static_cast<std::size_t>(p)];
    const float off = c.secondOffset;
    // At least 1, as the rates of change divide by it.
    const float interval = static_cast<float>(std::max<std::uint32_t>(state.intervalMs, 1));
    // Position ad is the first frequency channel; the cap keeps it inside v.
    const std::size_t a = static_cast<std::size_t>(std::min(ad, 63));
    float& out_p = v[static_cast<std::size_t>(p)];
    switch (c.valueClass) {
      case 0: if (d.type == device::Stativa21) out_p = v[2]; break;
      case 1: out_p = v[0] - v[1] - off; break;
      case 2: out_p = v[2] - v[3] - off; break;
      case 3: out_p = v[4] - v[5] - off; break;
      case 4: out_p = v[1] + v[0]; break;
      case 5: out_p = v[5] + v[4]; break;
      // Change per second: from 100 to 103 in an interval of 500 gives 3 / 500 * 1000 = 6. The
      // first row has no predecessor and gives 0.
      case 6: out_p = first ? 0.0f : (v[0] - previous[0]) / interval * 1000; break;
      case 7: out_p = first ? 0.0f : (v[a] - previous[a]) / interval * 1000; break;
      // With pressure in bar and flow in l/min this is hydraulic power in kW: 120 * 50 / 600 = 10.
      case 8: out_p = v[a] * v[0] / 600; break;
      case 9: out_p = v[1] - v[2]; break;
      case 10: out_p = v[1] + v[2]; break;
      case 11: out_p = (v[0] - v[1]) * v[a] / 600; break;
      default: break;
    }
  }
  // Saved after the computed values, which still needed the earlier row, and in full, so
  // unrecorded channels can serve the next row.
  previous = v;
  first = false;
  // Recorded mask 0x0005 puts v[0] and v[2] into out[0] and out[1]. A shorter `out` cuts the list,
  // and surplus elements are left untouched.
  std::size_t i = 0;
  for (int p = 0; p < 16 && i < out.size(); ++p)
    if (setup.recordedMask & (1u << p)) out[i++] = v[static_cast<std::size_t>(p)];
}

// Splits each three-character designation into flags, letter and number for the file header. It
// relies on parseSeriesHeader having filled designations for all s.channels channels.
series::SeriesHeader seriesHeaderFor(const DeviceInfo& d, const ReadoutState& s, const series::RecordingDate& now) {
  series::SeriesHeader h = series::newSeriesHeader(now, std::nullopt, s.seriesName);
  h.scanInterval = s.intervalMs;
  if (s.microseconds) h.flags |= series::kFlagMicroseconds;
  h.seriesId = s.seriesId;
  h.channelCount = static_cast<std::uint8_t>(s.channels);
  h.headerLength = series::currentHeaderLength(s.channels);
  for (int i = 0; i < s.channels; ++i) {
    const std::u16string& dn = s.designations[static_cast<std::size_t>(i)];
    series::ChannelRecord& ch = h.channels[static_cast<std::size_t>(i)];
    std::size_t at = 0;
    std::uint8_t flags = 0;
    // The prefix byte of a channel list (0xE4 arrives as U+FFF5) and the current prefix character.
    if (dn[0] == u'\u00E4' || dn[0] == u'\u00F5' || dn[0] == u'\uFFF5') {
      flags |= series::kPrefixBit;
      ++at;
    }
    if (at + 1 < dn.size() && dn[at] == u'A' && dn[at + 1] == u'A') {
      // "AA2" becomes letter A with the AA bit and number 2.
      ch.letter = u'A';
      flags |= series::kAaBit;
      at += 2;
    } else if (at + 1 < dn.size() && dn[at] == u'd' && dn[at + 1] != u' ' && !(dn[at + 1] >= u'0' && dn[at + 1] <= u'9')) {
      // "dp1" becomes the difference of p, number 1. A d followed by a digit or a blank is an
      // ordinary letter, so "d12" is channel d number 12.
      flags |= series::kDifferenceBit;
      ch.letter = dn[at + 1];
      at += 2;
    } else {
      ch.letter = dn[at];
      ++at;
    }
    // A designation without digits, such as "p  ", gets number 1; "p12" gets 12.
    int number = 1;
    auto digit = [&](std::size_t k) { return k < dn.size() && dn[k] >= u'0' && dn[k] <= u'9'; };
    if (digit(at) && digit(at + 1)) number = (dn[at] - u'0') * 10 + (dn[at + 1] - u'0');
    else if (digit(at)) number = dn[at] - u'0';
    // Number and flags share one byte, so the number is cut to the bits its kind leaves free.
    std::uint8_t mask = (flags & series::kAaBit) ? series::kAaNumberMask : series::kNumberMask;
    ch.numberFlags = static_cast<std::uint8_t>(flags | (number & mask));
  }
  // Without this feature bit the comment, units, divisors and words keep what newSeriesHeader set.
  if (d.featureFlags & 0x01) {
    h.comment = s.comment.substr(0, series::kCommentUnits - 1);
    for (int i = 0; i < s.channels; ++i) {
      auto& ch = h.channels[static_cast<std::size_t>(i)];
      ch.unit = s.units[static_cast<std::size_t>(i)].substr(0, series::kUnitUnits - 1);
      ch.scanDivisor = std::max<std::uint16_t>(s.divisors[static_cast<std::size_t>(i)], 1);
      ch.instrumentWord = s.words[static_cast<std::size_t>(i)];
    }
  }
  return h;
}

TransferVariant transferVariant(const DeviceInfo& d) {
  // Checked first: without extended memory the transfer is Bcd, whatever the feature flags say.
  if (!d.extendedMemory) return TransferVariant::Bcd;
  return (d.featureFlags & 0x08) ? TransferVariant::Float : TransferVariant::Raw;
}

// Puts the number before the extension: "run.MWF" with 3 becomes "run-003.MWF", and "run" becomes
// "run-003.MWF" as well. Numbers above 999 simply take more digits.
std::filesystem::path numberedSeriesPath(const std::filesystem::path& base, int number) {
  std::string s = base.string();
  std::string tail = toUtf8(format(u"-%03d", number));
  std::size_t at = s.rfind(".MWF");
  if (at == std::string::npos) at = s.rfind(".mwf");
  if (at == std::string::npos) return std::filesystem::path(s + tail + ".MWF");
  return std::filesystem::path(s.substr(0, at) + tail + s.substr(at));
}

}  // namespace korva::instrument
