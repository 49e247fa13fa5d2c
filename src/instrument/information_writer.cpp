/*
 * Builds a plain-text description of a recorded series and stores it as UTF-16 next to the
 * measurement file. writeInformationFile derives the target path, has informationText compose the
 * text, then encodes and writes it. The text starts with instrument and series data from the
 * device record and series header, followed by trigger, comment and one block per recorded
 * channel. Trigger and channel details come preferably from "MI" queries over the instrument's
 * link; otherwise the setup and calibrations in the readout state fill in what they can. Each
 * query's answer stays in the link's buffer, so it has to be parsed before the next query is sent.
 */
#include "korva/instrument/information_writer.h"

#include <algorithm>

#include "korva/files.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/series/information_file.h"
#include "korva/text.h"
#include "korva/version.h"

namespace korva::instrument {

namespace {

// InformationLabels entries.
enum Label : int {
  // The values index the InformationLabels block directly, so their order must match the language
  // texts; inserting one in the middle shifts every label after it.
  LInstrument = 0, LSerial, LName, LDirectory, LFilename, LFrom, LRate, LStoring, LRecords, LChannels, LComment,
  LVariable, LUnit, LChannelName, LChannel, LSken, LIndividual, LSignal, LRange, LZero, LFilter, LLinearisation,
  LTable, LCompany, LNo, LYes, LNoDirection, LWithDirection, LCreatedWith, LTrigger, LKey, LNone, LAnd, LOr,
  LStartStop,
};
constexpr int kQuestionVersion = 12;  // "version " in QuestionTexts

// Collects the output in `text`. It keeps a reference to the language, which must outlive the
// writer.
struct Writer {
  const lang::Language& language;
  std::u16string text;
  std::u16string_view label(int i) const { return language.text(lang::Block::InformationLabels, i); }
  void line(std::u16string_view s = {}) {
    text += s;
    text += u"\r\n";
  }
  // Labels are padded to 20 columns here and to 30 in channel(), so the values line up as long as
  // a label is no longer than that.
  void series(int l, std::u16string_view value) { line(format(u"%-20s:  %s", label(l), value)); }
  void channel(int l, std::u16string_view value) { line(format(u"%-30s:  %s", label(l), value)); }
};

// The result ends with a space, so that the names of several channels can simply be joined;
// callers that want a single name trim it.
std::u16string channelText(const series::ChannelRecord& c) {
  std::u16string t;
  // The difference mark wins: a channel with both bits set gets only the "d".
  if (c.numberFlags & series::kDifferenceBit) t += u'd';
  else if (c.numberFlags & series::kPrefixBit) t += series::kPrefixCurrent;
  if (c.letter == u'A' && (c.numberFlags & series::kAaBit))
    t += format(u"AA%d ", c.numberFlags & series::kAaNumberMask);
  else
    t += format(u"%c%d ", static_cast<int>(c.letter), c.numberFlags & series::kNumberMask);
  return t;
}

// An unknown code yields no sign, so the channel name and the level then stand directly together.
std::u16string relationText(std::int8_t r) {
  switch (r) {
    case 0: return u">";
    case 1: return u"<";
    case 2: return u"\u00BB";
    case 3: return u"\u00AB";
    default: return {};
  }
}

// Returns -1 for a word without bits, which matches no channel position; 0x0A gives 3.
int highestBit(std::uint32_t word) {
  int bit = -1;
  for (int b = 0; b < 32; ++b)
    if (word & (1u << b)) bit = b;
  return bit;
}

// Stands in for the instrument's own trigger text. A first word of 0 means no trigger and 0x8000
// the key; anything else is spelled out as one or two conditions, followed by the pre-trigger
// percentage in brackets.
std::u16string triggerFromSetup(const Writer& w, const ReadoutState& s, const series::SeriesHeader& h) {
  const ChannelSetup& setup = s.setup;
  const std::uint16_t word = setup.trigger[0].channelWord;
  if (word == 0) return std::u16string(w.label(LNone));
  if (word == 0x8000) return std::u16string(w.label(LKey));
  auto condition = [&](const TriggerCondition& c) {
    // The instrument channel named by the condition: bit b of the word is position b - 1.
    int position = highestBit(c.channelWord >> 1);
    std::u16string name;
    int i = 0;
    // The header lists only recorded channels, so `i` counts the set mask bits while `p` walks the
    // positions. With word 0x0008 the position is 2; with mask 0x0015 (positions 0, 2, 4) that is
    // the second recorded channel, h.channels[1].
    for (int p = 0; p < 16; ++p) {
      if (!(setup.recordedMask & (1u << p))) continue;
      if (p == position && i < h.channelCount) name = trimRight(channelText(h.channels[static_cast<std::size_t>(i)]));
      ++i;
    }
    return name + relationText(c.relation) + trimNumber(c.level) + u" ";
  };
  std::u16string t = condition(setup.trigger[0]);
  // Combination 0 uses the first condition alone; 1 joins with "and", 2 with "or", and any other
  // value with the start/stop label.
  if (setup.combination != 0) {
    int l = setup.combination == 1 ? LAnd : setup.combination == 2 ? LOr : LStartStop;
    t += std::u16string(w.label(l)) + u" " + condition(setup.trigger[1]);
  }
  // The percent sign is appended outside the format string, where it would start a conversion.
  t += format(u"(%d", static_cast<int>(setup.preTrigger)) + u"%)";
  return t;
}

// Drops the first and the last byte of an answer of `r` bytes: r = 10 gives the 8 bytes from index
// 1. Failed or very short answers (r of 2 or less) give an empty span. It views the link's buffer
// and copies nothing.
std::span<const std::uint8_t> payload(const Link& link, int r) {
  return {link.answer.data() + 1, static_cast<std::size_t>(std::max(r - 2, 0))};
}

// The NUL-separated fields of a "MI" 'K' answer (its first byte skipped).
std::vector<std::u16string> answerFields(std::span<const std::uint8_t> p) {
  // Starting with one empty field means the result is never empty, and a trailing NUL adds an
  // empty field at the end.
  std::vector<std::u16string> fields(1);
  for (std::size_t i = 1; i < p.size(); ++i) {
    if (p[i] == 0) fields.emplace_back();
    else fields.back().push_back(static_cast<char16_t>(p[i]));
  }
  return fields;
}

}  // namespace

// Three decimals at most, without trailing zeros: 2.5 gives "2.5" and 10 gives "10", since the
// stripping stops at the point. -0.0004 prints as "-0.000", shrinks to "-0" and is turned into
// "0".
std::u16string trimNumber(float value) {
  std::u16string t = format(u"%1.3f", static_cast<double>(value));
  while (!t.empty() && t.back() == u'0') t.pop_back();
  if (!t.empty() && t.back() == u'.') t.pop_back();
  if (t == u"-0") t = u"0";
  return t;
}

// Splits at CR or CR LF and wraps longer lines. Empty lines survive: "a", CR LF, CR LF, "b" gives
// "a", "" and "b". A line break at the very end adds no further line.
std::vector<std::u16string> commentLines(std::u16string_view c) {
  std::vector<std::u16string> lines;
  std::size_t at = 0;
  while (at < c.size()) {
    std::size_t cr = c.find(u'\r', at);
    std::size_t end = std::min(cr == std::u16string_view::npos ? c.size() : cr, at + kCommentLineLength);
    // A CR exactly at the limit does not count as too long; the line fits and its CR is consumed
    // below.
    if (end == at + kCommentLineLength && (cr == std::u16string_view::npos || cr > end)) {
      std::size_t cut = std::u16string_view::npos;
      // Searches backwards for the last space, comma or full stop, which stays at the end of its
      // line. Since k stays above `at`, each piece has at least one character and the loop
      // advances; without a separator the line is cut at the limit.
      for (std::size_t k = end; k > at; --k) {
        char16_t ch = c[k - 1];
        if (ch == u' ' || ch == u',' || ch == u'.') {
          cut = k;
          break;
        }
      }
      if (cut != std::u16string_view::npos) end = cut;
      lines.emplace_back(c.substr(at, end - at));
      at = end;
      continue;
    }
    lines.emplace_back(c.substr(at, end - at));
    at = end;
    if (at < c.size() && c[at] == u'\r') {
      ++at;
      if (at < c.size() && c[at] == u'\n') ++at;
    }
  }
  return lines;
}

// The match is case-sensitive. A path without ".MWF" gives an empty path, which makes
// writeInformationFile give up.
std::filesystem::path informationPathFor(const std::filesystem::path& mwfPath) {
  std::string s = mwfPath.string();
  std::size_t at = s.find(".MWF");
  if (at == std::string::npos) return {};
  return std::filesystem::path(s.replace(at, 4, ".MWI"));
}

// `state` may be null, which leaves out the channel part. A seriesNumber of 0 sends nothing to the
// instrument: the trigger reads "none" and the channel blocks rely on the state alone.
std::u16string informationText(Instrument& in, const ReadoutState* state, const series::SeriesHeader& h,
                               const std::filesystem::path& mwfPath, std::u16string_view nameText, int seriesNumber,
                               const lang::Language& language) {
  Writer w{language, {}};
  const DeviceInfo& d = in.device;
  Link& link = in.link;
  const std::u16string_view version = language.text(lang::Block::QuestionTexts, kQuestionVersion);
  w.series(LCompany, d.owner);
  // A revision byte of 0 adds no letter (it would end the text early).
  std::u16string firmware = format(u" %d.%d", (d.version >> 12) & 0xF, (d.version >> 8) & 0xF);
  // Version 0x2341 gives " 2.3" and then the letter "A".
  if (d.version & 0xFF) firmware.push_back(static_cast<char16_t>(d.version & 0xFF));
  w.series(LInstrument, d.name + u"  " + std::u16string(version) + firmware);
  w.series(LSerial, d.serialNumber ? format(u"%ld", static_cast<long>(d.serialNumber)) : std::u16string());
  w.line();
  w.series(LName, nameText);
  w.series(LDirectory, fromUtf8(mwfPath.parent_path().string()));
  w.series(LFilename, fromUtf8(mwfPath.filename().string()));
  w.series(LFrom, format(u"%d.%d.%d %d:%02d", h.date.day, h.date.month, h.date.year, h.date.hour, h.date.minute));
  const series::IntervalDisplay shown = series::intervalDisplay(h.scanInterval, h.microseconds());
  // n scans span n - 1 intervals, and the count 0 is kept away from the subtraction. The unit is
  // that of scanInterval: 601 scans at 1000 ms make 600000 ms, printed as 10.000 min when the
  // interval is shown in seconds.
  const float total = h.scanCount == 0 ? 0.0f : static_cast<float>(h.scanCount - 1) * static_cast<float>(h.scanInterval);
  std::u16string rate, storing;
  if (h.microseconds()) {
    rate = format(u"%ld \u00B5sec", static_cast<long>(h.scanInterval));
    storing = format(u"%1.3f ms", static_cast<double>(total / 1000));
  } else if (shown.unit == u"ms") {
    rate = format(u"%ld ms", static_cast<long>(h.scanInterval));
    storing = format(u"%1.3f sec", static_cast<double>(total / 1000));
  } else if (shown.unit == u"sec") {
    rate = format(u"%ld sec", static_cast<long>(shown.value));
    storing = format(u"%1.3f min", static_cast<double>(total / 1000 / 60));
  } else {
    rate = format(u"%ld min", static_cast<long>(shown.value));
    storing = format(u"%1.3f h", static_cast<double>(total / 1000 / 60 / 60));
  }
  w.series(LRate, rate);
  w.series(LStoring, storing);
  w.series(LRecords, format(u"%ld", static_cast<long>(h.scanCount)));
  std::u16string channels;
  for (int i = 0; i < h.channelCount; ++i) channels += channelText(h.channels[static_cast<std::size_t>(i)]);
  w.series(LChannels, channels);

  const std::uint8_t series = static_cast<std::uint8_t>(seriesNumber);
  std::u16string trigger;
  if (seriesNumber == 0) {
    trigger = w.label(LNone);
  } else {
    link.command[0] = 'M', link.command[1] = 'I', link.command[2] = series, link.command[3] = 'T';
    int r = link.transact(4, 600);
    auto p = payload(link, r);
    // The first payload byte is skipped, so the payload must not be empty. Without a usable answer
    // only a Stativa 31 with a calibrated state gets a trigger text; for others the value stays
    // blank.
    if (r > 0 && !p.empty()) trigger = widen(p.subspan(1));
    else if (d.type == device::Stativa31 && state && state->calibrated) trigger = triggerFromSetup(w, *state, h);
  }
  w.series(LTrigger, trigger);
  w.series(LComment, {});
  for (const auto& l : commentLines(h.comment)) w.line(l);
  w.line();

  // The channel part needs the channel setup of "MU"; memory-card series (read without it) and
  // online recordings have none. The rate question of a Stativa 33 therefore never arises here.
  const std::uint16_t mask = state && state->calibrated ? state->setup.recordedMask : 0;
  if (mask != 0) {
    std::vector<int> positions;
    for (int p = 0; p < 16; ++p)
      if (mask & (1u << p)) positions.push_back(p);
    // Leaves its answer in link.answer for payload(); the channel goes out as a 0-based position.
    auto askChannel = [&](int p, int timeout) {
      link.command[0] = 'M', link.command[1] = 'I', link.command[2] = series, link.command[3] = 'K';
      link.command[4] = static_cast<std::uint8_t>(p);
      return link.transact(5, timeout);
    };
    // The first channel's answer decides the layout for all channels and is reused in the first
    // pass of the loop, which therefore asks again only from the second channel on.
    int r = seriesNumber ? askChannel(positions[0], 800) : 0;
    const bool variantA = r > 0 && !payload(link, r).empty();
    const int n = std::min<int>(static_cast<int>(positions.size()), h.channelCount);
    for (int i = 0; i < n; ++i) {
      const int p = positions[static_cast<std::size_t>(i)];
      const series::ChannelRecord& ch = h.channels[static_cast<std::size_t>(i)];
      w.line();
      if (variantA) {
        if (i > 0) {
          r = askChannel(p, 1000);
          // A failed query ends the channel part, but the closing lines are still written.
          if (r <= 0) break;
        }
        std::vector<std::u16string> f = answerFields(payload(link, r));
        // Fields 0 to 10 are read below without further checks, so a short answer is padded with
        // empty ones.
        f.resize(std::max<std::size_t>(f.size(), 11));
        std::u16string variable = f[0];
        if (!variable.empty()) variable[0] = designationCharacter(static_cast<std::uint8_t>(variable[0]));
        w.channel(LVariable, variable);
        w.channel(LUnit, f[1]);
        w.channel(LChannelName, f[2]);
        w.channel(LChannel, f[3]);
        const std::u16string& flags = f[4];
        w.channel(LSken, w.label(!flags.empty() && flags[0] != u'0' ? LYes : LNo));
        // Unlike the first flag, which is compared with the character "0", this one is compared as
        // a raw code; a missing flag counts as 0 and reads as "no".
        char16_t c = flags.size() > 1 ? flags[1] : 0;
        std::u16string individual;
        if (c < 2) individual = w.label(LNo);
        else individual = format(u"%s (%d)", w.label(LYes), static_cast<int>(ch.scanDivisor));
        w.channel(LIndividual, individual);
        w.channel(LSignal, flags.size() > 2 ? flags.substr(2) : std::u16string());
        std::u16string range = f[5];
        if (!range.empty() && range[0] == 0x01) range.erase(0, 1);
        w.channel(LRange, range);
        w.channel(LZero, f[6]);
        w.channel(LFilter, f[7]);
        // A leading 0x01 marks the channel as linearised; the marker itself is not printed.
        if (!f[8].empty() && f[8][0] == 0x01) {
          w.channel(LLinearisation, std::u16string(w.label(LYes)) + u"  " + f[8].substr(1));
          w.channel(LTable, f[9]);
          w.line(std::u16string(28, u' ') + f[10]);
        } else {
          w.channel(LLinearisation, w.label(LNo));
        }
      } else {
        // `state` cannot be null here, because a non-zero mask was taken from it.
        const ChannelCalibration& cal = state->calibrations[static_cast<std::size_t>(p & 15)];
        const bool known = seriesNumber != 0 && d.type != device::Stativa41;
        w.channel(LVariable, trimRight(channelText(ch)));
        w.channel(LUnit, ch.unit);
        w.channel(LChannelName, {});
        w.channel(LChannel, format(u"%d", p + 1));
        w.channel(LSken, d.type == device::Stativa41 ? w.label(LNo) : known ? w.label(cal.sken ? LYes : LNo) : u"");
        // The divisor multiplies the displayed interval: divisor 5 at 2 sec prints "(10 sec)".
        w.channel(LIndividual, ch.scanDivisor < 2 || seriesNumber == 0
                                   ? std::u16string(w.label(LNo))
                                   : format(u"%s (%d %s)", w.label(LYes),
                                            static_cast<long>(ch.scanDivisor * shown.value), shown.unit));
        // A stored series of a Stativa 41 still gets signal, range and zero, although `known` is
        // false for it.
        const bool parameters = known || (d.type == device::Stativa41 && seriesNumber != 0);
        std::u16string signal, range, zero;
        if (parameters) {
          switch (cal.signalCode) {
            case 0: signal = u"0-20 mA"; break;
            case 1: signal = u"4-20 mA"; break;
            case 2: signal = u"0-10 V"; break;
            case 10: signal = w.label(LNoDirection); break;
            case 11: signal = w.label(LWithDirection); break;
            default: break;
          }
          // Codes below 10 print both ends, so offset 0 and factor 100 give "0-100"; from 10 on
          // only the factor is printed.
          range = cal.signalCode < 10 ? trimNumber(cal.offset) + u"-" + trimNumber(cal.factor) : trimNumber(cal.factor);
          zero = format(u"%1.3f %s", static_cast<double>(cal.secondOffset), ch.unit);
        }
        w.channel(LSignal, signal);
        w.channel(LRange, range);
        w.channel(LZero, zero);
        w.channel(LFilter, {});
        const bool linearised = cal.conversion == 1;
        std::u16string lin;
        // Three outcomes: the name when linearised and known, "no" when not linearised, and blank
        // when linearised but not known.
        if (known && linearised) {
          lin = std::u16string(w.label(LYes)) + u"  " + cal.linearisationName;
          if (!cal.linearisationDesignation.empty()) lin += u" (" + cal.linearisationDesignation + u")";
        } else if (known || !linearised) {
          lin = w.label(LNo);
        }
        w.channel(LLinearisation, lin);
        if (known && linearised) {
          std::u16string pairs;
          int written = 0;
          for (const auto& pair : cal.table) {
            // A first pair of 0/0 is a point of the table, not its end.
            if (written > 0 && pair.y == 0 && pair.x == 0) break;
            // Happens once at most: the sixth pair sends the first five out under the label, and
            // all later pairs share one indented line.
            if (written == 5) {
              w.channel(LTable, pairs);
              pairs = std::u16string(28, u' ');
            }
            pairs += trimNumber(pair.y) + u"/" + trimNumber(pair.x) + u"  ";
            ++written;
          }
          // Up to five pairs have not been written yet and still need the label; beyond that only
          // the continuation line is left.
          if (written <= 5) w.channel(LTable, pairs);
          else w.line(pairs);
        }
      }
    }
    w.line();
  }
  w.line();
  w.line();
  w.line(std::u16string(w.label(LCreatedWith)) + u"  KORVAmon  " + std::u16string(version) +
         std::u16string(kProgramVersion));
  return w.text;
}

// Returns false before any query is sent when no target path can be derived; otherwise returns the
// result of the file replacement.
bool writeInformationFile(Instrument& in, const ReadoutState* state, const series::SeriesHeader& header,
                          const std::filesystem::path& mwfPath, std::u16string_view nameText, int seriesNumber,
                          const lang::Language& language) {
  std::filesystem::path path = informationPathFor(mwfPath);
  if (path.empty()) return false;
  std::u16string text = informationText(in, state, header, mwfPath, nameText, seriesNumber, language);
  // The UTF-16 little-endian byte order mark, which has to come before the text.
  std::vector<std::uint8_t> bytes{0xFF, 0xFE};
  appendUtf16Le(bytes, text);
  return atomicReplace(path, bytes);
}

}  // namespace korva::instrument
