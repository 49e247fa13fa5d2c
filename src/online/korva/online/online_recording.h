// One online run over RS232, USB or TCP/IP: the file is the record. A fast run on USB (an
// interval below 10 ms) is read by the USB stream thread and reaches the window in row blocks. The stream's rows pass from the
// poll through a ring of 50 slots to the file and the window; the file grows under its own
// name, is made durable every 50 rows or every second, whichever comes first, and keeps a scan
// count of 0 in its header until the run ends, so a file cut short by a crash reads to its end.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korva/instrument/instrument.h"
#include "korva/instrument/usb_stream.h"
#include "korva/online/online_parameters.h"
#include "korva/online/online_run.h"
#include "korva/series/series_writer.h"

namespace korva::online {

inline constexpr int kRingSlots = 50;
inline constexpr std::size_t kRingSlotBytes = 50;

struct RecordingHooks {
  // The series information step at the end: 0 confirmed (header completed), -1 cancelled
  // (the file is deleted). Empty: confirmed as it stands.
  std::function<int(series::SeriesHeader&)> information;
  std::function<void(int message)> showError;
  std::function<series::RecordingDate()> now;
  std::function<void()> ended;  // after the run has ended, once
  std::function<void(std::u16string_view)> log;  // the debug log's stream lines
  bool version4Copy = false;   // also write the file in the version 4 layout
  // When the rows are made durable: whichever comes first.
  std::uint32_t durableRows = 50;
  std::uint32_t durableMs = 1000;
  // Nonzero: the run ends by itself after this many rows (a span the instrument is not told).
  std::uint32_t stopAfterRows = 0;
};

// The window's fast timer period of a run over this interface.
std::uint32_t pollPeriodMs(instrument::LinkInterface via);

class OnlineRecording final : public OnlineRun {
 public:
  OnlineRecording(instrument::Instrument& in, OnlineParameters parameters, std::vector<ChannelEntry> list,
                  std::filesystem::path path, RecordingHooks hooks);
  ~OnlineRecording();
  OnlineRecording(const OnlineRecording&) = delete;
  OnlineRecording& operator=(const OnlineRecording&) = delete;

  // What the window shows, from the parameters and the channel list.
  OnlineDisplaySetup displaySetup() const;

  int startRecording(OnlineRowSink& sink) override;
  void poll() override;
  void storeRows(int command) override;
  void end() override;
  // False once the run has ended, or reached its row limit or failed: the window closes then.
  bool active() const override { return running_ && !finished_; }

  std::uint32_t rowsStored() const { return rows_; }
  // Rows synced to the disk.
  std::uint32_t rowsDurable() const { return durable_; }
  // The failure that ended the run (144, or the link's), 0 when none.
  int failure() const { return failure_; }
  bool limitReached() const { return limitReached_; }
  const std::filesystem::path& path() const { return path_; }
  const series::SeriesHeader& header() const { return writer_.header(); }
  // Whether the file was kept at the end (not cancelled in the information step).
  bool kept() const { return kept_; }

 private:
  series::SeriesHeader makeHeader() const;
  void takeAnswer(int n);
  void storeWaiting();
  void storeRow(std::span<const std::uint8_t> row);
  // The fast USB stream: its blocks converted into rows waiting for the row-block command.
  int startFastStream();
  void takeBlocks();
  void storeValues(std::span<const float> values);
  void makeDurable();
  void fail(int message);

  instrument::Instrument& in_;
  OnlineParameters p_;
  std::vector<ChannelEntry> list_;
  std::filesystem::path path_;
  RecordingHooks hooks_;
  instrument::LinkInterface via_ = instrument::LinkInterface::Rs232;
  OnlineRowSink* sink_ = nullptr;
  series::SeriesWriter writer_;
  std::array<std::array<std::uint8_t, kRingSlotBytes>, kRingSlots> ring_{};
  int ringHead_ = 0;  // next slot to store
  int ringCount_ = 0;
  std::vector<float> values_;
  bool fast_ = false;  // carried by the USB stream thread
  std::optional<instrument::UsbRowConverter> converter_;
  std::vector<float> blockRows_;  // converted rows waiting for the row-block command
  std::uint32_t rows_ = 0;
  std::uint32_t rowsLeft_ = 0;
  std::uint32_t durable_ = 0;
  std::uint32_t sinceDurable_ = 0;
  std::uint64_t durableAt_ = 0;
  std::uint64_t lastReceive_ = 0;
  int failure_ = 0;
  bool running_ = false;
  bool finished_ = false;
  bool ended_ = false;
  bool limitReached_ = false;
  bool kept_ = false;
};

}  // namespace korva::online
