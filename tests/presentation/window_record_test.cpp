/*
 * Pins the stored form of a presentation window: its fixed-size record, its notes image and its
 * data buffers. The record tests encode one fully filled graph window, look at single offsets,
 * then decode the image and encode it again to find fields lost on the way. Damaged or oversized
 * values are fed in to see what decoding makes of them. The notes tests depend on order, since
 * texts lie one after another in a pool and are matched to the used entries by position.
 */
#include "korva/presentation/window_record.h"

#include <gtest/gtest.h>

#include "korva/le.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

// A graph window with a value in every field the record holds.
PresentationWindow fullGraph() {
  PresentationWindow w;
  w.kind = WindowKind::Graph;
  w.drawn = true;
  w.rect = {1, 2, 300, 200};
  w.standardRect = {5, 6, 7, 8};
  w.fractions = {0.125f, -0.25f, 0.5f, 0.0625f};
  w.dataDirectory = u"/data/runs";
  GraphWindow& g = w.graph;
  g.smoothed = true;
  g.legendMode = 2;
  g.labelFlags = LabelUnits;
  g.zeroLine = true;
  g.gridLines = 20;
  g.plot = {10, 20, 290, 180};
  g.descriptionName = u"PRESSURE";
  g.dataFileName = u"RUN1";
  g.scanInterval = 250;
  g.headerFlags = 1;
  g.fileDate = 0x5a21;
  g.fileTime = 0x4a20;
  g.overlayFileName = u"RUN2";
  g.title = u"Pumpenprüfung Ω";
  g.xLetter = u't';
  g.xLabel = u"Zeit";
  g.curveCount = 2;
  // Fills all GraphCurves entries although curveCount is 2, because the record stores the whole
  // array and the offset checks look as far as curve 11.
  for (int i = 0; i < GraphCurves; ++i) {
    GraphCurve& c = g.curves[static_cast<std::size_t>(i)];
    c.letter = u'p';
    c.number = static_cast<std::uint8_t>(i + 1);
    c.labelShown = i % 2 == 0;
    c.label = u"p" + fromUtf8(std::to_string(i));
    c.unit = u"bar";
    c.colour = static_cast<std::uint8_t>(i);
    c.style = static_cast<std::uint32_t>(i % 5);
    c.width = 2;
    // The x range depends on the zoom level and the y range on the curve, so mixing up the two
    // indexes changes the numbers.
    for (int z = 0; z < ZoomLevels; ++z)
      g.scales[static_cast<std::size_t>(i)][static_cast<std::size_t>(z)] = {
          {float(z), float(z + 10), 1.0f, 1, 2, 3}, {float(-i), float(i * 100), 1000.0f, -4, 5, 1}};
  }
  g.spotMarkCount = 3;
  g.spotMarks = {7, 8, 9};
  g.marksShown = true;
  g.zoomLevel = 3;
  g.zoomed = true;
  g.newFormat = true;
  g.overlayHeaderKind = 2;
  g.comment = u"a comment";
  g.internalMark = 4711;
  g.overlayShift = 1.5f;
  g.formatLetter = 'W';
  g.overlayFormatLetter = 'X';
  return w;
}

TEST(WindowRecord, FieldsLieAtTheirOffsets) {
  const WindowRecordImage b = encodeWindowRecord(fullGraph());
  EXPECT_EQ(b[0], 'G');
  EXPECT_EQ(b[1], 1);
  EXPECT_EQ(b[2], 2);
  EXPECT_EQ(b[3], 1);
  EXPECT_EQ(b[5], 1) << "the directory follows the name";
  EXPECT_EQ(b[7], 20);
  EXPECT_EQ(le::i32(b, 16), 300);
  EXPECT_EQ(le::i32(b, 32), 290);
  EXPECT_EQ(le::i32(b, 36), 180);
  EXPECT_EQ(readFixedText(b, 40, 256), u"PRESSURE");
  EXPECT_EQ(readFixedText(b, 552, 256), u"RUN1");
  // The directory shares the 256-unit name field. RUN1 and its terminator take 5 units, or 10
  // bytes, which leaves 251 units for the directory; b[5] tells that it is there.
  EXPECT_EQ(readFixedText(b, 552 + 10, 251), u"/data/runs");
  EXPECT_EQ(le::u32(b, 1064), 250u);
  EXPECT_EQ(le::u16(b, 1070), 0x5a21);
  EXPECT_EQ(readFixedText(b, 1074, 256), u"RUN2");
  EXPECT_EQ(readFixedText(b, 1586, 51), u"Pumpenprüfung Ω");
  EXPECT_EQ(le::u16(b, 1688), u't');
  EXPECT_EQ(b[1792], 2);
  EXPECT_EQ(le::u16(b, 1794 + 2 * 11), u'p');
  EXPECT_EQ(b[1818 + 11], 12);
  // Labels are shown for even curves, so curve 1 holds 0.
  EXPECT_EQ(b[1830 + 1], 0);
  // A label takes 51 two-byte units, 102 bytes, so the last curve starts at 1842 + 1122 = 2964. A
  // wrong element size would go unseen at curve 0.
  EXPECT_EQ(readFixedText(b, 1842 + 102 * 11, 51), u"p11");
  EXPECT_EQ(readFixedText(b, 3066 + 24 * 11, 12), u"bar");
  EXPECT_EQ(b[3378 + 11], 11);
  EXPECT_EQ(le::u32(b, 3392 + 4 * 4), 4u);
  EXPECT_EQ(le::u32(b, 3440 + 4 * 11), 2u);
  EXPECT_EQ(le::u16(b, 3488), 3);
  EXPECT_EQ(le::u32(b, 3492 + 8), 9u);
  EXPECT_EQ(b[3532], 1);
  EXPECT_EQ(le::i16(b, 3534), 3);
  // Curve 11, zoom level 5: x record then y record.
  const std::size_t s = 3536 + 216 * 11 + 36 * 5;
  // A scale record is three floats and three 16-bit numbers, 18 bytes; x and y make 36 per zoom
  // level, and six levels make 216 per curve. Here s is 3536 + 2376 + 180 = 6092, and its 36 bytes
  // end at 6128, where the next field begins.
  EXPECT_EQ(le::f32(b, s + 4), 15.0f);
  EXPECT_EQ(le::f32(b, s + 18 + 4), 1100.0f);
  EXPECT_EQ(le::i16(b, s + 18 + 12), -4);
  EXPECT_EQ(b[6128], 1);
  EXPECT_EQ(b[6129], 2);
  EXPECT_EQ(readFixedText(b, 6130, 292), u"a comment");
  // The standard rectangle is stored left, right, top, bottom.
  EXPECT_EQ(le::i32(b, 6716 + 4), 7);
  EXPECT_EQ(le::i32(b, 6716 + 8), 6);
  EXPECT_EQ(le::f32(b, 6732 + 4), -0.25f);
  EXPECT_EQ(le::u16(b, 6748), 4711);
  EXPECT_EQ(le::f32(b, 6788), 1.5f);
  EXPECT_EQ(b[6792], 'W');
  EXPECT_EQ(b[6793], 'X');
  // The gaps must hold 0, or images of equal windows could differ when compared as a whole.
  for (std::size_t reserved : {1069u, 1793u, 3390u, 6714u, 6750u, 6794u, 7203u}) EXPECT_EQ(b[reserved], 0) << reserved;
}

TEST(WindowRecord, DecodedImageEncodesToTheSameBytes) {
  const WindowRecordImage image = encodeWindowRecord(fullGraph());
  PresentationWindow back;
  decodeWindowRecord(image, back);
  // Comparing whole images covers all stored fields at once: one that decoding skipped would come
  // back as its default and change the bytes.
  EXPECT_EQ(encodeWindowRecord(back), image);
  EXPECT_EQ(back.dataDirectory, u"/data/runs");
  EXPECT_EQ(back.graph.title, u"Pumpenprüfung Ω");
  EXPECT_EQ(back.standardRect, (Rect{5, 6, 7, 8}));
  EXPECT_TRUE(back.graph.zoomed);
}

// A bad record is still decoded: an unknown kind becomes Empty, and counts are cut to what the
// arrays hold, 200 to 12 curves and zoom level 99 to 5, so later indexing stays within bounds.
TEST(WindowRecord, OutsideValuesAreBroughtIntoRange) {
  WindowRecordImage image = encodeWindowRecord(fullGraph());
  image[0] = 'Q';          // no kind this program knows
  image[1792] = 200;       // curve count
  le::putI16(image, 3534, 99);  // zoom level
  PresentationWindow w;
  decodeWindowRecord(image, w);
  EXPECT_EQ(w.kind, WindowKind::Empty);
  EXPECT_EQ(w.graph.curveCount, GraphCurves);
  EXPECT_EQ(w.graph.zoomLevel, ZoomLevels - 1);
}

TEST(WindowRecord, DirectoryThatDoesNotFitIsLeftOut) {
  PresentationWindow w = fullGraph();
  w.dataDirectory = std::u16string(252, u'd');  // name 4 + 1 + 252 + 1 > 256
  const WindowRecordImage b = encodeWindowRecord(w);
  EXPECT_EQ(b[5], 0);
  PresentationWindow back;
  decodeWindowRecord(b, back);
  EXPECT_TRUE(back.dataDirectory.empty());
}

// Puts each text at the given entry and derives the four coordinates from the index, so a note
// that lands in the wrong entry is noticed. Entries not named stay unused.
std::array<Note, MaxNotes> notesOf(std::initializer_list<std::pair<int, std::u16string>> used) {
  std::array<Note, MaxNotes> notes{};
  for (const auto& [i, text] : used) {
    Note& n = notes[static_cast<std::size_t>(i)];
    n = {float(i), float(i) + 0.5f, float(i) * 2, float(i) * 3, true, text};
  }
  return notes;
}

TEST(NotesImage, UsedEntriesTakeThePoolTextsInOrder) {
  // Entry 1 is unused between used ones: it keeps no text.
  const NotesImage image = encodeNotes(notesOf({{0, u"first"}, {2, u"third"}, {19, u"Ω last"}}));
  // The number at offset 8 of a 20-byte entry is nonzero when the entry is used.
  EXPECT_NE(le::u32(image, 8), 0u);
  EXPECT_EQ(le::u32(image, 20 + 8), 0u);
  EXPECT_EQ(readFixedText(image, 400, 6), u"first");
  // The pool starts after 20 entries of 20 bytes, at 400. The text "first" and its terminator fill
  // 12 bytes, and the next used entry, number 2, follows directly.
  EXPECT_EQ(readFixedText(image, 400 + 12, 6), u"third");
  std::array<Note, MaxNotes> back{};
  // Decoding into an array that already holds text shows that unused entries are cleared and not
  // just skipped.
  back[1].text = u"stale";
  decodeNotes(image, back);
  EXPECT_EQ(back[0].text, u"first");
  EXPECT_FALSE(back[1].used);
  EXPECT_TRUE(back[1].text.empty());
  EXPECT_EQ(back[2].text, u"third");
  EXPECT_EQ(back[19].text, u"Ω last");
  EXPECT_EQ(back[19].anchorY, 57.0f);
  EXPECT_EQ(encodeNotes(back), image);
}

// The second text no longer fits behind the first, so entry 1 stays used but gets an empty text.
// That empty text still takes its turn in the pool; without it entry 1 would receive the "c" meant
// for entry 2.
TEST(NotesImage, TextsBeyondThePoolAreStoredEmptyAndKeepTheOthersInPlace) {
  const NotesImage image =
      encodeNotes(notesOf({{0, std::u16string(600, u'a')}, {1, std::u16string(600, u'b')}, {2, u"c"}}));
  std::array<Note, MaxNotes> back{};
  decodeNotes(image, back);
  EXPECT_EQ(back[0].text.size(), 600u);
  EXPECT_TRUE(back[1].used);
  EXPECT_TRUE(back[1].text.empty());
  EXPECT_EQ(back[2].text, u"c");
}

TEST(NotesImage, OlderLayoutsHaveFewerEntriesAndAnEightBitPool) {
  std::vector<std::uint8_t> old(NotesLayout{16, true}.bytes());
  ASSERT_EQ(old.size(), 16 * 20 + 1000u);
  // Entry 3 starts at byte 60 and is the one used entry, so it takes the first pool text, at 16 *
  // 20 = 320.
  le::put32(old, 3 * 20 + 8, 1);
  le::putF32(old, 3 * 20, 4.0f);
  // The literal is split because the hex escape would otherwise swallow the following c as another
  // digit. The six bytes copied below include the terminator.
  const char text[] = "Dr\xfc" "ck";
  std::copy(text, text + 6, old.begin() + 320);
  std::array<Note, MaxNotes> notes = notesOf({{17, u"gone"}});
  decodeNotes(old, NotesLayout{16, true}, notes);
  EXPECT_TRUE(notes[3].used);
  EXPECT_EQ(notes[3].textX, 4.0f);
  EXPECT_EQ(notes[3].text, u"Dr\u00fcck");
  EXPECT_FALSE(notes[17].used) << "entries the layout lacks are cleared";
}

TEST(WindowBuffers, GraphValuesAreFloatRecordsAndComeBackReadyToDraw) {
  PresentationWindow w;
  w.kind = WindowKind::Graph;
  w.graph.curveCount = 2;
  w.graph.main.curves = 2;
  // A record is the time followed by one value per curve, here 3 floats or 12 bytes, so two
  // records give 24 bytes.
  w.graph.main.values = {0, 1, 2, 1, 3, 4};
  w.graph.overlay.curves = 2;
  w.graph.overlay.values = {0, 5, 6};
  const auto primary = primaryBytes(w);
  ASSERT_EQ(primary.size(), 24u);
  EXPECT_EQ(le::f32(primary, 16), 3.0f);
  PresentationWindow back;
  back.kind = WindowKind::Graph;
  back.graph.curveCount = 2;
  // Old bytes in primary must go, since a graph keeps its samples in main.values.
  back.primary = {9, 9};
  auto cut = primary;
  cut.resize(22);  // a record cut off at the end is dropped
  setPrimaryBytes(back, cut);
  setSecondaryBytes(back, secondaryBytes(w));
  // Of the 22 bytes, 12 form a whole record and the other 10 are dropped. The record width follows
  // from curveCount, as main.curves was not set here.
  EXPECT_EQ(back.graph.main.values, (std::vector<float>{0, 1, 2}));
  EXPECT_EQ(back.graph.main.pyramids.size(), 2u);
  EXPECT_EQ(back.graph.overlay.values, (std::vector<float>{0, 5, 6}));
  EXPECT_TRUE(back.primary.empty());

  PresentationWindow text;
  text.kind = WindowKind::Text;
  // Other kinds keep their bytes as they are in primary.
  setPrimaryBytes(text, {'a', 0, 0, 0});
  EXPECT_EQ(primaryBytes(text), (std::vector<std::uint8_t>{'a', 0, 0, 0}));
  EXPECT_TRUE(secondaryBytes(text).empty());
}

}  // namespace
}  // namespace korva::presentation
