// File helpers: exclusive open, buffered sequential reading, file times, free space and
// memory, and the atomic replace every settings writer goes through.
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
// open until the first is closed, in this process or another.
class ExclusiveFile {
 public:
  enum class Mode { Read, ReadWrite, Create /* truncate or create, read-write */ };

  ExclusiveFile() = default;
  ~ExclusiveFile() { close(); }
  ExclusiveFile(ExclusiveFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  ExclusiveFile& operator=(ExclusiveFile&& other) noexcept;
  ExclusiveFile(const ExclusiveFile&) = delete;
  ExclusiveFile& operator=(const ExclusiveFile&) = delete;

  // False when the file cannot be opened or another holder has it.
  bool open(const std::filesystem::path& path, Mode mode);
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
  int fd() const { return fd_; }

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

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& path);
// Reads at most image.size() bytes of the file over the start of `image`, leaving the rest
// as it was: a settings record read over its presets. The count read, or nullopt when the
// file cannot be read.
std::optional<std::size_t> readFileOver(const std::filesystem::path& path, std::span<std::uint8_t> image);
// Writes a temporary file beside `path`, syncs it and renames it over `path`: readers see
// the old file or the whole new one, never a part. The old file stays intact on failure.
bool atomicReplace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                   unsigned mode = 0644);
// A new file of the bytes in `dir` under `prefix` and a random, unused ending (mode 0600);
// nullopt (and no file) when it cannot be written whole.
std::optional<std::filesystem::path> writeTemporaryFile(const std::filesystem::path& dir, std::string_view prefix,
                                                        std::span<const std::uint8_t> bytes);

}  // namespace korva
