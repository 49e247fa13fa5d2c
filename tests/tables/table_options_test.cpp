/*
 * Checks the 16-byte image of the table options in both directions, then through files: reading
 * falls back to the defaults unless the size is exact, and writing stores the plain image.
 */
#include "korva/tables/table_options.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::tables;

namespace {
// The window values prove the field type: -20 needs a sign and 70000 does not fit in 16 bits.
test::Bytes fixture() {
  test::Bytes b;
  b.u16(1)      // clipping on
      .u16(5)   // 5 scans averaged
      .i32(-20)     // window start
      .i32(70000)   // window stop
      .u16(2)   // minutes
      .u16(0);  // reserved
  return b;
}
}  // namespace

TEST(TableOptions, FieldsAtTheirOffsets) {
  const auto b = fixture();
  const TableOptions o = decodeTableOptions(std::span<const std::uint8_t, 16>(b.data().data(), 16));
  EXPECT_EQ(o, (TableOptions{.clipping = 1, .smoothing = 5, .start = -20, .stop = 70000, .timeUnit = 2}));
  const auto back = encodeTableOptions(o);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), b.data());
}

TEST(TableOptions, OnlyAFileOfExactly16BytesIsRead) {
  const TableOptions fromFile{.clipping = 1, .smoothing = 5, .start = -20, .stop = 70000, .timeUnit = 2};
  struct Case { std::size_t size; bool taken; };
  for (Case c : {Case{15, false}, Case{16, true}, Case{17, false}, Case{0, false}}) {
    test::TempDir dir;
    auto bytes = fixture().data();
    // At 17 bytes the first 16 are still a valid image, so only the length can cause the refusal.
    bytes.resize(c.size, 0);
    dir.write(kTableOptionsFile, bytes);
    EXPECT_EQ(readTableOptions(dir.path()), c.taken ? fromFile : TableOptions{}) << c.size << " bytes";
  }
  test::TempDir empty;
  // Spells out the defaults, which the loop above compares only with a default-constructed object.
  EXPECT_EQ(readTableOptions(empty.path()), (TableOptions{.smoothing = 10, .start = 0, .stop = 1}));
}

TEST(TableOptions, WrittenFileIsTheImage) {
  test::TempDir dir;
  ASSERT_TRUE(writeTableOptions(dir.path(), {.clipping = 1, .stop = 9}));
  const auto image = encodeTableOptions({.clipping = 1, .stop = 9});
  EXPECT_EQ(readFile(dir / kTableOptionsFile), std::vector<std::uint8_t>(image.begin(), image.end()));
}
