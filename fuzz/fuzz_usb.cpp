// What a USB instrument sends, through its decoders: the calibration records, the string
// descriptors, the vendor:product list file, and the stream's blocks cut anywhere. The first
// byte chooses the mask and the block cut. A record decoded and encoded again decodes the same;
// the rows converted from blocks are the rows of the bytes as one block.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string_view>

#include "korva/instrument/usb.h"
#include "korva/instrument/usb_stream.h"

using namespace korva::instrument;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t choice = data[0];
  const std::span<const std::uint8_t> bytes(data + 1, size - 1);

  PkrRecord record;
  if (decodePkr(bytes, record)) {
    PkrRecord again;
    if (!decodePkr(encodePkr(record), again) || again.valueClass != record.valueClass || again.pairs != record.pairs)
      std::abort();
  }
  PktrRecord texts;
  decodePktr(bytes, texts);
  usbStringText(bytes);
  parseUsbIds(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));

  UsbCalibration calibration;
  calibration.records.resize(10);
  for (std::size_t i = 0; i < calibration.records.size() && bytes.size() >= kPkrRecordSizeStativa43; ++i)
    decodePkr(bytes, calibration.records[i]);
  const std::uint64_t mask = (choice & 0x0F) | (std::uint64_t{choice & 0x30} << 4);  // channels 0..3, 8, 9
  if (mask == 0) return 0;
  UsbRowConverter whole(mask, calibration), cut(mask, calibration);
  std::vector<float> a, b;
  whole.convert(bytes, a);
  const std::size_t at = std::min<std::size_t>(bytes.size(), static_cast<std::size_t>(choice >> 6) * 7 + 1);
  cut.convert(bytes.first(at), b);
  cut.convert(bytes.subspan(at), b);
  if (a.size() != b.size() || !std::equal(a.begin(), a.end(), b.begin(), [](float x, float y) {
        return x == y || (x != x && y != y);
      }))
    std::abort();
  UsbRowConverter polled(3, (choice & 0x40) ? 2 : 1);
  polled.convert(bytes, a);
  return 0;
}
