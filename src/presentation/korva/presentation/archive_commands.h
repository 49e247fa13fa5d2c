// "&Save (Archive)" and "O&pen": the workspace into a KRW archive of the archive directory,
// and an archive (or a measurement file) back into the workspace.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>

#include "korva/clock.h"
#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/presentation/workspace.h"
#include "korva/series/file_dialog.h"
#include "korva/user_interface.h"

namespace korva::presentation {

inline constexpr int ArchiveNameKind = 5;
inline constexpr std::size_t MaxArchiveName = 60;
inline constexpr std::uint32_t ArchiveLockRetryMs = 2000;

struct ArchiveCommandEnv {
  Workspace& ws;
  series::FileChoiceEnv& files;
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  DebugLog& log;
  Clock& clock;
  // A measurement file chosen in "O&pen": shown as a graph in the active window.
  std::function<void(const std::filesystem::path&)> showGraph;
};

// 0 saved; -1 nothing to save or cancelled; else the message shown.
int saveArchive(ArchiveCommandEnv& env);
// `startName`: the archive named on the command line, opened without a file choice. 0 opened
// (or a measurement file shown); -1 cancelled or not an archive name; else the message shown.
int openArchive(ArchiveCommandEnv& env, const std::optional<std::filesystem::path>& startName = std::nullopt);

}  // namespace korva::presentation
