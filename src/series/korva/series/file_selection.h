// Choosing files: the current directories and names every choice leaves its result in,
// the kind tables, directory listings with their kind filters, file groups, extension
// checks and the directories a proposed series name asks for.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/series/series_header.h"

namespace korva::series {

// The current directories and names, held for every part of the program.
struct FileSelection {
  std::filesystem::path dataDir;
  std::u16string dataFileName;  // with extension
  std::filesystem::path dataFilePath;
  std::u16string annotationName;

  std::filesystem::path formatDir;
  std::u16string graphDescriptionName;  // empty: automatic description
  std::filesystem::path graphDescriptionPath;
  std::u16string documentName;
  std::filesystem::path documentPath;

  std::filesystem::path tableDir;  // starts as the format directory
  std::u16string tableDescriptionName;
  std::filesystem::path tableDescriptionPath;

  std::filesystem::path archiveDir;
  std::u16string archiveName;
  std::filesystem::path archivePath;
  bool archiveIsOld = false;  // ARC instead of KRW

  std::filesystem::path bitmapDir;  // empty: the current directory
  std::u16string pictureName;
  std::filesystem::path picturePath;

  // The text last confirmed in the name dialog.
  std::u16string enteredName;
  // A series name the instrument proposed for the next save; cleared once used.
  std::u16string proposedSeriesName;
  // Set when the proposal moved the data directory; restored if the save is cancelled.
  std::optional<std::filesystem::path> dataDirBeforeProposal;

  // The chosen file group, at most 100 paths.
  std::vector<std::filesystem::path> groupFiles;
};

constexpr std::size_t MaxGroupFiles = 100;
constexpr std::size_t MaxGroups = 300;

// The kinds of the own "Select file" dialog.
struct FileKindInfo {
  char kind = 'M';
  std::u16string pattern;                 // "*.mwf"
  std::vector<int> typeNames;             // FileTypeNames indices shown in "File type:"
  bool captionFromQuestions = false;      // caption block: QuestionTexts, else FileLabels
  int captionIndex = 1;
  int dialogId = 150;
};
// nullopt for a kind without an entry (which keeps directory, pattern and caption as they were).
std::optional<FileKindInfo> fileKindInfo(char kind);
// The directory a kind starts in (its current directory).
std::filesystem::path& kindDirectory(FileSelection& files, char kind);

// A directory listing as the own dialogs show it: the matching files, then the
// subdirectories in brackets, then the places to change to ("/", the home directory,
// mounted media) as "[-path-]".
struct DirectoryListing {
  std::filesystem::path directory;
  std::vector<std::u16string> entries;
  bool ok = false;  // false: the directory could not be read
};
DirectoryListing listDirectory(const std::filesystem::path& dir, std::u16string_view pattern, bool withFiles = true);
// The places offered besides the subdirectories.
std::vector<std::filesystem::path> placesToChangeTo();
// "*" and "?" wildcards, ASCII letters compared without case.
bool matchesPattern(std::u16string_view name, std::u16string_view pattern);

enum class EntryKind { File, Directory, Place };
EntryKind entryKind(std::u16string_view entry);
// The directory a "[sub]" or "[-place-]" entry leads to.
std::filesystem::path entryDirectory(const std::filesystem::path& current, std::u16string_view entry);
// 6 × the longest entry (at least 20 characters) + 20 pixels.
int listColumnWidth(const std::vector<std::u16string>& entries);

// What the reader says of a measurement file: openSeries' result and the layout it found.
struct SeriesExamination {
  int result = 0;
  Layout layout = Layout::Current;
};
SeriesExamination examineSeries(const std::filesystem::path& file);
// Not a measurement file at all: never one of the old files the converter lists.
constexpr int NotASeriesMessage = 77;

struct KindFilterChecks {
  // 'k' and 't': the description fits the current measurement file.
  std::function<bool(char kind, const std::filesystem::path&)> descriptionFits;
};
// Keeps the entries the kind asks for ('m': oldest layout or unreadable, '5': the DOS
// layouts, 'k'/'t': fitting descriptions; other kinds keep everything). Examination stops
// at the first entry without the pattern's extension (the directories).
void filterByKind(char kind, const std::filesystem::path& dir, std::u16string_view pattern,
                  std::vector<std::u16string>& entries, const KindFilterChecks& checks);

// "Name (count)" groups of the measurement files of a directory: the name without its
// extension and the two characters before it.
struct FileGroup {
  std::u16string name;
  int count = 0;
};
std::vector<FileGroup> fileGroups(const std::filesystem::path& dir);
// The files name + two characters + ".mwf" of the directory, in directory order, at most 100.
std::vector<std::filesystem::path> groupMembers(const std::filesystem::path& dir, std::u16string_view group);

// 0 accepted, 1 refused (callers show message 122 with the name).
int checkFileKind(int kind, std::u16string_view name);

// A series name the instrument proposed is outside input: it may name directories below
// the data directory and nothing else. 0, or message 1 for a name that leaves the data
// directory (absolute, drive prefix, ".." component); the directories it names are
// created and become the data directory, and the proposal keeps its last component.
int createSeriesDirectories(FileSelection& files);
// The save dialog's initial name made of the proposal: "/", "\", ":" and "." become "-".
std::u16string proposalFileName(std::u16string_view proposal);

}  // namespace korva::series
