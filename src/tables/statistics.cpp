#include "korva/tables/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korva/text.h"

namespace korva::tables {

namespace {

using series::kMaxChannels;
using series::SeriesReader;

// The pass runs over all 24 value slots, used or not, so the loop has a fixed width the
// compiler can vectorise; slots past the channel count are ignored afterwards.
//
// The sums are of e = v - v1, v1 being the channel's first value: with that shift and double
// sums one pass gives the deviation a second pass over (v - mean)^2 gives, so the file is
// read once; the mean and the sum of v^2 follow from the same two sums.
struct Sums {
  std::array<float, kMaxChannels> minimum, maximum, shift{};
  std::array<double, kMaxChannels> shifted{}, shiftedSquares{};
  Sums() {
    minimum.fill(std::numeric_limits<float>::infinity());
    maximum.fill(-std::numeric_limits<float>::infinity());
  }
  void add(const series::ScanValues& v) {
    for (int i = 0; i < kMaxChannels; ++i) {
      minimum[i] = std::min(minimum[i], v[i]);
      maximum[i] = std::max(maximum[i], v[i]);
      const double e = static_cast<double>(v[i]) - static_cast<double>(shift[i]);
      shifted[i] += e;
      shiftedSquares[i] += e * e;
    }
  }
};

// Runs `add` for scan 1, 2, ...; returns the scans converted and the conversion result that
// ended the pass (0 at the end of the data).
template <typename Add>
std::uint64_t pass(SeriesReader& r, int& stop, Add&& add) {
  stop = 0;
  std::uint64_t n = 0;
  if (readFirstScan(r) != 4 * r.channelCount) return 0;
  for (std::uint32_t k = 1;; ++k) {
    if (k > 1 && series::readNextScan(r, k) == 0) break;
    if ((stop = series::convertScan(r)) != 0) break;
    add(r.values);
    ++n;
    if (k == UINT32_MAX) break;
  }
  return n;
}

}  // namespace

int computeStatistics(SeriesReader& r, StatisticsResult& result) {
  result = {};
  // Values past the channel count stay 0: they take part in the fixed-width loop only.
  r.values.fill(0.0f);
  Sums sums;
  bool first = true;
  int stop = 0;
  const std::uint64_t n = pass(r, stop, [&](const series::ScanValues& v) {
    if (first) {
      sums.shift = v;
      first = false;
    }
    sums.add(v);
  });
  if (n == 0) return StatisticsNoScan;

  const double count = static_cast<double>(n);
  result.scans = n;
  for (int i = 0; i < r.channelCount; ++i) {
    ChannelStatistics c;
    c.designation = series::channelDesignationOf(r, i).substr(0, 3);
    c.minimum = sums.minimum[i];
    c.maximum = sums.maximum[i];
    const double shift = sums.shift[i], e = sums.shifted[i], e2 = sums.shiftedSquares[i];
    c.mean = static_cast<float>(shift + e / count);
    // The sum of v^2 = sum of (e + shift)^2.
    c.squareMean = static_cast<float>(std::sqrt(std::max(0.0, e2 + 2 * shift * e + count * shift * shift) / count));
    if (n > 1) {
      const double deviations = std::max(0.0, e2 - e * e / count);
      c.deviation = static_cast<float>(std::sqrt(deviations / (count - 1)));
    }
    result.channels.push_back(std::move(c));
  }
  return stop == 1 ? StatisticsBadValue : 0;
}

int computeStatistics(SeriesReader& reader, const std::filesystem::path& file, StatisticsResult& result) {
  result = {};
  if (const int rc = series::openSeries(reader, file); rc != 0) return rc;
  const int rc = computeStatistics(reader, result);
  series::closeSeries(reader);
  return rc;
}

std::u16string statisticsText(const StatisticsResult& result, const StatisticsSelection& selection,
                              const lang::Language& language, std::u16string_view fileName) {
  using lang::Block;
  std::u16string name(fileName);
  if (name.size() >= 4) {
    const std::u16string_view tail = std::u16string_view(name).substr(name.size() - 4);
    if (tail == u".MWF" || tail == u".mwf") name.resize(name.size() - 4);
  }
  std::u16string text = format(u"%s %s", language.text(Block::FileLabels, 0), name) + u"\r\n \r\n";
  text += language.text(Block::StatisticsLabels, 0);
  for (int s = 0; s < StatValues; ++s)
    if (selection[s]) text += format(u"%10s", language.text(Block::StatisticsLabels, 1 + s));
  text += u"\r\n";
  for (const ChannelStatistics& c : result.channels) {
    std::u16string line = u" " + c.designation;
    line.resize(std::max<std::size_t>(line.size(), 4), u' ');
    const float values[StatValues] = {c.minimum, c.maximum, c.mean, c.squareMean, c.deviation};
    for (int s = 0; s < StatValues; ++s)
      if (selection[s]) line += format(s == StatDeviation ? u"%10.4f" : u"%10.3f", static_cast<double>(values[s]));
    text += line + u"\r\n";
  }
  return text;
}

const DialogTemplate& statisticsSelectionTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = StatisticsDialog;
    t.caption = u"Selection of statistical variables";
    t.size = {200, 130};
    const char16_t* labels[StatValues] = {u"Minimum", u"Maximum", u"Arithm.mean value", u"Square mean value",
                                          u"Standard deviation"};
    for (int s = 0; s < StatValues; ++s)
      t.controls.push_back({StatisticsCheckFirst + s, ControlKind::CheckBox, labels[s], {12, 10 + 16 * s, 188, 22 + 16 * s}});
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {30, 100, 90, 116}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {110, 100, 170, 116}});
    return t;
  }();
  return templ;
}

void StatisticsSelectionProcedure::onInit(DialogContext& ctx) {
  for (int s = 0; s < StatValues; ++s) ctx.setChecked(StatisticsCheckFirst + s, selection_[s]);
}

void StatisticsSelectionProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdOk && notify == Notify::Clicked)
    for (int s = 0; s < StatValues; ++s) selection_[s] = ctx.isChecked(StatisticsCheckFirst + s);
  DialogProcedure::onCommand(ctx, control, notify);
}

}  // namespace korva::tables
