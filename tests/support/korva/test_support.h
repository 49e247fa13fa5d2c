// Shared fixtures for the test suite.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korva::test {

// A fresh directory for one test, removed afterwards.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  // Writes the bytes to `name` inside the directory and returns the full path.
  std::filesystem::path write(const std::string& name, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};

// Builds byte images field by field, little-endian.
class Bytes {
 public:
  Bytes& u8(std::uint8_t v);
  Bytes& u16(std::uint16_t v);
  Bytes& u32(std::uint32_t v);
  Bytes& i16(std::int16_t v) { return u16(static_cast<std::uint16_t>(v)); }
  Bytes& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  Bytes& f32(float v);
  Bytes& f64(double v);
  // 8-bit text in a field of `size` bytes, zero-filled.
  Bytes& text8(const std::string& s, std::size_t size);
  // UTF-16LE text in a field of `units` code units, zero-filled.
  Bytes& text16(const std::u16string& s, std::size_t units);
  Bytes& raw(const std::vector<std::uint8_t>& b);
  Bytes& zeros(std::size_t n);
  std::size_t size() const { return data_.size(); }
  const std::vector<std::uint8_t>& data() const { return data_; }
  operator const std::vector<std::uint8_t>&() const { return data_; }

 private:
  std::vector<std::uint8_t> data_;
};

}  // namespace korva::test
