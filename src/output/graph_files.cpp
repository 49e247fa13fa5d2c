/*
 * Turns the visible x range of a graph window, or the text of a statistics window, into a file on
 * disk. Both graph writers select their records through visibleRecords, which measures them
 * against visibleRange, so a series file and a text file of one window hold the same rows. The
 * series writer fills in a header and streams the values behind it, while the two text writers
 * collect their output in a Utf16Writer and replace the target in one call. Errors come back as
 * codes and no message is shown here.
 */
#include "korva/output/graph_files.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "korva/files.h"
#include "korva/le.h"
#include "korva/series/series_header.h"
#include "korva/text.h"

namespace korva::output {

namespace {

using presentation::GraphWindow;

// Turns an axis number kept as an integer plus a count of decimals into its value: 125 with 2
// decimals becomes 12.5, then 1.25. With zero decimals the loop does not run and the value stays
// as it is.
float tenths(std::int16_t value, int decimals) {
  float v = value;
  for (int i = 0; i < decimals; ++i) v /= 10.0f;
  return v;
}

// The suffix is searched for anywhere in the name, once as given and once with A to Z lowered.
// With ".MWF" both "a.MWF" and "a.mwf" match, while a mixed "a.Mwf" does not.
bool endsWithSuffix(std::u16string_view name, std::u16string_view suffix) {
  std::u16string lower(suffix);
  for (char16_t& c : lower)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return name.find(suffix) != std::u16string_view::npos || name.find(lower) != std::u16string_view::npos;
}

// The records [first, end) inside the visible range: those before it are skipped, the first
// one beyond it ends the range.
std::pair<std::size_t, std::size_t> visibleRecords(const GraphWindow& w) {
  const VisibleRange range = visibleRange(w);
  // The range is in axis units, so each raw x has to be multiplied by the factor before it is
  // compared.
  const float factor = w.xScale().factor;
  const std::size_t n = w.main.records();
  std::size_t first = 0;
  while (first < n && w.main.x(first) * factor < range.from) ++first;
  // Stopping at the first record outside relies on x rising from record to record. With scaled x
  // of 0, 1, 2, 3, 4 and a range of 1 to 3 the result is {1, 4}. When nothing is visible, first
  // equals end and callers write no records.
  std::size_t end = first;
  while (end < n && range.contains(w.main.x(end) * factor)) ++end;
  return {first, end};
}

class Utf16Writer {
 public:
  void text(std::u16string_view s) { appendUtf16Le(bytes, s); }
  void line(std::u16string_view s) {
    text(s);
    text(u"\r\n");
  }
  // Starts with the UTF-16 little-endian byte order mark, so it precedes whatever is appended and
  // an otherwise empty export still carries it.
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
};

// Replaces every point in the string, so it is meant for finished lines of numbers. The heading is
// written without it, which keeps points inside unit names.
std::u16string decimalComma(std::u16string s) {
  for (char16_t& c : s)
    if (c == u'.') c = u',';
  return s;
}

}  // namespace

// The axis spans ten steps from its first mark, both numbers sharing one count of decimals. A
// first mark of 25 and a step of 5 with 1 decimal give 2.5 and 0.5, hence a range of 2.5 to 7.5.
VisibleRange visibleRange(const GraphWindow& w) {
  const presentation::AxisScale& x = w.xScale();
  VisibleRange r;
  r.from = tenths(x.firstMark, x.decimals);
  r.to = r.from + 10.0f * tenths(x.step, x.decimals);
  return r;
}

bool savableAsSeries(const GraphWindow& w) {
  if (w.xLetter != u't') return false;
  for (int i = 0; i < w.curveCount; ++i)
    if (w.curves[static_cast<std::size_t>(i)].letter == u'B') return false;
  return true;
}

std::filesystem::path graphFilePath(const std::filesystem::path& dataDir, std::u16string_view name,
                                    std::u16string_view suffix) {
  std::u16string file(name);
  // The name goes into the path as given; a suffix found in either spelling is kept rather than
  // rewritten in capitals.
  if (!endsWithSuffix(name, suffix)) file += suffix;
  return dataDir / std::filesystem::path(file);
}

// The header is completed before the file is opened, because its length and scan count precede the
// data. Any failed write returns before commit, the step that puts the new file in place.
int saveGraphSeries(const GraphWindow& w, const std::filesystem::path& path, std::time_t now) {
  if (!savableAsSeries(w)) return kCodeNotTimeGraph;
  const int n = w.curveCount;
  series::SeriesHeader h = series::newSeriesHeader(series::localRecordingDate(now), std::nullopt, u"");
  if (w.main.records() >= 2) {
    // The x of record 1 is taken as the interval, which presumes that record 0 lies at 0. It is
    // scaled to thousandths first; a result below 1 is scaled once more and flagged, so 0.01 is
    // stored as 10 and 0.0005 as 500 with kFlagMicroseconds.
    double v = static_cast<double>(w.main.x(1)) * 1000.0;
    if (v < 1.0) {
      v *= 1000.0;
      h.flags |= series::kFlagMicroseconds;
    }
    h.scanInterval = static_cast<std::uint32_t>(std::lround(v));
  } else {
    // No second record to measure the interval from: the one the series was recorded with.
    h.scanInterval = w.scanInterval;
    // The kept interval is meaningless without its unit, so the flag is carried over with it.
    h.flags |= w.headerFlags & series::kFlagMicroseconds;
  }
  h.channelCount = static_cast<std::uint8_t>(n);
  h.comment = w.comment.substr(0, series::kCommentUnits - 1);  // the saved part keeps its description
  for (int i = 0; i < n; ++i) {
    const presentation::GraphCurve& c = w.curves[static_cast<std::size_t>(i)];
    series::ChannelRecord& ch = h.channels[static_cast<std::size_t>(i)];
    ch.letter = c.letter;
    ch.numberFlags = c.number;
    ch.unit = c.unit.substr(0, series::kUnitUnits - 1);
  }
  // Depends on the channel count, and decides below how many bytes of the encoded header are
  // written.
  h.headerLength = series::currentHeaderLength(n);
  const auto [first, end] = visibleRecords(w);
  // Must describe the same range as the write loop below. An empty range gives a count of 0 and a
  // file that holds the header alone.
  h.scanCount = static_cast<std::uint32_t>(end - first);

  AtomicFile out;
  if (!out.open(path)) return kCodeCannotCreate;
  const auto image = series::encodeSeriesHeader(h);
  if (!out.write(std::span<const std::uint8_t>(image.data(), h.headerLength))) return kCodeCannotCreate;
  constexpr std::size_t kRecordsPerBlock = 4096;
  std::vector<std::uint8_t> block;
  for (std::size_t r = first; r < end; ++r) {
    // Values are interleaved: all curves of one record, 4 bytes each and in channel order, then
    // the next record.
    for (int i = 0; i < n; ++i) {
      std::uint8_t b[4];
      le::putF32(b, 0, w.main.y(r, i));
      block.insert(block.end(), b, b + 4);
    }
    // Flushes after each 4096 records and again at the last one. A range of 5000 records is
    // written as 4096 and then 904, which bounds the memory the block needs.
    if ((r - first + 1) % kRecordsPerBlock == 0 || r + 1 == end) {
      if (!out.write(block)) return kCodeCannotCreate;
      block.clear();
    }
  }
  return out.commit() ? 0 : kCodeCannotCreate;
}

int exportGraphText(const GraphWindow& w, const std::filesystem::path& path) {
  Utf16Writer t;
  // Longest piece of a comment line, in UTF-16 units; the cut does not look for word boundaries.
  constexpr std::size_t kPiece = 73;
  if (!w.comment.empty()) {
    std::u16string_view rest = w.comment;
    while (!rest.empty()) {
      std::size_t eol = rest.find(u"\r\n");
      std::u16string_view line = rest.substr(0, eol);
      rest = eol == std::u16string_view::npos ? std::u16string_view{} : rest.substr(eol + 2);
      // The body runs at least once, so an empty line within the comment stays an empty line in
      // the file. A line of 100 units becomes pieces of 73 and 27, and one of exactly 73 stays
      // whole.
      do {
        t.line(line.substr(0, kPiece));
        line = line.size() > kPiece ? line.substr(kPiece) : std::u16string_view{};
      } while (!line.empty());
    }
    t.text(u"\r\n");
  }
  std::u16string heading = u"t(sec)";
  for (int i = 0; i < w.curveCount; ++i) {
    const presentation::GraphCurve& c = w.curves[static_cast<std::size_t>(i)];
    // Each curve adds a column such as "U1(mV)" after a tab, in the same order as the values
    // below.
    heading += format(u"\t%c%d(%s)", static_cast<int>(c.letter), static_cast<int>(c.number), c.unit);
  }
  t.line(heading);
  const bool micro = (w.headerFlags & series::kFlagMicroseconds) != 0;
  // A microsecond series gets a fourth decimal so that closely spaced times stay distinct. The
  // same format serves the curve values.
  const std::u16string_view fmt = micro ? u"%1.4f" : u"%1.3f";
  const std::u16string tabbed = u"\t" + std::u16string(fmt);
  const float factor = w.xScale().factor;
  const auto [first, end] = visibleRecords(w);
  for (std::size_t r = first; r < end; ++r) {
    std::u16string line = format(fmt, w.main.x(r) * factor);
    for (int i = 0; i < w.curveCount; ++i) line += format(tabbed, w.main.y(r, i));
    // The comma conversion comes last, on the whole line; tabs separate the columns, so decimal
    // commas cannot be confused with them.
    t.line(decimalComma(std::move(line)));
  }
  return atomicReplace(path, t.bytes) ? 0 : kCodeCannotCreate;
}

int exportStatisticsText(std::u16string_view text, const std::filesystem::path& path) {
  Utf16Writer t;
  bool first = true;
  while (!text.empty()) {
    const std::size_t eol = text.find(u'\n');
    std::u16string_view line = text.substr(0, eol);
    text = eol == std::u16string_view::npos ? std::u16string_view{} : text.substr(eol + 1);
    // Lines may end in LF or CR LF. The CR is dropped here because Utf16Writer::line adds its own
    // line end.
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    // The first line is consumed but not written.
    if (first) {
      first = false;
      continue;
    }
    std::u16string joined;
    // Runs of spaces count as one separator and leading or trailing ones vanish: "  a   b c "
    // becomes three words joined by two tabs. A line of spaces alone is written as an empty line.
    for (std::size_t at = 0; at < line.size();) {
      const std::size_t start = line.find_first_not_of(u' ', at);
      if (start == std::u16string_view::npos) break;
      // For the last word find returns npos, which min turns into the line's length.
      const std::size_t end = std::min(line.find(u' ', start), line.size());
      if (!joined.empty()) joined += u'\t';
      joined += line.substr(start, end - start);
      at = end;
    }
    t.line(joined);
  }
  return atomicReplace(path, t.bytes) ? 0 : kCodeCannotCreate;
}

const DialogTemplate& saveGraphTemplate() {
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const DialogTemplate t{SaveGraphDialogId, u"Save graph", {190, 70},
                                {{SaveGraphMwfId, ControlKind::RadioButton, u"File in MWF- format", {10, 8, 180, 20}, true},
                                 {SaveGraphTxtId, ControlKind::RadioButton, u"File in TXT- format (Special format)",
                                  {10, 24, 180, 36}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {30, 48, 90, 62}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {100, 48, 160, 62}}}};
  return t;
}

}  // namespace korva::output
