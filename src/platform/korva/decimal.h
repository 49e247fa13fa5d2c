// Reading the plain decimals of text files ("-12.345") quickly, with exactly the result of
// std::from_chars: the digits make an exact integer, one correctly rounded division by an
// exact power of ten gives a double, and its rounding to float is the float nearest to the
// decimal: a double halfway between two floats is the only place where rounding twice could
// differ, and with at most 15 digits only a decimal that is itself halfway lands there. Such
// a double is left to the general reader all the same.
#pragma once

#include <bit>
#include <charconv>
#include <cstdint>

namespace korva {

// Parses [-]digits[.digits] at p (at most 15 digits, no exponent after them) into v; returns
// the end of the number, or nullptr when the text is none of these (then nothing is read:
// let std::from_chars take it).
inline const char* parsePlainDecimal(const char* p, const char* end, float& v) {
  static constexpr double kTens[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  const char* s = p;
  const bool negative = s < end && *s == '-';
  if (negative) ++s;
  std::uint64_t m = 0;
  int digits = 0, decimals = 0;
  while (s < end && static_cast<unsigned char>(*s - '0') < 10) {
    m = m * 10 + static_cast<unsigned>(*s - '0');
    ++s;
    ++digits;
  }
  if (s < end && *s == '.') {
    ++s;
    while (s < end && static_cast<unsigned char>(*s - '0') < 10) {
      m = m * 10 + static_cast<unsigned>(*s - '0');
      ++s;
      ++digits;
      ++decimals;
    }
  }
  if (digits == 0 || digits > 15 || (s < end && (*s == 'e' || *s == 'E'))) return nullptr;
  const double q = static_cast<double>(m) / kTens[decimals];
  // A double halfway between two floats has the 29 bits a float drops at exactly 1000...0.
  if ((std::bit_cast<std::uint64_t>(q) & ((std::uint64_t{1} << 29) - 1)) == (std::uint64_t{1} << 28)) return nullptr;
  const float f = static_cast<float>(q);
  v = negative ? -f : f;
  return s;
}

}  // namespace korva
