#include "korva/tables/statistics.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "korva/text.h"

namespace korva::tables {

namespace {

using series::kMaxChannels;
using series::SeriesReader;

// Each pass runs over all 24 value slots, used or not, so the loop has a fixed width the
// compiler can vectorise; slots past the channel count are ignored afterwards.
struct FirstPass {
  std::array<float, kMaxChannels> minimum, maximum;
  std::array<double, kMaxChannels> sum{}, squares{};
  FirstPass() {
    minimum.fill(std::numeric_limits<float>::infinity());
    maximum.fill(-std::numeric_limits<float>::infinity());
  }
  void add(const series::ScanValues& v) {
    for (int i = 0; i < kMaxChannels; ++i) {
      minimum[i] = std::min(minimum[i], v[i]);
      maximum[i] = std::max(maximum[i], v[i]);
      const double d = v[i];
      sum[i] += d;
      squares[i] += d * d;
    }
  }
};

// Runs `add` for scan 1, 2, ... up to `limit` scans (0: all); returns the scans converted and
// the conversion result that ended the pass (0 at the end of the data).
template <typename Add>
std::uint64_t pass(SeriesReader& r, std::uint64_t limit, int& stop, Add&& add) {
  stop = 0;
  std::uint64_t n = 0;
  if (readFirstScan(r) != 4 * r.channelCount) return 0;
  for (std::uint32_t k = 1;; ++k) {
    if (k > 1 && series::readNextScan(r, k) == 0) break;
    if ((stop = series::convertScan(r)) != 0) break;
    add(r.values);
    if (++n == limit || k == UINT32_MAX) break;
  }
  return n;
}

}  // namespace

int computeStatistics(SeriesReader& r, StatisticsResult& result) {
  result = {};
  // Values past the channel count stay 0: they take part in the fixed-width loops only.
  r.values.fill(0.0f);
  FirstPass first;
  int stop = 0;
  const std::uint64_t n = pass(r, 0, stop, [&first](const series::ScanValues& v) { first.add(v); });
  if (n == 0) return StatisticsNoScan;

  std::array<double, kMaxChannels> mean{}, deviation{};
  for (int i = 0; i < kMaxChannels; ++i) mean[i] = first.sum[i] / static_cast<double>(n);
  // The second pass takes the scans the first one counted, no more, whatever follows them.
  int secondStop = 0;
  pass(r, n, secondStop, [&](const series::ScanValues& v) {
    for (int i = 0; i < kMaxChannels; ++i) {
      const double d = v[i] - mean[i];
      deviation[i] += d * d;
    }
  });

  result.scans = n;
  for (int i = 0; i < r.channelCount; ++i) {
    ChannelStatistics c;
    c.designation = series::channelDesignationOf(r, i).substr(0, 3);
    c.minimum = first.minimum[i];
    c.maximum = first.maximum[i];
    c.mean = static_cast<float>(mean[i]);
    c.squareMean = static_cast<float>(std::sqrt(first.squares[i] / static_cast<double>(n)));
    c.deviation = n > 1 ? static_cast<float>(std::sqrt(deviation[i] / static_cast<double>(n - 1))) : 0.0f;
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
