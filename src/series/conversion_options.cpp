/*
 * Converts the data exchange options to and from a fixed image of one byte per option, and reads
 * and writes that image as a file in the configuration directory.
 */
#include "korva/series/conversion_options.h"

#include "korva/files.h"

namespace korva::series {

namespace {
enum Offset : std::size_t { TargetName = 0, HeaderMarking = 1, FieldFormat = 2, RecordFormat = 3, DecimalSign = 4, DataFormat = 5 };
// Stops the build if the last offset and the image size no longer agree, for example after adding
// an option in one place only.
static_assert(DataFormat + 1 == kConversionOptionsSize);
}  // namespace

ConversionOptionsImage encodeConversionOptions(const ConversionOptions& o) {
  ConversionOptionsImage image{};
  image[TargetName] = o.targetName;
  image[HeaderMarking] = o.headerMarking;
  image[FieldFormat] = o.fieldFormat;
  image[RecordFormat] = o.recordFormat;
  image[DecimalSign] = o.decimalSign;
  image[DataFormat] = o.dataFormat;
  return image;
}

ConversionOptions decodeConversionOptions(std::span<const std::uint8_t, kConversionOptionsSize> image) {
  ConversionOptions o;
  o.targetName = image[TargetName];
  o.headerMarking = image[HeaderMarking];
  o.fieldFormat = image[FieldFormat];
  o.recordFormat = image[RecordFormat];
  o.decimalSign = image[DecimalSign];
  o.dataFormat = image[DataFormat];
  return o;
}

ConversionOptions readConversionOptions(const std::filesystem::path& configDir, const ConversionOptions& preset) {
  // The preset is encoded first and the file read over it, so bytes that the read does not replace
  // keep the preset's values.
  auto image = encodeConversionOptions(preset);
  readFileOver(configDir / kConversionOptionsFile, image);
  return decodeConversionOptions(image);
}

// Goes through atomicReplace, so the old file is exchanged as a whole and not overwritten piece by
// piece.
bool writeConversionOptions(const std::filesystem::path& configDir, const ConversionOptions& options) {
  return atomicReplace(configDir / kConversionOptionsFile, encodeConversionOptions(options));
}

}  // namespace korva::series
