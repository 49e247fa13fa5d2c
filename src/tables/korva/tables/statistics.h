// Statistics of every channel of a measurement file (minimum, maximum, arithmetic and square
// mean, standard deviation) and the text the statistics window shows. The CLI prints the
// same text through the same functions.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/series/series_reader.h"

namespace korva::tables {

enum StatisticValue : int { StatMinimum, StatMaximum, StatMean, StatSquareMean, StatDeviation, StatValues };
// Which values the text shows, in the order above; kept while the program runs.
using StatisticsSelection = std::array<bool, StatValues>;
inline constexpr StatisticsSelection kAllStatistics{true, true, true, true, true};

struct ChannelStatistics {
  std::u16string designation;  // cut to 3 characters
  float minimum = 0, maximum = 0, mean = 0, squareMean = 0, deviation = 0;
};

struct StatisticsResult {
  std::vector<ChannelStatistics> channels;
  std::uint64_t scans = 0;
};

enum StatisticsMessage : int { StatisticsNoScan = 28, StatisticsBadValue = 44 };

// One pass over the open reader: min, max, the sums of v and v^2, and of the deviations from
// each channel's first value (the standard deviation without a second pass). Sums are kept in
// double, so millions of scans lose nothing to rounding. 0; 28 when no scan could be
// converted; 44 when a value could not be read (the statistics of the scans before it are
// complete). The reader stays open.
int computeStatistics(series::SeriesReader& reader, StatisticsResult& result);
// Opens the file, computes and closes it: 0, 28, 44 or the file's open failure.
int computeStatistics(series::SeriesReader& reader, const std::filesystem::path& file, StatisticsResult& result);

// The window's text, lines ending CR LF: the file line, a blank line, the heading and one
// line per channel. `fileName` is shown without ".MWF".
std::u16string statisticsText(const StatisticsResult& result, const StatisticsSelection& selection,
                              const lang::Language& language, std::u16string_view fileName);

inline constexpr int StatisticsDialog = 173;
inline constexpr int StatisticsCheckFirst = 1970;  // Minimum .. Standard deviation: 1970 to 1974

const DialogTemplate& statisticsSelectionTemplate();

class StatisticsSelectionProcedure : public DialogProcedure {
 public:
  explicit StatisticsSelectionProcedure(StatisticsSelection& selection) : selection_(selection) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  StatisticsSelection& selection_;
};

}  // namespace korva::tables
