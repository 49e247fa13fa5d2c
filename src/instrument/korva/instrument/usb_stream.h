// The USB online stream: a thread reads the instrument's blocks (the bulk endpoint in the fast
// "O" mode, the control pipe polled in the "S" mode) and hands them to the user-interface
// thread through a single-producer single-consumer queue; the user-interface thread converts
// them into rows. The thread never touches the user interface, the link's buffers or the
// debug log: it only fills the queue and sets atomics.
//
// The calibration records "PKR" and "PKTR" are laid out in docs/USB.md.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "korva/instrument/readout.h"
#include "korva/usb.h"

namespace korva::instrument {

inline constexpr std::size_t kUsbBlockBytes = 4000;
inline constexpr std::uint8_t kUsbBulkEndpoint = 0x85;

struct UsbBlock {
  std::uint16_t count = 0;
  std::array<std::uint8_t, kUsbBlockBytes> data{};
};

// Lock-free: one thread puts, one other thread takes. `put` fails when full (the producer
// waits and tries again, so nothing is dropped).
class UsbBlockQueue {
 public:
  explicit UsbBlockQueue(std::size_t capacity) : slots_(capacity + 1) {}
  bool put(std::span<const std::uint8_t> bytes);
  // The oldest block, or null when empty; `pop` releases it.
  const UsbBlock* front() const;
  void pop();
  bool empty() const { return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire); }

 private:
  std::vector<UsbBlock> slots_;
  std::atomic<std::size_t> head_{0};  // next to take (consumer)
  std::atomic<std::size_t> tail_{0};  // next to fill (producer)
};

enum class UsbStreamMode { Fast, Polled };

struct UsbStreamTiming {
  std::uint32_t bulkTimeoutMs = 500;  // one bulk read
  std::uint32_t pollSleepMs = 2;      // "S" mode: a turn
  int pollEvery = 25;                 // "S" mode: turns between two control reads
  std::size_t queueBlocks = 256;
  std::uint32_t fullWaitMs = 1;       // the queue is full: the thread waits
};

class UsbStream {
 public:
  UsbStream(UsbDevice& device, UsbStreamMode mode, UsbStreamTiming timing);
  ~UsbStream();  // stops the thread
  UsbStream(const UsbStream&) = delete;
  UsbStream& operator=(const UsbStream&) = delete;

  // Run flag off; waits for the thread at most `waits` × `waitMs`. True when it has ended.
  bool stop(int waits = 10, std::uint32_t waitMs = 20);
  bool active() const { return active_.load(std::memory_order_acquire); }
  // The instrument ended the stream with "B".
  bool finishedByInstrument() const { return finished_.load(std::memory_order_acquire); }
  // A read failed (the instrument was unplugged): the thread has ended.
  bool failed() const { return failed_.load(std::memory_order_acquire); }
  bool dataReady() const { return !queue_.empty(); }
  // Hands every queued block to `each`, oldest first; the number of blocks.
  template <class F>
  int take(F&& each) {
    int n = 0;
    while (const UsbBlock* b = queue_.front()) {
      each(std::span<const std::uint8_t>(b->data.data(), b->count));
      queue_.pop();
      ++n;
    }
    return n;
  }
  UsbStreamMode mode() const { return mode_; }
  // Times the thread found the queue full and waited.
  std::uint64_t fullWaits() const { return fullWaits_.load(std::memory_order_relaxed); }

 private:
  void bulkLoop();
  void pollLoop();
  void queue(std::span<const std::uint8_t> bytes);

  UsbDevice& device_;
  UsbStreamMode mode_;
  UsbStreamTiming timing_;
  UsbBlockQueue queue_;
  std::atomic<bool> run_{true};
  std::atomic<bool> active_{true};
  std::atomic<bool> finished_{false};
  std::atomic<bool> failed_{false};
  std::atomic<std::uint64_t> fullWaits_{0};
  std::thread thread_;
};

// --- calibration records of the fast stream ---

inline constexpr std::size_t kPkrRecordSize = 224;
inline constexpr std::size_t kPkrRecordSizeStativa43 = 216;
inline constexpr std::size_t kPktrRecordSize = 32;

namespace pkr {
inline constexpr std::size_t Channel = 1, AdChannel = 2, Class = 3, ZeroKind = 4, Conversion = 5, Letter = 6,
                             Unit = 8, UnitBytes = 12, Offset = 20, Factor = 24, Zero = 28, Gain = 32, Gain2 = 36,
                             SecondOffset = 40, Pairs = 44, Table = 48, Designation = 128, DesignationBytes = 4;
}

struct PkrRecord {
  std::uint8_t channel = 0;
  std::uint8_t adChannel = 0;        // row of the zero tables
  std::uint8_t valueClass = 0;       // 1 analogue, 2 digital, 3 frequency, other: IEEE single
  std::uint8_t zeroKind = 0;         // below 2 "AKA", 2 "AKV", 3 "AKV" with two gains
  std::uint8_t conversion = 0;       // analogue: 2 linearised; frequency: 1 plain, other linearised
  char16_t letter = u' ';
  std::u16string unit;
  std::u16string designation;
  float offset = 0, factor = 0, zero = 0, gain = 0, gain2 = 0, secondOffset = 0;
  std::array<LinearisationPair, 10> table{};
  int pairs = 0;
};

// A record of 224 bytes, or 216 on a Stativa 43; false when `bytes` is shorter.
bool decodePkr(std::span<const std::uint8_t> bytes, PkrRecord& out);
std::vector<std::uint8_t> encodePkr(const PkrRecord& r, std::size_t size = kPkrRecordSize);

struct PktrRecord {
  std::uint8_t inputBit = 0;  // the digital input
  std::u16string onText, offText;
};
bool decodePktr(std::span<const std::uint8_t> bytes, PktrRecord& out);
std::vector<std::uint8_t> encodePktr(const PktrRecord& r);

// Zero tables of "AKA" and "AKV": per AD channel up to three u16.
using UsbZeroTable = std::array<std::array<std::uint16_t, 3>, 32>;
// An empty table: the third values 0xF806 ("AKA") or 0xF7A8 ("AKV").
UsbZeroTable usbZeroTable(bool akv);

struct UsbCalibration {
  std::vector<PkrRecord> records;  // by channel index
  UsbZeroTable aka = usbZeroTable(false), akv = usbZeroTable(true);
};

// One 4-byte value of a fast stream channel as the physical value.
float fastValue(const PkrRecord& r, const UsbCalibration& cal, std::span<const std::uint8_t, 4> raw);

// Blocks into rows. A value or row cut by the end of a block is completed by the next block.
class UsbRowConverter {
 public:
  // Fast mode: the channels of `mask` in bit order, each converted with its record (a channel
  // without a record gives its bytes as an IEEE single).
  UsbRowConverter(std::uint64_t mask, UsbCalibration calibration);
  // "S" mode: `channels` 3-byte BCD values of `valueFormat` a row.
  UsbRowConverter(int channels, int valueFormat);
  // Appends the complete rows of `block` to `rows` (channel values a row); the rows added.
  int convert(std::span<const std::uint8_t> block, std::vector<float>& rows);
  int channels() const { return static_cast<int>(channels_.size()); }
  // Bytes of a row on the wire.
  int rowBytes() const { return rowBytes_; }

 private:
  void convertRow(std::span<const std::uint8_t> row, std::vector<float>& rows);
  std::vector<int> channels_;  // fast: channel indices; "S": 0..n-1
  int rowBytes_ = 0;
  bool fast_ = true;
  bool shareEightNine_ = false;  // channel 9 takes the value of channel 8
  int valueFormat_ = 1;
  UsbCalibration cal_;
  std::vector<std::uint8_t> carry_;
};

}  // namespace korva::instrument
