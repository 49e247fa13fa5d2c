// Decodes picture files (BMP, JPEG) held in memory. The shell decodes with the toolkit;
// headless runs have no decoder and show no pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "korva/canvas.h"

namespace korva {

class ImageDecoder {
 public:
  virtual ~ImageDecoder() = default;
  // nullopt when the bytes are no picture the decoder knows.
  virtual std::optional<Image> decode(std::span<const std::uint8_t> bytes) = 0;
};

}  // namespace korva
