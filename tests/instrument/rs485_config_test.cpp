/*
 * Checks the fixed-size binary table of RS-485 channel texts, in memory and as a file. fixture()
 * lays out an image by hand, so the decoder is tested against an independent layout, and the
 * encoder must then reproduce it byte for byte. Loading and saving run in temporary directories.
 */
#include "korva/instrument/rs485_config.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::instrument;

namespace {

// Address 3 with channel 2 filled in; every other station empty.
std::vector<std::uint8_t> fixture() {
  test::Bytes b;
  b.zeros(2 * 162);                                               // addresses 1 and 2
  // Texts are grouped by field, not by channel, in 16-bit units: 3 * (5 + 11 + 11) * 2 = 162 bytes
  // a station, and 31 stations make 5022. Address 3 starts at 324, so "p2", the second variable,
  // lies at 324 + 10 = 334.
  b.text16(u"", 5).text16(u"p2", 5).text16(u"", 5);               // variables of channels 1..3
  b.text16(u"", 11).text16(u"mbar", 11).text16(u"", 11);          // units
  b.text16(u"", 11).text16(u"Kessel", 11).text16(u"", 11);        // names
  b.zeros(28 * 162);                                              // addresses 4..31
  return b.data();
}

}  // namespace

TEST(Rs485Configuration, FieldsAtTheirOffsets) {
  const auto image = fixture();
  ASSERT_EQ(image.size(), kRs485ConfigurationSize);
  const Rs485Configuration config = decodeRs485Configuration(std::span<const std::uint8_t, 5022>(image.data(), 5022));
  EXPECT_EQ(config.stations[2].channels[1], (Rs485Channel{u"p2", u"mbar", u"Kessel"}));
  EXPECT_EQ(config.stations[2].channels[0], Rs485Channel{});
  EXPECT_EQ(config.stations[0], Rs485Station{});
  EXPECT_EQ(encodeRs485Configuration(config), image);
}

TEST(Rs485Configuration, LoadKeepsTheTableEmptyUnlessTheFileHasItsExactSize) {
  struct Case { std::size_t size; int result; bool filled; };
  for (Case c : {Case{5022, 0, true}, Case{5021, 125, false}, Case{5023, 125, false}, Case{0, 125, false}}) {
    test::TempDir dir;
    auto bytes = fixture();
    // At 5021 bytes just one trailing zero is missing and the texts are intact, so the empty table
    // shows that the size alone rejects the file.
    bytes.resize(c.size, 0);
    dir.write(kRs485ConfigurationFile, bytes);
    Rs485Configuration config;
    config.stations[30].channels[0].name = u"stale";  // the table is cleared first
    EXPECT_EQ(loadRs485Configuration(dir.path(), config), c.result) << c.size;
    EXPECT_EQ(config.stations[2].channels[1].variable, c.filled ? u"p2" : u"") << c.size;
    EXPECT_EQ(config.stations[30], Rs485Station{}) << c.size;
  }
  test::TempDir none;
  Rs485Configuration config;
  config.stations[0].channels[0].unit = u"bar";
  // A missing file counts as success with an empty table, unlike an existing file of 0 bytes,
  // which gives 125.
  EXPECT_EQ(loadRs485Configuration(none.path(), config), 0);
  EXPECT_EQ(config, Rs485Configuration{});
}

TEST(Rs485Configuration, SaveWritesTheImage) {
  test::TempDir dir;
  Rs485Configuration config;
  config.stations[30].channels[2] = {u"T1", u"°C", u"Vorlauf"};
  ASSERT_TRUE(saveRs485Configuration(dir.path(), config));
  EXPECT_EQ(readFile(dir / kRs485ConfigurationFile), encodeRs485Configuration(config));
  Rs485Configuration back;
  EXPECT_EQ(loadRs485Configuration(dir.path(), back), 0);
  EXPECT_EQ(back, config);
}
