// Conversions of the older layouts: the two upgrades to the current layout and the
// version-4 copy kept for older programs.
#pragma once

#include <filesystem>
#include <functional>

#include "korva/series/series_header.h"

namespace korva::series {

// Lets the user complete the new header (comment, a unit per channel). 0 to go on, -1 cancelled.
using EditSeriesInformation = std::function<int(SeriesHeader& header)>;

// Rewrites an oldest-layout file "<x>.MWF" in the current layout; the old file stays as
// "<x>.MW$". 0, 40, 44 (invalid value: the scans before it are kept), 126 (already current
// or version 4), -1 (cancelled: everything as before). The new file is written beside the
// old one and takes its name only when complete: on any failure the old file is as it was.
int upgradeOldDos(const std::filesystem::path& mwfPath, const EditSeriesInformation& edit);

// Rewrites a DOS 5.0/5.1 (or oldest-layout) file "<x>.MWF" in the current layout, written
// beside it and put in its place when complete. 0, 40 (the old file as it was), 44 (an
// invalid value: the scans before it are converted, the old file kept as "<x>.MW$").
int upgradeDos5(const std::filesystem::path& mwfPath);

// Replaces the current-layout header of a finished file by the version-4 header (8-bit
// text), keeping the scans. `language` is the current language code; the caller gives the
// short beep first. The file is held from the first read until the copy has replaced it, and
// read in pieces of `chunk` bytes. 0, 40 (cannot open, held by another, or cannot write),
// 41 (shorter than a header), 126 (not in the current layout), 130 (Russian).
int writeVersion4Copy(const std::filesystem::path& mwfPath, int language, std::size_t chunk = std::size_t(1) << 20);

}  // namespace korva::series
