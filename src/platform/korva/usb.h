// The USB bus as the instrument link uses it: the instruments present by their vendor:product
// pair, vendor requests on the control pipe, string descriptors, reads from a bulk IN
// endpoint, and plug events.
//
// A device is used by one thread at a time: the user-interface thread, or the stream thread
// while a stream runs. The bus's plug callback comes on a thread of its own; the shell hands it
// to the user-interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace korva {

struct UsbId {
  std::uint16_t vendor = 0;
  std::uint16_t product = 0;
  bool operator==(const UsbId&) const = default;
};

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;
  // Vendor request to the device (value 0, index 0): the bytes moved, or -1.
  virtual long controlOut(std::uint8_t request, std::span<const std::uint8_t> data, std::uint32_t timeoutMs) = 0;
  virtual long controlIn(std::uint8_t request, std::span<std::uint8_t> out, std::uint32_t timeoutMs) = 0;
  // The string descriptor as it lies on the wire (length byte, type byte, UTF-16LE text),
  // language 1033: its byte count, or -1.
  virtual long stringDescriptor(std::uint8_t index, std::span<std::uint8_t> out) = 0;
  // One read from the bulk IN endpoint: the count, 0 when nothing came in time, -1 when the
  // read failed (the device is gone).
  virtual long bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out, std::uint32_t timeoutMs) = 0;
  // Where it sits, for the debug log ("001/004").
  virtual std::string location() const = 0;
};

enum class UsbListing {
  Listed,      // every instrument present is open (perhaps none)
  NoBus,       // the bus cannot be asked
  OpenFailed,  // an instrument is present but cannot be opened
  NoPermission,  // ... because the user may not open it (no udev rule)
  Busy,          // ... because another program holds it
};

enum class UsbPlug { Arrived, Left };

class UsbBus {
 public:
  virtual ~UsbBus() = default;
  // Opens the instruments present whose pair is in `ids`, in bus order, at most `limit`; an
  // instrument without the bulk endpoint ends the list there. When one cannot be opened `why`
  // says what the system said and `devices` is empty.
  virtual UsbListing open(std::span<const UsbId> ids, std::size_t limit, std::uint8_t bulkEndpoint,
                          std::vector<std::unique_ptr<UsbDevice>>& devices, std::string& why) = 0;
  // Calls `changed` on a thread of the bus whenever an instrument of `ids` arrives or leaves,
  // until unwatch. False when the system cannot tell.
  virtual bool watch(std::span<const UsbId> ids, std::function<void(UsbPlug)> changed) = 0;
  virtual void unwatch() = 0;
  // "libusb 1.0.26.11724"; empty when the library cannot be asked.
  virtual std::string versionText() = 0;
};

// libusb-1.0. The library starts on first use.
std::unique_ptr<UsbBus> makeSystemUsbBus();

}  // namespace korva
