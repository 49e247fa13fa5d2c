/*
 * Installs a paint hook that draws a picture from the data directory into the first window,
 * reading and decoding it on the first paint.
 */
#include "korva/presentation/start_picture.h"

#include <memory>

#include "korva/files.h"

namespace korva::presentation {

void installStartPicture(Workspace& ws, const std::filesystem::path& dataDir, std::function<ImageDecoder*()> decoder) {
  struct Cache {
    bool tried = false;
    std::optional<Image> image;
  };
  auto cache = std::make_shared<Cache>();
  ws.paintHooks.startPicture = [&ws, file = dataDir / kStartPictureFile, decoder, cache](Canvas& canvas, Size) {
    if (!cache->tried) {
      // Set before the attempt, so a missing file or decoder is not tried again.
      cache->tried = true;
      if (ImageDecoder* d = decoder ? decoder() : nullptr)
        if (auto bytes = readFile(file)) cache->image = d->decode(*bytes);
    }
    if (cache->image) canvas.drawImage(ws.windows[0].rect, *cache->image);
  };
}

}  // namespace korva::presentation
