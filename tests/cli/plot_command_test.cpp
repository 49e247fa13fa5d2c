/*
 * Runs the plot command through the shell on a small two-channel series, checks the first bytes of
 * the image and the PDF it draws, and expects exit status 2 for a missing file, a legend value of
 * 3 and a .bmp target.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>

#include "korva/files.h"
#include "cli/cli_messages.h"
#include "series/series_fixtures.h"

using namespace korva::series::fixtures;

namespace {

// args goes to the shell as it stands, so the caller quotes each path. Standard error replaces
// err.txt on each run, so it has to be read before the next call.
int plot(const korva::test::TempDir& dir, const std::string& args) {
  const std::string command = std::string(KORVAMON_CLI) + " plot " + args + " 2>'" + (dir / "err.txt").string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PlotCommand, DrawsImageAndPdfAndRefusesBadInput) {
  korva::test::TempDir dir;
  korva::test::Bytes b = currentHeader({.scanCount = 3, .interval = 10},
                                       {Channel{.letter = 'p', .numberFlags = 1, .unit = u"bar"},
                                        Channel{.letter = 'T', .numberFlags = 1, .unit = u"\u00B0C"}});
  values(b, {1, 20});
  values(b, {2, 21});
  values(b, {1.5f, 22});
  const auto mwf = dir.write("a.MWF", b);
  const std::string png = (dir / "a.png").string(), pdf = (dir / "a.pdf").string();
  ASSERT_EQ(plot(dir, "'" + mwf.string() + "' --size 400x300 --legend 2 -o '" + png + "'"), 0);
  const auto image = korva::readFile(png);
  ASSERT_TRUE(image);
  ASSERT_GT(image->size(), 8u);
  // Byte 0 is 0x89, outside ASCII, so the check reads the letter after it; the size assertion
  // above makes the index valid.
  EXPECT_EQ((*image)[1], 'P');  // "\x89PNG"
  ASSERT_EQ(plot(dir, "'" + mwf.string() + "' -o '" + pdf + "'"), 0);
  const auto document = korva::readFile(pdf);
  ASSERT_TRUE(document);
  EXPECT_EQ(std::string(document->begin(), document->begin() + 4), "%PDF");

  EXPECT_EQ(plot(dir, "'" + (dir / "missing.MWF").string() + "' -o '" + png + "'"), 2);
  const auto err = korva::readFile(dir / "err.txt");
  ASSERT_TRUE(err);
  EXPECT_EQ(korva::test::messageNumbers(std::string(err->begin(), err->end())), "error 40\n");
  EXPECT_EQ(plot(dir, "'" + mwf.string() + "' --legend 3 -o '" + png + "'"), 2);
  EXPECT_EQ(plot(dir, "'" + mwf.string() + "' -o '" + (dir / "a.bmp").string() + "'"), 2);
}

}  // namespace
