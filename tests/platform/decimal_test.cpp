#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "korva/decimal.h"

using namespace korva;

namespace {

// The plain reader gives what std::from_chars gives, bit for bit and to the same end, or
// leaves the text to it.
::testing::AssertionResult sameAsFromChars(const std::string& text, bool mustTake) {
  float want = 12345.0f, got = 54321.0f;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), want);
  const char* end = parsePlainDecimal(text.data(), text.data() + text.size(), got);
  if (!end) return mustTake ? ::testing::AssertionFailure() << "\"" << text << "\" left to from_chars"
                            : ::testing::AssertionSuccess();
  if (r.ec != std::errc()) return ::testing::AssertionFailure() << "\"" << text << "\" read, from_chars refused it";
  if (end != r.ptr) return ::testing::AssertionFailure() << "\"" << text << "\" ends elsewhere";
  if (std::bit_cast<std::uint32_t>(got) != std::bit_cast<std::uint32_t>(want))
    return ::testing::AssertionFailure() << "\"" << text << "\": " << got << " against " << want;
  return ::testing::AssertionSuccess();
}

}  // namespace

TEST(PlainDecimal, ReadsAsFromCharsDoes) {
  struct Case {
    const char* text;
    bool taken;  // read by the plain reader (else left to from_chars)
  } cases[] = {
      {"0.000", true}, {"-0.000", true}, {"1.500\t", true}, {"-999.999", true}, {"12345678.000", true},
      {".5", true}, {"5.", true}, {"007", true}, {"16777217", false},  // halfway between two floats
      {"0.1", true}, {"3.4028235", true}, {"123456789012345", true}, {"1234567890123456", false},
      {"1e3", false}, {"2.5E-3", false}, {"-", false}, {".", false}, {"nan", false}, {"inf", false},
      {"-infinity", false}, {"", false}, {"1.5e", false}, {"1,5", true}, {"+1", false},
  };
  for (const Case& c : cases) {
    float v = 0;
    const std::string text = c.text;
    EXPECT_EQ(parsePlainDecimal(text.data(), text.data() + text.size(), v) != nullptr, c.taken) << c.text;
    EXPECT_TRUE(sameAsFromChars(text, false));
  }
  // Every float halfway between two others as a decimal with up to 3 places: the reader
  // must leave them or round them as from_chars does; and the export's own numbers.
  std::uint32_t state = 7;
  char buf[64];
  for (int i = 0; i < 300000; ++i) {
    state = state * 1664525u + 1013904223u;
    const float scale[] = {1e-3f, 1.0f, 1e3f, 1e6f, 3e7f};
    const float x = (static_cast<float>(state >> 8) / 16777216.0f - 0.5f) * scale[i % 5];
    for (const char* f : {"%.3f", "%.1f", "%.7f", "%.0f"}) {
      std::snprintf(buf, sizeof buf, f, static_cast<double>(x));
      ASSERT_TRUE(sameAsFromChars(buf, false));
    }
    // Halfway cases: an odd multiple of half a float's unit above 2^24, written exactly.
    const std::uint64_t big = (std::uint64_t{1} << 24) + 2 * (state % 1000000) + 1;
    std::snprintf(buf, sizeof buf, "%llu.000", static_cast<unsigned long long>(big));
    ASSERT_TRUE(sameAsFromChars(buf, false));
  }
}
