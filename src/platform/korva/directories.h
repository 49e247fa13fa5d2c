// Where the program's files live on Linux.
#pragma once

#include <filesystem>
#include <optional>

namespace korva {

// $KORVAMON_CONFIG_DIR, else $XDG_CONFIG_HOME/korvamon, else ~/.config/korvamon.
std::filesystem::path configurationDirectory();
// Creates the directory (and its parents) with mode 0700; false when it cannot be made.
bool ensurePrivateDirectory(const std::filesystem::path& dir);

// The installed data directory (messages, help, history, start picture, company profile):
// $KORVAMON_DATA_DIR, else <executable>/../share/korvamon, else the source tree's data/.
std::filesystem::path dataDirectory();

std::filesystem::path homeDirectory();

// A private directory under $TMPDIR (or /tmp), removed with everything in it when the
// object goes away.
class TemporaryDirectory {
 public:
  TemporaryDirectory();
  ~TemporaryDirectory();
  TemporaryDirectory(const TemporaryDirectory&) = delete;
  TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool valid() const { return !path_.empty(); }

 private:
  std::filesystem::path path_;
};

}  // namespace korva
