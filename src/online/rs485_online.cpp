/*
 * Records measured rows from instruments on an RS485 bus into a live series file. Slots built from
 * the chosen channels set the order for the whole run: sendParameters gathers calibration records
 * in slot order, poll reads the instruments in that order, and calibrationBase and column_ index
 * by it. startRecording creates the file and exchanges parameters, then poll must be called
 * repeatedly; it sends the common start, asks one instrument per call, and hands a finished cycle
 * to completeCycle for writing. failures_ counts retries and, set to kStopped, also marks a run
 * that is over, while end() closes the file.
 */
#include "korva/online/rs485_online.h"

#include <bit>
#include <cmath>

#include "korva/be.h"
#include "korva/instrument/frames.h"
#include "korva/instrument/transports.h"
#include "korva/le.h"
#include "korva/online/online_parameters.h"
#include "korva/text.h"

namespace korva::online {

namespace {
constexpr std::size_t kBlock = 24;
// A block with a linearisation table: 28 leading bytes, then room for ten pairs of two 4-byte
// floats, 28 + 80 = 108.
constexpr std::size_t kLinearisedBlock = 108;
constexpr int kMaxInstrumentsBelow100Ms = 8;
constexpr int kTooManyInstruments = 26;
}  // namespace

int BusSlot::shownChannels() const { return std::popcount(static_cast<unsigned>(shownMask)); }

// Groups the channel list into one slot per instrument. Entries of an instrument must stand next
// to each other, because a change of address closes the slot. Returns 0, or kTooManyInstruments
// with the caller's slots left untouched.
int buildBusSlots(std::span<const BusChannel> list, const std::vector<bool>& ticked, std::uint32_t intervalMs,
                  std::vector<BusSlot>& slots) {
  std::vector<BusSlot> out;
  BusSlot slot;
  int chosen = 0;  // chosen channels of the slot's instrument so far
  auto close = [&] {
    // A slot without a shown channel is dropped, so an instrument with nothing ticked is not
    // polled. Slots past kMaxBusSlots are left out without an error.
    if (slot.shownMask != 0 && out.size() < static_cast<std::size_t>(kMaxBusSlots)) out.push_back(slot);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].address != slot.address) {
      close();
      slot = BusSlot{list[i].address};
      chosen = 0;
    }
    const std::uint8_t bit = list[i].bit;
    // The instrument sends its channels in a fixed order, so only the k-th chosen channel
    // being channel k has a place in its rows.
    if (i < ticked.size() && ticked[i] && bit == (1u << chosen)) slot.shownMask |= bit;
    // Unticked entries count as well, since the test above compares the position within the
    // instrument with the bit. Bits 1, 2, 4 match positions 0, 1, 2; in a list with bits 1 and 4,
    // the 4 stands at position 1, where 2 is expected, and is not shown.
    ++chosen;
  }
  close();
  if (intervalMs < 100 && out.size() > static_cast<std::size_t>(kMaxInstrumentsBelow100Ms)) return kTooManyInstruments;
  int base = 0;
  for (BusSlot& s : out) {
    s.recordedMask = s.shownMask;
    // Bit 4 is the difference of the first two channels and is computed here rather than sent, so
    // both must be recorded even if they are not shown: a shown mask of 4 becomes a recorded mask
    // of 7.
    if (s.recordedMask & 4) s.recordedMask |= 3;
    // Index of the slot's first calibration record in the list shared by the instruments. Recorded
    // masks 7 and 1 give bases 0 and 3.
    s.calibrationBase = static_cast<std::uint8_t>(base);
    base += std::popcount(static_cast<unsigned>(s.recordedMask));
  }
  slots = std::move(out);
  return 0;
}

// Builds the 'O' 'P' command: mask at byte 2, interval at 3 and 4, row limit at 5 and 6. The last
// two bytes stay zero.
std::array<std::uint8_t, 9> parameterCommand(std::uint8_t recordedMask, std::uint16_t intervalMs, std::uint16_t rowLimit) {
  std::array<std::uint8_t, 9> c{'O', 'P', recordedMask};
  le::put16(c, 3, intervalMs);
  le::put16(c, 5, rowLimit);
  return c;
}

// Decodes the calibration blocks of one instrument. They are collected in a local list and
// appended only once the last one has been read, so a short answer that is asked for again leaves
// no half set behind to shift the later calibrationBase indexes.
bool readBusCalibration(std::span<const std::uint8_t> p, std::uint8_t recordedMask,
                        std::span<const std::u16string> designations, std::vector<BusCalibration>& records) {
  std::vector<BusCalibration> read;
  std::size_t at = 0;
  for (unsigned bits = recordedMask, position = 0; bits != 0; bits >>= 1, ++position) {
    if (at + kBlock > p.size()) return false;
    const std::span<const std::uint8_t> b = p.subspan(at);
    BusCalibration r;
    instrument::ChannelCalibration& c = r.channel;
    c.valueClass = b[0];
    r.rangeKind = b[1];
    c.conversion = b[2];
    if (position < designations.size()) c.designation = designations[position];
    r.zeroReference = be::u16(b, 4);
    r.fullScaleReference = be::u16(b, 6);
    c.offset = le::f32(b, 8);
    r.upper = le::f32(b, 12);
    c.secondOffset = le::f32(b, 16);
    r.displayFactor = le::f32(b, 20);
    std::size_t size = kBlock;
    // With conversion 1 the block is longer: the upper value comes from byte 24 instead of 12 and
    // the offset read above is discarded.
    if (c.conversion == 1) {
      if (at + kLinearisedBlock > p.size()) return false;
      c.offset = 0;
      r.upper = le::f32(b, 24);
      bool ended = false;
      for (std::size_t k = 0; k < c.table.size(); ++k) {
        c.table[k] = {le::f32(b, 28 + 8 * k), le::f32(b, 32 + 8 * k)};
        // The first pair after the opening one whose y is 0 ends the table; later pairs are still
        // stored but not counted. The y values 0, 5, 10, 0 give pairs = 3.
        ended = ended || (k > 0 && c.table[k].y == 0);
        if (!ended) c.pairs = static_cast<int>(k) + 1;
      }
      size = kLinearisedBlock;
    }
    // The subtraction wraps at 16 bits and is then read as signed, so references on both sides of
    // the wrap still give the short distance: 0x0010 - 0xFFF0 is 32.
    float span = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.fullScaleReference - r.zeroReference));
    // Range kind 1 puts its zero a fifth of the way up the span and uses the remaining four
    // fifths: a span of 20000 becomes zero 4000 and span 16000.
    if (r.rangeKind == 1) {
      c.zero = 0.2f * span;
      span = std::trunc(0.8f * span);
    }
    // A zero span would divide by zero, so the plain difference serves as the gain.
    c.gain = span == 0 ? r.upper - c.offset : (r.upper - c.offset) / span;
    read.push_back(std::move(r));
    at += size;
  }
  records.insert(records.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

// Turns a raw reading into the displayed value. For value class 0, range kind 2 takes its zero
// from akvZero instead of the calibration block; other classes go through the frequency
// conversion, which also uses c2.
float busChannelValue(const BusCalibration& r, const instrument::DeviceInfo& device, std::uint32_t raw, std::uint32_t c2,
                      std::uint16_t akvZero) {
  const instrument::ChannelCalibration& c = r.channel;
  float v = 0;
  if (c.valueClass == 0)
    v = instrument::analogueValue(c, r.rangeKind == 2 ? akvZero : r.zeroReference, static_cast<std::uint16_t>(raw), 0);
  else
    v = instrument::frequencyValue(device, c, 0, raw, c2);
  return v * r.displayFactor;
}

// Decodes a row answer: status byte, row count, then the rows. No value means the answer was
// malformed, which poll retries; a result with a nonzero status means the instrument answered but
// has no rows to give, which ends the run.
std::optional<BusRows> decodeBusRows(std::span<const std::uint8_t> p, const BusSlot& slot,
                                     std::span<const BusCalibration> records, const instrument::DeviceInfo& device) {
  if (p.size() < 2) return std::nullopt;
  BusRows out;
  out.status = p[0];
  if (out.status != 0) return out;
  out.rows = p[1];
  const std::size_t base = slot.calibrationBase;
  const int sent = std::popcount(static_cast<unsigned>(slot.recordedMask & 3));
  if (base + static_cast<std::size_t>(std::popcount(static_cast<unsigned>(slot.recordedMask))) > records.size())
    return std::nullopt;
  std::size_t rowBytes = 0;
  // A row carries 2 bytes for an analogue channel and 4 for a frequency channel. One of each makes
  // 6 bytes, so ten rows need 2 + 60 = 62 bytes. The size check that follows covers the unchecked
  // reads in the loop.
  for (int k = 0; k < sent; ++k) rowBytes += records[base + static_cast<std::size_t>(k)].channel.valueClass == 0 ? 2 : 4;
  if (p.size() < 2 + rowBytes * static_cast<std::size_t>(out.rows)) return std::nullopt;
  out.values.reserve(static_cast<std::size_t>(out.rows * slot.shownChannels()));
  std::size_t at = 2;
  for (int row = 0; row < out.rows; ++row) {
    std::array<float, 3> y{};
    for (int k = 0; k < sent; ++k) {
      const BusCalibration& r = records[base + static_cast<std::size_t>(k)];
      if (r.channel.valueClass == 0) {
        y[static_cast<std::size_t>(k)] = busChannelValue(r, device, le::u16(p, at), 0);
        at += 2;
      } else {
        // Three bytes form a 24-bit count, lowest byte first; the fourth is passed on separately
        // as c2.
        const std::uint32_t c1 = p[at] | (static_cast<std::uint32_t>(p[at + 1]) << 8) | (static_cast<std::uint32_t>(p[at + 2]) << 16);
        y[static_cast<std::size_t>(k)] = busChannelValue(r, device, c1, p[at + 3]);
        at += 4;
      }
    }
    if (slot.recordedMask & 4) {
      // Bit 4 forces a recorded mask of 7, so the difference channel's record is the third of the
      // slot. Readings 50 and 20 with a second offset of 5 and a factor of 1 give 25.
      const BusCalibration& d = records[base + 2];
      y[2] = (y[0] - y[1] - d.channel.secondOffset) * d.displayFactor;
    }
    // Channels recorded just to form the difference are dropped here, so a row adds exactly
    // shownChannels() values, the stride poll uses to index them.
    for (int bit = 0; bit < 3; ++bit)
      if (slot.shownMask & (1 << bit)) out.values.push_back(y[static_cast<std::size_t>(bit)]);
  }
  return out;
}

}  // namespace korva::online

namespace korva::online {

series::SeriesHeader busSeriesHeader(const BusRunSetup& setup, const std::u16string& name, const series::RecordingDate& now) {
  series::SeriesHeader h = series::newSeriesHeader(now, std::nullopt, name);
  h.scanInterval = setup.intervalMs;
  // The same limit sizes columns_ and row_ in the constructor, so header and written rows agree in
  // width.
  const int n = std::min<int>(static_cast<int>(setup.columns.size()), kMaxBusColumns);
  h.channelCount = static_cast<std::uint8_t>(n);
  h.headerLength = series::currentHeaderLength(n);
  for (int i = 0; i < n; ++i) {
    const BusColumn& c = setup.columns[static_cast<std::size_t>(i)];
    series::ChannelRecord& ch = h.channels[static_cast<std::size_t>(i)];
    std::size_t at = 0;
    std::uint8_t flags = 0;
    // The bus table writes the channel number as the character of its value, after the flags.
    if (at < c.designation.size() && c.designation[at] == u'd') {
      flags |= series::kDifferenceBit;
      ++at;
    }
    if (at < c.designation.size() && c.designation[at] == u'\uFFE4') {
      flags |= series::kPrefixBit;
      ++at;
    }
    ch.letter = at < c.designation.size() ? c.designation[at] : u' ';
    // A designation of 'd', 'T' and the character with value 2 sets the difference bit, the letter
    // T and the number 2. Without a number character the number is 1.
    const int number = at + 1 < c.designation.size() ? c.designation[at + 1] : 1;
    ch.numberFlags = static_cast<std::uint8_t>(flags | (number & series::kNumberMask));
    ch.unit = c.unit.substr(0, series::kUnitUnits - 1);
  }
  h.scanCount = 0;
  return h;
}

BusOnlineRun::BusOnlineRun(instrument::Instrument& in, BusRunSetup setup, std::filesystem::path path, RecordingHooks hooks)
    : in_(in), setup_(std::move(setup)), path_(std::move(path)), hooks_(std::move(hooks)) {
  columns_.resize(std::min<std::size_t>(setup_.columns.size(), kMaxBusColumns));
  row_.resize(columns_.size());
}

BusOnlineRun::~BusOnlineRun() {
  // Whatever ends the object, what was recorded stays in the file.
  if (writer_.isOpen()) writer_.close();
}

// Creates the file before the instruments are addressed, so a file that cannot be created leaves
// the bus untouched. Failing parameters are not reported through the result: it is still 0, and
// the next poll closes the window. After end() the object cannot be started again.
int BusOnlineRun::startRecording(OnlineRowSink& sink) {
  if (running_ || ended_ || columns_.empty()) return kMsgNotReady;
  sink_ = &sink;
  in_.device.frequencyFormat = 0x31;
  const std::u16string name = path_.stem().u16string();
  if (writer_.create(path_, busSeriesHeader(setup_, name, hooks_.now ? hooks_.now() : series::RecordingDate{}),
                     series::SeriesWriter::Placement::Live) != series::kCodeOk) {
    writer_.close();
    return kMsgNotReady;
  }
  running_ = true;
  durableAt_ = in_.clock.ticks();
  failures_ = 0;
  // sendParameters appends to this list, and calibrationBase counts from its start.
  records_.clear();
  sendParameters(0);
  return 0;
}

// Sends one frame to an address and returns the payload of the answer. Both directions carry four
// leading bytes, and the answer has one closing byte, which is stripped: a 30-byte answer gives 25
// bytes of payload.
std::optional<std::vector<std::uint8_t>> BusOnlineRun::request(std::uint8_t address, std::span<const std::uint8_t> payload,
                                                               int timeoutMs) {
  instrument::Link& link = in_.link;
  instrument::Rs485Transport* bus = link.rs485();
  if (!bus || 4 + payload.size() + 1 > link.command.size()) return std::nullopt;
  link.command[0] = address;
  link.command[1] = link.command[2] = link.command[3] = 0;
  std::copy(payload.begin(), payload.end(), link.command.begin() + 4);
  if (!bus->sendFrame(static_cast<int>(4 + payload.size()))) return std::nullopt;
  const int n = bus->pollFrame(link.clock().ticks(), timeoutMs);
  if (n <= 4) return std::nullopt;
  return std::vector<std::uint8_t>(link.answer.begin() + 4, link.answer.begin() + (n - 1));
}

void BusOnlineRun::failure(std::u16string_view fmt, std::uint8_t address) {
  lang::showError(in_.ui, in_.language, in_.messages, instrument::kReadoutBlockFailures, format(fmt, address));
}

// Configures the instruments from slot s on and collects their calibration, blocking up to 250 ms
// per attempt. The failure count restarts after a success, so an instrument gets kMaxFailures + 1
// tries before the run is given up.
void BusOnlineRun::sendParameters(std::size_t s) {
  while (s < setup_.instruments.size() && setup_.instruments[s].address != 0) {
    const BusSlot& slot = setup_.instruments[s];
    const auto command = parameterCommand(slot.recordedMask, static_cast<std::uint16_t>(setup_.intervalMs),
                                          static_cast<std::uint16_t>(setup_.rowLimit));
    std::optional<std::vector<std::uint8_t>> answer = request(slot.address, command, 250);
    if (answer) {
      const instrument::Rs485Record* record = nullptr;
      for (const auto& r : in_.bus.records)
        if (r.address == slot.address) record = &r;
      static const std::array<std::u16string, 3> none;
      if (readBusCalibration(*answer, slot.recordedMask, record ? std::span(record->designations) : std::span(none), records_)) {
        failures_ = 0;
        ++s;
        continue;
      }
    } else {
      in_.ui.beep();
    }
    if (++failures_ > kMaxFailures) {
      failure(u"Parivo:%d", slot.address);
      failures_ = kStopped;
      return;
    }
  }
  // Reached once the slots are done; poll sends the common start from here.
  startState_ = 1;
}

// Drives the run one step per call. A stopped run just asks the sink to close the window, and goes
// on asking until end() clears running_.
void BusOnlineRun::poll() {
  if (!running_) return;
  if (failures_ >= kStopped) {
    if (sink_) sink_->closeWindow();
    return;
  }
  if (failures_ > kMaxFailures) return;
  if (startState_ != 0) {
    // startState_ goes from 1 to 2 on the first call and to 3 on the second, so one call passes
    // idle before the start is sent.
    if (++startState_ > 2) {
      startState_ = 0;
      // All instruments start at the same moment: the raw broadcast has neither length nor check.
      instrument::Link& link = in_.link;
      static constexpr std::uint8_t start[] = {instrument::Rs485Broadcast, instrument::Rs485Broadcast, 'O', 'S'};
      std::copy(std::begin(start), std::end(start), link.command.begin());
      if (auto* bus = link.rs485()) bus->sendRaw(4);
      rowsReceived_ = 0;
      column_ = 0;
      slot_ = 0;
      rowsWanted_ = kBusCycleRows;
      reading_ = true;
    }
    return;
  }
  if (reading_ && slot_ < setup_.instruments.size()) {
    const BusSlot& slot = setup_.instruments[slot_];
    const std::uint8_t command[] = {'O', 'R', static_cast<std::uint8_t>(rowsWanted_)};
    std::optional<BusRows> rows;
    if (auto answer = request(slot.address, command, 1000)) rows = decodeBusRows(*answer, slot, records_, in_.device);
    if (!rows) {
      in_.ui.beep();
      if (++failures_ > kMaxFailures) {
        failure(u"Parivo: %d", slot.address);
        failures_ = kStopped;
        if (sink_) sink_->closeWindow();
      }
      return;
    }
    if (rows->status != 0) {
      failures_ = kStopped;
      // A refusal after the row limit has been reached is the normal end of a limited run, so no
      // message is shown for it.
      if (setup_.rowLimit == 0 || rowsReceived_ < setup_.rowLimit) failure(u"Parivo:%d", slot.address);
      if (sink_) sink_->closeWindow();
      return;
    }
    // Nothing measured yet: the same instrument is asked again on the next call, and this does not
    // count as a failure.
    if (rows->rows == 0) return;
    failures_ = 0;
    // The later instruments of a cycle are asked for what the first gave; one that hands out
    // more than asked cannot add rows the others of the cycle lack.
    const int k = std::min(rows->rows, rowsWanted_);
    rowsWanted_ = k;
    const int shown = slot.shownChannels();
    // The answer lists values row by row, while columns_ holds them by column. With two shown
    // channels, row 3 of the second channel is value 3 * 2 + 1 = 7.
    for (int r = 0; r < k; ++r)
      for (int j = 0; j < shown && column_ + static_cast<std::size_t>(j) < columns_.size(); ++j)
        columns_[column_ + static_cast<std::size_t>(j)][static_cast<std::size_t>(r)] =
            rows->values[static_cast<std::size_t>(r * shown + j)];
    // Columns follow slot order and, within a slot, bit order, so setup_.columns has to be listed
    // the same way.
    column_ += static_cast<std::size_t>(shown);
    slot_ = (slot_ + 1) % static_cast<std::size_t>(kMaxBusSlots);
    if (slot_ >= setup_.instruments.size() || setup_.instruments[slot_].address == 0) slot_ = 0;
    // Back at slot 0 the last instrument has answered, and the rows of the cycle are complete
    // across the columns.
    if (slot_ == 0) completeCycle();
  }
  if (setup_.rowLimit != 0 && rowsReceived_ >= setup_.rowLimit && sink_) sink_->closeWindow();
  // Flushes by time when rows arrive too slowly to reach durableRows. running_ is tested again in
  // case the sink ended the run during the calls above.
  if (running_ && sinceDurable_ > 0 && in_.clock.ticks() - durableAt_ >= hooks_.durableMs) makeDurable();
}

// Writes the collected rows as scans numbered from 1. A row is counted and passed to the sink only
// after it was written, so the display does not run ahead of the file.
void BusOnlineRun::completeCycle() {
  for (int r = 0; r < rowsWanted_; ++r) {
    for (std::size_t c = 0; c < columns_.size(); ++c) row_[c] = columns_[c][static_cast<std::size_t>(r)];
    if (writer_.writeScan(rowsReceived_ + 1, row_) != series::kCodeOk) {
      lang::showError(in_.ui, in_.language, in_.messages, kMsgRecordingFailed);
      writeFailed_ = true;
      failures_ = kStopped;
      if (sink_) sink_->closeWindow();
      return;
    }
    ++rowsReceived_;
    ++sinceDurable_;
    if (sink_) sink_->storeRow(row_);
    if (sinceDurable_ >= hooks_.durableRows) makeDurable();
  }
  if (sink_) sink_->repaintNewRows();
  column_ = 0;
  rowsWanted_ = kBusCycleRows;
}

// Flushes the file and moves durable_ up to the rows received, but only if the flush succeeded.
void BusOnlineRun::makeDurable() {
  sinceDurable_ = 0;
  durableAt_ = in_.clock.ticks();
  if (writer_.flush() != series::kCodeOk) {
    lang::showError(in_.ui, in_.language, in_.messages, kMsgRecordingFailed);
    writeFailed_ = true;
    failures_ = kStopped;
    return;
  }
  durable_ = rowsReceived_;
}

// Ends the run once; later calls return at once. The instruments are told to stop only if the run
// had started, and the ended hook comes last, when the file and onlineActive are settled.
void BusOnlineRun::end() {
  if (ended_) return;
  ended_ = true;
  const bool wasRunning = running_;
  running_ = false;
  if (wasRunning) instrument::broadcastRs485OnlineEnd(in_);
  if (writeFailed_) {
    // Shown already; the file keeps what reached the disk and reads to its end.
    writer_.close();
    kept_ = true;
  } else {
    if (writer_.isOpen() && writer_.flush() == series::kCodeOk) durable_ = rowsReceived_;
    const int result = finishLiveRecording(in_, writer_, std::nullopt, hooks_, u"Online", kept_);
    if (result != 0) lang::showError(in_.ui, in_.language, in_.messages, result);
  }
  in_.onlineActive = false;
  if (hooks_.ended) hooks_.ended();
}

}  // namespace korva::online
