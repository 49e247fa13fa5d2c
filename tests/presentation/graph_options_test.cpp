/*
 * Checks the 14-byte image of the graph options in both directions, then its file, where missing
 * bytes fall back to the presets.
 */
#include "korva/presentation/graph_options.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::presentation;

namespace {
std::vector<std::uint8_t> bytes(const GraphOptionsImage& image) { return {image.begin(), image.end()}; }
}  // namespace

TEST(GraphOptions, PresetImage) {
  // Standard legend, automatic scaling, colours, 10 grid lines; everything else off.
  EXPECT_EQ(bytes(encodeGraphOptions({})), (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 10}));
}

TEST(GraphOptions, EachByteAtItsOffset) {
  // Each byte differs from its preset, so one that decoding skipped would show up in the fields or
  // in the re-encoded image.
  std::vector<std::uint8_t> image{2, 2, 0, 1, 1, 0, 1, 1, 1, 1, 1, 2, 1, 20};
  const GraphOptions o = decodeGraphOptions(std::span<const std::uint8_t, 14>(image.data(), 14));
  EXPECT_EQ(o.smoothing, 2);
  EXPECT_EQ(o.legend, 2);
  EXPECT_EQ(o.scaling, 0);
  EXPECT_EQ(o.colours, 0);
  EXPECT_EQ(o.plotter, 1);
  EXPECT_EQ(o.printPenWidth, 2);
  EXPECT_EQ(o.zeroLine, 1);
  EXPECT_EQ(o.gridLines, 20);
  EXPECT_EQ(bytes(encodeGraphOptions(o)), image);
}

TEST(GraphOptions, FileOverlaysThePresetsAndWritesItsImage) {
  test::TempDir dir;
  // No file exists yet, and reading then yields the presets.
  EXPECT_EQ(readGraphOptions(dir.path()), GraphOptions{});
  dir.write(kGraphOptionsFile, {1, 0, 0});  // short file: bytes 3.. keep their presets
  const GraphOptions o = readGraphOptions(dir.path());
  EXPECT_EQ(o, (GraphOptions{.smoothing = 1, .legend = 0, .scaling = 0}));

  // Writing replaces the three-byte file with the full 14 bytes, so the presets filled in on
  // reading are now stored too.
  ASSERT_TRUE(writeGraphOptions(dir.path(), o));
  EXPECT_EQ(readFile(dir / kGraphOptionsFile), bytes(encodeGraphOptions(o)));
}
