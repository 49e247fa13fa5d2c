// Description files of any size and content through the reader: a known layout reads into
// the working description, which encodes and decodes to itself.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/presentation/kbf.h"

using namespace korva::presentation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  korva::MemoryDebugLog log;
  GraphDescription d;
  if (readKbfBytes(std::span<const std::uint8_t>(data, size), d, log) != 0) return 0;
  descriptionFits(d, u"p1p2p12T1n3", false);
  // Text fields hold at most their length less the terminator; a decoded image holds no more.
  const GraphDescription back = decodeKbf(encodeKbf(d));
  if (back.title != d.title.substr(0, KbfTextUnits - 1) || back.curveCount() > KbfCurves) std::abort();
  return 0;
}
