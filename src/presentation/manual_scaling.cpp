/*
 * Converts the manual axis limits to and from a fixed image of little-endian floats and keeps that
 * image in a file in the configuration directory. The x minimum and maximum come first, followed
 * by one minimum and maximum pair per curve. Encoding and decoding share the same offsets and must
 * change together.
 */
#include "korva/presentation/manual_scaling.h"

#include "korva/files.h"
#include "korva/le.h"

namespace korva::presentation {

namespace {
constexpr std::size_t kXMin = 0, kXMax = 4, kCurves = 8, kCurveStride = 8;
// 8 + 12 * 8 = 104, so another number of curve positions fails to compile instead of changing the
// file layout.
static_assert(kCurves + kCurvePositions * kCurveStride == 104);
}  // namespace

ManualScalingImage encodeManualScaling(const ManualScaling& v) {
  ManualScalingImage image{};
  le::putF32(image, kXMin, v.x.min);
  le::putF32(image, kXMax, v.x.max);
  for (std::size_t i = 0; i < kCurvePositions; ++i) {
    le::putF32(image, kCurves + i * kCurveStride, v.y[i].min);
    le::putF32(image, kCurves + i * kCurveStride + 4, v.y[i].max);
  }
  return image;
}

ManualScaling decodeManualScaling(std::span<const std::uint8_t, kManualScalingSize> image) {
  ManualScaling v;
  v.x = {le::f32(image, kXMin), le::f32(image, kXMax)};
  for (std::size_t i = 0; i < kCurvePositions; ++i)
    v.y[i] = {le::f32(image, kCurves + i * kCurveStride), le::f32(image, kCurves + i * kCurveStride + 4)};
  return v;
}

ManualScaling readManualScaling(const std::filesystem::path& configDir, const ManualScaling& preset) {
  // The buffer starts as the preset, so bytes that the read does not overwrite keep the preset's
  // values.
  auto image = encodeManualScaling(preset);
  readFileOver(configDir / kManualScalingFile, image);
  return decodeManualScaling(image);
}

bool writeManualScaling(const std::filesystem::path& configDir, const ManualScaling& values) {
  return atomicReplace(configDir / kManualScalingFile, encodeManualScaling(values));
}

}  // namespace korva::presentation
