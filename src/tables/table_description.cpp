/*
 * Converts table descriptions between their struct form and the fixed-size binary TBF image,
 * builds one automatically from a measurement header, and tests whether a description's formulas
 * suit a list of channels. When decoding, the image size alone selects the layout: the current
 * Unicode one or one of three older 8-bit ones. Encoding writes just the current one. Reading goes
 * from the path through a byte buffer to the decoder, and the fit test for a path takes that same
 * route.
 */
#include "korva/tables/table_description.h"

#include "korva/files.h"
#include "korva/le.h"
#include "korva/presentation/auto_description.h"
#include "korva/presentation/kbf.h"
#include "korva/text.h"

namespace korva::tables {

namespace {

// Byte offsets in the current image. The title takes 2 * 51 = 102 bytes, which brings the columns
// to byte 104. The assertions below tie these numbers to the unit counts, so a changed title or
// formula length stops the build instead of shifting the fields.
enum Offset : std::size_t { Letter = 0, Version = 1, Title = 2, ColumnsAt = 104 };
enum ColumnOffset : std::size_t { Heading = 0, Formula = 22, Decimals = 152, ColumnSize = 160 };
static_assert(ColumnsAt + TableColumns * ColumnSize == TbfSize);
static_assert(Title + 2 * TbfTitleUnits == ColumnsAt && Formula + 2 * TbfFormulaUnits == Decimals);

// An older layout: 8-bit texts; each text runs to the next field.
struct OldLayout {
  std::size_t size;
  const char16_t* logName;
  std::size_t title, columns, columnSize, formulaBytes, decimals;
  std::uint8_t version;  // 0: byte 1 of the file
};
// The decoder picks an entry by its size, so the sizes must stay distinct. Each is the column
// start plus 12 columns: 56 + 12 * 84 = 1064, 54 + 12 * 54 = 702, 31 + 12 * 44 = 559. The
// 1064-byte entry must stay first, because the version check addresses it by index.
constexpr OldLayout OldLayouts[] = {
    {1064, u"TBF: version WIN 3.1/4.4 ", 2, 56, 84, 65, 76, 0},
    {702, u"TBF: version WIN 3.0 ", 2, 54, 54, 41, 52, '0'},
    {559, u"TBF: version WIN 2.x ", 0, 31, 44, 31, 42, '"'},
};
constexpr std::size_t OldHeadingBytes = 11;

// Keeps at most units - 1 characters, so units must be at least 1 or the subtraction wraps.
std::u16string cut(std::u16string s, std::size_t units) {
  if (s.size() > units - 1) s.resize(units - 1);
  return s;
}

}  // namespace

// Gaps count: with formulas in the first and fourth columns alone, the scan from the right stops
// at 4.
int TableDescription::columnCount() const {
  for (int i = TableColumns; i > 0; --i)
    if (!columns[static_cast<std::size_t>(i - 1)].formula.empty()) return i;
  return 0;
}

std::array<std::uint8_t, TbfSize> encodeTableDescription(const TableDescription& d) {
  std::array<std::uint8_t, TbfSize> image{};
  image[Letter] = d.formatLetter;
  image[Version] = d.version;
  writeFixedText(image, Title, TbfTitleUnits, d.title);
  for (std::size_t i = 0; i < TableColumns; ++i) {
    const std::size_t at = ColumnsAt + i * ColumnSize;
    writeFixedText(image, at + Heading, TbfHeadingUnits, d.columns[i].heading);
    writeFixedText(image, at + Formula, TbfFormulaUnits, d.columns[i].formula);
    le::put16(image, at + Decimals, d.columns[i].decimals);
  }
  return image;
}

int decodeTableDescription(std::span<const std::uint8_t> b, TableDescription& out, DebugLog& log) {
  const std::size_t n = b.size();
  // Byte 1 is compared for these two sizes only; the other old layouts get a fixed version from
  // their entry. Testing the size first also guarantees that byte 1 exists.
  if ((n == TbfSize || n == OldLayouts[0].size) && b[Version] > TbfVersionLetter) return TbfNewerVersion;
  TableDescription d;
  if (n == TbfSize) {
    log.log(u"TBF: version WIN (Unicode) ");
    d.formatLetter = b[Letter];
    d.version = b[Version];
    d.title = readFixedText(b, Title, TbfTitleUnits);
    for (std::size_t i = 0; i < TableColumns; ++i) {
      const std::size_t at = ColumnsAt + i * ColumnSize;
      d.columns[i] = {readFixedText(b, at + Heading, TbfHeadingUnits), readFixedText(b, at + Formula, TbfFormulaUnits),
                      le::u16(b, at + Decimals)};
    }
    out = std::move(d);
    return 0;
  }
  for (const OldLayout& l : OldLayouts) {
    if (n != l.size) continue;
    log.log(l.logName);
    d.version = l.version ? l.version : b[Version];
    d.title = cut(readFixedBytes(b, l.title, l.columns - l.title), TbfTitleUnits);
    for (std::size_t i = 0; i < TableColumns; ++i) {
      const std::size_t at = l.columns + i * l.columnSize;
      // The formula follows the heading directly and ends where the decimals begin, as in 11 + 65
      // = 76 for the 1064-byte layout.
      d.columns[i] = {cut(readFixedBytes(b, at, OldHeadingBytes), TbfHeadingUnits),
                      cut(readFixedBytes(b, at + OldHeadingBytes, l.formulaBytes), TbfFormulaUnits),
                      le::u16(b, at + l.decimals)};
    }
    out = std::move(d);
    return 0;
  }
  return TbfUnknownSize;
}

int automaticTableDescription(TableDescription& d, const series::SeriesHeader& header, std::u16string_view title) {
  d = TableDescription{};
  d.title = cut(std::u16string(title), TbfTitleUnits);
  d.columns[0] = {u"[sec]", u"t", static_cast<std::uint16_t>(header.microseconds() ? 5 : 3)};
  const int channels = std::min<int>(header.channelCount, series::kMaxChannels);
  // The time column takes one place, so with 12 columns and 16 channels 11 are shown. The
  // description is still filled in when TbfTooManyChannels is returned.
  const int shown = std::min(channels, TableColumns - 1);
  for (int i = 0; i < shown; ++i) {
    const series::ChannelRecord& ch = header.channels[static_cast<std::size_t>(i)];
    std::u16string formula = presentation::channelFormula(ch.letter, ch.numberFlags);
    // An adapter channel ends in a blank, so its heading reads "AA3 (t)".
    if (ch.letter == u'A' && (ch.numberFlags & 0x20)) formula += u' ';
    std::u16string heading = formula + u"(t)";
    if (heading.size() > TbfHeadingUnits - 1) heading.resize(TbfHeadingUnits - 1);
    d.columns[static_cast<std::size_t>(i + 1)] = {std::move(heading), std::move(formula), 3};
  }
  return channels > shown ? TbfTooManyChannels : 0;
}

int readTableDescription(const std::filesystem::path& path, TableDescription& d, DebugLog& log) {
  // One byte beyond the current layout tells a longer file from a current one.
  const auto bytes = readFile(path, TbfSize + 1);
  if (!bytes) return TbfCannotOpen;
  return decodeTableDescription(*bytes, d, log);
}

bool tableDescriptionFits(const TableDescription& d, std::u16string_view channelList, bool oldFormatLetters) {
  for (const TableColumn& c : d.columns)
    if (!c.formula.empty() && !presentation::formulaFits(c.formula, channelList, oldFormatLetters, true)) return false;
  return true;
}

bool tableDescriptionFitsFile(const std::filesystem::path& tbf, std::u16string_view channelList, bool oldFormatLetters) {
  // The decoder logs the layout it finds; a throwaway log keeps that out of the caller's.
  MemoryDebugLog quiet;
  TableDescription d;
  return readTableDescription(tbf, d, quiet) == 0 && tableDescriptionFits(d, channelList, oldFormatLetters);
}

}  // namespace korva::tables
