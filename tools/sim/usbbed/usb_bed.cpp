/*
 * Answers libusb's usbdevfs ioctls from a UsbDevice model, behind a umockdev testbed that supplies
 * the sysfs entries and device nodes. Adding an instrument writes its record, attaches an ioctl
 * handler to its node, and only then sends the optional uevent. From there the handler drives
 * everything: a submit queues a URB on the device, control transfers are answered at once, and
 * bulk IN transfers wait in the queue until a reap finds bytes in the model. Each device has its
 * own lock, shared by the handler and removal, and stays in the bed's list after removal because
 * the handler holds its address.
 */
#include "korva/sim/usb_bed.h"

#include <errno.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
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
  // Both pointers are references owned by the queue entry; the reap that hands the URB back drops
  // them.
  UMockdevIoctlData* urb = nullptr;     // the usbdevfs_urb
  UMockdevIoctlData* buffer = nullptr;  // its buffer
  struct {
    unsigned char type = 0;
    unsigned char endpoint = 0;
    int buffer_length = 0;
  } copy;
  // A finished URB stays queued until a reap reports it; status is then 0 or a negative errno, and
  // actual the number of data bytes moved.
  bool done = false;
  int status = 0;
  int actual = 0;
};

struct Device {
  UsbDevice* model = nullptr;
  std::string syspath, devnode;
  unsigned devnum = 0;
  UMockdevIoctlBase* handler = nullptr;
  // Guards removed and urbs, which the ioctl handler reads while remove() may be running.
  std::mutex lock;
  bool removed = false;
  int claimError = 0;  // unplugged: kept until the bed goes, for ioctls still on their way
  std::list<Urb> urbs;
};


// Descriptors as sysfs gives them: device, configuration, interface 0 with bulk IN 0x85 and
// bulk OUT 0x01.
std::vector<std::uint8_t> descriptors(UsbId id) {
  // Multi-byte fields are little-endian, so vendor 0x1234 becomes 0x34, 0x12. The string indexes
  // 1, 2, 3 are the ones a client will ask control() for, and the total length 32 must be changed
  // along with any descriptor added below.
  return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, static_cast<std::uint8_t>(id.vendor), static_cast<std::uint8_t>(id.vendor >> 8),
          static_cast<std::uint8_t>(id.product), static_cast<std::uint8_t>(id.product >> 8), 0x00, 0x01, 1, 2, 3, 1,
          // configuration 1, total length 9 + 9 + 7 + 7
          9, 2, 32, 0, 1, 1, 0, 0x80, 50,
          // interface 0, two endpoints, vendor class
          9, 4, 0, 0, 2, 0xFF, 0, 0, 0,
          // bulk IN 0x85, bulk OUT 0x01, 512 bytes
          7, 5, 0x85, 2, 0x00, 0x02, 0, 7, 5, 0x01, 2, 0x00, 0x02, 0};
}

// Result and errno travel together: a failure is -1 plus a positive errno, while URB statuses
// carry negative ones.
void complete(UMockdevIoctlClient* client, long result, int error) { umockdev_ioctl_client_complete(client, result, error); }

// A control URB answered at once from the model.
void control(Device& d, Urb& u) {
  // The buffer of a control URB starts with the 8-byte setup packet and the data stage follows it,
  // hence the offset 8 below.
  std::vector<std::uint8_t> setup(u.buffer->data, u.buffer->data + std::min(u.buffer->data_len, 8));
  if (setup.size() < 8) {
    // A failed transfer does not fail the submit: the status is delivered on reap, where -EPIPE
    // reads as a stalled endpoint.
    u.status = -EPIPE;
    return;
  }
  const std::uint8_t type = setup[0], request = setup[1];
  const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
  const std::size_t length = static_cast<std::size_t>(setup[6] | setup[7] << 8);
  // Bounded by both the setup packet's length and the real buffer: a request for 255 bytes with a
  // 72-byte buffer gets room for 64.
  const std::size_t room = std::min<std::size_t>(length, static_cast<std::size_t>(std::max(u.buffer->data_len - 8, 0)));
  std::vector<std::uint8_t> data(room);
  // Stays -1 for a request no branch below handles, so it ends as a stall.
  long n = -1;
  if (type == 0x40) {
    std::copy_n(u.buffer->data + 8, room, data.begin());
    n = d.model->controlOut(request, data, 1000);
  } else if (type == 0xC0) {
    // The branches are vendor OUT (0x40), vendor IN (0xC0), and the standard GET_DESCRIPTOR for
    // strings, where value 0x0302 means string type 3, index 2.
    n = d.model->controlIn(request, data, 1000);
  } else if (type == 0x80 && request == 6 && (value >> 8) == 3) {
    n = d.model->stringDescriptor(static_cast<std::uint8_t>(value), data);
  }
  if (n < 0) {
    u.status = -EPIPE;
    return;
  }
  if ((type & 0x80) && n > 0) umockdev_ioctl_data_update(u.buffer, 8, data.data(), static_cast<gint>(n));
  // Counts the data stage only, without the 8 setup bytes, as usbdevfs does.
  u.actual = static_cast<int>(n);
}

// A bulk IN URB completes when the model has bytes.
bool bulk(Device& d, Urb& u) {
  std::vector<std::uint8_t> data(static_cast<std::size_t>(std::max(u.copy.buffer_length, 0)));
  long n = d.model->bulkIn(u.copy.endpoint, data, 0);
  // Zero means no data yet rather than an empty transfer: the URB stays pending and the next reap
  // asks the model again.
  if (n == 0) return false;
  if (n < 0) {
    u.status = -EPROTO;
  } else {
    umockdev_ioctl_data_update(u.buffer, 0, data.data(), static_cast<gint>(n));
    u.actual = static_cast<int>(n);
  }
  return true;
}

// The ioctl's argument is a pointer into the client's memory: the data it points at.
UMockdevIoctlData* pointee(UMockdevIoctlData* arg, gsize size) {
  if (!arg || arg->data_len < static_cast<gint>(sizeof(void*))) return nullptr;
  GError* error = nullptr;
  UMockdevIoctlData* out = umockdev_ioctl_data_resolve(arg, 0, size, &error);
  if (error) g_error_free(error);
  return out;
}

// Every path completes the client exactly once and returns TRUE, which tells umockdev the ioctl
// was handled.
gboolean onIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer self) {
  Device& d = *static_cast<Device*>(self);
  std::lock_guard l(d.lock);
  const gulong request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (d.removed) {
    complete(client, -1, ENODEV);
    return TRUE;
  }
  switch (request) {
    case USBDEVFS_SUBMITURB: {
      Urb u;
      u.urb = pointee(arg, sizeof(usbdevfs_urb));
      if (!u.urb) {
        complete(client, -1, EFAULT);
        return TRUE;
      }
      usbdevfs_urb head{};
      std::memcpy(&head, u.urb->data, sizeof head);
      u.copy.type = head.type;
      u.copy.endpoint = head.endpoint;
      u.copy.buffer_length = head.buffer_length;
      GError* error = nullptr;
      // Follows the buffer pointer stored inside the URB, so later updates to u.buffer reach the
      // client's own data buffer.
      u.buffer = umockdev_ioctl_data_resolve(u.urb, offsetof(usbdevfs_urb, buffer),
                                             static_cast<gsize>(std::max(u.copy.buffer_length, 0)), &error);
      if (!u.buffer) {
        if (error) g_error_free(error);
        umockdev_ioctl_data_unref(u.urb);
        complete(client, -1, EFAULT);
        return TRUE;
      }
      // Only bulk IN is left pending; a type or direction not served here is queued already
      // finished with -EPIPE.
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
      // Walks from the oldest URB, so an earlier bulk IN is offered the model's bytes first, yet
      // one still waiting does not hold back a finished control URB behind it.
      for (auto it = d.urbs.begin(); it != d.urbs.end(); ++it) {
        Urb& u = *it;
        if (!u.done) u.done = bulk(d, u);
        if (!u.done) continue;
        // Only status and actual_length are written back, leaving the client's other URB fields,
        // such as its user context, as submitted.
        umockdev_ioctl_data_update(u.urb, offsetof(usbdevfs_urb, status), reinterpret_cast<guint8*>(&u.status),
                                   sizeof u.status);
        umockdev_ioctl_data_update(u.urb, offsetof(usbdevfs_urb, actual_length), reinterpret_cast<guint8*>(&u.actual),
                                   sizeof u.actual);
        // The client's void* slot gets the address of its URB.
        UMockdevIoctlData* slot = pointee(arg, sizeof(void*));
        if (slot) umockdev_ioctl_data_set_ptr(slot, 0, u.urb);
        complete(client, slot ? 0 : -1, slot ? 0 : EFAULT);
        if (slot) umockdev_ioctl_data_unref(slot);
        umockdev_ioctl_data_unref(u.buffer);
        umockdev_ioctl_data_unref(u.urb);
        // Must come last, since u refers into the erased node; returning at once also avoids using
        // the invalid iterator.
        d.urbs.erase(it);
        return TRUE;
      }
      // Nothing is finished; libusb takes EAGAIN as the end of what can be reaped for now.
      complete(client, -1, EAGAIN);
      return TRUE;
    }
    case USBDEVFS_DISCARDURB: {
      // Here the argument is itself the URB's client address, so it is compared without being
      // resolved. A cancelled URB stays queued and the next reap delivers it with -ENOENT; one
      // already done gives EINVAL and keeps its real result.
      for (Urb& u : d.urbs)
        if (arg && arg->data_len >= 8 && u.urb->client_addr == *reinterpret_cast<const gulong*>(arg->data) && !u.done) {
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
      // Zero advertises none of the optional usbdevfs features.
      guint32 caps = 0;
      if (UMockdevIoctlData* out = pointee(arg, sizeof caps)) {
        umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&caps), sizeof caps);
        umockdev_ioctl_data_unref(out);
      }
      complete(client, 0, 0);
      return TRUE;
    }
    case USBDEVFS_CONNECTINFO: {
      usbdevfs_connectinfo info{d.devnum, 0};
      if (UMockdevIoctlData* out = pointee(arg, sizeof info)) {
        umockdev_ioctl_data_update(out, 0, reinterpret_cast<guint8*>(&info), sizeof info);
        umockdev_ioctl_data_unref(out);
      }
      complete(client, 0, 0);
      return TRUE;
    }
    // ENODATA says that no kernel driver is bound to the interface.
    case USBDEVFS_GETDRIVER: complete(client, -1, ENODATA); return TRUE;
    // Agrees with the speed=480 attribute written in add().
    case USBDEVFS_GET_SPEED: complete(client, 3, 0); return TRUE;  // high speed
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
      if (d.claimError) complete(client, -1, d.claimError);
      else complete(client, 0, 0);
      return TRUE;
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
    case USBDEVFS_IOCTL: complete(client, 0, 0); return TRUE;
    default: complete(client, -1, ENOTTY); return TRUE;
  }
}

}  // namespace

struct UsbBed::State {
  UMockdevTestbed* bed = nullptr;
  // A list keeps element addresses stable as devices are added, which the signal handlers' raw
  // pointers depend on.
  std::list<Device> devices;
  unsigned nextDevnum = 2;
};

UsbBed::UsbBed() : state_(std::make_unique<State>()) { state_->bed = umockdev_testbed_new(); }

// Handlers are detached and disconnected before state_ frees the devices they point to, including
// devices already removed.
UsbBed::~UsbBed() {
  for (Device& d : state_->devices) {
    if (!d.handler) continue;
    umockdev_testbed_detach_ioctl(state_->bed, d.devnode.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data(d.handler, &d);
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

std::string UsbBed::add(UsbDevice& model, UsbId id, bool announce, int claimError) {
  Device& d = state_->devices.emplace_back();
  d.model = &model;
  d.claimError = claimError;
  // The number ties together all the names: 2 gives sysfs 1-2, node 001/002 and device 189:1, the
  // minor being one less on bus 1. Numbers are not reused after a removal.
  d.devnum = state_->nextDevnum++;
  char head[512];
  // The record form umockdev reads: P path, N device node, E properties, A attributes
  // ("\n" stands for the newline sysfs puts after a value), H binary attributes in hex.
  std::snprintf(head, sizeof head,
                "P: /devices/usb1/1-%u\nN: bus/usb/001/%03u\nE: SUBSYSTEM=usb\nE: DEVNAME=/dev/bus/usb/001/%03u\n"
                "E: DEVTYPE=usb_device\nE: BUSNUM=001\nE: DEVNUM=%03u\nE: PRODUCT=%x/%x/100\n"
                "A: idVendor=%04x\\n\nA: idProduct=%04x\\n\nA: busnum=1\\n\nA: devnum=%u\\n\n"
                "A: bConfigurationValue=1\\n\nA: bNumConfigurations=1\\n\nA: speed=480\\n\nA: dev=189:%u\\n\n",
                d.devnum, d.devnum, d.devnum, d.devnum, id.vendor, id.product, id.vendor, id.product, d.devnum,
                d.devnum - 1);
  std::string record = head;
  record += "H: descriptors=";
  for (std::uint8_t b : descriptors(id)) {
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02X", b);
    record += hex;
  }
  record += "\n";
  char devnode[40];
  std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/001/%03u", d.devnum);
  d.devnode = devnode;
  d.syspath = "/sys/devices/usb1/1-" + std::to_string(d.devnum);
  GError* error = nullptr;
  if (!umockdev_testbed_add_from_string(state_->bed, record.c_str(), &error)) {
    std::fprintf(stderr, "usb bed: %s\n", error ? error->message : "cannot add the device");
    if (error) g_error_free(error);
    state_->devices.pop_back();
    return {};
  }
  d.handler = umockdev_ioctl_base_new();
  // The handler has to be in place before the uevent below, because a hot-plug listener may open
  // the node as soon as it hears of it.
  g_signal_connect(d.handler, "handle-ioctl", G_CALLBACK(onIoctl), &d);
  if (!umockdev_testbed_attach_ioctl(state_->bed, d.devnode.c_str(), d.handler, &error)) {
    std::fprintf(stderr, "usb bed: %s\n", error ? error->message : "cannot attach the ioctl handler");
    if (error) g_error_free(error);
    return {};
  }
  if (announce) umockdev_testbed_uevent(state_->bed, d.syspath.c_str(), "add");
  return d.syspath;
}

// An unknown or already removed path does nothing.
void UsbBed::remove(const std::string& syspath) {
  for (Device& d : state_->devices) {
    if (d.syspath != syspath || d.removed) continue;
    {
      std::lock_guard l(d.lock);
      // Set before the uevent, so ioctls sent in reaction to it already get ENODEV; the lock lets
      // a running ioctl finish first.
      d.removed = true;
    }
    umockdev_testbed_uevent(state_->bed, syspath.c_str(), "remove");
    umockdev_testbed_remove_device(state_->bed, syspath.c_str());
    return;
  }
}

}  // namespace korva::sim
