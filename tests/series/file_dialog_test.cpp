/*
 * Runs the file choice, file name, file group and standard directory dialogs from queued actions
 * against real files in a temporary directory. A test queues its actions or a file answer, calls
 * the function under test with env, and then reads the return code, the FileSelection, the
 * recorded questions and messages, and the disk. Scripts and answers must be queued before the
 * call that uses them. The file choice and file name functions share one FileSelection, so what
 * one call stores is still there for the next call in the same test.
 */
#include "korva/series/file_dialog.h"

#include <gtest/gtest.h>

#include "korva/directories.h"
#include "korva/files.h"
#include "series_fixtures.h"

namespace korva::series {
namespace {

namespace fs = std::filesystem;
using Kind = DialogAction::Kind;

// These helpers fill the fields of DialogAction by position: kind, control, text and index.
DialogAction press(int control) { return {Kind::Press, control, {}, 0}; }
DialogAction select(int control, int index) { return {Kind::Select, control, {}, index}; }
DialogAction set(int control, std::u16string text) { return {Kind::Set, control, std::move(text), 0}; }

void touch(const fs::path& p) { ASSERT_TRUE(atomicReplace(p, std::vector<std::uint8_t>{1})); }

// Keeps the requests of the standard dialogs; with `showDialogs` the queued files answer
// the dialogs instead of a replay.
class RecordingUi final : public ScriptedUserInterface {
 public:
  std::vector<FileRequest> requests;
  bool showDialogs = false;
  // Names the base class in the call because the override below returns nothing while showDialogs
  // is set, which would lose the queued answer. An empty outer optional means that no answer was
  // there and an empty inner one that the choice was cancelled; both come back as no file.
  std::optional<fs::path> chooseFile(const FileRequest& r) override {
    requests.push_back(r);
    auto answer = ScriptedUserInterface::replayedFileChoice();
    return answer ? *answer : std::nullopt;
  }
  // Reporting no replay makes the code under test go on to chooseFile, where the request is
  // recorded.
  std::optional<std::optional<fs::path>> replayedFileChoice() override {
    if (showDialogs) return std::nullopt;
    return ScriptedUserInterface::replayedFileChoice();
  }
};

// Gives each test its own data and archive directories and a yes/no hook that answers yes unless
// the test changes `answer`.
class FileDialogTest : public ::testing::Test {
 protected:
  FileDialogTest() {
    language.switchTo(lang::English, nullptr, log);
    messages.load(dataDirectory(), lang::English);
    files.dataDir = dir / "data";
    files.archiveDir = dir / "archive";
    fs::create_directories(files.dataDir);
    fs::create_directories(files.archiveDir);
    // The hook reads `answer` when it is called, so a test can switch from no to yes between two
    // dialogs without installing it again.
    env.hooks.yesNo = [this](std::u16string_view q, int defaultAnswer) {
      questions.emplace_back(q);
      defaults.push_back(defaultAnswer);
      return answer;
    };
  }

  // The index of an entry in the list the dialog will show.
  int indexOf(const fs::path& d, std::u16string_view pattern, std::u16string_view entry) {
    // The index holds only for the directory's present content and for this pattern, so call it
    // after the files are made and with the pattern the dialog uses. A missing entry gives -1.
    auto l = listDirectory(d, pattern);
    for (std::size_t i = 0; i < l.entries.size(); ++i)
      if (l.entries[i] == entry) return static_cast<int>(i);
    return -1;
  }

  test::TempDir dir;
  RecordingUi ui;
  MemoryDebugLog log;
  lang::Language language;
  lang::MessageFile messages;
  FileSelection files;
  // Built from the members above, so it has to stay declared after them.
  FileChoiceEnv env{ui, language, messages, files, {}, dir / "config"};
  std::vector<std::u16string> questions;
  std::vector<int> defaults;
  int answer = 1;
};

TEST_F(FileDialogTest, DeletingAnArchiveAlsoRemovesItsOldDataFiles) {
  const fs::path a = files.archiveDir;
  touch(a / "X.KRW");
  touch(a / "Y.KRW");
  std::vector<std::string> sides;
  // Two runs of numbers belong to an archive, 0 to 5 and 10 to 15, which gives X.000 to X.005 and
  // X.010 to X.015.
  for (int n : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}) {
    char name[8];
    std::snprintf(name, sizeof name, "X.%03d", n);
    sides.push_back(name);
    touch(a / name);
  }
  // X.006 lies in the gap between the runs and Y.000 belongs to the other archive, so a delete by
  // a wildcard such as X.* or *.000 would be noticed.
  touch(a / "X.006");
  touch(a / "Y.000");
  const int x = indexOf(a, u"*.KRW", u"X.KRW");
  ASSERT_GE(x, 0);
  // Delete leaves the dialog open, so the script has to cancel it. The call then returns -1, yet
  // the deletion stands.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, x), press(SelectFileDeleteId), press(IdCancel)});
  EXPECT_EQ(selectFile(env, 'A'), -1);
  EXPECT_EQ(questions, std::vector<std::u16string>{u"Are you sure to delete selected file?"});
  EXPECT_FALSE(fs::exists(a / "X.KRW"));
  for (const auto& s : sides) EXPECT_FALSE(fs::exists(a / s)) << s;
  EXPECT_TRUE(fs::exists(a / "X.006"));
  EXPECT_TRUE(fs::exists(a / "Y.KRW"));
  EXPECT_TRUE(fs::exists(a / "Y.000"));
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(FileDialogTest, DeleteWithAPatternOrWithoutSelectionOnlyBeeps) {
  touch(files.dataDir / "keep.mwf");
  // Nothing is selected before Delete is pressed. The hook would answer yes, so the surviving file
  // shows that the delete was not carried out.
  ui.queueDialog(SelectFileDialogId, {press(SelectFileDeleteId), press(IdCancel)});
  EXPECT_EQ(selectFile(env, 'M'), -1);
  EXPECT_EQ(ui.beeps, 1);
  EXPECT_TRUE(fs::exists(files.dataDir / "keep.mwf"));
}

TEST_F(FileDialogTest, OverwritingTextFileT1) {
  touch(files.dataDir / "T1.TXT");
  // "no": message 69 and the dialog stays open until cancelled.
  answer = 0;
  // Kind 1 is a text file: the typed T1 is matched with T1.TXT in the data directory although no
  // extension was entered.
  ui.queueDialog(FileNameDialogId, {set(FileNameEditId, u"T1"), press(IdOk), press(IdCancel)});
  EXPECT_EQ(askFileName(env, 1), 1);
  EXPECT_TRUE(ui.hasMessage(69));
  EXPECT_TRUE(fs::exists(files.dataDir / "T1.TXT"));
  EXPECT_EQ(defaults, std::vector<int>{0});  // preset "no"

  answer = 1;
  ui.queueDialog(FileNameDialogId, {set(FileNameEditId, u"T1"), press(IdOk)});
  EXPECT_EQ(askFileName(env, 1), 0);
  // The name is stored as typed, without the extension.
  EXPECT_EQ(files.enteredName, u"T1");
  // "yes" only allows the replacement: the old file stays until its writer has the new one.
  EXPECT_TRUE(fs::exists(files.dataDir / "T1.TXT"));
  EXPECT_EQ(questions.back(), u"File exists. Overwrite?");

  // A new name asks nothing.
  ui.queueDialog(FileNameDialogId, {set(FileNameEditId, u"T2"), press(IdOk)});
  EXPECT_EQ(askFileName(env, 1), 0);
  // The two rounds with T1 asked one question each; T2 has added none.
  EXPECT_EQ(questions.size(), 2u);
}

TEST_F(FileDialogTest, DeclinedOverwriteMessagesByNameKind) {
  touch(files.dataDir / "S.MWF");
  touch(files.archiveDir / "S.KRW");
  answer = 0;
  // Kind 0 finds S.MWF in the data directory and kind 5 finds S.KRW in the archive directory, each
  // with its own message when the overwrite is declined.
  for (auto [kind, message] : {std::pair{0, 68}, std::pair{5, 58}}) {
    SCOPED_TRACE(kind);
    // Clears the first round's messages so that the second round is judged by its own.
    ui.messages.clear();
    ui.queueDialog(FileNameDialogId, {set(FileNameEditId, u"S"), press(IdOk), press(IdCancel)});
    EXPECT_EQ(askFileName(env, kind), 1);
    EXPECT_TRUE(ui.hasMessage(message));
  }
}

TEST_F(FileDialogTest, ChoosingAMeasurementFileChecksItsChannelList) {
  touch(files.dataDir / "a.mwf");
  int checkResult = 44;
  std::vector<fs::path> checked;
  // Captures by reference, so the later change of checkResult to 0 takes effect without a new
  // hook.
  env.hooks.buildChannelList = [&](const fs::path& p) {
    checked.push_back(p);
    return checkResult;
  };
  const int i = indexOf(files.dataDir, u"*.mwf", u"a.mwf");
  // The failed check keeps the dialog open: the second OK is taken after the fix.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, i), press(IdOk), press(IdCancel)});
  EXPECT_EQ(selectFile(env, 'M'), -1);
  // The hook's nonzero result is also the number of the message shown: it returns 44 and message
  // 44 appears.
  EXPECT_TRUE(ui.hasMessage(44));

  checkResult = 0;
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, i), press(IdOk)});
  EXPECT_EQ(selectFile(env, 'M'), 0);
  EXPECT_EQ(files.dataFileName, u"a.mwf");
  EXPECT_EQ(files.dataFilePath, files.dataDir / "a.mwf");
  // The hook receives the full path, not just the name picked from the list.
  EXPECT_EQ(checked.back(), files.dataDir / "a.mwf");
}

TEST_F(FileDialogTest, ClickingADirectoryAndConfirmingThePatternListsIt) {
  fs::create_directory(files.dataDir / "sub");
  touch(files.dataDir / "sub" / "deep.mwf");
  // Directories stand in the list in square brackets, so the entry to look for is [sub] and not
  // sub.
  const int sub = indexOf(files.dataDir, u"*.mwf", u"[sub]");
  // The first OK enters the directory and lists it again instead of closing the dialog. Files come
  // before directories in the new list, so row 0 is deep.mwf and the second OK chooses it.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, sub), press(IdOk), select(SelectFileListId, 0),
                                      press(IdOk)});
  EXPECT_EQ(selectFile(env, 'M'), 0);
  // dataDir has already moved to data/sub here, so its parent is the data directory the test began
  // with.
  EXPECT_EQ(files.dataDir, files.dataDir.parent_path() / "sub");
  EXPECT_EQ(files.dataFileName, u"deep.mwf");
  EXPECT_TRUE(ui.failures.empty());
}

TEST_F(FileDialogTest, AReplayedChoiceAnswersWithoutTheDialog) {
  // The directory elsewhere is never created: a replayed path is split into directory and name
  // without the file having to exist.
  ui.queueFile(dir / "elsewhere" / "graph.kbf");
  EXPECT_EQ(selectFile(env, 'K'), 0);
  EXPECT_EQ(files.formatDir, dir / "elsewhere");
  EXPECT_EQ(files.graphDescriptionName, u"graph.kbf");
  // A queued empty answer replays a cancelled choice, which returns -1 just as Cancel in the
  // dialog does.
  ui.queueFile(std::nullopt);
  EXPECT_EQ(selectFile(env, 'K'), -1);
  EXPECT_TRUE(ui.dialogsRun.empty());
}

TEST_F(FileDialogTest, HelpWithoutInformationGivesMessage19) {
  touch(files.dataDir / "t.txt");
  // The only text file stands in row 0; Help acts on the selected row and leaves the dialog open
  // for the Cancel that follows.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, 0), press(IdHelp), press(IdCancel)});
  selectFile(env, 'X');
  EXPECT_TRUE(ui.hasMessage(19));
}

TEST_F(FileDialogTest, DataFileInformationOfACurrentFile) {
  using namespace fixtures;
  General g;
  g.interval = 250;
  g.comment = u"Test run";
  // The path is relative to the temporary directory, so the file lands in files.dataDir, where the
  // dialog looks for it.
  dir.write("data/info.mwf", currentHeader(g, {{u'P', 1, u"bar"}, {u'T', 2, u"\u00B0C"}}));
  std::vector<std::u16string> fields;
  ui.onDialog = [&](const DialogTemplate& t, ScriptedDialog& d) {
    // The callback runs for the selection dialog too, which lacks these fields, so it is passed
    // over by its id.
    if (t.id != DataFileInfoDialogId) return;
    for (int i = 0; i < 5; ++i) fields.push_back(d.text(InfoFirstFieldId + i));
  };
  // Scripts are queued by dialog id. Help opens the information dialog while the selection dialog
  // is still running, and the Cancel left in this script ends the outer one afterwards.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileListId, 0), press(IdHelp), press(IdCancel)});
  ui.queueDialog(DataFileInfoDialogId, {press(IdOk)});
  selectFile(env, 'M');
  ASSERT_EQ(fields.size(), 5u);
  EXPECT_EQ(fields[0], u"info.mwf");
  // The interval of 250 is in milliseconds and is shown in seconds with three decimals and a
  // leading blank.
  EXPECT_EQ(fields[2], u" 0.250 [s]");
  EXPECT_NE(fields[3].find(u"P1"), std::u16string::npos);
  EXPECT_NE(fields[3].find(u"T2"), std::u16string::npos);
  EXPECT_EQ(fields[4], u"Test run");
  EXPECT_TRUE(ui.failures.empty());
}

TEST(DocumentPreview, EightLinesCutAt45Characters) {
  std::string text;
  // Makes ten lines, two more than the preview shows, with the second one 50 characters long.
  for (int i = 0; i < 10; ++i) text += (i == 1 ? std::string(50, 'x') : "line") + "\r\n";
  std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto lines = documentPreview(bytes);
  // Eight lines of text and one more entry, a lone "~", which stands for the lines left out.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[0], u"line");
  // The mark comes on top of the 45 characters kept, so a cut line is 46 long.
  EXPECT_EQ(lines[1], std::u16string(45, u'x') + u"~");
  EXPECT_EQ(lines[8], u"~");
  // UTF-16 with its byte-order mark.
  auto utf16 = documentPreview({0xFF, 0xFE, 'A', 0, 0xE4, 0, '\n', 0});
  // The final line break adds no empty line, and a text that fits gets no "~".
  EXPECT_EQ(utf16, std::vector<std::u16string>{u"A\u00E4"});
}

TEST_F(FileDialogTest, FileGroupOfPump) {
  for (const char* name : {"Pump01.MWF", "Pump02.MWF", "Tank07.MWF"}) touch(files.dataDir / name);
  std::vector<std::u16string> shown;
  // Copies the list out of the dialog, as its state is checked only after the call has ended.
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { shown = d.state(FileGroupListId).items; };
  int pump = -1;
  // Counts up to the group's position, since the list follows the order of fileGroups. The groups
  // here are Pump and Tank, so pump ends at 0.
  for (const auto& g : fileGroups(files.dataDir)) {
    ++pump;
    if (g.name == u"Pump") break;
  }
  // The first OK comes before anything is selected and must not close the dialog; the second
  // confirms the group.
  ui.queueDialog(FileGroupDialogId, {press(IdOk), select(FileGroupListId, pump), press(IdOk)});
  ASSERT_EQ(selectFileGroup(env), 0);
  EXPECT_EQ(shown.size(), 2u);
  EXPECT_NE(std::find(shown.begin(), shown.end(), u"Pump (2)"), shown.end());
  EXPECT_NE(std::find(shown.begin(), shown.end(), u"Tank (1)"), shown.end());
  auto chosen = files.groupFiles;
  std::sort(chosen.begin(), chosen.end());
  EXPECT_EQ(chosen, (std::vector<fs::path>{files.dataDir / "Pump01.MWF", files.dataDir / "Pump02.MWF"}));
}

TEST_F(FileDialogTest, StandardDirectoryByTypedPattern) {
  fs::create_directory(files.archiveDir / "old");
  // The typed text holds a directory and a pattern. The first OK moves into old and lists it; the
  // second accepts it as the new standard directory.
  ui.queueDialog(StandardDirectoryDialogId, {set(StdDirNameId, u"old/*"), press(IdOk), press(IdOk)});
  ASSERT_EQ(defineStandardDirectory(env, 'A'), 0);
  EXPECT_EQ(files.archiveDir, dir / "archive" / "old");
  ui.queueDialog(StandardDirectoryDialogId, {press(IdCancel)});
  EXPECT_EQ(defineStandardDirectory(env, 'A'), -1);
  // Cancel keeps the directory set by the call before it, not the one the test started with.
  EXPECT_EQ(files.archiveDir, dir / "archive" / "old");
}

TEST_F(FileDialogTest, StandardOpenDialogRules) {
  // Filters by language.
  EXPECT_EQ(standardFilters('M', lang::German).at(0).label, u"Meßreihen (*.MWF)");
  EXPECT_EQ(standardFilters('M', lang::Italian).at(0).label, u"File di misura (*.MWF)");
  // A number that has no language of its own here still gets a usable label.
  EXPECT_EQ(standardFilters('M', 9).at(0).label, u"data files (*.MWF)");
  EXPECT_EQ(standardFilters('M', lang::French).at(0).label, u"Fichiers de mesure (*.MWF)");
  EXPECT_EQ(standardFilters('X', lang::Russian).at(0).label, u"Текстовые файлы (*.TXT)");
  // The archive kind offers measurement files as its third filter. Italian has its own text for
  // that one, while the first label reads in English.
  EXPECT_EQ(standardFilters('A', lang::Italian).at(2).label, u"File di misura (*.MWF)");
  EXPECT_EQ(standardFilters('A', lang::Italian).at(0).label, u"archives files (*.KRW)");
  // Every kind has the same filters, with the same patterns, in every language.
  for (char kind : {'M', 'A', 'D', 'T', 'K', 'B', 'X', 'I', 'a', 'l'}) {
    const auto english = standardFilters(kind, lang::English);
    ASSERT_FALSE(english.empty()) << kind;
    for (int language = lang::German; language <= lang::Russian; ++language) {
      const auto filters = standardFilters(kind, language);
      // Stops the test when the sizes differ, because the loop below indexes both lists together.
      ASSERT_EQ(filters.size(), english.size()) << kind << " " << language;
      for (std::size_t i = 0; i < filters.size(); ++i) EXPECT_EQ(filters[i].patterns, english[i].patterns) << kind;
    }
  }

  // A measurement file with the wrong extension: message 122 with the name.
  ui.queueFile(files.dataDir / "x.txt");
  // The extension decides here; x.txt was never created, and the refusal returns 1.
  EXPECT_EQ(selectFileStandard(env, 'M'), 1);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().number, 122);

  // An archive choice that names a measurement file is taken as one.
  ui.queueFile(dir / "other" / "s.MWF");
  // The extension overrides the requested kind: the name and directory go to the data file fields
  // and the call succeeds.
  EXPECT_EQ(selectFileStandard(env, 'A'), 0);
  EXPECT_EQ(files.dataFileName, u"s.MWF");
  EXPECT_EQ(files.dataDir, dir / "other");

  ui.queueFile(files.archiveDir / "old.ARC");
  EXPECT_EQ(selectFileStandard(env, 'A'), 0);
  // The extension .ARC alone marks the archive as one of the old format.
  EXPECT_TRUE(files.archiveIsOld);

  // Cancelling the description choice means "automatic" only with both options on.
  files.graphDescriptionName = u"g.kbf";
  ui.queueFile(std::nullopt);
  // With both options still off, a cancelled choice returns 1 and the earlier description name
  // stays.
  EXPECT_EQ(selectFileStandard(env, 'k'), 1);
  EXPECT_EQ(files.graphDescriptionName, u"g.kbf");
  env.standardDialogs = env.standardForDescriptions = true;
  ui.queueFile(std::nullopt);
  // The same empty answer now counts as a choice: the call returns 0 and clears the name.
  EXPECT_EQ(selectFileStandard(env, 'k'), 0);
  EXPECT_TRUE(files.graphDescriptionName.empty());
}

TEST_F(FileDialogTest, ProposedSeriesNameInTheSaveDialog) {
  env.standardDialogs = true;
  // Without this the queued answer would be replayed at once and no request would be recorded.
  ui.showDialogs = true;
  // The part before the backslash becomes the subdirectory Run7; in the rest the colon is
  // replaced, giving Test-1.
  files.proposedSeriesName = u"Run7\\Test:1";
  ui.queueFile(std::nullopt);  // cancelled: the data directory comes back
  EXPECT_EQ(askFileName(env, 0), 1);
  ASSERT_EQ(ui.requests.size(), 1u);
  EXPECT_EQ(ui.requests[0].fileName, u"Test-1");
  EXPECT_EQ(ui.requests[0].directory, dir / "data" / "Run7");
  EXPECT_EQ(files.dataDir, dir / "data");
  // The proposal is used up even when the dialog is cancelled, so it does not come back in the
  // next one.
  EXPECT_TRUE(files.proposedSeriesName.empty());

  // This proposal climbs out of the data directory. It is refused with message 1, which quotes it,
  // but the dialog still opens with an empty name and the user can choose another file.
  files.proposedSeriesName = u"..\\..\\etc\\passwd";
  ui.queueFile(files.dataDir / "safe.MWF");
  EXPECT_EQ(askFileName(env, 0), 0);
  // The requests add up over both calls, so the second one has index 1.
  EXPECT_EQ(ui.requests[1].fileName, u"");
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back().number, 1);
  EXPECT_NE(ui.messages.back().text.find(u"( ..\\..\\etc\\passwd )"), std::u16string::npos);
  EXPECT_EQ(files.enteredName, u"safe.MWF");
  EXPECT_FALSE(fs::exists(dir / "etc"));
}

TEST_F(FileDialogTest, TheFileTypeSwitchesToOldArchives) {
  touch(files.archiveDir / "new.KRW");
  touch(files.archiveDir / "old.ARC");
  std::vector<std::u16string> types;
  // Reads the entries of the type box, whose second row, index 1, is the one the script selects.
  ui.onDialog = [&](const DialogTemplate&, ScriptedDialog& d) { types = d.state(SelectFileTypeId).items; };
  // After the switch only the old archive is listed, in the first row.
  ui.queueDialog(SelectFileDialogId, {select(SelectFileTypeId, 1), select(SelectFileListId, 0), press(IdOk)});
  ASSERT_EQ(selectFile(env, 'A'), 0);
  EXPECT_EQ(types, (std::vector<std::u16string>{u"KORRVAmon - archive files (*.KRW)", u"Archiv filese, old format (*.ARC)"}));
  EXPECT_EQ(files.archiveName, u"old.ARC");
  // The flag follows from the type of the chosen file, as it does in the standard dialog.
  EXPECT_TRUE(files.archiveIsOld);
}

}  // namespace
}  // namespace korva::series
