/*
 * Reads and writes files under advisory locks and replaces them whole. ExclusiveFile owns one
 * locked descriptor, and BufferedReader keeps a window of unread bytes over it. AtomicFile writes
 * to a locked temporary file next to the target, and commit syncs it and renames it over the
 * target. The lock on the temporary file is also the sign of a writer at work: anotherWriterAt and
 * removeStaleTemporaries delete such files only if they can lock them. The rest reads whole files,
 * handles file times and asks the system about memory and disk space.
 */
#include "korva/files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string_view>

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
  // Without blocking, so a FIFO is refused instead of waiting for a writer. A directory
  // opens (its reads fail as a short file's do).
  int fd = ::open(path.c_str(), flags | O_NONBLOCK, 0644);
  if (fd < 0) return false;
  struct stat st {};
  // Only regular files and directories pass. F_SETFL with 0 then takes O_NONBLOCK off again, and
  // LOCK_NB makes a file locked elsewhere fail at once instead of waiting.
  if (::fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) || ::fcntl(fd, F_SETFL, 0) != 0 ||
      ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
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

// pattern must end in XXXXXX and receives the real name in place. mkostemp creates the file as
// 0600, so fchmod sets the wanted mode afterwards, unaffected by the umask.
bool ExclusiveFile::openUnique(std::string& pattern, unsigned mode) {
  close();
  int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || ::fchmod(fd, static_cast<mode_t>(mode)) != 0) {
    ::unlink(pattern.c_str());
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

// Returns the number of bytes, 0 at the end of the file or -1 on an error; a call interrupted by a
// signal is repeated.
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
    // write may take only a part: if 60 of 100 bytes went out, the next turn sends the last 40.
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
void ExclusiveFile::startWriteback(std::uint64_t offset, std::uint64_t length) {
  // A hint only: where the call is not supported the final sync writes everything.
  ::sync_file_range(fd_, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

BufferedReader::BufferedReader(ExclusiveFile& file, std::size_t bufferSize) : file_(file), buffer_(bufferSize) {}

// Tries to have need unread bytes between begin_ and end_. With 100 bytes left at 900 to 1000 and
// a need of 300, the 100 move to the front and reading goes on until end_ is at least 300. False
// means the data ended sooner; what was read stays available.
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
      // Stays set until seek, so later calls do not read again.
      eof_ = true;
      break;
    }
    end_ += static_cast<std::size_t>(n);
  }
  return end_ - begin_ >= need;
}

// All or nothing: on false no byte is consumed and position_ stays.
bool BufferedReader::readExact(std::span<std::uint8_t> out) {
  if (!fill(out.size())) return false;
  std::memcpy(out.data(), buffer_.data() + begin_, out.size());
  begin_ += out.size();
  position_ += out.size();
  return true;
}

// Hands out at most one buffer's worth, so a count below out.size() does not by itself mean the
// end of the file.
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

// Consumes nothing. The span points into buffer_, so the next call that fills the buffer may move
// or overwrite its bytes.
std::span<const std::uint8_t> BufferedReader::peek(std::size_t n) {
  fill(std::min(n, buffer_.size()));
  return std::span<const std::uint8_t>(buffer_.data() + begin_, std::min(n, end_ - begin_));
}

void BufferedReader::skip(std::size_t n) {
  std::size_t inBuffer = std::min(n, end_ - begin_);
  begin_ += inBuffer;
  position_ += inBuffer;
  n -= inBuffer;
  // position_ already counts the buffered part: skipping 250 from 1000 with 100 in the buffer
  // moves it to 1100, and the seek goes to 1100 + 150 = 1250.
  if (n > 0) seek(position_ + n);
}

std::optional<FileTimes> fileTimes(const std::filesystem::path& path) {
  FileTimes t;
#ifdef STATX_BTIME
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_MTIME, &sx) == 0) {
    t.lastWrite = static_cast<std::time_t>(sx.stx_mtime.tv_sec);
    // Not every file system records a birth time; the last write then stands in for the creation.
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
  // Without a MemAvailable entry, free physical pages serve as the estimate, and 0 means unknown.
  long pages = ::sysconf(_SC_AVPHYS_PAGES);
  long pageSize = ::sysconf(_SC_PAGESIZE);
  return pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
}

void adviseLargePages(void* data, std::size_t bytes) {
  constexpr std::uintptr_t kLarge = std::uintptr_t(2) << 20;
  // Only whole 2 MiB pages inside the range are advised: begin is rounded up and end down. For 6
  // MiB starting at address 3 MiB, that is 4 MiB to 8 MiB.
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kLarge - 1) & ~(kLarge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kLarge - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

namespace {

// A descriptor of a regular file opened for reading, or -1 (FIFOs and devices are refused
// before anything waits on them).
int openRegularForReading(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::fcntl(fd, F_SETFL, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// At most limit bytes are returned, and a longer file is cut there without an error. An empty file
// gives an empty vector, not nullopt.
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path, std::size_t limit) {
  int fd = openRegularForReading(path);
  if (fd < 0) return std::nullopt;
  std::vector<std::uint8_t> data;
  std::uint8_t buf[1 << 16];
  while (data.size() < limit) {
    ssize_t n = ::read(fd, buf, std::min(sizeof buf, limit - data.size()));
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

// Returns how many bytes were placed; a file shorter than image leaves the rest of it unchanged.
std::optional<std::size_t> readFileOver(const std::filesystem::path& path, std::span<std::uint8_t> image) {
  int fd = openRegularForReading(path);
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

// Whether `name` is an AtomicFile temporary name of `target` ("<target>.XXXXXX").
bool isTemporaryOf(const std::string& name, const std::string& target) {
  // The 7 is the dot and six characters: for a.dat a temporary name has 5 + 7 = 12.
  if (name.size() != target.size() + 7 || name.compare(0, target.size(), target) != 0 || name[target.size()] != '.')
    return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(target.size()) + 1, name.end(),
                     [](char c) { return std::isalnum(static_cast<unsigned char>(c)); });
}

// Whether another writer of `target` is at work: one of its temporary files other than
// `own` is still locked. Those left unlocked by a writer that was killed are removed.
bool anotherWriterAt(const std::filesystem::path& target, const std::filesystem::path& own) {
  const std::filesystem::path directory = target.has_parent_path() ? target.parent_path() : ".";
  const std::string name = target.filename().native();
  std::error_code ec;
  bool busy = false;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    // Our own temporary file is locked by us, and probing it would report ourselves as the other
    // writer.
    if (entry.path().filename() == own.filename() || !isTemporaryOf(entry.path().filename().native(), name)) continue;
    ExclusiveFile probe;
    if (probe.open(entry.path(), ExclusiveFile::Mode::Read)) {
      probe.close();
      ::unlink(entry.path().c_str());
    } else if (std::filesystem::exists(entry.path(), ec)) {
      // A file that cannot be opened and locked counts as a writer at work; one that has vanished
      // since the listing does not.
      busy = true;
    }
  }
  return busy;
}

}  // namespace

// targetHeld_ tells a target in use from other failures. When this returns false, neither the
// target lock nor a temporary file is kept.
bool AtomicFile::open(const std::filesystem::path& target, unsigned mode, TargetLock lock) {
  abandon();
  targetHeld_ = false;
  if (lock == TargetLock::Take) {
    // Only an existing regular file is held; a missing one or a directory fails later.
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !targetLock_.open(target, ExclusiveFile::Mode::Read)) {
      targetHeld_ = true;
      return false;
    }
  }
  // The temporary file goes in the target's own directory, because rename cannot cross file
  // systems.
  std::string pattern = target.native() + ".XXXXXX";
  if (!file_.openUnique(pattern, mode)) {
    targetLock_.close();
    return false;
  }
  target_ = target;
  temporary_ = pattern;
  // A second writer of the same file is refused as a held file is: another temporary file
  // of this target that is still locked belongs to a writer at work.
  if (lock == TargetLock::Take && anotherWriterAt(target, temporary_)) {
    abandon();
    targetHeld_ = true;
    return false;
  }
  return true;
}

bool AtomicFile::commit() {
  if (!file_.isOpen()) return false;
  // Synced before the rename, so that after a power cut the target's name does not lead to
  // contents that never reached the disk. If any step up to the rename fails, the target keeps its
  // old contents.
  bool ok = file_.sync();
  // The descriptor is closed before the rename; the name stays ours until then.
  ok = ::close(file_.release()) == 0 && ok;
  ok = ok && ::rename(temporary_.c_str(), target_.c_str()) == 0;
  if (!ok) {
    ::unlink(temporary_.c_str());
  } else {
    // The rename itself survives a power cut only once the directory is synced.
    const std::filesystem::path directory = target_.has_parent_path() ? target_.parent_path() : ".";
    int dir = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  // If it was taken, this lock is held until the old target has been replaced.
  targetLock_.close();
  temporary_.clear();
  return ok;
}

void AtomicFile::abandon() {
  if (file_.isOpen()) {
    ::unlink(temporary_.c_str());
    file_.close();
  }
  targetLock_.close();
  temporary_.clear();
}

// If DATA.TXT is missing but DATA.txt exists, the latter is returned; if neither exists, path
// comes back unchanged. Only the letters A to Z of the extension are lowered.
std::filesystem::path existingExtensionCase(const std::filesystem::path& path) {
  std::error_code ec;
  if (std::filesystem::exists(path, ec)) return path;
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  std::filesystem::path lower = path;
  lower.replace_extension(ext);
  return std::filesystem::exists(lower, ec) ? lower : path;
}

bool atomicReplace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes, unsigned mode) {
  AtomicFile out;
  // Settings and other whole-file writers replace what is there; a lock on it (a measurement
  // file read elsewhere) refuses the write.
  return out.open(path, mode) && out.write(bytes) && out.commit();
}

int removeStaleTemporaries(const std::filesystem::path& directory, std::string_view prefix) {
  std::error_code ec;
  int removed = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ec)) {
    const std::string name = entry.path().filename().native();
    // The shortest match has one character after the prefix, then the dot and six more:
    // log1.abcdef for the prefix log, 3 + 8 = 11.
    if (name.size() < prefix.size() + 8 || name.compare(0, prefix.size(), prefix) != 0 ||
        !isTemporaryOf(name, name.substr(0, name.size() - 7)))
      continue;
    // A writer still at work holds its temporary file locked.
    ExclusiveFile probe;
    if (!probe.open(entry.path(), ExclusiveFile::Mode::Read)) continue;
    probe.close();
    if (::unlink(entry.path().c_str()) == 0) ++removed;
  }
  return removed;
}

// The caller owns the returned file and has to delete it. Its mode lets only the owner read and
// write it, and it is no longer locked.
std::optional<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& dir, std::string_view prefix,
                                                        std::span<const std::uint8_t> bytes) {
  ExclusiveFile file;
  std::string name = (dir / (std::string(prefix) + "XXXXXX")).string();
  if (!file.openUnique(name, 0600)) return std::nullopt;
  const bool ok = file.write(bytes);
  file.close();
  if (!ok) {
    ::unlink(name.c_str());
    return std::nullopt;
  }
  return std::filesystem::path(name);
}

}  // namespace korva
