// Measurement file to TDM: a .tdm header beside the MWF file that declares the MWF file as
// the binary data of its channels, with the series' descriptive data as properties.
#pragma once

#include <filesystem>
#include <string_view>

#include "korva/lang/language.h"
#include "korva/series/series_reader.h"

namespace korva::series {

// Why a file is not described (a message box of its own, by language).
enum class TdmRefusal {
  None,
  OldFormat,         // the oldest DOS layout, a version mark below "5", or the DOS 5 layouts
  IndividualRates,   // a channel with a scan divisor above 1: the scans are not full records
};
struct RefusalText {
  std::u16string_view caption, text;
};
RefusalText tdmRefusalText(int language, TdmRefusal refusal);

// The header file of a series: the MWF path with the extension ".tdm".
std::filesystem::path tdmHeaderPath(const std::filesystem::path& seriesPath);

// ExportTdm (the data read in the reader's chunks). 0; the code of openSeries; 40 when the
// header cannot be written (the header writer reported a failure); -1 with `refusal` set when the file cannot be described.
int exportTdm(SeriesReader& reader, const std::filesystem::path& seriesPath, const lang::Language& language,
              TdmRefusal& refusal);

}  // namespace korva::series
