/*
 * Runs the dialogs that choose files, names, groups and directories, and stores the results in the
 * FileSelection of the environment. A one-character kind selects pattern, filters, directory and
 * target fields, and takeChosenFile is the common end of the open dialogs. Names and files can be
 * chosen in the program's own dialogs or in the standard ones of the user interface, and a
 * replayed answer takes the place of either. Most functions return 0 for a completed choice; the
 * value for a cancelled one differs between them, so callers should compare with 0.
 */
#include "korva/series/file_dialog.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "korva/directories.h"
#include "korva/files.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::series {

namespace fs = std::filesystem;
using lang::Block;

namespace {

// Indexes into the language's QuestionTexts block.
enum QuestionText : int {
  QFileExists = 3,
  QOldLayoutNotice = 6,
  QDataDirectory = 7,
  QArchiveDirectory = 17,
  QFormatDirectory = 18,
  QDeleteFile = 22,
};

constexpr int InfoFieldBase = InfoFirstFieldId;
constexpr int LayoutNameLabelId = 1688, DescriptionNameLabelId = 1689;

std::u16string text(const FileChoiceEnv& env, Block block, int index) {
  return std::u16string(env.language.text(block, index));
}

void showError(FileChoiceEnv& env, int number, std::u16string_view extra = {}) {
  lang::showError(env.ui, env.language, env.messages, number, extra);
}

// Without a yes/no hook the answer is -1, which the callers here treat neither as yes nor as no.
int ask(FileChoiceEnv& env, std::u16string_view question, int defaultAnswer) {
  return env.hooks.yesNo ? env.hooks.yesNo(question, defaultAnswer) : -1;
}

bool contains(std::u16string_view s, std::u16string_view part) { return s.find(part) != std::u16string_view::npos; }

// Adds the closing slash only where it is missing: "/data" becomes "/data/" and "/" stays. An
// empty path becomes "/".
std::u16string dirText(const fs::path& dir) {
  std::u16string t = dir.u16string();
  if (t.empty() || t.back() != u'/') t.push_back(u'/');
  return t;
}

// The directory a kind starts in, or the current directory when it has none yet.
fs::path startDirectory(FileSelection& files, char kind) {
  // A failure to read the current directory gives an empty path and no exception, since the error
  // code overload is used.
  fs::path dir = kindDirectory(files, kind);
  if (dir.empty()) {
    std::error_code ec;
    dir = fs::current_path(ec);
  }
  return dir;
}

// A "*" text typed into a name field: a pattern, optionally with a directory before it.
void splitPattern(const fs::path& current, std::u16string_view typed, fs::path& dir, std::u16string& pattern) {
  fs::path p{std::u16string(typed)};
  pattern = p.filename().u16string();
  dir = p.has_parent_path() ? (p.is_absolute() ? p.parent_path() : current / p.parent_path()) : current;
  dir = dir.lexically_normal();
  // Removes a trailing slash, but leaves the root directory as it is.
  if (dir.u16string().size() > 1 && dir.u16string().back() == u'/') dir = dir.parent_path();
}

// Stores a chosen file of the kind into the current names; for measurement files the
// channel list is checked first (0, or its message).
int takeChosenFile(FileChoiceEnv& env, char kind, const fs::path& dir, const std::u16string& name) {
  // Each kind has its own set of fields for directory, name and full path. The result is 0 or a
  // message number that the caller shows.
  FileSelection& f = env.files;
  const fs::path path = dir / fs::path(name);
  switch (kind) {
    case 'M': case 'm': case '5': {
      // The names are set before the hook runs, so it can already find the new file in the
      // selection. Without a hook the file is accepted unchecked.
      f.dataDir = dir, f.dataFileName = name, f.dataFilePath = path;
      return env.hooks.buildChannelList ? env.hooks.buildChannelList(path) : 0;
    }
    case 'X': f.dataDir = dir, f.dataFileName = name, f.dataFilePath = path; return 0;
    // Listing no longer moves the working directory, so the name keeps its directory.
    case 'I': f.annotationName = path.u16string(); return 0;
    case 'A': f.archiveDir = dir, f.archiveName = name, f.archivePath = path; return 0;
    case 'B': f.bitmapDir = dir, f.pictureName = name, f.picturePath = path; return 0;
    case 'D': f.formatDir = dir, f.documentName = name, f.documentPath = path; return 0;
    case 'K': case 'k': f.formatDir = dir, f.graphDescriptionName = name, f.graphDescriptionPath = path; return 0;
    case 'T': case 't': f.tableDir = dir, f.tableDescriptionName = name, f.tableDescriptionPath = path; return 0;
    // Other kinds are stored like a measurement file, but without the channel list check.
    default: f.dataDir = dir, f.dataFileName = name, f.dataFilePath = path; return 0;
  }
}

// A replayed journey answers the choice: nullopt when nothing is replayed.
std::optional<std::optional<fs::path>> replayed(FileChoiceEnv& env) { return env.ui.replayedFileChoice(); }

DialogTemplate makeSelectFileTemplate(int id) {
  DialogTemplate t{id, u"Select file", {260, 170}, {}};
  t.controls = {
      {SelectFileNameLabelId, ControlKind::Label, u"Filename:", {7, 7, 60, 17}},
      {SelectFileNameId, ControlKind::Edit, u"", {7, 18, 150, 30}},
      {SelectFileDirLabelId, ControlKind::Label, u"Directory:", {7, 34, 60, 44}},
      {SelectFileDirId, ControlKind::Label, u"", {62, 34, 253, 44}},
      {SelectFileListId, ControlKind::ListBox, u"", {7, 48, 150, 140}},
      {IdOk, ControlKind::DefaultButton, u"OK", {160, 18, 210, 32}},
      {IdCancel, ControlKind::Button, u"Cancel", {160, 36, 210, 50}},
      {SelectFileDeleteId, ControlKind::Button, u"Delete", {160, 54, 210, 68}},
      {IdHelp, ControlKind::Button, u"Help", {160, 72, 210, 86}},
  };
  // The two dialogs share their upper part. The automatic one ends in a check box, the other in
  // the list of file types.
  if (id == SelectFileAutoDialogId) {
    t.controls.push_back(
        {SelectFileAutoId, ControlKind::CheckBox, u"Automatic generation of graphic/table", {7, 146, 250, 158}});
  } else {
    t.controls.push_back({SelectFileTypeLabelId, ControlKind::Label, u"File type:", {7, 144, 60, 154}});
    t.controls.push_back({SelectFileTypeId, ControlKind::DropDownList, u"", {62, 142, 250, 200}});
  }
  return t;
}

// Drives the file selection dialog. The edit field holds either a file name or a pattern with "*",
// and OK acts on whichever it finds. pattern_ and dir_ describe the list on display and are used
// again for each new listing.
class SelectFileProcedure final : public DialogProcedure {
 public:
  SelectFileProcedure(FileChoiceEnv& env, char kind) : env_(env), kind_(kind) {
    auto info = fileKindInfo(kind);
    // An unknown kind gets the pattern "*" and no type names, and known_ keeps the template's own
    // caption in place.
    info_ = info.value_or(FileKindInfo{kind, u"*", {}, false, 0, 150});
    known_ = info.has_value();
    pattern_ = info_.pattern;
  }

  void onInit(DialogContext& ctx) override {
    if (known_)
      ctx.setCaption(env_.language.text(info_.captionFromQuestions ? Block::QuestionTexts : Block::FileLabels,
                                        info_.captionIndex));
    ctx.setText(SelectFileNameId, pattern_);
    // The type list exists only in this variant of the dialog, and its first type is preselected
    // to go with the initial pattern.
    if (info_.dialogId == SelectFileDialogId) {
      for (int index : info_.typeNames) ctx.listAdd(SelectFileTypeId, env_.language.text(Block::FileTypeNames, index));
      if (!info_.typeNames.empty()) ctx.listSelect(SelectFileTypeId, 0);
    }
    fs::path start = startDirectory(env_.files, kind_);
    // If the start directory cannot be listed, the home directory is tried.
    if (!list(ctx, start)) list(ctx, homeDirectory());
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    // The notifications of the two lists are handled first, because everything below the Clicked
    // test concerns buttons.
    if (control == SelectFileListId && notify == Notify::SelectionChanged) return clickEntry(ctx);
    if (control == SelectFileListId && notify == Notify::DoubleClicked) return doubleClickEntry(ctx);
    if (control == SelectFileTypeId && notify == Notify::SelectionChanged) return typeChanged(ctx);
    if (notify != Notify::Clicked) return;
    switch (control) {
      case SelectFileDeleteId: deleteSelected(ctx); break;
      case IdHelp: help(ctx); break;
      case IdOk: ok(ctx); break;
      case IdCancel: ctx.end(IdCancel); break;
      default: break;
    }
  }

  const fs::path& directory() const { return dir_; }
  int columnWidth() const { return columnWidth_; }

 private:
  // Changes the directory and the displayed list only after the listing has succeeded. On false
  // the dialog still shows the previous directory, and callers can fall back or restore the
  // pattern.
  bool list(DialogContext& ctx, const fs::path& dir) {
    DirectoryListing listing = listDirectory(dir, pattern_);
    if (!listing.ok) return false;
    dir_ = dir;
    // The listed names are already the long names on this system.
    filterByKind(kind_, dir_, pattern_, listing.entries, env_.hooks.filters);
    ctx.listClear(SelectFileListId);
    for (const auto& e : listing.entries) ctx.listAdd(SelectFileListId, e);
    // Measured after filtering, so the width fits the entries that are really shown.
    columnWidth_ = listColumnWidth(listing.entries);
    ctx.setText(SelectFileDirId, dirText(dir_));
    return true;
  }

  // Returns an empty text when nothing is selected, which the callers use as the sign to do
  // nothing.
  std::u16string selectedEntry(DialogContext& ctx) const {
    int sel = ctx.listSelection(SelectFileListId);
    return sel < 0 ? std::u16string() : ctx.listText(SelectFileListId, sel);
  }

  void clickEntry(DialogContext& ctx) {
    std::u16string entry = selectedEntry(ctx);
    if (entry.empty()) return;
    if (entryKind(entry) == EntryKind::File) ctx.setText(SelectFileNameId, entry);
    else ctx.setText(SelectFileNameId, dirText(entryDirectory(dir_, entry)) + pattern_);
  }

  // For a file this acts like OK, which takes the name from the edit field and not from the list,
  // so it relies on clickEntry having put the entry there. Other entries are opened at once.
  void doubleClickEntry(DialogContext& ctx) {
    std::u16string entry = selectedEntry(ctx);
    if (entry.empty()) return;
    if (entryKind(entry) == EntryKind::File) return ok(ctx);
    if (list(ctx, entryDirectory(dir_, entry))) ctx.setText(SelectFileNameId, pattern_);
  }

  void typeChanged(DialogContext& ctx) {
    const int sel = ctx.listSelection(SelectFileTypeId);
    std::u16string pattern = pattern_;
    if (kind_ == 'A') {
      pattern = sel == 1 ? u"*.ARC" : u"*.KRW";
      // Set before the comparison of patterns below, so the flag follows the selected type even
      // when the pattern does not change.
      env_.files.archiveIsOld = sel == 1;
    } else if (kind_ == 'B') {
      pattern = sel == 1 ? u"*.jpg" : u"*.bmp";
    }
    // Selecting the type already shown leaves the list and a typed name alone.
    if (pattern == pattern_) return;
    pattern_ = pattern;
    list(ctx, dir_);
    ctx.setText(SelectFileNameId, pattern_);
  }

  void deleteSelected(DialogContext& ctx) {
    // The question comes first, with "no" as its default; cancelling it counts as no.
    if (ask(env_, env_.language.text(Block::QuestionTexts, QDeleteFile), 0) != 1) return;
    const std::u16string name = ctx.text(SelectFileNameId);
    const int sel = ctx.listSelection(SelectFileListId);
    // A pattern or a list without selection does not name one file, so there is nothing to delete.
    if (contains(name, u"*") || sel < 0) {
      env_.ui.beep();
      return;
    }
    std::vector<std::u16string> entries;
    for (int i = 0; i < ctx.listCount(SelectFileListId); ++i)
      if (i != sel) entries.push_back(ctx.listText(SelectFileListId, i));
    // The list is filled again from the remaining texts; the directory itself is not read again.
    ctx.listClear(SelectFileListId);
    for (const auto& e : entries) ctx.listAdd(SelectFileListId, e);
    deleteWithSideFiles(dir_ / fs::path(name));
    ctx.setText(SelectFileNameId, pattern_);
    ctx.setFocus(SelectFileNameId);
  }

  // Errors go into an error code that is not examined, so a side file that does not exist does not
  // stop the loop.
  void deleteWithSideFiles(const fs::path& file) {
    std::error_code ec;
    fs::remove(file, ec);
    if (kind_ != 'A') return;
    // An old archive keeps its data beside it in files numbered 000..005 and 010..015.
    const std::u16string base = file.u16string();
    if (base.size() < 3) return;
    for (int n : {0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}) {
      // The number replaces the last three characters of the path: for "OLD.ARC", n = 10 gives
      // "OLD.010". The length test above keeps the subtraction from wrapping around.
      std::u16string side = base.substr(0, base.size() - 3) + format(u"%03d", n);
      fs::remove(fs::path(side), ec);
    }
  }

  // Information needs one selected file of a kind that has an information dialog; in the other
  // cases message 19 appears.
  void help(DialogContext& ctx) {
    const std::u16string name = ctx.text(SelectFileNameId);
    if (kind_ == 'X' || kind_ == 'A' || kind_ == 'B' || contains(name, u"*") ||
        ctx.listSelection(SelectFileListId) < 0) {
      showError(env_, 19);
      return;
    }
    showFileInformation(env_, kind_, dir_ / fs::path(name));
  }

  void ok(DialogContext& ctx) {
    // Automatic generation is passed on as an empty description name together with a successful
    // end. The name field is not looked at.
    if ((kind_ == 'k' || kind_ == 't') && ctx.isChecked(SelectFileAutoId)) {
      (kind_ == 'k' ? env_.files.graphDescriptionName : env_.files.tableDescriptionName).clear();
      ctx.end(IdOk);
      return;
    }
    const std::u16string name = ctx.text(SelectFileNameId);
    if (contains(name, u"*")) {
      fs::path dir;
      std::u16string pattern;
      splitPattern(dir_, name, dir, pattern);
      // list() works with pattern_, so the new pattern has to be set before the call and the old
      // one put back if the directory cannot be listed. The dialog stays open in both cases.
      const std::u16string old = pattern_;
      pattern_ = pattern;
      if (!list(ctx, dir)) pattern_ = old;
      return;
    }
    // An empty name leaves the dialog open without a message.
    if (name.empty()) return;
    // A file that is refused shows its message and keeps the dialog open for another choice.
    if (const int error = takeChosenFile(env_, kind_, dir_, name)) {
      showError(env_, error);
      return;
    }
    ctx.end(IdOk);
  }

  FileChoiceEnv& env_;
  char kind_;
  FileKindInfo info_;
  bool known_ = false;
  std::u16string pattern_;
  // The directory last listed with success; a selected name is joined to it.
  fs::path dir_;
  int columnWidth_ = 0;
};

}  // namespace

// Both variants are built once and live until the program ends, so the returned references stay
// valid. Any id other than the automatic one gets the ordinary dialog.
const DialogTemplate& selectFileTemplate(int dialogId) {
  static const DialogTemplate own = makeSelectFileTemplate(SelectFileDialogId);
  static const DialogTemplate automatic = makeSelectFileTemplate(SelectFileAutoDialogId);
  return dialogId == SelectFileAutoDialogId ? automatic : own;
}

int selectFile(FileChoiceEnv& env, char kind) {
  // Two levels of optional: the outer one is empty when nothing is replayed, the inner one when
  // the replayed answer was a cancel. A replayed path goes through the same takeChosenFile as a
  // choice in the dialog.
  if (auto answer = replayed(env)) {
    if (!*answer) return -1;
    const fs::path& p = **answer;
    if (const int error = takeChosenFile(env, kind, p.parent_path(), p.filename().u16string())) {
      showError(env, error);
      return -1;
    }
    return 0;
  }
  const int id = fileKindInfo(kind).value_or(FileKindInfo{}).dialogId;
  SelectFileProcedure procedure(env, kind);
  return lang::runDialog(env.ui, env.language, selectFileTemplate(id), procedure) == IdOk ? 0 : -1;
}

// --- information dialogs ---------------------------------------------------------------

namespace {

// Builds an information dialog as a column of labels beside a column of empty text fields. The
// fields have consecutive ids from InfoFieldBase, which InformationProcedure fills in the same
// order.
DialogTemplate makeInformationTemplate(int id) {
  struct Contents {
    std::vector<std::pair<int, std::u16string>> labels;  // id, English label
    int fields;
  };
  Contents shown;
  std::u16string caption;
  switch (id) {
    case DataFileInfoDialogId:
      caption = u"Data file information";
      shown = {{{1700, u"Data file:"}, {1701, u"From:"}, {1702, u"Scanning rate:"}, {1703, u"Variables:"},
               {1704, u"Information:"}},
              5};
      break;
    case DocumentInfoDialogId: caption = u"Document"; shown = {{}, 9}; break;
    case ContentsInfoDialogId: caption = u"Contents information"; shown = {{}, 4}; break;
    case GraphDescriptionInfoDialogId:
      caption = u"Graphic description";
      shown = {{{1705, u"Title:"}, {1706, u"X- axis:"}, {1707, u"Curves:"}}, 14};
      break;
    default:
      caption = u"Table description";
      shown = {{{1708, u"Title:"}, {1709, u"Columns:"}}, 13};
      break;
  }
  // The height follows from the number of fields at 12 units each: 5 fields give 80, and the OK
  // button then reaches from 68 to 80, right at the bottom.
  DialogTemplate t{id, caption, {260, 20 + 12 * shown.fields}, {}};
  // Labels stand beside the first rows only. "Curves:" in the third row therefore heads all the
  // formula fields from there down.
  for (std::size_t i = 0; i < shown.labels.size(); ++i) {
    const int top = 7 + 12 * static_cast<int>(i);
    t.controls.push_back({shown.labels[i].first, ControlKind::Label, shown.labels[i].second, {7, top, 70, top + 10}});
  }
  for (int i = 0; i < shown.fields; ++i) {
    const int top = 7 + 12 * i;
    t.controls.push_back({InfoFieldBase + i, ControlKind::Label, u"", {74, top, 253, top + 10}});
  }
  t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {200, 8 + 12 * shown.fields, 253, 20 + 12 * shown.fields}});
  return t;
}

// Shows prepared lines. The position in the vector decides the field, so the caller's order has to
// match the rows of the template.
class InformationProcedure final : public DialogProcedure {
 public:
  explicit InformationProcedure(std::vector<std::u16string> fields) : fields_(std::move(fields)) {}
  void onInit(DialogContext& ctx) override {
    for (std::size_t i = 0; i < fields_.size(); ++i) ctx.setText(InfoFieldBase + static_cast<int>(i), fields_[i]);
  }

 private:
  std::vector<std::u16string> fields_;
};

}  // namespace

const DialogTemplate& informationTemplate(int dialogId) {
  static const DialogTemplate data = makeInformationTemplate(DataFileInfoDialogId);
  static const DialogTemplate document = makeInformationTemplate(DocumentInfoDialogId);
  static const DialogTemplate contents = makeInformationTemplate(ContentsInfoDialogId);
  static const DialogTemplate graph = makeInformationTemplate(GraphDescriptionInfoDialogId);
  static const DialogTemplate table = makeInformationTemplate(TableDescriptionInfoDialogId);
  switch (dialogId) {
    case DocumentInfoDialogId: return document;
    case ContentsInfoDialogId: return contents;
    case GraphDescriptionInfoDialogId: return graph;
    case TableDescriptionInfoDialogId: return table;
    // An unknown id gets the data file dialog.
    default: return data;
  }
}

// Makes at most eight shortened lines and, if text is left over, a ninth with "~". This matches
// the nine fields of the document dialog.
std::vector<std::u16string> documentPreview(const std::vector<std::uint8_t>& bytes) {
  // Only the first 3000 bytes are decoded, or fewer in a shorter file. Text beyond them is not
  // seen here and so adds no "~".
  const std::u16string text =
      decodeMarkedText(std::span<const std::uint8_t>(bytes).first(std::min<std::size_t>(bytes.size(), 3000)));
  std::vector<std::u16string> out;
  std::size_t pos = 0;
  while (out.size() < 8 && pos < text.size()) {
    // A last line without a line feed runs to the end of the text, and pos then ends the loop. A
    // carriage return before the line feed is removed below.
    std::size_t end = text.find(u'\n', pos);
    std::u16string line(text.substr(pos, end == std::u16string::npos ? std::u16string::npos : end - pos));
    pos = end == std::u16string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == u'\r') line.pop_back();
    if (line.size() > 75) line.resize(75);
    // A line of 60 characters keeps its first 45 and gets "~" as a sign of the cut.
    if (line.size() > 45) line = line.substr(0, 45) + u"~";
    out.push_back(line);
  }
  if (pos < text.size()) out.push_back(u"~");
  return out;
}

// Opens the series, turns its header into display texts and closes it again. If opening fails, the
// error number is returned and info is left untouched.
int dataFileInformation(const fs::path& file, std::u16string_view oldLayoutNotice, DataFileInformation& info) {
  SeriesReader reader;
  if (const int error = openSeries(reader, file)) return error;
  const SeriesHeader& h = reader.header;
  info.fileName = file.filename().u16string();
  auto shortDate = [](const RecordingDate& d) {
    return format(u"%d.%d.%d %d:%02d", d.day, d.month, d.year, d.hour, d.minute);
  };
  std::uint32_t interval = h.scanInterval;
  // The layouts keep date, scan interval and comment in different places, so each case fills the
  // same three values in its own way.
  switch (reader.layout) {
    case Layout::DosOldest:
      // For this layout the date comes from the file's creation time and the interval from
      // legacyMarker; a notice takes the place of the comment. If the file times cannot be read,
      // the date stays empty.
      if (auto times = fileTimes(file)) info.from = shortDate(localRecordingDate(times->creation));
      interval = h.legacyMarker;
      info.information = oldLayoutNotice;
      break;
    case Layout::Dos5:
      info.from = shortDate(h.date);
      // Line breaks are taken out so that the comment fits a single field.
      for (char16_t c : h.comment)
        if (c != u'\r' && c != u'\n') info.information.push_back(c);
      break;
    default:
      info.from = formatRecordingDate(reader);
      info.information = h.comment;
      break;
  }
  // The interval is turned into seconds according to its unit: 2500 appears as 0.002500 when it
  // counts microseconds and as 2.500 when it counts milliseconds.
  info.scanningRate = h.microseconds() ? format(u"%8.6f [s]", interval / 1000000.0)
                                       : format(u"%6.3f [s]", interval / 1000.0);
  // The labels are joined without a separator, and channels that yield no label are skipped.
  for (int i = 0; i < reader.channelCount; ++i)
    if (auto label = formatChannelLabel(reader, i, true)) info.variables += *label;
  closeSeries(reader);
  return 0;
}

// Chooses the dialog by kind, collects the field texts and then shows them. Kinds X, A and B have
// no information dialog and get message 19.
void showFileInformation(FileChoiceEnv& env, char kind, const fs::path& file) {
  if (kind == 'X' || kind == 'A' || kind == 'B') {
    showError(env, 19);
    return;
  }
  std::vector<std::u16string> fields;
  int dialog = DataFileInfoDialogId;
  switch (kind) {
    case 'D': {
      dialog = DocumentInfoDialogId;
      // A file that cannot be read is treated as empty and gives a dialog without text.
      fields = documentPreview(readFile(file).value_or(std::vector<std::uint8_t>{}));
      break;
    }
    case 'I': {
      dialog = ContentsInfoDialogId;
      auto text = env.hooks.loadAnnotation ? env.hooks.loadAnnotation(file) : std::nullopt;
      for (auto& line : splitLines(text.value_or(u""))) {
        // Four lines fill the dialog. Longer lines are cut to 26 characters plus ">>>".
        if (fields.size() == 4) break;
        if (line.size() > 26) line = line.substr(0, 26) + u">>>";
        fields.push_back(line);
      }
      break;
    }
    case 'K': case 'k': case 'T': case 't': {
      const bool graph = kind == 'K' || kind == 'k';
      dialog = graph ? GraphDescriptionInfoDialogId : TableDescriptionInfoDialogId;
      DescriptionSummary s;
      const auto& read = graph ? env.hooks.readGraphDescription : env.hooks.readTableDescription;
      // Without a hook, or if it cannot read the file, the dialog still opens with empty fields.
      if (read && read(file, s)) {
        fields.push_back(s.title);
        // The graph dialog has a row for the X axis between title and curves; the table dialog has
        // its columns directly below the title, so nothing may be inserted there.
        if (graph) fields.push_back(s.xFormula);
        fields.insert(fields.end(), s.formulas.begin(), s.formulas.end());
      }
      break;
    }
    default: {
      DataFileInformation info;
      if (const int error = dataFileInformation(file, env.language.text(Block::QuestionTexts, QOldLayoutNotice), info)) {
        showError(env, error);
        return;
      }
      // The order is that of the labels in the data file dialog, from "Data file:" to
      // "Information:".
      fields = {info.fileName, info.from, info.scanningRate, info.variables, info.information};
      break;
    }
  }
  InformationProcedure procedure(std::move(fields));
  lang::runDialog(env.ui, env.language, informationTemplate(dialog), procedure);
}

// --- standard dialogs -------------------------------------------------------------------

namespace {

// Splits a text of names and patterns separated by "|". "data files (*.MWF)|*.MWF||" gives the
// parts name, pattern and an empty one, and so a single filter.
std::vector<FileFilter> parseFilter(std::u16string_view text) {
  std::vector<FileFilter> filters;
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : text) {
    // Only a "|" completes a part, so text after the last one is dropped. exchange empties the
    // part for the next round.
    if (c == u'|') parts.push_back(std::exchange(part, {}));
    else part.push_back(c);
  }
  // Takes the parts in pairs; a single part at the end is ignored, and an empty name ends the
  // list.
  for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].empty()) break;
    filters.push_back({parts[i], {parts[i + 1]}});
  }
  return filters;
}

// The filters of one kind: English, German, French, Russian. Italian takes the English ones
// except for the measurement files.
struct KindFilters {
  char kind;
  std::u16string_view english, german, french, russian;
};

constexpr KindFilters kFilters[] = {
    {'M', u"data files (*.MWF)|*.MWF||", u"Meßreihen (*.MWF)|*.MWF||", u"Fichiers de mesure (*.MWF)|*.MWF||",
     u"Файлы измерений (*.MWF)|*.MWF||"},
    {'A', u"archives files (*.KRW)|*.KRW|archiv files, old format(*.ARC)|*.ARC|data files (*.MWF)|*.MWF||",
     u"Archivdateien (*.KRW)|*.KRW|Archivdateien, altes Format(*.ARC)|*.ARC|Meßwertdateien (*.MWF)|*.MWF||",
     u"Fichiers d'archive (*.KRW)|*.KRW|Fichiers d'archive, ancien format (*.ARC)|*.ARC|Fichiers de mesure (*.MWF)|*.MWF||",
     u"Архивные файлы (*.KRW)|*.KRW|Архивные файлы, старый формат (*.ARC)|*.ARC|Файлы измерений (*.MWF)|*.MWF||"},
    {'D', u"Dokument descriptions (*.KRD)|*.KRD||", u"Dokumentenbeschreibungen (*.KRD)|*.KRD||",
     u"Descriptions de document (*.KRD)|*.KRD||", u"Описания документов (*.KRD)|*.KRD||"},
    {'T', u"table description (*.TBF)|*.TBF||", u"Tabellenbeschreibungen (*.TBF)|*.TBF||",
     u"Descriptions de tableau (*.TBF)|*.TBF||", u"Описания таблиц (*.TBF)|*.TBF||"},
    {'K', u"graphic description (*.KBF)|*.KBF||", u"Grafikbeschreibungen (*.KBF)|*.KBF||",
     u"Descriptions de graphique (*.KBF)|*.KBF||", u"Описания графиков (*.KBF)|*.KBF||"},
    {'B', u"Bitmap- files (*.BMP)|*.BMP|JPEG File Interchange Format (*.jpg)|*.JPG||",
     u"Bitmap- Dateien (*.BMP)|*.BMP|JPEG File Interchange Format (*.jpg)|*.JPG||",
     u"Fichiers bitmap (*.BMP)|*.BMP|JPEG File Interchange Format (*.jpg)|*.JPG||",
     u"Файлы рисунков (*.BMP)|*.BMP|JPEG File Interchange Format (*.jpg)|*.JPG||"},
    {'X', u"text files (*.TXT)|*.TXT||", u"Textdateien (*.TXT)|*.TXT||", u"Fichiers texte (*.TXT)|*.TXT||",
     u"Текстовые файлы (*.TXT)|*.TXT||"},
    {'I', u"Information files (*.INF)|*.INF||", u"Informationsdateien (*.INF)|*.INF||",
     u"Fichiers d'information (*.INF)|*.INF||", u"Информационные файлы (*.INF)|*.INF||"},
    {'W', u"Information on measurement (*.MWI)|*.MWI||", u"Meßinformationen (*.MWI)|*.MWI||",
     u"Informations de mesure (*.MWI)|*.MWI||", u"Информация об измерении (*.MWI)|*.MWI||"},
    // The save dialog's own filters of archives and layouts.
    {'a', u"archives files (*.KRW)|*.KRW||", u"Archivdateien (*.KRW)|*.KRW||", u"Fichiers d'archive (*.KRW)|*.KRW||",
     u"Архивные файлы (*.KRW)|*.KRW||"},
    {'l', u"Layout- definitions (*.KRL]|*.KRL||", u"Layout- Definitionen (*.KRL)|*.KRL||",
     u"Définitions de disposition (*.KRL)|*.KRL||", u"Определения расположения (*.KRL)|*.KRL||"},
};

// Finds the row of the kind and the column of the language; other languages get English. A kind
// without a row gives an empty text and therefore no filters.
std::u16string filterText(char kind, int language) {
  for (const KindFilters& f : kFilters) {
    if (f.kind != kind) continue;
    switch (language) {
      case lang::German: return std::u16string(f.german);
      case lang::French: return std::u16string(f.french);
      case lang::Russian: return std::u16string(f.russian);
      case lang::Italian: {
        constexpr std::pair<std::u16string_view, std::u16string_view> names[] = {
            {u"data files (*.MWF)", u"File di misura (*.MWF)"},
            {u"Information on measurement (*.MWI)", u"Informazioni sulla misura (*.MWI)"}};
        std::u16string text(f.english);
        // The search texts must match the English entries exactly. The first also occurs as the
        // last filter of the archives, so it is translated there too.
        for (const auto& [name, italian] : names)
          if (auto at = text.find(name); at != std::u16string::npos) text.replace(at, name.size(), italian);
        return text;
      }
      default: return std::u16string(f.english);
    }
  }
  return {};
}

struct StandardKind {
  std::u16string suffix, initialName;
};

// Gives the suffix added by default and the pattern first shown as file name. Kinds not listed are
// treated as information files.
StandardKind standardKind(char kind) {
  switch (kind) {
    case 'M': return {u"MWF", u"*.mwf"};
    case 'A': return {u"KRW", u"*.krw"};
    case 'D': return {u"KRD", u"*.krd"};
    case 'T': return {u"TBF", u"*.tbf"};
    case 'K': return {u"KBF", u"*.kbf"};
    case 'B': return {u"BMP", u"*.bmp"};
    case 'X': return {u"TXT", u"*.txt"};
    default: return {u"INF", u"*.inf"};
  }
}

}  // namespace

std::vector<FileFilter> standardFilters(char kind, int language) {
  // The language is first mapped by effectiveLanguage, so filterText gets the code that is really
  // in effect.
  return parseFilter(filterText(kind, lang::effectiveLanguage(language)));
}

// Chooses a file in the user interface's standard dialog and returns 0, or 1 after a cancel or an
// error message. The steps after the choice are the same for a replayed answer.
int selectFileStandard(FileChoiceEnv& env, char kind) {
  // Kept before the kind is turned into its capital letter, because only the small letters permit
  // automatic generation.
  const bool automaticAllowed = kind == 'k' || kind == 't';
  if (kind == 'k') kind = 'K';
  if (kind == 't') kind = 'T';
  std::optional<fs::path> chosen;
  if (auto answer = replayed(env)) {
    chosen = *answer;
  } else {
    const StandardKind sk = standardKind(kind);
    FileRequest request;
    // For information files no directory is requested.
    request.directory = kind == 'I' ? fs::path() : startDirectory(env.files, kind);
    request.fileName = sk.initialName;
    request.filters = standardFilters(kind, env.language.code());
    request.defaultSuffix = sk.suffix;
    chosen = env.ui.chooseFile(request);
  }
  if (!chosen) {
    // Here a cancel stands for automatic generation: the description name is emptied and the
    // choice counts as made. In other cases a cancel returns 1.
    if (env.standardDialogs && env.standardForDescriptions && automaticAllowed) {
      (kind == 'K' ? env.files.graphDescriptionName : env.files.tableDescriptionName).clear();
      return 0;
    }
    return 1;
  }
  const fs::path dir = chosen->parent_path();
  const std::u16string name = chosen->filename().u16string();
  // The archive filters also offer measurement files. One chosen there is handled as kind M from
  // here on, including the name check that follows.
  if (kind == 'A' && (contains(name, u".MWF") || contains(name, u".mwf"))) kind = 'M';
  if (kind == 'M' && checkFileKind(0, name) != 0) {
    showError(env, 122, name);
    return 1;
  }
  if (const int error = takeChosenFile(env, kind, dir, name)) {
    showError(env, error);
    return 1;
  }
  // Derived from the name: "A.KRW" is a new archive, "A.ARC" an old one. It is not reached when
  // the kind was changed to M above.
  if (kind == 'A') env.files.archiveIsOld = !(contains(name, u".KRW") || contains(name, u".krw"));
  return 0;
}

// --- name dialog ------------------------------------------------------------------------

namespace {

// Holds what a name dialog needs for one kind: the message shown when overwriting is declined, the
// filter row, the default suffix, the initial pattern and the extension added to the typed name.
struct NameKindInfo {
  int declineMessage = 102;
  char filterKind = 'M';
  std::u16string suffix, initialName, extension;
};

NameKindInfo nameKindInfo(int nameKind) {
  switch (nameKind) {
    case 0: return {68, 'M', u"MWF", u"*.mwf", u".MWF"};
    case 1: return {69, 'X', u"TXT", u"*.txt", u".TXT"};
    case 5: return {58, 'a', u"KRW", u"*.krw", u".KRW"};
    case 6: return {102, 'I', u"INF", u"*.inf", u""};
    case 7: return {102, 'l', u"KRL", u"*.krl", u".KRL"};
    default: return {102, 'K', u"KBF", u"*.KBF", u".KBF"};
  }
}

// An empty path means that the kind has no directory of its own.
fs::path nameKindDirectory(FileChoiceEnv& env, int nameKind) {
  switch (nameKind) {
    case 0: case 1: return env.files.dataDir;
    case 5: return env.files.archiveDir;
    case 7: return env.layoutDir;
    case 8: return env.files.formatDir;
    default: return {};
  }
}

// The file a confirmed name would overwrite.
fs::path existingTarget(FileChoiceEnv& env, int nameKind, const std::u16string& name) {
  // A name of kind 6 is used as typed, including any directory in it. For the others the directory
  // and extension are added: "run1" of kind 0 stands for run1.MWF in the data directory.
  if (nameKind == 6) return fs::path(name);
  return nameKindDirectory(env, nameKind) / fs::path(name + nameKindInfo(nameKind).extension);
}

std::u16string nameLabel(const FileChoiceEnv& env, int nameKind) {
  switch (nameKind) {
    case 0: return text(env, Block::FileLabels, 6);
    case 1: return text(env, Block::FileLabels, 7);
    case 5: return text(env, Block::FileLabels, 14);
    case 6: return text(env, Block::FileLabels, 15);
    case 7: return env.language.lookupDialogText(LayoutNameLabelId);
    default: return env.language.lookupDialogText(DescriptionNameLabelId);
  }
}

// Asks for a name and closes on OK only if no such file exists or the user agrees to replace it.
// The file itself is not touched here.
class FileNameProcedure final : public DialogProcedure {
 public:
  FileNameProcedure(FileChoiceEnv& env, int nameKind) : env_(env), kind_(nameKind) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(FileNameLabelId, nameLabel(env_, kind_));
    ctx.setText(FileNameEditId, env_.files.enteredName);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control != IdOk) return;
    // Stored before the check, so a refused name is still there when the dialog is next opened.
    env_.files.enteredName = ctx.text(FileNameEditId);
    const fs::path target = existingTarget(env_, kind_, env_.files.enteredName);
    std::error_code ec;
    // An error while looking for the file counts as not found, and the name is accepted.
    if (!fs::is_regular_file(target, ec)) return ctx.end(IdOk);
    const int answer = ask(env_, env_.language.text(Block::QuestionTexts, QFileExists), 0);
    // The writer replaces the file when its new content is complete; removing it here would
    // lose it to a write that then fails.
    if (answer == 1) return ctx.end(IdOk);
    // A "no" brings the message for the kind, while a cancelled question is passed over silently.
    // Both return to the edit field.
    if (answer == 0) showError(env_, nameKindInfo(kind_).declineMessage);
    ctx.setFocus(FileNameEditId);
  }

 private:
  FileChoiceEnv& env_;
  int kind_;
};

// The limit counts UTF-8 bytes, not characters: 200 Cyrillic letters take 400 bytes and are
// refused.
bool validFileName(std::u16string_view name) {
  return !name.empty() && toUtf8(name).size() <= 255 && name.find(u'\0') == std::u16string_view::npos;
}

// Prepares a save request, lets a proposed series name replace the initial pattern, and afterwards
// stores name and directory. Returns 0, or 1 after a cancel.
int askFileNameStandard(FileChoiceEnv& env, int nameKind) {
  const NameKindInfo info = nameKindInfo(nameKind);
  FileRequest request;
  request.save = true;
  request.directory = nameKindDirectory(env, nameKind);
  request.fileName = info.initialName;
  request.filters = standardFilters(info.filterKind, env.language.code());
  request.defaultSuffix = info.suffix;
  if (nameKind == 0 && !env.files.proposedSeriesName.empty()) {
    // Copied before createSeriesDirectories gets the selection, so that the message can show the
    // name as it was proposed.
    std::u16string proposal = env.files.proposedSeriesName;
    if (createSeriesDirectories(env.files) != 0) {
      showError(env, 1, format(u"( %s )", proposal));
      // A failed proposal does not end the request: after the message the dialog opens with an
      // empty name. The same holds below for a name that is not valid.
      request.fileName.clear();
    } else {
      request.directory = env.files.dataDir;
      request.fileName = proposalFileName(env.files.proposedSeriesName);
      if (!validFileName(request.fileName)) {
        showError(env, 1, format(u"( %s )", request.fileName));
        request.fileName.clear();
      }
    }
    // A proposal is used once; the next request starts without it.
    env.files.proposedSeriesName.clear();
  }
  std::optional<fs::path> chosen;
  if (auto answer = replayed(env)) chosen = *answer;
  else chosen = env.ui.chooseFile(request);
  if (!chosen) {
    // A cancel brings back the data directory noted before the proposal. An accepted name drops
    // that note further down, so a later cancel cannot restore an outdated directory.
    if (env.files.dataDirBeforeProposal) env.files.dataDir = *env.files.dataDirBeforeProposal;
    env.files.dataDirBeforeProposal.reset();
    return 1;
  }
  env.files.dataDirBeforeProposal.reset();
  env.files.enteredName = chosen->filename().u16string();
  const fs::path dir = chosen->parent_path();
  switch (nameKind) {
    case 0: case 1: env.files.dataDir = dir; break;
    case 5: env.files.archiveDir = dir; break;
    case 8: env.files.formatDir = dir; break;
    // For the other kinds the chosen directory is not kept, only the name; a layout, for instance,
    // is saved in the configuration directory in any case.
    default: break;
  }
  return 0;
}

}  // namespace

const DialogTemplate& fileNameTemplate() {
  static const DialogTemplate t{FileNameDialogId, u"Define filename", {200, 60},
                                {{FileNameLabelId, ControlKind::Label, u"", {7, 7, 190, 17}},
                                 {FileNameEditId, ControlKind::Edit, u"", {7, 19, 190, 31}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {80, 38, 130, 52}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {140, 38, 190, 52}}}};
  return t;
}

// Returns 0 with the name in files.enteredName, or 1 after a cancel. The standard variant looks
// for a replayed answer itself, so the check here serves only the program's own dialog.
int askFileName(FileChoiceEnv& env, int nameKind) {
  if (env.standardDialogs) return askFileNameStandard(env, nameKind);
  if (auto answer = replayed(env)) {
    if (!*answer) return 1;
    env.files.enteredName = (*answer)->filename().u16string();
    return 0;
  }
  FileNameProcedure procedure(env, nameKind);
  return lang::runDialog(env.ui, env.language, fileNameTemplate(), procedure) == IdOk ? 0 : 1;
}

// --- file groups ------------------------------------------------------------------------

namespace {

// Lists the groups found in the data directory, each with its number of files, and stores the
// members of the chosen one. groupFiles stays unchanged unless OK is clicked with a selection.
class FileGroupProcedure final : public DialogProcedure {
 public:
  explicit FileGroupProcedure(FileChoiceEnv& env) : env_(env) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(FileGroupDirId, dirText(env_.files.dataDir));
    for (const FileGroup& g : fileGroups(env_.files.dataDir))
      ctx.listAdd(FileGroupListId, format(u"%s (%d)", g.name, g.count));
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control != IdOk) return;
    const int sel = ctx.listSelection(FileGroupListId);
    if (sel < 0) return;
    std::u16string entry = ctx.listText(FileGroupListId, sel);
    // Cuts the count off again. The search runs from the end, so brackets in the group's own name
    // survive: "Test (A) (12)" gives "Test (A)".
    entry = entry.substr(0, entry.rfind(u" ("));
    env_.files.groupFiles = groupMembers(env_.files.dataDir, entry);
    ctx.end(IdOk);
  }

 private:
  FileChoiceEnv& env_;
};

}  // namespace

const DialogTemplate& fileGroupTemplate() {
  static const DialogTemplate t{FileGroupDialogId, u"Select a group of files", {200, 140},
                                {{FileGroupDirLabelId, ControlKind::Label, u"Directory:", {7, 7, 50, 17}},
                                 {FileGroupDirId, ControlKind::Label, u"", {52, 7, 193, 17}},
                                 {FileGroupListId, ControlKind::ListBox, u"", {7, 20, 130, 132}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {140, 20, 193, 34}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {140, 38, 193, 52}}}};
  return t;
}

// Returns 0 once files.groupFiles holds the new group, and -1 after a cancel.
int selectFileGroup(FileChoiceEnv& env) {
  FileGroupProcedure procedure(env);
  return lang::runDialog(env.ui, env.language, fileGroupTemplate(), procedure) == IdOk ? 0 : -1;
}

// --- standard directories ---------------------------------------------------------------

namespace {

// Lets the user walk through directories and define the one in which a kind starts. dir_ is the
// directory on display, and it is this one that OK stores.
class StandardDirectoryProcedure final : public DialogProcedure {
 public:
  StandardDirectoryProcedure(FileChoiceEnv& env, char kind) : env_(env), kind_(kind) {}
  void onInit(DialogContext& ctx) override {
    const int caption = kind_ == 'A' ? QArchiveDirectory : kind_ == 'K' ? QFormatDirectory : QDataDirectory;
    ctx.setCaption(env_.language.text(Block::QuestionTexts, caption));
    fs::path start = startDirectory(env_.files, kind_);
    // As in the file dialog, the home directory stands in for a start directory that cannot be
    // listed.
    if (!list(ctx, start, u"*")) list(ctx, homeDirectory(), u"*");
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == StdDirListId && (notify == Notify::SelectionChanged || notify == Notify::DoubleClicked)) {
      const int sel = ctx.listSelection(StdDirListId);
      if (sel < 0) return;
      const fs::path target = entryDirectory(dir_, ctx.listText(StdDirListId, sel));
      // A double click opens the entry, while a single click only shows its path in the two text
      // controls.
      if (notify == Notify::DoubleClicked) {
        list(ctx, target, u"*");
      } else {
        ctx.setText(StdDirNameId, target.u16string());
        ctx.setText(StdDirId, dirText(target));
      }
      return;
    }
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control != IdOk) return;
    const std::u16string typed = ctx.text(StdDirNameId);
    // A typed pattern changes the listing and keeps the dialog open; splitPattern also accepts a
    // directory before it.
    if (contains(typed, u"*")) {
      fs::path dir;
      std::u16string pattern;
      splitPattern(dir_, typed, dir, pattern);
      // Emptied, so that the next OK takes the directory now listed.
      if (list(ctx, dir, pattern)) ctx.setText(StdDirNameId, u"");
      return;
    }
    // kindDirectory returns a reference, so the assignment changes the stored directory of the
    // kind directly.
    kindDirectory(env_.files, kind_) = dir_;
    ctx.end(IdOk);
  }

 private:
  // Replaces dir_ and the list only after a successful listing, so a directory that cannot be read
  // leaves the display as it was.
  bool list(DialogContext& ctx, const fs::path& dir, std::u16string_view pattern) {
    DirectoryListing listing = listDirectory(dir, pattern, false);
    if (!listing.ok) return false;
    dir_ = dir;
    ctx.listClear(StdDirListId);
    for (const auto& e : listing.entries) ctx.listAdd(StdDirListId, e);
    ctx.setText(StdDirId, dirText(dir_));
    return true;
  }

  FileChoiceEnv& env_;
  char kind_;
  fs::path dir_;
};

}  // namespace

const DialogTemplate& standardDirectoryTemplate() {
  static const DialogTemplate t{StandardDirectoryDialogId, u"Define standard directory", {220, 150},
                                {{StdDirNameId, ControlKind::Edit, u"", {7, 7, 150, 19}},
                                 {StdDirLabelId, ControlKind::Label, u"Directory:", {7, 23, 50, 33}},
                                 {StdDirId, ControlKind::Label, u"", {52, 23, 213, 33}},
                                 {StdDirListId, ControlKind::ListBox, u"", {7, 36, 150, 142}},
                                 {IdOk, ControlKind::DefaultButton, u"OK", {160, 7, 213, 21}},
                                 {IdCancel, ControlKind::Button, u"Cancel", {160, 25, 213, 39}}}};
  return t;
}

// Returns 0 when a directory has been stored and -1 after a cancel, which leaves the old one in
// place.
int defineStandardDirectory(FileChoiceEnv& env, char kind) {
  StandardDirectoryProcedure procedure(env, kind);
  return lang::runDialog(env.ui, env.language, standardDirectoryTemplate(), procedure) == IdOk ? 0 : -1;
}

}  // namespace korva::series
