// A USB instrument behind the UsbDevice interface: commands come as vendor OUT requests, the
// answer is fetched with vendor IN requests, descriptors 2 and 3 name it, and its online
// stream runs on the bulk endpoint ("O", 4-byte values) or the control pipe ("S", BCD).
//
// Thread-safe: the stream thread reads the stream while the user-interface thread sends "B".
// The stream is paced either by the model's own count (each read takes the rows that would
// have come by then: a minute of stream in milliseconds) or by the real clock (korvamon-sim and
// the umockdev bed).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "korva/clock.h"
#include "korva/instrument/usb_stream.h"
#include "korva/sim/instruments.h"
#include "korva/usb.h"

namespace korva::sim {

struct SimUsbChannel {
  std::string designation;  // as "K" sends it
  std::string unit;
  instrument::PkrRecord record;  // class 0: the stream carries IEEE singles
};

struct SimUsbStats {
  int controlOuts = 0;
  std::vector<std::vector<std::uint8_t>> commands;  // every command payload, in order
  std::uint64_t rowsSent = 0;                      // stream rows put on the wire
  int breaks = 0;                                  // "B" taken
  int clears = 0;                                  // "CB" taken
};

class SimUsbInstrument final : public UsbDevice {
 public:
  enum class Pace { Count, RealTime };
  SimUsbInstrument(SimInstrument instrument, Clock& clock, std::string product = "Stativa 43 USB",
                   std::string serial = "SN123456");

  long controlOut(std::uint8_t request, std::span<const std::uint8_t> data, std::uint32_t timeoutMs) override;
  long controlIn(std::uint8_t request, std::span<std::uint8_t> out, std::uint32_t timeoutMs) override;
  long stringDescriptor(std::uint8_t index, std::span<std::uint8_t> out) override;
  long bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out, std::uint32_t timeoutMs) override;
  std::string location() const override { return "sim"; }

  // The value channel `c` carries in stream row `row` (what the test expects back).
  static float streamValue(std::uint64_t row, int channel) {
    return static_cast<float>(row % 500000) + static_cast<float>(channel) / 16.0f;
  }

  // Set before use.
  std::vector<SimUsbChannel> channels;  // the USB channel list, 12 by default
  instrument::UsbZeroTable aka = instrument::usbZeroTable(false), akv = instrument::usbZeroTable(true);
  Pace pace = Pace::Count;
  std::size_t rowsPerRead = 67;  // Count pace: rows a read takes at most (more than 3200 bytes cut a row)
  bool stativa43Records = false;  // "PKR" answers 216 bytes
  std::atomic<bool> gone{false};  // every transfer fails, as after unplugging
  std::uint32_t answerDelayMs = 2;

  SimUsbStats stats() const;
  bool streaming() const;

 private:
  void command(std::span<const std::uint8_t> c);
  std::vector<std::uint8_t> row(std::uint64_t index) const;
  std::uint64_t rowsDue() const;

  mutable std::mutex lock_;
  SimInstrument instrument_;
  Clock& clock_;
  std::string product_, serial_;
  SimUsbStats stats_;
  std::vector<std::uint8_t> answer_;
  std::uint64_t answerDue_ = 0;
  // stream
  enum class Stream { Off, Fast, Polled } stream_ = Stream::Off;
  std::uint64_t mask_ = 0;
  std::uint32_t intervalUs_ = 1000;
  std::uint32_t rowLimit_ = 0;
  std::uint64_t nextRow_ = 0;
  std::uint64_t startedUs_ = 0;
  bool finishSent_ = false;
  std::deque<std::uint8_t> bulk_;  // bytes on the bulk endpoint not yet read
  bool clearAnswer_ = false;       // "CB": a single byte once the endpoint is empty
};

// The USB channel list of the simulated Stativa 43: 12 channels of IEEE singles.
std::vector<SimUsbChannel> usbChannels(int count = 12);

// A bus holding simulated instruments (in-process tests): opens them all, as the libusb bus
// would, without owning them.
class SimUsbBus final : public UsbBus {
 public:
  std::vector<UsbDevice*> present;
  UsbListing result = UsbListing::Listed;
  UsbListing open(std::span<const UsbId> ids, std::size_t limit, std::uint8_t bulkEndpoint,
                  std::vector<std::unique_ptr<UsbDevice>>& devices, std::string& why) override;
  bool watch(std::span<const UsbId>, std::function<void(UsbPlug)> changed) override {
    changed_ = std::move(changed);
    return true;
  }
  void unwatch() override { changed_ = nullptr; }
  std::string versionText() override { return "simulated bus"; }
  void plug(UsbPlug event) {
    if (changed_) changed_(event);
  }
  std::vector<UsbId> askedFor;

 private:
  std::function<void(UsbPlug)> changed_;
};

}  // namespace korva::sim
