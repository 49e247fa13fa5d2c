// The online mode on an RS485 bus: several instruments of up to three channels each recorded
// together. Each instrument is sent its run parameters ("OP") and answers with its channel
// calibration; a broadcast ("OS") starts them all at once; then every cycle asks each one for
// the rows it has measured ("OR"), and only a cycle every instrument has answered adds rows.
// The third channel of an instrument is computed: the difference of its first two.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/instrument/device_info.h"
#include "korva/instrument/instrument.h"
#include "korva/instrument/readout.h"
#include "korva/online/live_recording.h"
#include "korva/online/online_run.h"
#include "korva/series/series_writer.h"

namespace korva::online {

inline constexpr int kMaxBusSlots = 12;
inline constexpr int kMaxBusColumns = 12;
inline constexpr int kBusCycleRows = 100;  // rows asked of the first instrument of a cycle
inline constexpr int kBusColumnRows = 1000;

// A chosen channel of the bus: the instrument's address and the channel's bit (1 channel 1,
// 2 channel 2, 4 the difference channel).
struct BusChannel {
  std::uint8_t address = 0;
  std::uint8_t bit = 0;
  bool operator==(const BusChannel&) const = default;
};

// One instrument of the run.
struct BusSlot {
  std::uint8_t address = 0;
  std::uint8_t recordedMask = 0;  // measured and sent; bit 2 brings bits 0 and 1
  std::uint8_t shownMask = 0;     // columns of the file and curves
  std::uint8_t calibrationBase = 0;  // first calibration record: recorded channels of earlier slots
  int shownChannels() const;
  bool operator==(const BusSlot&) const = default;
};

// The slots of the rows ticked in the parameter dialog, `list` in the bus table's order. A new
// slot starts where the address changes; a row counts only as its instrument's first, second
// or third chosen channel being channel 1, 2 or 3. 0, or 26 for more than 8 instruments at an
// interval below 100 ms.
int buildBusSlots(std::span<const BusChannel> list, const std::vector<bool>& ticked, std::uint32_t intervalMs,
                  std::vector<BusSlot>& slots);

// What an instrument told of one recorded channel in its "OP" answer.
struct BusCalibration {
  // As the read-out's conversions take it: value class (0 analogue, else frequency),
  // conversion kind, designation, the live zero as `zero`, the gain, the lower value as
  // `offset`, the second offset and the linearisation table.
  instrument::ChannelCalibration channel;
  std::uint8_t rangeKind = 0;  // 1 live zero (4-20 mA), 2 zero reference from the "AKV" table
  std::uint16_t zeroReference = 0, fullScaleReference = 0;
  float upper = 0, displayFactor = 0;
};

// The "OP" payload: letters, recorded mask, interval (ms), row limit (0 = none), two zeros.
std::array<std::uint8_t, 9> parameterCommand(std::uint8_t recordedMask, std::uint16_t intervalMs, std::uint16_t rowLimit);

// Appends one record per bit position of `recordedMask` read from the "OP" answer's blocks (24
// bytes, 108 with a linearisation table). `designations` are the instrument's three. False,
// with nothing appended, when the answer is shorter than its blocks.
bool readBusCalibration(std::span<const std::uint8_t> payload, std::uint8_t recordedMask,
                        std::span<const std::u16string> designations, std::vector<BusCalibration>& records);

// The value of one raw reading: analogue (a 16-bit raw value) or frequency (the counts c1, c2),
// times the record's display factor. `akvZero` is the "AKV" zero reference of range kind 2.
float busChannelValue(const BusCalibration& record, const instrument::DeviceInfo& device, std::uint32_t raw,
                      std::uint32_t c2, std::uint16_t akvZero = 0);

// An "OR" answer: its status, and per row the values of the slot's shown channels in bit order.
struct BusRows {
  std::uint8_t status = 0;
  int rows = 0;
  std::vector<float> values;  // rows × shown channels
};
// nullopt when the answer is shorter than the rows it announces (taken as no answer).
std::optional<BusRows> decodeBusRows(std::span<const std::uint8_t> payload, const BusSlot& slot,
                                     std::span<const BusCalibration> records, const instrument::DeviceInfo& device);

// A column of the file: the channel's designation as the bus table has it (optional "d",
// optional prefix character, letter, number) and its unit.
struct BusColumn {
  std::u16string designation;
  std::u16string unit;
};

// What the parameter dialog's RS485 form decided.
struct BusRunSetup {
  std::vector<BusSlot> instruments;  // the slots
  std::vector<BusColumn> columns;  // the shown channels in slot and bit order
  std::uint32_t intervalMs = 0;
  std::uint32_t rowLimit = 0;  // 0: until stopped
  OnlineDisplaySetup display;
};

// The file's header: one channel per column.
series::SeriesHeader busSeriesHeader(const BusRunSetup& setup, const std::u16string& name, const series::RecordingDate& now);

// One run on the bus, driven by the window's 300 ms timer. The file is the record: each
// complete cycle's rows are appended and made durable as for a stream run; its scan count
// stays 0 (the file reads to its end).
class BusOnlineRun final : public OnlineRun {
 public:
  BusOnlineRun(instrument::Instrument& in, BusRunSetup setup, std::filesystem::path path, RecordingHooks hooks);
  ~BusOnlineRun();
  BusOnlineRun(const BusOnlineRun&) = delete;
  BusOnlineRun& operator=(const BusOnlineRun&) = delete;

  int startRecording(OnlineRowSink& sink) override;
  void poll() override;
  void storeRows(int) override {}
  void end() override;
  bool active() const override { return running_ && failures_ < kStopped; }

  std::uint32_t rowsReceived() const { return rowsReceived_; }
  std::uint32_t rowsDurable() const { return durable_; }
  const std::vector<BusCalibration>& calibrations() const { return records_; }
  bool kept() const { return kept_; }

 private:
  static constexpr int kStopped = 10;
  static constexpr int kMaxFailures = 5;
  // The request's answer payload, or nullopt when none came (or the frame did not go out).
  std::optional<std::vector<std::uint8_t>> request(std::uint8_t address, std::span<const std::uint8_t> payload,
                                                   int timeoutMs);
  void sendParameters(std::size_t slot);
  void failure(std::u16string_view format, std::uint8_t address);
  void completeCycle();
  void makeDurable();

  instrument::Instrument& in_;
  BusRunSetup setup_;
  std::filesystem::path path_;
  RecordingHooks hooks_;
  OnlineRowSink* sink_ = nullptr;
  series::SeriesWriter writer_;
  std::vector<BusCalibration> records_;
  std::vector<std::array<float, kBusColumnRows>> columns_;
  std::vector<float> row_;
  int failures_ = 0;
  int startState_ = 0;
  bool reading_ = false;
  std::size_t slot_ = 0;
  std::size_t column_ = 0;
  int rowsWanted_ = kBusCycleRows;
  std::uint32_t rowsReceived_ = 0;
  std::uint32_t durable_ = 0;
  std::uint32_t sinceDurable_ = 0;
  std::uint64_t durableAt_ = 0;
  bool running_ = false;
  bool ended_ = false;
  bool kept_ = false;
  bool writeFailed_ = false;
};

}  // namespace korva::online
