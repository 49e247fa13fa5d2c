// Reading stored series out of the instrument's memory: the directory, the series header, the
// channel calibration and the rows in blocks, each raw value converted to a physical value and
// written scan by scan into a new measurement file.
//
// The byte layouts are decoded by pure functions (fuzzed and tested on their own); the
// dialogue with the instrument runs through `SeriesTransfer`, which the menu command and
// korvamon-cli drive block by block.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/instrument/device_info.h"
#include "korva/lang/language.h"
#include "korva/series/series_header.h"
#include "korva/series/series_writer.h"

namespace korva::instrument {

struct Instrument;

inline constexpr int kMaxCalibrations = 16;
inline constexpr std::size_t kCalibrationRecordSize = 146;
inline constexpr std::size_t kChannelSetupSize = 62;
inline constexpr std::size_t kSeriesNameSize = 12;
inline constexpr int kCommentLines = 4;
inline constexpr int kCommentLineLength = 73;

// Read-out messages.
enum ReadoutCode : int {
  kReadoutNoAnswer = 5,
  kReadoutNoSeries = 8,
  kReadoutEmptySeries = 10,
  kReadoutBlockFailures = 73,
  kReadoutNoChannels = 82,
  kReadoutParivo = 85,
  kReadoutNotConnected = 108,
};

struct LinearisationPair {
  float y = 0;  // true value
  float x = 0;  // raw value
};

// What the instrument reports of one channel position (146 bytes on the wire).
struct ChannelCalibration {
  std::uint8_t sken = 0;
  std::uint8_t kept1 = 0;
  std::uint8_t valueClass = 0;  // 0 analogue, else frequency; computed channels: the computation kind
  std::uint8_t signalCode = 0;  // 0 0-20 mA, 1 4-20 mA, 2 0-10 V, 10/11 frequency without/with direction
  std::u16string designation;   // variable letter first
  std::u16string unit;
  std::uint8_t conversion = 0;  // 0 linear, 1 linearisation, 5 temperature correction, 6 counter
  float offset = 0, factor = 0, zero = 0, gain = 0, secondOffset = 0;
  std::uint8_t kept40 = 0;
  std::u16string linearisationDesignation;
  std::u16string linearisationName;
  std::array<LinearisationPair, 10> table{};
  int pairs = 0;  // pairs in use: a pair after the first whose y is 0 ends the table

  char16_t letter() const { return designation.empty() ? u' ' : designation[0]; }
};

struct TriggerCondition {
  std::uint16_t channelWord = 0;
  float level = 0;
  std::int8_t relation = 0;  // 0 ">", 1 "<", 2 "»", 3 "«"
};

struct ChannelSetup {
  std::uint16_t recordedMask = 0;
  std::uint16_t measuredMask = 0;
  std::uint16_t interval = 0;
  std::uint8_t intervalUnit = 0;
  std::uint8_t individualDivisors = 0;
  std::array<std::uint16_t, 16> divisors{};
  std::uint8_t preTrigger = 0;
  std::uint8_t combination = 0;  // 0 none, 1 AND, 2 OR, 3 START/STOP
  std::array<TriggerCondition, 2> trigger{};
};

// The read-out state: what the directory, the series header and the calibration told.
struct ReadoutState {
  std::vector<std::u16string> directory;  // one entry per slot; empty: a free slot
  int selected = 0;                       // 1-based; 0 none
  std::u16string seriesName;
  std::uint32_t rows = 0;
  int channels = 0;
  std::vector<std::u16string> designations;  // 3 characters each (blank padded)
  std::array<std::u16string, series::kMaxChannels> units;
  std::array<std::uint16_t, series::kMaxChannels> divisors = [] {
    std::array<std::uint16_t, series::kMaxChannels> ones{};
    ones.fill(1);
    return ones;
  }();
  std::array<std::uint16_t, series::kMaxChannels> words{};
  std::uint16_t interval = 0;
  std::uint8_t intervalUnit = 0;  // 0 ms, 1 s, 2 min
  bool microseconds = false;
  std::uint32_t intervalMs = 0;
  std::uint32_t seriesId = 0;
  std::u16string comment;  // lines joined with CR LF
  std::u16string suggestedName;
  // Calibration ("MU", "AR", "AKA", "AKV").
  bool calibrated = false;  // the channel setup and calibrations below came from the instrument
  ChannelSetup setup;
  std::array<ChannelCalibration, kMaxCalibrations> calibrations{};
  std::uint8_t firstChannelOffset = 0;
  std::array<std::array<std::uint16_t, 3>, 32> zeroAka{};
  std::array<std::array<std::uint16_t, 3>, 32> zeroAkv{};
  std::uint8_t imperial = 0;
  int bytesPerRow = 0;
};

// The instrument byte of a designation or unit as a character.
char16_t designationCharacter(std::uint8_t b);
char16_t unitCharacter(std::uint8_t b);

// 3-byte BCD value of value format 1 or 2.
float decodeBcd(std::span<const std::uint8_t, 3> bytes, int valueFormat);

// The "M?" answer with series 0: one 12-byte name per slot; a name whose first byte is 0 is free.
std::vector<std::u16string> parseDirectory(std::span<const std::uint8_t> payload, int maxSeries);
// The directory line of slot i (0-based): " %02d: " and the name or "------------".
std::u16string directoryLine(const std::vector<std::u16string>& directory, std::size_t i);

// The "M?" answer of one series into the state. 0, 10 (empty series), 82 (no channels), 5 (cut short).
int parseSeriesHeader(const DeviceInfo& device, std::span<const std::uint8_t> payload, ReadoutState& state);

ChannelCalibration decodeChannelCalibration(std::span<const std::uint8_t, kCalibrationRecordSize> bytes);
std::array<std::uint8_t, kCalibrationRecordSize> encodeChannelCalibration(const ChannelCalibration& c);
ChannelSetup decodeChannelSetup(std::span<const std::uint8_t, kChannelSetupSize> bytes);
std::array<std::uint8_t, kChannelSetupSize> encodeChannelSetup(const ChannelSetup& s);
// The extended "MU" layout (after the Stativa 43's extra bytes): channel setup, then one
// calibration per channel recorded or measured. False when the answer is too short for them.
bool parseExtendedLayout(const DeviceInfo& device, std::span<const std::uint8_t> payload, ReadoutState& state);
// The "MU" layout of instruments with extended memory but the short identification: the
// imperial units flag (u8), the channel setup, per AD channel the zero reference and a second
// u16, then the calibrations as in the extended layout. False when the answer is too short.
bool parseOldLayout(const DeviceInfo& device, std::span<const std::uint8_t> payload, ReadoutState& state);
// The Modarel 39: the Modarel 37 family's type with subtype 0x3200, or chosen as such.
bool isModarel39(const DeviceInfo& device);
// The "MU" layouts of the Modarel 37 family, which name their own channels: the Modarel 37 with
// AD channels (u8), frequency channels (u8), frequency format (u8), one byte, the channel setup,
// per AD channel the zero reference and a second u16, then the calibrations; the Modarel 39 with
// frequency channels (u8) and frequency format (u8), the channel setup and the calibrations. The
// instrument's channel counts and frequency format are taken from the answer. False when the
// answer is too short, names more channels than the instrument has room for, or records a
// position outside them.
bool parseModarelLayout(DeviceInfo& device, std::span<const std::uint8_t> payload, ReadoutState& state);
// "AKA"/"AKV" answers into a zero table.
void parseZeroTable(std::span<const std::uint8_t> payload, const DeviceInfo& device, std::uint8_t firstOffset,
                    std::array<std::array<std::uint16_t, 3>, 32>& table);

float linearise(float v, std::span<const LinearisationPair> pairs);
float temperatureCorrection(float t);
float analogueValue(const ReadoutState& state, int position, std::uint16_t raw);
float frequencyValue(const DeviceInfo& device, const ReadoutState& state, int position, std::uint32_t c1,
                     std::uint32_t c2);
// The same for one calibration given on its own (the RS485 online mode's records).
float analogueValue(const ChannelCalibration& calibration, std::uint16_t zeroReference, std::uint16_t raw,
                    std::uint8_t imperial);
float frequencyValue(const DeviceInfo& device, const ChannelCalibration& calibration, std::uint8_t imperial,
                     std::uint32_t c1, std::uint32_t c2);

// The decoded values of the "MR" rows of one block: per row the values of the recorded
// channels in bit order. `previous` holds position values of the row before (rate channels).
struct RawRowDecoder {
  const DeviceInfo& device;
  const ReadoutState& state;
  std::array<float, 64> previous{};
  bool first = true;
  // Decodes one row of `bytes` (bytesPerRow long) into `out` (channel count values).
  void decode(std::span<const std::uint8_t> bytes, std::span<float> out);
};

// The current-layout header of the new file.
series::SeriesHeader seriesHeaderFor(const DeviceInfo& device, const ReadoutState& state,
                                     const series::RecordingDate& now);

// The transfer variants.
enum class TransferVariant { Bcd, Raw, Float };
TransferVariant transferVariant(const DeviceInfo& device);

// "M?" with series 0. 1 success; 0 after message 5 (the instrument is then not connected).
int readDirectory(Instrument& in, ReadoutState& state);
// "M?" with the selected series. 0 or a message number (5, 10, 82); no message is shown.
int readSeriesHeader(Instrument& in, ReadoutState& state);

// Copies a series of a memory-card instrument into its working memory ("MCR", then "MC?"
// until the copy is done). `status` gets the "SD->DRAM" text every fifth poll.
void copyFromMemoryCard(Instrument& in, ReadoutState& state, const std::function<void(std::u16string)>& status);

// One series from the instrument into a file. The rows go into a temporary file beside the
// target; `finish` rewrites the header with the rows transferred and gives the file its name,
// so a completed file appears whole and a failed one keeps its rows.
class SeriesTransfer {
 public:
  struct Events {
    std::function<void()> beep;
    // "Continue transfer?" after repeated failures (message 73 already shown): true for yes.
    std::function<bool()> continueTransfer;
    std::function<void(int message)> showError;
  };

  SeriesTransfer(Instrument& in, ReadoutState& state, Events events);
  ~SeriesTransfer();

  // Creates the file and reads the calibration. 0 or a message number (1: file not created).
  int create(const std::filesystem::path& path, const series::RecordingDate& now);
  // The header before it goes to the file, for the series information step.
  series::SeriesHeader& header() { return writer_.header(); }
  // Transfers the next block. True while blocks remain and the transfer goes on.
  bool step();
  bool done() const { return done_; }
  // Ends the transfer at once (the user cancelled).
  void cancel() { done_ = true; }
  // Drops the new file (series information cancelled).
  void discard();
  // Header count rewritten, file renamed to its name. 0 or 1 (the file could not be written).
  int finish();

  std::uint32_t rowsDone() const { return rowsDone_; }
  std::uint32_t rowCount() const { return state_.rows; }
  int percent() const;
  // "%ld  (%d%)".
  std::u16string progressText() const;
  // The transfer ended before all rows: the reason (73) or 0.
  int failure() const { return failure_; }
  int rowsPerBlock() const { return rowsPerBlock_; }
  const std::filesystem::path& path() const { return path_; }

 private:
  int calibrate();
  bool requestBlock(std::uint32_t position, int rows, int& answerLength);
  void writeRows(std::span<const std::uint8_t> payload, int rows);
  void writeRow(std::span<const float> values);
  bool failed();

  Instrument& in_;
  ReadoutState& state_;
  Events events_;
  TransferVariant variant_ = TransferVariant::Bcd;
  series::SeriesWriter writer_;
  std::filesystem::path path_;
  std::uint32_t rowsDone_ = 0;
  int rowsPerBlock_ = 1;
  int failures_ = 0;
  int failure_ = 0;
  bool done_ = false;
  bool rateChannel_ = false;
  bool useEcho_ = false;
  std::vector<float> firstScan_;
  std::optional<RawRowDecoder> raw_;
};

// Finishes the transfer and writes the series' information file beside it. 0 or 1 (the
// measurement file could not be written; an information file that cannot be is left out).
int completeSeries(Instrument& in, ReadoutState& state, SeriesTransfer& transfer, const lang::Language& language);

// The name of the n-th file of "transfer all": the base name with ".MWF" replaced by "-%03d".
std::filesystem::path numberedSeriesPath(const std::filesystem::path& base, int number);

}  // namespace korva::instrument
