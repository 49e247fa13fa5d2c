// A umockdev test bed holding simulated USB instruments, so the program's real libusb code
// runs against them: each instrument is a USB device in the bed's sysfs with its descriptors,
// its device node's ioctls (the usbdevfs URBs libusb submits and reaps) are answered from a
// UsbDevice model, and adding or removing it sends the uevents libusb's hot-plug hears.
//
// Works only in a process started with umockdev's preload library (umockdev-wrapper, or the
// environment korvamon-sim --usb gives its child).
#pragma once

#include <memory>
#include <string>

#include "korva/usb.h"

namespace korva::sim {

class UsbBed {
 public:
  UsbBed();
  ~UsbBed();
  UsbBed(const UsbBed&) = delete;
  UsbBed& operator=(const UsbBed&) = delete;

  // True when this process runs with umockdev's preload library.
  static bool preloaded();
  // The bed's root; a child started with UMOCKDEV_DIR set to it (and the preload library)
  // sees the bed's devices.
  std::string root() const;

  // Adds an instrument answering from `model` (which must outlive it) at the next address on
  // bus 1; `announce` sends the "add" uevent; `claimError` nonzero: claiming its interface fails
  // with that errno (EBUSY: another program holds it). Its sysfs path, or empty on failure.
  std::string add(UsbDevice& model, UsbId id, bool announce = true, int claimError = 0);
  // Sends the "remove" uevent and takes the device away.
  void remove(const std::string& syspath);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace korva::sim
