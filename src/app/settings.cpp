#include "korva/app/settings.h"

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "korva/directories.h"
#include "korva/files.h"

namespace korva::app {

namespace fs = std::filesystem;

std::optional<fs::path> importDirectory() {
  const char* dir = std::getenv("KORVAMON_IMPORT_DIR");
  if (!dir || !*dir) return std::nullopt;
  return fs::path(dir);
}

namespace {

void moveFromOlderInstallation(const fs::path& configDir, const std::optional<fs::path>& importDir) {
  if (!ensurePrivateDirectory(configDir) || !importDir) return;
  for (const char* name : kMovedSettingsFiles) {
    auto bytes = readFile(*importDir / name);
    if (!bytes) continue;
    // Only the owner may read the options file: it holds the instrument's password.
    atomicReplace(configDir / name, *bytes, std::strcmp(name, kOptionsFile) == 0 ? 0600 : 0644);
  }
}

// Mode bits beyond `allowed` are taken away: others must not read the instrument's password
// or the directories of the user's measurements.
void tighten(const fs::path& path, mode_t allowed) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode) && (st.st_mode & 07777 & ~allowed) != 0)
    ::chmod(path.c_str(), st.st_mode & allowed);
}

// A start record larger than the program writes is not one of its own: it is kept aside
// before the record written at exit replaces it. The name kept, or empty.
fs::path setAsideForeignStartRecord(const fs::path& configDir) {
  const fs::path record = configDir / kStartFile;
  struct stat st {};
  if (::stat(record.c_str(), &st) != 0 || (S_ISREG(st.st_mode) && st.st_size <= static_cast<off_t>(kStartRecordSize)))
    return {};
  fs::path kept = record;
  kept += ".bak";
  std::error_code ec;
  fs::rename(record, kept, ec);
  return ec ? fs::path() : kept;
}

}  // namespace

int readStartupSettings(Settings& s, const fs::path& configDir, const std::optional<fs::path>& importDir) {
  s.start.layout = 0;
  std::error_code ec;
  if (!fs::exists(configDir, ec)) moveFromOlderInstallation(configDir, importDir);
  tighten(configDir, 0700);
  tighten(configDir / kOptionsFile, 0600);
  // What a save killed half-way left behind.
  removeStaleTemporaries(configDir, "KORVAmon_");

  s.startRecordKeptAs = setAsideForeignStartRecord(configDir);
  s.start = readStartRecord(configDir, s.start);
  s.tableDirectory = s.start.formatDirectory;
  s.graph = presentation::readGraphOptions(configDir);
  s.manualScaling = presentation::readManualScaling(configDir);
  const int rs485Result = instrument::loadRs485Configuration(configDir, s.rs485);

  s.saveOptions = true;
  s.options = readOptionsRecord(configDir);
  s.table = tables::readTableOptions(configDir);
  s.conversion = series::readConversionOptions(configDir);
  s.standardFileDialogs = s.options.standardFileDialogs != 0;

  s.online = {};
  if (auto profile = Profile::load(configDir / online::kOnlinePresetsFile)) {
    online::applyOnlinePresets(s.online, [&](std::u16string_view key) {
      return profile->value(online::kOnlinePresetsSection, key);
    });
  }
  s.ports = loadPortTable(configDir);
  return rs485Result;
}

}  // namespace korva::app
