// Pictures decoded by QImage straight from memory (BMP, JPEG, PNG, ...), no temporary files.
#pragma once

#include "korva/image_decoder.h"

namespace korva::gui {

class QtImageDecoder final : public ImageDecoder {
 public:
  std::optional<Image> decode(std::span<const std::uint8_t> bytes) override;
};

}  // namespace korva::gui
