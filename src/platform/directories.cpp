/*
 * Finds the home, configuration and data directories, taking a non-empty environment variable
 * before any fallback, and makes private and temporary directories.
 */
#include "korva/directories.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

namespace korva {

namespace fs = std::filesystem;

static const char* env(const char* name) {
  const char* v = std::getenv(name);
  return (v && *v) ? v : nullptr;
}

fs::path homeDirectory() {
  if (const char* h = env("HOME")) return h;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

fs::path configurationDirectory() {
  if (const char* d = env("KORVAMON_CONFIG_DIR")) return d;
  if (const char* x = env("XDG_CONFIG_HOME")) return fs::path(x) / "korvamon";
  return homeDirectory() / ".config" / "korvamon";
}

bool ensurePrivateDirectory(const fs::path& dir) {
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return true;
  if (dir.has_parent_path() && dir.parent_path() != dir) fs::create_directories(dir.parent_path(), ec);
  // Missing parents get the default mode and only the last level gets 0700. If mkdir fails because
  // another process has just made the directory, the second check still accepts it.
  if (::mkdir(dir.c_str(), 0700) != 0 && !fs::is_directory(dir, ec)) return false;
  return true;
}

fs::path dataDirectory() {
  if (const char* d = env("KORVAMON_DATA_DIR")) return d;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // For a program at /opt/k/bin/prog this is /opt/k/share/korvamon.
    fs::path installed = exe.parent_path().parent_path() / "share" / "korvamon";
    if (fs::is_directory(installed, ec)) return installed;
  }
#ifdef KORVAMON_SOURCE_DATA_DIR
  return KORVAMON_SOURCE_DATA_DIR;
#else
  return fs::current_path(ec);
#endif
}

TemporaryDirectory::TemporaryDirectory() {
  std::string base = env("TMPDIR") ? env("TMPDIR") : "/tmp";
  std::string templ = base + "/korvamon-XXXXXX";
  // mkdtemp replaces the X's in place. On failure path_ stays empty and the destructor removes
  // nothing.
  if (::mkdtemp(templ.data())) path_ = templ;
}

TemporaryDirectory::~TemporaryDirectory() {
  if (!path_.empty()) {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
}

}  // namespace korva
