#include "korva/app/profile.h"

#include <gtest/gtest.h>

#include <string>

using namespace korva::app;

namespace {
Profile parse(std::string_view text) {
  return Profile::parse({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}
}  // namespace

TEST(Profile, SectionsKeysAndValues) {
  const Profile p = parse(
      "; online presets\r\n"
      "TIME=99\r\n"                // before any section: belongs to none
      "[DIALOG_ONLINE]\r\n"
      "  time =  30  \r\n"
      "CH3 = Y,-5,250\r\n"
      "TIME = 45\r\n"              // a second occurrence does not count
      "no equals sign\r\n"
      "QUOTED = \"  a b  \"\r\n"
      "EMPTY =\r\n"
      "[Other]\n"
      "CH3 = N\n"
      "[dialog_online]\n"
      "GRID = Y");                 // a later section of the same name, last line without line end
  EXPECT_EQ(p.value(u"DIALOG_ONLINE", u"TIME"), u"30");
  EXPECT_EQ(p.value(u"Dialog_Online", u"ch3"), u"Y,-5,250");
  EXPECT_EQ(p.value(u"DIALOG_ONLINE", u"QUOTED"), u"  a b  ");
  EXPECT_EQ(p.value(u"DIALOG_ONLINE", u"EMPTY"), u"");
  EXPECT_EQ(p.value(u"DIALOG_ONLINE", u"GRID"), u"Y");
  EXPECT_EQ(p.value(u"OTHER", u"CH3"), u"N");
  EXPECT_EQ(p.value(u"DIALOG_ONLINE", u"VALUES"), std::nullopt);
  EXPECT_EQ(p.value(u"MISSING", u"TIME"), std::nullopt);
}

TEST(Profile, ValuesAreCutTo79Characters) {
  const std::string long100(100, 'x');
  const Profile p = parse("[S]\nK=" + long100 + "\n");
  EXPECT_EQ(p.value(u"S", u"K"), std::u16string(79, u'x'));
  EXPECT_EQ(p.value(u"S", u"K", 200), std::u16string(100, u'x'));
}

TEST(Profile, TextEncodings) {
  // UTF-16LE with its byte-order mark.
  std::vector<std::uint8_t> utf16{0xFF, 0xFE};
  for (char16_t c : std::u16string(u"[S]\r\nK = \u00e4\u20ac\r\n")) {
    utf16.push_back(static_cast<std::uint8_t>(c));
    utf16.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  EXPECT_EQ(Profile::parse(utf16).value(u"S", u"K"), u"\u00e4\u20ac");
  // UTF-8, with and without its mark.
  EXPECT_EQ(parse("\xEF\xBB\xBF[S]\nK = \xC3\xA4\n").value(u"S", u"K"), u"\u00e4");
  EXPECT_EQ(parse("[S]\nK = \xC3\xA4\n").value(u"S", u"K"), u"\u00e4");
  // 8-bit text of an older installation.
  EXPECT_EQ(parse("[S]\nK = Gr\xE4" "fe\n").value(u"S", u"K"), u"Gr\u00e4fe");
}
