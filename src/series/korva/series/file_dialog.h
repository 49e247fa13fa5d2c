// The file dialogs: the own "Select file" (150, 151) with its information dialogs, the
// standard open and save dialogs, "Define filename" (172), "Select a group of files" (260)
// and "Define standard directory" (192).
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/series/file_selection.h"
#include "korva/user_interface.h"

namespace korva::series {

enum : int {
  SelectFileDialogId = 150,
  SelectFileAutoDialogId = 151,
  DataFileInfoDialogId = 191,
  DocumentInfoDialogId = 155,
  ContentsInfoDialogId = 161,
  GraphDescriptionInfoDialogId = 160,
  TableDescriptionInfoDialogId = 159,
  FileNameDialogId = 172,
  FileGroupDialogId = 260,
  StandardDirectoryDialogId = 192,

  // "Select file"
  SelectFileNameLabelId = 1660, SelectFileNameId = 1661, SelectFileDirLabelId = 1662, SelectFileDirId = 1663,
  SelectFileListId = 1664, SelectFileTypeLabelId = 1665, SelectFileTypeId = 1666, SelectFileDeleteId = 1667,
  SelectFileAutoId = 1668,
  // the information dialogs: their labels from 1700, their fields from 1720
  InfoFirstLabelId = 1700, InfoFirstFieldId = 1720,
  // "Define filename"
  FileNameLabelId = 1690, FileNameEditId = 1691,
  // "Select a group of files"
  FileGroupDirLabelId = 1692, FileGroupDirId = 1693, FileGroupListId = 1694,
  // "Define standard directory"
  StdDirNameId = 1695, StdDirLabelId = 1696, StdDirId = 1697, StdDirListId = 1698,
};

const DialogTemplate& selectFileTemplate(int dialogId);  // 150 or 151
const DialogTemplate& fileNameTemplate();
const DialogTemplate& fileGroupTemplate();
const DialogTemplate& standardDirectoryTemplate();
// 191, 155, 161, 160 or 159
const DialogTemplate& informationTemplate(int dialogId);

// What "Data file information" shows of a measurement file.
struct DataFileInformation {
  std::u16string fileName, from, scanningRate, variables, information;
};
// 0, or the message of the failure to open the file. `oldLayoutNotice` is shown as the
// information of a file in the oldest layout.
int dataFileInformation(const std::filesystem::path& file, std::u16string_view oldLayoutNotice,
                        DataFileInformation& info);
// What the description dialogs show.
struct DescriptionSummary {
  std::u16string title;
  std::u16string xFormula;  // graph descriptions only
  std::array<std::u16string, 12> formulas;
};

// What the file choice needs from the readers above and beside it.
struct FileChoiceHooks {
  // YesNoQuestion of the workspace: 0 no, 1 yes, -1 cancelled.
  std::function<int(std::u16string_view question, int defaultAnswer)> yesNo;
  KindFilterChecks filters;
  // BuildChannelList: 0, or the message number.
  std::function<int(const std::filesystem::path&)> buildChannelList;
  std::function<bool(const std::filesystem::path&, DescriptionSummary&)> readGraphDescription;
  std::function<bool(const std::filesystem::path&, DescriptionSummary&)> readTableDescription;
  // The annotation text as the information file reader loads it.
  std::function<std::optional<std::u16string>(const std::filesystem::path&)> loadAnnotation;
};

struct FileChoiceEnv {
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  FileSelection& files;
  FileChoiceHooks hooks;
  std::filesystem::path layoutDir;       // where user layouts are saved
  bool standardDialogs = false;          // "Use standard file- menus?"
  bool standardForDescriptions = false;  // "The same way for KBF/TBF- files?"
};

// The own dialog: 0 chosen, -1 cancelled.
int selectFile(FileChoiceEnv& env, char kind);
// The standard open dialog: 0 chosen, 1 cancelled.
int selectFileStandard(FileChoiceEnv& env, char kind);
// 0 confirmed (the text is left in files.enteredName), 1 cancelled.
int askFileName(FileChoiceEnv& env, int nameKind);
// 0 chosen (files.groupFiles filled), -1 cancelled.
int selectFileGroup(FileChoiceEnv& env);
// 'M' data, 'K' format, 'A' archive directory: 0 set, -1 cancelled.
int defineStandardDirectory(FileChoiceEnv& env, char kind);

// The platform dialogs' filters by kind and language.
std::vector<FileFilter> standardFilters(char kind, int language);

// "Help" of the own dialog for the file dir/name of the kind; shows message 19 when the
// kind has no information.
void showFileInformation(FileChoiceEnv& env, char kind, const std::filesystem::path& file);

// The lines "Document" shows: at most 8 of the first 3000 bytes, each cut at 45 characters
// with "~", and a ninth "~" when more text follows.
std::vector<std::u16string> documentPreview(const std::vector<std::uint8_t>& bytes);

}  // namespace korva::series
