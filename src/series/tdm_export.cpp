/*
 * Exports a recorded series by writing a TDM header beside it that describes the existing data
 * file; the samples themselves are not copied. exportTdm first turns away files whose data can't
 * be described as equal-length records, then scans the data once for the record count and the
 * extremes of each channel. These figures, the series header and the optional information file are
 * then fed to the tdmw calls in the order they demand: data file, blocks, root, group, time
 * channel, measured channels, close. One error variable runs through those calls and decides the
 * result.
 */
#include "korva/series/tdm_export.h"

#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#include "korva/files.h"
#include "korva/le.h"
#include "korva/series/information_file.h"
#include "korva/series/tdm_writer.h"
#include "korva/text.h"

namespace korva::series {

RefusalText tdmRefusalText(int language, TdmRefusal refusal) {
  // Any value other than IndividualRates picks the old-format text, TdmRefusal::None included, so
  // ask for a text only once a refusal has been set.
  const bool rates = refusal == TdmRefusal::IndividualRates;
  switch (lang::effectiveLanguage(language)) {
    case lang::German:
      return {u"Fehler", rates ? u"Datei mit individuellen Abtastraten. Konvertieren nicht m\u00F6glich"
                               : u"Datei im \u00E4lteren KORVAmonsys/WIN- Format. Konvertieren nicht m\u00F6glich"};
    case lang::French:
      return {u"Erreur", rates ? u"Fichier avec des cadences individuelles. Ne se convertissent pas possible"
                               : u"Fichier dans plus \u00E2g\u00E9 KORVAmonsys/WIN-le format. Ne se convertissent pas possible"};
    case lang::Italian:
      return {u"Errore", rates ? u"Archivio con frequenze di scansione individuali. La conversione non \u00E8 possibile"
                               : u"Archivio nel vecchio formato KORVAmonsys/WIN. La conversione non \u00E8 possibile"};
    case lang::Russian:
      return {u"\u041E\u0448\u0438\u0431\u043A\u0430",
              rates ? u"\u0424\u0430\u0439\u043B \u0441 \u0438\u043D\u0434\u0438\u0432\u0438\u0434\u0443\u0430\u043B\u044C\u043D\u044B\u043C\u0438 "
                      u"\u0447\u0430\u0441\u0442\u043E\u0442\u0430\u043C\u0438 \u043E\u043F\u0440\u043E\u0441\u0430. "
                      u"\u041A\u043E\u043D\u0432\u0435\u0440\u0442\u0438\u0440\u043E\u0432\u0430\u043D\u0438\u0435 \u043D\u0435 \u0432\u043E\u0437\u043C\u043E\u0436\u043D\u043E."
                    : u"\u0424\u0430\u0439\u043B \u0432 \u0431\u043E\u043B\u0435\u0435 \u043F\u043E\u0437\u0434\u043D\u0438\u0439 KORVAmonsys/WIN-"
                      u"\u0444\u043E\u0440\u043C\u0430\u0442. \u041A\u043E\u043D\u0432\u0435\u0440\u0442\u0438\u0440\u043E\u0432\u0430\u043D\u0438\u0435 "
                      u"\u043D\u0435 \u0432\u043E\u0437\u043C\u043E\u0436\u043D\u043E."};
    default:
      return {u"Error", rates ? u"File with individual scanning rates. Conversion is not possible"
                              : u"File in old format KORVAmonsys/WIN. Conversion is not possible"};
  }
}

std::filesystem::path tdmHeaderPath(const std::filesystem::path& seriesPath) {
  std::filesystem::path p = seriesPath;
  // Only the last extension is exchanged: run.MWF gives run.tdm in the same directory.
  p.replace_extension(".tdm");
  return p;
}

namespace {

// Filled by scanData, with one vector entry per channel. A minimum or maximum counts only where
// seen is true; until the first number arrives it is a mere 0.0.
struct Ranges {
  std::uint64_t records = 0;
  std::vector<double> minimum, maximum;
  std::vector<bool> seen;
};

// The data area as full records of n floats, up to the scan count (none when 0) or the end,
// read `chunk` bytes at a time.
bool scanData(const std::filesystem::path& path, std::uint64_t offset, int n, std::uint32_t scanCount,
              std::size_t chunk, Ranges& r) {
  ExclusiveFile file;
  if (!file.open(path, ExclusiveFile::Mode::Read) || !file.seek(offset)) return false;
  const std::size_t record = 4 * static_cast<std::size_t>(n);
  r.minimum.assign(static_cast<std::size_t>(n), 0.0);
  r.maximum.assign(static_cast<std::size_t>(n), 0.0);
  r.seen.assign(static_cast<std::size_t>(n), false);
  chunk = std::max<std::size_t>(chunk, 1);
  // A record left over from the last chunk and the next chunk.
  std::vector<std::uint8_t> buffer(record + chunk);
  std::size_t have = 0;
  for (;;) {
    // Fewer than `record` bytes are ever left over, so a whole chunk always fits behind them. With
    // 3 channels (12-byte records) and a chunk of 20, the first read leaves 8 bytes after one
    // record; the next appends 20, giving two more records and 4 bytes over.
    long long got = file.read(std::span<std::uint8_t>(buffer.data() + have, std::min(chunk, buffer.size() - have)));
    if (got < 0) return false;
    have += static_cast<std::size_t>(got);
    std::size_t at = 0;
    for (; at + record <= have; at += record) {
      // Data behind the announced number of scans is ignored. If the file ends sooner, records
      // keeps the smaller number really found.
      if (scanCount != 0 && r.records >= scanCount) return true;
      for (int i = 0; i < n; ++i) {
        double v = le::f32(buffer, at + 4 * static_cast<std::size_t>(i));
        // A NaN touches neither extreme, but its record still counts, because it takes up its
        // place in the file.
        if (std::isnan(v)) continue;
        auto k = static_cast<std::size_t>(i);
        // The first number sets both extremes. Comparing it with the initial 0.0 instead would
        // give a channel running from 5 to 9 a minimum of 0.
        if (!r.seen[k]) {
          r.minimum[k] = r.maximum[k] = v;
          r.seen[k] = true;
        } else {
          if (v < r.minimum[k]) r.minimum[k] = v;
          if (v > r.maximum[k]) r.maximum[k] = v;
        }
      }
      ++r.records;
    }
    // Moves the incomplete record to the front, where the next read continues it. Source and
    // target can overlap, hence memmove.
    std::memmove(buffer.data(), buffer.data() + at, have - at);
    have -= at;
    // End of file. An incomplete last record is dropped without an error.
    if (got == 0) return true;
  }
}

// The comment: the four lines behind the "Commentary" line (after the first 12 lines), ending
// before a "Variable" label among them.
std::optional<std::u16string> informationComment(std::u16string_view text, const lang::Language& language) {
  auto label = [&](int i) { return language.text(lang::Block::InformationLabels, i); };
  InformationSearch skip(text);
  skip.skipLines(12);
  std::size_t at = text.find(label(10), skip.position());
  // The second label is tried only when the first is not found, and from the same starting point
  // behind the skipped lines.
  if (at == std::u16string_view::npos) at = text.find(label(45), skip.position());
  if (at == std::u16string_view::npos) return std::nullopt;
  InformationSearch lines(text);
  lines.setPosition(at);
  lines.skipLines(1);
  const std::size_t begin = lines.position();
  lines.skipLines(4);
  std::u16string_view comment = text.substr(begin, lines.position() - begin);
  // Cuts at both labels in turn, so the earlier of the two ends the comment. An empty label is
  // passed over, because find would match it at position 0 and wipe out the comment.
  for (std::u16string_view v : {label(11), label(47)}) {
    std::size_t cut = v.empty() ? std::u16string_view::npos : comment.find(v);
    if (cut != std::u16string_view::npos) comment = comment.substr(0, cut);
  }
  return std::u16string(comment);
}

// One information file entry to copy: label and alternative are what the search is given, name is
// the label the TDM property is written under. The row {44, 9, 44} searches with labels 9 and 44
// but names the property by label 44.
struct Labelled {
  int name, label, alternative;  // InformationLabels indices; -1: none
};
// The series values, each named by its first label.
constexpr std::array<Labelled, 9> kSeriesValues = {{
    {0, 0, 49}, {1, 1, -1}, {2, 2, 35}, {5, 5, 36}, {6, 6, 51}, {7, 7, 38}, {8, 8, 37}, {44, 9, 44}, {29, 29, 50}}};
constexpr std::array<Labelled, 8> kChannelValues = {{
    {14, 14, 48}, {15, 15, -1}, {16, 16, 41}, {17, 17, 42}, {18, 18, 43}, {19, 19, 39}, {20, 20, 40}, {21, 21, 46}}};

}  // namespace

int exportTdm(SeriesReader& reader, const std::filesystem::path& seriesPath, const lang::Language& language,
              TdmRefusal& refusal) {
  refusal = TdmRefusal::None;
  std::array<std::uint8_t, kHeaderImageSize> image{};
  auto got = readFileOver(seriesPath, image);
  if (!got) return kCodeCannotOpen;
  // Checked on the raw bytes before openSeries, so these files are refused without being opened as
  // a series. A file of fewer than five bytes passes this test and is left to openSeries.
  if (*got >= 5 && (le::u32(image, 0) != 0 || image[4] < 0x35)) {
    refusal = TdmRefusal::OldFormat;
    return kCodeCancelled;
  }
  int code = openSeries(reader, seriesPath);
  if (code != 0) return code;
  // What is needed later is copied out here, and the designations are fetched through the reader,
  // before closeSeries.
  const SeriesHeader header = reader.header;
  const Layout layout = reader.layout;
  const int n = reader.channelCount;
  const std::uint64_t dataOffset = reader.dataOffset;
  const std::uint32_t scanCount = reader.scanCount;
  std::vector<std::u16string> designations;
  for (int i = 0; i < n; ++i) designations.push_back(channelDesignationOf(reader, i));
  closeSeries(reader);
  // DOS 5 headers keep their own field positions; files with individual scan rates store
  // shorter scans: neither can be described as full records at fixed offsets.
  if (layout == Layout::Dos5 || layout == Layout::DosOldest) {
    refusal = TdmRefusal::OldFormat;
    return kCodeCancelled;
  }
  // Divisors 0 and 1 both mean a value in every scan; from 2 on the channel is missing from some
  // scans, and the fixed distance between its values is lost.
  for (int i = 0; i < n; ++i)
    if (header.channels[static_cast<std::size_t>(i)].scanDivisor > 1) {
      refusal = TdmRefusal::IndividualRates;
      return kCodeCancelled;
    }

  Ranges ranges;
  if (!scanData(seriesPath, dataOffset, n, scanCount, reader.chunk, ranges)) return kCodeCannotReadHeader;
  // The information file is optional. Without it the export still succeeds, with the channel
  // designations as names and no comment or custom properties.
  const auto info = readInformationFile(informationFilePath(seriesPath));
  auto label = [&](int i) { return i < 0 ? std::u16string_view() : language.text(lang::Block::InformationLabels, i); };

  using namespace tdm;
  std::int32_t error = 0;
  Handle h = tdmwOpen(tdmHeaderPath(seriesPath), &error);
  if (!h) return kCodeCannotOpen;
  // The data file as it is named on disk: a header naming "x.MWF" for "x.mwf" would point
  // at no file where names are case-sensitive.
  tdmwSetupFile(*h, fromUtf8(seriesPath.filename().native()), LittleEndian, &error);
  // The length comes from the records counted in the file, not from the header, so the blocks
  // never reach past the data when a file is shorter than announced or its scan count is 0.
  const std::int64_t length = static_cast<std::int64_t>(ranges.records);
  // One block per channel, in channel order, so that block i belongs to channel i below. With 3
  // channels, channel 2 has block size 12 and byte offset 8: its value in scan s lies at
  // dataOffset + 12 * s + 8.
  for (int i = 0; i < n; ++i)
    tdmwSetupBlockChannel(*h, static_cast<std::int64_t>(dataOffset), 4 * n, 4 * i, length, Float32, &error);
  tdmwCreateRoot(*h, language.text(lang::Block::FileLabels, 0), 1, &error);
  if (info) {
    if (auto company = InformationSearch(*info).value(label(23))) tdmwAddPropertyString(*h, Author, *company, &error);
  }
  std::u16string groupName = fromUtf8(seriesPath.stem().native());
  // One more than the measured channels, for the time channel. tdmwClose refuses the document if
  // the number created differs.
  tdmwCreateChannelGroup(*h, groupName, n + 1, &error);
  if (info) {
    if (auto comment = informationComment(*info, language)) tdmwAddPropertyString(*h, Description, *comment, &error);
    InformationSearch search(*info);
    for (const Labelled& v : kSeriesValues)
      if (auto value = search.value(label(v.label), label(v.alternative)))
        tdmwAddCustomPropertyString(*h, label(v.name), *value, &error);
  }
  // Seconds per scan: an interval of 500 becomes 0.0005 when the header counts in microseconds and
  // 0.5 otherwise.
  const double step = header.scanInterval / (header.microseconds() ? 1000000.0 : 1000.0);
  tdmwCreateImplicitChannelDouble(*h, u"Zeit", length, 0, 0.0, step, &error);
  tdmwAddPropertyString(*h, UnitString, u"sec", &error);

  // One search object serves the whole channel loop, unlike the group values above, which get
  // their own.
  std::optional<InformationSearch> search;
  if (info) {
    search.emplace(*info);
    search->skipLines(18);
  }
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    std::optional<std::u16string> name;
    if (search) name = search->value(label(13));
    // An empty name or a lone "-" counts as no name. The designation then becomes the channel
    // name; otherwise it is kept as the description.
    const bool named = name && !name->empty() && *name != u"-";
    tdmwCreateChannel(*h, named ? *name : designations[k], i, &error);
    if (named) tdmwAddPropertyString(*h, Description, designations[k], &error);
    tdmwAddPropertyString(*h, UnitString, header.channels[k].unit, &error);
    // A channel holding nothing but NaN, or a series without records, gets no extremes rather than
    // a false 0.
    if (ranges.seen[k]) {
      tdmwAddPropertyDouble(*h, Minimum, ranges.minimum[k], &error);
      tdmwAddPropertyDouble(*h, Maximum, ranges.maximum[k], &error);
    }
    if (search)
      for (const Labelled& v : kChannelValues)
        if (auto value = search->value(label(v.label), label(v.alternative)))
          tdmwAddCustomPropertyString(*h, label(v.name), *value, &error);
  }
  tdmwClose(std::move(h), &error);
  // Only the first failure among the tdmw calls is kept in error, and each of them ends in this
  // one code.
  return error == 0 ? 0 : kCodeCannotOpen;
}

}  // namespace korva::series
