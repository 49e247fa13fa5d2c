// The profile reader and what is read through it at start-up: the online presets and the
// serial port table.
#include <cstdint>
#include <cstdlib>

#include "korva/app/port_table.h"
#include "korva/app/profile.h"
#include "korva/online/online_presets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva;
  const app::Profile profile = app::Profile::parse({data, size});
  online::OnlinePresets presets;
  online::applyOnlinePresets(presets, [&](std::u16string_view key) {
    auto value = profile.value(online::kOnlinePresetsSection, key);
    if (value && value->size() > app::Profile::kMaxValue) std::abort();
    return value;
  });
  if (presets.xAxisChannel < 0) std::abort();
  app::buildPortTable(&profile, {"/dev/ttyUSB0", "/dev/ttyS0"});
  return 0;
}
