/*
 * Packs a presentation window into byte images and unpacks it again. encodeWindowRecord and
 * decodeWindowRecord share one offset table and cover the settings; notes have an image of their
 * own, and the loaded values travel as a primary and a secondary buffer. Restoring has an order:
 * the record is decoded first, because setPrimaryBytes and setSecondaryBytes read the kind and
 * curve count it sets. Decoding limits the window kind, curve count and zoom level to the ranges
 * this code knows.
 */
#include "korva/presentation/window_record.h"

#include <algorithm>

#include "korva/le.h"
#include "korva/presentation/series_loading.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

// Byte offsets used by both encoder and decoder, so moving one changes the stored form. Fields do
// not all touch: Units takes 12 * 24 = 288 bytes and ends at 3354, while Colours starts at 3378.
// The gaps stay zero when encoding.
enum Offset : std::size_t {
  Kind = 0, Smoothed = 1, Legend = 2, Drawn = 3, LabelFlagsAt = 4, DirectoryFollows = 5, ZeroLine = 6, GridLines = 7,
  RectAt = 8, PlotAt = 24, DescriptionName = 40, DataFileName = 552, ScanInterval = 1064, HeaderFlags = 1068,
  FileDate = 1070, FileTime = 1072, OverlayFileName = 1074, Title = 1586, XLetter = 1688, XLabel = 1690,
  CurveCount = 1792, CurveLetters = 1794, CurveNumbers = 1818, LabelShown = 1830, CurveLabels = 1842,
  Units = 3066, Colours = 3378, Styles = 3392, Widths = 3440, SpotCount = 3488, SpotMarks = 3492,
  MarksShown = 3532, ZoomLevel = 3534, Scales = 3536, NewFormat = 6128, OverlayHeaderKind = 6129, Comment = 6130,
  StandardRectAt = 6716, FractionsAt = 6732, InternalMark = 6748, OverlayShift = 6788, FormatLetter = 6792,
  OverlayFormatLetter = 6793,
};
constexpr std::size_t NameUnits = 256, TextUnits = 51, UnitUnits = 12, CommentUnits = 292;
// Each zoom level holds two axes of 18 bytes, x then y. Curve 2 at zoom level 3 starts at 3536 + 2
// * 216 + 3 * 36 = 4076, with its y axis at 4094.
constexpr std::size_t ScaleCurveStride = 216, ScaleZoomStride = 36, AxisSize = 18;
// Fixes GraphCurves at (6128 - 3536) / 216 = 12; a 13th curve would run over NewFormat and the
// fields behind it.
static_assert(Scales + GraphCurves * ScaleCurveStride == NewFormat);
// The 410 bytes behind the last field are not written by the encoder, stay zero and bring the
// record to 7204 bytes.
static_assert(OverlayFormatLetter + 1 + 410 == WindowRecordSize);
static_assert(MaxNotes * NoteEntrySize + 2 * NotePoolUnits == NotesImageSize);

using Span = std::span<std::uint8_t>;
using CSpan = std::span<const std::uint8_t>;

void putRect(Span b, std::size_t off, const Rect& r) {
  le::putI32(b, off, r.left);
  le::putI32(b, off + 4, r.top);
  le::putI32(b, off + 8, r.right);
  le::putI32(b, off + 12, r.bottom);
}
Rect getRect(CSpan b, std::size_t off) { return {le::i32(b, off), le::i32(b, off + 4), le::i32(b, off + 8), le::i32(b, off + 12)}; }

void putAxis(Span b, std::size_t off, const AxisScale& a) {
  le::putF32(b, off, a.min);
  le::putF32(b, off + 4, a.max);
  le::putF32(b, off + 8, a.factor);
  le::putI16(b, off + 12, a.firstMark);
  le::putI16(b, off + 14, a.step);
  le::putI16(b, off + 16, a.decimals);
}
AxisScale getAxis(CSpan b, std::size_t off) {
  return {le::f32(b, off), le::f32(b, off + 4), le::f32(b, off + 8), le::i16(b, off + 12), le::i16(b, off + 14),
          le::i16(b, off + 16)};
}

std::vector<std::uint8_t> floatBytes(const std::vector<float>& values) {
  std::vector<std::uint8_t> out(values.size() * 4);
  for (std::size_t i = 0; i < values.size(); ++i) le::putF32(out, 4 * i, values[i]);
  return out;
}
void setSeries(LoadedSeries& s, std::span<const std::uint8_t> bytes, int curves) {
  s = {};
  s.curves = curves;
  // Each record has one float more than there are curves. With 2 curves the stride is 12, so 50
  // bytes hold 4 records, or 12 floats, and the last 2 bytes are dropped.
  const std::size_t stride = static_cast<std::size_t>(curves + 1) * 4;
  // Only whole records: a cut-off buffer must not leave a partial record for the renderer.
  const std::size_t n = bytes.size() / stride * (curves + 1);
  s.values.resize(n);
  for (std::size_t i = 0; i < n; ++i) s.values[i] = le::f32(bytes, 4 * i);
  prepareForDrawing(s);
}

// A kind byte this program does not know shows as an empty window.
WindowKind knownKind(std::uint8_t k) {
  switch (static_cast<WindowKind>(k)) {
    case WindowKind::Graph: case WindowKind::Text: case WindowKind::Histogram: case WindowKind::CompactTable:
    case WindowKind::Statistics: case WindowKind::ColouredSpotTable: case WindowKind::Bitmap: case WindowKind::Jpeg:
      return static_cast<WindowKind>(k);
    default: return WindowKind::Empty;
  }
}

}  // namespace

WindowRecordImage encodeWindowRecord(const PresentationWindow& w) {
  WindowRecordImage image{};
  Span b(image);
  const GraphWindow& g = w.graph;
  b[Kind] = static_cast<std::uint8_t>(w.kind);
  b[Smoothed] = g.smoothed;
  b[Legend] = g.legendMode;
  b[Drawn] = w.drawn;
  b[LabelFlagsAt] = g.labelFlags;
  b[ZeroLine] = g.zeroLine;
  b[GridLines] = g.gridLines;
  putRect(b, RectAt, w.rect);
  putRect(b, PlotAt, g.plot);
  writeFixedText(b, DescriptionName, NameUnits, g.descriptionName);
  // The directory goes behind the name's terminator when both fit the field.
  writeFixedText(b, DataFileName, NameUnits, g.dataFileName);
  // Both terminators count. A 12-unit name leaves room for a directory of 242 units, 12 + 1 + 242
  // + 1 = 256, starting at byte 552 + 26 = 578. At 243 units the directory is left out whole and
  // the flag stays 0.
  if (!w.dataDirectory.empty() && g.dataFileName.size() + 1 + w.dataDirectory.size() + 1 <= NameUnits) {
    b[DirectoryFollows] = 1;
    writeFixedText(b, DataFileName + 2 * (g.dataFileName.size() + 1), NameUnits - g.dataFileName.size() - 1,
                   w.dataDirectory);
  }
  le::put32(b, ScanInterval, g.scanInterval);
  b[HeaderFlags] = g.headerFlags;
  le::put16(b, FileDate, g.fileDate);
  le::put16(b, FileTime, g.fileTime);
  writeFixedText(b, OverlayFileName, NameUnits, g.overlayFileName);
  writeFixedText(b, Title, TextUnits, g.title);
  le::put16(b, XLetter, g.xLetter);
  writeFixedText(b, XLabel, TextUnits, g.xLabel);
  b[CurveCount] = static_cast<std::uint8_t>(g.curveCount);
  for (std::size_t i = 0; i < GraphCurves; ++i) {
    const GraphCurve& c = g.curves[i];
    le::put16(b, CurveLetters + 2 * i, c.letter);
    b[CurveNumbers + i] = c.number;
    b[LabelShown + i] = c.labelShown;
    writeFixedText(b, CurveLabels + 2 * TextUnits * i, TextUnits, c.label);
    writeFixedText(b, Units + 2 * UnitUnits * i, UnitUnits, c.unit);
    b[Colours + i] = c.colour;
    le::put32(b, Styles + 4 * i, c.style);
    le::put32(b, Widths + 4 * i, c.width);
    for (std::size_t z = 0; z < ZoomLevels; ++z) {
      const std::size_t at = Scales + ScaleCurveStride * i + ScaleZoomStride * z;
      putAxis(b, at, g.scales[i][z].x);
      putAxis(b, at + AxisSize, g.scales[i][z].y);
    }
  }
  le::put16(b, SpotCount, g.spotMarkCount);
  for (std::size_t i = 0; i < g.spotMarks.size(); ++i) le::put32(b, SpotMarks + 4 * i, g.spotMarks[i]);
  b[MarksShown] = g.marksShown;
  le::putI16(b, ZoomLevel, static_cast<std::int16_t>(g.zoomLevel));
  b[NewFormat] = g.newFormat;
  b[OverlayHeaderKind] = g.overlayHeaderKind;
  writeFixedText(b, Comment, CommentUnits, g.comment);
  // This one is stored left, right, top, bottom.
  le::putI32(b, StandardRectAt, w.standardRect.left);
  le::putI32(b, StandardRectAt + 4, w.standardRect.right);
  le::putI32(b, StandardRectAt + 8, w.standardRect.top);
  le::putI32(b, StandardRectAt + 12, w.standardRect.bottom);
  le::putF32(b, FractionsAt, w.fractions.left);
  le::putF32(b, FractionsAt + 4, w.fractions.right);
  le::putF32(b, FractionsAt + 8, w.fractions.top);
  le::putF32(b, FractionsAt + 12, w.fractions.bottom);
  le::put16(b, InternalMark, g.internalMark);
  le::putF32(b, OverlayShift, g.overlayShift);
  b[FormatLetter] = g.formatLetter;
  b[OverlayFormatLetter] = g.overlayFormatLetter;
  return image;
}

// Overwrites the settings in place and leaves the notes, both series and the primary buffer as
// they were; those are restored separately.
void decodeWindowRecord(std::span<const std::uint8_t, WindowRecordSize> image, PresentationWindow& w) {
  CSpan b(image);
  GraphWindow& g = w.graph;
  w.kind = knownKind(b[Kind]);
  g.smoothed = b[Smoothed] != 0;
  g.legendMode = b[Legend];
  w.drawn = b[Drawn] != 0;
  g.labelFlags = b[LabelFlagsAt];
  g.zeroLine = b[ZeroLine] != 0;
  g.gridLines = b[GridLines];
  w.rect = getRect(b, RectAt);
  g.plot = getRect(b, PlotAt);
  g.descriptionName = readFixedText(b, DescriptionName, NameUnits);
  g.dataFileName = readFixedText(b, DataFileName, NameUnits);
  w.dataDirectory.clear();
  // A name of 255 units or more leaves no space behind it; without this test the remaining length
  // would be 0 or wrap around.
  if (b[DirectoryFollows] == 1 && g.dataFileName.size() + 1 < NameUnits)
    w.dataDirectory = readFixedText(b, DataFileName + 2 * (g.dataFileName.size() + 1), NameUnits - g.dataFileName.size() - 1);
  g.scanInterval = le::u32(b, ScanInterval);
  g.headerFlags = b[HeaderFlags];
  g.fileDate = le::u16(b, FileDate);
  g.fileTime = le::u16(b, FileTime);
  g.overlayFileName = readFixedText(b, OverlayFileName, NameUnits);
  g.title = readFixedText(b, Title, TextUnits);
  g.xLetter = le::u16(b, XLetter);
  g.xLabel = readFixedText(b, XLabel, TextUnits);
  // The byte can hold up to 255, and the count later sets the record width of the series, so it is
  // held to the 12 curves there are.
  g.curveCount = std::min<int>(b[CurveCount], GraphCurves);
  for (std::size_t i = 0; i < GraphCurves; ++i) {
    GraphCurve& c = g.curves[i];
    c.letter = le::u16(b, CurveLetters + 2 * i);
    c.number = b[CurveNumbers + i];
    c.labelShown = b[LabelShown + i] != 0;
    c.label = readFixedText(b, CurveLabels + 2 * TextUnits * i, TextUnits);
    c.unit = readFixedText(b, Units + 2 * UnitUnits * i, UnitUnits);
    c.colour = b[Colours + i];
    c.style = le::u32(b, Styles + 4 * i);
    c.width = le::u32(b, Widths + 4 * i);
    for (std::size_t z = 0; z < ZoomLevels; ++z) {
      const std::size_t at = Scales + ScaleCurveStride * i + ScaleZoomStride * z;
      g.scales[i][z].x = getAxis(b, at);
      g.scales[i][z].y = getAxis(b, at + AxisSize);
    }
  }
  g.spotMarkCount = le::u16(b, SpotCount);
  for (std::size_t i = 0; i < g.spotMarks.size(); ++i) g.spotMarks[i] = le::u32(b, SpotMarks + 4 * i);
  g.marksShown = b[MarksShown] != 0;
  // A stored level of -1 becomes 0, and zoomed, which is not stored itself, then comes out false.
  g.zoomLevel = std::clamp<int>(le::i16(b, ZoomLevel), 0, ZoomLevels - 1);
  g.zoomed = g.zoomLevel > 0;
  g.newFormat = b[NewFormat] != 0;
  g.overlayHeaderKind = b[OverlayHeaderKind];
  g.comment = readFixedText(b, Comment, CommentUnits);
  // Rect takes left, top, right, bottom, but the record has right at +4 and top at +8, so the two
  // middle reads are crossed.
  w.standardRect = {le::i32(b, StandardRectAt), le::i32(b, StandardRectAt + 8), le::i32(b, StandardRectAt + 4),
                    le::i32(b, StandardRectAt + 12)};
  w.fractions = {le::f32(b, FractionsAt), le::f32(b, FractionsAt + 4), le::f32(b, FractionsAt + 8),
                 le::f32(b, FractionsAt + 12)};
  g.internalMark = le::u16(b, InternalMark);
  g.overlayShift = le::f32(b, OverlayShift);
  g.formatLetter = b[FormatLetter];
  g.overlayFormatLetter = b[OverlayFormatLetter];
}

// Writes the fixed-size entries first and then one shared pool of texts. Entries hold no offset to
// their text: the first used entry owns the first string, the second used entry the second, and
// decodeNotes relies on that order.
NotesImage encodeNotes(const std::array<Note, MaxNotes>& notes) {
  NotesImage image{};
  Span b(image);
  std::size_t pool = 0;  // units used in the pool
  for (std::size_t i = 0; i < MaxNotes; ++i) {
    const Note& n = notes[i];
    const std::size_t at = NoteEntrySize * i;
    le::putF32(b, at, n.textX);
    le::putF32(b, at + 4, n.textY);
    le::put32(b, at + 8, n.used ? 1 : 0);
    le::putF32(b, at + 12, n.anchorX);
    le::putF32(b, at + 16, n.anchorY);
    // Unused entries take no string. A used one that meets a full pool gets none either, and
    // decodes with an empty text.
    if (!n.used || pool >= NotePoolUnits) continue;
    // Each used entry owns one string of the pool: a text that does not fit is stored empty,
    // so the texts of the entries behind it stay with their entries.
    std::u16string_view text = n.text;
    if (pool + text.size() + 1 > NotePoolUnits) text = {};
    writeFixedText(b, MaxNotes * NoteEntrySize + 2 * pool, text.size() + 1, text);
    // The terminator counts even for an empty text: after "Peak" in units 0 to 4, a text that does
    // not fit takes unit 5 alone and the next one starts at 6.
    pool += text.size() + 1;
  }
  return image;
}

// The image has to be as long as layout implies: its entries, then NotePoolUnits bytes for an
// eight-bit pool or twice that otherwise. Notes at or beyond layout.entries are reset.
void decodeNotes(std::span<const std::uint8_t> image, const NotesLayout& layout, std::array<Note, MaxNotes>& notes) {
  const std::size_t poolAt = layout.entries * NoteEntrySize;
  std::u16string pool;
  if (layout.eightBitPool) {
    pool = widen(image.subspan(poolAt, NotePoolUnits));
  } else {
    for (std::size_t i = 0; i < NotePoolUnits; ++i) pool += static_cast<char16_t>(le::u16(image, poolAt + 2 * i));
  }
  std::size_t next = 0;
  for (std::size_t i = 0; i < MaxNotes; ++i) {
    Note& n = notes[i];
    n = {};
    if (i >= static_cast<std::size_t>(layout.entries)) continue;
    const std::size_t at = NoteEntrySize * i;
    n.textX = le::f32(image, at);
    n.textY = le::f32(image, at + 4);
    n.used = le::u32(image, at + 8) != 0;
    n.anchorX = le::f32(image, at + 12);
    n.anchorY = le::f32(image, at + 16);
    if (!n.used) continue;
    // Without a further terminator find gives npos, and the text runs to the pool's end. next then
    // lies one past that end, and the test below keeps substr from throwing for the remaining used
    // entries.
    const std::size_t end = std::min(pool.find(u'\0', next), pool.size());
    if (next < pool.size()) n.text = pool.substr(next, end - next);
    next = end + 1;
  }
}

bool hasNotes(const PresentationWindow& w) {
  for (const Note& n : w.notes)
    if (n.used) return true;
  return false;
}

// For a graph the buffer is built from the main series at 4 bytes a value; other kinds hand out a
// copy of their raw bytes. setPrimaryBytes reverses it.
std::vector<std::uint8_t> primaryBytes(const PresentationWindow& w) {
  return w.kind == WindowKind::Graph ? floatBytes(w.graph.main.values) : w.primary;
}
std::vector<std::uint8_t> secondaryBytes(const PresentationWindow& w) {
  return w.kind == WindowKind::Graph ? floatBytes(w.graph.overlay.values) : std::vector<std::uint8_t>{};
}

// Needs w.kind and curveCount already set. Of primary and the main series only the one that fits
// the kind stays filled. Swapping with a temporary gives the old buffer's memory back, which clear
// would keep.
void setPrimaryBytes(PresentationWindow& w, std::vector<std::uint8_t> bytes) {
  if (w.kind == WindowKind::Graph) {
    std::vector<std::uint8_t>().swap(w.primary);
    setSeries(w.graph.main, bytes, w.graph.curveCount);
  } else {
    w.graph.main = {};
    w.primary = std::move(bytes);
  }
}
// The overlay is unpacked with the same curveCount as the main series. A window that is not a
// graph loses any overlay it had.
void setSecondaryBytes(PresentationWindow& w, std::span<const std::uint8_t> bytes) {
  if (w.kind == WindowKind::Graph) setSeries(w.graph.overlay, bytes, w.graph.curveCount);
  else w.graph.overlay = {};
}

}  // namespace korva::presentation
