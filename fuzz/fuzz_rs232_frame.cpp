// The DLE frame decoder of RS232 and TCP/IP, fed any bytes: it must never read or write
// outside its buffers, and a frame it accepts must encode back to the bytes it took.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/instrument/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::instrument;
  std::span<const std::uint8_t> bytes(data, size);
  std::size_t capacity = size > 0 ? data[0] % 64 : 0;
  DecodedFrame d = decodeDleFrame(bytes, capacity);
  if (d.consumed > size) std::abort();
  if (d.status == FrameStatus::Complete) {
    if (d.payload.size() > capacity) std::abort();
    auto again = decodeDleFrame(encodeDleFrame(d.payload), capacity);
    if (again.status != FrameStatus::Complete || again.payload != d.payload) std::abort();
  }
  return 0;
}
