// An I/O-error double for whole programs, loaded with LD_PRELOAD: the writes, syncs and
// renames of files under one directory meet the fault a test names, while everything else
// (standard output and error, reads, files elsewhere) goes on as usual.
//
//   KORVAMON_IO_FAULT_DIR=/tmp/x  the directory whose files meet the fault
//   KORVAMON_IO_FAULT=full:N      after N bytes the disk is full (ENOSPC, the last write short)
//                     short       every write moves at most half of what it is given
//                     fsync       fsync and fdatasync fail with EIO
//                     rename      rename fails with EIO
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

enum class Fault { None, Full, Short, Sync, Rename };

struct Settings {
  Fault fault = Fault::None;
  unsigned long long budget = 0;
  std::string dir;
};

const Settings& settings() {
  static const Settings s = [] {
    Settings out;
    const char* f = std::getenv("KORVAMON_IO_FAULT");
    const char* d = std::getenv("KORVAMON_IO_FAULT_DIR");
    if (!f || !d || !*d) return out;
    out.dir = d;
    if (out.dir.back() != '/') out.dir += '/';
    if (std::strncmp(f, "full:", 5) == 0) {
      out.fault = Fault::Full;
      out.budget = std::strtoull(f + 5, nullptr, 10);
    } else if (std::strcmp(f, "short") == 0) {
      out.fault = Fault::Short;
    } else if (std::strcmp(f, "fsync") == 0) {
      out.fault = Fault::Sync;
    } else if (std::strcmp(f, "rename") == 0) {
      out.fault = Fault::Rename;
    }
    return out;
  }();
  return s;
}

std::atomic<unsigned long long> written{0};

bool inside(const char* path) {
  const Settings& s = settings();
  if (!path) return false;
  std::string full = path;
  if (full.empty() || full[0] != '/') {
    char cwd[PATH_MAX];
    if (!::getcwd(cwd, sizeof cwd)) return false;
    full = std::string(cwd) + "/" + full;
  }
  return full.compare(0, s.dir.size(), s.dir) == 0;
}

bool faulty(int fd) {
  if (settings().fault == Fault::None || fd <= 2) return false;
  char link[64], target[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, target, sizeof target - 1);
  if (n <= 0) return false;
  target[n] = 0;
  return inside(target);
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

// How much of `count` bytes the fault lets through; -1 with errno set for none.
ssize_t allowed(int fd, size_t count) {
  if (!faulty(fd)) return static_cast<ssize_t>(count);
  const Settings& s = settings();
  if (s.fault == Fault::Short) return count > 1 ? static_cast<ssize_t>(count / 2) : static_cast<ssize_t>(count);
  if (s.fault != Fault::Full) return static_cast<ssize_t>(count);
  const unsigned long long done = written.load();
  if (done >= s.budget) {
    errno = ENOSPC;
    return -1;
  }
  return static_cast<ssize_t>(std::min<unsigned long long>(count, s.budget - done));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t count) {
  static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
  const ssize_t n = count == 0 ? 0 : allowed(fd, count);
  if (n < 0) return -1;
  const ssize_t done = real(fd, buf, static_cast<size_t>(n));
  if (done > 0 && faulty(fd)) written += static_cast<unsigned long long>(done);
  return done;
}

ssize_t pwrite64(int fd, const void* buf, size_t count, off64_t offset) {
  static auto real = next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
  const ssize_t n = count == 0 ? 0 : allowed(fd, count);
  if (n < 0) return -1;
  const ssize_t done = real(fd, buf, static_cast<size_t>(n), offset);
  if (done > 0 && faulty(fd)) written += static_cast<unsigned long long>(done);
  return done;
}

ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset) { return pwrite64(fd, buf, count, offset); }

ssize_t writev(int fd, const struct iovec* iov, int iovcnt) {
  // Written one piece at a time, so each meets the fault as a write does.
  ssize_t total = 0;
  for (int i = 0; i < iovcnt; ++i) {
    const ssize_t n = write(fd, iov[i].iov_base, iov[i].iov_len);
    if (n < 0) return total > 0 ? total : -1;
    total += n;
    if (static_cast<size_t>(n) < iov[i].iov_len) break;
  }
  return total;
}

}  // extern "C"

namespace {
int failedOrReal(int fd, int (*real)(int)) {
  if (settings().fault == Fault::Sync && faulty(fd)) {
    errno = EIO;
    return -1;
  }
  return real(fd);
}
}  // namespace

extern "C" {

int fsync(int fd) {
  static auto real = next<int (*)(int)>("fsync");
  return failedOrReal(fd, real);
}

int fdatasync(int fd) {
  static auto real = next<int (*)(int)>("fdatasync");
  return failedOrReal(fd, real);
}

int rename(const char* from, const char* to) {
  static auto real = next<int (*)(const char*, const char*)>("rename");
  if (settings().fault == Fault::Rename && (inside(from) || inside(to))) {
    errno = EIO;
    return -1;
  }
  return real(from, to);
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
  static auto real = next<int (*)(int, const char*, int, const char*)>("renameat");
  if (settings().fault == Fault::Rename && (inside(from) || inside(to))) {
    errno = EIO;
    return -1;
  }
  return real(fromDir, from, toDir, to);
}

}  // extern "C"
