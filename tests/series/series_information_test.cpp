/*
 * Runs the series information dialog against scripted input and checks three results: the edited
 * header, the numbers of the messages shown and the annotation files on disk. Control actions are
 * queued under a dialog id first, and editSeriesInformation then plays them to the end, returning
 * 0 when OK is accepted and -1 on cancel. A refused OK shows a message and leaves the dialog
 * running, so the next queued action still applies.
 */
#include <gtest/gtest.h>

#include "korva/debug_log.h"
#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/series_information.h"
#include "korva/test_support.h"

namespace korva::series {
namespace {

// env is built from ui, language, messages and files, so those four must stay declared above it:
// members are initialised in declaration order.
struct InfoBench {
  ScriptedUserInterface ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  FileSelection files;
  FileChoiceEnv env{ui, language, messages, files, {}, {}};
  SeriesHeader header;
  // The header cannot be accepted as it stands, because the third channel has no unit. A test that
  // needs OK to succeed must fill channels[2].unit or select one in the dialog.
  InfoBench() {
    language.switchTo(lang::English, nullptr, log);
    header.channelCount = 3;
    header.channels[0] = {.letter = u'p', .numberFlags = 1, .unit = u"bar"};
    header.channels[1] = {.letter = u'T', .numberFlags = 2};  // proposed: degree Celsius
    header.channels[2] = {.letter = u'X', .numberFlags = 3};  // no proposal: "???"
    header.comment = u"from the instrument";
  }
  std::vector<int> shown() const {
    std::vector<int> n;
    for (const auto& m : ui.messages) n.push_back(m.number);
    return n;
  }
};

using A = DialogAction;

TEST(SeriesInformation, UnitsAreRequiredAndTakenFromTheList) {
  InfoBench b;
  // "???" for X3 is refused with 49 and the dialog stays; then "V" (entry 7) is chosen.
  b.ui.queueDialog(SeriesInformationDialogId,
                   {{.kind = A::Kind::Press, .control = IdOk},
                    {.kind = A::Kind::Select, .control = InfoChannelUnit + 2, .index = 7},
                    {.kind = A::Kind::Press, .control = IdOk}});
  ASSERT_EQ(editSeriesInformation(b.env, b.header), 0);
  EXPECT_EQ(b.shown(), std::vector<int>{49});
  EXPECT_EQ(b.header.channels[0].unit, u"bar");
  EXPECT_EQ(b.header.channels[1].unit, u"\u00B0C");
  EXPECT_EQ(b.header.channels[2].unit, u"V");
  EXPECT_EQ(b.header.comment, u"from the instrument");
}

TEST(SeriesInformation, CommentLimitAndCancel) {
  // 288 characters is the longest accepted comment. At 289 OK is refused with message 76, the
  // queued Cancel is then reached, and the header keeps its old comment.
  for (std::size_t length : {std::size_t{288}, std::size_t{289}}) {
    InfoBench b;
    b.header.channels[2].unit = u"V";
    b.ui.queueDialog(SeriesInformationDialogId, {{.kind = A::Kind::Set, .control = InfoComment, .text = std::u16string(length, u'c')},
                                                 {.kind = A::Kind::Press, .control = IdOk},
                                                 {.kind = A::Kind::Press, .control = IdCancel}});
    int result = editSeriesInformation(b.env, b.header);
    if (length == 288) {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(b.header.comment.size(), 288u);
      EXPECT_TRUE(b.shown().empty());
    } else {
      EXPECT_EQ(result, -1);
      EXPECT_EQ(b.shown(), std::vector<int>{76});
      EXPECT_EQ(b.header.comment, u"from the instrument");
    }
  }
}

TEST(SeriesInformation, AnnotationFiles) {
  test::TempDir dir;
  // An existing extension is replaced, not extended: "site.old" gives "site.INF".
  EXPECT_EQ(annotationPath(dir.path(), u"site.old"), dir / "site.INF");
  ASSERT_TRUE(writeAnnotation(dir / "a.INF", u"Pump 4, \u00B0C"));
  auto bytes = readFile(dir / "a.INF");
  ASSERT_TRUE(bytes);
  // The text has 10 characters, so with its NUL it takes 11 units of two bytes, 22 in all.
  EXPECT_EQ(bytes->size(), 2u * 11u);  // the text and its NUL, no byte order mark
  EXPECT_EQ(readAnnotation(dir / "a.INF"), std::u16string(u"Pump 4, \u00B0C"));
  // Text in single bytes is read too: 0xB0 becomes U+00B0, and the zero byte ends the text, so the
  // x is dropped.
  dir.write("b.INF", {'O', 'l', 'd', ' ', 0xB0, 0, 'x'});
  EXPECT_EQ(readAnnotation(dir / "b.INF"), std::u16string(u"Old \u00B0"));
  std::vector<std::uint8_t> big(1000, 'z');
  dir.write("c.INF", big);
  EXPECT_EQ(readAnnotation(dir / "c.INF")->size(), 600u);
  EXPECT_FALSE(readAnnotation(dir / "none.INF"));
}

TEST(SeriesInformation, SaveAnnotationAsksBeforeReplacing) {
  test::TempDir dir;
  InfoBench b;
  b.files.dataDir = dir.path();
  b.header.channels[2].unit = u"V";
  writeAnnotation(dir / "keep.INF", u"old");
  int asked = 0;
  // The first question is answered with 0 for no, later ones with 1 for yes.
  b.env.hooks.yesNo = [&](std::u16string_view, int) { return ++asked == 1 ? 0 : 1; };
  // The name dialog twice: "no" keeps the old file (102), "yes" replaces it.
  for (int i = 0; i < 2; ++i)
    b.ui.queueDialog(FileNameDialogId, {{.kind = A::Kind::Set, .control = FileNameEditId, .text = u"keep"}, {.kind = A::Kind::Press, .control = IdOk}});
  // Three saves are pressed but only two name dialogs are queued, since the third save comes after
  // the comment was emptied and ends in message 103.
  b.ui.queueDialog(SeriesInformationDialogId, {{.kind = A::Kind::Press, .control = InfoSaveAnnotation},
                                               {.kind = A::Kind::Press, .control = InfoSaveAnnotation},
                                               {.kind = A::Kind::Set, .control = InfoComment},
                                               {.kind = A::Kind::Press, .control = InfoSaveAnnotation},
                                               {.kind = A::Kind::Press, .control = IdCancel}});
  // Cancel discards the dialog's edits to the header, but the annotation saved before it stays on
  // disk.
  EXPECT_EQ(editSeriesInformation(b.env, b.header), -1);
  EXPECT_EQ(b.shown(), (std::vector<int>{102, 103}));
  EXPECT_EQ(readAnnotation(dir / "keep.INF"), std::u16string(u"from the instrument"));
}

}  // namespace
}  // namespace korva::series
