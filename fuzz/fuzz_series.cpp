// Arbitrary bytes as a measurement file: recognition and a whole pass (from memory), labels,
// the recording date, then the channel list and the version-4 copy of the same bytes as a
// file. The first byte also sets the read chunk (1 to 295 bytes), so scans and headers cross
// refills.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "korva/series/legacy.h"
#include "korva/series/series_reader.h"

namespace {

const std::filesystem::path& scratchFile() {
  static const std::filesystem::path path = [] {
    std::string templ = (std::filesystem::temp_directory_path() / "fuzz-series-XXXXXX").string();
    if (!::mkdtemp(templ.data())) std::abort();
    return std::filesystem::path(templ) / "f.MWF";
  }();
  return path;
}

void writeFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The first byte picks a layout whose marks are then set in the rest, so every layout is
// reached from any input (0: the bytes as they are).
std::vector<std::uint8_t> withLayout(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return {};
  std::vector<std::uint8_t> file(data + 1, data + size);
  const int pick = data[0] % 6;
  if (pick == 0) return file;
  if (file.size() < 1580) file.resize(1580);  // a whole header; the scans are whatever follows
  auto marks = [&](std::uint8_t version, std::uint8_t origin) {
    std::fill(file.begin(), file.begin() + 4, 0);
    file[4] = version;
    file[5] = origin;
    file[32] = static_cast<std::uint8_t>(1 + file[32] % 24);  // channel count of the Windows layouts
    file[24] = static_cast<std::uint8_t>(1 + file[24] % 24);  // channel count of DOS 5
  };
  switch (pick) {
    case 1: file[0] |= 1; break;  // oldest DOS
    case 2: marks('Q', 0); break;
    case 3: marks(0x60, 'Z'); break;
    case 4: marks(0x40, 'W'); break;
    default: marks(0x60, 'W'); break;
  }
  return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::series;
  std::vector<std::uint8_t> file = withLayout(data, size);
  SeriesReader reader;
  reader.chunk = size == 0 ? kSeriesChunk : 1 + data[0] / 6 * 7;
  if (openSeriesBytes(reader, file) == 0) {
    if (reader.channelCount < 1 || reader.channelCount > kMaxChannels) std::abort();
    volatile float sink = 0;
    // Large divisors legitimately give many scans per value; a few thousand show the paths.
    forEachScan(reader, [&](std::uint32_t k, const ScanValues& v) {
      sink = sink + v[0];
      return k < 5000;
    });
    for (int i = 0; i <= reader.channelCount; ++i) {
      auto label = formatChannelLabel(reader, i, true);
      if (label && label->size() > 14) std::abort();
    }
    formatRecordingDate(reader);
    closeSeries(reader);
    // The channel list and the copy work on a file by its name.
    const auto& path = scratchFile();
    writeFile(path, file.data(), file.size());
    std::u16string list;
    buildChannelList(reader, path, true, list);
    writeVersion4Copy(path, 1, reader.chunk);
    if (openSeries(reader, path) == 0) forEachScan(reader, [](std::uint32_t k, const ScanValues&) { return k < 5000; });
  }
  return 0;
}
