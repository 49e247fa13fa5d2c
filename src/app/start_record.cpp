/*
 * Converts the start record, a layout number and three directories, to and from a byte image of
 * fixed size, and reads and writes that image as a file. Encoding and decoding share the same
 * offsets, so changing one makes files already stored unreadable in that field.
 */
#include "korva/app/start_record.h"

#include "korva/files.h"
#include "korva/text.h"

namespace korva::app {

namespace {
// A directory takes 2 bytes per unit, 512 in all, so the three fields start at 1, 513 and 1025 and
// the image ends at 1537.
constexpr std::size_t kLayout = 0, kData = 1, kFormat = kData + 2 * kDirectoryUnits, kArchive = kFormat + 2 * kDirectoryUnits;
static_assert(kFormat == 513 && kArchive == 1025);
static_assert(kStartRecordSize == 1537);
}  // namespace

StartImage encodeStartRecord(const StartRecord& r) {
  StartImage image{};
  image[kLayout] = r.layout;
  writeFixedText(image, kData, kDirectoryUnits, r.dataDirectory);
  writeFixedText(image, kFormat, kDirectoryUnits, r.formatDirectory);
  writeFixedText(image, kArchive, kDirectoryUnits, r.archiveDirectory);
  return image;
}

StartRecord decodeStartRecord(std::span<const std::uint8_t, kStartRecordSize> image) {
  StartRecord r;
  // Values from 128 up are negative layout numbers to older versions: no layout either.
  r.layout = image[kLayout] <= kHighestLayout ? image[kLayout] : 0;
  r.dataDirectory = readFixedText(image, kData, kDirectoryUnits);
  r.formatDirectory = readFixedText(image, kFormat, kDirectoryUnits);
  r.archiveDirectory = readFixedText(image, kArchive, kDirectoryUnits);
  return r;
}

StartRecord readStartRecord(const std::filesystem::path& configDir, const StartRecord& preset) {
  // The file is read over the encoded preset, so bytes the read does not touch keep the preset's
  // values.
  auto image = encodeStartRecord(preset);
  readFileOver(configDir / kStartFile, image);
  return decodeStartRecord(image);
}

bool writeStartRecord(const std::filesystem::path& configDir, const StartRecord& record) {
  return atomicReplace(configDir / kStartFile, encodeStartRecord(record));
}

}  // namespace korva::app
