// Archives of any size and content through every layout reader: the first input byte says
// KRW or ARC and gives the side files' length, the rest is the archive. What was read writes
// a current archive that reads back to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "korva/presentation/archive.h"

using namespace korva::presentation;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool arc = data[0] & 1;
  const std::span<const std::uint8_t> file(data + 1, size - 1);
  const std::size_t sideLength = std::min<std::size_t>(data[0] >> 1, file.size());
  const ArchiveSideFile side = [&](int window, bool overlay) -> std::optional<std::vector<std::uint8_t>> {
    if (window % 2 == overlay) return std::nullopt;
    return std::vector<std::uint8_t>(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(sideLength));
  };
  Workspace ws;
  if (decodeArchive(file, arc, side, ws) != 0) return 0;
  const auto written = encodeArchive(ws);
  if (written.empty()) return 0;
  Workspace back;
  if (decodeArchive(written, false, {}, back) != 0 || encodeArchive(back) != written) std::abort();
  return 0;
}
