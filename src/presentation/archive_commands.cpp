/*
 * Carries out the user's save and open commands for archives. saveArchive encodes the workspace
 * first, then asks for a name and replaces the file; openArchive settles on a path, reads the file
 * under a lock and decodes it into the workspace. Both return 0 on success, -1 when nothing was
 * done, or the number of a message that fail has already shown.
 */
#include "korva/presentation/archive_commands.h"

#include <system_error>

#include "korva/files.h"
#include "korva/presentation/archive.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"

namespace korva::presentation {
namespace {

constexpr int FileExistsQuestion = 3;

int fail(ArchiveCommandEnv& env, int message, std::u16string_view detail = {}) {
  lang::showError(env.ui, env.language, env.messages, message, detail);
  return message;
}

bool contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

// The whole file, read under its lock; a file another program holds is tried once more
// after a pause.
std::optional<std::vector<std::uint8_t>> readLocked(ArchiveCommandEnv& env, const std::filesystem::path& path) {
  ExclusiveFile file;
  if (!file.open(path, ExclusiveFile::Mode::Read)) {
    std::error_code ec;
    // A file that does not exist is given up at once, so the pause is spent only on one that may
    // be held by another program.
    if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
    env.clock.sleep(ArchiveLockRetryMs);
    if (!file.open(path, ExclusiveFile::Mode::Read)) return std::nullopt;
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t chunk[1 << 16];
  for (;;) {
    const long long n = file.read(chunk);
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    bytes.insert(bytes.end(), chunk, chunk + n);
  }
  return bytes;
}

}  // namespace

int saveArchive(ArchiveCommandEnv& env) {
  const std::vector<std::uint8_t> bytes = encodeArchive(env.ws);
  if (bytes.empty()) return -1;
  if (series::askFileName(env.files, ArchiveNameKind) != 0) return -1;
  std::u16string name = env.files.files.enteredName;
  if (name.size() > MaxArchiveName) return fail(env, ArchiveNameTooLong);
  // Everything from the first dot on is dropped, so "run.1" is saved as run.KRW. The length was
  // checked before this cut.
  name = name.substr(0, name.find(u'.'));
  if (name.empty() || contains(name, u"/")) return fail(env, ArchiveNotCreated, name);
  const std::filesystem::path path = env.files.files.archiveDir / std::filesystem::path(toUtf8(name + u".KRW"));
  std::error_code ec;
  if (std::filesystem::exists(path, ec) &&
      yesNoQuestion(env.ui, env.language, env.language.text(lang::Block::QuestionTexts, FileExistsQuestion), 0) != 1)
    return -1;
  // Written whole under a temporary name and renamed: an old archive stays until the new one is complete.
  if (!atomicReplace(path, bytes)) return fail(env, ArchiveNotCreated, name);
  env.files.files.archiveName = name + u".KRW";
  env.files.files.archivePath = path;
  return 0;
}

int openArchive(ArchiveCommandEnv& env, const std::optional<std::filesystem::path>& startName) {
  series::FileSelection& f = env.files.files;
  std::filesystem::path path;
  bool arc = false;
  if (startName) {
    if (!contains(startName->u16string(), u".KRW") && !contains(startName->u16string(), u".krw")) return -1;
    path = *startName;
  } else {
    const std::filesystem::path dataBefore = f.dataFilePath;
    // Cleared so that after the dialog an empty archiveName together with a changed dataFilePath
    // shows that a measurement file was chosen.
    f.archiveName.clear();
    const int chosen = env.files.standardDialogs ? series::selectFileStandard(env.files, 'A')
                                                 : series::selectFile(env.files, 'A');
    if (chosen != 0) return -1;
    // The choice also offers measurement files: those are shown as a graph.
    if (f.archiveName.empty() && f.dataFilePath != dataBefore) {
      if (env.showGraph) env.showGraph(f.dataFilePath);
      return 0;
    }
    if (contains(f.archiveName, u".MWF") || contains(f.archiveName, u".mwf")) {
      if (env.showGraph) env.showGraph(f.archivePath);
      return 0;
    }
    path = f.archivePath;
  }
  const std::u16string fileName = path.filename().u16string();
  if (series::checkFileKind(ArchiveNameKind, fileName) != 0) return fail(env, ArchiveWrongKind, fileName);
  // Whatever passed the kind check without a KRW extension is read as an Arc file, whose data lies
  // in side files next to path.
  arc = !contains(fileName, u".KRW") && !contains(fileName, u".krw");

  const auto bytes = readLocked(env, path);
  if (!bytes) return fail(env, ArchiveNotOpened);
  const ArchiveSideFile sideFile = [&path](int window, bool overlay) { return readFile(arcSideFile(path, window, overlay)); };
  const int rc = decodeArchive(*bytes, arc, sideFile, env.ws);
  env.ws.active = 0;
  // Redrawn before rc is looked at, because a failed decode may already have reset or partly
  // filled the windows.
  if (env.ws.host) env.ws.host->invalidate(std::nullopt);
  if (rc != 0) return fail(env, rc);
  return 0;
}

}  // namespace korva::presentation
