/*
 * Runs the dialog that edits the comment and the channel units of a series header, and reads and
 * writes the annotation files the comment can be exchanged with. The procedure fills the controls
 * from the header at the start; loading an annotation changes only the comment control, and the
 * header is written in confirm once its checks have passed. Leaving by Cancel keeps the header as
 * it was. Annotations are written as zero-terminated UTF-16 and read back as that or as 8-bit
 * text.
 */
#include "korva/series/series_information.h"

#include <algorithm>
#include <system_error>

#include "korva/files.h"
#include "korva/lang/language.h"
#include "korva/series/information_file.h"
#include "korva/text.h"

namespace korva::series {

namespace {

constexpr int kRows = kMaxChannels;
constexpr int kMessageNoUnit = 49;
constexpr int kMessageCommentTooLong = 76;
constexpr int kMessageNotReplaced = 102;
constexpr int kMessageNothingToSave = 103;
constexpr int kMessageCannotOpen = 104;
constexpr int kQuestionFileExists = 3;
constexpr int kAnnotationNameKind = 6;
constexpr std::size_t kAnnotationReadLimit = 600;

DialogTemplate makeTemplate() {
  DialogTemplate t;
  t.id = SeriesInformationDialogId;
  t.caption = u"Extra parameters for data file";
  t.size = {330, 300};
  t.controls.push_back({.id = InfoAnnotationLabel, .kind = ControlKind::Label, .label = u"Annotation", .rect = boxAt(8, 6, 150, 9)});
  t.controls.push_back({.id = InfoComment, .kind = ControlKind::MultiEdit, .rect = boxAt(8, 17, 250, 48)});
  t.controls.push_back({.id = InfoLoadAnnotation, .kind = ControlKind::Button, .label = u"Load annotation...", .rect = boxAt(8, 69, 120, 14)});
  t.controls.push_back({.id = InfoSaveAnnotation, .kind = ControlKind::Button, .label = u"Save annotation ...", .rect = boxAt(138, 69, 120, 14)});
  t.controls.push_back({.id = InfoVariableHead, .kind = ControlKind::Label, .label = u"Var.", .rect = boxAt(8, 88, 60, 9)});
  t.controls.push_back({.id = InfoUnitHead, .kind = ControlKind::Label, .label = u"Unit", .rect = boxAt(72, 88, 60, 9)});
  t.controls.push_back({.id = InfoVariableHead2, .kind = ControlKind::Label, .label = u"Var.", .rect = boxAt(168, 88, 60, 9)});
  t.controls.push_back({.id = InfoUnitHead2, .kind = ControlKind::Label, .label = u"Unit", .rect = boxAt(232, 88, 60, 9)});
  // Rows run down two columns of 12: index 13 lands in column 1, row 1, with its label at x 168
  // and its list at x 232, y 115.
  for (int i = 0; i < kRows; ++i) {
    int column = i / 12, row = i % 12;
    int x = 8 + 160 * column, y = 99 + 16 * row;
    // The row index is added to a base id, so kRows consecutive ids must be free after each base;
    // onInit and confirm find the controls by the same sum.
    t.controls.push_back({.id = InfoChannelLabel + i, .kind = ControlKind::Label, .rect = boxAt(x, y + 2, 60, 9)});
    t.controls.push_back({.id = InfoChannelUnit + i, .kind = ControlKind::DropDownList, .rect = boxAt(x + 64, y, 80, 60)});
  }
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(270, 17, 50, 14)});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(270, 35, 50, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(270, 53, 50, 14)});
  return t;
}

void showError(FileChoiceEnv& env, int message) { lang::showError(env.ui, env.language, env.messages, message); }

// Keeps references to the caller's environment and header, so both must outlive the dialog run.
class SeriesInformationProcedure final : public DialogProcedure {
 public:
  SeriesInformationProcedure(FileChoiceEnv& env, SeriesHeader& header) : env_(env), header_(header) {}

  void onInit(DialogContext& ctx) override {
    ctx.setText(InfoComment, header_.comment);
    const int n = std::min<int>(header_.channelCount, kRows);
    for (int i = 0; i < kRows; ++i) {
      const int unit = InfoChannelUnit + i;
      ctx.listClear(unit);
      // Rows without a channel keep an empty label and get a disabled, empty list.
      if (i >= n) {
        ctx.setEnabled(unit, false);
        continue;
      }
      const ChannelRecord& ch = header_.channels[static_cast<std::size_t>(i)];
      ctx.setText(InfoChannelLabel + i, channelDesignation(ch) + u" ");
      // A unit already in the header becomes the list's only entry, so it can be seen but not
      // changed; confirm takes it from the header too.
      if (!ch.unit.empty()) {
        ctx.listAdd(unit, ch.unit);
        ctx.listSelect(unit, 0);
        continue;
      }
      const std::u16string_view proposed = defaultUnit(channelDesignation(ch));
      // Entry 0 stays selected when no default unit matches, and confirm refuses that entry, so
      // the user has to choose.
      int select = 0;
      for (std::size_t k = 0; k < UnitTable.size(); ++k) {
        ctx.listAdd(unit, UnitTable[k]);
        if (!proposed.empty() && UnitTable[k] == proposed) select = static_cast<int>(k);
      }
      ctx.listSelect(unit, select);
    }
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    switch (control) {
      case InfoLoadAnnotation: return load(ctx);
      case InfoSaveAnnotation: return save(ctx);
      case IdHelp: return env_.ui.showHelp(env_.language.effective(), kSeriesInformationHelp);
      case IdCancel: return ctx.end(IdCancel);
      case IdOk: return confirm(ctx);
      default: return;
    }
  }

 private:
  // Collects the units in a local array first, so a missing unit in a later channel leaves the
  // header untouched. A failed check shows its message, puts the focus on the control concerned
  // and keeps the dialog open.
  void confirm(DialogContext& ctx) {
    const int n = std::min<int>(header_.channelCount, kRows);
    std::array<std::u16string, kRows> units;
    for (int i = 0; i < n; ++i) {
      const ChannelRecord& ch = header_.channels[static_cast<std::size_t>(i)];
      if (!ch.unit.empty()) {
        units[static_cast<std::size_t>(i)] = ch.unit;
        continue;
      }
      int selected = ctx.listSelection(InfoChannelUnit + i);
      if (selected <= 0 || selected >= static_cast<int>(UnitTable.size())) {
        showError(env_, kMessageNoUnit);
        ctx.setFocus(InfoChannelUnit + i);
        return;
      }
      units[static_cast<std::size_t>(i)] = UnitTable[static_cast<std::size_t>(selected)];
    }
    std::u16string comment = ctx.text(InfoComment);
    // A length equal to the limit is already refused; the longest comment accepted is one unit
    // shorter.
    if (comment.size() >= kCommentLimit) {
      showError(env_, kMessageCommentTooLong);
      ctx.setFocus(InfoComment);
      return;
    }
    for (int i = 0; i < n; ++i) header_.channels[static_cast<std::size_t>(i)].unit = units[static_cast<std::size_t>(i)];
    header_.comment = comment;
    ctx.end(IdOk);
  }

  void load(DialogContext& ctx) {
    const int chosen = env_.standardDialogs ? selectFileStandard(env_, 'I') : selectFile(env_, 'I');
    if (chosen != 0) return;
    auto text = readAnnotation(env_.files.dataDir / std::filesystem::path(toUtf8(env_.files.annotationName)));
    if (!text) return showError(env_, kMessageCannotOpen);
    // An empty annotation does not wipe out the comment already typed.
    if (!text->empty()) ctx.setText(InfoComment, *text);
  }

  void save(DialogContext& ctx) {
    std::u16string comment = ctx.text(InfoComment);
    if (comment.empty()) return showError(env_, kMessageNothingToSave);
    if (askFileName(env_, kAnnotationNameKind) != 0) return;
    std::filesystem::path path = annotationPath(env_.files.dataDir, env_.files.enteredName);
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) {
      // Without a yesNo hook the answer is 0, and only 1 allows the overwrite, so an existing file
      // is then kept.
      int answer = env_.hooks.yesNo ? env_.hooks.yesNo(env_.language.text(lang::Block::QuestionTexts, kQuestionFileExists), 0) : 0;
      if (answer != 1) return showError(env_, kMessageNotReplaced);
    }
    if (!writeAnnotation(path, comment)) showError(env_, kMessageCannotOpen);
  }

  FileChoiceEnv& env_;
  SeriesHeader& header_;
};

}  // namespace

const DialogTemplate& seriesInformationTemplate() {
  static const DialogTemplate t = makeTemplate();
  return t;
}

std::filesystem::path annotationPath(const std::filesystem::path& dataDir, std::u16string_view name) {
  // Cuts at the first dot: run.a.txt becomes run.INF. Without a dot find returns npos and substr
  // takes the whole name.
  std::u16string base(name.substr(0, name.find(u'.')));
  return dataDir / std::filesystem::path(toUtf8(base + u".INF"));
}

std::optional<std::u16string> readAnnotation(const std::filesystem::path& path) {
  auto bytes = readFile(path);
  if (!bytes) return std::nullopt;
  // Bytes past the first 600 are dropped, so UTF-16 text gives at most 300 units.
  if (bytes->size() > kAnnotationReadLimit) bytes->resize(kAnnotationReadLimit);
  // The text ends at its NUL: a zero unit in UTF-16, a zero byte in 8-bit text.
  std::size_t units = 0;
  while (units * 2 + 1 < bytes->size() && ((*bytes)[units * 2] | (*bytes)[units * 2 + 1]) != 0) ++units;
  // Covers the bytes before the first zero unit: 41 00 42 00 00 00 gives two units, so 4 bytes.
  std::span<const std::uint8_t> utf16(bytes->data(), units * 2);
  if (!utf16.empty() && looksLikeUtf16(utf16)) return fromUtf16Le(utf16);
  // 8-bit text may lack a terminator; find then returns the end and all the bytes kept are taken.
  auto end = std::find(bytes->begin(), bytes->end(), std::uint8_t{0});
  return widen(std::span<const std::uint8_t>(bytes->data(), static_cast<std::size_t>(end - bytes->begin())));
}

bool writeAnnotation(const std::filesystem::path& path, std::u16string_view text) {
  std::vector<std::uint8_t> bytes;
  appendUtf16Le(bytes, text);
  // These two bytes form the zero unit at which readAnnotation stops.
  bytes.push_back(0);
  bytes.push_back(0);
  return atomicReplace(path, bytes);
}

// Returns 0 after OK and -1 for any other result; only after 0 may the header have changed.
int editSeriesInformation(FileChoiceEnv& env, SeriesHeader& header) {
  SeriesInformationProcedure procedure(env, header);
  return lang::runDialog(env.ui, env.language, seriesInformationTemplate(), procedure) == IdOk ? 0 : -1;
}

}  // namespace korva::series
