// The online mode's outside input: the instrument's channel list ("K") in both layouts, an ONL
// file of any size, and the parameter checks on what they give.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/online/online_parameters.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::online;
  using korva::instrument::DeviceInfo;
  std::span<const std::uint8_t> bytes(data, size);
  // Kind 0 is a default device, 1 has the extended identification and 2 is a Stativa41. The same
  // bytes serve as channel list and as ONL file in each round.
  for (int kind = 0; kind < 3; ++kind) {
    DeviceInfo d;
    d.extendedIdentification = kind == 1;
    if (kind == 2) d.type = korva::instrument::device::Stativa41;
    auto list = parseChannelList(d, bytes);
    if (list.size() > static_cast<std::size_t>(kMaxListChannels)) std::abort();
    for (const auto& e : list)
      if (e.unit.size() > 8 || e.designation.size() < 3) std::abort();
    if (availableVariables(list).size() > 300) std::abort();
    OnlineParameters p;
    // Decoding must succeed exactly when there are at least kOnlFileSize bytes; extra bytes are no
    // error.
    if (decodeOnl(bytes, static_cast<int>(size % 40), p) != (size >= kOnlFileSize)) std::abort();
    // The input's length varies the device as well: 70 bytes give 4 channels.
    d.adChannels = static_cast<std::uint8_t>(size % 33);
    d.minIntervalRs232 = 10;
    CheckInput in{.device = d, .via = korva::instrument::LinkInterface::Rs232, .list = list,
                  .rows = dialogChannelCount(d), .monitoringText = u"1", .factorText = u"5"};
    // Only accepted parameters have to keep the bounds: 1 to 12 channels, and a start command no
    // longer than its buffer.
    if (checkOnlineParameters(in, p) == 0) {
      if (p.channels() < 1 || p.channels() > 12) std::abort();
      korva::instrument::CommandBuffer c{};
      if (encodeStartCommand(d, p.mask, p.intervalMs, p.rowLimit, c) > static_cast<int>(c.size())) std::abort();
    }
  }
  return 0;
}
