// The USB instruments the open link holds, as the device commands see them: how many, which
// one all transfers go to, and each one's serial number.
#pragma once

#include <memory>
#include <string>

namespace korva::instrument {

class Link;

class UsbInstrumentList {
 public:
  virtual ~UsbInstrumentList() = default;
  virtual int deviceCount() const = 0;  // open slots, at most 6
  virtual int currentSlot() const = 0;
  // Every further transfer goes to this slot.
  virtual void selectSlot(int slot) = 0;
  // The serial-number string descriptor of the slot; empty when it has no characters.
  virtual std::u16string serialNumber(int slot) = 0;
};

// The instruments of the link's USB transport while one is open; none otherwise.
std::unique_ptr<UsbInstrumentList> linkUsbInstruments(Link& link);

}  // namespace korva::instrument
