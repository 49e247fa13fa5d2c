// The picture shown over window 0 while the start countdown runs.
#pragma once

#include <filesystem>
#include <functional>

#include "korva/image_decoder.h"
#include "korva/presentation/workspace.h"

namespace korva::presentation {

inline constexpr const char* kStartPictureFile = "KORVAmonstart.jpg";

// Sets the workspace's start-picture hook: "KORVAmonstart.jpg" of the data directory, decoded
// on the first paint and drawn stretched over window 0. The decoder is asked for then (the shell
// provides it after the frame exists); without one or a readable file nothing is drawn.
void installStartPicture(Workspace& ws, const std::filesystem::path& dataDir, std::function<ImageDecoder*()> decoder);

}  // namespace korva::presentation
