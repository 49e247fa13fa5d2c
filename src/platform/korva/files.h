// File helpers: exclusive open, buffered sequential reading, file times, free space and
// memory, and the atomic output every writer of a user's or settings file goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korva {

// A file held with an exclusive lock: a second ExclusiveFile on the same file fails to
// open until the first is closed, in this process or another. FIFOs, devices and sockets
// do not open: named as a file they would block or never end.
class ExclusiveFile {
 public:
  enum class Mode { Read, ReadWrite, Create /* truncate or create, read-write */ };

  ExclusiveFile() = default;
  ~ExclusiveFile() { close(); }
  ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // False when the file cannot be opened, is a FIFO or device, or another holder has it.
  bool open(const std::filesystem::path& path, Mode mode);
  // Creates and holds a new file with a unique name from `pattern`, which ends in "XXXXXX"
  // (replaced by the name made).
  bool openUnique(std::string& pattern, unsigned mode);
  bool isOpen() const { return fd_ >= 0; }
  void close();

  // Reads up to out.size() bytes; returns the count (0 at the end), or -1 on an error.
  long long read(std::span<std::uint8_t> out);
  // Writes all bytes; false on any error (disk full included).
  bool write(std::span<const std::uint8_t> bytes);
  bool seek(std::uint64_t offset);
  std::optional<std::uint64_t> size() const;
  bool truncate(std::uint64_t size);
  bool sync();
  // Asks the system to start writing these bytes to the disk now, without waiting: a large
  // output then spends less of its time in the final sync.
  void startWriteback(std::uint64_t offset, std::uint64_t length);
  int fd() const { return fd_; }
  // Gives up the descriptor (and its lock) to the caller.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
};

// Sequential reading through a large buffer, so a reader that asks for a few bytes at a
// time costs no system call each.
class BufferedReader {
 public:
  explicit BufferedReader(ExclusiveFile& file, std::size_t bufferSize = 1 << 16);
  // Copies exactly out.size() bytes; false (and nothing consumed) when fewer remain.
  bool readExact(std::span<std::uint8_t> out);
  // Up to out.size() bytes; returns the count.
  std::size_t readSome(std::span<std::uint8_t> out);
  // Bytes consumed from the start of the file (or the last seek).
  std::uint64_t position() const { return position_; }
  bool seek(std::uint64_t offset);
  // Direct view of buffered bytes: at least `n` when available (n <= buffer size), else fewer.
  std::span<const std::uint8_t> peek(std::size_t n);
  void skip(std::size_t n);

 private:
  bool fill(std::size_t need);
  ExclusiveFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0, end_ = 0;
  std::uint64_t position_ = 0;
  bool eof_ = false;
};

struct FileTimes {
  std::time_t creation = 0;   // birth time where the file system keeps it, else the last write
  std::time_t lastWrite = 0;
  bool hasBirthTime = false;
};
std::optional<FileTimes> fileTimes(const std::filesystem::path& path);
bool setFileTimes(const std::filesystem::path& path, std::time_t lastAccess, std::time_t lastWrite);

std::optional<std::uint64_t> freeDiskSpace(const std::filesystem::path& path);
// The memory the system reports available (MemAvailable).
std::uint64_t availableMemory();
// Asks for large pages behind a big buffer about to be filled, so filling it takes one page
// fault per 2 MiB instead of per 4 KiB. Only a hint: nothing changes where it is not granted.
void adviseLargePages(void* data, std::size_t bytes);

// A whole regular file, at most `limit` bytes of it (the limit of the format read).
// nullopt when it cannot be read or is not a regular file.
inline constexpr std::size_t kDefaultReadLimit = std::size_t(64) << 20;
std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path,
                                                  std::size_t limit = kDefaultReadLimit);
// Reads at most image.size() bytes of the file over the start of `image`, leaving the rest
// as it was: a settings record read over its presets. The count read, or nullopt when the
// file cannot be read.
std::optional<std::size_t> readFileOver(const std::filesystem::path& path, std::span<std::uint8_t> image);
// An output written under a temporary name beside its final one ("<name>.XXXXXX", held
// with the lock) and renamed over it by commit() once synced: under the final name there is
// the old file (or none) or the whole new one, never a part, whatever fails or kills the
// writer. Destroyed without commit() it removes the temporary file.
class AtomicFile {
 public:
  // Whether an existing file under the final name is locked while the output is written,
  // so a file another process holds is not replaced; HeldByCaller when the caller has it
  // open already (a file rewritten from itself).
  enum class TargetLock { Take, HeldByCaller };

  AtomicFile() = default;
  ~AtomicFile() { abandon(); }
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False when the temporary file cannot be created, or the existing target is held by
  // another or another writer of it is at work (targetHeld() then tells which). Temporary
  // files of the target that a killed writer left are removed.
  bool open(const std::filesystem::path& target, unsigned mode = 0644, TargetLock lock = TargetLock::Take);
  bool isOpen() const { return file_.isOpen(); }
  bool targetHeld() const { return targetHeld_; }
  ExclusiveFile& file() { return file_; }
  bool write(std::span<const std::uint8_t> bytes) { return file_.write(bytes); }
  // Syncs and closes the temporary file and renames it over the target. False on any
  // failure; the temporary file is then removed and the target left as it was.
  bool commit();
  // Removes the temporary file; the target stays as it was.
  void abandon();
  const std::filesystem::path& target() const { return target_; }
  const std::filesystem::path& temporaryPath() const { return temporary_; }

 private:
  ExclusiveFile file_;
  ExclusiveFile targetLock_;
  std::filesystem::path target_, temporary_;
  bool targetHeld_ = false;
};

// The file a program-named "NAME.EXT" stands for: the path itself, or "NAME.ext" when only the
// lower-case one exists, so a file saved under a lower-case name is replaced, not joined by a
// second one that differs only in case.
std::filesystem::path existingExtensionCase(const std::filesystem::path& path);

// The whole of `bytes` as the file `path`, through an AtomicFile.
bool atomicReplace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   unsigned mode = 0644);
// A new file of the bytes in `dir` under `prefix` and a random, unused ending (mode 0600);
// nullopt (and no file) when it cannot be written whole.
std::optional<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& dir, std::string_view prefix,
                                                        std::span<const std::uint8_t> bytes);

// Removes the temporary files of AtomicFile writers that were killed: files in `directory`
// named "<prefix>....XXXXXX" whose lock nobody holds. The count removed.
int removeStaleTemporaries(const std::filesystem::path& directory, std::string_view prefix);

}  // namespace korva
