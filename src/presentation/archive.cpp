/*
 * Converts a Workspace to and from the bytes of an archive. encodeArchive writes a header, then
 * all window records, all notes and finally the window data, whose offsets go into the header.
 * decodeArchive picks a layout with archiveLayout, brings older records into the current form
 * through currentImage, and then reads notes and data in the same order. In the Arc layouts the
 * window data is not in the archive itself but is fetched through the sideFile callback.
 */
#include "korva/presentation/archive.h"

#include <algorithm>

#include "korva/le.h"
#include "korva/presentation/window_record.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

using CSpan = std::span<const std::uint8_t>;
constexpr std::size_t None = SIZE_MAX;
// The trailer is one flags byte plus twelve texts of 12 bytes: 1 + 12 * 12 = 145.
constexpr std::size_t ArcTrailerSize = 145, ArcUnitStride = 12;
// Arc files carry no version byte of this kind. These values stand in for it and lie below 0x39,
// so currentImage applies its defaults for early versions to them.
constexpr std::uint8_t Arc20Letter = 0x10, Arc22Letter = 0x20;

// Where an older window record keeps the fields of the current one.
struct OldRecord {
  // Offsets and sizes are in bytes. None marks a field the layout lacks, which then stays zero in
  // the current image.
  std::size_t size;
  bool int16Rect;
  std::size_t rect, plotLeft, plotRight;
  std::size_t description, descriptionBytes, dataFile, dataFileBytes, interval, headerFlags, fileDate;
  std::size_t overlay, overlayBytes, title, titleBytes, xLetter, xLabel, xLabelBytes;
  std::size_t curveCount, letters, numbers, labels, labelBytes, units, colours;
  std::size_t spotCount, spotMarks, marksShown, zoom, scales, fractions;
  bool zeroLineAndGrid;
};
constexpr OldRecord Krw45{4852, false, 8, 32, 36, 40, 256, 296, 256, 552, 556, 558, 562, 256, 818, 51, 869, 870, 51,
                          921, 922, 934, 958, 51, 1570, 1726, 1836, 1840, 1880, 1882, 1884, 4788, true};
constexpr OldRecord Krw30{4772, false, 8, 32, 36, 40, 256, 296, 256, 552, 556, 558, 562, 256, 818, 51, 869, 870, 51,
                          921, 922, 934, 958, 51, 1570, 1726, 1836, 1840, 1880, 1882, 1884, None, false};
constexpr OldRecord Arc20{2839, true, 4, 16, 18, 20, 9, 29, 9, 38, None, 42, 46, 9, 55, 31, 86, 112, 6,
                          87, 88, 100, 118, 6, None, 190, 202, 204, 244, 245, 247, None, false};
// Arc22 uses the same offsets as Arc20, but its records are longer, so only the step from one
// record to the next changes.
constexpr OldRecord Arc22 = [] {
  OldRecord r = Arc20;
  r.size = 3133;
  return r;
}();
static_assert(Arc20.scales + 2592 == Arc20.size && Krw45.scales + 2592 < Krw30.size);

// Current record offsets the older fields are carried to.
enum Current : std::size_t {
  // Text fields hold 16-bit units: the description has 256 of them and takes 512 bytes, from 40 to
  // 552. The twelve labels take 102 bytes each, from 1842 to 3066.
  CKind = 0, CZeroLine = 6, CGridLines = 7, CRect = 8, CPlot = 24, CDescription = 40, CDataFile = 552,
  CInterval = 1064, CHeaderFlags = 1068, CFileDate = 1070, COverlay = 1074, CTitle = 1586, CXLetter = 1688,
  CXLabel = 1690, CCurveCount = 1792, CLetters = 1794, CNumbers = 1818, CLabelShown = 1830, CLabels = 1842,
  CUnits = 3066, CColours = 3378, CSpotCount = 3488, CSpotMarks = 3492, CMarksShown = 3532, CZoom = 3534,
  CScales = 3536, CFractions = 6732,
};
constexpr std::size_t ScalesSize = 2592;

// units is the width of the target in 16-bit characters, bytes the width of the old 8-bit field.
void text8(WindowRecordImage& to, std::size_t at, std::size_t units, CSpan from, std::size_t off, std::size_t bytes) {
  writeFixedText(to, at, units, readFixedBytes(from, off, bytes));
}

// b must hold at least r.size bytes, since the offsets are read without further checks;
// decodeArchive ensures this by cutting the record to that size.
WindowRecordImage currentImage(CSpan b, const OldRecord& r, std::uint8_t version) {
  WindowRecordImage c{};
  std::copy_n(b.begin(), 4, c.begin());  // kind, smoothed flag, legend mode, drawn flag
  if (r.zeroLineAndGrid) {
    c[CZeroLine] = b[6];
    c[CGridLines] = b[7];
  }
  // Old 16-bit coordinates are widened with their sign. For k = 1 an Arc20 record is read at 4 + 2
  // = 6 and written at 8 + 4 = 12.
  for (std::size_t k = 0; k < 4; ++k)
    le::putI32(c, CRect + 4 * k, r.int16Rect ? le::i16(b, r.rect + 2 * k) : le::i32(b, r.rect + 4 * k));
  const auto plotValue = [&](std::size_t off) { return r.int16Rect ? le::i16(b, off) : le::i32(b, off); };
  le::putI32(c, CPlot, plotValue(r.plotLeft));
  le::putI32(c, CPlot + 8, plotValue(r.plotRight));
  text8(c, CDescription, 256, b, r.description, r.descriptionBytes);
  text8(c, CDataFile, 256, b, r.dataFile, r.dataFileBytes);
  le::put32(c, CInterval, le::u32(b, r.interval));
  if (r.headerFlags != None) c[CHeaderFlags] = b[r.headerFlags];
  le::put16(c, CFileDate, le::u16(b, r.fileDate));
  text8(c, COverlay, 256, b, r.overlay, r.overlayBytes);
  text8(c, CTitle, 51, b, r.title, r.titleBytes);
  le::put16(c, CXLetter, b[r.xLetter]);
  text8(c, CXLabel, 51, b, r.xLabel, r.xLabelBytes);
  c[CCurveCount] = b[r.curveCount];
  for (std::size_t i = 0; i < GraphCurves; ++i) {
    le::put16(c, CLetters + 2 * i, b[r.letters + i]);
    c[CNumbers + i] = b[r.numbers + i];
    // OldRecord has no counterpart for this flag, and the zero from the initialisation would hide
    // the labels.
    c[CLabelShown + i] = 1;
    text8(c, CLabels + 102 * i, 51, b, r.labels + r.labelBytes * i, r.labelBytes);
    if (r.units != None) text8(c, CUnits + 24 * i, 12, b, r.units + 12 * i, 12);
    c[CColours + i] = b[r.colours + i];
  }
  le::put16(c, CSpotCount, le::u16(b, r.spotCount));
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(r.spotMarks), 40, c.begin() + CSpotMarks);
  c[CMarksShown] = b[r.marksShown];
  le::put16(c, CZoom, le::u16(b, r.zoom));
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(r.scales), ScalesSize, c.begin() + CScales);
  if (r.fractions != None) std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(r.fractions), 16, c.begin() + CFractions);
  // Archives before these versions knew no zero line and only ten grid lines.
  if (version < 0x39) c[CZeroLine] = 0;
  // Both defaults must follow the copying above, because they replace what a Krw45 record
  // supplied. Version 0x39 passes the first test but not this one: it keeps its zero line and
  // still gets ten grid lines.
  if (version < 0x3A) c[CGridLines] = 10;
  return c;
}

// A null result means that records are already in the current form and need no conversion.
const OldRecord* oldRecord(ArchiveLayout l) {
  switch (l) {
    case ArchiveLayout::Krw45: return &Krw45;
    case ArchiveLayout::Krw30: return &Krw30;
    case ArchiveLayout::Arc22: return &Arc22;
    case ArchiveLayout::Arc20: return &Arc20;
    default: return nullptr;
  }
}

bool eightBitText(WindowKind k) {
  return k == WindowKind::Text || k == WindowKind::Statistics || k == WindowKind::ColouredSpotTable;
}

// Older archives keep text as 8-bit characters: widened and given a terminating zero.
std::vector<std::uint8_t> widenedText(CSpan bytes) {
  // Each byte becomes the low half of a little-endian unit, so 41 42 turns into 41 00 42 00 00 00.
  std::vector<std::uint8_t> out(2 * bytes.size() + 2, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) out[2 * i] = bytes[i];
  return out;
}

// A byte range of the file; nullopt when it lies outside.
std::optional<CSpan> range(CSpan file, std::uint32_t from, std::uint32_t to) {
  // An offset of zero, as left in an unused header slot, is below the header size and is refused.
  // Equal offsets past the header give an empty range, not nullopt.
  if (from > to || to > file.size() || from < ArchiveHeaderSize) return std::nullopt;
  return file.subspan(from, to - from);
}

}  // namespace

std::optional<ArchiveLayout> archiveLayout(std::span<const std::uint8_t> head, bool arcFile) {
  if (arcFile) {
    const bool v22 = head.size() >= 4 && head[0] == 'H' && head[1] == 'W' && head[2] == '2' && head[3] == '0';
    return v22 ? ArchiveLayout::Arc22 : ArchiveLayout::Arc20;
  }
  const std::uint8_t v = head.empty() ? 0 : head[0];
  if (v > ArchiveVersion) return std::nullopt;
  if (v == ArchiveVersion) return ArchiveLayout::Current;
  if (v == '0') return ArchiveLayout::Krw30;
  // Values below '0' and an empty file also end up here; decodeArchive turns them away afterwards.
  return ArchiveLayout::Krw45;
}

std::vector<std::uint8_t> encodeArchive(const Workspace& ws) {
  const int n = std::clamp(ws.windowCount, 0, MaxWindows);
  bool any = false;
  for (int i = 0; i < n; ++i) any |= !ws.windows[static_cast<std::size_t>(i)].empty();
  // With nothing in any window the result is empty, which saveArchive takes as nothing to save.
  if (!any) return {};
  std::vector<std::uint8_t> out(ArchiveHeaderSize, 0);
  out[0] = ArchiveVersion;
  out[1] = 'W';
  out[2] = static_cast<std::uint8_t>(ws.layout);
  out[3] = static_cast<std::uint8_t>(n);
  for (int i = 0; i < n; ++i) {
    const WindowRecordImage r = encodeWindowRecord(ws.windows[static_cast<std::size_t>(i)]);
    out.insert(out.end(), r.begin(), r.end());
  }
  for (int i = 0; i < n; ++i) {
    const NotesImage notes = encodeNotes(ws.windows[static_cast<std::size_t>(i)].notes);
    out.insert(out.end(), notes.begin(), notes.end());
  }
  for (int i = 0; i < n; ++i) {
    const PresentationWindow& w = ws.windows[static_cast<std::size_t>(i)];
    // Window i has its data offset at 4 + 8 * i and its overlay offset at 8 + 8 * i. Each must be
    // stored before the data is appended, while out.size() is still the start of that data.
    le::put32(out, 4 + 8 * i, static_cast<std::uint32_t>(out.size()));
    const auto primary = primaryBytes(w);
    out.insert(out.end(), primary.begin(), primary.end());
    // Without an overlay the slot stays zero, and decodeArchive relies on that.
    if (!w.graph.overlayFileName.empty()) {
      le::put32(out, 8 + 8 * i, static_cast<std::uint32_t>(out.size()));
      const auto secondary = secondaryBytes(w);
      out.insert(out.end(), secondary.begin(), secondary.end());
    }
  }
  // The end of the last window goes where the next window's start would be. With two windows the
  // starts are at 4 and 12 and this end is at 20, so a reader finds each end in the following
  // slot.
  le::put32(out, 4 + 8 * n, static_cast<std::uint32_t>(out.size()));
  return out;
}

std::filesystem::path arcSideFile(const std::filesystem::path& archive, int window, bool overlay) {
  std::filesystem::path p = archive;
  // Window 2 of DATA.ARC has its data in DATA.002 and its overlay in DATA.012. The window must be
  // a single digit.
  return p.replace_extension(std::string(overlay ? ".01" : ".00") + static_cast<char>('0' + window));
}

// Returns 0 or a message number. Layout and header are checked before ws is touched; after that
// the windows are reset, so a file that ends among the records or notes leaves ws partly filled.
int decodeArchive(std::span<const std::uint8_t> bytes, bool arcFile, const ArchiveSideFile& sideFile, Workspace& ws) {
  const auto layout = archiveLayout(bytes, arcFile);
  if (!layout) return ArchiveTooNew;
  const OldRecord* old = oldRecord(*layout);
  const bool arc = *layout == ArchiveLayout::Arc20 || *layout == ArchiveLayout::Arc22;
  std::uint8_t version = ArchiveVersion;
  std::size_t pos = 0;
  int count = 0, layoutNumber = 1;
  if (arc) {
    version = *layout == ArchiveLayout::Arc22 ? Arc22Letter : Arc20Letter;
    pos = *layout == ArchiveLayout::Arc22 ? 4 : 0;
    // Guarantees that the layout byte read next exists.
    if (bytes.size() <= pos) return ArchiveNotOpened;
    layoutNumber = bytes[pos++];
    // The Arc layouts store no count, so records for all MaxWindows windows must be present.
    count = MaxWindows;
  } else {
    // Below '0' is no archive layout at all.
    if (bytes.size() < ArchiveHeaderSize || bytes[0] < '0') return ArchiveNotOpened;
    version = bytes[0];
    layoutNumber = bytes[2];
    count = std::min<int>(bytes[3], MaxWindows);
    pos = ArchiveHeaderSize;
  }
  setLayout(ws, layoutNumber);
  for (auto& w : ws.windows) w = PresentationWindow{};
  ws.active = 0;

  const std::size_t recordSize = old ? old->size : WindowRecordSize;
  for (int i = 0; i < count; ++i, pos += recordSize) {
    if (pos + recordSize > bytes.size()) return ArchiveNotOpened;
    PresentationWindow& w = ws.windows[static_cast<std::size_t>(i)];
    const CSpan record = bytes.subspan(pos, recordSize);
    if (old) decodeWindowRecord(currentImage(record, *old, version), w);
    else decodeWindowRecord(record.first<WindowRecordSize>(), w);
  }
  const NotesLayout notes{*layout == ArchiveLayout::Arc20 ? 16 : MaxNotes, old != nullptr};
  for (int i = 0; i < count; ++i, pos += notes.bytes()) {
    if (pos + notes.bytes() > bytes.size()) return ArchiveNotOpened;
    decodeNotes(bytes.subspan(pos, notes.bytes()), notes, ws.windows[static_cast<std::size_t>(i)].notes);
  }
  // The trailer is optional: a file that ends before it is still accepted.
  if (arc && pos + ArcTrailerSize <= bytes.size()) {
    // One label flags byte and twelve unit texts for the last window.
    PresentationWindow& last = ws.windows[static_cast<std::size_t>(count - 1)];
    last.graph.labelFlags = bytes[pos];
    for (std::size_t u = 0; u < GraphCurves; ++u)
      last.graph.curves[u].unit = readFixedBytes(bytes, pos + 1 + ArcUnitStride * u, ArcUnitStride).substr(0, 11);
  }

  for (int i = 0; i < count; ++i) {
    PresentationWindow& w = ws.windows[static_cast<std::size_t>(i)];
    const bool withOverlay = !w.graph.overlayFileName.empty();
    std::optional<std::vector<std::uint8_t>> primary, secondary;
    if (arc) {
      if (sideFile) {
        primary = sideFile(i, false);
        if (primary && withOverlay) secondary = sideFile(i, true);
      }
    } else {
      const std::uint32_t start = le::u32(bytes, 4 + 8 * i), overlayAt = le::u32(bytes, 8 + 8 * i);
      const std::uint32_t end = le::u32(bytes, 4 + 8 * (i + 1));
      // With an overlay the primary data ends where the overlay begins; otherwise it runs to the
      // start of the next window.
      const bool split = withOverlay && overlayAt != 0;
      if (auto p = range(bytes, start, split ? overlayAt : end)) primary.emplace(p->begin(), p->end());
      if (split)
        if (auto s = range(bytes, overlayAt, end)) secondary.emplace(s->begin(), s->end());
    }
    // Empty data is left empty, since widening it would produce a lone terminator.
    if (old && primary && eightBitText(w.kind) && !primary->empty()) primary = widenedText(*primary);
    // Data that is missing or out of range does not fail the archive: the window keeps its record
    // and notes and gets empty data.
    setPrimaryBytes(w, primary ? std::move(*primary) : std::vector<std::uint8_t>{});
    setSecondaryBytes(w, secondary ? *secondary : std::vector<std::uint8_t>{});
  }
  return 0;
}

}  // namespace korva::presentation
