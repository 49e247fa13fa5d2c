#include "korva/app/settings.h"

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

}  // namespace

int readStartupSettings(Settings& s, const fs::path& configDir, const std::optional<fs::path>& importDir) {
  s.start.layout = 0;
  std::error_code ec;
  if (!fs::exists(configDir, ec)) moveFromOlderInstallation(configDir, importDir);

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
