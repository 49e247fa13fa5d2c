/*
 * Simulates an instrument on USB together with the bus that lists it. The host sends a command
 * with controlOut, which prepares a reply for controlIn to fetch later, or starts one of two
 * streams: the fast one delivers float rows through bulkIn, the polled one BCD rows through
 * controlIn. Streams share one row counter, mask and limit, and lock_ guards this state so that
 * one thread may read while another sends commands. Replies are timed by the clock passed in, rows
 * by the real steady clock.
 */
#include "korva/sim/usb.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <thread>

#include "korva/instrument/usb.h"
#include "korva/le.h"
#include "korva/sim/memory.h"

namespace korva::sim {

namespace {

std::uint64_t steadyUs() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

// A prefix test: trailing parameters are allowed, and a command that is too short fails before any
// byte is read.
bool is(std::span<const std::uint8_t> c, std::string_view letters) {
  return c.size() >= letters.size() && std::equal(letters.begin(), letters.end(), c.begin());
}

// USB string descriptor: total length, type 3, then UTF-16 with the low byte first, so "AB"
// becomes 6, 3, 'A', 0, 'B', 0. The length is a single byte, which limits the text to 126
// characters.
std::vector<std::uint8_t> descriptor(const std::string& text) {
  std::vector<std::uint8_t> d{static_cast<std::uint8_t>(2 + 2 * text.size()), 3};
  for (char ch : text) {
    d.push_back(static_cast<std::uint8_t>(ch));
    d.push_back(0);
  }
  return d;
}

}  // namespace

// The polled stream's BCD values: two decimals, exact in both value formats.
static float polledValue(std::uint64_t row, int channel) {
  // Row 123 on channel 6 gives 23 + 2 * 0.25 = 23.5. Quarters are exact in a float, so no rounding
  // blurs a comparison.
  return static_cast<float>(row % 100) + static_cast<float>(channel % 4) * 0.25f;
}

// A value in the instrument's BCD value format: 1 five digits, 2 four digits and the decimals.
static std::vector<std::uint8_t> encodeValue(float value, int format) {
  if (format != 2) return encodeBcd(value, 2);
  // For -23.5 the digits are 2350 and the bytes 0x82, 0x23, 0x50: the sign in the top bit with the
  // number of decimals, then two digits per byte. Only four digits fit, so the range ends at
  // 99.99.
  long digits = std::lround(std::fabs(value) * 100);
  return {static_cast<std::uint8_t>((value < 0 ? 0x80 : 0) | 2),
          static_cast<std::uint8_t>(((digits / 1000 % 10) << 4) | (digits / 100 % 10)),
          static_cast<std::uint8_t>(((digits / 10 % 10) << 4) | (digits % 10))};
}

std::vector<SimUsbChannel> usbChannels(int count) {
  static constexpr const char* letters[] = {"p1", "p2", "p3", "p4", "T1", "T2", "T3", "T4", "f1", "n1", "Q1", "Q2"};
  std::vector<SimUsbChannel> out;
  for (int i = 0; i < count; ++i) {
    SimUsbChannel c;
    c.designation = i < 12 ? letters[i] : "x" + std::to_string(i);
    // The literal is split because a hex escape takes every hex digit that follows, and "C" is
    // one.
    c.unit = c.designation[0] == 'T' ? "\xF8" "C" : "bar";
    c.record.channel = static_cast<std::uint8_t>(i);
    c.record.letter = static_cast<char16_t>(c.designation[0]);
    c.record.designation = std::u16string(c.designation.begin(), c.designation.end());
    out.push_back(c);
  }
  return out;
}

SimUsbInstrument::SimUsbInstrument(SimInstrument instrument, Clock& clock, std::string product, std::string serial)
    : channels(usbChannels()), instrument_(std::move(instrument)), clock_(clock), product_(std::move(product)),
      serial_(std::move(serial)) {}

SimUsbStats SimUsbInstrument::stats() const {
  std::lock_guard l(lock_);
  return stats_;
}

bool SimUsbInstrument::streaming() const {
  std::lock_guard l(lock_);
  return stream_ != Stream::Off;
}

// Returns the full size for any command taken, known or not. Only a device that is gone or another
// request number fails.
long SimUsbInstrument::controlOut(std::uint8_t request, std::span<const std::uint8_t> data, std::uint32_t) {
  std::lock_guard l(lock_);
  if (gone) return -1;
  if (request != instrument::kUsbRequestCommand) return -1;
  ++stats_.controlOuts;
  stats_.commands.emplace_back(data.begin(), data.end());
  command(data);
  return static_cast<long>(data.size());
}

// Runs with lock_ already held by controlOut and must not take it again.
void SimUsbInstrument::command(std::span<const std::uint8_t> c) {
  const std::uint64_t now = clock_.ticks();
  // A new reply replaces one that has not been fetched yet.
  auto reply = [&](std::vector<std::uint8_t> bytes) {
    answer_ = std::move(bytes);
    answerDue_ = now + answerDelayMs;
  };
  // Stops new rows but leaves those already in bulk_, which the host can still read out.
  if (c.size() == 1 && c[0] == 'B') {
    ++stats_.breaks;
    stream_ = Stream::Off;
    return;
  }
  if (is(c, "CB")) {
    ++stats_.clears;
    // Answered on the bulk endpoint, and only once bulk_ is empty, so the host sees the answer
    // after all leftover rows.
    clearAnswer_ = true;
    return;
  }
  if (c.size() >= 17 && c[0] == 'O') {
    mask_ = le::u64(c, 1);
    // At least 1, because rowsDue divides by it.
    intervalUs_ = std::max<std::uint32_t>(le::u32(c, 9), 1);
    rowLimit_ = le::u32(c, 13);
    nextRow_ = 0;
    finishSent_ = false;
    // Rows left over from an earlier run must not be read as the first rows of this one.
    bulk_.clear();
    startedUs_ = steadyUs();
    stream_ = Stream::Fast;
    reply({0, 0});
    return;
  }
  if (c.size() >= 3 && c[0] == 'S') {
    std::size_t at = 1;
    mask_ = le::u16(c, at);
    at += 2;
    // More than 16 channels add a second mask word, which shifts the rest: the interval is at byte
    // 3 with 12 channels and at byte 5 with 20. It is given in milliseconds and kept in
    // microseconds. Without one, 100 ms applies, and without a limit the stream runs until
    // stopped.
    if (channels.size() > 16 && c.size() >= at + 2) {
      mask_ |= static_cast<std::uint64_t>(le::u16(c, at)) << 16;
      at += 2;
    }
    intervalUs_ = c.size() >= at + 4 ? std::max<std::uint32_t>(le::u32(c, at), 1) * 1000 : 100000;
    rowLimit_ = c.size() >= at + 8 ? le::u32(c, at + 4) : 0;
    nextRow_ = 0;
    startedUs_ = steadyUs();
    stream_ = Stream::Polled;
    return;
  }
  if (c.size() == 1 && c[0] == 'K') {
    std::vector<std::uint8_t> b;
    for (const auto& ch : channels) {
      b.insert(b.end(), ch.designation.begin(), ch.designation.end());
      b.push_back(0);
      b.insert(b.end(), ch.unit.begin(), ch.unit.end());
      b.push_back(0);
    }
    reply(b);
    return;
  }
  if (is(c, "AKA") || is(c, "AKV")) {
    // The instrument's own zero tables where its memory has them: the read-out needs those.
    if (auto own = instrument_.answer(c); own && !(own->size() == 1 && (*own)[0] == '?')) {
      reply(*own);
      return;
    }
    const instrument::UsbZeroTable& t = c[2] == 'A' ? aka : akv;
    // Two leading bytes and eight pairs of 16-bit words, low byte first: 34 bytes.
    std::vector<std::uint8_t> b{2, 0};
    for (int ad = 0; ad < 8; ++ad)
      for (int w = 0; w < 2; ++w) {
        b.push_back(static_cast<std::uint8_t>(t[static_cast<std::size_t>(ad)][static_cast<std::size_t>(w)]));
        b.push_back(static_cast<std::uint8_t>(t[static_cast<std::size_t>(ad)][static_cast<std::size_t>(w)] >> 8));
      }
    reply(b);
    return;
  }
  if (is(c, "PKTR")) {
    reply(instrument::encodePktr({.inputBit = 0, .onText = u"on", .offText = u"off"}));
    return;
  }
  if (is(c, "PKR") && c.size() >= 4) {
    if (c[3] >= channels.size()) {
      reply({'?'});
      return;
    }
    reply(instrument::encodePkr(channels[c[3]].record,
                                stativa43Records ? instrument::kPkrRecordSizeStativa43 : instrument::kPkrRecordSize));
    return;
  }
  if (is(c, "PSZ")) {
    reply({0, 0});
    return;
  }
  auto a = instrument_.answer(c);
  if (a) reply(*a);
}

// By count, every read makes rowsPerRead more rows due, whatever the time. In real time the first
// row is due at the start: 2500 µs into a run with an interval of 1000 µs, 3 rows are due.
std::uint64_t SimUsbInstrument::rowsDue() const {
  std::uint64_t due = pace == Pace::Count ? nextRow_ + rowsPerRead : (steadyUs() - startedUs_) / intervalUs_ + 1;
  if (rowLimit_ != 0) due = std::min<std::uint64_t>(due, rowLimit_);
  return due;
}

std::vector<std::uint8_t> SimUsbInstrument::row(std::uint64_t index) const {
  std::vector<std::uint8_t> b;
  // When channels 8 and 9 are both selected, the fast stream gives them one word in common, at the
  // place of channel 8. Mask 0x301 thus makes rows of 8 bytes, not 12.
  const bool share = (mask_ & (1u << 8)) && (mask_ & (1u << 9));
  for (int ch = 0; ch < 64; ++ch) {
    if (!(mask_ & (std::uint64_t{1} << ch))) continue;
    if (stream_ == Stream::Polled) {
      const int format = instrument_.identification.size() > 16 ? instrument_.identification[16] : 1;
      auto v = encodeValue(polledValue(index, ch), format);
      b.insert(b.end(), v.begin(), v.end());
      continue;
    }
    if (ch == 9 && share) continue;
    std::uint8_t w[4];
    le::put32(w, 0, std::bit_cast<std::uint32_t>(streamValue(index, ch)));
    b.insert(b.end(), w, w + 4);
  }
  return b;
}

// While the polled stream runs, this returns rows, and a prepared reply has to wait until the
// stream ends. Zero means that nothing is ready yet.
long SimUsbInstrument::controlIn(std::uint8_t request, std::span<std::uint8_t> out, std::uint32_t) {
  std::lock_guard l(lock_);
  if (gone) return -1;
  if (request != instrument::kUsbRequestAnswer) return -1;
  if (stream_ == Stream::Polled) {
    std::vector<std::uint8_t> b;
    // Taken once before the loop: by count, the value grows with nextRow_, so asking again for
    // each row would never reach it.
    const std::uint64_t due = rowsDue();
    while (nextRow_ < due) {
      auto r = row(nextRow_);
      // Only whole rows are sent. Two channels in format 2 take 6 bytes, so a buffer of 64 gets 10
      // rows, and the next one waits for the following read.
      if (b.size() + r.size() > out.size()) break;
      b.insert(b.end(), r.begin(), r.end());
      ++nextRow_;
      ++stats_.rowsSent;
    }
    if (rowLimit_ != 0 && nextRow_ >= rowLimit_) stream_ = Stream::Off;
    std::copy(b.begin(), b.end(), out.begin());
    return static_cast<long>(b.size());
  }
  if (answer_.empty() || clock_.ticks() < answerDue_) return 0;
  std::size_t n = std::min(answer_.size(), out.size());
  std::copy_n(answer_.begin(), n, out.begin());
  // One read uses up the reply, including any part that did not fit into out.
  answer_.clear();
  return static_cast<long>(n);
}

long SimUsbInstrument::stringDescriptor(std::uint8_t index, std::span<std::uint8_t> out) {
  std::lock_guard l(lock_);
  if (gone) return -1;
  std::vector<std::uint8_t> d;
  // Index 0 lists the supported languages, here the single code 0x0409.
  if (index == 0) d = {4, 3, 0x09, 0x04};
  else if (index == instrument::kUsbProductString) d = descriptor(product_);
  else if (index == instrument::kUsbSerialString) d = descriptor(serial_);
  else return -1;
  std::size_t n = std::min(d.size(), out.size());
  std::copy_n(d.begin(), n, out.begin());
  return static_cast<long>(n);
}

// Waits on the steady clock and returns 0 at the timeout. The lock is held only inside the inner
// block, so commands can get through while this sleeps.
long SimUsbInstrument::bulkIn(std::uint8_t endpoint, std::span<std::uint8_t> out, std::uint32_t timeoutMs) {
  const std::uint64_t until = steadyUs() + std::uint64_t{timeoutMs} * 1000;
  for (;;) {
    std::uint64_t wake = 1000;  // µs until the next look
    {
      std::lock_guard l(lock_);
      if (gone || endpoint != instrument::kUsbBulkEndpoint) return -1;
      if (stream_ == Stream::Fast) {
        const std::uint64_t due = rowsDue();
        // Rows may be split across reads, unlike in the polled stream. With 8-byte rows and a
        // 20-byte buffer, three rows are queued, 20 bytes leave and 4 stay in bulk_ for the next
        // read.
        while (nextRow_ < due && bulk_.size() < out.size()) {
          auto r = row(nextRow_++);
          bulk_.insert(bulk_.end(), r.begin(), r.end());
          ++stats_.rowsSent;
        }
        // The closing 'B' waits until the last row byte has been read, so it arrives alone in its
        // own transfer. A run stopped by the host's own command does not send it.
        if (rowLimit_ != 0 && nextRow_ >= rowLimit_ && bulk_.empty() && !finishSent_) {
          finishSent_ = true;
          stream_ = Stream::Off;
          out[0] = 'B';
          return 1;
        }
      }
      if (!bulk_.empty()) {
        std::size_t n = std::min(bulk_.size(), out.size());
        std::copy_n(bulk_.begin(), n, out.begin());
        bulk_.erase(bulk_.begin(), bulk_.begin() + static_cast<std::ptrdiff_t>(n));
        return static_cast<long>(n);
      }
      if (clearAnswer_) {
        clearAnswer_ = false;
        out[0] = 0;
        return 1;
      }
      // In real time the next row is due at its interval: sleep until then.
      if (pace == Pace::RealTime && stream_ == Stream::Fast) {
        // Row n is due n intervals after the start, which matches rowsDue. The floor of 50 µs
        // prevents a busy loop when the row is already due.
        const std::uint64_t due = startedUs_ + nextRow_ * intervalUs_, now = steadyUs();
        wake = due > now ? std::max<std::uint64_t>(due - now, 50) : 50;
      }
    }
    const std::uint64_t now = steadyUs();
    if (now >= until) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(std::min(wake, until - now)));
  }
}

// The requested ids are recorded for inspection but do not filter the result. The device list is
// emptied even when a failure is simulated.
UsbListing SimUsbBus::open(std::span<const UsbId> ids, std::size_t limit, std::uint8_t,
                           std::vector<std::unique_ptr<UsbDevice>>& devices, std::string& why) {
  askedFor.assign(ids.begin(), ids.end());
  devices.clear();
  if (result != UsbListing::Listed) {
    why = "simulated failure";
    return result;
  }
  // The bus hands out views of instruments it does not own.
  struct View final : UsbDevice {
    explicit View(UsbDevice& d) : d(d) {}
    long controlOut(std::uint8_t r, std::span<const std::uint8_t> b, std::uint32_t t) override { return d.controlOut(r, b, t); }
    long controlIn(std::uint8_t r, std::span<std::uint8_t> b, std::uint32_t t) override { return d.controlIn(r, b, t); }
    long stringDescriptor(std::uint8_t i, std::span<std::uint8_t> b) override { return d.stringDescriptor(i, b); }
    long bulkIn(std::uint8_t e, std::span<std::uint8_t> b, std::uint32_t t) override { return d.bulkIn(e, b, t); }
    std::string location() const override { return d.location(); }
    // A plain reference: the instrument must outlive the view, and destroying the view leaves it
    // in place for the next open.
    UsbDevice& d;
  };
  for (UsbDevice* d : present)
    if (devices.size() < limit) devices.push_back(std::make_unique<View>(*d));
  return UsbListing::Listed;
}

}  // namespace korva::sim
