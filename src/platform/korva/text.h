// UTF-16 text helpers and the locale-independent printf-style formatter.
// The program shows and stores text as UTF-16; the process locale never takes part.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace korva {

std::u16string fromUtf8(std::string_view utf8);
std::string toUtf8(std::u16string_view text);
// 8-bit text from old files and instruments is widened byte by byte.
std::u16string widen(std::string_view bytes);
std::u16string widen(std::span<const std::uint8_t> bytes);
// UTF-16LE bytes as text; a leading byte-order mark (FF FE) is skipped, an odd last byte ignored.
std::u16string fromUtf16Le(std::span<const std::uint8_t> bytes);
// Appends the text as UTF-16LE code units.
void appendUtf16Le(std::vector<std::uint8_t>& bytes, std::u16string_view text);
// A text file the program wrote (UTF-16LE with its byte-order mark) or an older 8-bit one.
std::u16string decodeMarkedText(std::span<const std::uint8_t> bytes);

// Lines ended by LF, a CR before it dropped; no empty line after a final LF.
std::vector<std::u16string> splitLines(std::u16string_view text);

// The low byte of every unit: the reverse of widen, for the instrument wire.
std::string narrow(std::u16string_view text);

// A UTF-16LE text field of `units` code units inside a byte image, ending at the first 0.
std::u16string readFixedText(std::span<const std::uint8_t> image, std::size_t offset, std::size_t units);
// Writes at most units-1 code units and zero-fills the rest of the field.
void writeFixedText(std::span<std::uint8_t> image, std::size_t offset, std::size_t units, std::u16string_view text);
// An 8-bit text field of `bytes` bytes, ending at the first 0, widened.
std::u16string readFixedBytes(std::span<const std::uint8_t> image, std::size_t offset, std::size_t bytes);

std::u16string trimRight(std::u16string_view text);
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);
std::u16string toUpperAscii(std::u16string_view text);

// One argument of `format`. Integers, floating point and both text kinds.
using FormatArg = std::variant<long long, unsigned long long, double, std::u16string_view, std::string_view>;

// printf semantics for %d %i %u %x %X %o %c %s %f %F %e %E %g %G %%, with flags "-+ #0", width,
// precision and "*"; length modifiers (h, l, ll, z) are accepted and ignored. Never uses the locale.
// A conversion without an argument, or of the wrong kind, formats as empty text.
std::u16string formatArgs(std::u16string_view templ, std::span<const FormatArg> args);

template <typename T>
FormatArg toFormatArg(const T& v) {
  if constexpr (std::is_same_v<T, bool>) return static_cast<long long>(v);
  else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(v);
  else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return static_cast<long long>(v);
  else if constexpr (std::is_integral_v<T>) return static_cast<unsigned long long>(v);
  else if constexpr (std::is_enum_v<T>) return static_cast<long long>(v);
  else if constexpr (std::is_convertible_v<const T&, std::u16string_view>) return std::u16string_view(v);
  else return std::string_view(v);
}

template <typename... Args>
std::u16string format(std::u16string_view templ, const Args&... args) {
  const FormatArg list[] = {toFormatArg(args)..., FormatArg{0LL}};
  return formatArgs(templ, std::span<const FormatArg>(list, sizeof...(Args)));
}

// Shortest text that reads back to the same float ("1.5", "-0.001", "1e+07").
std::string shortestFloat(float v);

}  // namespace korva
