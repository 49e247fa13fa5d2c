#include "korva/online/rs485_online.h"

#include <bit>
#include <cmath>

#include "korva/be.h"
#include "korva/le.h"

namespace korva::online {

namespace {
constexpr std::size_t kBlock = 24;
constexpr std::size_t kLinearisedBlock = 108;
constexpr int kMaxInstrumentsBelow100Ms = 8;
constexpr int kTooManyInstruments = 26;
}  // namespace

int BusSlot::shownChannels() const { return std::popcount(static_cast<unsigned>(shownMask)); }

int buildBusSlots(std::span<const BusChannel> list, const std::vector<bool>& ticked, std::uint32_t intervalMs,
                  std::vector<BusSlot>& slots) {
  std::vector<BusSlot> out;
  BusSlot slot;
  int chosen = 0;  // chosen channels of the slot's instrument so far
  auto close = [&] {
    if (slot.shownMask != 0 && out.size() < static_cast<std::size_t>(kMaxBusSlots)) out.push_back(slot);
  };
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i].address != slot.address) {
      close();
      slot = BusSlot{list[i].address};
      chosen = 0;
    }
    const std::uint8_t bit = list[i].bit;
    // The instrument sends its channels in a fixed order, so only the k-th chosen channel
    // being channel k has a place in its rows.
    if (i < ticked.size() && ticked[i] && bit == (1u << chosen)) slot.shownMask |= bit;
    ++chosen;
  }
  close();
  if (intervalMs < 100 && out.size() > static_cast<std::size_t>(kMaxInstrumentsBelow100Ms)) return kTooManyInstruments;
  int base = 0;
  for (BusSlot& s : out) {
    s.recordedMask = s.shownMask;
    if (s.recordedMask & 4) s.recordedMask |= 3;
    s.calibrationBase = static_cast<std::uint8_t>(base);
    base += std::popcount(static_cast<unsigned>(s.recordedMask));
  }
  slots = std::move(out);
  return 0;
}

std::array<std::uint8_t, 9> parameterCommand(std::uint8_t recordedMask, std::uint16_t intervalMs, std::uint16_t rowLimit) {
  std::array<std::uint8_t, 9> c{'O', 'P', recordedMask};
  le::put16(c, 3, intervalMs);
  le::put16(c, 5, rowLimit);
  return c;
}

bool readBusCalibration(std::span<const std::uint8_t> p, std::uint8_t recordedMask,
                        std::span<const std::u16string> designations, std::vector<BusCalibration>& records) {
  std::vector<BusCalibration> read;
  std::size_t at = 0;
  for (unsigned bits = recordedMask, position = 0; bits != 0; bits >>= 1, ++position) {
    if (at + kBlock > p.size()) return false;
    const std::span<const std::uint8_t> b = p.subspan(at);
    BusCalibration r;
    instrument::ChannelCalibration& c = r.channel;
    c.valueClass = b[0];
    r.rangeKind = b[1];
    c.conversion = b[2];
    if (position < designations.size()) c.designation = designations[position];
    r.zeroReference = be::u16(b, 4);
    r.fullScaleReference = be::u16(b, 6);
    c.offset = le::f32(b, 8);
    r.upper = le::f32(b, 12);
    c.secondOffset = le::f32(b, 16);
    r.displayFactor = le::f32(b, 20);
    std::size_t size = kBlock;
    if (c.conversion == 1) {
      if (at + kLinearisedBlock > p.size()) return false;
      c.offset = 0;
      r.upper = le::f32(b, 24);
      bool ended = false;
      for (std::size_t k = 0; k < c.table.size(); ++k) {
        c.table[k] = {le::f32(b, 28 + 8 * k), le::f32(b, 32 + 8 * k)};
        ended = ended || (k > 0 && c.table[k].y == 0);
        if (!ended) c.pairs = static_cast<int>(k) + 1;
      }
      size = kLinearisedBlock;
    }
    float span = static_cast<std::int16_t>(static_cast<std::uint16_t>(r.fullScaleReference - r.zeroReference));
    if (r.rangeKind == 1) {
      c.zero = 0.2f * span;
      span = std::trunc(0.8f * span);
    }
    c.gain = span == 0 ? r.upper - c.offset : (r.upper - c.offset) / span;
    read.push_back(std::move(r));
    at += size;
  }
  records.insert(records.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
  return true;
}

float busChannelValue(const BusCalibration& r, const instrument::DeviceInfo& device, std::uint32_t raw, std::uint32_t c2,
                      std::uint16_t akvZero) {
  const instrument::ChannelCalibration& c = r.channel;
  float v = 0;
  if (c.valueClass == 0)
    v = instrument::analogueValue(c, r.rangeKind == 2 ? akvZero : r.zeroReference, static_cast<std::uint16_t>(raw), 0);
  else
    v = instrument::frequencyValue(device, c, 0, raw, c2);
  return v * r.displayFactor;
}

std::optional<BusRows> decodeBusRows(std::span<const std::uint8_t> p, const BusSlot& slot,
                                     std::span<const BusCalibration> records, const instrument::DeviceInfo& device) {
  if (p.size() < 2) return std::nullopt;
  BusRows out;
  out.status = p[0];
  if (out.status != 0) return out;
  out.rows = p[1];
  const std::size_t base = slot.calibrationBase;
  const int sent = std::popcount(static_cast<unsigned>(slot.recordedMask & 3));
  if (base + static_cast<std::size_t>(std::popcount(static_cast<unsigned>(slot.recordedMask))) > records.size())
    return std::nullopt;
  std::size_t rowBytes = 0;
  for (int k = 0; k < sent; ++k) rowBytes += records[base + static_cast<std::size_t>(k)].channel.valueClass == 0 ? 2 : 4;
  if (p.size() < 2 + rowBytes * static_cast<std::size_t>(out.rows)) return std::nullopt;
  out.values.reserve(static_cast<std::size_t>(out.rows * slot.shownChannels()));
  std::size_t at = 2;
  for (int row = 0; row < out.rows; ++row) {
    std::array<float, 3> y{};
    for (int k = 0; k < sent; ++k) {
      const BusCalibration& r = records[base + static_cast<std::size_t>(k)];
      if (r.channel.valueClass == 0) {
        y[static_cast<std::size_t>(k)] = busChannelValue(r, device, le::u16(p, at), 0);
        at += 2;
      } else {
        const std::uint32_t c1 = p[at] | (static_cast<std::uint32_t>(p[at + 1]) << 8) | (static_cast<std::uint32_t>(p[at + 2]) << 16);
        y[static_cast<std::size_t>(k)] = busChannelValue(r, device, c1, p[at + 3]);
        at += 4;
      }
    }
    if (slot.recordedMask & 4) {
      const BusCalibration& d = records[base + 2];
      y[2] = (y[0] - y[1] - d.channel.secondOffset) * d.displayFactor;
    }
    for (int bit = 0; bit < 3; ++bit)
      if (slot.shownMask & (1 << bit)) out.values.push_back(y[static_cast<std::size_t>(bit)]);
  }
  return out;
}

}  // namespace korva::online
