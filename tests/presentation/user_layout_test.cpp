/*
 * Checks the user layout file from its raw bytes up to the workspace: decoding, encoding, applying
 * an out-of-range layout number, and finding files in two directories. The krl helper builds a
 * 129-byte image by hand, so the decoder is held to fixed offsets and not to its own encoder.
 * Images that differ in the layout byte then show which file was read.
 */
#include "korva/presentation/user_layout.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/presentation/workspace.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

// Layout byte, then left, right, top, bottom of slots 0..7.
test::Bytes krl(std::uint8_t layout) {
  test::Bytes b;
  b.u8(layout);                                  // 0 layout number
  b.f32(0.25f).f32(-0.5f).f32(0.0f).f32(1.0f);   // 1, 5, 9, 13: slot 0
  for (int s = 1; s < 7; ++s) b.zeros(16);       // slots 1..6
  b.f32(0.0f).f32(0.0f).f32(0.0f).f32(-0.125f);  // 113..128: slot 7, never shown
  return b;
}

TEST(UserLayoutFile, FieldsAtTheirOffsets) {
  const test::Bytes bytes = krl(6);
  ASSERT_EQ(bytes.size(), UserLayoutSize);
  auto u = decodeUserLayout(bytes.data());
  ASSERT_TRUE(u);
  EXPECT_EQ(u->layout, 6);
  EXPECT_EQ(u->slots[0], (AdjustmentFractions{0.25f, -0.5f, 0.0f, 1.0f}));
  // Slot 7 starts at 1 + 7 * 16 = 113, so its bottom is the float at 125.
  EXPECT_EQ(u->slots[7].bottom, -0.125f);
  const auto again = encodeUserLayout(*u);
  EXPECT_EQ(std::vector<std::uint8_t>(again.begin(), again.end()), bytes.data());
}

TEST(UserLayoutFile, ShortFilesAreRefusedAndOddLayoutsMeanOneWindow) {
  std::vector<std::uint8_t> shortFile = krl(6).data();
  shortFile.pop_back();
  EXPECT_FALSE(decodeUserLayout(shortFile));

  for (std::uint8_t odd : {0, 13}) {
    Workspace ws;
    // Numbers 0 and 13 fall back to one window, but the fractions are still taken over.
    applyUserLayout(ws, *decodeUserLayout(krl(odd).data()));
    EXPECT_EQ(ws.layout, 1);
    EXPECT_EQ(ws.windowCount, 1);
    EXPECT_EQ(fractionSlot(ws, 7).bottom, -0.125f);
  }
}

TEST(UserLayoutFile, ListedFromTheStartDirectoryFirstAndReadFromThere) {
  test::TempDir start, config;
  ASSERT_TRUE(atomicReplace(start / "Both.KRL", krl(2).data()));
  ASSERT_TRUE(atomicReplace(config / "Both.KRL", krl(3).data()));
  ASSERT_TRUE(atomicReplace(config / "lower.krl", krl(4).data()));
  ASSERT_TRUE(atomicReplace(config / "other.txt", krl(5).data()));
  auto names = listUserLayouts(start.path(), config.path());
  // Both is listed once per directory and other.txt is passed over, so four files give three
  // names.
  ASSERT_EQ(names.size(), 3u);
  EXPECT_EQ(names[0], u"Both");
  EXPECT_EQ(readUserLayout(u"Both", start.path(), config.path())->layout, 2);
  EXPECT_EQ(readUserLayout(u"lower", start.path(), config.path())->layout, 4);
  EXPECT_FALSE(readUserLayout(u"missing", start.path(), config.path()));
  // The extension of the given name is replaced, not extended to Wide.v2.KRL.
  EXPECT_EQ(userLayoutPath(config.path(), u"Wide.v2"), config / "Wide.KRL");
}

}  // namespace
}  // namespace korva::presentation
