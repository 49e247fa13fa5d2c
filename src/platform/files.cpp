#include "korva/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace korva {

ExclusiveFile& ExclusiveFile::operator=(ExclusiveFile&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

bool ExclusiveFile::open(const std::filesystem::path& path, Mode mode) {
  close();
  int flags = O_CLOEXEC;
  switch (mode) {
    case Mode::Read: flags |= O_RDONLY; break;
    case Mode::ReadWrite: flags |= O_RDWR; break;
    case Mode::Create: flags |= O_RDWR | O_CREAT; break;
  }
  int fd = ::open(path.c_str(), flags, 0644);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Truncate only once the lock is ours, so a held file is never emptied.
  if (mode == Mode::Create && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  return true;
}

void ExclusiveFile::close() {
  if (fd_ >= 0) {
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
  }
}

long long ExclusiveFile::read(std::span<std::uint8_t> out) {
  for (;;) {
    ssize_t n = ::read(fd_, out.data(), out.size());
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool ExclusiveFile::write(std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool ExclusiveFile::seek(std::uint64_t offset) {
  return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

std::optional<std::uint64_t> ExclusiveFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

bool ExclusiveFile::truncate(std::uint64_t size) { return ::ftruncate(fd_, static_cast<off_t>(size)) == 0; }
bool ExclusiveFile::sync() { return ::fsync(fd_) == 0; }

BufferedReader::BufferedReader(ExclusiveFile& file, std::size_t bufferSize) : file_(file), buffer_(bufferSize) {}

bool BufferedReader::fill(std::size_t need) {
  if (end_ - begin_ >= need) return true;
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    begin_ = 0;
  }
  if (need > buffer_.size()) buffer_.resize(need);
  while (!eof_ && end_ < need) {
    long long n = file_.read(std::span<std::uint8_t>(buffer_.data() + end_, buffer_.size() - end_));
    if (n <= 0) {
      eof_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(n);
  }
  return end_ - begin_ >= need;
}

bool BufferedReader::readExact(std::span<std::uint8_t> out) {
  if (!fill(out.size())) return false;
  std::memcpy(out.data(), buffer_.data() + begin_, out.size());
  begin_ += out.size();
  position_ += out.size();
  return true;
}

std::size_t BufferedReader::readSome(std::span<std::uint8_t> out) {
  fill(std::min(out.size(), buffer_.size()));
  std::size_t n = std::min(out.size(), end_ - begin_);
  std::memcpy(out.data(), buffer_.data() + begin_, n);
  begin_ += n;
  position_ += n;
  return n;
}

bool BufferedReader::seek(std::uint64_t offset) {
  begin_ = end_ = 0;
  eof_ = false;
  if (!file_.seek(offset)) return false;
  position_ = offset;
  return true;
}

std::span<const std::uint8_t> BufferedReader::peek(std::size_t n) {
  fill(std::min(n, buffer_.size()));
  return std::span<const std::uint8_t>(buffer_.data() + begin_, std::min(n, end_ - begin_));
}

void BufferedReader::skip(std::size_t n) {
  std::size_t inBuffer = std::min(n, end_ - begin_);
  begin_ += inBuffer;
  position_ += inBuffer;
  n -= inBuffer;
  if (n > 0) seek(position_ + n);
}

std::optional<FileTimes> fileTimes(const std::filesystem::path& path) {
  FileTimes t;
#ifdef STATX_BTIME
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    t.lastWrite = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
    t.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
    t.creation = t.hasBirthTime ? static_cast<std::time_t>(sx.stx_btime.tv_sec) : t.lastWrite;
    return t;
  }
#endif
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  t.lastWrite = st.st_mtime;
  t.creation = st.st_mtime;
  return t;
}

bool setFileTimes(const std::filesystem::path& path, std::time_t lastAccess, std::time_t lastWrite) {
  struct timespec ts[2] = {{lastAccess, 0}, {lastWrite, 0}};
  return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0;
}

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path) {
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t availableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t value = 0;
  std::string unit;
  while (in >> key >> value >> unit) {
    if (key == "MemAvailable:") return value * 1024;
  }
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[1 << 16];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    data.insert(data.end(), buf, buf + n);
  }
  ::close(fd);
  return data;
}

std::optional<std::size_t> readFileOver(const std::filesystem::path& path, std::span<std::uint8_t> image) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::size_t done = 0;
  while (done < image.size()) {
    ssize_t n = ::read(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return done;
}

namespace {
bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}
}  // namespace

bool atomicReplace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  std::string temp = path.string() + ".XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  bool ok = ::fchmod(fd, static_cast<mode_t>(mode)) == 0;
  ok = ok && writeAll(fd, bytes);
  ok = ok && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

std::optional<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& dir, std::string_view prefix,
                                                        std::span<const std::uint8_t> bytes) {
  std::string name = (dir / (std::string(prefix) + "XXXXXX")).string();
  int fd = ::mkstemp(name.data());
  if (fd < 0) return std::nullopt;
  bool ok = writeAll(fd, bytes);
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return std::filesystem::path(name);
}

}  // namespace korva
