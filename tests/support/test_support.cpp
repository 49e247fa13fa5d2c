/*
 * Implements the temporary directory and the byte builder shared by the tests. The builder's
 * methods append to one buffer and return the builder, so the order of chained calls is the order
 * of the fields in the image. Floating-point and UTF-16 fields go through the integer writers and
 * take their little-endian order from them.
 */
#include "korva/test_support.h"

#include <unistd.h>

#include <bit>
#include <cstdlib>
#include <fstream>

namespace korva::test {

TempDir::TempDir() {
  // mkdtemp replaces the six X in place, so it needs a writable buffer of our own.
  std::string templ = (std::filesystem::temp_directory_path() / "korvamon-test-XXXXXX").string();
  // On failure path_ stays empty, and the destructor then removes nothing.
  if (::mkdtemp(templ.data())) path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, which a destructor must not
  // do.
  if (!path_.empty()) std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
  auto p = path_ / name;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return p;
}

Bytes& Bytes::u8(std::uint8_t v) {
  data_.push_back(v);
  return *this;
}
Bytes& Bytes::u16(std::uint16_t v) {
  data_.push_back(static_cast<std::uint8_t>(v));
  data_.push_back(static_cast<std::uint8_t>(v >> 8));
  return *this;
}
Bytes& Bytes::u32(std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data_.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  return *this;
}
Bytes& Bytes::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
Bytes& Bytes::f64(double v) {
  auto bits = std::bit_cast<std::uint64_t>(v);
  // Low half first, which keeps the eight bytes little-endian.
  u32(static_cast<std::uint32_t>(bits));
  return u32(static_cast<std::uint32_t>(bits >> 32));
}
Bytes& Bytes::text8(const std::string& s, std::size_t size) {
  // Text longer than the field is cut at `size`, with no closing zero.
  for (std::size_t i = 0; i < size; ++i) data_.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
  return *this;
}
Bytes& Bytes::text16(const std::u16string& s, std::size_t units) {
  for (std::size_t i = 0; i < units; ++i) u16(i < s.size() ? s[i] : 0);
  return *this;
}
Bytes& Bytes::raw(const std::vector<std::uint8_t>& b) {
  data_.insert(data_.end(), b.begin(), b.end());
  return *this;
}
Bytes& Bytes::zeros(std::size_t n) {
  data_.insert(data_.end(), n, 0);
  return *this;
}

}  // namespace korva::test
