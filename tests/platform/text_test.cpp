/*
 * Checks text formatting, conversion between encodings, line splitting and the byte order helpers.
 * The formatter takes UTF-16 templates in printf style, and std::snprintf serves as the reference
 * for floating-point output, while integers, texts and oversized fields are compared with fixed
 * results. The conversion tests concentrate on input that ends too early or has no terminator.
 * Byte helpers are tried at unaligned offsets inside a shared buffer.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <limits>
#include <locale>

#include "korva/be.h"
#include "korva/le.h"
#include "korva/text.h"

using namespace korva;

TEST(Format, MatchesPrintfOnTheTemplatesInUse) {
  struct Case {
    const char16_t* templ;
    FormatArg arg;
    const char* cTempl;
  };
  const Case cases[] = {
      {u"%1.3f", 1.5, "%1.3f"},          {u"%1.3f", -0.0005, "%1.3f"},   {u"%1.3f", 0.0015, "%1.3f"},
      {u"%10.2f", 3.14159, "%10.2f"},    {u"%-8.1f|", 2.25, "%-8.1f|"},  {u"%+.0f", 2.5, "%+.0f"},
      {u"%e", 12345.678, "%e"},          {u"%.3E", 0.000123, "%.3E"},    {u"%g", 1e-5, "%g"},
      {u"%g", 100000.0, "%g"},           {u"%g", 1234567.0, "%g"},       {u"%.4g", 3.14159, "%.4g"},
      {u"%08.3f", -1.5, "%08.3f"},       {u"%f", 1e7, "%f"},
  };
  for (const auto& c : cases) {
    char expect[128];
    // Each argument in the table must be written as a double, since std::get throws for another
    // alternative of the variant.
    std::snprintf(expect, sizeof expect, c.cTempl, std::get<double>(c.arg));
    EXPECT_EQ(toUtf8(formatArgs(c.templ, std::span(&c.arg, 1))), expect) << c.cTempl;
  }
  EXPECT_EQ(format(u"%d|%5d|%-5d|%05d|%x|%X|%#x|%o", 42, -42, 7, -3, 255, 255, 255, 8),
            u"42|  -42|7    |-0003|ff|FF|0xff|10");
  EXPECT_EQ(format(u"%-20s:  %s", u"Name", "x"), u"Name                :  x");
  // The star takes its width from the arguments: 4 is the width and 9 the value, giving three
  // blanks and the digit.
  EXPECT_EQ(format(u"%.2s|%c|%%|%*d", u"abc", 65, 4, 9), u"ab|A|%|   9");
  // The conversion wraps at 32 bits, so -1 becomes 2^32 - 1 and not the 64-bit maximum.
  EXPECT_EQ(format(u"%u", -1), u"4294967295");
  EXPECT_EQ(format(u"%d %s"), u" ") << "missing arguments format as empty text";
}

TEST(Format, LongAndAbsurdFieldsStayBounded) {
  char expect[1024];
  // The result has 301 integer digits, the point and 60 decimals, 362 characters in all, which
  // fits the buffer with its terminator.
  std::snprintf(expect, sizeof expect, "%.60f", 1e300);
  EXPECT_EQ(toUtf8(format(u"%.60f", 1e300)), expect) << "all 301 integer digits and the decimals";
  EXPECT_EQ(format(u"%99999999999999d", 1).size(), 4096u) << "a width from a damaged template is capped";
  // The precision is capped at 4096 like the width; the digit 1 and the point bring the size to
  // 4098.
  EXPECT_EQ(format(u"%.99999999999f", 1.0).size(), 4098u);
  // The most negative width has no positive twin: left-aligned in the widest field.
  const std::u16string lowest = format(u"%*d", std::numeric_limits<long long>::min(), 7);
  EXPECT_EQ(lowest.size(), 4096u);
  EXPECT_EQ(lowest.front(), u'7');
}

TEST(Format, IgnoresTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the string it returned, so the name is copied before the
  // locale changes.
  std::string saved = old ? old : "C";
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale installed";
  // The German locale writes a decimal comma, so a formatter relying on the C library would give
  // 1,500 here.
  EXPECT_EQ(format(u"%1.3f", 1.5), u"1.500");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST(Text, Utf8RoundTripAndFixedFields) {
  std::u16string s = u"Druck \u00B0C \u0414 \U0001F600";
  EXPECT_EQ(fromUtf8(toUtf8(s)), s);
  EXPECT_EQ(fromUtf8("\xC3"), u"\uFFFD") << "a truncated sequence does not read past the end";
  // The literal is split because C is a hexadecimal digit and would otherwise become part of the
  // escape.
  EXPECT_EQ(widen(std::string_view("\xB0" "C", 2)), u"\u00B0C");

  std::vector<std::uint8_t> image(10, 0xEE);
  // Five units fill all ten bytes. Four letters take bytes 0 to 7 and the terminator bytes 8 and
  // 9, which held 0xEE before and so must really be written.
  writeFixedText(image, 0, 5, u"ABCDEFG");
  EXPECT_EQ(readFixedText(image, 0, 5), u"ABCD") << "one unit stays for the terminator";
  EXPECT_EQ(image[8], 0);
  EXPECT_EQ(image[9], 0);
  // The offset is in bytes and the length in units: byte 4 is the third letter, and only three of
  // the ten units asked for lie inside the image.
  EXPECT_EQ(readFixedText(image, 4, 10), u"CD") << "never reads beyond the image";
}

TEST(Text, MarkedFilesAreUtf16OrEightBit) {
  const std::vector<std::uint8_t> marked = {0xFF, 0xFE, 'A', 0, 0x14, 0x04, 'x'};  // BOM, "A", "Д", odd byte
  EXPECT_EQ(fromUtf16Le(marked), u"A\u0414");
  EXPECT_EQ(decodeMarkedText(marked), u"A\u0414");
  const std::vector<std::uint8_t> plain = {'A', 0xB0, 'C'};
  EXPECT_EQ(decodeMarkedText(plain), u"A\u00B0C") << "without the mark: 8-bit text, widened";
  EXPECT_EQ(fromUtf16Le(std::vector<std::uint8_t>{'A', 0}), u"A") << "no mark: nothing skipped";
}

TEST(Text, SplitLinesDropsCarriageReturnsAndTheEmptyTail) {
  using Lines = std::vector<std::u16string>;
  // The blank line in the middle is kept, and a carriage return at the very end is dropped even
  // without a line feed after it.
  EXPECT_EQ(splitLines(u"a\r\nb\n\nc\r"), (Lines{u"a", u"b", u"", u"c"}));
  EXPECT_EQ(splitLines(u"a\r\n"), (Lines{u"a"}));
  EXPECT_EQ(splitLines(u""), Lines{});
}

TEST(LittleEndian, ReadsAndWritesAtOffsets) {
  std::vector<std::uint8_t> b(12, 0);
  le::put16(b, 0, 0x1234);
  le::putI32(b, 2, -2);
  le::putF32(b, 6, 1.5f);
  EXPECT_EQ(b[0], 0x34);
  EXPECT_EQ(b[1], 0x12);
  EXPECT_EQ(le::i32(b, 2), -2);
  EXPECT_EQ(le::u32(b, 2), 0xFFFFFFFEu);
  EXPECT_EQ(le::f32(b, 6), 1.5f);
}

TEST(BigEndian, MostSignificantByteFirstAtOffsets) {
  std::vector<std::uint8_t> b(7, 0);
  be::put16(b, 1, 0x1234);
  be::put32(b, 3, 0xA1B2C3D4u);
  EXPECT_EQ(b, (std::vector<std::uint8_t>{0, 0x12, 0x34, 0xA1, 0xB2, 0xC3, 0xD4}));
  EXPECT_EQ(be::u16(b, 1), 0x1234);
  EXPECT_EQ(be::u32(b, 3), 0xA1B2C3D4u);
  // Reads across the two stored values: the low byte 0x34 of the first and the high byte 0xA1 of
  // the second.
  EXPECT_EQ(be::u16(b, 2), 0x34A1);
}

TEST(Text, ShortestFloatReadsBack) {
  for (float v : {0.1f, -1234.5f, 1e-7f, 3.4e38f, 0.0f}) {
    std::string t = shortestFloat(v);
    EXPECT_EQ(std::strtof(t.c_str(), nullptr), v) << t;
  }
}
