/*
 * Tests the functions behind the file dialogs without any dialog: grouping files by name, checking
 * extensions, listing and filtering directories, and turning a proposed series name into
 * subdirectories. They work on real files in a temporary directory. Listing and filtering go
 * together, since the filter takes the entries of a listing and drops those that do not fit the
 * kind.
 */
#include "korva/series/file_selection.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "korva/files.h"
#include "series_fixtures.h"

namespace korva::series {
namespace {

namespace fs = std::filesystem;

void touch(const fs::path& p) { ASSERT_TRUE(atomicReplace(p, std::vector<std::uint8_t>{1})); }

TEST(FileGroups, GroupsByTheNameBeforeTheTwoLastCharacters) {
  test::TempDir dir;
  // Pump1 loses its last two characters and falls into group Pum, not Pump. AB leaves an empty
  // name, .MWF is too short to form a group, and Pump03.TXT has the wrong extension.
  for (const char* name : {"Pump01.MWF", "Pump02.MWF", "Tank07.MWF", "Pump1.MWF", "AB.mwf", ".MWF", "Pump03.TXT"})
    touch(dir / name);
  std::vector<FileGroup> groups = fileGroups(dir.path());
  // Sorted here by name so that the checks below can use fixed positions.
  std::sort(groups.begin(), groups.end(), [](const FileGroup& a, const FileGroup& b) { return a.name < b.name; });
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_EQ(groups[0].name, u"");  // two characters before the extension
  EXPECT_EQ(groups[1].name, u"Pum");
  EXPECT_EQ(groups[2].name, u"Pump");
  EXPECT_EQ(groups[2].count, 2);
  EXPECT_EQ(groups[3].name, u"Tank");
  EXPECT_EQ(groups[3].count, 1);

  std::vector<fs::path> members = groupMembers(dir.path(), u"Pump");
  std::sort(members.begin(), members.end());
  EXPECT_EQ(members, (std::vector<fs::path>{dir / "Pump01.MWF", dir / "Pump02.MWF"}));
}

TEST(FileGroups, GroupsAndTheirPagesFollowTheNames) {
  test::TempDir dir;
  // Made out of order: the directory's own order must not decide the pages of a group.
  for (const char* name : {"Bb01.mwf", "Aa03.mwf", "Aa01.mwf", "Aa02.mwf"}) touch(dir / name);
  std::vector<std::u16string> listed;
  for (const auto& g : fileGroups(dir.path())) listed.push_back(g.name);
  EXPECT_EQ(listed, (std::vector<std::u16string>{u"Aa", u"Bb"}));
  // The members come sorted too, compared here without sorting them first.
  EXPECT_EQ(groupMembers(dir.path(), u"Aa"), (std::vector<fs::path>{dir / "Aa01.mwf", dir / "Aa02.mwf", dir / "Aa03.mwf"}));
}

TEST(CheckFileKind, AcceptsTheKindsExtensionsOnly) {
  // Extensions pass in all capitals or all small letters, but a mix such as Mwf is refused. Kind 5
  // takes both archive formats, and kind X does not look at the name.
  struct Case {
    int kind;
    std::u16string name;
    int result;
  } cases[] = {
      {0, u"a.MWF", 0}, {0, u"a.mwf", 0}, {0, u"a.Mwf", 1}, {0, u"a.txt", 1},
      {1, u"b.txt", 0}, {1, u"b.mwf", 1},
      {5, u"c.arc", 0}, {5, u"c.KRW", 0}, {5, u"c.krl", 1},
      {'D', u"d.KRD", 0}, {'K', u"k.kbf", 0}, {'K', u"k.tbf", 1}, {'T', u"t.TBF", 0},
      {'X', u"anything", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name.begin(), c.name.end()));
    EXPECT_EQ(checkFileKind(c.kind, c.name), c.result);
  }
}

TEST(DirectoryListing, FilesThenSubdirectoriesThenPlacesWithoutChangingTheWorkingDirectory) {
  test::TempDir dir;
  touch(dir / "a.mwf");
  touch(dir / "B.MWF");
  touch(dir / "c.txt");
  fs::create_directory(dir / "sub");
  const fs::path before = fs::current_path();
  DirectoryListing l = listDirectory(dir.path(), u"*.mwf");
  EXPECT_EQ(fs::current_path(), before);
  ASSERT_TRUE(l.ok);
  // More places may follow the root on some systems, so only the first five entries are fixed.
  ASSERT_GE(l.entries.size(), 5u);
  // Just the two files are sorted, as their order is left open; capitals come first, so B.MWF
  // precedes a.mwf.
  std::vector<std::u16string> files(l.entries.begin(), l.entries.begin() + 2);
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::u16string>{u"B.MWF", u"a.mwf"}));
  EXPECT_EQ(l.entries[2], u"[..]");
  EXPECT_EQ(l.entries[3], u"[sub]");
  EXPECT_EQ(l.entries[4], u"[-/-]");
  EXPECT_EQ(entryKind(l.entries[3]), EntryKind::Directory);
  EXPECT_EQ(entryDirectory(dir.path(), u"[sub]"), dir / "sub");
  EXPECT_EQ(entryDirectory(dir.path(), u"[..]"), dir.path().parent_path());
  EXPECT_EQ(entryDirectory(dir.path(), u"[-/-]"), fs::path("/"));

  EXPECT_FALSE(listDirectory(dir / "missing", u"*").ok);
}

TEST(DirectoryListing, ColumnWidthFollowsTheLongestEntry) {
  // Each character takes 6 units and the margin 20, with at least 20 characters counted: five
  // letters still give 140, while 31 give 206.
  EXPECT_EQ(listColumnWidth({u"a.mwf"}), 6 * 20 + 20);
  EXPECT_EQ(listColumnWidth({u"a.mwf", std::u16string(31, u'x')}), 6 * 31 + 20);
}

TEST(DirectoryListing, PatternsIgnoreTheCaseOfLetters) {
  struct Case {
    std::u16string name, pattern;
    bool match;
  } cases[] = {
      {u"X.KRW", u"*.krw", true}, {u"x.krw.bak", u"*.krw", false}, {u"Pump01.mwf", u"Pump??.mwf", true},
      {u"Pump1.mwf", u"Pump??.mwf", false}, {u"a", u"*", true}, {u"", u"*.mwf", false},
  };
  for (const auto& c : cases) EXPECT_EQ(matchesPattern(c.name, c.pattern), c.match);
}

TEST(KindFilter, OldFormatListsOldestLayoutAndUnreadableFilesOnly) {
  using namespace fixtures;
  test::TempDir dir;
  const std::vector<Channel> ch{{u'P', 1}};
  dir.write("oldest.mwf", oldestHeader(100, ch));
  dir.write("current.mwf", currentHeader({}, ch));
  dir.write("dos5.mwf", dos5Header({}, ch));
  // One byte is too little for a header, so this file exists but cannot be read as a series.
  dir.write("broken.mwf", test::Bytes().u8(0x60));  // header cannot be read
  General tooMany;
  tooMany.channelCount = 30;
  dir.write("toomany.mwf", currentHeader(tooMany, ch));  // channel count outside 1-24: not a series at all
  // [sub] is never created on disk; bracketed entries pass through the filter without being
  // opened.
  const std::vector<std::u16string> all = {u"oldest.mwf", u"current.mwf", u"dos5.mwf", u"broken.mwf",
                                           u"toomany.mwf", u"[sub]"};
  struct Case {
    char kind;
    std::vector<std::u16string> kept;
  } cases[] = {
      {'m', {u"oldest.mwf", u"broken.mwf", u"[sub]"}},
      {'5', {u"oldest.mwf", u"dos5.mwf", u"[sub]"}},
      {'M', all},
  };
  // Kind m keeps the unreadable file, while kind 5 drops it. The readable header with 30 channels
  // is dropped by both, and kind M filters nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    std::vector<std::u16string> entries = all;
    filterByKind(c.kind, dir.path(), u"*.mwf", entries, {});
    EXPECT_EQ(entries, c.kept);
  }
}

TEST(KindFilter, DescriptionsStayWhenTheyFit) {
  std::vector<std::u16string> entries = {u"fits.kbf", u"other.kbf", u"[..]"};
  KindFilterChecks checks;
  // The filter asks this check for files only: [..] would be answered with no, yet it stays. The
  // directory need not exist, as the check looks at the path alone.
  checks.descriptionFits = [](char kind, const fs::path& p) { return kind == 'k' && p.filename() == "fits.kbf"; };
  filterByKind('k', "/data", u"*.kbf", entries, checks);
  EXPECT_EQ(entries, (std::vector<std::u16string>{u"fits.kbf", u"[..]"}));
}

TEST(SeriesDirectories, AProposalCreatesDirectoriesBelowTheDataDirectoryOnly) {
  test::TempDir dir;
  FileSelection files;
  files.dataDir = dir.path();
  files.proposedSeriesName = u"Run7\\Test:1";
  ASSERT_EQ(createSeriesDirectories(files), 0);
  EXPECT_TRUE(fs::is_directory(dir / "Run7"));
  EXPECT_EQ(files.dataDir, dir / "Run7");
  // The directory part has been taken off the proposal and moved into dataDir; the colon is
  // replaced only later by proposalFileName.
  EXPECT_EQ(files.proposedSeriesName, u"Test:1");
  EXPECT_EQ(files.dataDirBeforeProposal, dir.path());
  EXPECT_EQ(proposalFileName(files.proposedSeriesName), u"Test-1");

  // Colons inside a directory name are kept out of the file system as "-".
  files.dataDir = dir.path();
  // Slash and backslash both separate directories: ab:c becomes ab-c, d lies below it, and name is
  // left as the file name.
  files.proposedSeriesName = u"ab:c/d\\name";
  ASSERT_EQ(createSeriesDirectories(files), 0);
  EXPECT_EQ(files.dataDir, dir / "ab-c" / "d");

  // A plain name changes nothing.
  files.dataDir = dir.path();
  files.proposedSeriesName = u"Plain.mwf";
  EXPECT_EQ(createSeriesDirectories(files), 0);
  EXPECT_EQ(files.dataDir, dir.path());
  // The dot is replaced as well, so an extension in the proposal does not survive as one.
  EXPECT_EQ(proposalFileName(u"Plain.mwf"), u"Plain-mwf");
}

TEST(SeriesDirectories, ProposalsThatLeaveTheDataDirectoryAreRefused) {
  // Covers parent steps, drive letters with and without a backslash, and absolute paths. Even
  // a/../b is refused, although it would end inside the data directory.
  for (const std::u16string proposal : {u"..\\evil\\x", u"C:\\Windows\\x", u"c:name", u"\\abs\\x", u"/etc/x",
                                        u"a\\..\\..\\x", u"a/../b"}) {
    SCOPED_TRACE(std::string(proposal.begin(), proposal.end()));
    test::TempDir dir;
    FileSelection files;
    // The data directory lies one level down, so a step out of it would still end in the temporary
    // directory.
    files.dataDir = dir / "data";
    fs::create_directory(files.dataDir);
    files.proposedSeriesName = proposal;
    EXPECT_EQ(createSeriesDirectories(files), 1);
    EXPECT_EQ(files.dataDir, dir / "data");
    // The proposal is judged as a whole before anything is created: a\..\..\x starts with a valid
    // name, yet no directory a is left behind.
    EXPECT_TRUE(fs::is_empty(dir / "data"));
    EXPECT_FALSE(files.dataDirBeforeProposal.has_value());
  }
}

}  // namespace
}  // namespace korva::series
