/*
 * Builds a default graph description from the channels of a measurement. readInformationText loads
 * the text file beside the measurement, channelNameKeys supplies the labels to look for in it, and
 * automaticDescription pairs the names found with the channels in order. It fills the curves and
 * returns an entry for each channel it handled, from which applyCurveSelection can later refill
 * the curves according to the user's choice.
 */
#include "korva/presentation/auto_description.h"

#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/presentation/formula.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

constexpr int ChannelNameLabel = 13;  // "Name of channel" among the information labels
// The search for names begins at line index 18, so a key within the first 18 lines is ignored.
constexpr std::size_t HeaderLines = 18;

std::vector<std::u16string_view> splitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  // The views point into text, which must outlive them. A final line break yields one more empty
  // line, and empty text yields a single empty line.
  while (start <= text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    if (end == text.size()) break;
    start = end + 1;
  }
  return lines;
}

}  // namespace

std::u16string channelFormula(char16_t letter, std::uint8_t flags) {
  std::u16string f;
  // Bit 0x80 wins over 0x40 when both are set. Letter B with 0x85 gives "dB5".
  if (flags & 0x80) f += u'd';
  else if (flags & 0x40) f += SignPrefixB;
  f += letter;
  // Only for the letter A is bit 0x20 a marker: 0x23 gives "AA3". For other letters it is part of
  // the number, so B with 0x25 gives "B37".
  if (letter == u'A' && (flags & 0x20)) f += u"A" + format(u"%d", flags & 0x1F);
  else f += format(u"%d", flags & 0x3F);
  return f;
}

std::vector<std::u16string> channelNameKeys(int language) {
  auto key = [](int l) { return std::u16string(lang::blockText(l, lang::Block::InformationLabels, ChannelNameLabel)); };
  // The keys older information files were written with.
  return {key(lang::effectiveLanguage(language)), u"Messbezeichnung", u"Name of channel",
          u"D\u00E9signation de mesure", key(lang::Italian), key(lang::Russian)};
}

std::optional<std::u16string> readInformationText(const std::filesystem::path& measurement) {
  std::filesystem::path info = measurement;
  info.replace_extension(".MWI");
  auto bytes = readFile(info);
  if (!bytes) {
    info.replace_extension(".mwi");
    bytes = readFile(info);
  }
  if (!bytes) return std::nullopt;
  return decodeMarkedText(*bytes);
}

std::vector<PickEntry> automaticDescription(GraphDescription& d, const series::SeriesHeader& header,
                                            const std::optional<std::u16string>& information,
                                            const std::vector<std::u16string>& keys,
                                            std::u16string_view defaultTitle, int limit) {
  d.version = KbfVersionLetter;
  d.unitsFlag = 1;
  d.reserved = {};
  d.title = std::u16string(defaultTitle.substr(0, KbfTextUnits - 1));
  d.xLabel = u"[sec]";
  d.xFormula = u"t";
  // A limit that is zero, negative or too large means all curves.
  if (limit <= 0 || limit > KbfCurves) limit = KbfCurves;
  const std::vector<std::u16string_view> lines =
      information ? splitLines(*information) : std::vector<std::u16string_view>{};
  std::size_t search = HeaderLines;
  std::vector<PickEntry> pick;
  const int channels = std::min<int>(header.channelCount, series::kMaxChannels);
  int colour = 9;
  for (int i = 0; i < channels; ++i) {
    const series::ChannelRecord& ch = header.channels[i];
    PickEntry e;
    e.formula = channelFormula(ch.letter, ch.numberFlags);
    if (!information) {
      e.label = e.formula + u"(t)";
    } else {
      // lines.size() stands for "not found", and the outer loop stops as soon as found differs
      // from it.
      std::size_t found = lines.size();
      for (std::size_t l = search; l < lines.size() && found == lines.size(); ++l)
        for (const auto& key : keys)
          if (!key.empty() && lines[l].find(key) != std::u16string_view::npos) {
            found = l;
            break;
          }
      if (found == lines.size()) {
        e.label = e.formula;
        // Once a name is missing, the remaining channels are not searched for either and get their
        // bare formula, so later names cannot slip to the wrong channel.
        search = lines.size();
      } else {
        std::u16string_view text = lines[found];
        const std::size_t colon = text.find(u':');
        text = colon == std::u16string_view::npos ? std::u16string_view() : text.substr(colon + 1);
        while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
        const std::u16string name = trimRight(text);
        // For formula A1, "Name of channel: Force" gives "A1 Force", while an empty name or "-"
        // gives "A1(t)".
        e.label = name.empty() || name == u"-" ? e.formula + u"(t)" : e.formula + u" " + name;
        // Continues behind the line just used, so the next channel takes the next name.
        search = found + 1;
      }
    }
    if (e.label.size() > KbfTextUnits - 1) e.label.resize(KbfTextUnits - 1);
    if (i < KbfCurves) {
      CurveDescription& c = d.curves[i];
      c = CurveDescription{};
      c.colour = static_cast<std::uint8_t>(colour);
      // Curves past the limit stay without formula but still get a colour, which
      // applyCurveSelection keeps if it fills them later.
      if (i < limit) {
        c.formula = e.formula;
        c.label = e.label;
      }
      // Colours run from 9 to 13 and then start again at 1, so the sixth curve gets 1.
      colour = colour >= 13 ? 1 : colour + 1;
    }
    pick.push_back(std::move(e));
  }
  for (int i = channels; i < KbfCurves; ++i) d.curves[i] = CurveDescription{};
  return pick;
}

void applyCurveSelection(GraphDescription& d, const std::vector<PickEntry>& pick, const std::vector<bool>& checked) {
  int r = 0;
  // Checked entries are packed to the front: with entries 0 and 2 checked, they become curves 0
  // and 1. Colours stay with the curve position, and entries beyond the end of checked count as
  // not chosen.
  for (std::size_t i = 0; i < pick.size() && i < checked.size() && r < KbfCurves; ++i)
    if (checked[i]) {
      d.curves[r].formula = pick[i].formula;
      d.curves[r].label = pick[i].label;
      ++r;
    }
  for (; r < KbfCurves; ++r) {
    d.curves[r].formula.clear();
    d.curves[r].label.clear();
  }
}

}  // namespace korva::presentation
