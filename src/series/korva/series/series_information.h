// The series information dialog ("Extra parameters for data file", 185): the comment of a new
// series and a unit for every channel that has none, with the annotation files (.INF) that keep
// a comment for reuse.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "korva/dialog.h"
#include "korva/series/file_dialog.h"
#include "korva/series/series_header.h"

namespace korva::series {

inline constexpr int SeriesInformationDialogId = 185;
inline constexpr int kSeriesInformationHelp = 292;
inline constexpr std::size_t kCommentLimit = 289;  // a comment of this many characters is refused
enum SeriesInformationControl : int {
  InfoAnnotationLabel = 1850,
  InfoComment = 1851,
  InfoLoadAnnotation = 1852,
  InfoSaveAnnotation = 1853,
  InfoVariableHead = 1854,
  InfoUnitHead = 1855,
  InfoVariableHead2 = 1856,  // the heads of the second column of channels
  InfoUnitHead2 = 1857,
  InfoChannelLabel = 18510,  // + channel, 24 rows
  InfoChannelUnit = 18540,   // + channel
};

const DialogTemplate& seriesInformationTemplate();

// The annotation file of a name: data directory + the name up to its first "." + ".INF".
std::filesystem::path annotationPath(const std::filesystem::path& dataDir, std::u16string_view name);
// At most 600 bytes: UTF-16LE when it looks so, else 8-bit characters up to the first NUL.
std::optional<std::u16string> readAnnotation(const std::filesystem::path& path);
// The text and its terminating NUL in UTF-16LE, no byte order mark. False when not written.
bool writeAnnotation(const std::filesystem::path& path, std::u16string_view text);

// EditSeriesInformation: 0 confirmed (comment and units in `header`), -1 cancelled.
int editSeriesInformation(FileChoiceEnv& env, SeriesHeader& header);

}  // namespace korva::series
