// Writing the measurement information file (.MWI) of a series just taken from the instrument:
// the instrument, the series and, channel by channel, what the instrument reports.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "korva/lang/language.h"
#include "korva/series/series_header.h"

namespace korva::instrument {

struct Instrument;
struct ReadoutState;

// "%1.3f" without trailing zeros and a trailing point: 1.5, 2, -2.5, 0.
std::u16string trimNumber(float value);
// The comment in lines of at most 73 characters, broken at CR or behind the last blank,
// comma or full stop within a full line (else cut hard).
std::vector<std::u16string> commentLines(std::u16string_view comment);
// The path of the information file: the first ".MWF" replaced by ".MWI"; empty when the path
// holds no ".MWF" in capitals.
std::filesystem::path informationPathFor(const std::filesystem::path& mwfPath);

// The whole text (UTF-16, CR LF line ends, without the byte order mark). `state` is null for a
// series that did not come from the memory; series number 0 asks the instrument nothing.
std::u16string informationText(Instrument& in, const ReadoutState* state, const series::SeriesHeader& header,
                               const std::filesystem::path& mwfPath, std::u16string_view nameText, int seriesNumber,
                               const lang::Language& language);
// Writes the file beside the series (replacing one). False when it cannot be written or the
// series path gives no information file name.
bool writeInformationFile(Instrument& in, const ReadoutState* state, const series::SeriesHeader& header,
                          const std::filesystem::path& mwfPath, std::u16string_view nameText, int seriesNumber,
                          const lang::Language& language);

}  // namespace korva::instrument
