// The USB transport: up to six instruments found by their vendor:product pair, commands as
// vendor requests on the control pipe (OUT request 1, IN request 3), the product name and
// serial number from string descriptors 2 and 3, and the fast online stream read from bulk
// endpoint 0x85 by a thread of its own (usb_stream.h).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "korva/instrument/device_dialogs.h"
#include "korva/instrument/link.h"
#include "korva/instrument/transport.h"
#include "korva/instrument/usb_stream.h"
#include "korva/usb.h"

namespace korva::instrument {

inline constexpr int UsbCannotBeOpenedMessage = 114;
inline constexpr int UsbPermissionMessage = 149;  // present, but the user may not open it
inline constexpr int UsbBusyMessage = 150;        // present, but another program holds it
inline constexpr std::size_t kMaxUsbInstruments = 6;
inline constexpr std::uint8_t kUsbRequestCommand = 1;  // control OUT: the command bytes
inline constexpr std::uint8_t kUsbRequestAnswer = 3;   // control IN: the answer
inline constexpr std::size_t kUsbAnswerLimit = 3500;   // into answer[1..]
inline constexpr std::size_t kUsbPipeLimit = 3200;     // one bulk read
inline constexpr std::uint32_t kUsbControlTimeoutMs = 1000;
inline constexpr std::uint8_t kUsbProductString = 2;
inline constexpr std::uint8_t kUsbSerialString = 3;

// The instruments' vendor:product pairs, one "vvvv:pppp" (hexadecimal) a line; '#' starts a
// comment. Unreadable lines are skipped. The file is KORVAmon_usb.ini in the configuration
// directory; without it, or without a readable line, the default list holds.
std::vector<UsbId> parseUsbIds(std::string_view text);
std::vector<UsbId> defaultUsbIds();
inline constexpr const char* kUsbIdsFile = "KORVAmon_usb.ini";

// The characters of a string descriptor as it lies on the wire; empty with 2 bytes or fewer.
std::u16string usbStringText(std::span<const std::uint8_t> descriptor);

// What the online run asks of the stream.
struct UsbStreamStart {
  std::uint64_t mask = 0;        // the channels, bit i = position i of the USB channel list
  std::uint32_t rowLimit = 0;    // 0 endless
  std::uint32_t intervalMs = 0;  // below 10: the fast "O" stream, else the polled "S" stream
  int listEntries = 0;           // entries of the USB channel list
  int channelTotal = 0;          // the instrument's channels ("S" needs 4 mask bytes above 16)
  bool extendedIdentification = false;
};

// The fast stream's calibration over the link: "K" (the USB channel list: NUL-terminated
// designation and unit a entry), "AKA" and "AKV", then "PKR" for every channel of `mask` (once
// more on failure) and "PKTR" for a digital one. 0, or 5 when the instrument does not answer.
int readUsbCalibration(Link& link, const DeviceInfo& device, std::uint64_t mask, UsbCalibration& calibration,
                       int& listEntries);

class UsbTransport final : public Transport, public UsbInstrumentList {
 public:
  explicit UsbTransport(const TransportContext& context) : c_(context) {}
  ~UsbTransport() override;
  // 0 with every instrument present opened, and also when none is present (the instrument is
  // then not marked connected); 114 when the bus cannot be asked or an instrument not opened,
  // 149 when the user may not open it, 150 when another program holds it.
  int open() override;
  void close() override;
  bool isOpen() const override { return !slots_.empty(); }
  bool send(int length) override;
  int receive() override;
  int transact(int length, int timeoutMs) override { return transact(length, timeoutMs, false); }
  // With `pipe` the answer is read from the bulk endpoint: 1 for a single byte, count + 2 for more.
  int transact(int length, int timeoutMs, bool pipe);
  void reset() override;

  int deviceCount() const override { return static_cast<int>(slots_.size()); }
  int currentSlot() const override { return current_; }
  void selectSlot(int slot) override;
  // Descriptor 3 of the slot's instrument; empty when it has none.
  std::u16string serialNumber(int slot) override;
  // What the system said when the last open failed.
  const std::string& openFailure() const { return why_; }

  // The stream: 0 started; -1 a channel without a list entry, the "O" refused, or no link.
  int startStream(const UsbStreamStart& start);
  // Ends a stream: "B" until taken, the thread's end, then "CB" until the bulk endpoint is
  // empty. The blocks the thread still queued go to `leftover` first. Safe when no stream runs.
  void stopStream(const std::function<void(std::span<const std::uint8_t>)>& leftover = nullptr);
  // The running stream, or null.
  UsbStream* stream() { return stream_.get(); }
  // "CB" with its attempt byte, answered on the bulk endpoint (2000 ms): the result and the
  // first answer byte.
  int clearEndpoint(std::uint8_t attempt, std::uint8_t& first);

  // Waits of the stream's thread; tests set them small.
  UsbStreamTiming timing;

 private:
  UsbDevice* device() { return slots_.empty() ? nullptr : slots_[static_cast<std::size_t>(current_)].get(); }
  TransportContext c_;
  std::vector<std::unique_ptr<UsbDevice>> slots_;
  int current_ = 0;
  std::string why_;
  std::unique_ptr<UsbStream> stream_;
};

}  // namespace korva::instrument
