// Arbitrary bytes as a measurement file: recognition, a whole pass, labels, the channel
// list, the recording date and the version-4 copy.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::series;
  const auto& path = scratchFile();
  writeFile(path, data, size);
  SeriesReader reader;
  if (openSeries(reader, path) == 0) {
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
    std::u16string list;
    buildChannelList(reader, path, true, list);
    writeVersion4Copy(path, 1);
    if (openSeries(reader, path) == 0) forEachScan(reader, [](std::uint32_t k, const ScanValues&) { return k < 5000; });
  }
  return 0;
}
