/*
 * Records an instrument's online stream to a series file and passes each stored row on to a
 * display sink. Data moves in two steps: poll() takes in answers or stream blocks, buffers them
 * and posts a command to the sink; storeRows(), called for that command, writes and shows the
 * rows. Both ways of streaming meet in storeValues(), which also counts down the row limit and
 * decides when to flush. startRecording() works once per object, and end() stores what is still
 * buffered before it closes the file.
 */
#include "korva/online/online_recording.h"

#include <algorithm>

#include "korva/instrument/readout.h"
#include "korva/instrument/transports.h"
#include "korva/instrument/usb.h"
#include "korva/online/live_recording.h"
#include "korva/text.h"

namespace korva::online {

using instrument::LinkInterface;

std::uint32_t pollPeriodMs(LinkInterface via) {
  switch (via) {
    case LinkInterface::Usb: return 50;
    case LinkInterface::TcpIp: return 100;
    default: return 10;
  }
}

OnlineRecording::OnlineRecording(instrument::Instrument& in, OnlineParameters parameters,
                                 std::vector<ChannelEntry> list, std::filesystem::path path, RecordingHooks hooks)
    : in_(in), p_(std::move(parameters)), list_(std::move(list)), path_(std::move(path)), hooks_(std::move(hooks)) {
  via_ = in_.link.settings.linkInterface();
  // One slot per recorded channel; storeValues() copies each row into it, so a row must not be
  // longer than this.
  values_.resize(static_cast<std::size_t>(p_.channels()));
}

OnlineRecording::~OnlineRecording() {
  // Whatever ends the object, what was recorded stays in the file.
  if (writer_.isOpen()) writer_.close();
}

OnlineDisplaySetup OnlineRecording::displaySetup() const {
  OnlineDisplaySetup s;
  s.channels = std::min(p_.channels(), kMaxOnlineChannels);
  for (int i = 0; i < s.channels; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const auto at = static_cast<std::size_t>(p_.positions[k]);
    if (at < list_.size()) {
      s.designation[k] = trimRight(list_[at].designation).substr(0, 3);
      s.unit[k] = list_[at].unit.substr(0, 8);
    }
    s.displayFrom[k] = p_.displayFrom[at];
    s.displayTo[k] = p_.displayTo[at];
    // Turns a list position into an index among the recorded channels: with positions 0, 3, 5 an
    // x-axis channel of 3 becomes 1.
    if (p_.variableMode && p_.positions[k] == p_.xAxisChannel) s.xAxisChannel = i;
  }
  s.variableMode = p_.variableMode && s.xAxisChannel >= 0;
  s.intervalMs = p_.intervalMs;
  s.scale = p_.scale;
  s.grid = p_.grid;
  s.showValues = p_.showValues;
  s.zeroLine = p_.zeroLine;
  s.fileName = fromUtf8(path_.stem().string());
  return s;
}

series::SeriesHeader OnlineRecording::makeHeader() const {
  instrument::ReadoutState s;
  s.seriesName = fromUtf8(path_.stem().string());
  s.intervalMs = p_.intervalMs;
  s.channels = p_.channels();
  for (int i = 0; i < s.channels; ++i) {
    const auto at = static_cast<std::size_t>(p_.positions[static_cast<std::size_t>(i)]);
    s.designations.push_back(at < list_.size() ? list_[at].designation : u"-  ");
    s.units[static_cast<std::size_t>(i)] = at < list_.size() ? list_[at].unit : std::u16string();
  }
  series::SeriesHeader h =
      instrument::seriesHeaderFor(in_.device, s, hooks_.now ? hooks_.now() : series::RecordingDate{});
  for (int i = 0; i < s.channels; ++i)
    h.channels[static_cast<std::size_t>(i)].sourcePosition = static_cast<std::uint8_t>(p_.positions[static_cast<std::size_t>(i)] + 1);
  h.scanCount = 0;  // until the run ends: a file cut short reads to its end
  return h;
}

// The file is created before the instrument is started, so no row can come without a place to go;
// if the start then fails, the file is removed again. A second call is refused while running and
// after end().
int OnlineRecording::startRecording(OnlineRowSink& sink) {
  if (running_ || ended_) return kMsgNotReady;
  sink_ = &sink;
  if (p_.channels() < 1) return kMsgNoChannel;
  if (writer_.create(path_, makeHeader(), series::SeriesWriter::Placement::Live) != series::kCodeOk) {
    writer_.close();
    return kMsgNotReady;
  }
  // A fast parameter set still runs the ordinary way when the link is not USB.
  fast_ = p_.fast && via_ == LinkInterface::Usb && in_.link.usb();
  int length = fast_ ? 0 : encodeStartCommand(in_.device, p_.mask, p_.intervalMs, p_.rowLimit, in_.link.command);
  // A start the instrument did not take is sent once more.
  if (fast_ ? startFastStream() != 0 : !in_.link.sendCommand(length) && !in_.link.sendCommand(length)) {
    writer_.close();
    std::error_code ec;
    std::filesystem::remove(path_, ec);
    return kMsgNotReady;
  }
  running_ = true;
  // When both are 0, there is no limit and the recording runs until something else ends it.
  rowsLeft_ = p_.rowLimit ? p_.rowLimit : hooks_.stopAfterRows;
  durableAt_ = in_.clock.ticks();
  lastReceive_ = durableAt_;
  return 0;
}

// The calibration is read before the stream starts, because the converter must exist when
// takeBlocks() gets its first block.
int OnlineRecording::startFastStream() {
  instrument::UsbCalibration calibration;
  int entries = 0;
  if (instrument::readUsbCalibration(in_.link, in_.device, p_.mask, calibration, entries) != 0) return kMsgNoAnswer;
  converter_.emplace(p_.mask, calibration);
  return in_.link.usb()->startStream({.mask = p_.mask,
                                      .rowLimit = p_.rowLimit,
                                      .intervalMs = p_.intervalMs,
                                      .listEntries = entries,
                                      .channelTotal = in_.device.channelTotal,
                                      .extendedIdentification = in_.device.extendedIdentification != 0});
}

// Converted values only collect in blockRows_ here; one command is posted however many blocks
// came, and storeRows() then takes them all.
void OnlineRecording::takeBlocks() {
  instrument::UsbStream* stream = in_.link.usb() ? in_.link.usb()->stream() : nullptr;
  if (!stream) return fail(kMsgNoAnswer);
  const std::size_t before = blockRows_.size();
  stream->take([&](std::span<const std::uint8_t> block) {
    const int rows = converter_->convert(block, blockRows_);
    if (hooks_.log) hooks_.log(format(u"Block: %d byte %ld %ld\n", static_cast<int>(block.size()), static_cast<long>(rows), static_cast<long>(rows_)));
  });
  if (blockRows_.size() > before && sink_) sink_->postRows(kRowBlockCommand);
  // The instrument ended the stream ("B"), or it was unplugged: what came is stored, then the run ends.
  if (!stream->active() && !stream->dataReady() && blockRows_.empty()) {
    if (stream->failed()) return fail(kMsgNoAnswer);
    finished_ = true;
    limitReached_ = stream->finishedByInstrument();
  }
}

void OnlineRecording::poll() {
  if (!active()) return;
  if (fast_) {
    takeBlocks();
    if (active() && sinceDurable_ > 0 && in_.clock.ticks() - durableAt_ >= hooks_.durableMs) makeDurable();
    return;
  }
  const std::uint64_t now = in_.clock.ticks();
  int n = 0;
  if (via_ == LinkInterface::TcpIp) {
    // Lets at least 101 ms pass between two receives, however often poll() is called.
    if (now - lastReceive_ < 101) return;
    lastReceive_ = now;
    if (auto* tcp = in_.link.tcp()) n = tcp->receiveFrame();
  } else if (via_ == LinkInterface::Usb) {
    if (now - lastReceive_ < 51) return;
    lastReceive_ = now;
    n = in_.link.receiveAnswer();
  } else {
    n = in_.link.receiveAnswer();
  }
  if (n > 0) takeAnswer(n);
  // Rows that came a while ago are made durable even when no more follow.
  if (active() && sinceDurable_ > 0 && in_.clock.ticks() - durableAt_ >= hooks_.durableMs) makeDurable();
}

// With 6 bytes a row, an answer of 15 bytes has a payload of 13, which gives two rows and drops
// the odd byte.
void OnlineRecording::takeAnswer(int n) {
  const int bytes = p_.bytesPerRow();
  // The payload lies between the frame's first byte and its check byte; only whole rows count.
  const int payload = std::max(n - 2, 0);
  const int rows = bytes > 0 ? payload / bytes : 0;
  for (int r = 0; r < rows && active(); ++r) {
    if (ringCount_ == kRingSlots) storeWaiting();  // a full ring goes to the file first
    if (!active()) break;
    auto& slot = ring_[static_cast<std::size_t>((ringHead_ + ringCount_) % kRingSlots)];
    std::copy_n(in_.link.answer.begin() + 1 + r * bytes, bytes, slot.begin());
    ++ringCount_;
    if (sink_) sink_->postRows(kRowCommand);
  }
  if (hooks_.log) {
    hooks_.log(format(u"EP0 Data: %d ", n));
    if (p_.rowLimit) hooks_.log(format(u"ToDo:%ld ", static_cast<long>(rowsLeft_)));
  }
}

// A block command takes every whole row out of blockRows_, so a later one may find nothing to do.
void OnlineRecording::storeRows(int command) {
  if (!active()) return;
  if (command != kRowBlockCommand || !converter_) return storeWaiting();
  const std::size_t n = static_cast<std::size_t>(converter_->channels());
  std::size_t at = 0;
  for (; at + n <= blockRows_.size() && active(); at += n) storeValues(std::span(blockRows_).subspan(at, n));
  // Values of an incomplete row stay at the front and are completed by the next block.
  blockRows_.erase(blockRows_.begin(), blockRows_.begin() + static_cast<std::ptrdiff_t>(at));
}

// end() drains the ring through here after it has cleared running_, so the loop does not test
// active(). A failure or the row limit stops it, and rows beyond the limit stay unwritten.
void OnlineRecording::storeWaiting() {
  while (ringCount_ > 0 && !failure_ && !limitReached_) {
    storeRow(ring_[static_cast<std::size_t>(ringHead_)]);
    ringHead_ = (ringHead_ + 1) % kRingSlots;
    --ringCount_;
  }
}

void OnlineRecording::storeRow(std::span<const std::uint8_t> row) {
  const int n = p_.channels();
  for (int i = 0; i < n; ++i)
    values_[static_cast<std::size_t>(i)] =
        instrument::decodeBcd(row.subspan(static_cast<std::size_t>(kBytesPerValue * i)).first<3>(), in_.device.valueFormat);
  storeValues(values_);
}

// Writes the row to the file before showing it, so the display gets no row that the writer has
// refused. Scans are numbered from 1, hence rows_ + 1.
void OnlineRecording::storeValues(std::span<const float> values) {
  std::copy(values.begin(), values.end(), values_.begin());
  if (writer_.writeScan(rows_ + 1, values_) != series::kCodeOk) return fail(kMsgRecordingFailed);
  ++rows_;
  ++sinceDurable_;
  if (sink_) sink_->storeRow(values_);
  // A fast stream brings a thousand rows a second: it is made durable by the second only, or
  // the syncs would hold the user-interface thread longer than the rows take to come.
  const std::uint32_t rowsBetween = fast_ ? std::max(hooks_.durableRows, 1000 / std::max(p_.intervalMs, 1u)) : hooks_.durableRows;
  // At 2 ms a fast stream flushes every 1000 / 2 = 500 rows, unless durableRows is larger; the
  // time limit applies alongside.
  if (sinceDurable_ >= rowsBetween || in_.clock.ticks() - durableAt_ >= hooks_.durableMs) makeDurable();
  // The last allowed row is flushed at once; limitReached_ then stops the loops that feed this
  // method, even when more rows are buffered.
  if ((p_.rowLimit || hooks_.stopAfterRows) && rowsLeft_ > 0 && --rowsLeft_ == 0) {
    makeDurable();
    limitReached_ = true;
    finished_ = true;
    if (sink_) sink_->closeWindow();
  }
}

// The counters start again even when the flush fails, while durable_ moves only on success and so
// keeps the row count of the last good flush.
void OnlineRecording::makeDurable() {
  sinceDurable_ = 0;
  durableAt_ = in_.clock.ticks();
  if (writer_.flush() != series::kCodeOk) return fail(kMsgRecordingFailed);
  durable_ = rows_;
}

// Only the first failure is reported. While the run is going the window is asked to close; during
// end() running_ is already false, so no such request goes out.
void OnlineRecording::fail(int message) {
  if (failure_) return;
  failure_ = message;
  finished_ = true;
  if (hooks_.showError) hooks_.showError(message);
  if (sink_ && running_) sink_->closeWindow();
}

// Setting ended_ first makes a second call return at once. The order matters: the stream is
// stopped before the leftovers are stored, and these are stored before the file is closed, or the
// record would lack its last rows.
void OnlineRecording::end() {
  if (ended_) return;
  ended_ = true;
  const bool wasRunning = running_;
  running_ = false;
  finished_ = true;
  if (wasRunning && fast_) {
    // "B", the thread's end, "CB"; what the thread still queued belongs to the record.
    if (in_.link.usb())
      in_.link.usb()->stopStream([this](std::span<const std::uint8_t> block) { converter_->convert(block, blockRows_); });
    // These rows are written directly instead of through storeRows(), which refuses them once the
    // run is no longer active.
    const std::size_t n = static_cast<std::size_t>(converter_->channels());
    for (std::size_t at = 0; at + n <= blockRows_.size() && !failure_ && !limitReached_ && writer_.isOpen(); at += n)
      storeValues(std::span(blockRows_).subspan(at, n));
    blockRows_.clear();
  } else if (wasRunning) {
    in_.link.reset();  // "B": the stream stops
  }
  // Rows still in the ring belong to the record.
  if (wasRunning && writer_.isOpen()) storeWaiting();
  if (writer_.isOpen()) {
    if (failure_) {
      // The header keeps its count of 0, so the file reads to the end of what reached the disk.
      writer_.close();
      kept_ = true;
    } else if (const int result = finishLiveRecording(in_, writer_, rows_, hooks_, u"Online", kept_)) {
      fail(result);
    } else if (kept_) {
      durable_ = rows_;
    }
  }
  if (via_ == LinkInterface::TcpIp)
    if (auto* tcp = in_.link.tcp()) tcp->probeGateway();
  // Cleared before hooks_.ended runs, so that the hook finds the instrument out of online mode.
  in_.onlineActive = false;
  if (hooks_.ended) hooks_.ended();
}

}  // namespace korva::online
