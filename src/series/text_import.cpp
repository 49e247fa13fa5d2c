#include "korva/series/text_import.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "korva/decimal.h"
#include "korva/files.h"
#include "korva/ordered_work.h"
#include "korva/text.h"
#include "korva/series/information_file.h"
#include "korva/series/series_writer.h"

namespace korva::series {

namespace {

// The text as UTF-16 units, decoded chunk by chunk; the encoding is decided on the first
// 100 bytes however the reads deliver them. The unit buffer grows to what is asked of it,
// so no read can decode past its end.
class UnitStream {
 public:
  UnitStream(const std::function<std::size_t(std::span<std::uint8_t>)>& read, std::size_t chunk)
      : read_(read), chunk_(std::max<std::size_t>(chunk, 1)) {
    raw_.resize(std::max(chunk_, kProbe) + 1);
  }
  // At least n units buffered unless the text ends first.
  bool ensure(std::size_t n) {
    while (end_ - pos_ < n && refill()) {
    }
    return end_ - pos_ >= n;
  }
  // The next unit, or -1 at the end.
  int next() {
    if (pos_ == end_ && !ensure(1)) return -1;
    return buf_[pos_++];
  }
  const char16_t* data() const { return buf_.data() + pos_; }
  std::size_t available() const { return end_ - pos_; }
  void consume(std::size_t n) { pos_ += n; }
  bool ended() { return !ensure(1); }
  bool utf16() const { return utf16_; }
  bool eof() const { return eof_; }
  // Hands what is buffered but not consumed over as bytes of the text's own encoding (units
  // taken back to bytes, then the bytes not decoded yet); the stream is empty afterwards.
  void takeRest(std::vector<std::uint8_t>& out) {
    for (std::size_t i = pos_; i < end_; ++i) {
      out.push_back(static_cast<std::uint8_t>(buf_[i] & 0xFF));
      if (utf16_) out.push_back(static_cast<std::uint8_t>(buf_[i] >> 8));
    }
    out.insert(out.end(), raw_.begin() + static_cast<std::ptrdiff_t>(rawPos_),
               raw_.begin() + static_cast<std::ptrdiff_t>(rawEnd_));
    pos_ = end_ = rawPos_ = rawEnd_ = 0;
  }

 private:
  static constexpr std::size_t kProbe = 100;

  void decide() {
    while (rawEnd_ < kProbe && !eof_) readRaw(kProbe - rawEnd_);
    decided_ = true;
    utf16_ = looksLikeUtf16(std::span<const std::uint8_t>(raw_.data(), rawEnd_));
  }
  // Up to `most` more bytes behind those not decoded yet (at most one byte of a UTF-16 unit).
  void readRaw(std::size_t most) {
    std::memmove(raw_.data(), raw_.data() + rawPos_, rawEnd_ - rawPos_);
    rawEnd_ -= rawPos_;
    rawPos_ = 0;
    const std::size_t want = std::min({most, chunk_, raw_.size() - rawEnd_});
    const std::size_t got = read_(std::span<std::uint8_t>(raw_.data() + rawEnd_, want));
    if (got == 0) eof_ = true;
    rawEnd_ += std::min(got, want);
  }
  // Decodes the next chunk behind the units kept; false when the text has ended.
  bool refill() {
    if (!decided_) decide();
    const std::size_t width = utf16_ ? 2 : 1;
    while (rawEnd_ - rawPos_ < width && !eof_) readRaw(chunk_);
    const std::size_t units = (rawEnd_ - rawPos_) / width;
    if (units == 0) return false;
    std::copy(buf_.begin() + static_cast<std::ptrdiff_t>(pos_), buf_.begin() + static_cast<std::ptrdiff_t>(end_),
              buf_.begin());
    end_ -= pos_;
    pos_ = 0;
    if (buf_.size() < end_ + units) buf_.resize(end_ + units);
    const std::uint8_t* r = raw_.data() + rawPos_;
    if (utf16_) {
      for (std::size_t i = 0; i < units; ++i) buf_[end_++] = static_cast<char16_t>(r[2 * i] | (r[2 * i + 1] << 8));
    } else {
      for (std::size_t i = 0; i < units; ++i) buf_[end_++] = r[i];
    }
    rawPos_ += units * width;
    if (!bomChecked_) {
      bomChecked_ = true;
      if (buf_[pos_] == 0xFEFF) ++pos_;
    }
    return true;
  }

  const std::function<std::size_t(std::span<std::uint8_t>)>& read_;
  const std::size_t chunk_;
  std::vector<char16_t> buf_;
  std::vector<std::uint8_t> raw_;
  std::size_t pos_ = 0, end_ = 0, rawPos_ = 0, rawEnd_ = 0;
  bool eof_ = false, decided_ = false, utf16_ = false, bomChecked_ = false;
};

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The leading unsigned number at `i` (blanks skipped); advances i. nullopt without digits.
std::optional<unsigned long> numberAt(std::u16string_view s, std::size_t& i) {
  while (i < s.size() && s[i] == u' ') ++i;
  if (i >= s.size() || !isDigit(s[i])) return std::nullopt;
  unsigned long v = 0;
  while (i < s.size() && isDigit(s[i])) {
    if (v < 100000000000UL) v = v * 10 + (s[i] - u'0');
    ++i;
  }
  return v;
}

// The number after the next `mark` from i (i moves behind it), or nullopt when the line has
// no mark or no number there.
std::optional<unsigned long> numberAfter(std::u16string_view s, std::size_t& i, char16_t mark) {
  std::size_t at = s.find(mark, i);
  if (at == std::u16string_view::npos) return std::nullopt;
  i = at + 1;
  return numberAt(s, i);
}

struct HeaderState {
  SeriesHeader header;
  int declared = 0;   // "Channels: "
  int variables = 0;  // "Variable " lines
  bool newLayout = false;
};

// One header line; false when the line holds no known label (it starts the data). 65 in `code`
// for a malformed line.
using HeaderLabels = std::array<std::u16string_view, 10>;

bool headerLine(std::u16string_view line, const HeaderLabels& labels, bool decimalComma, HeaderState& st, int& code) {
  SeriesHeader& h = st.header;
  const std::size_t colon = line.find(u':');
  const std::size_t valueAt = colon == std::u16string_view::npos ? line.size() : colon + 1;
  const int known = st.newLayout ? 10 : 6;

  int which = -1;
  // A comment line is taken by its own label at the line start, so comment text that holds
  // another label is not read as that field.
  if (st.newLayout) {
    std::u16string_view body = line.substr(line.size() > 0 && (line[0] == u'\\' || line[0] == u';') ? 1 : 0);
    for (int l = 6; l < 10 && which < 0; ++l)
      if (!labels[l].empty() && body.starts_with(labels[l])) which = l;
  }
  for (int l = 0; l < known && which < 0; ++l)
    if (!labels[l].empty() && line.find(labels[l]) != std::u16string_view::npos) which = l;
  if (which < 0) return false;

  std::size_t i = valueAt;
  switch (which) {
    case 0:
      if (line.find(u" <new>") != std::u16string_view::npos) st.newLayout = true;
      break;
    case 1: {
      std::size_t j = 0;
      while (j < line.size() && !isDigit(line[j])) ++j;
      auto day = numberAt(line, j);
      auto month = numberAfter(line, j, u'.');
      auto year = numberAfter(line, j, u'.');
      std::optional<unsigned long> hour, minute;
      std::size_t blank = line.find(u' ', j);
      if (blank != std::u16string_view::npos) {
        j = blank;
        while (j < line.size() && !isDigit(line[j])) ++j;
        hour = numberAt(line, j);
        minute = numberAfter(line, j, u':');
      }
      if (day && month && year && hour && minute) {
        h.date.day = static_cast<std::uint8_t>(*day);
        h.date.month = static_cast<std::uint8_t>(*month);
        h.date.year = static_cast<std::uint16_t>(*year);
        h.date.hour = static_cast<std::uint8_t>(*hour);
        h.date.minute = static_cast<std::uint8_t>(*minute);
      }
      break;
    }
    case 2: {
      auto n = numberAt(line, i);
      if (!n || *n > static_cast<unsigned long>(kMaxChannels)) {
        code = kCodeTextBadHeader;
        return true;
      }
      st.declared = static_cast<int>(*n);
      break;
    }
    case 3: {
      auto ms = numberAt(line, i).value_or(0);
      if (ms != 0) {
        h.scanInterval = static_cast<std::uint32_t>(ms);
      } else {
        std::string text;
        for (std::size_t j = valueAt; j < line.size() && text.size() < 40; ++j) {
          char16_t c = line[j];
          if (c == u' ' && text.empty()) continue;
          if (decimalComma && c == u',') c = u'.';
          if (!(isDigit(c) || c == u'.' || c == u'-')) break;
          text.push_back(static_cast<char>(c));
        }
        double v = 0.0;
        std::from_chars(text.data(), text.data() + text.size(), v);
        h.scanInterval = v > 0.0 && v < 4.0e6 ? static_cast<std::uint32_t>(v * 1000.0) : 0;
        h.flags |= kFlagMicroseconds;
      }
      if (h.scanInterval == 0) code = kCodeTextBadHeader;
      break;
    }
    case 4: {
      if (st.variables >= kMaxChannels) {
        code = kCodeTextBadHeader;
        return true;
      }
      ChannelRecord& ch = h.channels[static_cast<std::size_t>(st.variables)];
      ch = ChannelRecord{};
      while (i < line.size() && line[i] == u' ') ++i;
      if (i < line.size() && line[i] == u'd') {
        ch.numberFlags |= kDifferenceBit;
        ++i;
      }
      char16_t letter = i < line.size() ? line[i] : 0;
      if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))) {
        code = kCodeTextBadHeader;
        return true;
      }
      ch.letter = letter;
      ++i;
      auto number = i < line.size() && isDigit(line[i]) ? numberAt(line, i) : std::nullopt;
      if (!number || *number < 1 || *number > 32) {
        code = kCodeTextBadHeader;
        return true;
      }
      ch.numberFlags |= static_cast<std::uint8_t>(*number);
      if (st.newLayout) {
        std::size_t open = line.find(u'(', i);
        if (open != std::u16string_view::npos) {
          std::size_t close = line.find_first_of(u")\r", open + 1);
          std::size_t end = close == std::u16string_view::npos ? line.size() : close;
          ch.unit = std::u16string(line.substr(open + 1, std::min<std::size_t>(end - open - 1, kUnitUnits - 1)));
        }
      }
      ++st.variables;
      break;
    }
    case 5: {
      h.internalMark = static_cast<std::uint16_t>(numberAt(line, i).value_or(0));
      std::size_t mark = line.find(u'H', i);
      if (mark == std::u16string_view::npos || mark - i > 12) {
        code = kCodeTextBadHeader;
        return true;
      }
      std::size_t j = mark + 1;
      h.flags = static_cast<std::uint8_t>(numberAt(line, j).value_or(0));
      break;
    }
    default: {  // Information1..4
      if (which == 6) h.comment.clear();
      std::size_t from = line.find(labels[which]) + labels[which].size();
      h.comment.append(line.substr(from));
      h.comment.push_back(u'\n');
      break;
    }
  }
  return true;
}

// The values of one data line into `values`; false when a value is not one a data file can
// hold ("nan", "inf" or beyond the float range), which would read back as the end of the data.
bool dataLine(std::string& line, char fieldSeparator, bool decimalComma, std::span<float> values) {
  bool valid = true;
  const bool bothCommas = decimalComma && fieldSeparator == ',';
  if (decimalComma && !bothCommas) std::replace(line.begin(), line.end(), ',', '.');
  const char* p = line.data();
  const char* end = p + line.size();
  auto numberChar = [&](char c) {
    return (c >= '0' && c <= '9') || c == '.' || c == '-' || (c == ',' && fieldSeparator != ',');
  };
  auto skipGap = [&] {
    while (p < end && (*p == ' ' || *p == fieldSeparator)) ++p;
  };
  // One field: with a comma for both the decimal sign and the separator, the first comma
  // after the digits is the decimal sign.
  auto field = [&](float* out) {
    float v = 0.0f;
    if (bothCommas) {
      char token[64];
      std::size_t n = 0;
      if (p < end && *p == '-') token[n++] = *p++;
      while (p < end && *p >= '0' && *p <= '9' && n < 60) token[n++] = *p++;
      if (p < end && *p == ',') {
        token[n++] = '.';
        ++p;
        while (p < end && *p >= '0' && *p <= '9' && n < 62) token[n++] = *p++;
      }
      if (std::from_chars(token, token + n, v).ec == std::errc::result_out_of_range && out) valid = false;
    } else {
      if (p < end && *p == '+') ++p;
      // The export's own numbers are plain decimals: read without the general parser.
      if (const char* q = parsePlainDecimal(p, end, v)) {
        p = q;
        while (p < end && numberChar(*p)) ++p;
        if (out) *out = v;
        skipGap();
        return;
      }
      auto r = std::from_chars(p, end, v);
      if (r.ec == std::errc() || r.ec == std::errc::result_out_of_range) p = r.ptr;
      if (r.ec == std::errc::result_out_of_range && out) valid = false;  // the time is not stored
      while (p < end && numberChar(*p)) ++p;
    }
    if (out && !std::isfinite(v)) valid = false;
    if (out) *out = v;
    skipGap();
  };
  while (p < end && *p == ' ') ++p;
  field(nullptr);  // the time
  for (float& v : values) field(&v);
  return valid;
}

struct DataFormat {
  char16_t recordSeparator;
  char fieldSeparator;
  bool decimalComma;
};

// A refused data line as it stands in the text: the decimal commas were made points for
// reading, and the line end is not shown.
std::string shownLine(std::string line, const DataFormat& f) {
  if (f.decimalComma && f.fieldSeparator != ',') std::replace(line.begin(), line.end(), '.', ',');
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return line;
}

// Units of the text to characters: those outside ASCII become 0x7F, which no number or
// separator is. One pass over the whole piece, in a loop the compiler turns into vector code.
void narrowUnits(const std::uint8_t* raw, std::size_t units, bool utf16, char* out) {
  if (utf16) {
    for (std::size_t i = 0; i < units; ++i) {
      const std::uint8_t lo = raw[2 * i], hi = raw[2 * i + 1];
      out[i] = static_cast<char>((hi | (lo & 0x80)) != 0 ? 0x7F : lo);
    }
  } else {
    for (std::size_t i = 0; i < units; ++i) {
      const std::uint8_t b = raw[i];
      out[i] = static_cast<char>((b & 0x80) != 0 ? 0x7F : b);
    }
  }
}

// A piece of the data: whole records (the last piece: to the end of the text), parsed on a
// worker into the values of its scans and how the piece ended.
struct RecordPiece {
  std::vector<std::uint8_t> raw;  // the text's own bytes; `length` of them are the piece
  std::size_t length = 0;
  bool last = false;
  std::vector<char> chars;        // the units narrowed
  std::vector<float> values;      // `scans` x channels
  std::size_t scans = 0;
  bool stop = false;              // the data ends in this piece: with `code`
  int code = 0;
  std::string rejected;           // on 134: the line as shown
};

void parsePiece(RecordPiece& p, bool utf16, const DataFormat& f, int channels) {
  const std::size_t units = p.length / (utf16 ? 2 : 1);
  if (p.chars.size() < units) p.chars.resize(units);
  narrowUnits(p.raw.data(), units, utf16, p.chars.data());
  const std::size_t width = static_cast<std::size_t>(channels);
  p.scans = 0;
  p.stop = false;
  p.code = 0;
  const char separator = static_cast<char>(f.recordSeparator);
  std::string line;
  line.reserve(kDataLineLimit);
  const char* c = p.chars.data();
  std::size_t at = 0;
  while (at < units) {
    const std::size_t rest = units - at;
    const std::size_t look = std::min(rest, kDataLineLimit);
    const void* found = std::memchr(c + at, separator, look);
    const std::size_t n = found ? static_cast<std::size_t>(static_cast<const char*>(found) - (c + at)) : look;
    if (n == kDataLineLimit) {
      p.stop = true;
      p.code = kCodeTextLineTooLong;
      return;
    }
    // A short line ends the data.
    if (n < 5) {
      p.stop = true;
      return;
    }
    line.assign(c + at, n);
    if (p.values.size() < (p.scans + 1) * width) p.values.resize(std::max<std::size_t>(2 * p.values.size(), (p.scans + 1) * width));
    if (!dataLine(line, f.fieldSeparator, f.decimalComma, std::span<float>(p.values.data() + p.scans * width, width))) {
      p.stop = true;
      p.code = kCodeTextBadValue;
      p.rejected = shownLine(line, f);
      return;
    }
    ++p.scans;
    // A last record without its separator is data too.
    at += n < rest ? n + 1 : n;
  }
  // The text ended with this piece's last record.
  if (p.last) p.stop = true;
}

// The data lines after the first: read in pieces cut behind a record separator, parsed on
// workers, handed to the sink in order.
int parseRecords(UnitStream& in, const std::function<std::size_t(std::span<std::uint8_t>)>& read,
                 std::size_t chunk, const ImportChunks& tuning, const DataFormat& f, int channels,
                 const TextImportSink& sink) {
  const bool utf16 = in.utf16();
  const std::size_t unit = utf16 ? 2 : 1;
  // About a megabyte of text per piece, and always more than one longest line.
  const std::size_t pieceBytes = std::max<std::size_t>(tuning.bytes != 0 ? tuning.bytes : std::size_t{1} << 20, 1);
  chunk = std::max<std::size_t>(chunk, 1);
  std::vector<std::uint8_t> carry;
  in.takeRest(carry);
  bool eof = in.eof();
  const std::size_t width = static_cast<std::size_t>(channels);
  int result = 0;
  std::vector<RecordPiece> pieces;
  OrderedWork work(
      tuning.workers, [&](std::size_t slot) { parsePiece(pieces[slot], utf16, f, channels); },
      [&](std::size_t slot) {
        const RecordPiece& p = pieces[slot];
        if (sink.scans && p.scans > 0) {
          if (int code = sink.scans(std::span<const float>(p.values.data(), p.scans * width), p.scans); code != 0) {
            result = code;
            return false;
          }
        } else {
          for (std::size_t s = 0; s < p.scans; ++s) {
            if (int code = sink.scan(std::span<const float>(p.values.data() + s * width, width)); code != 0) {
              result = code;
              return false;
            }
          }
        }
        if (!p.stop) return true;
        result = p.code;
        if (p.code == kCodeTextBadValue && sink.rejected) sink.rejected(widen(p.rejected));
        return false;
      });
  pieces.resize(work.slots());
  // The separator as the text's bytes, and where the last one of `bytes` ends (0: none).
  const std::uint8_t sep = static_cast<std::uint8_t>(f.recordSeparator);
  auto pastLastSeparator = [&](const std::uint8_t* bytes, std::size_t units) -> std::size_t {
    for (std::size_t u = units; u-- > 0;)
      if (bytes[u * unit] == sep && (!utf16 || bytes[u * unit + 1] == 0)) return (u + 1) * unit;
    return 0;
  };
  while (!work.stopped()) {
    RecordPiece& p = pieces[work.fill()];
    if (p.raw.size() < carry.size() + chunk) p.raw.resize(carry.size() + chunk);
    std::memcpy(p.raw.data(), carry.data(), carry.size());
    std::size_t have = carry.size();
    std::size_t cut = 0;
    for (;;) {
      while (!eof && have < pieceBytes) {
        if (p.raw.size() < have + chunk) p.raw.resize(have + chunk);
        const std::size_t got = std::min(read(std::span<std::uint8_t>(p.raw.data() + have, chunk)), chunk);
        if (got == 0) eof = true;
        have += got;
      }
      if (eof) break;
      // Cut behind the last separator; a piece without one that is not yet a longest line
      // reads on, a longer one is refused by its parse.
      cut = pastLastSeparator(p.raw.data(), have / unit);
      if (cut != 0 || have / unit >= kDataLineLimit) break;
      if (p.raw.size() < have + chunk) p.raw.resize(have + chunk);
      const std::size_t got = std::min(read(std::span<std::uint8_t>(p.raw.data() + have, chunk)), chunk);
      if (got == 0) eof = true;
      have += got;
    }
    if (eof) {
      p.length = have - have % unit;  // an odd byte at the end of UTF-16 text is no unit
      p.last = true;
      carry.clear();
    } else {
      if (cut == 0) cut = have - have % unit;
      p.length = cut;
      p.last = false;
      carry.assign(p.raw.begin() + static_cast<std::ptrdiff_t>(cut), p.raw.begin() + static_cast<std::ptrdiff_t>(have));
    }
    const bool last = p.last;
    work.submit();
    if (last) break;
  }
  work.finish();
  return result;
}

}  // namespace

int parseTextImport(const std::function<std::size_t(std::span<std::uint8_t>)>& read, const ConversionOptions& o,
                    const lang::Language& language, const RecordingDate& now, const TextImportSink& sink,
                    std::size_t chunk, const ImportChunks& chunks) {
  // A text exported under any interface language is read back: the labels of the current
  // language first, then those of the others.
  std::array<HeaderLabels, 5> labels;
  const int current = language.effective();
  for (int k = 0; k < 5; ++k) {
    const int code = k == 0 ? current : k <= current ? k - 1 : k;
    for (int l = 0; l < 10; ++l)
      labels[static_cast<std::size_t>(k)][static_cast<std::size_t>(l)] = lang::blockText(code, lang::Block::ExportLabels, l);
  }
  const char16_t recordSeparator = o.recordFormat == 1 ? u';' : u'\n';
  static constexpr char separators[] = {' ', ' ', ',', '\t'};
  const char fieldSeparator = separators[o.fieldFormat < 4 ? o.fieldFormat : 3];
  const bool decimalComma = o.decimalSign == 1;

  UnitStream in(read, chunk);
  HeaderState st;
  st.header = newSeriesHeader(now, std::nullopt, u"");
  st.header.originMark = 'X';

  std::u16string line;
  auto rejected = [&](int code) {
    if (sink.rejected) {
      std::u16string shown = line;
      while (!shown.empty() && (shown.back() == u'\r' || shown.back() == u'\n')) shown.pop_back();
      sink.rejected(shown);
    }
    return code;
  };
  for (;;) {
    line.clear();
    for (;;) {
      int c = in.next();
      if (c < 0) return kCodeTextEndsInHeader;
      if ((c == recordSeparator || c == u'\n') && line.size() >= 3) break;
      line.push_back(static_cast<char16_t>(c));
      if (line.size() >= kHeaderLineLimit) return rejected(kCodeTextBadHeader);
    }
    int code = 0;
    bool known = false;
    for (const HeaderLabels& set : labels)
      if ((known = headerLine(line, set, decimalComma, st, code))) break;
    if (!known) break;
    if (code != 0) return rejected(code);
  }

  SeriesHeader& h = st.header;
  // The header ended at `line`: where an incomplete one stopped being understood.
  if (h.scanInterval == 0 || st.declared == 0 || st.variables == 0 || st.declared != st.variables)
    return rejected(kCodeTextBadHeader);
  // The comment ends with the line break of its last line, which the export does not write.
  if (h.comment.ends_with(u"\r\n")) h.comment.resize(h.comment.size() - 2);
  if (h.comment.size() >= kCommentUnits) h.comment.resize(kCommentUnits - 1);
  h.channelCount = static_cast<std::uint8_t>(st.declared);
  h.headerLength = currentHeaderLength(st.declared);
  if (int code = sink.begin(h); code != 0) return code;

  std::array<float, kMaxChannels> values{};
  const std::span<float> scan(values.data(), static_cast<std::size_t>(st.declared));
  std::string narrow;
  narrow.reserve(kHeaderLineLimit);
  for (char16_t c : line) narrow.push_back(c < 0x80 ? static_cast<char>(c) : '\x7f');
  const DataFormat format{recordSeparator, fieldSeparator, decimalComma};
  // The line that ended the header is the first data line.
  if (narrow.size() < 5) return 0;
  if (!dataLine(narrow, fieldSeparator, decimalComma, scan)) {
    if (sink.rejected) sink.rejected(widen(shownLine(narrow, format)));
    return kCodeTextBadValue;
  }
  if (int code = sink.scan(scan); code != 0) return code;
  if (in.ended()) return 0;
  return parseRecords(in, read, chunk, chunks, format, st.declared, sink);
}

int readTextImport(const std::filesystem::path& text, const std::filesystem::path& target, const ConversionOptions& o,
                   const lang::Language& language, const RecordingDate& now, std::u16string* rejected) {
  ExclusiveFile file;
  if (!file.open(text, ExclusiveFile::Mode::Read)) return kCodeTextCannotOpen;
  auto read = [&](std::span<std::uint8_t> out) -> std::size_t {
    long long n = file.read(out);
    return n > 0 ? static_cast<std::size_t>(n) : 0;
  };
  SeriesWriter writer;
  ChannelRanges ranges;
  std::uint32_t scans = 0;
  TextImportSink sink;
  sink.begin = [&](const SeriesHeader& h) { return writer.create(target, h); };
  sink.scan = [&](std::span<const float> values) {
    ranges.add(values);
    return writer.writeScan(++scans, values);
  };
  sink.scans = [&](std::span<const float> values, std::size_t count) {
    const std::size_t n = values.size() / count;
    for (std::size_t s = 0; s < count; ++s) ranges.add(values.subspan(s * n, n));
    const int code = writer.writeScans(scans + 1, values, count);
    scans += static_cast<std::uint32_t>(count);
    return code;
  };
  if (rejected) sink.rejected = [rejected](std::u16string_view line) { rejected->assign(line); };
  int code = parseTextImport(read, o, language, now, sink);
  if (code == 0) code = storeChannelRanges(writer, ranges);
  if (code == 0) code = finishSeries(writer, scans, true);
  // The series is written under a temporary name: a failed import leaves no file behind.
  writer.close();
  return code;
}

int importText(const std::filesystem::path& text, const ConversionOptions& o, const lang::Language& language,
               const ImportQuestions& questions, const RecordingDate& now, std::filesystem::path* written,
               std::u16string* rejected) {
  {
    ExclusiveFile probe;
    if (!probe.open(text, ExclusiveFile::Mode::Read)) return kCodeTextCannotOpen;
  }
  // File names are bytes: one that is not UTF-8 is kept as it is.
  std::string name = text.filename().native();
  if (name.ends_with(".TXT") || name.ends_with(".txt")) name.resize(name.size() - 4);
  std::filesystem::path target;
  if (o.targetName == 1) {
    auto named = questions.askName ? questions.askName() : std::nullopt;
    if (!named) return kCodeCancelled;
    const std::string n = named->filename().native();
    target = named->parent_path() / (n.substr(0, n.find('.')) + ".MWF");
  } else {
    target = text.parent_path() / (name + ".MWF");
    std::error_code ec;
    if (std::filesystem::exists(target, ec)) return kCodeSeriesExists;
  }
  int code = readTextImport(text, target, o, language, now, rejected);
  if (code == 0 && written) *written = target;
  return code;
}

}  // namespace korva::series
