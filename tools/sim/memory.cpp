/*
 * Plays the memory of an instrument: it answers the read-out commands with the bytes of the wire
 * format and builds the sample memories that are read out. SimMemory::answer matches the command's
 * letters, finds the series by its number and hands it to the encoders for headers, layouts and
 * rows. Series hold finished values, and for raw rows the calibration is applied backwards, so a
 * reader that applies it forwards gets the stored values again. The device description selects the
 * layout, so the builders for the Modarel models adjust it before filling in a series. Two
 * counters, copyBusy and shortBlocks, carry state from one command to the next.
 */
#include "korva/sim/memory.h"

#include <algorithm>
#include <cmath>

#include "korva/le.h"

namespace korva::sim {

using instrument::ChannelCalibration;
using instrument::DeviceInfo;

namespace {

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }
// With nul left at true an empty string still takes one byte, which keeps the fields after it in
// place.
void append(std::vector<std::uint8_t>& b, std::string_view s, bool nul = true) {
  b.insert(b.end(), s.begin(), s.end());
  if (nul) b.push_back(0);
}
// Low byte first. append32 builds on this with the low word first: 0x12345678 becomes 78 56 34 12.
void append16(std::vector<std::uint8_t>& b, std::uint16_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void append32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  append16(b, static_cast<std::uint16_t>(v));
  append16(b, static_cast<std::uint16_t>(v >> 16));
}
// Writes the n low bytes of v, low byte first, and nothing for n = 0. n must not exceed 4, because
// a shift by 32 bits or more is undefined.
void appendN(std::vector<std::uint8_t>& b, std::uint32_t v, int n) {
  for (int k = 0; k < n; ++k) b.push_back(static_cast<std::uint8_t>(v >> (8 * k)));
}

bool extended(const DeviceInfo& d) { return d.extendedIdentification != 0; }

// Builds the answer to "M?" for one series. The fields carry no tags, so a reader finds them by
// order alone: each condition here must match the one the reader applies to the same type, version
// and identification.
std::vector<std::uint8_t> seriesHeader(const DeviceInfo& d, const SimSeries& s) {
  std::vector<std::uint8_t> b;
  const bool s41 = d.type == instrument::device::Stativa41;
  std::uint32_t rows = static_cast<std::uint32_t>(s.values.size());
  // The row count is as wide as the instrument's addresses; in the two-byte form it can name 65535
  // rows at most.
  if (d.addressWidth == 4) append32(b, rows);
  else append16(b, static_cast<std::uint16_t>(rows));
  if (s41 || extended(d)) b.push_back(static_cast<std::uint8_t>(s.channels.size()));
  if (extended(d)) {
    b.push_back(s.intervalUnit);
    append16(b, s.interval);
    append16(b, 0);
    append32(b, 0);
    append32(b, s.id);
  }
  // The designations are run together and closed by a single NUL, so a reader can split them only
  // by a fixed width. The samples pad each to three characters: "p1 " and "T2 " make "p1 T2 ".
  std::string names;
  for (const auto& c : s.channels) names += c.designation;
  append(b, names);
  if (s41 || extended(d))
    for (const auto& c : s.channels) append(b, c.unit);
  // Interval and unit are sent once in either form: with an extended identification near the
  // front, unit first; otherwise here, interval first.
  if (!extended(d)) {
    append16(b, s.interval);
    b.push_back(s.intervalUnit);
  }
  if (s41) {
    for (const auto& c : s.channels) append16(b, c.divisor);
    for (const auto& c : s.channels) append16(b, c.word);
    std::string rest = s.comment;
    for (int line = 0; line < 4; ++line) {
      std::size_t cr = rest.find("\r\n");
      append(b, rest.substr(0, cr));
      rest = cr == std::string::npos ? std::string() : rest.substr(cr + 2);
    }
    b.insert(b.end(), 15, 0);
  }
  if (d.type == instrument::device::Stativa43) append(b, s.suggestedName + ".mwf");
  if (extended(d)) append(b, s.comment);
  if (d.type == instrument::device::Stativa33 && d.version >= 0x4864) {
    append(b, "SD");
    append(b, s.suggestedName);
  }
  return b;
}

float inverseLinearise(float v, std::span<const instrument::LinearisationPair> pairs) {
  std::vector<instrument::LinearisationPair> swapped;
  for (const auto& p : pairs) swapped.push_back({p.x, p.y});
  return instrument::linearise(v, swapped);
}

// The format byte holds two widths, one in each half: 0x12 means one byte for the first count and
// two for the second.
int frequencyBytesHigh(const DeviceInfo& d) { return (d.frequencyFormat >> 4) & 0xF; }
int frequencyBytesLow(const DeviceInfo& d) { return d.frequencyFormat & 0xF; }

// One "MR" row: the measured positions' raw values.
void rawRow(const DeviceInfo& d, const SimSeries& s, const std::vector<float>& row, std::vector<std::uint8_t>& b) {
  // Values are given in channel order but leave in order of position, so they are sorted into 16
  // slots first. A channel with a negative position is left out, a slot without a channel stays 0,
  // and a position must be below 16.
  std::vector<float> byPosition(16, 0.0f);
  for (std::size_t i = 0; i < s.channels.size(); ++i)
    if (s.channels[i].position >= 0) byPosition[static_cast<std::size_t>(s.channels[i].position)] = row[i];
  // Positions are laid out as analogue inputs, then frequency inputs, then the rest, which are
  // sent as a word of 0 or 1.
  const int adFreq = d.adChannels + d.frequencyChannels;
  for (int p = 0; p < 16; ++p) {
    // Only measured positions are in a raw row. A computed channel is recorded but not measured,
    // so its value is not sent here.
    if (!(s.setup.measuredMask & (1u << p))) continue;
    const ChannelCalibration& c = s.calibrations[static_cast<std::size_t>(p)];
    const float v = byPosition[static_cast<std::size_t>(p)];
    if (p >= adFreq) {
      append16(b, v != 0 ? 1 : 0);
    } else if (p >= d.adChannels && c.valueClass != 0) {
      // One tick of the time base per count: value = factor * c2 / (time base * 1000).
      double c2 = std::round(v * d.timeBase * 1000.0 / c.factor);
      // The first count is fixed at 1, so the second alone carries the value. With the Modarel 37
      // sample's factor of a tenth per count and format 0x12, 55 l/min is 550 counts and goes out
      // as 01 26 02.
      appendN(b, 1, frequencyBytesHigh(d));
      // Negative values become 0 first, since converting a negative double to an unsigned type is
      // undefined.
      appendN(b, static_cast<std::uint32_t>(std::max(c2, 0.0)), frequencyBytesLow(d));
    } else {
      // The PC converts to imperial units after the calibration: the instrument holds metric values.
      float metric = v;
      // Undoes the conversion a reader makes last: 30 psi goes back to about 2.07 bar, and 68
      // degrees Fahrenheit to 20 degrees Celsius.
      if (s.imperial && c.letter() == u'P') metric = v / 14.5f;
      if (s.imperial && c.letter() == u'T') metric = (v - 32) / 1.8f;
      float x = c.conversion == 1 ? inverseLinearise(metric, std::span(c.table.data(), static_cast<std::size_t>(c.pairs))) - c.offset
                                  : metric - c.offset + c.secondOffset;
      // Undoes gain, zero and zero reference, so the gain must not be 0. For p1 of rawMemory, 2.0
      // bar less the offset of -1 is 3.0; divided by 0.001 that is 3000, plus the zero of 100 and
      // the reference of 40 gives 3140.
      double raw = std::round(x / c.gain + c.zero) + s.zeroReference[static_cast<std::size_t>(p)];
      // A value outside the 16-bit range sticks at its end; a plain cast could wrap it into a
      // believable reading.
      append16(b, static_cast<std::uint16_t>(std::clamp(raw, 0.0, 65535.0)));
    }
  }
}

}  // namespace

// Packs a value into three bytes: the sign in the top bit, the number of decimals in the next
// three, then five decimal digits. -5.0 with one decimal is 90 00 50, and 12.345 with three is 31
// 23 45. Digits above the fifth are lost, so value and decimals must fit 99999 together.
std::vector<std::uint8_t> encodeBcd(float value, int decimals) {
  long digits = std::lround(std::fabs(value) * std::pow(10.0, decimals));
  std::vector<std::uint8_t> b(3);
  b[0] = static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | ((decimals & 7) << 4) | (digits / 10000 % 10));
  b[1] = static_cast<std::uint8_t>(((digits / 1000 % 10) << 4) | (digits / 100 % 10));
  b[2] = static_cast<std::uint8_t>(((digits / 10 % 10) << 4) | (digits % 10));
  return b;
}

namespace {

// The Modarel layouts of "MU": the counts the instrument names, its setup, zeros and calibrations.
std::vector<std::uint8_t> modarelLayout(const DeviceInfo& d, const SimSeries& s) {
  std::vector<std::uint8_t> b;
  // The Modarel 39 names no analogue count here, and further down it gets no zero references
  // either.
  if (instrument::isModarel39(d)) {
    b = {d.frequencyChannels, d.frequencyFormat};
  } else {
    b = {d.adChannels, d.frequencyChannels, d.frequencyFormat, 0};
  }
  auto setup = instrument::encodeChannelSetup(s.setup);
  b.insert(b.end(), setup.begin(), setup.end());
  if (!instrument::isModarel39(d))
    for (int ch = 0; ch < d.adChannels; ++ch) {
      append16(b, s.zeroReference[static_cast<std::size_t>(ch)]);
      append16(b, 0);
    }
  // A position that is either recorded or measured gets a calibration record. The records carry on
  // in rising position without an index from this loop, so a reader has to walk the same combined
  // mask to match them up.
  const std::uint16_t mask = s.setup.recordedMask | s.setup.measuredMask;
  for (int p = 0; p < 16; ++p) {
    if (!(mask & (1u << p))) continue;
    auto record = instrument::encodeChannelCalibration(s.calibrations[static_cast<std::size_t>(p)]);
    b.insert(b.end(), record.begin(), record.end());
  }
  return b;
}

}  // namespace

// The outer optional tells whether the command belongs to the memory at all; nullopt leaves it to
// the caller. The inner one is the answer, and when that is empty the instrument stays silent.
// Commands are recognised by their first letters.
std::optional<std::optional<std::vector<std::uint8_t>>> SimMemory::answer(std::span<const std::uint8_t> c) {
  auto is = [&](std::string_view letters) {
    return c.size() >= letters.size() && std::equal(letters.begin(), letters.end(), c.begin());
  };
  const DeviceInfo& d = device;
  // Series are numbered from 1. Number 0, a number past the end and a slot with an empty name give
  // null. Free slots stay in the list so that the series behind them keep their numbers.
  auto seriesAt = [&](std::size_t at) -> const SimSeries* {
    if (c.size() <= at || c[at] == 0 || c[at] > series.size()) return nullptr;
    const SimSeries& s = series[c[at] - 1u];
    return s.name.empty() ? nullptr : &s;
  };
  const std::optional<std::vector<std::uint8_t>> refused = bytesOf("?");
  if (is("M?")) {
    if (c.size() < 3) return refused;
    if (c[2] == 0) {
      // Number 0 asks for the directory: one fixed-size field for each of maxSeries slots. Short
      // names are padded with zeros, longer ones cut, and a free slot is all zeros, so a name's
      // place in the answer gives its series number.
      std::vector<std::uint8_t> b(static_cast<std::size_t>(d.maxSeries) * instrument::kSeriesNameSize, 0);
      for (std::size_t i = 0; i < series.size() && i < d.maxSeries; ++i)
        std::copy_n(series[i].name.begin(), std::min(series[i].name.size(), instrument::kSeriesNameSize),
                    b.begin() + static_cast<std::ptrdiff_t>(i * instrument::kSeriesNameSize));
      return b;
    }
    const SimSeries* s = seriesAt(2);
    if (!s) return refused;
    return seriesHeader(d, *s);
  }
  if (is("MCR")) {
    if (!seriesAt(3)) return refused;
    // Starts the pretended copy; "MC?" then counts it down, one step for each poll.
    copyBusy = copyPolls;
    return std::vector<std::uint8_t>{0};
  }
  if (is("MC?")) {
    if (copyBusy > 0) {
      --copyBusy;
      // With copyPolls at 4 the polls report 25, 50, 75 and 100 percent, still marked busy, and
      // the fifth gets 0 0. The max keeps the division from meeting a zero.
      return std::vector<std::uint8_t>{1, static_cast<std::uint8_t>(100 - 100 * copyBusy / std::max(copyPolls, 1))};
    }
    return std::vector<std::uint8_t>{0, 0};
  }
  if (is("MU")) {
    const SimSeries* s = seriesAt(2);
    if (!s) return refused;
    std::vector<std::uint8_t> b;
    // Has to come before the shared layout, as both Modarel models go this way; modarelLayout
    // tells them apart.
    if (d.type == instrument::device::Modarel37) return modarelLayout(d, *s);
    if (d.type == instrument::device::Stativa43 && d.version >= 0x2063) append32(b, 0);
    // A Stativa 41 gets the old layout even with an extended identification. Only this layout
    // carries the imperial flag and the zero references.
    const bool oldLayout = !extended(d) || d.type == instrument::device::Stativa41;
    if (oldLayout) b.push_back(s->imperial);
    auto setup = instrument::encodeChannelSetup(s->setup);
    b.insert(b.end(), setup.begin(), setup.end());
    if (oldLayout)
      for (int ch = 0; ch < d.adChannels; ++ch) {
        append16(b, s->zeroReference[static_cast<std::size_t>(ch)]);
        append16(b, 0);
      }
    std::uint16_t mask = s->setup.recordedMask | s->setup.measuredMask;
    for (int p = 0; p < 16; ++p) {
      if (!(mask & (1u << p))) continue;
      auto record = instrument::encodeChannelCalibration(s->calibrations[static_cast<std::size_t>(p)]);
      b.insert(b.end(), record.begin(), record.end());
    }
    return b;
  }
  if (is("AR")) return std::vector<std::uint8_t>{0};
  if (is("AKA") || is("AKV")) {
    // Every series of this memory shares the instrument's zero references.
    std::vector<std::uint8_t> b{2, 0};
    // Takes the first slot that holds a series. With none in the memory the answer keeps its full
    // length and all references are 0.
    const SimSeries* first = nullptr;
    for (const auto& s : series)
      if (!s.name.empty() && !first) first = &s;
    for (int ch = 0; ch < d.adChannels; ++ch) {
      bool voltage = first && first->calibrations[static_cast<std::size_t>(ch)].signalCode == 2;
      // A channel's reference appears in one of the two tables: "AKV" for signal code 2, "AKA" for
      // the others. In rawMemory the 40 of p1 comes with "AKA" and the 25 of p2 with "AKV", and
      // the other table shows 0 in that place.
      bool wanted = is("AKV") == voltage;
      append16(b, first && wanted ? first->zeroReference[static_cast<std::size_t>(ch)] : 0);
      append16(b, 0);
    }
    return b;
  }
  if (is("MI")) {
    const SimSeries* s = seriesAt(2);
    // Here a bad number or a short command meets silence, not the "?" of the other commands.
    if (!s || c.size() < 4) return std::optional<std::vector<std::uint8_t>>();
    if (c[3] == 'S') return std::vector<std::uint8_t>{0};
    if (c[3] == 'T' && !s->triggerText.empty()) {
      std::vector<std::uint8_t> b{0};
      append(b, s->triggerText, false);
      return b;
    }
    if (c[3] == 'K' && c.size() >= 5) {
      // Looked up by the byte as sent, without the shift by one that series numbers have. The
      // stored text contains its own NULs, so none is added.
      auto fields = s->channelFields.find(c[4]);
      if (fields != s->channelFields.end()) {
        std::vector<std::uint8_t> b{0};
        append(b, fields->second, false);
        return b;
      }
    }
    return std::optional<std::vector<std::uint8_t>>();  // no answer: the PC writes what it knows
  }
  const bool mt = is("MT"), mr = is("MR"), mf = is("MF") || is("Mf");
  if (!mt && !mr && !mf) return std::nullopt;
  const SimSeries* s = seriesAt(2);
  if (!s) return refused;
  // Positions count from 1: position 1 with two rows reads values[0] and values[1].
  std::uint32_t position = 0, rows = 0;
  if (mt) {
    // The position is as wide as the instrument's addresses and is followed by a one-byte row
    // count, so one "MT" block holds 255 rows at most.
    std::size_t width = d.addressWidth == 4 ? 4 : 2;
    if (c.size() < 3 + width + 1) return refused;
    position = width == 4 ? le::u32(c, 3) : le::u16(c, 3);
    rows = c[3 + width];
  } else if (mr && d.type == instrument::device::Modarel37) {
    // Two bytes of position; the Modarel 39 sends the row count's high byte too.
    if (c.size() != (instrument::isModarel39(d) ? 7u : 6u)) return refused;
    position = le::u16(c, 3);
    rows = c[5] | (c.size() > 6 ? c[6] << 8 : 0);
  } else if (mr) {
    if (c.size() < 8) return refused;
    position = le::u32(c, 3);
    rows = c[7] | (c.size() > 8 ? c[8] << 8 : 0);
  } else {
    if (c.size() < 9) return refused;
    position = le::u32(c, 3);
    rows = le::u16(c, 7);
  }
  if (position < 1 || rows == 0 || position - 1 + rows > s->values.size()) return refused;
  std::vector<std::uint8_t> b;
  // "Mf" differs from "MF" only in repeating the position ahead of the rows.
  if (is("Mf")) append32(b, position);
  for (std::uint32_t r = position - 1; r < position - 1 + rows; ++r) {
    const std::vector<float>& row = s->values[r];
    if (mt) {
      // Each row takes three bytes per channel, in channel order, with the decimals set for that
      // channel.
      for (std::size_t i = 0; i < s->channels.size(); ++i) {
        auto v = encodeBcd(row[i], s->channels[i].decimals);
        b.insert(b.end(), v.begin(), v.end());
      }
    } else if (mr) {
      rawRow(d, *s, row, b);
    } else {
      for (float v : row) {
        std::uint8_t f[4];
        le::putF32(f, 0, v);
        b.insert(b.end(), f, f + 4);
      }
    }
  }
  // Cuts the last byte off as many row blocks as the counter says, so a reader meets a short block
  // and then a whole one when it asks again. Headers and refusals have returned before this and do
  // not use the counter up.
  if (shortBlocks > 0) {
    --shortBlocks;
    b.pop_back();
  }
  return b;
}

namespace {

// Fills a table from a function of row and column. A plain function pointer is taken, so the
// lambdas passed in cannot capture anything; columns that depend on others are filled in
// afterwards.
std::vector<std::vector<float>> rows(std::size_t n, std::size_t channels,
                                     float (*value)(std::size_t row, std::size_t channel)) {
  std::vector<std::vector<float>> out(n, std::vector<float>(channels));
  for (std::size_t r = 0; r < n; ++r)
    for (std::size_t c = 0; c < channels; ++c) out[r][c] = value(r, c);
  return out;
}

}  // namespace

SimMemory bcdMemory(const DeviceInfo& device) {
  SimMemory m;
  m.device = device;
  SimSeries pump;
  pump.name = "PUMP-TEST";
  // The last number is the decimals sent in BCD. The values below are rounded to the same number,
  // so decoding gives them back without a rounding difference.
  pump.channels = {{"p1 ", "", 2}, {"T2 ", "", 1}, {"Q3 ", "", 3}};
  pump.interval = 500;
  pump.intervalUnit = 0;
  pump.values = rows(250, 3, [](std::size_t r, std::size_t c) -> float {
    double t = static_cast<double>(r);
    if (c == 0) return static_cast<float>(std::round((2.5 + std::sin(t / 10) * 1.25) * 100) / 100);
    // Starts at -5.0 and passes zero at row 50, so both signs of the BCD form occur.
    if (c == 1) return static_cast<float>(std::round((20 + t * 0.1) * 10) / 10 - 25);
    return static_cast<float>(std::round((12.345 + t * 0.25) * 1000) / 1000);
  });
  SimSeries dated;
  dated.name = "151226-08:30";
  dated.channels = {{"dP1", "", 3}};
  dated.interval = 2;
  dated.intervalUnit = 1;
  dated.values = rows(40, 1, [](std::size_t r, std::size_t) -> float { return static_cast<float>(r) * 0.125f - 2; });
  // Slot 2 is free: the dated series is number 3, and asking for number 2 is refused.
  m.series = {pump, SimSeries{}, dated};
  return m;
}

SimMemory floatMemory(const DeviceInfo& device) {
  SimMemory m;
  m.device = device;
  SimSeries a;
  a.name = "CARD RUN";
  // The literal is split because a hex escape takes every hex digit that follows, and C is one.
  a.channels = {{"p1 ", "bar"}, {"T2 ", "\xF8" "C"}};
  a.interval = 100;
  a.intervalUnit = 1;  // ms (the unit byte counts from 1)
  a.comment = "Memory card series, first run";
  a.suggestedName = "CARDRUN";
  a.values = rows(700, 2, [](std::size_t r, std::size_t c) -> float {
    return c == 0 ? 1.0f + static_cast<float>(r) / 256.0f : 19.5f + static_cast<float>(r % 17) * 0.03125f;
  });
  // A copy with the same name on purpose of content: only the number tells the two series apart,
  // and their comments and rows differ.
  SimSeries b = a;
  b.name = "CARD RUN";
  b.comment = "Memory card series, second run";
  b.values = rows(30, 2, [](std::size_t r, std::size_t c) -> float { return c == 0 ? -0.5f * r : 100.0f / (r + 1); });
  // Has a name but no rows, so it is listed and has a header with a row count of 0.
  SimSeries empty;
  empty.name = "EMPTY";
  empty.channels = {{"p1 ", "bar"}};
  m.series = {a, SimSeries{}, b, empty};
  return m;
}

SimMemory oldLayoutMemory(const DeviceInfo& device) {
  SimMemory m;
  m.device = device;
  SimSeries s;
  s.name = "FIELD 7";
  s.interval = 1;
  s.intervalUnit = 1;  // s
  // The values below are therefore psi and degrees Fahrenheit, while offset and gain of the
  // calibrations are metric; rawRow converts between them.
  s.imperial = 1;
  s.channels = {{"P1 ", "", 0, 0}, {"T2 ", "", 0, 1}};
  s.setup.recordedMask = 0b11;
  s.setup.measuredMask = 0b11;
  s.calibrations[0] = {.signalCode = 1, .designation = u"P1", .offset = 0.0f, .factor = 16.0f, .zero = 200.0f, .gain = 0.0005f};
  s.calibrations[1] = {.signalCode = 0, .designation = u"T2", .offset = -20.0f, .factor = 120.0f, .gain = 0.005f};
  s.zeroReference[0] = 12;
  s.zeroReference[1] = 7;
  s.values = rows(120, 2, [](std::size_t r, std::size_t c) -> float {
    float t = static_cast<float>(r);
    return c == 0 ? std::round((30.0f + t * 0.25f) * 100) / 100 : std::round((68.0f + std::sin(t / 9) * 12) * 10) / 10;
  });
  // The first slot is free, so this series answers to number 2.
  m.series = {SimSeries{}, s};
  return m;
}

SimMemory stativa41Memory(const DeviceInfo& device) {
  SimMemory m;
  m.device = device;
  SimSeries s;
  s.name = "LINE 41";
  s.interval = 100;
  s.intervalUnit = 0;  // ms
  s.comment = "Line 41 check\r\nshift 2";
  // After the unit come decimals, position, divisor and word. The divisor of 2 for p2 has to agree
  // with the values below, which change only every second row.
  s.channels = {{"p1 ", "bar", 0, 0, 1, 0x1234}, {"p2 ", "bar", 0, 1, 2, 0x0042}};
  s.setup.recordedMask = 0b11;
  s.setup.measuredMask = 0b11;
  s.calibrations[0] = {.signalCode = 1, .designation = u"p1", .offset = -1.0f, .factor = 25.0f, .gain = 0.001f};
  s.calibrations[1] = s.calibrations[0];
  s.calibrations[1].designation = u"p2";
  s.values = rows(80, 2, [](std::size_t r, std::size_t c) -> float {
    // The second channel is sampled every second row: its value holds over the row between.
    std::size_t k = c == 1 ? r - r % 2 : r;
    return std::round((4.0f + static_cast<float>(k) * (c == 0 ? 0.05f : -0.02f)) * 1000) / 1000;
  });
  m.series = {s};
  return m;
}

SimMemory rawMemory(const DeviceInfo& device) {
  SimMemory m;
  m.device = device;
  SimSeries s;
  s.name = "BOILER";
  s.interval = 250;
  s.intervalUnit = 1;  // ms
  s.id = 0x51A7;
  s.comment = "Boiler feed, calibrated channels";
  s.suggestedName = "BOILER";
  s.triggerText = "p1>2.5 (10%)";
  // Positions: 0, 1 pressures, 2 temperature (linearised), 8 a flow (frequency), 10 a digital
  // input, 14 the computed difference of the two pressures.
  s.channels = {{"p1 ", "bar", 0, 0}, {"p2 ", "bar", 0, 1}, {"T3 ", "\xF8" "C", 0, 2},
                {"Q1 ", "l/min", 0, 8}, {"D1 ", "", 0, 10}, {"dp1", "bar", 0, 14}};
  // Derived from the channel list so that the two cannot disagree: positions 0, 1, 2, 8, 10 and 14
  // give 0x4507. Taking out the computed position 14 leaves 0x0507 as measured.
  std::uint16_t mask = 0;
  for (const auto& c : s.channels) mask |= static_cast<std::uint16_t>(1u << c.position);
  s.setup.recordedMask = mask;
  s.setup.measuredMask = static_cast<std::uint16_t>(mask & ~(1u << 14));
  s.setup.interval = 250;
  // Milliseconds are 0 in the setup but 1 in this series' header; both describe the same 250 ms.
  s.setup.intervalUnit = 0;
  auto& p1 = s.calibrations[0];
  p1 = {.sken = 1, .valueClass = 0, .signalCode = 1, .designation = u"p1", .unit = u"bar", .conversion = 0,
        .offset = -1.0f, .factor = 10.0f, .zero = 100.0f, .gain = 0.001f, .secondOffset = 0.0f};
  auto& p2 = s.calibrations[1];
  // Copied once p1 is complete; only what differs is set after it. Signal code 2 moves p2's zero
  // reference to the "AKV" table.
  p2 = p1;
  p2.designation = u"p2";
  p2.signalCode = 2;
  p2.offset = 0.0f;
  p2.secondOffset = 0.25f;
  auto& t3 = s.calibrations[2];
  t3 = {.sken = 0, .valueClass = 0, .signalCode = 0, .designation = u"T3", .unit = u"\u00B0C", .conversion = 1,
        .offset = 0.0f, .factor = 200.0f, .zero = 0.0f, .gain = 0.01f, .secondOffset = 0.0f,
        .linearisationDesignation = u"PT100", .linearisationName = u"Sensor 7"};
  t3.table[0] = {0.0f, 0.0f};
  t3.table[1] = {50.0f, 48.0f};
  t3.table[2] = {100.0f, 97.0f};
  t3.table[3] = {200.0f, 196.0f};
  // Must equal the number of table rows filled above, since only that many are used. T3 runs from
  // 60 to just under 90, which lies between the second and third pair.
  t3.pairs = 4;
  auto& q1 = s.calibrations[8];
  q1 = {.sken = 1, .valueClass = 1, .signalCode = 10, .designation = u"Q1", .unit = u"l/min", .conversion = 0,
        .factor = 0.1f};
  auto& d1 = s.calibrations[10];
  d1 = {.designation = u"D1"};
  auto& dp = s.calibrations[14];
  dp = {.valueClass = 1, .designation = u"dp1", .unit = u"bar", .secondOffset = 0.05f};
  s.zeroReference[0] = 40;
  s.zeroReference[1] = 25;
  s.values = rows(600, 6, [](std::size_t r, std::size_t c) -> float {
    float t = static_cast<float>(r);
    switch (c) {
      case 0: return std::round((2.0f + std::sin(t / 25) * 0.5f) * 1000) / 1000;
      case 1: return std::round((1.2f + std::cos(t / 40) * 0.25f) * 1000) / 1000;
      case 2: return std::round((60.0f + t / 20) * 100) / 100;
      case 3: return std::round(12.0f + static_cast<float>(r % 50)) / 10;
      case 4: return (r / 30) % 2 ? 1.0f : 0.0f;
      default: return 0.0f;  // computed by the PC
    }
  });
  // The difference needs two finished columns, so it is added after the table is built. The 0.05
  // matches the second offset of the calibration at position 14: row 0 is 2.0 - 1.45 - 0.05 = 0.5.
  for (auto& row : s.values) row[5] = row[0] - row[1] - 0.05f;
  // A pressure and its rate of change (the computed channel at position 14, kind 6).
  SimSeries rate = s;
  rate.name = "RAMP";
  rate.id = 0x52;
  rate.triggerText.clear();
  rate.channels = {{"p1 ", "bar", 0, 0}, {"dp1", "bar/s", 0, 14}};
  rate.setup.recordedMask = (1u << 0) | (1u << 14);
  rate.setup.measuredMask = 1u << 0;
  rate.calibrations[14] = {.valueClass = 6, .designation = u"dp1", .unit = u"bar/s"};
  // This series' channels are described by the instrument itself.
  using namespace std::string_literals;
  // The s suffix keeps the embedded NULs, where a conversion from a plain literal would stop at
  // the first. The breaks between the pieces matter too: joined, "\0" and "1" would read as one
  // octal escape, and "\x03" would swallow the 4 after it.
  rate.channelFields[0] = "p1\0bar\0Inlet\0" "1\0" "\x01\x03" "4-20 mA\0\x01" "0-10 bar\0" "0.010 bar\0" "1 s\0"
                          "\x01" "Lin 2\0" "0/0  5/5.1\0" "10/10.2"s;
  rate.channelFields[14] = "\xD0" "1\0bar/s\0Rate\0" "15\0" "\0\0\0\0\0"s;
  // Rises with the square of the row, so the rate differs from row to row and a shift by one row
  // shows.
  rate.values = rows(90, 2, [](std::size_t r, std::size_t) -> float { return 0.5f + 0.004f * static_cast<float>(r * r); });
  for (std::size_t r = 0; r < rate.values.size(); ++r) {
    std::size_t from = r == 0 ? 1 : r;  // the first row takes the second row's rate
    // The division by 0.25 s follows from the 250 ms interval and must change with it. Row 1 gives
    // 0.004 / 0.25 = 0.016 bar/s, row 0 repeats that, and row 2 gives 0.048.
    rate.values[r][1] = (rate.values[from][0] - rate.values[from - 1][0]) / 0.25f;
  }
  m.series = {s, rate};
  return m;
}

SimMemory modarel37Memory(const DeviceInfo& identified) {
  SimMemory m;
  m.device = identified;
  // What its "MU" answer names: two analogue channels and a flow counted in 1 + 2 bytes.
  m.device.adChannels = 2;
  m.device.frequencyChannels = 1;
  m.device.frequencyFormat = 0x12;
  SimSeries s;
  s.name = "TANK 37";
  s.interval = 2;
  s.intervalUnit = 1;  // s
  s.channels = {{"p1 ", "", 0, 0}, {"T2 ", "", 0, 1}, {"Q3 ", "", 0, 2}};
  s.setup.recordedMask = 0b111;
  s.setup.measuredMask = 0b111;
  s.setup.interval = 2;
  s.setup.intervalUnit = 1;
  s.calibrations[0] = {.signalCode = 1, .designation = u"p1", .unit = u"bar", .offset = -1.0f, .factor = 16.0f,
                       .zero = 100.0f, .gain = 0.0005f};
  s.calibrations[1] = {.signalCode = 2, .designation = u"T2", .unit = u"\u00B0C", .offset = -20.0f, .factor = 120.0f,
                       .gain = 0.005f, .secondOffset = 0.5f};
  // Counts: value = factor * c2 / (time base * 1000), so one count is a tenth of a litre a minute.
  s.calibrations[2] = {.valueClass = 1, .signalCode = 10, .designation = u"Q3", .unit = u"l/min",
                       .factor = static_cast<float>(m.device.timeBase * 1000.0 * 0.1)};
  s.zeroReference[0] = 30;
  s.zeroReference[1] = 12;
  s.values = rows(300, 3, [](std::size_t r, std::size_t c) -> float {
    const float t = static_cast<float>(r);
    if (c == 0) return std::round((1.5f + std::sin(t / 30) * 0.75f) * 1000) / 1000;
    if (c == 1) return std::round((18.0f + t * 0.05f) * 100) / 100;
    return std::round(40.0f + 15.0f * std::cos(t / 45)) / 1;
  });
  m.series = {s};
  return m;
}

SimMemory modarel39Memory(const DeviceInfo& identified) {
  SimMemory m;
  m.device = identified;
  // Frequencies only, each counted in 1 + 3 bytes.
  m.device.adChannels = 0;
  m.device.frequencyChannels = 2;
  m.device.frequencyFormat = 0x13;
  SimSeries s;
  s.name = "FLOW 39";
  s.interval = 500;
  s.intervalUnit = 0;  // ms
  s.channels = {{"Q1 ", "", 0, 0}, {"F2 ", "", 0, 1}};
  s.setup.recordedMask = 0b11;
  s.setup.measuredMask = 0b11;
  s.setup.interval = 500;
  // Dividing a factor by this gives the value of one count: 0.01 for Q1 and 0.5 for F2. The rows
  // below step in the same units, so they survive the trip through counts; 250 m3/h is 25000
  // counts.
  const double tick = m.device.timeBase * 1000.0;
  s.calibrations[0] = {.valueClass = 1, .signalCode = 10, .designation = u"Q1", .unit = u"m3/h",
                       .factor = static_cast<float>(tick * 0.01)};
  s.calibrations[1] = {.valueClass = 1, .signalCode = 10, .designation = u"F2", .unit = u"Hz",
                       .factor = static_cast<float>(tick * 0.5)};
  // More rows than a one-byte count can name, which gives the high byte of this model's "MR" row
  // count something to carry.
  s.values = rows(1200, 2, [](std::size_t r, std::size_t c) -> float {
    const float t = static_cast<float>(r);
    if (c == 0) return std::round((250.0f + 120.0f * std::sin(t / 100)) * 100) / 100;
    return static_cast<float>(r % 400) * 0.5f;
  });
  m.series = {s};
  return m;
}

}  // namespace korva::sim
