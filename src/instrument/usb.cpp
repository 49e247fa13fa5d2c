/*
 * Drives instruments on the USB bus: it finds them, exchanges commands and answers, reads their
 * calibration and runs the online stream. A command is built in c_.command and goes out by control
 * transfer; the answer lands in c_.answer from byte 1, read by control transfer or from the bulk
 * pipe. For answers of two bytes or more the returned length is two above the bytes read, and
 * readUsbCalibration takes these two off again. startStream lends the device in slot 0 to a
 * UsbStream, so the stream must end before the slots are cleared.
 */
#include "korva/instrument/usb.h"

#include <algorithm>
#include <charconv>

#include "korva/le.h"
#include "korva/text.h"

namespace korva::instrument {

std::vector<UsbId> defaultUsbIds() { return {{0x1209, 0x4B56}}; }

// Reads one vendor:product pair per line in hexadecimal, such as "1209:4B56 # bench". After the
// comment and the blanks are cut, exactly nine characters with the colon at index 4 must remain.
// Other lines are skipped without an error and duplicates are dropped, so the result can be empty.
std::vector<UsbId> parseUsbIds(std::string_view text) {
  std::vector<UsbId> ids;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    if (std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r')) line.remove_suffix(1);
    std::size_t colon = line.find(':');
    if (colon != 4 || line.size() != 9) continue;
    unsigned vendor = 0, product = 0;
    auto v = std::from_chars(line.data(), line.data() + 4, vendor, 16);
    auto p = std::from_chars(line.data() + 5, line.data() + 9, product, 16);
    // from_chars also succeeds on a partial number: "12G9" would give 0x12. The end pointers make
    // sure that all four digits were used.
    if (v.ec != std::errc() || v.ptr != line.data() + 4 || p.ec != std::errc() || p.ptr != line.data() + 9) continue;
    UsbId id{static_cast<std::uint16_t>(vendor), static_cast<std::uint16_t>(product)};
    if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  return ids;
}

// Skips the two header bytes and joins the rest as little-endian UTF-16 units. The first byte is
// the descriptor's own length and caps the loop: with d[0] = 6, the bytes at 2 to 5 give two
// characters, whatever follows in the buffer.
std::u16string usbStringText(std::span<const std::uint8_t> d) {
  std::u16string out;
  if (d.size() <= 2) return out;
  std::size_t length = std::min<std::size_t>(d.size(), d[0]);
  for (std::size_t i = 2; i + 1 < length; i += 2) out.push_back(static_cast<char16_t>(d[i] | (d[i + 1] << 8)));
  return out;
}

// Asks for the list, then the two zero tables, then one record for each channel in the mask. The
// first answer that is missing or cannot be decoded ends the work with 5, which can leave cal
// partly filled; 0 means complete.
int readUsbCalibration(Link& link, const DeviceInfo& device, std::uint64_t mask, UsbCalibration& cal,
                       int& listEntries) {
  auto ask = [&link](std::initializer_list<std::uint8_t> bytes, int timeoutMs, int attempts) {
    int r = 0;
    // The command is copied in again before each attempt, and a further attempt is made only while
    // the answer is empty.
    for (int a = 0; a < attempts && r <= 2; ++a) {
      std::copy(bytes.begin(), bytes.end(), link.command.begin());
      r = link.transact(static_cast<int>(bytes.size()), timeoutMs);
    }
    return r;
  };
  // Valid only for r above 2, which is checked before each use; a smaller r would wrap in the cast
  // to an unsigned size.
  auto payload = [&link](int r) { return std::span<const std::uint8_t>(link.answer.data() + 1, static_cast<std::size_t>(r - 2)); };
  int r = ask({'K'}, 2000, 1);
  if (r <= 2) return 5;
  listEntries = 0;
  {
    auto p = payload(r);
    std::size_t at = 0;
    while (at < p.size() && listEntries < 32) {
      // An entry is two NUL-terminated strings, so "a", "b", "c", "d" count as two entries. A
      // cut-off last entry still counts, and at may then step past the end, which the loop
      // conditions catch.
      for (int field = 0; field < 2; ++field) {
        while (at < p.size() && p[at] != 0) ++at;
        ++at;  // its NUL
      }
      ++listEntries;
    }
  }
  cal = UsbCalibration{};
  for (bool akv : {false, true}) {
    r = ask({'A', 'K', static_cast<std::uint8_t>(akv ? 'V' : 'A')}, 500, 1);
    if (r <= 2) return 5;
    parseZeroTable(payload(r), device, 0, akv ? cal.akv : cal.aka);
  }
  for (int channel = 0; channel < 64; ++channel) {
    if (!(mask & (std::uint64_t{1} << channel))) continue;
    r = ask({'P', 'K', 'R', static_cast<std::uint8_t>(channel)}, 500, 2);
    PkrRecord record;
    if (r <= 2 || !decodePkr(payload(r), record)) return 5;
    // Records are indexed by channel number, not by position in the mask: channels 0 and 2 give
    // three records, with the middle one left at its defaults.
    if (cal.records.size() <= static_cast<std::size_t>(channel)) cal.records.resize(static_cast<std::size_t>(channel) + 1);
    cal.records[static_cast<std::size_t>(channel)] = record;
    if (record.valueClass == 2) {
      r = ask({'P', 'K', 'T', 'R', 0}, 500, 2);
      if (r <= 2) return 5;
    }
  }
  return 0;
}

UsbTransport::~UsbTransport() { close(); }

int UsbTransport::open() {
  close();
  current_ = 0;
  why_.clear();
  if (!c_.devices.usbBus) {
    why_ = "no USB bus";
    return UsbCannotBeOpenedMessage;
  }
  const std::vector<UsbId> ids = c_.devices.usbIds.empty() ? defaultUsbIds() : c_.devices.usbIds;
  std::vector<std::unique_ptr<UsbDevice>> found;
  UsbListing listing = c_.devices.usbBus->open(ids, kMaxUsbInstruments, kUsbBulkEndpoint, found, why_);
  if (listing != UsbListing::Listed) {
    c_.log.log(u"USB: open failed: " + fromUtf8(why_));
    if (listing == UsbListing::NoPermission) return UsbPermissionMessage;
    if (listing == UsbListing::Busy) return UsbBusyMessage;
    return UsbCannotBeOpenedMessage;
  }
  // A device without a readable product name is dropped, so slot numbers count only the named
  // ones. open still returns 0 in that case.
  for (auto& device : found) {
    std::array<std::uint8_t, 260> d{};
    long n = device->stringDescriptor(kUsbProductString, d);
    std::u16string name = n > 2 ? usbStringText(std::span(d.data(), static_cast<std::size_t>(n))) : std::u16string();
    if (name.empty()) {
      c_.log.log(u"USB: " + fromUtf8(device->location()) + u" has no product name");
      continue;
    }
    c_.device.name = name.substr(0, NameUnits - 1);
    c_.device.connected = 1;
    c_.log.log(u"USB: open " + fromUtf8(device->location()) + u" " + name);
    slots_.push_back(std::move(device));
  }
  return 0;
}

void UsbTransport::close() {
  // The stream's thread reads through a reference to a device in slots_. Destroying the stream
  // joins the thread, so this must come before the devices are freed.
  if (stream_) stream_.reset();
  slots_.clear();
  current_ = 0;
}

// A slot number out of range is ignored and the present choice stays.
void UsbTransport::selectSlot(int slot) {
  if (slot >= 0 && slot < deviceCount()) current_ = slot;
}

std::u16string UsbTransport::serialNumber(int slot) {
  if (slot < 0 || slot >= deviceCount()) return {};
  std::array<std::uint8_t, 260> d{};
  long n = slots_[static_cast<std::size_t>(slot)]->stringDescriptor(kUsbSerialString, d);
  return n > 2 ? usbStringText(std::span(d.data(), static_cast<std::size_t>(n))) : std::u16string();
}

bool UsbTransport::send(int length) {
  UsbDevice* d = device();
  if (!d || length <= 0 || static_cast<std::size_t>(length) > c_.command.size()) return false;
  return d->controlOut(kUsbRequestCommand, std::span(c_.command.data(), static_cast<std::size_t>(length)),
                       kUsbControlTimeoutMs) > 0;
}

// Returns 0 when there is no answer yet, and a single byte counts as none. An answer of 10 bytes
// returns 12.
int UsbTransport::receive() {
  UsbDevice* d = device();
  if (!d) return 0;
  long n = d->controlIn(kUsbRequestAnswer, std::span(c_.answer.data() + 1, kUsbAnswerLimit), kUsbControlTimeoutMs);
  return n >= 2 ? static_cast<int>(n) + 2 : 0;
}

// Sends the command, with one repeat if that fails, then tries to read until an answer comes or
// the time is up. At least one read is made, even with a timeout of 0. A one-byte answer is
// reported only from the pipe, as 1, which cannot be confused with longer answers since those
// return 4 or more.
int UsbTransport::transact(int length, int timeoutMs, bool pipe) {
  if (!send(length) && !send(length)) return NotSent;
  const std::uint64_t start = c_.clock.ticks();
  for (;;) {
    if (!pipe) {
      if (int r = receive(); r != 0) return r;
    } else if (UsbDevice* d = device()) {
      const std::uint64_t spent = c_.clock.ticks() - start;
      // The read gets only the time that remains: 380 ms when 120 of 500 are spent. Once the time
      // is used up it still gets 1 ms, never 0.
      const auto left = static_cast<std::uint32_t>(spent < static_cast<std::uint64_t>(timeoutMs) ? timeoutMs - spent : 1);
      long n = d->bulkIn(kUsbBulkEndpoint, std::span(c_.answer.data() + 1, kUsbPipeLimit), left);
      if (n == 1) return 1;
      if (n >= 2) return static_cast<int>(n) + 2;
    }
    if (c_.clock.ticks() - start >= static_cast<std::uint64_t>(timeoutMs)) return 0;
    c_.pause(5);
  }
}

void UsbTransport::reset() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    c_.command[0] = 'B';
    if (send(1)) return;
    c_.pause(25);
  }
}

int UsbTransport::startStream(const UsbStreamStart& s) {
  if (stream_ || slots_.empty()) return -1;
  // Refuses a mask with a channel beyond the list: with 3 entries, bit 3 leaves 1 after the shift.
  // The test for 64 comes first because shifting a 64-bit value by 64 is undefined.
  if (s.listEntries < 64 && (s.mask >> s.listEntries) != 0) return -1;
  if (s.mask == 0) return -1;
  // The stream is tied to slot 0, whichever slot was selected before.
  current_ = 0;
  std::span<std::uint8_t> cmd(c_.command);
  // Intervals under 10 ms use the bulk stream. Its command is 17 bytes: the letter, eight of mask,
  // four of interval in thousandths of a millisecond (2 ms is sent as 2000) and four of row limit.
  if (s.intervalMs < 10) {
    cmd[0] = 'O';
    le::put64(cmd, 1, s.mask);
    le::put32(cmd, 9, s.intervalMs * 1000);
    le::put32(cmd, 13, s.rowLimit);
    int r = transact(17, 500);
    if (r < 4 || c_.answer[1] != 0 || c_.answer[2] != 0) return -1;
    c_.log.log(u"Start Online-Thread Bulk ");
    stream_ = std::make_unique<UsbStream>(*device(), UsbStreamMode::Fast, timing);
    return 0;
  }
  std::size_t at = 0;
  cmd[at++] = 'S';
  le::put16(cmd, at, static_cast<std::uint16_t>(s.mask));
  at += 2;
  if (s.channelTotal > 16) {
    le::put16(cmd, at, static_cast<std::uint16_t>(s.mask >> 16));
    at += 2;
  }
  // Without extended identification the interval goes out in steps of 10 ms, so 250 ms is sent as
  // 25. The whole command takes 20 bytes, or 22 with the second mask word.
  le::put32(cmd, at, s.extendedIdentification ? s.intervalMs : s.intervalMs / 10);
  at += 4;
  le::put32(cmd, at, s.rowLimit);
  at += 4;
  cmd[at++] = 'A';
  std::fill_n(cmd.begin() + static_cast<std::ptrdiff_t>(at), 8, 0);
  at += 8;
  if (!send(static_cast<int>(at)) && !send(static_cast<int>(at))) return -1;
  c_.log.log(u"Start Online-Thread ");
  stream_ = std::make_unique<UsbStream>(*device(), UsbStreamMode::Polled, timing);
  return 0;
}

int UsbTransport::clearEndpoint(std::uint8_t attempt, std::uint8_t& first) {
  c_.command[0] = 'C';
  c_.command[1] = 'B';
  c_.command[2] = 5;
  c_.command[3] = attempt;
  int r = transact(4, 2000, true);
  first = r > 0 ? c_.answer[1] : 0;
  return r;
}

// The order matters: the run flag goes off and the instrument is told to stop, the thread gets up
// to 200 ms to end, and the remaining blocks are handed over while the queue still exists. Only
// then is the endpoint drained, so that old data does not turn up in a later exchange.
void UsbTransport::stopStream(const std::function<void(std::span<const std::uint8_t>)>& leftover) {
  if (!stream_) return;
  const bool fast = stream_->mode() == UsbStreamMode::Fast;
  stream_->stop(0, 0);  // run flag off: the thread ends after its current read
  for (int attempt = 0; attempt < 5; ++attempt) {
    c_.command[0] = 'B';
    if (send(1)) break;
    c_.pause(25);
  }
  c_.log.log(u"*** wait on End of Thread *** ");
  if (!stream_->stop(10, 20)) c_.log.log(u"*** Thread still active *** ");
  c_.log.log(fast ? u"End OnlineThread Bulk " : u"End Online-Thread ");
  if (leftover) stream_->take(leftover);
  c_.pause(500);
  c_.log.log(u"*** Command: CB (Clear EP5) ***");
  for (int attempt = 0; attempt < 5; ++attempt) {
    std::uint8_t first = 0;
    int r = clearEndpoint(static_cast<std::uint8_t>(21 + attempt), first);
    c_.log.log(format(u"data in EP5 IN:%d (0x%x) ", r, first));
    // A one-byte answer ends the draining; otherwise it is tried five times, with attempt numbers
    // 21 to 25.
    if (r == 1) break;
    c_.pause(200);
  }
  c_.log.log(u"Delete list ");
  stream_.reset();  // joins a thread still in its last read
  c_.log.log(u"Delete list ready ");
}

}  // namespace korva::instrument
