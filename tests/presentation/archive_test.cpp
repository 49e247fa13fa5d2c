/*
 * Checks the binary archive format of a presentation workspace, both the layout written now and
 * the older ones that can still be read. Current files are produced by encodeArchive and compared
 * at fixed offsets, then decoded and encoded again. Older files are put together byte by byte from
 * a table of record offsets, and decodeArchive has to bring them all into the same window
 * structures. The KRW files carry their window data behind the records and find it through offsets
 * in the header, whereas the ARC files get it from side files through a callback.
 */
#include "korva/presentation/archive.h"

#include <gtest/gtest.h>

#include <map>

#include "korva/le.h"
#include "korva/presentation/window_record.h"
#include "korva/test_support.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

// Writes the low byte of each unit first, the order in which the archive stores text. The
// terminating zero is optional and takes two more bytes.
std::vector<std::uint8_t> utf16(std::u16string_view s, bool terminated) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  if (terminated) out.insert(out.end(), {0, 0});
  return out;
}

// Layout 2 (two windows): a graph with an overlay and a note, and a text window.
Workspace twoWindows() {
  Workspace ws;
  setLayout(ws, 2);
  PresentationWindow& g = ws.windows[0];
  g.kind = WindowKind::Graph;
  g.graph.title = u"Druck";
  g.graph.curveCount = 1;
  g.graph.dataFileName = u"RUN1";
  g.graph.overlayFileName = u"RUN2";
  g.graph.main = {{0, 1, 1, 2, 2, 3}, 1};
  g.graph.overlay = {{0, 9, 1, 8}, 1};
  g.notes[3] = {1, 2, 3, 4, true, u"peak"};
  PresentationWindow& t = ws.windows[1];
  t.kind = WindowKind::Text;
  t.primary = utf16(u"Hello\r\nWorld", true);
  return ws;
}

TEST(Archive, OffsetsTableOfTheTwoWindowExample) {
  const auto file = encodeArchive(twoWindows());
  // The header of 76 bytes comes first, then both records, then both note blocks, so the window
  // data starts at 76 + 14408 + 4800 = 19284.
  const std::uint32_t a = 76 + 2 * 7204 + 2 * 2400;
  // Six floats of main data and four of overlay follow, then the text: 12 units and its terminator
  // make 26 bytes, so the file ends at 19350.
  const std::uint32_t b = a + 6 * 4, c = b + 4 * 4, end = c + 26;
  ASSERT_EQ(file.size(), end);
  EXPECT_EQ(file[0], 0x60);
  EXPECT_EQ(file[1], 'W');
  EXPECT_EQ(file[2], 2);
  EXPECT_EQ(file[3], 2);
  // From byte 4 on, the header holds a pair of offsets for each window, main data and then
  // overlay. Window 1 has no overlay and so a 0 at byte 16, and the pair after the last window
  // starts with the end of the file.
  EXPECT_EQ(le::u32(file, 4), a);
  EXPECT_EQ(le::u32(file, 8), b);
  EXPECT_EQ(le::u32(file, 12), c);
  EXPECT_EQ(le::u32(file, 16), 0u);
  EXPECT_EQ(le::u32(file, 20), end);
  EXPECT_EQ(le::u32(file, 24), 0u);
  for (std::size_t at = 28; at < 76; ++at) EXPECT_EQ(file[at], 0) << "unused pairs are 0, at " << at;
  EXPECT_EQ(file[76], 'G');
  EXPECT_EQ(file[76 + 7204], 'T');
  // The note blocks start after both records. Entries are 20 bytes long, note 3 is the fourth, and
  // its used mark is 8 bytes into the entry.
  EXPECT_NE(le::u32(file, 76 + 2 * 7204 + 3 * 20 + 8), 0u) << "the note is used";
  EXPECT_EQ(le::f32(file, b + 4), 9.0f);
  EXPECT_EQ(std::vector<std::uint8_t>(file.begin() + c, file.end()), utf16(u"Hello\r\nWorld", true));
}

TEST(Archive, ReadsBackToTheSameBytesAndWindows) {
  const auto file = encodeArchive(twoWindows());
  Workspace back;
  back.windows[4].kind = WindowKind::Text;  // what was there before goes
  ASSERT_EQ(decodeArchive(file, false, {}, back), 0);
  // Encoding the decoded workspace again covers the stored fields that the checks below do not
  // name one by one.
  EXPECT_EQ(encodeArchive(back), file);
  EXPECT_EQ(back.layout, 2);
  EXPECT_EQ(back.windowCount, 2);
  EXPECT_EQ(back.windows[0].graph.main.values, (std::vector<float>{0, 1, 1, 2, 2, 3}));
  EXPECT_EQ(back.windows[0].graph.overlay.values, (std::vector<float>{0, 9, 1, 8}));
  EXPECT_EQ(back.windows[0].notes[3].text, u"peak");
  EXPECT_EQ(back.windows[1].primary, utf16(u"Hello\r\nWorld", true));
  EXPECT_TRUE(back.windows[4].empty());
}

TEST(Archive, EmptyWorkspaceGivesNoArchive) {
  Workspace ws;
  setLayout(ws, 3);
  // Layout 3 does not include window 4, so its content must not count when the encoder decides
  // whether there is anything to save.
  ws.windows[4].kind = WindowKind::Text;  // outside the layout
  EXPECT_TRUE(encodeArchive(ws).empty());
}

TEST(Archive, RefusedAndDamagedFiles) {
  const auto good = encodeArchive(twoWindows());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    int result;
  };
  // Applies one change to a fresh copy of the good file, so each case has a single fault and the
  // cases cannot affect one another.
  auto with = [&](auto change) {
    auto b = good;
    change(b);
    return b;
  };
  const Case cases[] = {
      {"newer version", with([](auto& b) { b[0] = 0x61; }), ArchiveTooNew},
      {"no layout letter", with([](auto& b) { b[0] = 0x12; }), ArchiveNotOpened},
      {"shorter than the header", std::vector<std::uint8_t>(good.begin(), good.begin() + 40), ArchiveNotOpened},
      {"ends inside the second record", std::vector<std::uint8_t>(good.begin(), good.begin() + 76 + 7204 + 100),
       ArchiveNotOpened},
      {"data offsets outside the file", with([](auto& b) { le::put32(b, 4, 0xfffffff0u); }), 0},
  };
  for (const Case& c : cases) {
    Workspace ws;
    EXPECT_EQ(decodeArchive(c.bytes, false, {}, ws), c.result) << c.what;
    if (std::string_view(c.what) == "ends inside the second record")
      EXPECT_EQ(ws.windows[0].kind, WindowKind::Graph) << "the window read so far stays";
    // A bad data offset does not fail the whole archive: only the window it belongs to loses its
    // values.
    if (c.result == 0) {
      EXPECT_TRUE(ws.windows[0].graph.main.empty()) << c.what;
      EXPECT_EQ(ws.windows[1].primary, utf16(u"Hello\r\nWorld", true)) << "the other windows keep theirs";
    }
  }
}

// Older layouts built byte by byte. The offsets are those of each layout's record.
struct OldCase {
  const char* name;
  bool arc;
  std::vector<std::uint8_t> head;  // before the records
  // Size of one window record in bytes, and how many 20-byte note entries precede the note texts
  // in a window's note block.
  std::size_t recordSize, noteEntries;
  // Whether the window rectangle is stored as 16-bit numbers from byte 4 or as 32-bit numbers from
  // byte 8.
  bool int16Rect;
  // Byte offsets within one record, except titleBytes, which is the length of the title field, and
  // labelStride, which is the distance from one curve's label to the next.
  std::size_t description, title, titleBytes, curveLabels, labelStride, colours, zoom, scales;
  std::size_t zeroLine;  // 0: the layout has none
  std::size_t fractions;
};

// Builds a header with all data offsets 0; a test that adds window data has to patch them in
// afterwards.
std::vector<std::uint8_t> krwHeader(std::uint8_t letter, int layout, int count) {
  std::vector<std::uint8_t> h(76, 0);
  h[0] = letter;
  h[1] = 'W';
  h[2] = static_cast<std::uint8_t>(layout);
  h[3] = static_cast<std::uint8_t>(count);
  return h;
}

// The head differs by format: a KRW file has the full 76-byte header, ARC 2.2 has four characters
// before the layout number, and ARC 2.0 has nothing but that number. Both ARC entries share their
// field offsets and differ in record size and number of note entries.
const OldCase oldCases[] = {
    {"KRW until 4.5", false, krwHeader('Q', 2, 2), 4852, 20, false, 40, 818, 51, 958, 51, 1726, 1882, 1884, 6, 4788},
    {"KRW 3.0", false, krwHeader('0', 2, 2), 4772, 20, false, 40, 818, 51, 958, 51, 1726, 1882, 1884, 0, 0},
    {"ARC 2.2", true, {'H', 'W', '2', '0', 2}, 3133, 20, true, 20, 55, 31, 118, 6, 190, 245, 247, 0, 0},
    {"ARC 2.0", true, {2}, 2839, 16, true, 20, 55, 31, 118, 6, 190, 245, 247, 0, 0},
};

// Fills only a few fields of an otherwise zero record, each with a value that would not turn up by
// chance at a wrong offset.
std::vector<std::uint8_t> oldRecordBytes(const OldCase& c, char kind, const std::string& title) {
  std::vector<std::uint8_t> r(c.recordSize, 0);
  r[0] = static_cast<std::uint8_t>(kind);
  r[1] = 1;  // smoothed
  // The right edge is the third number of the rectangle, so it lies 4 bytes in with 16-bit numbers
  // and 8 bytes in with 32-bit ones.
  if (c.int16Rect) le::putI16(r, 4 + 4, 321);  // right
  else le::putI32(r, 8 + 8, 321);
  const std::string desc = "KBFNAME";
  std::copy(desc.begin(), desc.end(), r.begin() + static_cast<std::ptrdiff_t>(c.description));
  std::copy(title.begin(), title.end(), r.begin() + static_cast<std::ptrdiff_t>(c.title));
  const std::string label = "p\xb2";
  std::copy(label.begin(), label.end(), r.begin() + static_cast<std::ptrdiff_t>(c.curveLabels + c.labelStride));
  r[c.colours + 1] = 7;
  le::putI16(r, c.zoom, 2);
  // Scales take 216 bytes per curve and 36 per zoom level; y starts 18 bytes into a level and its
  // maximum follows 4 bytes later. With scales at 1884 this writes to 1884 + 216 + 72 + 22 = 2194.
  le::putF32(r, c.scales + 216 + 36 * 2 + 18 + 4, 123.5f);  // curve 1, zoom 2, y max
  if (c.zeroLine) {
    r[c.zeroLine] = 1;
    r[c.zeroLine + 1] = 20;
  }
  if (c.fractions) le::putF32(r, c.fractions + 8, 0.25f);  // top
  return r;
}

TEST(Archive, OlderLayoutsReadIntoTheCurrentRecord) {
  for (const OldCase& c : oldCases) {
    SCOPED_TRACE(c.name);
    // An ARC file holds six records whatever its layout, so the unused ones are added as zeros;
    // the KRW files here hold just the two counted in their header.
    const int windows = c.arc ? 6 : 2;
    test::Bytes file;
    file.raw(c.head);
    file.raw(oldRecordBytes(c, 'G', "Pr\xfc" "fung"));
    file.raw(oldRecordBytes(c, 'T', "Notiz"));
    for (int i = 2; i < windows; ++i) file.zeros(c.recordSize);
    const std::size_t notesAt = file.size();
    for (int i = 0; i < windows; ++i) {
      std::vector<std::uint8_t> notes(c.noteEntries * 20 + 1000, 0);
      if (i == 0) {
        // Marks note 1, the second entry, as used. The float after the mark is its horizontal
        // anchor, and its text is placed at the start of the text area behind the entries.
        le::put32(notes, 20 + 8, 1);
        le::putF32(notes, 20 + 12, 5.5f);
        const std::string text = "\xe9t\xe9";
        std::copy(text.begin(), text.end(), notes.begin() + static_cast<std::ptrdiff_t>(c.noteEntries * 20));
      }
      file.raw(notes);
    }
    std::map<std::pair<int, bool>, std::vector<std::uint8_t>> side;
    const std::vector<std::uint8_t> values = test::Bytes().f32(0).f32(1).f32(1).f32(2).data();
    const std::vector<std::uint8_t> text8{'a', 'b', '\r', '\n', 0xe4};
    if (c.arc) {
      file.u8(3);  // label flags, then twelve unit texts
      file.text8("bar", 12).text8("m\xb3/h", 12);
      // The block is one flag byte and twelve texts of 12 bytes, 145 in all. The flags and two
      // texts already written take 25 of them.
      file.zeros(145 - 25);
      side[{0, false}] = values;
      side[{1, false}] = text8;
    } else {
      // Offsets: window 0's values, window 1's 8-bit text, then the end.
      const std::uint32_t a = static_cast<std::uint32_t>(file.size());
      std::vector<std::uint8_t> bytes = file.data();
      // Window 0 has four floats, 16 bytes, and window 1 five bytes of text. Bytes 4 and 12 of the
      // header are their main offsets, and byte 20 marks where the data ends.
      le::put32(bytes, 4, a);
      le::put32(bytes, 12, a + 16);
      le::put32(bytes, 20, a + 16 + 5);
      file = test::Bytes().raw(bytes).raw(values).raw(text8);
    }
    ASSERT_GT(file.size(), notesAt);
    Workspace ws;
    // Stands in for the side files on disk. An empty result means that the window has no such
    // file, which must not make the decoding fail.
    const ArchiveSideFile sideFile = [&](int window, bool overlay) -> std::optional<std::vector<std::uint8_t>> {
      auto it = side.find({window, overlay});
      if (it == side.end()) return std::nullopt;
      return it->second;
    };
    ASSERT_EQ(decodeArchive(file.data(), c.arc, sideFile, ws), 0);
    EXPECT_EQ(ws.layout, 2);
    const PresentationWindow& g = ws.windows[0];
    EXPECT_EQ(g.kind, WindowKind::Graph);
    EXPECT_TRUE(g.graph.smoothed);
    EXPECT_EQ(g.rect.right, 321);
    EXPECT_EQ(g.graph.descriptionName, u"KBFNAME");
    EXPECT_EQ(g.graph.title, u"Pr\u00fcfung");
    EXPECT_EQ(g.graph.curves[1].label, u"p\u00b2");
    EXPECT_EQ(g.graph.curves[1].colour, 7);
    EXPECT_TRUE(g.graph.curves[5].labelShown) << "every curve's label is shown";
    EXPECT_EQ(g.graph.zoomLevel, 2);
    EXPECT_EQ(g.graph.scales[1][2].y.max, 123.5f);
    // Only the 4.5 layout ('Q') keeps a zero line and 20 grid lines.
    EXPECT_EQ(g.graph.zeroLine, c.zeroLine != 0);
    EXPECT_EQ(g.graph.gridLines, c.zeroLine ? 20 : 10);
    EXPECT_EQ(g.fractions.top, c.fractions ? 0.25f : 0.0f);
    EXPECT_TRUE(g.notes[1].used);
    EXPECT_EQ(g.notes[1].anchorX, 5.5f);
    EXPECT_EQ(g.notes[1].text, u"\u00e9t\u00e9");
    EXPECT_EQ(g.graph.main.values, (std::vector<float>{0, 1, 1, 2}));
    const PresentationWindow& t = ws.windows[1];
    EXPECT_EQ(t.kind, WindowKind::Text);
    EXPECT_EQ(t.primary, utf16(u"ab\r\n\u00e4", true)) << "8-bit text widened with its terminating zero";
    if (c.arc) {
      // The block after the notes is stored once for the whole file, yet it has to reach even
      // window 5, whose own record is all zeros.
      EXPECT_EQ(ws.windows[5].graph.labelFlags, 3);
      EXPECT_EQ(ws.windows[5].graph.curves[1].unit, u"m\u00b3/h");
    }
  }
}

TEST(Archive, ZeroLineAndGridOfA45Archive) {
  // The three letters are neighbouring character codes. All records contain a zero line mark and
  // the number 20, so the letter alone decides what is used: '8' ignores both, '9' takes the zero
  // line but keeps 10 grid lines, and ':' takes both.
  for (auto [letter, zero, grid] : {std::tuple{std::uint8_t('8'), false, 10}, std::tuple{std::uint8_t('9'), true, 10},
                                    std::tuple{std::uint8_t(':'), true, 20}}) {
    const OldCase& c = oldCases[0];
    test::Bytes file;
    file.raw(krwHeader(letter, 1, 1)).raw(oldRecordBytes(c, 'G', "t")).zeros(20 * 20 + 1000);
    Workspace ws;
    ASSERT_EQ(decodeArchive(file.data(), false, {}, ws), 0);
    EXPECT_EQ(ws.windows[0].graph.zeroLine, zero) << letter;
    EXPECT_EQ(ws.windows[0].graph.gridLines, grid) << letter;
  }
}

TEST(Archive, ArcSideFilesAreNumberedByWindow) {
  EXPECT_EQ(arcSideFile("/a/SHOW.ARC", 3, false), std::filesystem::path("/a/SHOW.003"));
  // An overlay file adds 10 to the window number, so window 5 gives 015 where its main data would
  // be 005.
  EXPECT_EQ(arcSideFile("/a/SHOW.ARC", 5, true), std::filesystem::path("/a/SHOW.015"));
}

}  // namespace
}  // namespace korva::presentation
