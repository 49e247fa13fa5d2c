/*
 * Finds, opens and watches USB devices through libusb behind the UsbBus and UsbDevice interfaces.
 * open and watch both create the shared libusb context on first use through start. open filters
 * the device list by vendor and product, claims interface 0 and hands the handle to a
 * LibusbDevice, which owns it from then on and reports transfers as byte counts or -1. watch
 * registers onPlug and runs a thread that handles libusb events until unwatch ends it. Devices
 * must be destroyed before the bus, because their handles belong to its context.
 */
#include "korva/usb.h"

#include <libusb.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>

namespace korva {

namespace {

constexpr std::uint8_t kVendorOut = LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE | LIBUSB_ENDPOINT_OUT;
constexpr std::uint8_t kVendorIn = LIBUSB_REQUEST_TYPE_VENDOR | LIBUSB_RECIPIENT_DEVICE | LIBUSB_ENDPOINT_IN;
constexpr std::uint16_t kLanguageUsEnglish = 1033;

bool listed(std::span<const UsbId> ids, std::uint16_t vendor, std::uint16_t product) {
  return std::find(ids.begin(), ids.end(), UsbId{vendor, product}) != ids.end();
}

// The first configuration has interface 0 with the bulk endpoint.
bool hasBulkEndpoint(libusb_device* device, std::uint8_t endpoint) {
  libusb_config_descriptor* config = nullptr;
  if (libusb_get_config_descriptor(device, 0, &config) != 0 || !config) return false;
  bool found = false;
  if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
    // Only alternate setting 0 is examined. The endpoint is compared as a full address including
    // the direction bit, so 0x81 matches IN endpoint 1 while 0x01 would be OUT endpoint 1.
    const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
    for (int e = 0; e < alt.bNumEndpoints; ++e)
      if (alt.endpoint[e].bEndpointAddress == endpoint &&
          (alt.endpoint[e].bmAttributes & LIBUSB_TRANSFER_TYPE_MASK) == LIBUSB_TRANSFER_TYPE_BULK)
        found = true;
  }
  libusb_free_config_descriptor(config);
  return found;
}

UsbListing failure(int libusbError) {
  if (libusbError == LIBUSB_ERROR_ACCESS) return UsbListing::NoPermission;
  if (libusbError == LIBUSB_ERROR_BUSY) return UsbListing::Busy;
  return UsbListing::OpenFailed;
}

class LibusbDevice final : public UsbDevice {
 public:
  LibusbDevice(libusb_device_handle* handle, std::string location) : handle_(handle), location_(std::move(location)) {}
  ~LibusbDevice() override {
    // Release has to come before close. It also gives the interface back to a kernel driver that
    // libusb detached when open claimed it.
    libusb_release_interface(handle_, 0);
    libusb_close(handle_);
  }

  long controlOut(std::uint8_t request, std::span<const std::uint8_t> data, std::uint32_t timeoutMs) override {
    // The length field of a control request has 16 bits, so longer data is cut to 65535 bytes; a
    // bare cast would turn 65537 into 1. The const_cast is needed because libusb uses one pointer
    // type for both directions, and it only reads the buffer for an OUT request.
    int r = libusb_control_transfer(handle_, kVendorOut, request, 0, 0, const_cast<unsigned char*>(data.data()),
                                    static_cast<std::uint16_t>(std::min<std::size_t>(data.size(), 0xFFFF)), timeoutMs);
    return r < 0 ? -1 : r;
  }

  long controlIn(std::uint8_t request, std::span<std::uint8_t> out, std::uint32_t timeoutMs) override {
    int r = libusb_control_transfer(handle_, kVendorIn, request, 0, 0, out.data(),
                                    static_cast<std::uint16_t>(std::min<std::size_t>(out.size(), 0xFFFF)), timeoutMs);
    return r < 0 ? -1 : r;
  }

  long stringDescriptor(std::uint8_t index, std::span<std::uint8_t> out) override {
    // A descriptor states its own length in one byte, so 255 is the most that can arrive. The
    // result is the raw descriptor: two header bytes, then UTF-16 text.
    int r = libusb_get_string_descriptor(handle_, index, kLanguageUsEnglish, out.data(),
                                         static_cast<int>(std::min<std::size_t>(out.size(), 255)));
    return r < 0 ? -1 : r;
  }

  long bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out, std::uint32_t timeoutMs) override {
    int transferred = 0;
    int r = libusb_bulk_transfer(handle_, endpoint, out.data(), static_cast<int>(out.size()), &transferred, timeoutMs);
    // A timeout is not an error here: the bytes that arrived before it are returned, possibly 0.
    // Other errors give -1 even if part of the data came in.
    if (r == 0 || r == LIBUSB_ERROR_TIMEOUT) return transferred;
    return -1;
  }

  std::string location() const override { return location_; }

 private:
  libusb_device_handle* handle_;
  std::string location_;
};

class LibusbBus final : public UsbBus {
 public:
  ~LibusbBus() override {
    // The event thread uses context_, so it must have ended before libusb_exit.
    unwatch();
    if (context_) libusb_exit(context_);
  }

  UsbListing open(std::span<const UsbId> ids, std::size_t limit, std::uint8_t bulkEndpoint,
                  std::vector<std::unique_ptr<UsbDevice>>& devices, std::string& why) override {
    devices.clear();
    if (!start()) {
      why = "libusb cannot start";
      return UsbListing::NoBus;
    }
    libusb_device** list = nullptr;
    ssize_t count = libusb_get_device_list(context_, &list);
    if (count < 0) {
      why = libusb_error_name(static_cast<int>(count));
      return UsbListing::NoBus;
    }
    UsbListing result = UsbListing::Listed;
    // The limit counts opened devices, so entries that are not in ids do not use it up.
    for (ssize_t i = 0; i < count && devices.size() < limit; ++i) {
      libusb_device* device = list[i];
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(device, &d) != 0 || !listed(ids, d.idVendor, d.idProduct)) continue;
      char location[16];
      // Bus 1, address 12 gives "001/012".
      std::snprintf(location, sizeof location, "%03u/%03u", libusb_get_bus_number(device),
                    libusb_get_device_address(device));
      libusb_device_handle* handle = nullptr;
      int r = libusb_open(device, &handle);
      if (r != 0) {
        why = std::string(location) + ": " + libusb_error_name(r);
        result = failure(r);
        break;
      }
      if (!hasBulkEndpoint(device, bulkEndpoint)) {
        libusb_close(handle);
        break;
      }
      // Must be set before the claim, which is when libusb detaches a kernel driver. The result is
      // ignored because platforms without this feature report an error that does not prevent
      // claiming.
      libusb_set_auto_detach_kernel_driver(handle, 1);
      libusb_config_descriptor* config = nullptr;
      int wanted = -1, current = -1;
      if (libusb_get_config_descriptor(device, 0, &config) == 0 && config) {
        wanted = config->bConfigurationValue;
        libusb_free_config_descriptor(config);
      }
      // The configuration is set only when it differs, since setting the current one again makes
      // the device reset its state. If either value cannot be read, r stays 0 and the claim is
      // tried with the configuration as it is.
      if (wanted >= 0 && libusb_get_configuration(handle, &current) == 0 && current != wanted)
        r = libusb_set_configuration(handle, wanted);
      if (r == 0) r = libusb_claim_interface(handle, 0);
      if (r != 0) {
        libusb_close(handle);
        why = std::string(location) + ": " + libusb_error_name(r);
        result = failure(r);
        break;
      }
      devices.push_back(std::make_unique<LibusbDevice>(handle, location));
    }
    // Dropping the list's references is fine for the opened devices, because each open handle
    // keeps its own.
    libusb_free_device_list(list, 1);
    // A failure gives up the whole listing: devices opened earlier in the loop are destroyed here,
    // which releases and closes them.
    if (result != UsbListing::Listed) devices.clear();
    return result;
  }

  bool watch(std::span<const UsbId> ids, std::function<void(UsbPlug)> changed) override {
    unwatch();
    if (!start() || !libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) return false;
    // onPlug reads ids_ and changed_ without a lock. They may be written here because unwatch has
    // joined the old thread and the new callback is not registered yet.
    ids_.assign(ids.begin(), ids.end());
    changed_ = std::move(changed);
    int r = libusb_hotplug_register_callback(
        context_,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_NO_FLAGS, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        &LibusbBus::onPlug, this, &callback_);
    if (r != LIBUSB_SUCCESS) return false;
    stop_ = 0;
    // The wait of 200000 microseconds bounds how long the thread can go without looking at stop_,
    // even if no event arrives.
    events_ = std::thread([this] {
      while (!stop_.load()) {
        timeval wait{0, 200000};
        libusb_handle_events_timeout_completed(context_, &wait, nullptr);
      }
    });
    return true;
  }

  void unwatch() override {
    // A joinable thread also means that callback_ is registered, so calling this twice or after a
    // failed watch does nothing.
    if (!events_.joinable()) return;
    libusb_hotplug_deregister_callback(context_, callback_);
    stop_ = 1;
    // Wakes the thread from its wait; stop_ is set first so that it sees the flag when it wakes.
    // Calling unwatch from the changed callback on that thread would make it join itself.
    libusb_interrupt_event_handler(context_);
    events_.join();
  }

  std::string versionText() override {
    const libusb_version* v = libusb_get_version();
    if (!v) return {};
    char text[64];
    std::snprintf(text, sizeof text, "libusb %u.%u.%u.%u", v->major, v->minor, v->micro, v->nano);
    return text;
  }

 private:
  bool start() {
    // Keeps open and watch on different threads from creating two contexts. After a failed init
    // context_ is null again, so the next call retries.
    std::lock_guard lock(startLock_);
    if (!context_ && libusb_init(&context_) != 0) context_ = nullptr;
    return context_ != nullptr;
  }

  // Called by libusb during event handling, so changed_ normally runs on the events_ thread and
  // not on the thread that called watch.
  static int LIBUSB_CALL onPlug(libusb_context*, libusb_device* device, libusb_hotplug_event event, void* self) {
    auto* bus = static_cast<LibusbBus*>(self);
    libusb_device_descriptor d{};
    if (libusb_get_device_descriptor(device, &d) == 0 && listed(bus->ids_, d.idVendor, d.idProduct) && bus->changed_)
      bus->changed_(event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? UsbPlug::Arrived : UsbPlug::Left);
    return 0;  // stay registered
  }

  std::mutex startLock_;
  libusb_context* context_ = nullptr;
  std::vector<UsbId> ids_;
  std::function<void(UsbPlug)> changed_;
  libusb_hotplug_callback_handle callback_ = 0;
  std::atomic<int> stop_{0};
  std::thread events_;
};

}  // namespace

std::unique_ptr<UsbBus> makeSystemUsbBus() { return std::make_unique<LibusbBus>(); }

}  // namespace korva
