/*
 * Checks the call list that builds a TDM header: how numbers are written, and how misuse is
 * reported. A document is opened, described by calls in a fixed order (file, blocks, root, group,
 * channels) and then closed. These calls share one error variable, and its value after closing
 * decides what a test expects on disk.
 */
#include <gtest/gtest.h>

#include <functional>

#include "korva/series/tdm_writer.h"
#include "korva/test_support.h"

using namespace korva;
using namespace korva::series::tdm;

// The texts are those of %.15g: trailing zeros are dropped and large values get an exponent.
// -1328.5714111328125 keeps 4 digits before and 11 after the point.
TEST(TdmWriter, NumbersHaveUpToFifteenSignificantDigits) {
  EXPECT_EQ(formatNumber(0.01), "0.01");
  EXPECT_EQ(formatNumber(0.0005), "0.0005");
  EXPECT_EQ(formatNumber(-1328.5714111328125), "-1328.57141113281");
  EXPECT_EQ(formatNumber(1.0e20), "1e+20");
  EXPECT_EQ(formatNumber(0.0), "0");
}

// Every misuse of the call list sets the error variable (the first failure stays) and a
// header that does not meet its declared counts is not written.
TEST(TdmWriter, MisusedCallsAreReported) {
  using Steps = std::function<void(Document&, std::int32_t*)>;
  // Shortest valid start: the data file and one block of three floats, which has index 0.
  auto file = [](Document& h, std::int32_t* e) {
    tdmwSetupFile(h, u"s.MWF", LittleEndian, e);
    tdmwSetupBlockChannel(h, 660, 4, 0, 3, Float32, e);
  };
  // Adds a root that declares one group and a group that declares one channel. One channel on
  // block 0 then completes the header.
  auto group = [&](Document& h, std::int32_t* e) {
    file(h, e);
    tdmwCreateRoot(h, u"root", 1, e);
    tdmwCreateChannelGroup(h, u"g", 1, e);
  };
  struct Case {
    const char* what;
    Steps steps;
    std::int32_t error;
  } cases[] = {
      {"complete", [&](Document& h, std::int32_t* e) { group(h, e); tdmwCreateChannel(h, u"P1", 0, e); }, Ok},
      {"big-endian data", [](Document& h, std::int32_t* e) { tdmwSetupFile(h, u"s.MWF", 1, e); }, BadArgument},
      {"block before the file", [](Document& h, std::int32_t* e) { tdmwSetupBlockChannel(h, 0, 4, 0, 1, Float32, e); }, WrongOrder},
      {"value type", [](Document& h, std::int32_t* e) {
         tdmwSetupFile(h, u"s.MWF", LittleEndian, e);
         tdmwSetupBlockChannel(h, 0, 4, 0, 1, 7, e);
       }, BadArgument},
      {"value outside its block", [](Document& h, std::int32_t* e) {
         tdmwSetupFile(h, u"s.MWF", LittleEndian, e);
         // A 4-byte float at offset 6 would end at byte 10 of an 8-byte block.
         tdmwSetupBlockChannel(h, 0, 8, 6, 1, Float32, e);
       }, BadArgument},
      {"property before a create call", [&](Document& h, std::int32_t* e) { file(h, e); tdmwAddPropertyString(h, Author, u"x", e); }, NoObject},
      {"unit on the root", [&](Document& h, std::int32_t* e) {
         file(h, e);
         tdmwCreateRoot(h, u"root", 1, e);
         // The unit belongs to a channel, but the object created last is the root.
         tdmwAddPropertyString(h, UnitString, u"bar", e);
       }, NoObject},
      {"channel before a group", [&](Document& h, std::int32_t* e) {
         file(h, e);
         tdmwCreateRoot(h, u"root", 1, e);
         tdmwCreateChannel(h, u"P1", 0, e);
       }, WrongOrder},
      {"unknown block", [&](Document& h, std::int32_t* e) { group(h, e); tdmwCreateChannel(h, u"P1", 1, e); }, BadArgument},
      {"more channels than declared", [&](Document& h, std::int32_t* e) {
         group(h, e);
         tdmwCreateChannel(h, u"P1", 0, e);
         tdmwCreateChannel(h, u"P2", 0, e);
       }, CountMismatch},
      {"fewer channels than declared", [&](Document& h, std::int32_t* e) { group(h, e); }, CountMismatch},
      {"the first failure stays", [&](Document& h, std::int32_t* e) {
         // Nothing has been created yet, so this sets NoObject; the bad byte order after it must
         // not replace that.
         tdmwAddPropertyDouble(h, Minimum, 1.0, e);
         tdmwSetupFile(h, u"s.MWF", 1, e);
       }, NoObject},
  };
  for (const Case& c : cases) {
    test::TempDir dir;
    std::int32_t error = 0;
    Handle h = tdmwOpen(dir / "s.tdm", &error);
    ASSERT_TRUE(h);
    c.steps(*h, &error);
    // Closing takes over the handle and runs after failed steps too. Too few channels can be
    // noticed only here.
    tdmwClose(std::move(h), &error);
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(std::filesystem::exists(dir / "s.tdm"), c.error == Ok) << c.what;
  }
}

TEST(TdmWriter, OpenFailsWithoutItsDirectory) {
  test::TempDir dir;
  std::int32_t error = 0;
  // The missing directory is reported on opening, with an empty handle, and not left until
  // closing.
  EXPECT_FALSE(tdmwOpen(dir / "none" / "s.tdm", &error));
  EXPECT_EQ(error, CannotCreate);
}
