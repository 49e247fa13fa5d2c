/*
 * Converts the table filter options to and from a byte image of fixed size and keeps that image as
 * a file in the configuration directory. Reading decodes the file or hands back the caller's
 * preset, and writing encodes the options and replaces the file in one step.
 */
#include "korva/tables/table_options.h"

#include "korva/files.h"
#include "korva/le.h"

namespace korva::tables {

namespace {
// Start and Stop take 4 bytes, the other fields 2, so the last one ends at 14 + 2 = 16. The
// assertion ties this sum to the size shared with readers and writers.
enum Offset : std::size_t { Clipping = 0, Smoothing = 2, Start = 4, Stop = 8, TimeUnit = 12, Reserved = 14 };
static_assert(Reserved + 2 == kTableOptionsSize);
}  // namespace

TableOptionsImage encodeTableOptions(const TableOptions& o) {
  TableOptionsImage image{};
  le::put16(image, Clipping, o.clipping);
  le::put16(image, Smoothing, o.smoothing);
  le::putI32(image, Start, o.start);
  le::putI32(image, Stop, o.stop);
  le::put16(image, TimeUnit, o.timeUnit);
  // Carried through both ways, so that reading and writing again does not change these two bytes.
  le::put16(image, Reserved, o.reserved);
  return image;
}

TableOptions decodeTableOptions(std::span<const std::uint8_t, kTableOptionsSize> image) {
  TableOptions o;
  o.clipping = le::u16(image, Clipping);
  o.smoothing = le::u16(image, Smoothing);
  o.start = le::i32(image, Start);
  o.stop = le::i32(image, Stop);
  o.timeUnit = le::u16(image, TimeUnit);
  o.reserved = le::u16(image, Reserved);
  return o;
}

TableOptions readTableOptions(const std::filesystem::path& configDir, const TableOptions& preset) {
  auto bytes = readFile(configDir / kTableOptionsFile);
  // A missing file or one of another length gives the whole preset, never a mix of both. The check
  // also has to come before the fixed-size span below, which takes the length for granted.
  if (!bytes || bytes->size() != kTableOptionsSize) return preset;
  return decodeTableOptions(std::span<const std::uint8_t, kTableOptionsSize>(bytes->data(), kTableOptionsSize));
}

bool writeTableOptions(const std::filesystem::path& configDir, const TableOptions& options) {
  return atomicReplace(configDir / kTableOptionsFile, encodeTableOptions(options));
}

}  // namespace korva::tables
