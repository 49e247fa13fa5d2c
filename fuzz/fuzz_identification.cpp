// The identification answer parsers, fed any payload of any length.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/instrument/device_info.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::instrument;
  std::span<const std::uint8_t> payload(data, size);
  DeviceInfo shortForm;
  applyShortIdentification(shortForm, payload);
  DeviceInfo longForm;
  // The parity of the length picks the name limit, so both are reached: 7 bytes take
  // NameLimitRs485, 8 bytes NameLimitSerial.
  applyLongIdentification(longForm, payload, size % 2 ? NameLimitRs485 : NameLimitSerial);
  if (longForm.name.size() > NameLimitRs485) std::abort();
  // The type just parsed goes back in, so it can be one no instrument has.
  setDeviceType(longForm, longForm.type);
  (void)versionText(longForm.version);
  return 0;
}
