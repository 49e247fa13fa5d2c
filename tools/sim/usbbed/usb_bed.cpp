#include "korva/sim/usb_bed.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

namespace korva::sim {

namespace {

// One submitted URB: its data in the client's memory and what it will report when reaped.
struct Urb {
  UMockdevIoctlData* urb = nullptr;     // the usbdevfs_urb
  UMockdevIoctlData* buffer = nullptr;  // its buffer
  usbdevfs_urb copy{};
  bool done = false;
  int status = 0;
  int actual = 0;
};

struct Device {
  UsbDevice* model = nullptr;
  std::string syspath, devnode;
  unsigned devnum = 0;
  UMockdevIoctlBase* handler = nullptr;
  std::mutex lock;
  std::list<Urb> urbs;
};


// Descriptors as sysfs gives them: device, configuration, interface 0 with bulk IN 0x85 and
// bulk OUT 0x01.
std::vector<std::uint8_t> descriptors(UsbId id) {
  return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, static_cast<std::uint8_t>(id.vendor), static_cast<std::uint8_t>(id.vendor >> 8),
          static_cast<std::uint8_t>(id.product), static_cast<std::uint8_t>(id.product >> 8), 0x00, 0x01, 1, 2, 3, 1,
          // configuration 1, total length 9 + 9 + 7 + 7
          9, 2, 32, 0, 1, 1, 0, 0x80, 50,
          // interface 0, two endpoints, vendor class
          9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
          // bulk IN 0x85, bulk OUT 0x01, 512 bytes
          7, 5, 0x85, 2, 0x00, 0x02, 0, 7, 5, 0x01, 2, 0x00, 0x02, 0};
}

void complete(UMockdevIoctlClient* client, long result, int error) { umockdev_ioctl_client_complete(client, result, error); }

// A control URB answered at once from the model.
void control(Device& d, Urb& u) {
  std::vector<std::uint8_t> setup(u.buffer->data, u.buffer->data + std::min(u.buffer->data_len, 8));
  if (setup.size() < 8) {
    u.status = -EPIPE;
    return;
  }
  const std::uint8_t type = setup[0], request = setup[1];
  const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  const std::size_t length = static_cast<std::size_t>(setup[6] | setup[7] << 8);
  const std::size_t room = std::min<std::size_t>(length, static_cast<std::size_t>(std::max(u.buffer->data_len - 8, 0)));
  std::vector<std::uint8_t> data(room);
  long n = -1;
  if (type == 0x40) {
    std::copy_n(u.buffer->data + 8, room, data.begin());
    n = d.model->controlOut(request, data, 1000);
  } else if (type == 0xC0) {
    n = d.model->controlIn(request, data, 1000);
  } else if (type == 0x80 && request == 6 && (value >> 8) == 3) {
    n = d.model->stringDescriptor(static_cast<std::uint8_t>(value), data);
  }
  if (n < 0) {
    u.status = -EPIPE;
    return;
  }
  if ((type & 0x80) && n > 0) umockdev_ioctl_data_update(u.buffer, 8, data.data(), static_cast<gint>(n));
  u.actual = static_cast<int>(n);
}

// A bulk IN URB completes when the model has bytes.
bool bulk(Device& d, Urb& u) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max(u.copy.buffer_length, 0)));
  long n = d.model->bulkIn(u.copy.endpoint, data, 0);
  if (n == 0) return false;
  if (n < 0) {
    u.status = -EPROTO;
  } else {
    umockdev_ioctl_data_update(u.buffer, 0, data.data(), static_cast<gint>(n));
    u.actual = static_cast<int>(n);
  }
  return true;
}

gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  Device& d = *static_cast<Device*>(self);
  std::lock_guard l(d.lock);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  switch (request) {
    case USBDEVFS_SUBMITURB: {
      Urb u;
      if (!arg || arg->data_len < static_cast<gint>(sizeof(usbdevfs_urb))) {
        complete(client, -1, EINVAL);
        return TRUE;
      }
      std::memcpy(&u.copy, arg->data, sizeof u.copy);
      u.urb = umockdev_ioctl_data_ref(arg);
      GError* error = nullptr;
      u.buffer = umockdev_ioctl_data_resolve(arg, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(std::max(u.copy.buffer_length, 0)), &error);
      if (!u.buffer) {
        if (error) g_error_free(error);
        umockdev_ioctl_data_unref(u.urb);
        complete(client, -1, EFAULT);
        return TRUE;
      }
      if (u.copy.type == USBDEVFS_URB_TYPE_CONTROL) {
        control(d, u);
        u.done = true;
      } else if (u.copy.type != USBDEVFS_URB_TYPE_BULK || !(u.copy.endpoint & 0x80)) {
        u.status = -EPIPE;
        u.done = true;
      }
      d.urbs.push_back(u);
      complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
      for (auto it = d.urbs.begin(); it != d.urbs.end(); ++it) {
        Urb& u = *it;
        if (!u.done) u.done = bulk(d, u);
        if (!u.done) continue;
        umockdev_ioctl_data_update(u.urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&u.status),
                                   sizeof u.status);
        umockdev_ioctl_data_update(u.urb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&u.actual),
                                   sizeof u.actual);
        umockdev_ioctl_data_set_ptr(arg, 0, u.urb);
        complete(client, 0, 0);
        umockdev_ioctl_data_unref(u.buffer);
        umockdev_ioctl_data_unref(u.urb);
        d.urbs.erase(it);
        return TRUE;
      }
      complete(client, -1, EAGAIN);
      return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
      for (Urb& u : d.urbs)
        if (arg && u.urb->client_addr == arg->client_addr && !u.done) {
          u.done = true;
          u.status = -ENOENT;
          u.actual = 0;
          complete(client, 0, 0);
          return TRUE;
        }
      complete(client, -1, EINVAL);
      return TRUE;
    }
    case USBDEVFS_GET_CAPABILITIES: {
      guint32 caps = 0;
      if (arg) umockdev_ioctl_data_update(arg, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
      complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_CONNECTINFO: {
      usbdevfs_connectinfo info{d.devnum, 0};
      if (arg) umockdev_ioctl_data_update(arg, 0, reinterpret_cast<guint8*>(&info), sizeof info);
      complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_GETDRIVER: complete(client, -1, ENODATA); return TRUE;
    case USBDEVFS_GET_SPEED: complete(client, 3, 0); return TRUE;  // high speed
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
    case USBDEVFS_DISCONNECT_CLAIM:
    case USBDEVFS_IOCTL: complete(client, 0, 0); return TRUE;
    default: complete(client, -1, ENOTTY); return TRUE;
  }
}

}  // namespace

struct UsbBed::State {
  UMockdevTestbed* bed = nullptr;
  std::list<Device> devices;
  unsigned nextDevnum = 2;
};

UsbBed::UsbBed() : state_(std::make_unique<State>()) { state_->bed = umockdev_testbed_new(); }

UsbBed::~UsbBed() {
  for (Device& d : state_->devices) {
    umockdev_testbed_detach_ioctl(state_->bed, d.devnode.c_str(), nullptr);
    g_object_unref(d.handler);
  }
  g_object_unref(state_->bed);
}

bool UsbBed::preloaded() { return umockdev_in_mock_environment(); }

std::string UsbBed::root() const {
  gchar* r = umockdev_testbed_get_root_dir(state_->bed);
  std::string out = r ? r : "";
  g_free(r);
  return out;
}

std::string UsbBed::add(UsbDevice& model, UsbId id, bool announce) {
  Device& d = state_->devices.emplace_back();
  d.model = &model;
  d.devnum = state_->nextDevnum++;
  char name[16], devnode[40], devnum[8], vendor[8], product[8], productProperty[24];
  std::snprintf(name, sizeof name, "1-%u", d.devnum);
  std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03u", d.devnum);
  std::snprintf(devnum, sizeof devnum, "%u", d.devnum);
  std::snprintf(vendor, sizeof vendor, "%04x", id.vendor);
  std::snprintf(product, sizeof product, "%04x", id.product);
  std::snprintf(productProperty, sizeof productProperty, "%x/%x/100", id.vendor, id.product);
  char busnumProperty[] = "001", devnumProperty[8];
  std::snprintf(devnumProperty, sizeof devnumProperty, "%03u", d.devnum);
  gchar* syspath = umockdev_testbed_add_device(
      state_->bed, "usb", name, nullptr,
      // attributes
      "idVendor", vendor, "idProduct", product, "busnum", "1", "devnum", devnum, "bConfigurationValue", "1", "speed",
      "480", "bNumConfigurations", "1", nullptr,
      // properties
      "DEVNAME", devnode, "DEVTYPE", "usb_device", "BUSNUM", busnumProperty, "DEVNUM", devnumProperty, "PRODUCT",
      productProperty, "ID_VENDOR_ID", vendor, "ID_MODEL_ID", product, nullptr);
  if (!syspath) {
    state_->devices.pop_back();
    return {};
  }
  d.syspath = syspath;
  d.devnode = devnode;
  g_free(syspath);
  auto bytes = descriptors(id);
  umockdev_testbed_set_attribute_binary(state_->bed, d.syspath.c_str(), "descriptors", bytes.data(),
                                        static_cast<gint>(bytes.size()));
  d.handler = umockdev_ioctl_base_new();
  g_signal_connect(d.handler, "handle-ioctl", G_CALLBACK(onIoctl), &d);
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(state_->bed, d.devnode.c_str(), d.handler, &error)) {
    std::fprintf(stderr, "usb bed: %s\n", error ? error->message : "cannot attach the ioctl handler");
    if (error) g_error_free(error);
    return {};
  }
  // Now that its descriptors are there, libusb can take it in.
  if (announce) umockdev_testbed_uevent(state_->bed, d.syspath.c_str(), "add");
  return d.syspath;
}

void UsbBed::remove(const std::string& syspath) {
  for (auto it = state_->devices.begin(); it != state_->devices.end(); ++it) {
    if (it->syspath != syspath) continue;
    umockdev_testbed_uevent(state_->bed, syspath.c_str(), "remove");
    umockdev_testbed_detach_ioctl(state_->bed, it->devnode.c_str(), nullptr);
    umockdev_testbed_remove_device(state_->bed, syspath.c_str());
    g_object_unref(it->handler);
    state_->devices.erase(it);
    return;
  }
}

}  // namespace korva::sim
