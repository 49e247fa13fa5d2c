/*
 * Checks the start record as a fixed binary image: fields at their offsets, the same bytes after
 * decoding and encoding, and the file written and read back. A layout out of range is corrected
 * when the file is read.
 */
#include "korva/app/start_record.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::app;

namespace {
// One layout byte and three texts of 256 two-byte units: 1 + 3 * 512 = 1537 bytes.
std::vector<std::uint8_t> fixture(std::uint8_t layout) {
  test::Bytes b;
  b.u8(layout)                                 // 0: layout number
      .text16(u"/home/anna/Messungen/", 256)   // 1: data directory
      .text16(u"/home/anna/Formate/", 256)     // 513: format directory
      .text16(u"", 256);                       // 1025: archive directory, not set yet
  return b.data();
}
}  // namespace

TEST(StartRecord, FieldsAtTheirOffsets) {
  const auto image = fixture(7);
  // The span below has a fixed length, so the size must be right before it is formed.
  ASSERT_EQ(image.size(), kStartRecordSize);
  const StartRecord r = decodeStartRecord(std::span<const std::uint8_t, kStartRecordSize>(image.data(), kStartRecordSize));
  EXPECT_EQ(r, (StartRecord{7, u"/home/anna/Messungen/", u"/home/anna/Formate/", u""}));
  const auto back = encodeStartRecord(r);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin(), back.end()), image);
}

TEST(StartRecord, LayoutOutsideTheRangeStartsWithLayout0) {
  struct Case { std::uint8_t stored; std::uint8_t layout; };
  // 12 is the last valid layout. 127 and 128 lie on either side of the sign bit of a byte.
  for (Case c : {Case{0, 0}, Case{12, 12}, Case{13, 0}, Case{127, 0}, Case{128, 0}, Case{255, 0}}) {
    test::TempDir dir;
    dir.write(kStartFile, fixture(c.stored));
    const StartRecord r = readStartRecord(dir.path());
    EXPECT_EQ(r.layout, c.layout) << int(c.stored);
    EXPECT_EQ(r.dataDirectory, u"/home/anna/Messungen/");
  }
}

TEST(StartRecord, WrittenFileIsTheImage) {
  test::TempDir dir;
  const StartRecord r{3, u"/data/", u"", u"/archive/"};
  ASSERT_TRUE(writeStartRecord(dir.path(), r));
  const auto image = encodeStartRecord(r);
  EXPECT_EQ(readFile(dir / kStartFile), std::vector<std::uint8_t>(image.begin(), image.end()));
  EXPECT_EQ(readStartRecord(dir.path()), r);
}
