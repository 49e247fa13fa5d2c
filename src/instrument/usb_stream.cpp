/*
 * Reads measurement data from a USB device on its own thread and turns it into values. UsbStream
 * runs a bulk or a polling loop that puts the received blocks into UsbBlockQueue, a ring for one
 * writing and one reading thread. UsbRowConverter cuts blocks into rows, carrying incomplete ones
 * over to the next block, and uses the PKR records and zero tables of the calibration to scale
 * fast rows. The record functions translate between the instrument's byte layout and the
 * structures used for that scaling.
 */
#include "korva/instrument/usb_stream.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>

#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

// --- queue ---

bool UsbBlockQueue::put(std::span<const std::uint8_t> bytes) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  const std::size_t next = (tail + 1) % slots_.size();
  // One slot always stays free, since equal indices mean an empty queue: four slots hold three
  // blocks. The acquire makes sure the reader is done with a slot before it is written again.
  if (next == head_.load(std::memory_order_acquire)) return false;
  UsbBlock& b = slots_[tail];
  // Bytes beyond the block size are cut off without notice.
  b.count = static_cast<std::uint16_t>(std::min(bytes.size(), kUsbBlockBytes));
  std::copy_n(bytes.begin(), b.count, b.data.begin());
  // Must come after the copy: the release makes the block's contents visible to the reader
  // together with the new index.
  tail_.store(next, std::memory_order_release);
  return true;
}

// The block stays in the queue and the pointer is good only until pop, after which the writer may
// fill the slot again.
const UsbBlock* UsbBlockQueue::front() const {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return nullptr;
  return &slots_[head];
}

void UsbBlockQueue::pop() {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return;
  head_.store((head + 1) % slots_.size(), std::memory_order_release);
}

// --- thread ---

UsbStream::UsbStream(UsbDevice& device, UsbStreamMode mode, UsbStreamTiming timing)
    : device_(device), mode_(mode), timing_(timing), queue_(std::max<std::size_t>(timing.queueBlocks, 2)) {
  // The thread starts in the constructor body, when the queue and the flags it uses have been
  // initialised.
  thread_ = std::thread([this] {
    if (mode_ == UsbStreamMode::Fast)
      bulkLoop();
    else
      pollLoop();
    // Cleared as the thread's last act, so that stop can join without a long wait once it sees the
    // flag down.
    active_.store(false, std::memory_order_release);
  });
}

UsbStream::~UsbStream() {
  run_.store(false);
  if (thread_.joinable()) thread_.join();
}

// Takes the run flag down and looks up to waits times for the thread to end, so stop(10, 20) waits
// about 200 ms. On false the thread still runs and uses the device; stop may be called again, and
// the destructor waits without a limit.
bool UsbStream::stop(int waits, std::uint32_t waitMs) {
  run_.store(false, std::memory_order_release);
  for (int i = 0; i < waits && active(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  if (active()) return false;
  if (thread_.joinable()) thread_.join();
  return true;
}

void UsbStream::queue(std::span<const std::uint8_t> bytes) {
  // A full queue holds the thread; the instrument keeps the data until it reads again.
  while (!queue_.put(bytes)) {
    fullWaits_.fetch_add(1, std::memory_order_relaxed);
    // Without this test a stop with a full queue and no reader would never end. The block in hand
    // is lost in that case.
    if (!run_.load(std::memory_order_acquire)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(timing_.fullWaitMs));
  }
}

// Runs until stopped, until a read fails or until the single byte 'B' arrives, which marks the
// stream as finished. Empty reads just start the next turn.
void UsbStream::bulkLoop() {
  std::array<std::uint8_t, 3200> buffer{};
  while (run_.load(std::memory_order_acquire)) {
    long n = device_.bulkIn(kUsbBulkEndpoint, buffer, timing_.bulkTimeoutMs);
    if (n < 0) {
      failed_.store(true, std::memory_order_release);
      return;
    }
    if (n == 1 && buffer[0] == 'B') {
      finished_.store(true, std::memory_order_release);
      return;
    }
    if (n >= 2) queue(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
}

void UsbStream::pollLoop() {
  std::array<std::uint8_t, 3500> buffer{};
  int turn = 0;
  while (run_.load(std::memory_order_acquire)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(timing_.pollSleepMs));
    // Sleeping in short turns lets a stop be noticed between reads. With a sleep of 10 ms and
    // pollEvery 5, for instance, the device is asked about every 50 ms.
    if (++turn < timing_.pollEvery) continue;
    turn = 0;
    long n = device_.controlIn(3, buffer, 1000);
    if (n < 0) {
      failed_.store(true, std::memory_order_release);
      return;
    }
    if (n >= 2) queue(std::span(buffer.data(), static_cast<std::size_t>(n)));
  }
}

// --- records ---

namespace {

// Stops at the first NUL or at the end of the field, so a field filled to its last byte needs no
// terminator.
std::u16string fieldText(std::span<const std::uint8_t> bytes) {
  std::size_t n = 0;
  while (n < bytes.size() && bytes[n] != 0) ++n;
  std::u16string out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(unitCharacter(bytes[i]));
  return out;
}

// Expects out to be zeroed and large enough. The last byte of the field is never written and stays
// NUL, so a 15-byte field takes 14 characters and longer text is cut.
void putField(std::vector<std::uint8_t>& out, std::size_t at, std::size_t size, const std::u16string& text) {
  for (std::size_t i = 0; i + 1 < size && i < text.size(); ++i)
    out[at + i] = text[i] == u'\u00B0' ? 0xF8 : static_cast<std::uint8_t>(text[i] < 0x100 ? text[i] : '?');
}

}  // namespace

// A block that is too short is refused before r is touched; otherwise r is overwritten completely.
bool decodePkr(std::span<const std::uint8_t> b, PkrRecord& r) {
  if (b.size() < kPkrRecordSizeStativa43) return false;
  r = PkrRecord{};
  r.channel = b[pkr::Channel];
  r.adChannel = b[pkr::AdChannel];
  r.valueClass = b[pkr::Class];
  r.zeroKind = b[pkr::ZeroKind];
  r.conversion = b[pkr::Conversion];
  r.letter = designationCharacter(b[pkr::Letter]);
  r.unit = fieldText(b.subspan(pkr::Unit, pkr::UnitBytes));
  r.offset = le::f32(b, pkr::Offset);
  r.factor = le::f32(b, pkr::Factor);
  r.zero = le::f32(b, pkr::Zero);
  r.gain = le::f32(b, pkr::Gain);
  r.gain2 = le::f32(b, pkr::Gain2);
  r.secondOffset = le::f32(b, pkr::SecondOffset);
  // The table has room for ten pairs, so a larger count from the instrument is cut to that.
  r.pairs = std::min<int>(b[pkr::Pairs], 10);
  for (std::size_t k = 0; k < 10; ++k) {
    r.table[k].y = le::f32(b, pkr::Table + 8 * k);
    r.table[k].x = le::f32(b, pkr::Table + 8 * k + 4);
  }
  r.designation = fieldText(b.subspan(pkr::Designation, pkr::DesignationBytes));
  return true;
}

// Writes the layout decodePkr reads. A size below the smallest record is raised, so the result is
// long enough to be decoded; bytes without a field stay 0.
std::vector<std::uint8_t> encodePkr(const PkrRecord& r, std::size_t size) {
  std::vector<std::uint8_t> b(std::max(size, kPkrRecordSizeStativa43), 0);
  b[0] = 1;
  b[pkr::Channel] = r.channel;
  b[pkr::AdChannel] = r.adChannel;
  b[pkr::Class] = r.valueClass;
  b[pkr::ZeroKind] = r.zeroKind;
  b[pkr::Conversion] = r.conversion;
  b[pkr::Letter] = static_cast<std::uint8_t>(r.letter < 0x100 ? r.letter : '?');
  putField(b, pkr::Unit, pkr::UnitBytes, r.unit);
  le::putF32(b, pkr::Offset, r.offset);
  le::putF32(b, pkr::Factor, r.factor);
  le::putF32(b, pkr::Zero, r.zero);
  le::putF32(b, pkr::Gain, r.gain);
  le::putF32(b, pkr::Gain2, r.gain2);
  le::putF32(b, pkr::SecondOffset, r.secondOffset);
  b[pkr::Pairs] = static_cast<std::uint8_t>(std::clamp(r.pairs, 0, 10));
  for (std::size_t k = 0; k < 10; ++k) {
    le::putF32(b, pkr::Table + 8 * k, r.table[k].y);
    le::putF32(b, pkr::Table + 8 * k + 4, r.table[k].x);
  }
  putField(b, pkr::Designation, pkr::DesignationBytes, r.designation);
  return b;
}

// Byte 0 is the input bit, bytes 2 to 16 the text for on and 17 to 31 the text for off. encodePktr
// uses the same places.
bool decodePktr(std::span<const std::uint8_t> b, PktrRecord& r) {
  if (b.size() < kPktrRecordSize) return false;
  r.inputBit = b[0];
  r.onText = fieldText(b.subspan(2, 15));
  r.offText = fieldText(b.subspan(17, 15));
  return true;
}

std::vector<std::uint8_t> encodePktr(const PktrRecord& r) {
  std::vector<std::uint8_t> b(kPktrRecordSize, 0);
  b[0] = r.inputBit;
  putField(b, 2, 15, r.onText);
  putField(b, 17, 15, r.offText);
  return b;
}

UsbZeroTable usbZeroTable(bool akv) {
  UsbZeroTable t{};
  // analogue reads column 2 of akv for zero kinds of 3 and above and takes it as a signed word:
  // 0xF7A8 becomes -2136. The other columns stay 0.
  for (auto& row : t) row[2] = akv ? 0xF7A8 : 0xF806;
  return t;
}

// --- conversion ---

namespace {

bool unitStarts(const std::u16string& unit, std::u16string_view head) { return unit.compare(0, head.size(), head) == 0; }

std::span<const LinearisationPair> pairsOf(const PkrRecord& r) {
  return std::span(r.table.data(), static_cast<std::size_t>(std::clamp(r.pairs, 0, 10)));
}

// Subtracts the reference for the zero kind, then applies zero, gain and offset. With reference
// 1000, raw 1500, zero 0, gain 0.01, offset 2 and no second offset, the result is 500 * 0.01 + 2 =
// 7.
float analogue(const PkrRecord& r, const UsbCalibration& cal, std::int16_t raw) {
  const std::size_t ad = r.adChannel & 31;
  float reference = 0;
  if (r.zeroKind < 2) reference = static_cast<float>(cal.aka[ad][0]);
  else if (r.zeroKind == 2) reference = static_cast<float>(cal.akv[ad][0]);
  else reference = static_cast<float>(cal.akv[ad][2]);
  // The zero tables hold the reference as a signed word, as the raw value is.
  reference = static_cast<float>(static_cast<std::int16_t>(static_cast<std::uint16_t>(reference)));
  float rel = static_cast<float>(raw) - reference;
  float gain = r.gain;
  // Kind 3 measures to both sides of the reference, with gain2 below it and no offset added. The
  // other kinds treat a value below the reference as 0.
  if (r.zeroKind == 3) {
    gain = raw >= reference ? r.gain : r.gain2;
  } else if (rel < 0) {
    rel = 0;
  }
  float x = (rel - r.zero) * gain;
  if (r.zeroKind != 3) x += r.offset;
  // Linearised values come straight from the table, so the second offset does not apply to them.
  if (r.conversion == 2) return linearise(x, pairsOf(r));
  return x - r.secondOffset;
}

float frequency(const PkrRecord& r, std::uint32_t raw) {
  // raw is a period in steps of 20 ns: 50000 steps are 1 ms and give 1000 Hz. The two excluded
  // values yield 0; for raw 0 this also avoids the division.
  const double f = raw == 0 || raw == 0x7FFFFFFF ? 0.0 : 1.0 / (raw * 2e-8);
  const double factor = r.factor;
  switch (r.letter) {
    case u'n': return factor <= 0 ? 0.0f : static_cast<float>(f * 60 / factor);
    case u'f':
    case u'v': return static_cast<float>(factor == 0 ? f : f / factor);
    case u'N':
    case u'V':
    case u's': {
      // These letters use the count itself, not the frequency made from it.
      if (r.conversion != 1) return linearise(static_cast<float>(raw), pairsOf(r));
      double v = factor * raw;
      if (unitStarts(r.unit, u"l")) v /= 1000;
      return static_cast<float>(v);
    }
    default: {
      if (r.conversion != 1) return linearise(static_cast<float>(f), pairsOf(r));
      // With 1000 Hz and a factor of 2 this gives 2, or 120 when the unit starts with "l/h".
      double v = f / 1000 * factor;
      if (unitStarts(r.unit, u"l/h")) v *= 60;
      return static_cast<float>(v);
    }
  }
}

}  // namespace

// The value class decides how the four bytes are read: a signed word, one bit, a 32-bit count, or,
// for other classes, a finished float.
float fastValue(const PkrRecord& r, const UsbCalibration& cal, std::span<const std::uint8_t, 4> raw) {
  const std::uint32_t word = le::u32(raw, 0);
  switch (r.valueClass) {
    case 1: return analogue(r, cal, static_cast<std::int16_t>(le::u16(raw, 0)));
    case 2: return (word & (r.letter == u'E' ? 1u : 8u)) ? 1.0f : 0.0f;
    case 3: return frequency(r, word);
    default: return std::bit_cast<float>(word);
  }
}

UsbRowConverter::UsbRowConverter(std::uint64_t mask, UsbCalibration calibration) : cal_(std::move(calibration)) {
  for (int i = 0; i < 64; ++i)
    if (mask & (std::uint64_t{1} << i)) channels_.push_back(i);
  // Channels 8 and 9 share one four-byte field when both are selected. Channels 0, 8 and 9 thus
  // make rows of 8 bytes, not 12.
  shareEightNine_ = (mask & (1u << 8)) && (mask & (1u << 9));
  rowBytes_ = 4 * (static_cast<int>(channels_.size()) - (shareEightNine_ ? 1 : 0));
}

UsbRowConverter::UsbRowConverter(int channels, int valueFormat) : fast_(false), valueFormat_(valueFormat) {
  for (int i = 0; i < channels; ++i) channels_.push_back(i);
  rowBytes_ = 3 * channels;
}

// Appends the values of complete rows and returns the number of rows, not of values. With 8-byte
// rows, a block of 20 bytes gives two rows and carries 4 bytes; 12 more bytes then complete that
// row and give one more. Blocks must come in the order received.
int UsbRowConverter::convert(std::span<const std::uint8_t> block, std::vector<float>& rows) {
  if (rowBytes_ <= 0) return 0;
  const std::size_t size = static_cast<std::size_t>(rowBytes_);
  int added = 0;
  std::size_t at = 0;
  if (!carry_.empty()) {
    std::size_t need = std::min(size - carry_.size(), block.size());
    carry_.insert(carry_.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(need));
    at = need;
    if (carry_.size() < size) return 0;
    convertRow(carry_, rows);
    carry_.clear();
    ++added;
  }
  for (; at + size <= block.size(); at += size, ++added) convertRow(block.subspan(at, size), rows);
  carry_.assign(block.begin() + static_cast<std::ptrdiff_t>(at), block.end());
  return added;
}

void UsbRowConverter::convertRow(std::span<const std::uint8_t> row, std::vector<float>& rows) {
  if (!fast_) {
    for (std::size_t c = 0; c < channels_.size(); ++c)
      rows.push_back(decodeBcd(row.subspan(3 * c).first<3>(), valueFormat_));
    return;
  }
  std::size_t at = 0, eight = 0;
  for (int channel : channels_) {
    std::size_t from = at;
    // Channel 9 reads the field of channel 8 again and does not move on. This relies on channels_
    // being in ascending order, so that eight is already set.
    if (channel == 9 && shareEightNine_) from = eight;
    else at += 4;
    if (channel == 8) eight = from;
    std::span<const std::uint8_t, 4> raw = row.subspan(from).first<4>();
    const std::size_t index = static_cast<std::size_t>(channel);
    // A channel without a calibration record has its bytes taken as a float unchanged.
    if (index < cal_.records.size())
      rows.push_back(fastValue(cal_.records[index], cal_, raw));
    else
      rows.push_back(std::bit_cast<float>(le::u32(raw, 0)));
  }
}

}  // namespace korva::instrument
