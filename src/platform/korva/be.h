// Big-endian field access on byte images: the few wire fields that the instrument sends most
// significant byte first (the firmware version word, the RS485 length). Bounds as in le.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korva::be {

inline std::uint16_t u16(std::span<const std::uint8_t> b, std::size_t off) {
  return static_cast<std::uint16_t>((b[off] << 8) | b[off + 1]);
}
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t off) {
  return (static_cast<std::uint32_t>(u16(b, off)) << 16) | u16(b, off + 2);
}

inline void put16(std::span<std::uint8_t> b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<std::uint8_t>(v >> 8);
  b[off + 1] = static_cast<std::uint8_t>(v);
}
inline void put32(std::span<std::uint8_t> b, std::size_t off, std::uint32_t v) {
  put16(b, off, static_cast<std::uint16_t>(v >> 16));
  put16(b, off + 2, static_cast<std::uint16_t>(v));
}

}  // namespace korva::be
