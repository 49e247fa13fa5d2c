// Little-endian field access on byte images. Every record on disk and on the
// instrument wire goes through these, so layouts never depend on struct packing.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace korva::le {

// No accessor here checks bounds: the caller must keep off plus the field's width within the span.
inline std::uint8_t u8(std::span<const std::uint8_t> b, std::size_t off) { return b[off]; }
inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t off) {
  // Both bytes promote to int, so the shift loses nothing: 34 12 reads as 0x1234.
  return static_cast<std::uint16_t>(b[off] | (b[off + 1] << 8));
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t off) {
  // Each byte is widened before its shift; as a promoted int, a top byte of 0x80 or more would
  // reach the sign bit.
  return static_cast<std::uint32_t>(b[off]) | (static_cast<std::uint32_t>(b[off + 1]) << 8) |
         (static_cast<std::uint32_t>(b[off + 2]) << 16) | (static_cast<std::uint32_t>(b[off + 3]) << 24);
}
inline std::uint64_t u64(std::span<const std::uint8_t> b, std::size_t off) {
  // The low word comes first; the high one is widened because a 32-bit value can't be shifted by
  // 32.
  return static_cast<std::uint64_t>(u32(b, off)) | (static_cast<std::uint64_t>(u32(b, off + 4)) << 32);
}
// The same bits read as two's complement: FE FF gives 0xFFFE, which is -2.
inline std::int16_t i16(std::span<const std::uint8_t> b, std::size_t off) { return static_cast<std::int16_t>(u16(b, off)); }
inline std::int32_t i32(std::span<const std::uint8_t> b, std::size_t off) { return static_cast<std::int32_t>(u32(b, off)); }
// Reinterprets the bits without numeric conversion: 00 00 80 3F gives 1.0.
inline float f32(std::span<const std::uint8_t> b, std::size_t off) { return std::bit_cast<float>(u32(b, off)); }
inline double f64(std::span<const std::uint8_t> b, std::size_t off) { return std::bit_cast<double>(u64(b, off)); }

inline void put8(std::span<std::uint8_t> b, std::size_t off, std::uint8_t v) { b[off] = v; }
inline void put16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v);
  b[off + 1] = static_cast<std::uint8_t>(v >> 8);
}
inline void put32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
  // Lowest byte first: 0x12345678 is stored as 78 56 34 12.
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void put64(std::span<std::uint8_t> b, std::size_t off, std::uint64_t v) {
  put32(b, off, static_cast<std::uint32_t>(v));
  put32(b, off + 4, static_cast<std::uint32_t>(v >> 32));
}
inline void putI16(std::span<std::uint8_t> b, std::size_t off, std::int16_t v) { put16(b, off, static_cast<std::uint16_t>(v)); }
inline void putI32(std::span<std::uint8_t> b, std::size_t off, std::int32_t v) { put32(b, off, static_cast<std::uint32_t>(v)); }
// Stores the bit pattern, not a rounded integer, so f32 reads the value back.
inline void putF32(std::span<std::uint8_t> b, std::size_t off, float v) { put32(b, off, std::bit_cast<std::uint32_t>(v)); }
inline void putF64(std::span<std::uint8_t> b, std::size_t off, double v) { put64(b, off, std::bit_cast<std::uint64_t>(v)); }

}  // namespace korva::le
