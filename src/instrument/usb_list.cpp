/*
 * Lets the rest of the program count, select and identify USB instruments through a Link. The
 * calls are passed to the link's current USB transport; when there is none, they report no
 * devices, slot 0 or an empty serial number.
 */
#include "korva/instrument/usb_list.h"

#include "korva/instrument/link.h"
#include "korva/instrument/usb.h"

namespace korva::instrument {

namespace {

// Asks the link each time: the transport is made anew whenever the link opens.
class LinkUsbInstruments final : public UsbInstrumentList {
 public:
  explicit LinkUsbInstruments(Link& link) : link_(link) {}
  int deviceCount() const override {
    const UsbTransport* usb = link_.usb();
    return usb ? usb->deviceCount() : 0;
  }
  int currentSlot() const override {
    const UsbTransport* usb = link_.usb();
    return usb ? usb->currentSlot() : 0;
  }
  void selectSlot(int slot) override {
    if (UsbTransport* usb = link_.usb()) usb->selectSlot(slot);
  }
  std::u16string serialNumber(int slot) override {
    UsbTransport* usb = link_.usb();
    return usb ? usb->serialNumber(slot) : std::u16string();
  }

 private:
  // Held by reference, so the link must outlive this list.
  Link& link_;
};

}  // namespace

std::unique_ptr<UsbInstrumentList> linkUsbInstruments(Link& link) { return std::make_unique<LinkUsbInstruments>(link); }

}  // namespace korva::instrument
