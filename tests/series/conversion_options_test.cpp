/*
 * Checks the six-byte image of the conversion options and its file. Decoding and encoding must be
 * exact inverses, and reading lays the bytes found in the file over the presets, so a missing,
 * short or long file still gives a full set of options.
 */
#include "korva/series/conversion_options.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series;

TEST(ConversionOptions, EachByteAtItsOffset) {
  const std::vector<std::uint8_t> image = test::Bytes()
                                              .u8(1)   // target name: new name
                                              .u8(2)   // header marking: semicolon
                                              .u8(0)   // field format: formatted
                                              .u8(1)   // record format: semicolon
                                              .u8(1)   // decimal sign: comma
                                              .u8(2);  // data format: for DiaDem
  const ConversionOptions o = decodeConversionOptions(std::span<const std::uint8_t, 6>(image.data(), 6));
  EXPECT_EQ(o, (ConversionOptions{.targetName = 1, .headerMarking = 2, .fieldFormat = 0, .recordFormat = 1,
                                  .decimalSign = 1, .dataFormat = 2}));
  const auto back = encodeConversionOptions(o);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), image);
}

TEST(ConversionOptions, FileOverlaysThePresets) {
  test::TempDir dir;
  // Without a file the presets come back, encoded as 0, 1, 3, 0, 0, 0.
  const auto preset = encodeConversionOptions(readConversionOptions(dir.path()));  // no file
  EXPECT_EQ(std::vector<std::uint8_t>(preset.begin(), preset.end()), (std::vector<std::uint8_t>{0, 1, 3, 0, 0, 0}));

  // Bytes 1 and 0 replace the first two presets; the members left out of the expected value keep
  // their defaults, such as field format 3.
  dir.write(kConversionOptionsFile, {1, 0});  // short: only the first two bytes
  EXPECT_EQ(readConversionOptions(dir.path()), (ConversionOptions{.targetName = 1, .headerMarking = 0}));

  // Eight bytes are written but six are used, so the two nines have no effect.
  dir.write(kConversionOptionsFile, {0, 2, 1, 1, 1, 1, 9, 9});  // longer: the rest is not ours
  EXPECT_EQ(readConversionOptions(dir.path()),
            (ConversionOptions{.headerMarking = 2, .fieldFormat = 1, .recordFormat = 1, .decimalSign = 1, .dataFormat = 1}));
}

TEST(ConversionOptions, WrittenFileIsTheImage) {
  test::TempDir dir;
  const ConversionOptions o{.targetName = 1, .fieldFormat = 2, .dataFormat = 1};
  ASSERT_TRUE(writeConversionOptions(dir.path(), o));
  const auto image = encodeConversionOptions(o);
  // Comparing raw bytes proves that the file holds the image alone, with no prefix or trailer.
  EXPECT_EQ(readFile(dir / kConversionOptionsFile), std::vector<std::uint8_t>(image.begin(), image.end()));
}
