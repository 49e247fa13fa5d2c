// The linearisation's outside input: the channel list of "K" in its three layouts, and the
// 3-byte numbers of an "LR" answer; a value that encodes reads back as its leading digits.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "korva/instrument/device_info.h"
#include "korva/instrument/linearisation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::instrument;
  std::span<const std::uint8_t> payload(data, size);
  for (int layout = 0; layout < 3; ++layout) {
    DeviceInfo d;
    d.extendedIdentification = layout != 1;
    d.type = layout == 1 ? device::Stativa41 : device::Parivo;
    auto entries = parseLinearisationChannels(payload, d, layout == 2);
    if (entries.size() > 2) std::abort();
    for (const auto& e : entries)
      if (e.designation.size() < 3) std::abort();
  }
  for (std::size_t at = 0; at + 3 <= size; at += 3) {
    const double v = decodeLinearisationNumber(std::span<const std::uint8_t, 3>(data + at, 3));
    if (!std::isfinite(v) || std::fabs(v) > 166650) std::abort();  // nibbles up to 15, times 10
  }
  if (size >= 4) {
    float value = 0;
    std::memcpy(&value, data, 4);
    if (auto n = encodeLinearisationNumber(value)) {
      const double back = decodeLinearisationNumber(*n);
      // Five characters cut, not rounded: at worst the last kept digit is one off.
      if (std::fabs(back - value) > std::fmax(std::fabs(value) * 0.01, 0.01) + 1e-6) std::abort();
    }
  }
  return 0;
}
