/*
 * Converts graph descriptions between fixed-size file images and GraphDescription, and checks them
 * against formula rules and channel lists. Reading runs from readDescription to readKbfBytes,
 * which picks the layout by length and hands over to decodeKbf or, for the older 8-bit layouts, to
 * readOld. Writing runs through writeDescription, which finishes its checks before encodeKbf
 * builds the image, so only the current layout is written. encodeKbf and decodeKbf share one set
 * of offsets and must change together.
 */
#include "korva/presentation/kbf.h"

#include <vector>

#include "korva/files.h"
#include "korva/le.h"
#include "korva/presentation/formula.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

// Offsets inside a curve record of the current layout.
constexpr std::size_t CurveLabel = 0, CurveFormula = 102, CurveReserved = 232, CurveColour = 233, CurveStyle = 236,
                      CurveWidth = 240;
static_assert(CurveWidth + 4 == KbfCurveSize);
// Offsets of the general part.
constexpr std::size_t Title = 6, XLabel = 108, XFormula = 210;
static_assert(XFormula + 2 * KbfFormulaUnits == KbfCurvesOffset);

// An older layout: where its 8-bit fields lie. A field runs to the next one (or its end).
struct OldLayout {
  const char16_t* logName;
  std::size_t title, titleBytes, xLabel, xLabelBytes, xFormula, xFormulaBytes;
  std::size_t records, recordSize;
  // These offsets count from the start of a record, except that the ones above count from the
  // start of the file.
  std::size_t label, labelBytes, formula, formulaBytes, reserved, colour;
  bool styles;  // style at +120 and width at +124
};
// Each record table must end where its file does: with 12 records, 68 + 12 * 39 = 536, 149 + 12 *
// 94 = 1277 and 176 + 12 * 128 = 1712, the lengths readKbfBytes accepts.
constexpr OldLayout Win2{u"KBF: version WIN 2.x ", 0, 31, 62, 6, 31, 31, 68, 39, 31, 6, 0, 31, 37, 38, false};
constexpr OldLayout Win30{u"KBF: version WIN 3.0 ", 6, 51, 57, 51, 108, 41, 149, 94, 0, 51, 51, 41, 92, 93, false};
constexpr OldLayout Win31{u"KBF: version WIN 3.1/4.4 ", 6, 51, 57, 51, 108, 68, 176, 128, 0, 51, 51, 65, 116, 117,
                          true};

std::u16string old8(std::span<const std::uint8_t> b, std::size_t off, std::size_t bytes, std::size_t units) {
  std::u16string s = readFixedBytes(b, off, bytes);
  // An old text is cut to one unit less than the current field, so it never fills that field
  // completely.
  if (s.size() > units - 1) s.resize(units - 1);
  return s;
}

void readOld(std::span<const std::uint8_t> b, const OldLayout& l, std::uint8_t version, GraphDescription& d) {
  d.version = version;
  d.title = old8(b, l.title, l.titleBytes, KbfTextUnits);
  d.xLabel = old8(b, l.xLabel, l.xLabelBytes, KbfTextUnits);
  d.xFormula = old8(b, l.xFormula, l.xFormulaBytes, KbfFormulaUnits);
  for (int i = 0; i < KbfCurves; ++i) {
    const std::size_t r = l.records + i * l.recordSize;
    CurveDescription& c = d.curves[i];
    c.label = old8(b, r + l.label, l.labelBytes, KbfTextUnits);
    c.formula = old8(b, r + l.formula, l.formulaBytes, KbfFormulaUnits);
    c.reserved = b[r + l.reserved];
    c.colour = b[r + l.colour];
    // Layouts without styles get fixed values; their records are shorter than 120 bytes, so
    // reading there would hit later records.
    c.style = l.styles ? le::u32(b, r + 120) : 0;
    c.width = l.styles ? le::u32(b, r + 124) : 1;
  }
}

std::u16string trimLeft(std::u16string_view s) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == u' ') ++i;
  return std::u16string(s.substr(i));
}

}  // namespace

// Counts up to the first empty formula, so a curve behind a gap is left out: formulas at 0, 1 and
// 3 give 2.
int GraphDescription::curveCount() const {
  int n = 0;
  while (n < KbfCurves && !curves[n].formula.empty()) ++n;
  return n;
}

std::array<std::uint8_t, KbfSize> encodeKbf(const GraphDescription& d) {
  // Zeroed first because some bytes, such as 234 and 235 of each record, are not written below.
  std::array<std::uint8_t, KbfSize> image{};
  image[0] = 'W';
  image[1] = d.version;
  image[2] = d.unitsFlag;
  for (int i = 0; i < 3; ++i) image[3 + i] = d.reserved[i];
  writeFixedText(image, Title, KbfTextUnits, d.title);
  writeFixedText(image, XLabel, KbfTextUnits, d.xLabel);
  writeFixedText(image, XFormula, KbfFormulaUnits, d.xFormula);
  for (int i = 0; i < KbfCurves; ++i) {
    const std::size_t r = KbfCurvesOffset + i * KbfCurveSize;
    const CurveDescription& c = d.curves[i];
    writeFixedText(image, r + CurveLabel, KbfTextUnits, c.label);
    writeFixedText(image, r + CurveFormula, KbfFormulaUnits, c.formula);
    image[r + CurveReserved] = c.reserved;
    image[r + CurveColour] = c.colour;
    le::put32(image, r + CurveStyle, c.style);
    le::put32(image, r + CurveWidth, c.width);
  }
  return image;
}

GraphDescription decodeKbf(std::span<const std::uint8_t, KbfSize> image) {
  GraphDescription d;
  d.version = image[1];
  d.unitsFlag = image[2];
  for (int i = 0; i < 3; ++i) d.reserved[i] = image[3 + i];
  d.title = readFixedText(image, Title, KbfTextUnits);
  d.xLabel = readFixedText(image, XLabel, KbfTextUnits);
  d.xFormula = readFixedText(image, XFormula, KbfFormulaUnits);
  for (int i = 0; i < KbfCurves; ++i) {
    const std::size_t r = KbfCurvesOffset + i * KbfCurveSize;
    CurveDescription& c = d.curves[i];
    c.label = readFixedText(image, r + CurveLabel, KbfTextUnits);
    c.formula = readFixedText(image, r + CurveFormula, KbfFormulaUnits);
    c.reserved = image[r + CurveReserved];
    c.colour = image[r + CurveColour];
    c.style = le::u32(image, r + CurveStyle);
    c.width = le::u32(image, r + CurveWidth);
  }
  return d;
}

int readKbfBytes(std::span<const std::uint8_t> bytes, GraphDescription& working, DebugLog& log) {
  // Bytes behind the current layout are ignored, whereas a shorter input must match one of the old
  // lengths exactly.
  if (bytes.size() > KbfSize) bytes = bytes.first(KbfSize);
  const std::size_t n = bytes.size();
  if (n != KbfSize && n != 1712 && n != 1277 && n != 536 && n != 537) return KbfUnknownSize;
  // Byte 1 is tested only for the two layouts whose version is taken from it; in Win2 it lies
  // inside the title. Both rejections come before working is touched.
  if ((n == KbfSize || n == 1712) && bytes[1] > KbfVersionLetter) return KbfNewerVersion;
  if (n == KbfSize) {
    log.log(u"KBF: version WIN (Unicode) ");
    working = decodeKbf(bytes.first<KbfSize>());
    return 0;
  }
  const OldLayout& layout = n == 1712 ? Win31 : n == 1277 ? Win30 : Win2;
  log.log(layout.logName);
  // The two oldest layouts get a fixed letter. Length 537 is read like 536, with its last byte
  // unused.
  const std::uint8_t version = n == 1712 ? bytes[1] : n == 1277 ? '0' : '"';
  readOld(bytes, layout, version, working);
  return 0;
}

int readDescription(const std::filesystem::path& path, GraphDescription& working, DebugLog& log) {
  ExclusiveFile file;
  if (!file.open(path, ExclusiveFile::Mode::Read)) return KbfCannotOpen;
  std::vector<std::uint8_t> bytes(KbfSize);
  std::size_t got = 0;
  // One read may deliver less than asked, so it is repeated until the buffer is full or 0 marks
  // the end. The total selects the layout, so stopping early would get a good file refused or
  // misread.
  while (got < bytes.size()) {
    const long long r = file.read(std::span(bytes).subspan(got));
    if (r < 0) return KbfCannotOpen;
    if (r == 0) break;
    got += static_cast<std::size_t>(r);
  }
  bytes.resize(got);
  return readKbfBytes(bytes, working, log);
}

// Checks run in order: name, overwrite question, x formula, curves. The user is therefore asked
// before the contents are checked. The x formula in working loses its leading spaces even if a
// later check fails, while the version letter is set only once all have passed.
int writeDescription(GraphDescription& working, const std::filesystem::path& directory, std::u16string_view name,
                     bool overwriteAllowed, const std::function<bool()>& confirmOverwrite) {
  if (name.empty() || name.find(u'.') != std::u16string_view::npos || name.find(u'/') != std::u16string_view::npos)
    return KbfBadName;
  const std::filesystem::path path =
      existingExtensionCase(directory / std::filesystem::path(toUtf8(std::u16string(name) + u".KBF")));
  std::error_code ec;
  // Without a confirmOverwrite callback an existing file counts as refused.
  if (!overwriteAllowed && std::filesystem::exists(path, ec) && !(confirmOverwrite && confirmOverwrite()))
    return KbfNotOverwritten;
  working.xFormula = trimLeft(working.xFormula);
  if (working.xFormula.empty() || checkFormula(working.xFormula, GraphFormulaLength) != 0) return KbfBadXFormula;
  // Goes over all records, not just the first curveCount() ones. A record without a formula must
  // have an empty label and colour 0, or a half-filled row would be stored.
  for (const CurveDescription& c : working.curves) {
    if (!c.formula.empty()) {
      if (checkFormula(c.formula, GraphFormulaLength) != 0) return KbfBadCurve;
      if (c.colour >= ColourCount) return KbfBadColour;
    } else if (!c.label.empty() || c.colour != 0) {
      return KbfBadCurve;
    }
  }
  working.version = KbfVersionLetter;
  const auto image = encodeKbf(working);
  return atomicReplace(path, image) ? 0 : KbfCannotOpen;
}

// Rebuilds the text the channel list uses for each channel named and searches for it. An invalid
// formula does not fit; a valid one that names no channel does.
bool formulaFits(std::u16string_view formula, std::u16string_view channelList, bool oldFormatLetters,
                 bool wholeNumbers) {
  std::vector<ChannelReference> refs;
  if (!formulaChannels(formula, GraphFormulaLength, refs)) return false;
  for (const ChannelReference& r : refs) {
    char16_t letter = r.letter;
    if (letter == u'N') letter = u'n';
    if (letter == u'P' && oldFormatLetters) letter = u'p';
    std::u16string text(1, letter);
    const std::u16string digits = format(u"%d", r.number & 0x3F);
    text += digits;
    // Flag bits 6 and 7 are folded into the first digit: number 0x43 gives the digit '3' (0x33),
    // which becomes 0x73.
    text[1] = static_cast<char16_t>(text[1] | (r.number & 0xC0));
    const std::size_t at = channelList.find(text);
    if (at == std::u16string_view::npos) return false;
    // "p1" must not be taken for the first two characters of "p12".
    const std::size_t after = at + text.size();
    // After masking, the number is at most 63, so only a one-digit text can be the start of a
    // longer number.
    if (wholeNumbers && digits.size() == 1 && after < channelList.size() && channelList[after] >= u'0' &&
        channelList[after] <= u'9')
      return false;
  }
  return true;
}

// The x formula is matched without the whole-number test, so p1 is also found in p12; curve
// formulas are matched with it. Curves behind the first empty formula are not looked at.
bool descriptionFits(const GraphDescription& d, std::u16string_view channelList, bool oldFormatLetters) {
  if (!formulaFits(d.xFormula, channelList, oldFormatLetters, false)) return false;
  for (int i = 0; i < d.curveCount(); ++i)
    if (!formulaFits(d.curves[i].formula, channelList, oldFormatLetters, true)) return false;
  return true;
}

std::u16string descriptionName(std::u16string_view fileName) {
  // Cuts at the last dot only: "a.b.KBF" gives "a.b".
  const std::size_t dot = fileName.rfind(u'.');
  return std::u16string(dot == std::u16string_view::npos ? fileName : fileName.substr(0, dot));
}

}  // namespace korva::presentation
