// User layout files (KRL) from any source: decoded, applied and laid out on a screen.
#include <cstddef>
#include <cstdint>
#include <span>

#include "korva/canvas.h"
#include "korva/presentation/user_layout.h"
#include "korva/presentation/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korva::presentation;
  auto layout = decodeUserLayout(std::span<const std::uint8_t>(data, size));
  if (!layout) return 0;
  Workspace ws;
  applyUserLayout(ws, *layout);
  korva::RecordingCanvas canvas({800, 600});
  paintWorkspace(ws, canvas, korva::Size{800, 600});
  (void)hitSeparator(ws.layout, {ws.windows[0].rect, ws.windows[1].rect}, {400, 300});
  return 0;
}
