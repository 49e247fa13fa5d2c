// "Measure": the values of a few channels collected in memory at a chosen rate, written as a
// new series when the count is reached or the user stops.
#include <algorithm>
#include <cmath>
#include <new>

#include "korva/instrument/information_writer.h"
#include "korva/instrument/readout.h"
#include "korva/lang/language.h"
#include "korva/online/online_mode.h"
#include "korva/series/legacy.h"
#include "korva/series/series_information.h"
#include "korva/series/series_writer.h"
#include "korva/text.h"

namespace korva::online {

using instrument::Instrument;

namespace {

constexpr int kPollTimer = 1;
constexpr int kRefreshTimer = 2;
constexpr int kPollMs = 50;
constexpr int kRefreshMs = 500;
constexpr std::size_t kNameLimit = 60;
constexpr std::uint32_t kMaxRecords = 10000000;
constexpr int kMsgBadName = 1;
constexpr int kMsgNameTooLong = 91;
constexpr int kMsgNoMemory = 43;
constexpr int kMsgNotWritten = 135;
constexpr int kQuestionFileExists = 3;

void report(Instrument& in, int message) { lang::showError(in.ui, in.language, in.messages, message); }

// Strips spaces only, not tabs; a text of nothing but spaces comes back empty.
std::u16string trimmed(std::u16string_view t) {
  while (!t.empty() && t.front() == u' ') t.remove_prefix(1);
  while (!t.empty() && t.back() == u' ') t.remove_suffix(1);
  return std::u16string(t);
}

// What the parameter dialog hands on. `positions` are zero-based indices into the channel list,
// ascending, without duplicates, and not empty once the dialog has ended with IdOk.
struct MeasureSetup {
  std::filesystem::path path;
  std::uint32_t intervalMs = 0;
  std::uint32_t records = 0;
  std::vector<int> positions;
  std::u16string rateText;
};

// Reads the channel list when the dialog opens and checks the input on OK. A refused input returns
// without ending the dialog, so the user can correct it; the interval, count and positions are
// stored only after the last check.
class MeasureProcedure final : public DialogProcedure {
 public:
  MeasureProcedure(Instrument& in, OnlineEnv& env, std::vector<ChannelEntry>& list, MeasureSetup& setup)
      : in_(in), env_(env), list_(list), setup_(setup) {}

  void onInit(DialogContext& ctx) override {
    if (int code = readChannelList(in_, list_)) {
      report(in_, code);
      return ctx.end(IdCancel);
    }
    ctx.setText(MeaAvailable, availableVariables(list_));
    ctx.setText(MeaRate, u"1");
    ctx.setText(MeaRecords, u"100");
    ctx.setText(MeaVariables, u"?");
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) return ctx.end(IdCancel);
    if (control == IdHelp) return in_.ui.showHelp(in_.language.effective(), kOnlineHelp);
    if (control != IdOk) return;
    std::u16string name = ctx.text(MeaName);
    if (name.size() > kNameLimit) return report(in_, kMsgNameTooLong);
    if (name.empty()) return report(in_, kMsgBadName);
    auto interval = parseMeasureRate(ctx.text(MeaRate), in_.device.minIntervalRs232);
    std::int64_t records = 0;
    const std::u16string recordsText = trimmed(ctx.text(MeaRecords));
    // At most nine digits, so the number stays far inside the 64-bit range before it is compared
    // with kMaxRecords; signs and separators are refused here.
    bool digits = !recordsText.empty() && recordsText.size() <= 9 &&
                  std::all_of(recordsText.begin(), recordsText.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; });
    if (digits) records = leadingInteger(recordsText);
    if (!interval || !digits || records < 1 || records > kMaxRecords) return report(in_, kMsgBadRate);
    // A count above 65535 needs more than 16 bits, which is accepted only for a wide stream
    // device.
    if (records > 0xFFFF && !wideStream(in_.device)) return report(in_, kMsgRowLimit);
    auto positions = parseMeasureVariables(ctx.text(MeaVariables), list_);
    if (!positions) return report(in_, kMsgBadVariables);
    if (positions->empty()) return report(in_, kMsgNoChannel);
    if (positions->size() > series::kMaxChannels) return report(in_, kMsgTooManyChannels);
    series::SeriesNameQuestions q;
    // Without a yesNo hook the answer counts as no, so an existing series is not overwritten
    // silently.
    q.overwrite = [this] {
      return env_.files.hooks.yesNo &&
             env_.files.hooks.yesNo(std::u16string(in_.language.text(lang::Block::QuestionTexts, kQuestionFileExists)), 0) == 1;
    };
    int code = series::checkSeriesName(name, env_.files.files.dataDir, q, setup_.path);
    // A positive code is a message to show; a negative one leaves the dialog open without any
    // message.
    if (code > 0) return report(in_, code);
    if (code < 0) return;
    setup_.intervalMs = *interval;
    setup_.records = static_cast<std::uint32_t>(records);
    setup_.positions = *positions;
    setup_.rateText = trimmed(ctx.text(MeaRate));
    ctx.end(IdOk);
  }

 private:
  Instrument& in_;
  OnlineEnv& env_;
  std::vector<ChannelEntry>& list_;
  MeasureSetup& setup_;
};

// Runs the measurement behind the counter dialog: onInit sends the start command, the poll timer
// appends decoded values row after row, and the refresh timer only updates the count. Stopping by
// hand and reaching the count both go through finish and end with IdOk, so the rows collected so
// far are kept.
class CounterProcedure final : public DialogProcedure {
 public:
  CounterProcedure(Instrument& in, const MeasureSetup& setup, std::vector<float>& values)
      : in_(in), setup_(setup), values_(values) {}

  void onInit(DialogContext& ctx) override {
    ctx.setText(RunFile, fromUtf8(setup_.path.filename().string()));
    ctx.setText(RunRate, setup_.rateText + u" sec");
    ctx.setText(RunCount, u"0");
    std::uint32_t mask = 0;
    // One bit per list position: positions 0 and 2 give 1 | 4 = 5.
    for (int p : setup_.positions) mask |= 1u << p;
    int length = encodeStartCommand(in_.device, mask, setup_.intervalMs, setup_.records, in_.link.command);
    // The second send runs only when the first has failed. After two failures no timer is started
    // and `failed` tells startMeasure to write no file.
    if (!in_.link.sendCommand(length) && !in_.link.sendCommand(length)) {
      report(in_, kMsgNotReady);
      failed = true;
      return ctx.end(IdCancel);
    }
    ctx.setTimer(kPollTimer, kPollMs);
    ctx.setTimer(kRefreshTimer, kRefreshMs);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (control == IdCancel && notify == Notify::Clicked) finish(ctx);
  }
  void onTimer(DialogContext& ctx, int timer) override {
    if (timer == kRefreshTimer) return ctx.setText(RunCount, format(u"%ld", static_cast<long>(rows())));
    const int n = static_cast<int>(setup_.positions.size());
    int r = in_.link.receiveAnswer();
    const int bytes = kBytesPerValue * n;
    // The values start after one leading byte, and r - 2 bytes of them are used. With two
    // channels, 3 bytes per value and r = 14, rows are read at 0 and 6. An incomplete last row is
    // skipped whole, which keeps `values_` a multiple of the channel count, and rows beyond the
    // requested count are dropped.
    for (int at = 0; r > 2 && at + bytes <= r - 2 && rows() < setup_.records; at += bytes)
      for (int i = 0; i < n; ++i)
        values_.push_back(instrument::decodeBcd(
            std::span<const std::uint8_t>(in_.link.answer.data() + 1 + at + kBytesPerValue * i, 3).first<3>(),
            in_.device.valueFormat));
    if (rows() >= setup_.records) finish(ctx);
  }
  bool failed = false;

 private:
  // Complete rows collected so far; the lower bound of 1 avoids a division by zero for an empty
  // selection.
  std::uint32_t rows() const { return static_cast<std::uint32_t>(values_.size() / std::max<std::size_t>(setup_.positions.size(), 1)); }
  void finish(DialogContext& ctx) {
    ctx.killTimer(kPollTimer);
    ctx.killTimer(kRefreshTimer);
    ctx.setText(RunCount, format(u"%ld", static_cast<long>(rows())));
    ctx.end(IdOk);
  }
  Instrument& in_;
  const MeasureSetup& setup_;
  std::vector<float>& values_;
};

}  // namespace

// Turns "p1,q2" into list positions. Returns nullopt for a malformed or unknown item but an empty
// vector for an empty text, so the dialog can show a different message for each.
std::optional<std::vector<int>> parseMeasureVariables(std::u16string_view text, std::span<const ChannelEntry> list) {
  std::vector<int> positions;
  const std::u16string all = trimmed(text);
  if (all == u"?") {
    for (std::size_t i = 0; i < list.size(); ++i)
      if (trimRight(list[i].designation) != u"-") positions.push_back(static_cast<int>(i));
    return positions;
  }
  std::size_t pos = 0;
  // `pos` may equal the length, so a trailing comma yields one more, empty item, which is refused;
  // after the last real item `pos` is one past the length and the loop ends.
  while (pos <= all.size() && !all.empty()) {
    std::size_t comma = all.find(u',', pos);
    if (comma == std::u16string::npos) comma = all.size();
    const std::u16string item = trimmed(std::u16string_view(all).substr(pos, comma - pos));
    pos = comma + 1;
    // [d | U+00E4] letter number
    std::size_t at = 0;
    // The prefix is skipped only when more than two characters are there: in "dq2" the letter is
    // q, while in "d1" it is d itself.
    if (item.size() > 2 && (item[0] == u'd' || item[0] == u'\u00E4')) at = 1;
    const bool letter = at < item.size() && item[at] >= u'A' && item[at] <= u'z';
    bool number = at + 1 < item.size();
    for (std::size_t k = at + 1; k < item.size(); ++k) number = number && item[k] >= u'0' && item[k] <= u'9';
    if (!letter || !number) return std::nullopt;
    // The whole item is compared, prefix included, so "dq2" does not match "q2". The first match
    // in the list wins.
    int found = -1;
    for (std::size_t i = 0; i < list.size() && found < 0; ++i)
      if (trimRight(list[i].designation) == item) found = static_cast<int>(i);
    if (found < 0) return std::nullopt;
    if (std::find(positions.begin(), positions.end(), found) == positions.end()) positions.push_back(found);
  }
  // The start command's mask carries no order, so the typed order is given up for the list's:
  // "q2,p1" gives the same result as "p1,q2".
  std::sort(positions.begin(), positions.end());
  return positions;
}

// Converts seconds, with a point or a comma, to milliseconds. `scale` is 0 until the separator,
// then shrinks tenfold per digit: "0.25" adds 2 × 0.1 and 5 × 0.01. A second separator finds
// `scale` nonzero and is refused.
std::optional<std::uint32_t> parseMeasureRate(std::u16string_view text, std::uint32_t minimumMs) {
  const std::u16string t = trimmed(text);
  if (t.empty() || t.size() > 12) return std::nullopt;
  double value = 0, scale = 0;
  bool digit = false;
  for (char16_t c : t) {
    if (c >= u'0' && c <= u'9') {
      digit = true;
      if (scale == 0) value = value * 10 + (c - u'0');
      else value += (c - u'0') * (scale /= 10);
    } else if ((c == u'.' || c == u',') && scale == 0) {
      scale = 1;
    } else {
      return std::nullopt;
    }
  }
  if (!digit || value <= 0 || value > 60 || value * 1000 < minimumMs) return std::nullopt;
  // Adding 0.4 before truncating absorbs binary rounding errors just below a whole millisecond:
  // 0.25 s gives 250.4 and so 250, while 1.5 ms gives 1.9 and so 1.
  return static_cast<std::uint32_t>(std::trunc(value * 1000 + 0.4));
}

// Asks for the parameters, collects the values in memory, and only then creates the file, so a
// failed start leaves no new series behind.
void startMeasure(Instrument& in, OnlineState& state, OnlineEnv& env) {
  if (state.busy() || in.onlineActive) {
    for (int i = 0; i < 20; ++i) in.ui.beep();
    return;
  }
  if (!in.device.connected) return report(in, kMsgNotConnected);
  std::vector<ChannelEntry> list;
  MeasureSetup setup;
  MeasureProcedure procedure(in, env, list, setup);
  if (lang::runDialog(in.ui, in.language, measureTemplate(), procedure) != IdOk) return;

  std::vector<float> values;
  try {
    // Claims the memory for the full count before the instrument is started: 100 records of 2
    // channels reserve 200 floats. The poll loop stops at that count, so appending never has to
    // reallocate during the run.
    values.reserve(static_cast<std::size_t>(setup.records) * setup.positions.size());
  } catch (const std::bad_alloc&) {
    return report(in, kMsgNoMemory);
  }
  // Both flags stay set while the counter dialog runs, and onlineActive makes a second
  // startMeasure beep and return. They are cleared before any of the later returns, after the link
  // has been reset.
  state.measuring = true;
  in.onlineActive = true;
  CounterProcedure counter(in, setup, values);
  lang::runDialog(in.ui, in.language, runTemplate(), counter);
  in.link.reset();
  in.onlineActive = false;
  state.measuring = false;
  if (counter.failed) return;

  // The header: the channels of the list in its order.
  instrument::ReadoutState s;
  s.seriesName = fromUtf8(setup.path.stem().string());
  s.intervalMs = setup.intervalMs;
  s.channels = static_cast<int>(setup.positions.size());
  for (int i = 0; i < s.channels; ++i) {
    const auto at = static_cast<std::size_t>(setup.positions[static_cast<std::size_t>(i)]);
    s.designations.push_back(list[at].designation);
    s.units[static_cast<std::size_t>(i)] = list[at].unit;
  }
  series::SeriesHeader h = instrument::seriesHeaderFor(in.device, s, env.now ? env.now() : series::RecordingDate{});
  // Source positions count from 1, list positions from 0: the first list channel is stored as 1.
  for (int i = 0; i < s.channels; ++i)
    h.channels[static_cast<std::size_t>(i)].sourcePosition = static_cast<std::uint8_t>(setup.positions[static_cast<std::size_t>(i)] + 1);
  series::orderChannels(h, s.channels);

  series::SeriesWriter writer;
  if (writer.create(setup.path, h) != series::kCodeOk) return report(in, kMsgNotWritten);
  const std::size_t n = setup.positions.size();
  // Fewer rows than requested when the user stopped early, possibly 0. The division is sound
  // because the dialog refuses an empty selection.
  const std::uint32_t rows = static_cast<std::uint32_t>(values.size() / n);
  // Scan numbers start at 1: with two channels, scan 1 takes values 0 and 1, scan 2 values 2 and
  // 3.
  for (std::uint32_t r = 0; r < rows; ++r)
    if (writer.writeScan(r + 1, std::span<const float>(values.data() + r * n, n)) != series::kCodeOk) {
      writer.close();
      return report(in, kMsgNotWritten);
    }
  // Works on the open writer's own header. A nonzero result closes the writer and skips the
  // finishing, the information file and the version 4 copy.
  if (series::editSeriesInformation(env.files, writer.header()) != 0) return writer.close();
  if (series::finishSeries(writer, rows, true) != series::kCodeOk) return report(in, kMsgNotWritten);
  {
    instrument::LinkCursor cursor(in.ui);
    instrument::writeInformationFile(in, nullptr, writer.header(), setup.path, u"ONLINE", 0, in.language);
  }
  // The series is already finished here, so a failed copy is only reported and the series stays.
  if (env.version4Copy) {
    int v4 = series::writeVersion4Copy(setup.path, in.language.effective());
    if (v4 != 0) report(in, v4);
  }
}

}  // namespace korva::online
