#include "korva/series/text_export.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

#include "korva/files.h"
#include "korva/ordered_work.h"
#include "korva/series/information_file.h"
#include "korva/text.h"

namespace korva::series {

namespace {

// `m` thousandths with three decimals, a leading '-' when `negative`, right-aligned in
// `width` characters of `out` (char, or char16_t for the UTF-16 text itself).
template <class Char>
std::size_t putThousandths(bool negative, unsigned long long m, int width, char decimal, Char* out) {
  char buf[32];
  char* p = buf;
  if (negative) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, m / 1000).ptr;
  unsigned f = static_cast<unsigned>(m % 1000);
  p[0] = decimal;
  p[1] = static_cast<char>('0' + f / 100);
  p[2] = static_cast<char>('0' + f / 10 % 10);
  p[3] = static_cast<char>('0' + f % 10);
  p += 4;
  std::size_t n = static_cast<std::size_t>(p - buf);
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > n ? static_cast<std::size_t>(width) - n : 0;
  if (pad + n > 64) pad = 64 - n;
  for (std::size_t i = 0; i < pad; ++i) out[i] = ' ';
  for (std::size_t i = 0; i < n; ++i) out[pad + i] = static_cast<unsigned char>(buf[i]);
  return pad + n;
}

template <class Char>
std::size_t fixed3(float value, int width, char decimal, Char* out) {
  const double x = static_cast<double>(value) * 1000.0;  // exact: 24 + 10 significant bits
  const double ax = std::fabs(x);
  // Half to even on the exact product, as printf rounds the exact binary value. Below 2^51,
  // adding and taking away 1.5 x 2^52 rounds so in the default rounding mode, with no call.
  if (ax < 0x1p51) {
    const double r = (ax + 0x1.8p52) - 0x1.8p52;
    return putThousandths(std::signbit(value), static_cast<unsigned long long>(r), width, decimal, out);
  }
  if (ax < 9.0e15)
    return putThousandths(std::signbit(value), static_cast<unsigned long long>(std::llrint(ax)), width, decimal, out);
  char buf[64];
  char* p = std::to_chars(buf, buf + sizeof buf - 1, static_cast<double>(value), std::chars_format::fixed, 3).ptr;
  for (char* q = buf; q < p; ++q)
    if (*q == '.') *q = decimal;
  std::size_t n = static_cast<std::size_t>(p - buf);
  std::size_t pad = width > 0 && static_cast<std::size_t>(width) > n ? static_cast<std::size_t>(width) - n : 0;
  if (pad + n > 64) n = 64 - pad;
  for (std::size_t i = 0; i < pad; ++i) out[i] = ' ';
  for (std::size_t i = 0; i < n; ++i) out[pad + i] = static_cast<unsigned char>(buf[i]);
  return pad + n;
}

}  // namespace

std::size_t formatFixed3(float value, int width, char decimal, char* out) { return fixed3(value, width, decimal, out); }

namespace {
std::string seriesNameBytes(const std::filesystem::path& path) {
  std::string name = path.filename().native();
  if (name.ends_with(".MWF") || name.ends_with(".mwf")) name.resize(name.size() - 4);
  return name;
}
}  // namespace

std::u16string seriesNameOf(const std::filesystem::path& path) { return fromUtf8(seriesNameBytes(path)); }

std::filesystem::path seriesSibling(const std::filesystem::path& path, std::string_view extension) {
  return path.parent_path() / (seriesNameBytes(path) + std::string(extension));
}

namespace {

// UTF-16LE output through a large buffer; remembers the first failure.
class TextOut {
 public:
  explicit TextOut(ExclusiveFile& file) : file_(file) { buffer_.reserve(kSize + 4096); }
  void ascii(const char* s, std::size_t n) {
    std::size_t at = buffer_.size();
    buffer_.resize(at + 2 * n);
    std::uint8_t* o = buffer_.data() + at;
    for (std::size_t i = 0; i < n; ++i) {
      o[2 * i] = static_cast<std::uint8_t>(s[i]);
      o[2 * i + 1] = 0;
    }
    if (buffer_.size() >= kSize) flush();
  }
  void ascii(std::string_view s) { ascii(s.data(), s.size()); }
  void text(std::u16string_view s) {
    for (char16_t c : s) {
      buffer_.push_back(static_cast<std::uint8_t>(c & 0xFF));
      buffer_.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    if (buffer_.size() >= kSize) flush();
  }
  void crlf() { ascii("\r\n", 2); }
  // Bytes already encoded, written behind what is buffered.
  bool bytes(std::span<const std::uint8_t> b) {
    if (b.size() < kSize / 4) {
      buffer_.insert(buffer_.end(), b.begin(), b.end());
      if (buffer_.size() >= kSize) flush();
      return ok_;
    }
    flush();
    if (ok_) put(b);
    return ok_;
  }
  bool flush() {
    if (!buffer_.empty() && ok_) put(buffer_);
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kSize = 1 << 20;
  // The disk writes the text while the rest is formatted, so the commit's sync finds little left.
  static constexpr std::uint64_t kWriteback = 8 << 20;
  void put(std::span<const std::uint8_t> b) {
    ok_ = file_.write(b);
    written_ += b.size();
    if (written_ - started_ >= kWriteback) {
      file_.startWriteback(started_, written_ - started_);
      started_ = written_;
    }
  }
  ExclusiveFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0, started_ = 0;
  bool ok_ = true;
};

std::u16string_view label(const lang::Language& language, int index) {
  return language.text(lang::Block::ExportLabels, index);
}

// The comment cut at CR (the CR LF dropped) and, when `width` is not 0, after `width` characters.
std::vector<std::u16string> commentLines(std::u16string_view comment, std::size_t width) {
  std::vector<std::u16string> lines;
  std::size_t i = 0;
  while (i < comment.size()) {
    std::size_t end = comment.find(u'\r', i);
    if (end == std::u16string_view::npos) end = comment.size();
    if (width != 0 && end - i > width) {
      lines.emplace_back(comment.substr(i, width));
      i += width;
      continue;
    }
    lines.emplace_back(comment.substr(i, end - i));
    i = end;
    if (i < comment.size()) ++i;                                  // CR
    if (i < comment.size() && comment[i] == u'\n') ++i;           // LF
  }
  return lines;
}

std::u16string withDecimal(std::u16string s, bool comma) {
  if (comma)
    for (char16_t& c : s)
      if (c == u'.') c = u',';
  return s;
}

struct NumberLayout {
  int timeWidth = 0, valueWidth = 0;
  char separator = '\t';
  std::string_view recordEnd = "\r\n";
  char decimal = '.';
};

// A chunk of the data rows: the values of `count` scans from scan `first` on, read in order
// on the calling thread, and their text, formatted on a worker.
struct RowChunk {
  std::uint32_t first = 0;
  std::size_t count = 0;
  std::vector<float> values;
  std::vector<char16_t> text;  // `used` units of it are the rows
  std::size_t used = 0;
};

// The characters one row can take: 64 per field and its separator, and the record end.
std::size_t rowLimit(int channels) { return static_cast<std::size_t>(channels + 1) * 65 + 8; }

// The rows straight into UTF-16 units, which are the file's bytes on a little-endian machine.
static_assert(std::endian::native == std::endian::little);
void formatRows(RowChunk& c, int n, std::uint64_t interval, const NumberLayout& f) {
  const std::size_t limit = rowLimit(n);
  char16_t* o = c.text.data();
  const float* v = c.values.data();
  const char16_t separator = static_cast<unsigned char>(f.separator);
  for (std::size_t s = 0; s < c.count; ++s, v += n) {
    // Grown to what the rows take, once per chunk slot; later chunks reuse it without
    // filling it again.
    if (static_cast<std::size_t>(c.text.data() + c.text.size() - o) < limit) {
      const std::size_t at = static_cast<std::size_t>(o - c.text.data());
      c.text.resize(std::max(2 * c.text.size(), at + 64 * limit));
      o = c.text.data() + at;
    }
    // The interval in thousandths of the time column's unit: scan k is at (k - 1) x interval,
    // exact, where a running sum would drift on long recordings.
    const std::uint64_t k = c.first + s;
    o += putThousandths(false, (k - 1) * interval, f.timeWidth, f.decimal, o);
    *o++ = separator;
    for (int i = 0; i < n; ++i) {
      o += fixed3(v[i], f.valueWidth, f.decimal, o);
      *o++ = separator;
    }
    for (char e : f.recordEnd) *o++ = static_cast<unsigned char>(e);
  }
  c.used = static_cast<std::size_t>(o - c.text.data());
}

// The data rows, scan after scan, as long as the reader delivers scans.
void writeData(SeriesReader& reader, const NumberLayout& f, const ExportChunks& tuning, TextOut& out) {
  const int n = reader.channelCount;
  if (readFirstScan(reader) < static_cast<int>(4 * n)) return;
  const std::uint64_t interval = reader.header.scanInterval;
  // About a megabyte of text per chunk: enough work to be worth a hand-over, small enough
  // that the first chunk is written soon.
  const std::size_t perChunk =
      tuning.scans != 0 ? tuning.scans : std::max<std::size_t>(1, (1u << 16) / static_cast<std::size_t>(n));
  std::vector<RowChunk> chunks;
  OrderedWork work(
      tuning.workers, [&](std::size_t slot) { formatRows(chunks[slot], n, interval, f); },
      [&](std::size_t slot) {
        return out.bytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunks[slot].text.data()),
                                                       2 * chunks[slot].used));
      });
  chunks.resize(work.slots());
  const std::size_t width = static_cast<std::size_t>(n);
  bool more = true;
  for (std::uint32_t k = 1; more && !work.stopped();) {
    RowChunk& c = chunks[work.fill()];
    c.first = k;
    c.count = 0;
    if (c.values.size() < perChunk * width) c.values.resize(perChunk * width);
    float* v = c.values.data();
    while (c.count < perChunk) {
      convertScan(reader);
      std::memcpy(v, reader.values.data(), 4 * width);
      v += width;
      ++c.count;
      if (readNextScan(reader, k + 1) == 0) {
        more = false;
        break;
      }
      ++k;
    }
    // k is now the scan just read: the next chunk starts with it.
    work.submit();
  }
  work.finish();
}

void writeStandardHeader(SeriesReader& reader, const ConversionOptions& o, const lang::Language& language,
                         TextOut& out) {
  const char16_t c = o.headerMarking == 2 ? u';' : u'\\';
  const SeriesHeader& h = reader.header;
  const bool oldest = reader.oldestLayout();
  std::u16string mark(1, c);
  out.text(mark + std::u16string(label(language, 0)) + seriesNameOf(reader.path) + (oldest ? u"" : u" <new>"));
  out.crlf();
  out.text(mark + std::u16string(label(language, 1)) + formatRecordingDate(reader));
  out.crlf();
  out.text(format(u"%c%s%d", static_cast<long long>(c), label(language, 2), reader.channelCount));
  out.crlf();
  out.text(withDecimal(format(u"%c%s  %ld ms = %6.3f sec ", static_cast<long long>(c), label(language, 3),
                              h.scanInterval, h.scanInterval / 1000.0),
                       o.decimalSign == 1));
  out.crlf();
  for (int k = 1; k <= reader.channelCount; ++k) {
    out.text(format(u"%c%s%2d: ", static_cast<long long>(c), label(language, 4), k));
    out.text(formatChannelLabel(reader, k - 1, true).value_or(u""));
    out.crlf();
  }
  if (oldest)
    out.text(format(u"%c%s00H0", static_cast<long long>(c), label(language, 5)));
  else
    out.text(format(u"%c%s%dH%d", static_cast<long long>(c), label(language, 5), h.internalMark, h.flags));
  out.crlf();
  if (oldest) return;
  auto lines = commentLines(h.comment, 0);
  for (std::size_t i = 0; i < lines.size() && i < 4; ++i) {
    out.text(mark + std::u16string(label(language, 6 + static_cast<int>(i))) + lines[i]);
    out.crlf();
  }
}

void writeSpecialHeader(SeriesReader& reader, TextOut& out) {
  for (const auto& line : commentLines(reader.header.comment, 73)) {
    out.text(line);
    out.crlf();
  }
  out.crlf();
  out.ascii("t(sec)");
  for (int i = 0; i < reader.channelCount; ++i) {
    out.ascii("\t");
    out.text(formatChannelLabel(reader, i, true).value_or(u""));
  }
  out.crlf();
}

// One DiaDem row: the label and a cell per channel while `cell` finds one.
void diademRow(std::u16string_view rowLabel, int n, const std::function<std::optional<std::u16string>(int)>& cell,
               TextOut& out) {
  out.text(rowLabel);
  for (int i = 0; i < n; ++i) {
    auto c = cell(i);
    if (!c) break;
    out.ascii("\t");
    out.text(*c);
  }
  out.crlf();
}

void writeDiademHeader(SeriesReader& reader, const std::optional<std::u16string>& info,
                       const lang::Language& language, TextOut& out) {
  auto infoLabel = [&](int i) { return language.text(lang::Block::InformationLabels, i); };
  const int n = reader.channelCount;
  out.text(std::u16string(label(language, 0)) + seriesNameOf(reader.path) + u".MWF");
  out.crlf();
  out.text(std::u16string(label(language, 1)) + formatRecordingDate(reader));
  out.crlf();
  out.text(label(language, 10));
  if (info) out.text(InformationSearch(*info).value(infoLabel(23)).value_or(u""));
  out.crlf();
  auto lines = commentLines(reader.header.comment, 72);
  while (lines.size() < 4) lines.emplace_back();
  for (const auto& line : lines) {
    out.text(line);
    out.crlf();
  }
  out.crlf();

  // The rows of the information file: each walks the file from its start, channel by channel.
  auto fromInformation = [&](std::u16string_view rowLabel, int infoIndex,
                             const std::function<std::u16string(const std::u16string&)>& shape) {
    if (!info) {
      out.text(rowLabel);
      out.crlf();
      return;
    }
    InformationSearch search(*info);
    diademRow(rowLabel, n, [&](int) -> std::optional<std::u16string> {
      auto v = search.value(infoLabel(infoIndex));
      if (!v) return std::nullopt;
      return shape(*v);
    }, out);
  };
  const IntervalDisplay display = intervalDisplay(reader.header.scanInterval, reader.header.microseconds());
  fromInformation(label(language, 11), 16, [&](const std::u16string& v) -> std::u16string {
    if (v.empty()) return {};
    double factor = 1.0;
    std::size_t open = v.find(u'(');
    if (open != std::u16string::npos) {
      std::string digits = narrow(std::u16string_view(v).substr(open + 1));
      std::size_t skip = 0;
      while (skip < digits.size() && digits[skip] == ' ') ++skip;
      factor = 0.0;
      std::from_chars(digits.data() + skip, digits.data() + digits.size(), factor);
    }
    return format(u"%1.0f %s", factor * display.value, display.unit);
  });
  auto asIs = [](const std::u16string& v) { return v; };
  fromInformation(label(language, 12), 20, asIs);
  fromInformation(label(language, 13), 19, asIs);
  fromInformation(label(language, 14), 13, asIs);
  diademRow(u"t", n, [&](int i) { return formatChannelLabel(reader, i, false); }, out);
  diademRow(u"sec", n, [&](int i) -> std::optional<std::u16string> {
    std::u16string l = formatChannelLabel(reader, i, true).value_or(u"");
    std::size_t open = l.find(u'('), close = l.find(u')', open == std::u16string::npos ? 0 : open);
    if (open == std::u16string::npos || close == std::u16string::npos) return std::u16string();
    return l.substr(open + 1, close - open - 1);
  }, out);
}

int writeOpen(SeriesReader& reader, const std::filesystem::path& target, const ConversionOptions& o,
              const lang::Language& language, const ExportChunks& chunks = {}) {
  std::optional<std::u16string> info;
  if (o.dataFormat == 2) info = readInformationFile(informationFilePath(reader.path));
  // Written beside the target and renamed into place when complete: a failure or a kill
  // leaves the old text (or none) under its name.
  AtomicFile file;
  if (!file.open(target)) {
    closeSeries(reader);
    return kCodeCannotCreateText;
  }
  TextOut out(file.file());
  out.text(u"\uFEFF");
  NumberLayout f;
  f.decimal = o.decimalSign == 1 ? ',' : '.';
  if (o.dataFormat == 2) {
    writeDiademHeader(reader, info, language, out);
  } else if (o.dataFormat == 1) {
    writeSpecialHeader(reader, out);
  } else {
    if (o.headerMarking != 0) writeStandardHeader(reader, o, language, out);
    static constexpr int timeWidth[] = {8, 0, 0, 0}, valueWidth[] = {10, 0, 0, 0};
    static constexpr char separator[] = {' ', ' ', ',', '\t'};
    int ff = o.fieldFormat < 4 ? o.fieldFormat : 3;
    f.timeWidth = timeWidth[ff];
    f.valueWidth = valueWidth[ff];
    f.separator = separator[ff];
    if (o.recordFormat == 1) f.recordEnd = ";";
  }
  writeData(reader, f, chunks, out);
  bool ok = out.flush();
  closeSeries(reader);
  if (!ok || !file.commit()) return kCodeCannotCreateText;
  return 0;
}

}  // namespace

int writeTextExport(SeriesReader& reader, const std::filesystem::path& source, const std::filesystem::path& target,
                    const ConversionOptions& options, const lang::Language& language, const ExportChunks& chunks) {
  int code = openSeries(reader, source);
  if (code != 0) return code;
  return writeOpen(reader, target, options, language, chunks);
}

int exportText(SeriesReader& reader, const std::filesystem::path& source, const ConversionOptions& options,
               const lang::Language& language, const ExportQuestions& questions, std::filesystem::path* written) {
  int code = openSeries(reader, source);
  if (code != 0) return code;
  std::filesystem::path target;
  if (options.targetName == 1) {
    auto named = questions.askName ? questions.askName() : std::nullopt;
    if (!named) {
      closeSeries(reader);
      return kCodeCancelled;
    }
    const std::string name = named->filename().native();
    target = named->parent_path() / (name.substr(0, name.find('.')) + ".TXT");
  } else {
    target = seriesSibling(source, ".TXT");
    std::error_code ec;
    if (std::filesystem::exists(target, ec) && !(questions.overwrite && questions.overwrite())) {
      closeSeries(reader);
      return kCodeTextNotReplaced;
    }
  }
  code = writeOpen(reader, target, options, language);
  if (code == 0 && written) *written = target;
  return code;
}

}  // namespace korva::series
