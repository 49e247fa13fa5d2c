/*
 * Copies series stored in a connected instrument to .MWF files on the PC, with one dialog for
 * choosing and another for copying. readMemory checks the connection, reads the directory and runs
 * the dialogs in turn; the chosen series number travels between them in the shared ReadoutState.
 * Copying is driven by a timer: a tick calls SeriesTransfer::step for one block, and once that
 * returns false finishFile completes the file. The procedures hold Instrument, ReadoutState and
 * ReadoutEnv by reference, so these must outlive the dialogs.
 */
#include "korva/instrument/readout_dialogs.h"

#include <map>
#include <memory>
#include <system_error>

#include "korva/instrument/instrument.h"
#include "korva/lang/language.h"
#include "korva/series/legacy.h"
#include "korva/series/series_information.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {

constexpr int kBlockTimer = 1;
constexpr int kStartTimer = 2;
// Counts UTF-16 units of the typed name: 50 still pass, 51 are refused.
constexpr int kNameLimit = 50;
constexpr int kMessageNameTooLong = 91;
constexpr int kMessageBadName = 1;
constexpr int kQuestionContinue = 11;  // "Continue transfer?"
constexpr int kQuestionFileExists = 3;
constexpr int kMaxUpdates = 100;

DialogTemplate makeSelectTemplate() {
  DialogTemplate t;
  t.id = SelectSeriesDialogId;
  t.caption = u"Select data from memory";
  t.size = {232, 160};
  t.controls.push_back({.id = SelectSeriesList, .kind = ControlKind::ListBox, .rect = boxAt(8, 8, 140, 144)});
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(156, 8, 68, 14)});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(156, 26, 68, 14)});
  t.controls.push_back({.id = SelectAllSeries, .kind = ControlKind::Button, .label = u"All series", .rect = boxAt(156, 50, 68, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(156, 74, 68, 14)});
  return t;
}

// Both transfer dialogs share this layout and differ just in the id, so a change here affects the
// single and the all-series dialog.
DialogTemplate makeTransferTemplate(int id) {
  DialogTemplate t;
  t.id = id;
  t.caption = u"Transfer data from instrument to PC";
  t.size = {290, 150};
  const std::pair<int, const char16_t*> rows[] = {
      {TransferSeriesLabel, u"Series:"}, {TransferChannelsLabel, u"Channels:"},
      {TransferIntervalLabel, u"Scanning rate:"}, {TransferRowsLabel, u"Data records:"}};
  // Four rows of 13 units move y from 8 to 60, which puts the file name at 60, the status at 78
  // and the progress bar at 91.
  int y = 8;
  for (const auto& [label, text] : rows) {
    t.controls.push_back({.id = label, .kind = ControlKind::Label, .label = text, .rect = boxAt(8, y, 110, 9)});
    // The value field beside a caption gets the caption's id plus one, so the number after each of
    // the four caption ids must stay reserved for it.
    t.controls.push_back({.id = label + 1, .kind = ControlKind::Label, .rect = boxAt(122, y, 100, 9)});
    y += 13;
  }
  t.controls.push_back({.id = TransferNameLabel, .kind = ControlKind::Label, .label = u"File name:", .rect = boxAt(8, y + 2, 110, 9)});
  t.controls.push_back({.id = TransferNameEdit, .kind = ControlKind::Edit, .rect = boxAt(122, y, 100, 12)});
  y += 18;
  t.controls.push_back({.id = TransferStatusLabel, .kind = ControlKind::Label, .label = u"Status:", .rect = boxAt(8, y, 110, 9)});
  t.controls.push_back({.id = TransferStatusValue, .kind = ControlKind::Label, .rect = boxAt(122, y, 160, 9)});
  y += 13;
  t.controls.push_back({.id = TransferProgress, .kind = ControlKind::Progress, .rect = boxAt(8, y, 274, 10)});
  t.controls.push_back({.id = IdOk, .kind = ControlKind::DefaultButton, .label = u"OK", .rect = boxAt(230, 8, 52, 14)});
  t.controls.push_back({.id = IdCancel, .kind = ControlKind::Button, .label = u"Cancel", .rect = boxAt(230, 26, 52, 14)});
  t.controls.push_back({.id = IdHelp, .kind = ControlKind::Button, .label = u"Help", .rect = boxAt(230, 44, 52, 14)});
  return t;
}

void report(Instrument& in, int message) { lang::showError(in.ui, in.language, in.messages, message); }

std::u16string question(Instrument& in, int index) {
  return std::u16string(in.language.text(lang::Block::QuestionTexts, index));
}

// The callbacks keep a reference to the instrument, so it must live longer than the SeriesTransfer
// that receives them. An answer other than Yes to the continue question counts as no.
SeriesTransfer::Events transferEvents(Instrument& in) {
  SeriesTransfer::Events events;
  events.beep = [&in] { in.ui.beep(); };
  events.showError = [&in](int message) { report(in, message); };
  events.continueTransfer = [&in] {
    return in.ui.messageBox(question(in, kQuestionContinue), u"KORVAmon", MessageButtons::YesNo,
                            MessageIcon::Question, 0) == IdYes;
  };
  return events;
}

std::u16string designationList(const ReadoutState& s) {
  std::u16string t;
  for (const auto& d : s.designations) t += trimRight(d) + u" ";
  return t;
}

std::u16string intervalText(const Instrument& in, const ReadoutState& s) {
  static constexpr std::u16string_view units[] = {u"ms", u"sec", u"min"};
  // setIntervalUnit stores unit 0 together with the microseconds flag, so without this test such a
  // series would be shown in "ms".
  const bool microseconds =
      s.microseconds && (in.device.type == device::Stativa43 || in.device.type == device::Stativa33);
  std::u16string_view unit = microseconds ? u"usec" : s.intervalUnit < 3 ? units[s.intervalUnit] : u"???";
  return format(u"%ld %s", static_cast<long>(s.interval), unit);
}

std::vector<FileFilter> mwfFilters() { return {{u"data files (*.MWF)", {u"*.MWF"}}}; }

// Finishing: the rows so far under the file's name, its information file, the old-layout copy.
int finishFile(Instrument& in, ReadoutState& state, SeriesTransfer& transfer, ReadoutEnv& env) {
  // The series must be complete before the old-layout copy is made, because that copy is written
  // from the finished file's path.
  int code = completeSeries(in, state, transfer, in.language);
  if (code != 0) return code;
  if (env.version4Copy) {
    in.ui.beep();
    int v4 = series::writeVersion4Copy(transfer.path(), in.language.effective());
    // A failed copy is reported but the function still returns 0, since the series file itself is
    // complete.
    if (v4 != 0) report(in, v4);
  }
  return 0;
}

// Updates of the progress display: every n-th block, n doubled until at most 100 remain.
int updateEvery(const SeriesTransfer& t) {
  // Rounds up so that a last, partly filled block counts: 1000 rows at 3 per block give 1002 / 3 =
  // 334 blocks.
  std::uint32_t blocks = (t.rowCount() + static_cast<std::uint32_t>(t.rowsPerBlock()) - 1) /
                         static_cast<std::uint32_t>(std::max(t.rowsPerBlock(), 1));
  // With 334 blocks n goes 1, 2, 4: 334 / 2 = 167 is still above 100, 334 / 4 = 83 is not, so
  // every fourth block updates the display.
  int n = 1;
  while (blocks / static_cast<std::uint32_t>(n) > kMaxUpdates) n *= 2;
  return n;
}

// Has two results that both end with IdOk: a number in state_.selected, or allSeries set with
// state_.selected left as it was. The caller therefore has to look at allSeries first.
class SelectSeriesProcedure final : public DialogProcedure {
 public:
  SelectSeriesProcedure(Instrument& in, ReadoutState& state) : in_(in), state_(state) {}
  void onInit(DialogContext& ctx) override {
    ctx.listClear(SelectSeriesList);
    // Empty slots get a line too, so the list index stays equal to the directory index that
    // choose() relies on.
    for (std::size_t i = 0; i < state_.directory.size(); ++i) ctx.listAdd(SelectSeriesList, directoryLine(state_.directory, i));
    // The same feature bit makes transferVariant choose the Float transfer on instruments with
    // extended memory.
    ctx.setEnabled(SelectAllSeries, (in_.device.featureFlags & 0x08) != 0);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == SelectSeriesList && notify == Notify::DoubleClicked) return choose(ctx);
    if (notify != Notify::Clicked) return;
    switch (control) {
      case IdOk: return choose(ctx);
      case IdCancel: return ctx.end(IdCancel);
      case SelectAllSeries:
        allSeries = true;
        return ctx.end(IdOk);
      case IdHelp: return in_.ui.showHelp(in_.language.effective(), kReadoutHelp);
      default: return;
    }
  }
  bool allSeries = false;

 private:
  void choose(DialogContext& ctx) {
    int i = ctx.listSelection(SelectSeriesList);
    // No valid selection or an empty slot just beeps, and the dialog stays open for another
    // choice.
    if (i < 0 || static_cast<std::size_t>(i) >= state_.directory.size() || state_.directory[static_cast<std::size_t>(i)].empty()) {
      in_.ui.beep();
      return;
    }
    state_.selected = i + 1;
    ctx.end(IdOk);
  }
  Instrument& in_;
  ReadoutState& state_;
};

// transfer_ marks the phase: while it is null a name is still being sought, and once start() has
// set it a copy is running. OK, Cancel and the timers all decide by it.
class TransferProcedure final : public DialogProcedure {
 public:
  TransferProcedure(Instrument& in, ReadoutState& state, ReadoutEnv& env) : in_(in), state_(state), env_(env) {}

  void onInit(DialogContext& ctx) override {
    env_.files.files.proposedSeriesName.clear();
    // Comes first because the fields below show what the header read leaves in state_; on an error
    // the dialog ends without showing them.
    int code = readSeriesHeader(in_, state_);
    if (code != 0) {
      report(in_, code);
      return ctx.end(IdCancel);
    }
    ctx.setText(TransferSeriesValue, state_.seriesName);
    ctx.setText(TransferChannelsValue, designationList(state_));
    ctx.setText(TransferIntervalValue, intervalText(in_, state_));
    ctx.setText(TransferRowsValue, format(u"%ld", static_cast<long>(state_.rows)));
    if (in_.device.type == device::Stativa33)
      copyFromMemoryCard(in_, state_, [&ctx](const std::u16string& text) { ctx.setText(TransferStatusValue, text); });
    if (in_.device.type == device::Stativa41 || in_.device.type == device::Stativa43)
      ctx.setText(TransferNameEdit, state_.suggestedName);
    if (env_.files.standardDialogs) {
      // The name comes from the desktop's save dialog, which opens by itself.
      ctx.setEnabled(TransferNameEdit, false);
      ctx.setEnabled(IdOk, false);
      // The save dialog is opened from onTimer, so that onInit can return before another modal
      // window appears.
      ctx.setTimer(kStartTimer, 300);
    }
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kReadoutHelp);
    if (control == IdCancel) {
      // Leaves the dialog open: the timer goes on until step() returns false, and then onTimer
      // finishes the file and closes.
      if (transfer_) return transfer_->cancel();
      return ctx.end(IdCancel);
    }
    // A second OK during a copy would replace the running transfer, so it is ignored.
    if (control != IdOk || transfer_) return;
    std::u16string name = ctx.text(TransferNameEdit);
    if (name.size() > kNameLimit) return report(in_, kMessageNameTooLong);
    if (name.empty()) return report(in_, kMessageBadName);
    start(ctx, name);
  }

  void onTimer(DialogContext& ctx, int timer) override {
    if (timer == kStartTimer) {
      // Makes the timer fire once; otherwise it could tick again while the save dialog is open.
      ctx.killTimer(kStartTimer);
      if (transfer_) return;
      FileRequest request{.save = true, .title = {}, .directory = env_.files.files.dataDir,
                          .fileName = state_.suggestedName, .filters = mwfFilters(), .defaultSuffix = u"MWF"};
      auto chosen = in_.ui.chooseFile(request);
      if (!chosen) return ctx.end(IdCancel);
      // start() checks the name in this folder, and the next save dialog opens there.
      env_.files.files.dataDir = chosen->parent_path();
      std::u16string base = fromUtf8(chosen->filename().string());
      // start() expects a name without extension: "probe.MWF" becomes "probe", and a name without
      // a dot is kept whole.
      return start(ctx, base.substr(0, base.find(u'.')));
    }
    if (timer != kBlockTimer || !transfer_) return;
    if (!informed_) {
      // Set before the editor opens, so a tick arriving meanwhile cannot open it twice.
      informed_ = true;
      // The header goes to the file only once the user has completed it.
      if (!env_.files.standardDialogs && series::editSeriesInformation(env_.files, transfer_->header()) != 0) {
        ctx.killTimer(kBlockTimer);
        // The user gave up the information dialog, so the transfer is dropped and finishFile is
        // not called.
        transfer_->discard();
        return ctx.end(IdCancel);
      }
    }
    bool more = transfer_->step();
    // The second condition shows the final state when the count is no multiple of every_: with 334
    // blocks and every_ at 4, the last regular update would be block 332.
    if (++blocks_ % every_ == 0 || !more) {
      ctx.setText(TransferStatusValue, transfer_->progressText());
      ctx.setProgress(TransferProgress, transfer_->percent());
    }
    if (more) return;
    // Stopped before finishing, because an error message may keep the dialog alive and further
    // ticks would step a finished transfer.
    ctx.killTimer(kBlockTimer);
    int code = finishFile(in_, state_, *transfer_, env_);
    if (code != 0) report(in_, code);
    ctx.end(IdOk);
  }

 private:
  // A refused name returns with the dialog still open, so another can be entered; a file that
  // cannot be created closes it.
  void start(DialogContext& ctx, std::u16string name) {
    std::filesystem::path path;
    series::SeriesNameQuestions questions;
    questions.overwrite = [this] {
      // Without a yesNo hook the answer is no, so an existing file is not overwritten by default.
      return env_.files.hooks.yesNo && env_.files.hooks.yesNo(question(in_, kQuestionFileExists), 0) == 1;
    };
    int code = series::checkSeriesName(name, env_.files.files.dataDir, questions, path);
    if (code != 0) {
      // Codes below zero end the attempt without a message.
      if (code > 0) report(in_, code);
      return;
    }
    transfer_ = std::make_unique<SeriesTransfer>(in_, state_, transferEvents(in_));
    code = transfer_->create(path, env_.now ? env_.now() : series::RecordingDate{});
    if (code != 0) {
      // Cleared before the message appears, so that neither Cancel nor a tick meets a transfer
      // whose file was not created.
      transfer_.reset();
      report(in_, code);
      return ctx.end(IdCancel);
    }
    every_ = updateEvery(*transfer_);
    ctx.setEnabled(IdOk, false);
    ctx.setEnabled(TransferNameEdit, false);
    // One block per tick lets the dialog handle Cancel between blocks.
    ctx.setTimer(kBlockTimer, 1);
  }

  Instrument& in_;
  ReadoutState& state_;
  ReadoutEnv& env_;
  std::unique_ptr<SeriesTransfer> transfer_;
  bool informed_ = false;
  int blocks_ = 0;
  int every_ = 1;
};

// Asks for one file name and then works through the directory. A tick without a transfer_ opens
// the next series through next(); a tick with one copies a block.
class TransferAllProcedure final : public DialogProcedure {
 public:
  TransferAllProcedure(Instrument& in, ReadoutState& state, ReadoutEnv& env) : in_(in), state_(state), env_(env) {}

  void onInit(DialogContext& ctx) override {
    ctx.setEnabled(TransferNameEdit, false);
    // Collects the 1-based numbers of filled slots: with slots 1, 2 and 4 in use series_ becomes
    // 1, 2, 4.
    for (std::size_t i = 0; i < state_.directory.size(); ++i)
      if (!state_.directory[i].empty()) series_.push_back(static_cast<int>(i + 1));
    FileRequest request{.save = true, .title = {}, .directory = env_.files.files.dataDir, .fileName = {},
                        .filters = mwfFilters(), .defaultSuffix = u"MWF"};
    auto chosen = in_.ui.chooseFile(request);
    if (!chosen) return ctx.end(IdCancel);
    base_ = *chosen;
    // A single series is written to base_ unchanged, so the extension has to be there already.
    if (base_.extension().empty()) base_ += ".MWF";
    ctx.setTimer(kBlockTimer, 10);
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kReadoutHelp);
    if (control == IdCancel) {
      ctx.killTimer(kBlockTimer);
      // The rows copied up to the cancel are kept as a completed file.
      if (transfer_) finishFile(in_, state_, *transfer_, env_);
      return ctx.end(IdCancel);
    }
  }

  void onTimer(DialogContext& ctx, int timer) override {
    if (timer != kBlockTimer) return;
    if (!transfer_) return next(ctx);
    if (transfer_->step()) return;
    int code = finishFile(in_, state_, *transfer_, env_);
    // Has to be read before reset() destroys the transfer. finishFile can succeed on a transfer
    // that broke off, and the run must stop then too.
    bool broken = transfer_->failure() != 0;
    transfer_.reset();
    // Counts series, not blocks; next() has already advanced done_, so after the first of three
    // the bar shows 33. The max avoids dividing by zero.
    ctx.setProgress(TransferProgress, static_cast<int>(100 * done_ / std::max<std::size_t>(series_.size(), 1)));
    if (code != 0 || broken) {
      if (code != 0) report(in_, code);
      ctx.killTimer(kBlockTimer);
      ctx.end(IdOk);
    }
  }

 private:
  // Opens one series and returns; the loop goes round again just for series that turn out to be
  // empty.
  void next(DialogContext& ctx) {
    while (done_ < series_.size()) {
      // done_ advances before the header is read, so a skipped series is not tried again.
      state_.selected = series_[done_++];
      ctx.setText(TransferSeriesValue, format(u"%d: %s", state_.selected,
                                              state_.directory[static_cast<std::size_t>(state_.selected - 1)]));
      int code = readSeriesHeader(in_, state_);
      if (code == kReadoutEmptySeries) {
        report(in_, code);
        continue;
      }
      if (code != 0) break;
      ctx.setText(TransferChannelsValue, designationList(state_));
      ctx.setText(TransferIntervalValue, intervalText(in_, state_));
      ctx.setText(TransferRowsValue, format(u"%ld", static_cast<long>(state_.rows)));
      if (in_.device.type == device::Stativa33)
        copyFromMemoryCard(in_, state_, [&ctx](const std::u16string& text) { ctx.setText(TransferStatusValue, text); });
      // The number is the position in series_, not the slot: slots 1, 2 and 4 give files -001,
      // -002 and -003.
      std::filesystem::path path = series_.size() > 1 ? numberedSeriesPath(base_, static_cast<int>(done_)) : base_;
      transfer_ = std::make_unique<SeriesTransfer>(in_, state_, transferEvents(in_));
      code = transfer_->create(path, env_.now ? env_.now() : series::RecordingDate{});
      if (code == 0) {
        ctx.setText(TransferNameEdit, fromUtf8(path.filename().string()));
        return;
      }
      transfer_.reset();
      report(in_, code);
      break;
    }
    // A successfully opened series has returned above, so here either nothing is left or an error
    // broke the loop; both close the dialog.
    if (done_ >= series_.size() || !transfer_) {
      ctx.killTimer(kBlockTimer);
      ctx.setProgress(TransferProgress, 100);
      ctx.end(IdOk);
    }
  }

  Instrument& in_;
  ReadoutState& state_;
  ReadoutEnv& env_;
  std::vector<int> series_;
  std::size_t done_ = 0;
  std::filesystem::path base_;
  std::unique_ptr<SeriesTransfer> transfer_;
};

}  // namespace

// Built at the first call and kept for the life of the program, so the returned reference stays
// valid.
const DialogTemplate& selectSeriesTemplate() {
  static const DialogTemplate t = makeSelectTemplate();
  return t;
}

const DialogTemplate& transferTemplate(int dialogId) {
  static const DialogTemplate one = makeTransferTemplate(TransferDialogId);
  static const DialogTemplate all = makeTransferTemplate(TransferAllDialogId);
  // Ids other than TransferAllDialogId get the single-series template.
  return dialogId == TransferAllDialogId ? all : one;
}

void readMemory(Instrument& in, ReadoutState& state, ReadoutEnv& env) {
  if (!in.device.connected) return report(in, kReadoutNotConnected);
  if (in.device.type == device::Parivo) {
    // 0 means no series, as the numbers start at 1.
    state.selected = 0;
    return report(in, kReadoutParivo);
  }
  // Online operation is ended before the directory is requested from the instrument.
  if (in.onlineActive && env.endOnline) env.endOnline();
  if (!readDirectory(in, state)) return;
  SelectSeriesProcedure select(in, state);
  if (lang::runDialog(in.ui, in.language, selectSeriesTemplate(), select) != IdOk) return;
  if (select.allSeries) {
    TransferAllProcedure all(in, state, env);
    lang::runDialog(in.ui, in.language, transferTemplate(TransferAllDialogId), all);
    return;
  }
  TransferProcedure transfer(in, state, env);
  lang::runDialog(in.ui, in.language, transferTemplate(TransferDialogId), transfer);
}

}  // namespace korva::instrument
