/*
 * Checks that manual axis ranges keep their byte layout and that reading them from a directory
 * fills in presets for whatever the file does not hold. The first test packs floats by hand,
 * decodes them and encodes them back to the same bytes; the second goes through the file.
 */
#include "korva/presentation/manual_scaling.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::presentation;

TEST(ManualScaling, FieldsAtTheirOffsets) {
  test::Bytes b;
  b.f32(-1.5f).f32(250.0f);  // x min, x max
  for (int i = 0; i < 12; ++i) b.f32(static_cast<float>(-i)).f32(static_cast<float>(10 * i + 1));  // y min, y max per curve
  // One x pair and 12 y pairs are 26 floats of 4 bytes, 104 bytes in all.
  ASSERT_EQ(b.size(), kManualScalingSize);
  const ManualScaling v = decodeManualScaling(std::span<const std::uint8_t, kManualScalingSize>(b.data().data(), kManualScalingSize));
  EXPECT_EQ(v.x, (AxisRange{-1.5f, 250.0f}));
  EXPECT_EQ(v.y[0], (AxisRange{0.0f, 1.0f}));
  EXPECT_EQ(v.y[11], (AxisRange{-11.0f, 111.0f}));
  const auto back = encodeManualScaling(v);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), b.data());
}

TEST(ManualScaling, PresetsShortFileAndWrite) {
  test::TempDir dir;
  const ManualScaling preset = readManualScaling(dir.path());
  EXPECT_EQ(preset.x, (AxisRange{0.0f, 50.0f}));
  for (const AxisRange& y : preset.y) EXPECT_EQ(y, (AxisRange{0.0f, 100.0f}));

  dir.write(kManualScalingFile, test::Bytes().f32(5.0f).f32(7.0f).f32(-3.0f));  // x range and the first y min only
  // Twelve bytes give x and the minimum of curve 0; its maximum stays at the preset 100.
  const ManualScaling v = readManualScaling(dir.path());
  EXPECT_EQ(v.x, (AxisRange{5.0f, 7.0f}));
  EXPECT_EQ(v.y[0], (AxisRange{-3.0f, 100.0f}));
  EXPECT_EQ(v.y[1], (AxisRange{0.0f, 100.0f}));

  ASSERT_TRUE(writeManualScaling(dir.path(), v));
  const auto image = encodeManualScaling(v);
  EXPECT_EQ(readFile(dir / kManualScalingFile), std::vector<std::uint8_t>(image.begin(), image.end()));
}
