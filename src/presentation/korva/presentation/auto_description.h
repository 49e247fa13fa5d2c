// The automatic description: one curve per channel of the measurement, labelled with the
// channel names of its information file.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "korva/presentation/kbf.h"
#include "korva/series/series_header.h"

namespace korva::presentation {

// The formula that names a channel: [d or sign]letter number, "AA3" for an AA channel.
std::u16string channelFormula(char16_t letter, std::uint8_t numberFlags);

struct PickEntry {
  std::u16string formula;
  std::u16string label;
};

// The channel-name keys of the information file, in the order they are tried: the current
// language's, then those of German, English, French, Italian and Russian files.
std::vector<std::u16string> channelNameKeys(int language);

// The information file beside a measurement (".MWI"), as text; nullopt when there is none.
std::optional<std::u16string> readInformationText(const std::filesystem::path& measurement);

// Fills `d` from the channels of the header; `limit` curves at most (12 without a limit).
// Returns the pick list: formula and label of every channel.
std::vector<PickEntry> automaticDescription(GraphDescription& d, const series::SeriesHeader& header,
                                            const std::optional<std::u16string>& information,
                                            const std::vector<std::u16string>& keys,
                                            std::u16string_view defaultTitle, int limit);

// Makes the checked pick-list entries records 0, 1, ... in pick-list order and clears the
// formulas behind them; colours, styles and widths stay with the record positions.
void applyCurveSelection(GraphDescription& d, const std::vector<PickEntry>& pick, const std::vector<bool>& checked);

}  // namespace korva::presentation
