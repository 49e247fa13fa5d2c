/*
 * Checks the way of text, documents and pictures into a presentation window: the limits per
 * layout, wrapping and drawing, the document file format, and the commands that ask the user and
 * fill the window. Drawing is measured on a recording canvas with fixed-pitch characters, so
 * expected line breaks follow from pixel widths. The commands run against a scripted user
 * interface: a test queues the answers first, calls the command, then looks at the window, the
 * files, the messages and the undo ring they share.
 */
#include "korva/presentation/text_window.h"

#include <gtest/gtest.h>

#include "korva/files.h"
#include "korva/presentation/undo_ring.h"
#include "korva/presentation/yes_no_question.h"
#include "korva/text.h"
#include "korva/test_support.h"

namespace korva::presentation {
namespace {

using Action = DialogAction;
using Kind = DialogAction::Kind;

// Low byte first, and no terminating zero is added: a test that needs one appends it to the text,
// while documents go without.
std::vector<std::uint8_t> utf16(std::u16string_view s) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) out.insert(out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
  return out;
}

TEST(TextLimits, ByLayoutAndWindow) {
  struct Case {
    int layout, window, chars, lines, dialog;
  };
  // The dialog does not follow from the other two limits: layout 10 has 125 characters and 20
  // lines in windows 0 and 1, yet window 1 gets 198 and window 0 gets 199.
  const Case cases[] = {
      {1, 0, 125, 24, 199}, {3, 2, 125, 12, 199}, {4, 1, 60, 24, 198}, {5, 0, 40, 24, 198},
      {6, 3, 60, 20, 198},  {7, 5, 40, 20, 198},  {8, 0, 40, 20, 198}, {8, 2, 80, 24, 199},
      {10, 1, 125, 20, 198}, {10, 0, 125, 20, 199}, {11, 0, 125, 14, 199}, {11, 1, 125, 20, 199},
      {12, 0, 125, 12, 199}, {12, 4, 60, 12, 198}, {2, 1, 125, 20, 199},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(charactersPerLine(c.layout, c.window), c.chars) << c.layout << "/" << c.window;
    EXPECT_EQ(documentLineLimit(c.layout, c.window), c.lines) << c.layout << "/" << c.window;
    EXPECT_EQ(inputTextDialogId(c.layout, c.window), c.dialog) << c.layout << "/" << c.window;
  }
}

TEST(TextLimits, LongestLineCountsNoCarriageReturn) {
  EXPECT_EQ(longestLine(u"abc\r\nabcdef\r\nab"), 6u);
  EXPECT_EQ(longestLine(u"ab\r\n1234567"), 7u) << "the last line has no line feed";
  EXPECT_EQ(longestLine(u""), 0u);
  // The line feed at the end opens no third, empty line.
  EXPECT_EQ(lineCount(u"a\r\nb\r\n"), 2u);
}

// RecordingCanvas: a fixed-pitch character is half the font height wide.
class TextRenderer : public ::testing::Test {
 protected:
  TextRenderer() { canvas.setFont(Font{.height = 10, .fixedPitch = true}); }  // 5 pixels a character
  RecordingCanvas canvas{{800, 600}};
};

// The first 12 characters are "one two thre", so the cut goes back to the blank after "two". The
// rest, "three four" with CR and LF, is exactly 12 characters and fits whole.
TEST_F(TextRenderer, WrapsAtTheLastBlankThatFits) {
  // 12 characters fit into 62 pixels (60 < 62, 65 does not).
  const auto lines = wrapText(canvas, u"one two three four\r\nfive", 62, 10);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"one two", u"three four  ", u"five"}))
      << "the blank at the cut is dropped; CR and LF are drawn as blanks";
}

TEST_F(TextRenderer, LineWithoutBlankIsCutByCharacters) {
  // 31 pixels hold six characters of 5 pixels, so 16 characters become 6, 6 and 4.
  EXPECT_EQ(wrapText(canvas, u"abcdefghijklmnop", 31, 10), (std::vector<std::u16string>{u"abcdef", u"ghijkl", u"mnop"}));
  // A window narrower than one character still moves on through the text.
  EXPECT_EQ(wrapText(canvas, u"abc", 3, 10).size(), 3u);
}

TEST_F(TextRenderer, StopsAtTheLineLimitAndTheTerminatingZero) {
  EXPECT_EQ(wrapText(canvas, u"a\nb\nc\nd", 100, 2).size(), 2u);
  EXPECT_EQ(wrapText(canvas, std::u16string(u"ab\0cd", 5), 100, 5), (std::vector<std::u16string>{u"ab"}));
}

// The text is 130 characters of 4 pixels, 520 in all, and the window is 500 wide, so it has to
// wrap even though the window is a wide one.
TEST_F(TextRenderer, TextOf130CharactersInLayout1IsDrawnWrappedInsideTheWindow) {
  Workspace ws;
  setLayout(ws, 1);
  ws.area = {2, 2, 1002, 402};  // font scale 1: 9-pixel font, 4 pixels a character
  PresentationWindow& w = ws.windows[0];
  w.rect = {2, 2, 502, 402};
  std::u16string text = u"word";
  while (text.size() < 125) text += u" word";
  // The loop stops at 129 characters, 4 for the first word and 25 times 5; the added letter makes
  // 130 without a blank at the end.
  text += u"s";
  ASSERT_EQ(text.size(), 130u);
  w.kind = WindowKind::Text;
  w.primary = utf16(text + u'\0');
  drawTextWindow(canvas, ws, 0);
  int drawn = 0;
  std::size_t characters = 0;
  for (const auto& e : canvas.entries) {
    if (e.op != RecordingCanvas::Op::Text) continue;
    ++drawn;
    characters += e.text.size();
    // The right edge of a drawn line is its start plus its measured width, so a margin at the left
    // is counted too.
    EXPECT_LT(e.points.at(0).x + canvas.textExtent(e.text).cx, w.rect.right) << toUtf8(e.text);
    EXPECT_NE(e.text.back(), u' ') << "cut at a blank, the blank dropped";
  }
  EXPECT_GE(drawn, 2);
  // Each break between two drawn lines costs one blank, so n lines have lost n - 1 characters.
  EXPECT_EQ(characters + static_cast<std::size_t>(drawn - 1), 130u) << "every character drawn but the dropped blanks";
}

TEST(PictureRenderer, ScaledToNinetyPercentAndCentred) {
  // The picture keeps its proportions and the tighter side decides. 800 by 200 becomes 360 by 90,
  // leaving 20 at each side and 105 above and below; 100 by 300 becomes 90 by 270. A picture
  // without width gives an empty rectangle instead of a division by zero.
  const Rect window{0, 0, 400, 300};
  // Twice as wide as the window: 90 % of the width, centred vertically.
  EXPECT_EQ(pictureRect(window, 800, 200), (Rect{20, 105, 380, 195}));
  EXPECT_EQ(pictureRect(window, 100, 300), (Rect{155, 15, 245, 285}));
  EXPECT_EQ(pictureRect(window, 0, 10), Rect{});
}

TEST(DocumentFile, WriterKeepsTenLinesOfSixtyCharacters) {
  const std::u16string longLine(70, u'x');
  std::u16string text = longLine + u"\r\nshort";
  // The long line takes two of the ten lines and "short" one, so seven of these twelve are kept
  // and five are dropped.
  for (int i = 0; i < 12; ++i) text += u"\r\nline";
  const std::u16string written = fromUtf16Le(encodeDocument(text));
  const auto lines = splitLines(written);
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[0], std::u16string(60, u'x'));
  EXPECT_EQ(lines[1], std::u16string(10, u'x')) << "a longer line goes on as the next";
  EXPECT_EQ(lines[2], u"short");
  EXPECT_EQ(written.substr(written.size() - 4), u"line") << "no line break after the last line";
  // A line of exactly 60 characters: its own line break is not doubled.
  EXPECT_EQ(fromUtf16Le(encodeDocument(std::u16string(60, u'y') + u"\r\nz")), std::u16string(60, u'y') + u"\r\nz");
}

TEST(DocumentFile, ReaderTakesUtf16OrWidensEightBitText) {
  EXPECT_EQ(decodeDocument(utf16(u"Pumpe 4\r\nok")), u"Pumpe 4\r\nok");
  EXPECT_EQ(decodeDocument(utf16(u"Насос")), u"Насос") << "one script's text shares its high byte";
  // The literal is split after \xdf because the following e is a hex digit and would otherwise be
  // read as part of the escape.
  const std::string eight = "Gr\xfc\xdf" "e\r\n";
  // Each byte becomes the character of the same number, so 0xfc turns into U+00FC.
  EXPECT_EQ(decodeDocument(std::vector<std::uint8_t>(eight.begin(), eight.end())), u"Gr\u00fc\u00dfe\r\n");
  EXPECT_EQ(decodeDocument(std::vector<std::uint8_t>(5000, 'a')).size(), DocumentReadLimit);
}

TEST(DocumentFile, KrdInEitherCaseThenDoc) {
  test::TempDir dir;
  dir.write("A.doc", {'o', 'l', 'd'});
  EXPECT_EQ(readDocument(dir / "A"), u"old");
  dir.write("A.krd", utf16(u"new"));
  // Both files exist now, and the .krd file wins over the .doc file.
  EXPECT_EQ(readDocument(dir / "A"), u"new");
  EXPECT_FALSE(readDocument(dir / "B"));
}

// Workspace, scripted user interface and undo ring for the command tests, with a fresh temporary
// directory for each. Members are built in the order they are declared, so dir and log have to
// stand before choice and ring, which use them, and env comes last because it is made from most of
// the others.
class TextCommands : public ::testing::Test {
 protected:
  TextCommands() {
    language.switchTo(lang::English, nullptr, log);
    setLayout(ws, 1);
    // The commands record their steps through the workspace, and the tests undo them through ring;
    // both are the same object.
    ws.undo = ring;
    files.formatDir = dir.path();
  }

  // Scripts the answer to one yes/no question: the button is checked, then OK pressed. It has to
  // be queued before the command that asks.
  void queueQuestion(bool yes) {
    ui.queueDialog(YesNoDialogId, {{Kind::Check, yes ? YesNoYesId : YesNoNoId, {}, 0}, {Kind::Press, IdOk, {}, 0}});
  }
  void queueText(int dialog, std::u16string text) {
    ui.queueDialog(dialog, {{Kind::Set, InputTextEditId, std::move(text), 0}, {Kind::Press, IdOk, {}, 0}});
  }
  PresentationWindow& win() { return ws.windows[0]; }

  test::TempDir dir;
  MemoryDebugLog log;
  ScriptedUserInterface ui;
  lang::Language language;
  lang::MessageFile messages;
  series::FileSelection files;
  // Files are chosen from the same temporary directory that the tests write to.
  series::FileChoiceEnv choice{ui, language, messages, files, {}, dir.path()};
  Workspace ws;
  std::shared_ptr<UndoRing> ring = std::make_shared<UndoRing>(dir.path(), log);
  TextCommandEnv env{ws, choice, ui, language, messages, 2};
};

TEST_F(TextCommands, TypedTextBecomesTheWindowsTextWithItsMessages) {
  struct Case {
    std::u16string typed;
    std::vector<int> messages;
  };
  const Case cases[] = {
      {u"Line one\nline two", {}},
      {u"a\tb", {TextHasTabs}},
      {std::u16string(130, u'x'), {TextTooLarge}},
  };
  for (const Case& c : cases) {
    // A window left over from the case before would count as existing text, so each case starts
    // with an empty one.
    win() = {};
    ui.messages.clear();
    queueText(InputTextWideDialogId, c.typed);
    EXPECT_EQ(showText(env), 0);
    EXPECT_EQ(win().kind, WindowKind::Text);
    const std::u16string kept = windowText(win());
    // primary holds bytes, two for each character: a kept text of 130 characters takes 262 with
    // its zero.
    EXPECT_EQ(kept.size() + 1, win().primary.size() / 2) << "stored with its terminating zero";
    EXPECT_EQ(splitLines(kept), splitLines(c.typed)) << "line feeds become CR LF";
    std::vector<int> shown;
    for (const auto& m : ui.messages) shown.push_back(m.number);
    // 130 characters exceed the 125 that layout 1 allows in window 0, which brings the message for
    // the last case.
    EXPECT_EQ(shown, c.messages);
  }
  EXPECT_EQ(windowText(win()), std::u16string(130, u'x')) << "a text too large is kept";
}

TEST_F(TextCommands, ExistingTextIsOfferedForEditingOrDeleted) {
  win().kind = WindowKind::Text;
  win().primary = utf16(std::u16string(u"old text") + u'\0');
  // The question mark shows whether the dialog was opened at all, since an empty text is itself a
  // possible offer.
  std::u16string offered = u"?";
  // The hook sees the dialog as the command filled it, before the queued actions change it.
  ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    if (t.id == InputTextWideDialogId) offered = d.state(InputTextEditId).text;
  };
  // Answering no keeps the old text and offers it for editing; answering yes offers an empty
  // field.
  queueQuestion(false);
  ui.queueDialog(InputTextWideDialogId, {{Kind::Press, IdOk, {}, 0}});
  showText(env);
  EXPECT_EQ(offered, u"old text");
  EXPECT_EQ(windowText(win()), u"old text");

  queueQuestion(true);
  queueText(InputTextWideDialogId, u"new");
  showText(env);
  EXPECT_EQ(offered, u"");
  EXPECT_EQ(windowText(win()), u"new");

  // An empty text leaves the window as it was; the step is still taken and undoes nothing.
  queueQuestion(true);
  ui.queueDialog(InputTextWideDialogId, {{Kind::Press, IdOk, {}, 0}});
  showText(env);
  EXPECT_EQ(windowText(win()), u"new");
  // The first undo takes back the step of the empty text, so "new" stays; the second takes back
  // the typing of "new" and brings "old text".
  EXPECT_EQ(ring->undo(ws), 0);
  EXPECT_EQ(windowText(win()), u"new");
  EXPECT_EQ(ring->undo(ws), 0);
  EXPECT_EQ(windowText(win()), u"old text");
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(TextCommands, DocumentFitsOrIsTooLargeForItsWindow) {
  setLayout(ws, 3);  // twelve lines of a document
  struct Case {
    int lines;
    bool tooLarge;
  };
  // The limit itself still fits: 12 lines bring no message and 13 do, but the longer document is
  // shown as well.
  for (const Case& c : {Case{12, false}, Case{13, true}}) {
    std::u16string text;
    for (int i = 0; i < c.lines; ++i) text += u"line\r\n";
    dir.write("D.KRD", utf16(text));
    ui.messages.clear();
    ui.queueFile(dir / "D.KRD");
    ASSERT_EQ(showDocument(env), 0);
    EXPECT_EQ(ui.hasMessage(TextTooLarge), c.tooLarge) << c.lines;
    EXPECT_EQ(win().kind, WindowKind::Text);
    EXPECT_EQ(win().primary.size(), 2 * text.size()) << "a document has no terminating zero";
    EXPECT_EQ(win().graph.legendMode, 2) << "the legend option";
  }
  dir.write("OLD.DOC", {'G', 'r', 0xfc, 'n'});
  ui.queueFile(dir / "OLD.DOC");
  showDocument(env);
  EXPECT_EQ(windowText(win()), u"Gr\u00fcn");
}

TEST_F(TextCommands, DocumentDefinitionWritesTheFileOrSaysWhy) {
  // The actions in more follow the OK. They are needed when the command refuses the input and the
  // dialog stays open, so that the script can still close it with Cancel.
  auto define = [&](std::u16string name, std::u16string text, std::vector<Action> more = {}) {
    std::vector<Action> actions{{Kind::Set, DocumentNameId, std::move(name), 0},
                                {Kind::Set, DocumentTextId, std::move(text), 0},
                                {Kind::Press, IdOk, {}, 0}};
    actions.insert(actions.end(), more.begin(), more.end());
    ui.queueDialog(DocumentDialogId, actions);
  };
  define(u"NOTE", u"first\nsecond");
  EXPECT_EQ(editDocument(env, false), 0);
  // The typed line feed is stored as CR LF, and the name gets its extension from the command.
  EXPECT_EQ(readFile(dir / "NOTE.KRD"), utf16(u"first\r\nsecond"));

  // A name with a dot, then an existing name answered no: the dialog stays, nothing is written.
  define(u"A.B", u"x", {{Kind::Press, IdCancel, {}, 0}});
  // -1 reports that the dialog was left without writing a document.
  EXPECT_EQ(editDocument(env, false), -1);
  EXPECT_TRUE(ui.hasMessage(DocumentBadName));
  queueQuestion(false);
  define(u"NOTE", u"other", {{Kind::Press, IdCancel, {}, 0}});
  EXPECT_EQ(editDocument(env, false), -1);
  EXPECT_TRUE(ui.hasMessage(DocumentNotOverwritten));
  EXPECT_EQ(readFile(dir / "NOTE.KRD"), utf16(u"first\r\nsecond"));

  // Modification opens with the name and the text of the chosen document.
  std::u16string offeredName, offeredText;
  ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    if (t.id != DocumentDialogId) return;
    offeredName = d.state(DocumentNameId).text;
    offeredText = d.state(DocumentTextId).text;
  };
  ui.queueFile(dir / "NOTE.KRD");
  ui.queueDialog(DocumentDialogId, {{Kind::Set, DocumentTextId, u"changed", 0}, {Kind::Press, IdOk, {}, 0}});
  // No yes/no answer is queued although NOTE.KRD exists: saving a modified document under its own
  // name does not ask.
  EXPECT_EQ(editDocument(env, true), 0);
  EXPECT_EQ(offeredName, u"NOTE");
  // The CR LF of the file comes back as a single line feed for the edit field, the reverse of what
  // is done on writing.
  EXPECT_EQ(offeredText, u"first\nsecond");
  EXPECT_EQ(readFile(dir / "NOTE.KRD"), utf16(u"changed"));
  EXPECT_TRUE(ui.failures.empty());
}

// The kind comes from the name alone, in either case: these three bytes are no picture in any
// format, and they are stored in the window unchanged.
TEST_F(TextCommands, PictureKindFollowsTheExtension) {
  struct Case {
    const char* name;
    WindowKind kind;
  };
  for (const Case& c : {Case{"A.BMP", WindowKind::Bitmap}, Case{"b.bmp", WindowKind::Bitmap},
                        Case{"c.jpeg", WindowKind::Jpeg}, Case{"d.jpg", WindowKind::Jpeg}}) {
    dir.write(c.name, {1, 2, 3});
    ui.queueFile(dir / c.name);
    ASSERT_EQ(showPicture(env), 0) << c.name;
    EXPECT_EQ(win().kind, c.kind) << c.name;
    EXPECT_EQ(win().primary, (std::vector<std::uint8_t>{1, 2, 3}));
  }
  // A file that cannot be read changes nothing and leaves no undo step.
  const int steps = ring->steps();
  ui.queueFile(dir / "missing.bmp");
  EXPECT_EQ(showPicture(env), -1);
  // The step count is compared with the one before the call, because the four pictures loaded
  // above may have left steps of their own.
  EXPECT_EQ(ring->steps(), steps);
  EXPECT_EQ(win().kind, WindowKind::Jpeg);
}

}  // namespace
}  // namespace korva::presentation
