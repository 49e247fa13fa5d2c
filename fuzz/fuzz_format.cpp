// Arbitrary templates through the printf-style formatter, with arguments of every kind:
// no template may read past its arguments or its own end, whatever the flags and widths.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "korva/text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 9) return 0;
  // Byte 0: how many arguments (0..7); bytes 1..8: the numeric argument's bits; the rest: the template.
  const std::size_t count = data[0] % 8;
  std::uint64_t bits = 0;
  std::memcpy(&bits, data + 1, sizeof bits);
  double real = 0;
  std::memcpy(&real, &bits, sizeof real);
  std::u16string templ;
  for (std::size_t i = 9; i + 1 < size; i += 2) templ.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));

  const std::u16string wide = u"w\u00e9rt";
  const korva::FormatArg all[] = {
      static_cast<long long>(bits),
      real,
      std::u16string_view(wide),
      std::string_view("narrow"),
      static_cast<unsigned long long>(bits),
      std::numeric_limits<long long>::min(),
      std::numeric_limits<double>::quiet_NaN(),
  };
  const std::u16string out = korva::formatArgs(templ, std::span<const korva::FormatArg>(all, count));
  // Text without a conversion comes out as it went in.
  if (templ.find(u'%') == std::u16string::npos && out != templ) __builtin_trap();
  return 0;
}
