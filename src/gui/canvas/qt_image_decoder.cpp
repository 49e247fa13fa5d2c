/*
 * Turns an encoded picture in memory into the core's Image by way of QImage, or gives nullopt when
 * the input is empty or Qt cannot read it.
 */
#include "korva/gui/qt_image_decoder.h"

#include <cstring>

#include <QImage>

namespace korva::gui {

std::optional<Image> QtImageDecoder::decode(std::span<const std::uint8_t> bytes) {
  QImage decoded;
  if (bytes.empty() || !decoded.loadFromData(bytes.data(), static_cast<int>(bytes.size()))) return std::nullopt;
  // Four bytes per pixel whatever the source format: the row copies below count on exactly one
  // uint32 per pixel.
  const QImage argb = decoded.convertToFormat(QImage::Format_ARGB32);
  Image image{argb.width(), argb.height(), {}};
  image.pixels.resize(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height));
  // Rows of a QImage may be padded; Image rows are not.
  for (int y = 0; y < image.height; ++y)
    std::memcpy(image.pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(image.width),
                argb.constScanLine(y), static_cast<std::size_t>(image.width) * sizeof(std::uint32_t));
  return image;
}

}  // namespace korva::gui
