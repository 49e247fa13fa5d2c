// The read-out dialogue with the instrument: directory, series header, calibration and the
// block transfer with its retry rules.
#include <algorithm>
#include <system_error>

#include "korva/instrument/information_writer.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

namespace {

// Drops the first and the last byte of an answer of r bytes: 10 bytes give 8, and 2 or fewer, or a
// negative result, give an empty span. The span looks into the link's answer buffer, so it must be
// used up before the next transact().
std::span<const std::uint8_t> payloadOf(const Link& link, int r) {
  return {link.answer.data() + 1, static_cast<std::size_t>(std::max(r - 2, 0))};
}

// Does not record a length; the caller passes the matching count to transact().
void put(Link& link, std::initializer_list<std::uint8_t> bytes) {
  std::copy(bytes.begin(), bytes.end(), link.command.begin());
}

constexpr int kMuAttempts = 5;  // "MU" is asked again while it fails, this many times at most
constexpr int kReopenAfter = 2;  // failures in a row before the link is opened again
constexpr int kGiveUpAfter = 4;  // failures in a row before the user is asked

}  // namespace

// Returns 1 for success and 0 for failure, unlike the other functions here, where 0 means success.
// An instrument with a known version is identified again first, except for the Velmora.
int readDirectory(Instrument& in, ReadoutState& state) {
  // With no selection readSeriesHeader() refuses to run until a series is chosen from the new
  // directory.
  state.selected = 0;
  LinkCursor cursor(in.ui);
  if (in.device.type != device::Velmora && in.device.version != 0) identifyInstrument(in);
  // Number 0 asks for the directory; readSeriesHeader() sends the same command with a series
  // number from 1 up.
  put(in.link, {'M', '?', 0});
  int r = in.link.transact(3, 4000);
  if (r <= 0) {
    in.device.connected = 0;
    lang::showError(in.ui, in.language, in.messages, kReadoutNoAnswer);
    return 0;
  }
  state.directory = parseDirectory(payloadOf(in.link, r), in.device.maxSeries);
  return 1;
}

int readSeriesHeader(Instrument& in, ReadoutState& state) {
  if (state.selected < 1) return kReadoutNoSeries;
  LinkCursor cursor(in.ui);
  put(in.link, {'M', '?', static_cast<std::uint8_t>(state.selected)});
  int r = in.link.transact(3, 2000);
  if (r <= 0) return kReadoutNoAnswer;
  // Series count from 1 and directory entries from 0, so series 3 takes entry 2. A series beyond
  // the directory gets an empty name.
  std::size_t slot = static_cast<std::size_t>(state.selected - 1);
  state.seriesName = slot < state.directory.size() ? state.directory[slot] : std::u16string();
  return parseSeriesHeader(in.device, payloadOf(in.link, r), state);
}

void copyFromMemoryCard(Instrument& in, ReadoutState& state, const std::function<void(std::u16string)>& status) {
  Link& link = in.link;
  LinkCursor cursor(in.ui);
  put(link, {'M', 'C', 'R', static_cast<std::uint8_t>(state.selected)});
  link.transact(4, 2000);
  // Four bytes are reckoned per value, and the product is formed in 64 bits so that long series do
  // not overflow it.
  std::uint64_t kib = static_cast<std::uint64_t>(state.rows) * static_cast<std::uint64_t>(state.channels) * 4 / 1024;
  // 100000 rows of 8 channels are 3125 KiB, which gives 10 * 43 = 430 polls, or about 43 seconds
  // of pauses. Anything below 72 KiB gets the minimum of 10 polls.
  std::uint64_t polls = std::max<std::uint64_t>(10, 10 * (kib / 72));
  for (std::uint64_t poll = 0; poll < polls; ++poll) {
    put(link, {'M', 'C', '?'});
    int r = link.transact(3, 2000);
    auto p = payloadOf(link, r);
    std::uint8_t busy = p.size() > 0 ? p[0] : 0;
    std::uint8_t percent = p.size() > 1 ? p[1] : 0;
    // A failed poll also leaves busy and percent at 0, so r > 0 is needed to tell it from a
    // finished copy.
    if (r > 0 && busy == 0 && percent == 0) break;
    if (poll % 5 == 0 && status) {
      // Ten pauses of 100 ms make a second, so the polls left divided by 10 are the seconds left,
      // without the time the polls themselves take.
      int seconds = static_cast<int>((polls - poll) / 10);
      status(percent ? format(u"SD->DRAM (%d%%, max:%d sec)", static_cast<int>(percent), seconds)
                     : format(u"SD->DRAM (max: %d sec)", seconds));
    }
    in.clock.sleep(100);
  }
  put(link, {'M', 'I', static_cast<std::uint8_t>(state.selected), 'S'});
  link.transact(4, 800);
}

// The instrument and the state are held by reference and must outlive the transfer. create() has
// to return 0 first; step() is then called until it returns false, and finish() or discard()
// closes the file.
SeriesTransfer::SeriesTransfer(Instrument& in, ReadoutState& state, Events events)
    : in_(in), state_(state), events_(std::move(events)) {}

// A transfer dropped midway is finished with the rows it has; only discard() beforehand prevents
// that.
SeriesTransfer::~SeriesTransfer() {
  if (writer_.isOpen()) finish();
}

// Calibration comes first because the file header, the row decoder and the block size are all
// derived from the state it fills in. No file is created if it fails.
int SeriesTransfer::create(const std::filesystem::path& path, const series::RecordingDate& now) {
  const DeviceInfo& d = in_.device;
  path_ = path;
  variant_ = transferVariant(d);
  int code = calibrate();
  if (code != 0) return code;
  variant_ = transferVariant(d);  // a short "MU" answer leaves the instrument without extended memory
  if (state_.imperial) {
    // Converted values carry the imperial unit where the instrument named none.
    for (int i = 0; i < state_.channels; ++i) {
      auto& unit = state_.units[static_cast<std::size_t>(i)];
      const char16_t letter = state_.designations[static_cast<std::size_t>(i)][0];
      if (unit.empty() && (letter == u'P' || letter == u'p')) unit = u"psi";
      if (unit.empty() && letter == u'T') unit = u"\u00B0F";
    }
  }
  series::SeriesHeader header = seriesHeaderFor(d, state_, now);
  // The writer keeps the rows beside the target and gives them its name when the transfer
  // ends, so a completed file appears whole and a broken-off one keeps its rows.
  if (writer_.create(path_, header) != series::kCodeOk) return series::kCodeBadName;
  const int channels = std::max(state_.channels, 1);
  // This is the BCD case, with 3 bytes per value and about 80 values per block: 4 channels make 12
  // bytes per row and 20 rows.
  int bytesPerRow = 3 * channels;
  int rows = 80 / channels;
  if (variant_ == TransferVariant::Raw) {
    // A two-byte position reaches no row beyond 65535.
    if (d.type == device::Modarel37) state_.rows = std::min<std::uint32_t>(state_.rows, 0xFFFF);
    bytesPerRow = state_.bytesPerRow;
    // A transmit buffer of 250 with 4 channels gives 41 / 4 = 10 rows.
    rows = (d.transmitBuffer / 6) / channels;
    raw_.emplace(RawRowDecoder{d, state_});
    for (int p = 0; p < kMaxCalibrations; ++p) {
      std::uint8_t kind = state_.calibrations[static_cast<std::size_t>(p)].valueClass;
      int firstComputed = d.adChannels + d.frequencyChannels + d.dioChannels;
      // A recorded channel behind the analog, frequency and digital ones, with value class 6 or 7,
      // holds a rate; the flag makes writeRow() hold back the first row.
      if ((state_.setup.recordedMask & (1u << p)) && p >= firstComputed && (kind == 6 || kind == 7))
        rateChannel_ = true;
    }
  } else if (variant_ == TransferVariant::Float) {
    bytesPerRow = 4 * channels;
    // Four bytes of the buffer are set aside: 250 with 4 channels gives 246 / 4 = 61 values, so 15
    // rows.
    rows = ((d.transmitBuffer - 4) / 4) / channels;
    // The flag selects the lower-case command, whose answer carries 4 more bytes ahead of the
    // rows.
    useEcho_ = (d.featureFlags & 0x20) != 0;
  }
  state_.bytesPerRow = std::max(bytesPerRow, 1);
  // An answer never outgrows the answer buffer, whatever the instrument says of its own.
  int fits = static_cast<int>((AnswerBufferSize - 8) / static_cast<std::size_t>(state_.bytesPerRow));
  // The inner max keeps the upper bound from falling below 1, which std::clamp does not allow.
  rowsPerBlock_ = std::clamp(rows, 1, std::max(fits, 1));
  // The BCD request has a single byte for the row count.
  if (variant_ == TransferVariant::Bcd) rowsPerBlock_ = std::min(rowsPerBlock_, 255);
  return 0;
}

// Returns 0 also when the instrument needs no "MU" or gives no usable answer to it; other codes
// end create().
int SeriesTransfer::calibrate() {
  DeviceInfo& d = in_.device;
  Link& link = in_.link;
  const bool s41 = d.type == device::Stativa41;
  if ((d.featureFlags & 0x08) || (!d.extendedMemory && !s41)) return 0;
  LinkCursor cursor(in_.ui);
  put(link, {'M', 'U', static_cast<std::uint8_t>(state_.selected)});
  int r = -1;
  // Only a negative result is tried again; an empty answer ends the loop as well.
  for (int attempt = 0; attempt < kMuAttempts && r < 0; ++attempt) r = link.transact(3, 3000);
  // A short or missing answer is not an error: the cleared flag leads to the plain return of 0
  // below.
  if (r < 10) d.extendedMemory = 0;
  if (s41 && r >= 11) {
    // The Stativa 41 speaks the old layout; its divisors are those of the series header.
    const auto divisors = state_.divisors;
    if (!parseOldLayout(d, payloadOf(link, r), state_)) return kReadoutNoAnswer;
    state_.divisors = divisors;
    return 0;
  }
  if (!d.extendedMemory || d.type == device::Stativa33) return 0;
  if (d.type == device::Modarel37) return parseModarelLayout(d, payloadOf(link, r), state_) ? 0 : kReadoutNoAnswer;
  // A Stativa 41 answering with exactly 10 bytes has neither of its layouts.
  if (s41) return kReadoutParivo;
  if (!d.extendedIdentification) return parseOldLayout(d, payloadOf(link, r), state_) ? 0 : kReadoutNoAnswer;
  if (!parseExtendedLayout(d, payloadOf(link, r), state_)) return kReadoutNoAnswer;
  put(link, {'A', 'R'});
  int ar = link.transact(2, 1000);
  // More than 2 bytes means the payload holds at least the one read here. The offset must be
  // settled before the zero tables are parsed, as both calls receive it.
  if (ar > 2) state_.firstChannelOffset = payloadOf(link, ar)[0];
  else state_.firstChannelOffset = d.name.find(u"VZK8") != std::u16string::npos ? 1 : 0;
  put(link, {'A', 'K', 'A'});
  int aka = link.transact(3, 2000);
  // Both tables are optional; without an answer the table is left as it is.
  if (aka > 0) parseZeroTable(payloadOf(link, aka), d, state_.firstChannelOffset, state_.zeroAka);
  put(link, {'A', 'K', 'V'});
  int akv = link.transact(3, 2000);
  if (akv > 0) parseZeroTable(payloadOf(link, akv), d, state_.firstChannelOffset, state_.zeroAkv);
  return 0;
}

// Positions count from 1. Returns true only for an answer of exactly the expected length, which
// writeRows() relies on when it cuts the payload into rows.
bool SeriesTransfer::requestBlock(std::uint32_t position, int rows, int& answerLength) {
  Link& link = in_.link;
  const std::uint8_t series = static_cast<std::uint8_t>(state_.selected);
  int length = 0;
  int timeout = 3000;
  auto& c = link.command;
  c[2] = series;
  if (variant_ == TransferVariant::Bcd) {
    c[0] = 'M', c[1] = 'T';
    if (in_.device.addressWidth == 4) {
      le::put32(c, 3, position);
      length = 7;
    } else {
      le::put16(c, 3, static_cast<std::uint16_t>(position));
      length = 5;
    }
    // The row count follows the position, so the command is 8 bytes long with a four-byte address
    // and 6 with a two-byte one.
    c[static_cast<std::size_t>(length++)] = static_cast<std::uint8_t>(rows);
    timeout = 5000;
  } else if (variant_ == TransferVariant::Raw) {
    const bool s41 = in_.device.type == device::Stativa41;
    c[0] = 'M', c[1] = 'R';
    if (in_.device.type == device::Modarel37) {
      // The Modarel 37 family counts its positions in two bytes; the Modarel 39 adds the row
      // count's high byte, as every instrument with the long identification does.
      le::put16(c, 3, static_cast<std::uint16_t>(position));
      c[5] = static_cast<std::uint8_t>(rows);
      length = 6;
      // 300 rows go out as 44 in the low byte and 1 in this one.
      if (isModarel39(in_.device)) c[length++] = static_cast<std::uint8_t>(rows >> 8);
      timeout = 5000;
    } else {
      le::put32(c, 3, position);
      c[7] = static_cast<std::uint8_t>(rows);
      length = 8;
      // The Stativa 41 takes its own 8 bytes, with more time.
      if (in_.device.extendedIdentification && !s41) c[length++] = static_cast<std::uint8_t>(rows >> 8);
      if (s41) timeout = 5000;
    }
  } else {
    c[0] = 'M', c[1] = useEcho_ ? 'f' : 'F';
    le::put32(c, 3, position);
    le::put16(c, 7, static_cast<std::uint16_t>(rows));
    length = 9;
  }
  answerLength = link.transact(length, timeout);
  // The 2 are the bytes payloadOf() drops: 20 rows of 12 bytes must arrive as 242 bytes.
  return answerLength == state_.bytesPerRow * rows + 2 + (useEcho_ ? 4 : 0);
}

// Returns what step() hands on: true to try the same block again. Failures 1 and 2 simply repeat,
// 3 and 4 beep, wait a second and reopen the link, and the fifth asks the user. Consent starts the
// count afresh; a refusal, or no callback to ask, ends the transfer.
bool SeriesTransfer::failed() {
  ++failures_;
  if (failures_ > kGiveUpAfter) {
    if (events_.showError) events_.showError(kReadoutBlockFailures);
    if (events_.continueTransfer && events_.continueTransfer()) {
      failures_ = 0;
      return true;
    }
    failure_ = kReadoutBlockFailures;
    done_ = true;
    return false;
  }
  if (failures_ > kReopenAfter) {
    if (events_.beep) events_.beep();
    in_.clock.sleep(1000);
    in_.link.open();
  }
  return true;
}

// Fetches one block per call, so the caller can show progress or stop in between. False means the
// transfer has ended, whether complete or broken off.
bool SeriesTransfer::step() {
  if (done_ || !writer_.isOpen()) return false;
  // Also ends a series without rows before anything is requested.
  if (rowsDone_ >= state_.rows) {
    done_ = true;
    return false;
  }
  // The last block is shortened: 100 rows in blocks of 30 are fetched as 30, 30, 30 and 10.
  int rows = static_cast<int>(std::min<std::uint32_t>(static_cast<std::uint32_t>(rowsPerBlock_), state_.rows - rowsDone_));
  int answer = 0;
  bool good;
  {
    // The inner scope ends the cursor's life before failed() can put a question to the user.
    LinkCursor cursor(in_.ui);
    good = requestBlock(rowsDone_ + 1, rows, answer);
  }
  // rowsDone_ has not moved, so the next call asks for the same position.
  if (!good) return failed();
  failures_ = 0;
  writeRows(payloadOf(in_.link, answer).subspan(useEcho_ ? 4 : 0), rows);
  if (rowsDone_ >= state_.rows) done_ = true;
  return !done_;
}

void SeriesTransfer::writeRows(std::span<const std::uint8_t> payload, int rows) {
  const DeviceInfo& d = in_.device;
  const int n = state_.channels;
  std::vector<float> values(static_cast<std::size_t>(n));
  for (int row = 0; row < rows && !done_; ++row) {
    auto bytes = payload.subspan(static_cast<std::size_t>(row * state_.bytesPerRow),
                                 static_cast<std::size_t>(state_.bytesPerRow));
    // Read anew for each row, because writeRow() advances rowsDone_.
    std::uint32_t number = rowsDone_ + 1;
    switch (variant_) {
      case TransferVariant::Bcd:
        for (int i = 0; i < n; ++i) {
          // With k = 5 the rows 1, 6 and 11 are decoded. The test k > 1 keeps a divisor of 0 out
          // of the modulo and lets a divisor of 1 decode every row.
          std::uint16_t k = state_.divisors[static_cast<std::size_t>(i)];
          // A Stativa 41 channel sampled every k-th row holds only then a value.
          if (d.type == device::Stativa41 && k > 1 && number % k != 1) continue;
          values[static_cast<std::size_t>(i)] = decodeBcd(bytes.subspan(static_cast<std::size_t>(3 * i)).first<3>(), d.valueFormat);
        }
        break;
      case TransferVariant::Raw: raw_->decode(bytes, values); break;
      case TransferVariant::Float:
        for (int i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = le::f32(bytes, static_cast<std::size_t>(4 * i));
        break;
    }
    writeRow(values);
  }
}

void SeriesTransfer::writeRow(std::span<const float> values) {
  // Counted before writing, because scans are numbered from 1; the held-back first row counts as
  // well.
  ++rowsDone_;
  if (rateChannel_ && rowsDone_ == 1) {
    // The first row's rates are known only with the second row.
    firstScan_.assign(values.begin(), values.end());
    return;
  }
  if (rateChannel_ && rowsDone_ == 2) {
    const DeviceInfo& d = in_.device;
    int firstComputed = d.adChannels + d.frequencyChannels + d.dioChannels;
    // p runs over calibration positions and i over the recorded channels among them: with mask
    // 0x43, position 6 is value 2.
    std::size_t i = 0;
    for (int p = 0; p < 16 && i < firstScan_.size(); ++p) {
      if (!(state_.setup.recordedMask & (1u << p))) continue;
      std::uint8_t kind = state_.calibrations[static_cast<std::size_t>(p)].valueClass;
      if (p >= firstComputed && (kind == 6 || kind == 7)) firstScan_[i] = values[i];
      ++i;
    }
    // Row 1 goes out here, completed with the rates of row 2, so the rows still reach the writer
    // in order.
    if (writer_.writeScan(1, firstScan_) != series::kCodeOk) failure_ = series::kCodeCannotOpen;
    firstScan_.clear();
  }
  if (writer_.writeScan(rowsDone_, values) != series::kCodeOk) {
    failure_ = series::kCodeCannotOpen;
    done_ = true;
  }
}

int SeriesTransfer::percent() const {
  if (state_.rows == 0) return 100;
  // Formed in 64 bits, since 32 would overflow beyond 42949672 rows. Rounding down keeps 100 for
  // the complete series.
  return static_cast<int>(static_cast<std::uint64_t>(rowsDone_) * 100 / state_.rows);
}

std::u16string SeriesTransfer::progressText() const {
  return format(u"%ld  (%d%%)", static_cast<long>(rowsDone_), percent());
}

// With the writer closed, a later finish() and the destructor do nothing more to the file.
void SeriesTransfer::discard() {
  writer_.close();  // leaves nothing under the name
  done_ = true;
}

// May be called again: once the writer is closed it just returns 0.
int SeriesTransfer::finish() {
  if (!writer_.isOpen()) return 0;
  // A row is still held back if the transfer ended after row 1; it is written with the rates it
  // came with, before the file is closed.
  if (!firstScan_.empty()) {
    writer_.writeScan(1, firstScan_);
    firstScan_.clear();
  }
  const int code = series::finishSeries(writer_, rowsDone_, true);
  done_ = true;
  return code == series::kCodeOk ? 0 : series::kCodeBadName;
}

// The information file is written only once the series file has been finished successfully.
int completeSeries(Instrument& in, ReadoutState& state, SeriesTransfer& transfer, const lang::Language& language) {
  int code = transfer.finish();
  if (code != 0) return code;
  LinkCursor cursor(in.ui);
  writeInformationFile(in, &state, transfer.header(), transfer.path(), state.seriesName, state.selected, language);
  return 0;
}

}  // namespace korva::instrument
