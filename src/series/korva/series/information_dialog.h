// "Show dat file information" (186): the commentary of the shown series and the lines of its
// information file (.MWI).
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/user_interface.h"

namespace korva::series {

inline constexpr int InformationDialogId = 186;
enum InformationDialogControl : int {
  InfoShowCommentLabel = 1861,
  InfoShowComment = 1862,
  InfoShowLinesLabel = 1863,
  InfoShowLines = 1864,
  InfoPrint = 1865,
  InfoShowCopy = 1866,
};

// Prints the listed lines under a title (the information file's path).
using InformationPrint = std::function<void(std::u16string_view title, const std::vector<std::u16string>& lines)>;

const DialogTemplate& informationDialogTemplate();

// The lines of an information file: UTF-16 with its byte order mark split at LF (a CR before
// it dropped), an 8-bit file split at CR (an LF after it skipped) and widened.
std::vector<std::u16string> informationLines(std::span<const std::uint8_t> bytes);

// Shows the dialog for `file` (empty: the user chooses an information file first) with the
// commentary of the series the active window shows. True when the user confirmed with "Copy
// commentary to window" checked (offered only with a commentary). "Print" hands the lines to
// `print`; it is disabled without one or when the file cannot be read.
bool showMeasurementInformation(UserInterface& ui, const lang::Language& language, std::filesystem::path file,
                                std::u16string_view comment, const std::filesystem::path& dataDir,
                                InformationPrint print = {});

}  // namespace korva::series
