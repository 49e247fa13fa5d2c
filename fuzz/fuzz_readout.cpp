// Instrument answers of the memory read-out: the directory, the series header, the "MU"
// layouts, the zero tables and the block decoders. Byte 0 chooses the instrument as the PC
// identified it; the rest is the answer. Nothing may read outside the answer, and what the
// parsers accept must stay within the limits the transfer relies on.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "korva/instrument/readout.h"

using namespace korva::instrument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t choice = data[0];
  std::span<const std::uint8_t> answer(data + 1, size - 1);
  DeviceInfo d;
  static const std::uint16_t types[] = {device::Stativa27, device::Stativa33, device::Stativa41, device::Stativa43,
                                        device::Stativa31, device::Modarel37, 0x0017, device::Stativa21};
  setDeviceType(d, types[choice & 7]);
  d.extendedIdentification = (choice >> 3) & 1;
  d.extendedMemory = 1;
  d.addressWidth = (choice & 0x10) ? 4 : 2;
  d.version = (choice & 0x20) ? 0x4870 : 0x2341;
  d.adChannels = 8, d.frequencyChannels = 2, d.dioChannels = 4, d.otherChannels = 2;
  d.frequencyFormat = (choice & 0x40) ? 0x44 : 0x21;
  d.maxSeries = 99;

  auto directory = parseDirectory(answer, d.maxSeries);
  if (directory.size() != d.maxSeries) __builtin_trap();
  for (std::size_t i = 0; i < directory.size(); ++i)
    if (directory[i].size() > kSeriesNameSize) __builtin_trap();

  ReadoutState s;
  if (parseSeriesHeader(d, answer, s) == 0) {
    if (s.channels < 1 || s.channels > korva::series::kMaxChannels) __builtin_trap();
    if (s.designations.size() != static_cast<std::size_t>(s.channels)) __builtin_trap();
    for (const auto& name : s.designations)
      if (name.size() != 3) __builtin_trap();
    korva::series::SeriesHeader h = seriesHeaderFor(d, s, {2026, 1, 1, 0, 0});
    if (h.channelCount != s.channels || h.comment.size() >= korva::series::kCommentUnits) __builtin_trap();
  }

  ReadoutState old;
  if (parseOldLayout(d, answer, old) && old.bytesPerRow > 16 * 30) __builtin_trap();

  ReadoutState c;
  if (parseExtendedLayout(d, answer, c)) {
    if (c.bytesPerRow < 0 || c.bytesPerRow > 16 * 30) __builtin_trap();
    for (auto divisor : c.divisors)
      if (divisor == 0) __builtin_trap();
    parseZeroTable(answer, d, static_cast<std::uint8_t>(choice & 31), c.zeroAka);
    RawRowDecoder decoder{d, c};
    std::vector<float> values(korva::series::kMaxChannels);
    for (std::size_t at = 0; at + 1 < answer.size() && at < 4096; at += static_cast<std::size_t>(std::max(c.bytesPerRow, 1)))
      decoder.decode(answer.subspan(at), values);
  }

  // The Modarel layouts name the instrument's channels themselves: what they accept stays
  // within the positions the row decoder reads.
  DeviceInfo m = d;
  m.type = device::Modarel37;
  m.subtype = (choice & 0x80) ? 0x3200 : 0;
  ReadoutState ms;
  if (parseModarelLayout(m, answer, ms)) {
    if (m.adChannels + m.frequencyChannels > 12 || m.dioChannels != 0 || m.otherChannels != 0) __builtin_trap();
    if (((ms.setup.recordedMask | ms.setup.measuredMask) >> (m.adChannels + m.frequencyChannels)) != 0) __builtin_trap();
    if (ms.bytesPerRow < 0 || ms.bytesPerRow > 12 * 8) __builtin_trap();
    RawRowDecoder decoder{m, ms};
    std::vector<float> values(korva::series::kMaxChannels);
    for (std::size_t at = 0; at + 1 < answer.size() && at < 4096; at += static_cast<std::size_t>(std::max(ms.bytesPerRow, 1)))
      decoder.decode(answer.subspan(at), values);
  }

  for (std::size_t at = 0; at + 3 <= answer.size(); at += 3) {
    float v = decodeBcd(answer.subspan(at).first<3>(), (choice & 0x80) ? 2 : 1);
    if (!std::isfinite(v)) __builtin_trap();
  }
  return 0;
}
