/*
 * Turns the graph options into a fixed image of one byte per option and back, and keeps that image
 * as a file in the configuration directory. Reading starts from the encoded preset, lays the
 * file's content over it and decodes the result. Writing encodes the options and replaces the
 * whole file.
 */
#include "korva/presentation/graph_options.h"

#include "korva/files.h"

namespace korva::presentation {

namespace {
// The order of these names is the layout of the file, so moving or inserting one changes what
// existing files mean.
enum Offset : std::size_t {
  Smoothing = 0, Legend, Scaling, Sorting, PrintSymbols, Colours, PrintLogo, SpotLines, Date, Plotter,
  AxisDigits, PrintPenWidth, ZeroLine, GridLines,
};
// Holds only while GridLines stays last: 13 + 1 = 14 bytes.
static_assert(GridLines + 1 == kGraphOptionsSize);
}  // namespace

GraphOptionsImage encodeGraphOptions(const GraphOptions& o) {
  GraphOptionsImage image{};
  image[Smoothing] = o.smoothing;
  image[Legend] = o.legend;
  image[Scaling] = o.scaling;
  image[Sorting] = o.sorting;
  image[PrintSymbols] = o.printSymbols;
  image[Colours] = o.colours;
  image[PrintLogo] = o.printLogo;
  image[SpotLines] = o.spotLines;
  image[Date] = o.date;
  image[Plotter] = o.plotter;
  image[AxisDigits] = o.axisDigits;
  image[PrintPenWidth] = o.printPenWidth;
  image[ZeroLine] = o.zeroLine;
  image[GridLines] = o.gridLines;
  return image;
}

GraphOptions decodeGraphOptions(std::span<const std::uint8_t, kGraphOptionsSize> image) {
  GraphOptions o;
  o.smoothing = image[Smoothing];
  o.legend = image[Legend];
  o.scaling = image[Scaling];
  o.sorting = image[Sorting];
  o.printSymbols = image[PrintSymbols];
  o.colours = image[Colours];
  o.printLogo = image[PrintLogo];
  o.spotLines = image[SpotLines];
  o.date = image[Date];
  o.plotter = image[Plotter];
  o.axisDigits = image[AxisDigits];
  o.printPenWidth = image[PrintPenWidth];
  o.zeroLine = image[ZeroLine];
  o.gridLines = image[GridLines];
  return o;
}

GraphOptions readGraphOptions(const std::filesystem::path& configDir, const GraphOptions& preset) {
  auto image = encodeGraphOptions(preset);
  // Bytes that the read leaves alone still hold the preset, so the result is complete in any case.
  readFileOver(configDir / kGraphOptionsFile, image);
  return decodeGraphOptions(image);
}

bool writeGraphOptions(const std::filesystem::path& configDir, const GraphOptions& options) {
  return atomicReplace(configDir / kGraphOptionsFile, encodeGraphOptions(options));
}

}  // namespace korva::presentation
