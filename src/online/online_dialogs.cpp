// "Online Mode" and "Measure": their dialogs and the runs they start.
#include <algorithm>
#include <cmath>
#include <system_error>

#include "korva/files.h"
#include "korva/instrument/information_writer.h"
#include "korva/instrument/readout.h"
#include "korva/instrument/transports.h"
#include "korva/lang/language.h"
#include "korva/le.h"
#include "korva/online/online_mode.h"
#include "korva/series/legacy.h"
#include "korva/series/series_information.h"
#include "korva/series/series_writer.h"
#include "korva/text.h"

namespace korva::online {

using instrument::Instrument;
using instrument::LinkInterface;
namespace device = instrument::device;

namespace {

// Row counts of the two form sizes. The layout fills two columns, so 16 rows give 8 per column and
// 24 give 12.
constexpr int kRowsStandard = 16;
constexpr int kRowsWide = 24;
// An index into the language's question texts, unlike the kMsg values below, which are message
// numbers handed to report().
constexpr int kQuestionFileExists = 3;
constexpr int kMsgBadName = 1;
constexpr int kMsgCannotCreate = 37;
constexpr int kMsgCannotOpen = 40;
constexpr int kMsgHeaderUnreadable = 41;
constexpr int kPollTimer = 1;
constexpr int kRefreshTimer = 2;
constexpr int kRefreshMs = 500;

// Every id other than OnlineDialogId gets the 24-row form. The layout and the dialog procedure
// both take the row count from here, so the procedure never addresses a row that the template
// lacks.
int rowsOf(int dialogId) { return dialogId == OnlineDialogId ? kRowsStandard : kRowsWide; }

// Lays the form out from top to bottom with y as the running position, so all that stands below
// the channel rows moves down as the rows grow. With 16 rows the height ends at 227 units, with 24
// rows at 275.
DialogTemplate makeOnlineTemplate(int id) {
  DialogTemplate t;
  t.id = id;
  t.caption = id == OnlineDialogSt43Id ? u"Parameter for online- mode (ST43)"
              : id == OnlineDialogSt33Id ? u"Parameter for online- mode (ST33)"
                                         : u"Parameter for online- mode";
  const int rows = rowsOf(id);
  // Rounds up, so an odd row count would put the extra row in the left column.
  const int perColumn = (rows + 1) / 2;
  auto add = [&t](ControlTemplate c) { t.controls.push_back(std::move(c)); };
  add({.id = OnlVariablesLabel, .kind = ControlKind::Label, .label = u"Available variables:", .rect = boxAt(8, 8, 80, 9)});
  add({.id = OnlVariables, .kind = ControlKind::Label, .rect = boxAt(90, 8, 226, 20)});
  int y = 32;
  for (int c = 0; c < 2; ++c) {
    const int x = 8 + 156 * c;
    add({.id = c ? OnlFromHead2 : OnlFromHead, .kind = ControlKind::Label, .label = u"from", .rect = boxAt(x + 64, y, 34, 9)});
    add({.id = c ? OnlToHead2 : OnlToHead, .kind = ControlKind::Label, .label = u"to", .rect = boxAt(x + 100, y, 34, 9)});
  }
  y += 11;
  for (int row = 0; row < rows; ++row) {
    // Rows run down the left column first. In the 16-row form row 10 has column 10 / 8 = 1 and
    // place 10 % 8 = 2, which gives x = 164 and ry = 43 + 24 = 67.
    const int x = 8 + 156 * (row / perColumn);
    const int ry = y + 12 * (row % perColumn);
    add({.id = OnlRowCheck + row, .kind = ControlKind::CheckBox, .rect = boxAt(x, ry, 62, 10)});
    add({.id = OnlRowFrom + row, .kind = ControlKind::Edit, .rect = boxAt(x + 64, ry - 1, 34, 11)});
    add({.id = OnlRowTo + row, .kind = ControlKind::Edit, .rect = boxAt(x + 100, ry - 1, 34, 11)});
  }
  // The rows' x-axis buttons follow each other, so they make one group: one channel at a time.
  for (int row = 0; row < rows; ++row) {
    const int x = 8 + 156 * (row / perColumn);
    const int ry = y + 12 * (row % perColumn);
    // Only row 0 opens the group. The buttons also need a loop of their own: placed among the
    // check boxes and edits above, they would no longer follow each other.
    add({.id = OnlRowAxis + row, .kind = ControlKind::RadioButton, .rect = boxAt(x + 138, ry, 12, 10),
         .groupStart = row == 0});
  }
  y += 12 * perColumn + 6;
  add({.id = OnlXAxisLabel, .kind = ControlKind::Label, .label = u"X- axis:", .rect = boxAt(8, y, 60, 9)});
  // Starts a second radio group. Without it, Time and Variable would join the channel buttons
  // above, and picking a channel would clear the choice of mode.
  add({.id = OnlTime, .kind = ControlKind::RadioButton, .label = u"Time (t)", .rect = boxAt(70, y, 70, 10), .groupStart = true});
  add({.id = OnlVariable, .kind = ControlKind::RadioButton, .label = u"Variable", .rect = boxAt(144, y, 70, 10)});
  y += 14;
  add({.id = OnlScale, .kind = ControlKind::CheckBox, .label = u"Scale", .rect = boxAt(8, y, 74, 10)});
  add({.id = OnlGrid, .kind = ControlKind::CheckBox, .label = u"Grid", .rect = boxAt(84, y, 74, 10)});
  add({.id = OnlShowValues, .kind = ControlKind::CheckBox, .label = u"Show values", .rect = boxAt(160, y, 74, 10)});
  add({.id = OnlZeroLine, .kind = ControlKind::CheckBox, .label = u"Zero line", .rect = boxAt(236, y, 74, 10)});
  y += 16;
  add({.id = OnlMonitoringLabel, .kind = ControlKind::Label, .label = u"Monitoring time:", .rect = boxAt(8, y + 2, 100, 9)});
  add({.id = OnlMonitoring, .kind = ControlKind::Edit, .rect = boxAt(110, y, 40, 12)});
  y += 16;
  const bool ms = id != OnlineDialogId;
  // The label's id changes together with its unit, while the edit field below keeps one id for all
  // forms, so the procedure reads the factor the same way whichever form is open.
  add({.id = ms ? OnlFactorMsLabel : OnlFactorLabel, .kind = ControlKind::Label,
       .label = ms ? u"Scanning factor (*1 ms):" : u"Scanning factor (*10 ms):", .rect = boxAt(8, y + 2, 100, 9)});
  add({.id = OnlFactor, .kind = ControlKind::Edit, .rect = boxAt(110, y, 40, 12)});
  // The %d is a placeholder: onInit formats the dialog text looked up for this id with the
  // smallest interval of the device and link. A translated text needs the same placeholder.
  add({.id = OnlRange, .kind = ControlKind::Label, .label = u"(%d ms ... 2.5 sec)", .rect = boxAt(154, y + 2, 120, 9)});
  y += 16;
  add({.id = OnlNameLabel, .kind = ControlKind::Label, .label = u"File name:", .rect = boxAt(8, y + 2, 100, 9)});
  add({.id = OnlName, .kind = ControlKind::Edit, .rect = boxAt(110, y, 120, 12)});
  y += 20;
  const int bx = 320;
  add({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(bx, 8, 76, 14)});
  add({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(bx, 26, 76, 14)});
  add({.id = OnlSave, .kind = ControlKind::Button, .label = u"Save configuration", .rect = boxAt(bx, 50, 76, 14)});
  add({.id = OnlLoad, .kind = ControlKind::Button, .label = u"Load configuration", .rect = boxAt(bx, 68, 76, 14)});
  add({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(bx, 92, 76, 14)});
  // The button column on the right ends at 92 + 14 = 106, so 112 is the least height that leaves
  // it a margin.
  t.size = {404, std::max(y, 112)};
  return t;
}

DialogTemplate makeMeasureTemplate() {
  DialogTemplate t;
  t.id = MeasureDialogId;
  t.caption = u"Parameter for value acquisition";
  t.size = {300, 112};
  auto add = [&t](ControlTemplate c) { t.controls.push_back(std::move(c)); };
  const std::pair<int, const char16_t*> rows[] = {{MeaNameLabel, u"File name:"},
                                                  {MeaRateLabel, u"Scanning rate (sec):"},
                                                  {MeaRecordsLabel, u"Number records:"},
                                                  {MeaVariablesLabel, u"Variables:"}};
  int y = 8;
  for (const auto& [label, text] : rows) {
    add({.id = label, .kind = ControlKind::Label, .label = text, .rect = boxAt(8, y + 2, 90, 9)});
    // The edit field takes the label's id plus one. The ids of a label and its field must
    // therefore stay adjacent where they are declared.
    add({.id = label + 1, .kind = ControlKind::Edit, .rect = boxAt(100, y, 120, 12)});
    y += 16;
  }
  add({.id = MeaAvailableLabel, .kind = ControlKind::Label, .label = u"Available variables:", .rect = boxAt(8, y + 2, 90, 9)});
  add({.id = MeaAvailable, .kind = ControlKind::Label, .rect = boxAt(100, y + 2, 192, 28)});
  add({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(228, 8, 64, 14)});
  add({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(228, 26, 64, 14)});
  add({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(228, 44, 64, 14)});
  return t;
}

// Each value field gets its label's id plus one, as in the Measure form. RunProcedure writes to
// these fields by their own names, so the two numberings have to agree.
DialogTemplate makeRunTemplate() {
  DialogTemplate t;
  t.id = RunDialogId;
  t.caption = u"KORVAmon - Measure";
  t.size = {240, 64};
  const std::pair<int, const char16_t*> rows[] = {
      {RunFileLabel, u"File name:"}, {RunRateLabel, u"Scanning rate:"}, {RunCountLabel, u"Data records:"}};
  int y = 8;
  for (const auto& [label, text] : rows) {
    t.controls.push_back({.id = label, .kind = ControlKind::Label, .label = text, .rect = boxAt(8, y, 80, 9)});
    t.controls.push_back({.id = label + 1, .kind = ControlKind::Label, .rect = boxAt(90, y, 90, 9)});
    y += 14;
  }
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(184, 8, 50, 14)});
  return t;
}

void report(Instrument& in, int message) { lang::showError(in.ui, in.language, in.messages, message); }

std::u16string question(Instrument& in, int index) {
  return std::u16string(in.language.text(lang::Block::QuestionTexts, index));
}

// The returned callback holds references to both arguments, so it must not outlive them.
// Overwriting is agreed to only when a yesNo hook is set and answers 1; without a hook an existing
// file counts as refused.
series::SeriesNameQuestions nameQuestions(Instrument& in, OnlineEnv& env) {
  series::SeriesNameQuestions q;
  q.overwrite = [&in, &env] {
    return env.files.hooks.yesNo && env.files.hooks.yesNo(question(in, kQuestionFileExists), 0) == 1;
  };
  return q;
}

std::vector<FileFilter> onlFilters() { return {{u"Configurations for Online- mode (*.ONL)", {u"*.ONL"}}}; }
std::vector<FileFilter> mwfFilters() { return {{u"data files (*.MWF)", {u"*.MWF"}}}; }

// The cast makes the argument match %ld, because std::int64_t is not the same type as long on
// every platform.
std::u16string numberText(std::int64_t v) { return format(u"%ld", static_cast<long>(v)); }

// The name of the new series from the desktop's save dialog: without its extension, accepted
// by CheckSeriesName. 0 accepted, -1 cancelled, else the message shown.
int standardSeriesName(Instrument& in, OnlineEnv& env, std::filesystem::path& path) {
  // Asks again until a name is accepted or the user gives up. Message codes are shown inside the
  // loop, so callers get back only 0 or -1.
  for (;;) {
    FileRequest request{.save = true, .title = {}, .directory = env.files.files.dataDir, .fileName = {},
                        .filters = mwfFilters(), .defaultSuffix = u"MWF"};
    auto chosen = in.ui.chooseFile(request);
    if (!chosen) return -1;
    // Set before the name is checked, because the check looks in this folder. It also stays set
    // after a refusal or a later cancel, so the next file dialog opens where the user last was.
    env.files.files.dataDir = chosen->parent_path();
    std::u16string name = fromUtf8(chosen->filename().string());
    // Cuts at the first dot, not the last: "run.1.MWF" becomes "run". A name without a dot stays
    // whole, since find then returns npos.
    name = name.substr(0, name.find(u'.'));
    int code = series::checkSeriesName(name, env.files.files.dataDir, nameQuestions(in, env), path);
    if (code == 0) return 0;
    // A negative code has no message to show and ends the whole request as if the file dialog had
    // been cancelled.
    if (code < 0) return -1;
    report(in, code);
  }
}

// Runs the parameter form for both kinds of link. The constructor used decides the form: slots_ is
// null for a single instrument and set for the RS485 bus. Results go straight into the caller's
// objects through references, so these must live as long as the dialog. The caller may rely on the
// path and the slots only after IdOk.
class OnlineParameterProcedure final : public DialogProcedure {
 public:
  OnlineParameterProcedure(Instrument& in, OnlineEnv& env, OnlineParameters& p, std::vector<ChannelEntry>& list,
                           std::filesystem::path& path)
      : in_(in), env_(env), p_(p), list_(list), path_(path) {}
  // The RS485 form: `list` holds the rows of the chosen bus channels; OK builds the slots.
  OnlineParameterProcedure(Instrument& in, OnlineEnv& env, OnlineParameters& p, std::vector<ChannelEntry>& list,
                           std::filesystem::path& path, std::span<const BusChannel> bus, std::vector<BusSlot>& slots)
      : in_(in), env_(env), p_(p), list_(list), path_(path), bus_(bus), slots_(&slots) {}

  // Fixes rows_ first, because show, gather and load all work on that many rows. The bus form gets
  // its list ready made; the other form reads it from the instrument here, and a failed read
  // closes the dialog before any row is filled.
  void onInit(DialogContext& ctx) override {
    if (slots_) {
      rows_ = std::min(static_cast<int>(list_.size()), rowsOf(ctx.dialogId()));
      ctx.setText(OnlVariables, busAvailableVariables(list_));
    } else {
      if (int code = readChannelList(in_, list_)) {
        report(in_, code);
        return ctx.end(IdCancel);
      }
      rows_ = std::min(dialogChannelCount(in_.device), rowsOf(ctx.dialogId()));
      ctx.setText(OnlVariables, availableVariables(list_));
    }
    const std::uint32_t minimum = minimumInterval(in_.device, in_.link.settings.linkInterface());
    ctx.setText(OnlRange, format(in_.language.lookupDialogText(OnlRange), static_cast<int>(minimum)));
    // Goes over all rows of the template rather than rows_, since the surplus ones have to be
    // hidden. With 6 channels in the 16-row form, rows 6 to 15 disappear.
    for (int row = 0; row < rowsOf(ctx.dialogId()); ++row) {
      const bool shown = row < rows_;
      for (int base : {OnlRowCheck, OnlRowFrom, OnlRowTo, OnlRowAxis}) ctx.setVisible(base + row, shown);
      if (!shown) continue;
      ctx.setText(OnlRowCheck + row, trimRight(designation(row)));
      // A designation of "-" marks a row without a channel. It stays visible, but its box is
      // disabled and cannot be ticked.
      ctx.setEnabled(OnlRowCheck + row, trimRight(designation(row)) != u"-");
    }
    // The second pair of headings is needed only when rows spill into the right column: from 9
    // rows in the 16-row form, from 13 in the 24-row form.
    const bool second = rows_ > (rowsOf(ctx.dialogId()) + 1) / 2;
    ctx.setVisible(OnlFromHead2, second);
    ctx.setVisible(OnlToHead2, second);
    // With standard dialogs the name comes from the save dialog that follows OK, so the field here
    // would have no effect.
    if (env_.files.standardDialogs) ctx.setEnabled(OnlName, false);
    show(ctx);
  }

  // Reacts to clicks alone. Typing in a field or ticking a box changes nothing in p_ until OK or
  // Save gathers the whole form.
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    switch (control) {
      case IdOk: return ok(ctx);
      case IdCancel: return ctx.end(IdCancel);
      case IdHelp: return in_.ui.showHelp(in_.language.effective(), kOnlineHelp);
      case OnlSave: return save(ctx);
      case OnlLoad: return load(ctx);
      default: return;
    }
  }

 private:
  // A row beyond the list also reads as "-", so a device that reports more channels than its list
  // holds gets disabled rows instead of an access out of range.
  std::u16string designation(int row) const {
    return row < static_cast<int>(list_.size()) ? list_[static_cast<std::size_t>(row)].designation : u"-";
  }

  // Copies p_ into the controls, both at the start and after a configuration is loaded. It fills
  // only the first rows_ rows.
  void show(DialogContext& ctx) {
    for (int row = 0; row < rows_; ++row) {
      const auto k = static_cast<std::size_t>(row);
      // Presets or a loaded file may select a channel that this instrument lacks. Its box is shown
      // unticked, and the next gather then clears the selection in p_ too.
      ctx.setChecked(OnlRowCheck + row, p_.selected[k] && trimRight(designation(row)) != u"-");
      ctx.setText(OnlRowFrom + row, numberText(p_.displayFrom[k]));
      ctx.setText(OnlRowTo + row, numberText(p_.displayTo[k]));
      ctx.setChecked(OnlRowAxis + row, p_.variableMode && p_.xAxisChannel == row);
    }
    ctx.setChecked(OnlTime, !p_.variableMode);
    ctx.setChecked(OnlVariable, p_.variableMode);
    ctx.setChecked(OnlScale, p_.scale);
    ctx.setChecked(OnlGrid, p_.grid);
    ctx.setChecked(OnlShowValues, p_.showValues);
    ctx.setChecked(OnlZeroLine, p_.zeroLine);
    ctx.setText(OnlMonitoring, numberText(p_.monitoringTime));
    ctx.setText(OnlFactor, numberText(p_.scanFactor));
  }

  // Takes the form back into p_, except for monitoring time and scanning factor: OK hands those to
  // the check as typed text, while Save parses them itself. Entries from rows_ on keep their old
  // values.
  void gather(DialogContext& ctx) {
    // Cleared first so that -1 means no row is marked. In the loop the first marked row wins.
    p_.xAxisChannel = -1;
    for (int row = 0; row < rows_; ++row) {
      const auto k = static_cast<std::size_t>(row);
      p_.selected[k] = ctx.isChecked(OnlRowCheck + row);
      p_.displayFrom[k] = leadingInteger(ctx.text(OnlRowFrom + row));
      p_.displayTo[k] = leadingInteger(ctx.text(OnlRowTo + row));
      if (p_.xAxisChannel < 0 && ctx.isChecked(OnlRowAxis + row)) p_.xAxisChannel = row;
    }
    p_.variableMode = ctx.isChecked(OnlVariable);
    p_.scale = ctx.isChecked(OnlScale);
    p_.grid = ctx.isChecked(OnlGrid);
    p_.showValues = ctx.isChecked(OnlShowValues);
    p_.zeroLine = ctx.isChecked(OnlZeroLine);
  }

  // Gathers, checks, and for the bus builds the slots. The dialog closes only on code 0. A
  // positive code is shown and a negative one passes silently; both leave the form open with its
  // entries for another try.
  void ok(DialogContext& ctx) {
    gather(ctx);
    const std::u16string minutes = ctx.text(OnlMonitoring), factor = ctx.text(OnlFactor);
    CheckInput check{.device = in_.device, .via = in_.link.settings.linkInterface(), .list = list_, .rows = rows_,
                     .monitoringText = minutes, .factorText = factor};
    // Without this callback the check has no name to test; path_ then stays unset here and
    // standardSeriesName fills it after the dialog. The callbacks capture locals and ctx by
    // reference, which holds because the check is called below in this same function.
    if (!env_.files.standardDialogs) {
      check.checkName = [this, &ctx]() -> int {
        std::u16string name = ctx.text(OnlName);
        if (name.empty()) return kMsgBadName;
        int code = series::checkSeriesName(name, env_.files.files.dataDir, nameQuestions(in_, env_), path_);
        return code < 0 ? -1 : code;
      };
    }
    // Asks the instrument with the three-byte command "PSZ". It counts as ready only if more than
    // 2 bytes come back and the second one is 0; a shorter answer or an error result gives
    // kMsgNotReady.
    check.askReady = [this] {
      instrument::LinkCursor cursor(in_.ui);
      in_.link.command[0] = 'P', in_.link.command[1] = 'S', in_.link.command[2] = 'Z';
      int r = in_.link.transact(3, 2000);
      return r > 2 && in_.link.answer[1] == 0 ? 0 : kMsgNotReady;
    };
    int code = checkOnlineParameters(check, p_);
    // Comes after the check because the slots use p_.intervalMs, which gather does not fill, and
    // because refused parameters should leave no slots behind.
    if (code == 0 && slots_) {
      std::vector<bool> ticked(bus_.size());
      // The dialog's rows were made one per bus channel in the same order, so a row number serves
      // as index into both. Channels beyond the selection array stay unticked.
      for (std::size_t row = 0; row < bus_.size() && row < p_.selected.size(); ++row) ticked[row] = p_.selected[row];
      code = buildBusSlots(bus_, ticked, p_.intervalMs, *slots_);
    }
    if (code > 0) return report(in_, code);
    if (code < 0) return;
    ctx.end(IdOk);
  }

  // Writes the form as it stands, without the checks that OK makes, so a configuration that OK
  // would refuse can still be stored. p_ takes over the entries even if the file dialog is then
  // cancelled.
  void save(DialogContext& ctx) {
    gather(ctx);
    p_.monitoringTime = leadingInteger(ctx.text(OnlMonitoring));
    p_.scanFactor = leadingInteger(ctx.text(OnlFactor));
    FileRequest request{.save = true, .title = {}, .directory = env_.files.files.dataDir, .fileName = {},
                        .filters = onlFilters(), .defaultSuffix = u"onl"};
    auto chosen = in_.ui.chooseFile(request);
    if (!chosen) return;
    auto image = encodeOnl(p_);
    if (!atomicReplace(*chosen, image)) report(in_, kMsgCannotCreate);
  }

  // A configuration only refills the form. OK still gathers and checks it, so loading starts
  // nothing. The controls are redrawn only after decoding succeeds, and on failure they keep what
  // the user had entered.
  void load(DialogContext& ctx) {
    FileRequest request{.save = false, .title = {}, .directory = env_.files.files.dataDir, .fileName = {},
                        .filters = onlFilters(), .defaultSuffix = u"onl"};
    auto chosen = in_.ui.chooseFile(request);
    if (!chosen) return;
    auto bytes = readFile(*chosen, kOnlFileSize);
    if (!bytes) return report(in_, kMsgCannotOpen);
    if (!decodeOnl(*bytes, rows_, p_)) return report(in_, kMsgHeaderUnreadable);
    show(ctx);
  }

  Instrument& in_;
  OnlineEnv& env_;
  OnlineParameters& p_;
  std::vector<ChannelEntry>& list_;
  std::filesystem::path& path_;
  std::span<const BusChannel> bus_;
  std::vector<BusSlot>* slots_ = nullptr;
  int rows_ = 0;
};

// Carries a run without a window: polls it on a short timer and ends it with Cancel.
class RunProcedure final : public DialogProcedure {
 public:
  RunProcedure(Instrument& in, OnlineRecording& run) : in_(in), run_(run) {}
  void onInit(DialogContext& ctx) override {
    ctx.setText(RunFile, fromUtf8(run_.path().filename().string()));
    ctx.setText(RunRate, format(u"%ld ms", static_cast<long>(run_.header().scanInterval)));
    ctx.setText(RunCount, u"0");
    // The poll period depends on the link in use. The slower second timer keeps the record count
    // and the end check going independently of it.
    ctx.setTimer(kPollTimer, static_cast<int>(pollPeriodMs(in_.link.settings.linkInterface())));
    ctx.setTimer(kRefreshTimer, kRefreshMs);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == IdCancel && notify == Notify::Clicked) finish(ctx);
  }
  // A poll tick fetches data and then stores both kinds of rows itself, because NoWindowSink
  // ignores the requests to post them. The end check comes last, so rows brought by the final poll
  // are stored before the dialog closes.
  void onTimer(DialogContext& ctx, int timer) override {
    if (timer == kPollTimer) {
      run_.poll();
      // What the poll brought: rows in the ring, or a USB row block.
      run_.storeRows(kRowCommand);
      run_.storeRows(kRowBlockCommand);
    }
    ctx.setText(RunCount, numberText(run_.rowsStored()));
    if (!run_.active()) finish(ctx);
  }

 private:
  // Reached by Cancel and by a run that stopped by itself. Both timers go before the dialog ends,
  // so no more ticks are asked for. The recording itself is not ended here: startOnlineMode calls
  // run.end() once the dialog has returned.
  void finish(DialogContext& ctx) {
    ctx.killTimer(kPollTimer);
    ctx.killTimer(kRefreshTimer);
    ctx.setText(RunCount, numberText(run_.rowsStored()));
    ctx.end(IdOk);
  }
  Instrument& in_;
  OnlineRecording& run_;
};

// Stands in for the window when the run dialog carries the recording. Its methods can be empty
// because RunProcedure stores the rows and notices the end on its own timers.
class NoWindowSink final : public OnlineRowSink {
 public:
  void storeRow(std::span<const float>) override {}
  void postRows(int) override {}
  void repaintNewRows() override {}
  void closeWindow() override {}  // the run dialog sees the run stop
};

}  // namespace

// The templates are built on first use and live until the program ends, so the returned reference
// stays valid. An unknown id gets the standard form.
const DialogTemplate& onlineParameterTemplate(int dialogId) {
  static const DialogTemplate standard = makeOnlineTemplate(OnlineDialogId);
  static const DialogTemplate st43 = makeOnlineTemplate(OnlineDialogSt43Id);
  static const DialogTemplate st33 = makeOnlineTemplate(OnlineDialogSt33Id);
  return dialogId == OnlineDialogSt43Id ? st43 : dialogId == OnlineDialogSt33Id ? st33 : standard;
}

const DialogTemplate& measureTemplate() {
  static const DialogTemplate t = makeMeasureTemplate();
  return t;
}

const DialogTemplate& runTemplate() {
  static const DialogTemplate t = makeRunTemplate();
  return t;
}

int onlineDialogFor(const instrument::DeviceInfo& d) {
  if (d.type == device::Stativa33) return OnlineDialogSt33Id;
  if (d.type == device::Stativa43) return OnlineDialogSt43Id;
  return OnlineDialogId;
}

// Goes from the refusals through the dialog to the recording, which is carried by the first that
// is available: the openWindow hook, the built-in window, or the run dialog. For the first two the
// function returns while the run goes on, which is why the run is kept in state and not in a
// local.
void startOnlineMode(Instrument& in, OnlineState& state, OnlineEnv& env) {
  // Must come before the resets below, which would otherwise destroy a recording in progress.
  if (state.busy() || in.onlineActive) {
    for (int i = 0; i < 20; ++i) in.ui.beep();
    return;
  }
  if (!in.device.connected) return report(in, kMsgNotConnected);
  if (in.link.settings.linkInterface() == LinkInterface::TcpIp)
    if (auto* tcp = in.link.tcp()) tcp->probeGateway();
  // Branches off before the interval test, so a bus is not judged by the RS232 and USB intervals
  // of a single device.
  if (in.link.settings.linkInterface() == LinkInterface::Rs485) return startRs485Online(in, state, env);
  if (in.device.minIntervalRs232 == 0 && in.device.minIntervalUsb == 0) return report(in, kMsgCannotStream);
  // The window was given a reference to the run, so it has to go first.
  state.window.reset();
  state.run.reset();
  OnlineParameters p = parametersFromPresets(env.presets);
  std::vector<ChannelEntry> list;
  std::filesystem::path path;
  OnlineParameterProcedure procedure(in, env, p, list, path);
  if (lang::runDialog(in.ui, in.language, onlineParameterTemplate(onlineDialogFor(in.device)), procedure) != IdOk) return;
  if (env.files.standardDialogs && standardSeriesName(in, env, path) != 0) return;

  RecordingHooks hooks;
  hooks.now = env.now;
  hooks.log = env.log;
  hooks.version4Copy = env.version4Copy;
  // Here the instrument is captured by reference, unlike the files below, so it must outlive the
  // run.
  hooks.showError = [&in](int message) { report(in, message); };
  // The run outlives this command (its window ends it): the hook keeps its own copy.
  hooks.information = [files = env.files](series::SeriesHeader& h) mutable {
    return series::editSeriesInformation(files, h);
  };
  state.run = std::make_unique<OnlineRecording>(in, p, list, path, std::move(hooks));
  in.onlineActive = true;
  OnlineRecording& run = *state.run;
  // A true result means the hook has taken over the display and the run; false falls through to
  // the built-in window.
  if (env.openWindow && env.openWindow(run.displaySetup(), run)) return;
  if (env.mainClient && env.debugLog && env.colours) {
    const LinkInterface via = in.link.settings.linkInterface();
    const OnlineLine line = via == LinkInterface::TcpIp ? OnlineLine::TcpIp
                            : via == LinkInterface::Usb ? OnlineLine::Usb
                                                        : OnlineLine::Serial;
    // The window starts the recording; a start that fails is reported there and ends the run.
    state.window = openOnlineWindow(*env.mainClient, run.displaySetup(), run,
                                    OnlineWindowEnv{in.language, in.messages, in.ui, *env.debugLog, *env.colours}, line);
    return;
  }
  // Without a window (no main window to open it over): the run dialog carries the recording.
  NoWindowSink sink;
  // A nonzero code means the start failed. The active flag is then cleared, or the next attempt
  // would only beep.
  if (int code = run.startRecording(sink)) {
    in.onlineActive = false;
    report(in, code);
    run.end();
    return;
  }
  RunProcedure carrier(in, run);
  // Returns only when RunProcedure ends the dialog, so the local sink and carrier exist for as
  // long as the recording uses them.
  lang::runDialog(in.ui, in.language, runTemplate(), carrier);
  run.end();
}

// Gives exactly one row per channel, in the same order, even if nothing is known about it. The
// dialog and busRunSetup depend on this to use one index for both. A configured name wins;
// otherwise the label comes from the instrument's bus record, without a unit.
std::vector<ChannelEntry> busDialogRows(const instrument::Rs485Bus& bus, const instrument::Rs485Configuration& config,
                                        bool useConfiguration, std::span<const BusChannel> channels) {
  std::vector<ChannelEntry> rows;
  for (const BusChannel& c : channels) {
    // Turns the channel bit into an array index: 1 gives 0, 2 gives 1 and 4 gives 2.
    const std::size_t k = c.bit == 4 ? 2 : c.bit == 2 ? 1 : 0;
    ChannelEntry e;
    // Bus addresses count from 1 and the stations from 0, hence the range test before subtracting.
    // A station whose variable is empty falls through to the bus record.
    if (useConfiguration && c.address >= 1 && c.address <= instrument::kRs485Addresses) {
      const instrument::Rs485Channel& configured = config.stations[c.address - 1u].channels[k];
      if (!configured.variable.empty()) {
        rows.push_back({configured.variable, configured.unit});
        continue;
      }
    }
    for (int i = 0; i < bus.instruments && i < static_cast<int>(bus.records.size()); ++i) {
      const instrument::Rs485Record& rec = bus.records[static_cast<std::size_t>(i)];
      if (rec.address != c.address) continue;
      e.designation = busChannelLabel(rec.designations[k], rec.occurrence[k]);
      break;
    }
    rows.push_back(std::move(e));
  }
  return rows;
}

std::u16string busAvailableVariables(std::span<const ChannelEntry> rows) {
  std::u16string t;
  for (const ChannelEntry& e : rows) {
    t += e.designation;
    // Pads one-character names to two places, so that "T" and "pH" read "T pH" and not "TpH".
    if (e.designation.size() == 1) t += u' ';
  }
  return t;
}

// Columns follow the slots and, within a slot, the bits 1, 2, 4. That may differ from the order of
// the dialog rows, so each column looks up its row again to find name, unit, display limits and
// axis choice.
BusRunSetup busRunSetup(const OnlineParameters& p, std::span<const BusChannel> channels,
                        std::span<const ChannelEntry> rows, std::vector<BusSlot> slots, const std::filesystem::path& path) {
  BusRunSetup setup;
  setup.intervalMs = p.intervalMs;
  setup.rowLimit = p.rowLimit;
  OnlineDisplaySetup& d = setup.display;
  for (const BusSlot& slot : slots)
    for (std::uint8_t bit : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
      // With a shownMask of 5, bits 1 and 4 give two columns and bit 2 is skipped. Once the
      // display is full, further channels are left out of the columns as well.
      if (!(slot.shownMask & bit) || d.channels >= kMaxOnlineChannels) continue;
      // The row of this channel: the first chosen one of its address and bit.
      std::size_t row = 0;
      while (row < channels.size() && !(channels[row] == BusChannel{slot.address, bit})) ++row;
      // If the search found no channel, row equals channels.size(), and the column gets a blank
      // entry rather than a read past the end.
      const ChannelEntry entry = row < rows.size() ? rows[row] : ChannelEntry{};
      setup.columns.push_back({entry.designation, entry.unit});
      const auto k = static_cast<std::size_t>(d.channels);
      // The display takes at most 3 characters of the name and 8 of the unit; the column pushed
      // above keeps both in full.
      d.designation[k] = trimRight(entry.designation).substr(0, 3);
      d.unit[k] = entry.unit.substr(0, 8);
      if (row < p.displayFrom.size()) {
        d.displayFrom[k] = p.displayFrom[row];
        d.displayTo[k] = p.displayTo[row];
      }
      // Translates the axis from a dialog row to a column. If row 5 is the third channel shown,
      // the axis becomes 2. This has to happen before the counter moves on.
      if (p.variableMode && static_cast<int>(row) == p.xAxisChannel) d.xAxisChannel = d.channels;
      ++d.channels;
    }
  // Moved only now, because the loop above still reads the slots.
  setup.instruments = std::move(slots);
  // Variable mode needs an axis channel that made it into the columns; otherwise the display falls
  // back to time.
  d.variableMode = p.variableMode && d.xAxisChannel >= 0;
  d.intervalMs = p.intervalMs;
  d.scale = p.scale;
  d.grid = p.grid;
  d.showValues = p.showValues;
  d.zeroLine = p.zeroLine;
  d.fileName = fromUtf8(path.stem().string());
  return setup;
}

// Repeats the busy and connection tests because it can also be called directly. The order is
// channel selection, parameter dialog, file name, then the run. Cancelling the channel selection
// leaves the previous window and run untouched, since the resets come after it.
void startRs485Online(Instrument& in, OnlineState& state, OnlineEnv& env) {
  if (state.busy() || in.onlineActive) {
    for (int i = 0; i < 20; ++i) in.ui.beep();
    return;
  }
  if (!in.device.connected) return report(in, kMsgNotConnected);
  // Both pointers are dereferenced below, so neither may be missing.
  if (!env.rs485Config || !env.displayChoices) return report(in, kMsgCannotStream);
  DisplaySelection selection;
  if (selectRs485Channels(in, *env.rs485Config, kMaxBusSlots, *env.displayChoices, selection) != IdOk) return;
  state.window.reset();
  state.run.reset();
  state.busRun.reset();
  std::vector<ChannelEntry> rows =
      busDialogRows(in.bus, *env.rs485Config, env.displayChoices->useConfiguration, selection.onlineChannels);
  // The bus form opens with the parameters of its last use in this state, and with the presets the
  // first time.
  OnlineParameters p = state.busParameters.value_or(parametersFromPresets(env.presets));
  std::vector<BusSlot> slots;
  std::filesystem::path path;
  OnlineParameterProcedure procedure(in, env, p, rows, path, selection.onlineChannels, slots);
  const int result = lang::runDialog(in.ui, in.language, onlineParameterTemplate(OnlineDialogId), procedure);
  // Stored before the result is looked at, so a loaded configuration or saved entries survive a
  // Cancel. Edits that were only typed are lost, since Cancel does not gather.
  state.busParameters = p;
  if (result != IdOk) return;
  if (env.files.standardDialogs && standardSeriesName(in, env, path) != 0) return;

  RecordingHooks hooks;
  hooks.now = env.now;
  hooks.log = env.log;
  hooks.version4Copy = env.version4Copy;
  hooks.showError = [&in](int message) { report(in, message); };
  hooks.information = [files = env.files](series::SeriesHeader& h) mutable {
    return series::editSeriesInformation(files, h);
  };
  BusRunSetup setup = busRunSetup(p, selection.onlineChannels, rows, std::move(slots), path);
  // Copied because setup is moved into the run on the next line, while the window still needs the
  // display part.
  const OnlineDisplaySetup display = setup.display;
  state.busRun = std::make_unique<BusOnlineRun>(in, std::move(setup), path, std::move(hooks));
  in.onlineActive = true;
  BusOnlineRun& run = *state.busRun;
  if (env.openWindow && env.openWindow(display, run)) return;
  if (env.mainClient && env.debugLog && env.colours) {
    // The window starts the recording ("OP" to every slot) and drives the cycles on its timer.
    state.window = openOnlineWindow(*env.mainClient, display, run,
                                    OnlineWindowEnv{in.language, in.messages, in.ui, *env.debugLog, *env.colours},
                                    OnlineLine::Serial, OnlineVariant::Rs485);
    return;
  }
  // A bus run has no run dialog to fall back on. With neither window available the flag and the
  // run are withdrawn, so a later start is not turned away as busy.
  in.onlineActive = false;
  state.busRun.reset();
  report(in, kMsgCannotStream);
}

}  // namespace korva::online
