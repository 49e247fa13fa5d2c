// The RS485 frame decoder, fed any bytes: it stays inside its buffer and takes no more bytes
// than the frame's length field declares.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/instrument/frames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::instrument;
  std::span<const std::uint8_t> bytes(data, size);
  std::size_t capacity = size > 0 ? 1 + data[0] % 80 : 1;
  DecodedFrame d = decodeRs485Frame(bytes, capacity);
  if (d.consumed > size) std::abort();
  if (d.status == FrameStatus::Complete) {
    std::size_t declared = ((static_cast<std::size_t>(data[2]) & 0x7F) << 8 | data[3]) + 5;
    if (d.consumed != declared || d.payload.size() + 5 != declared || declared > capacity) std::abort();
  }
  return 0;
}
