// The state of the Caps, Num and Scroll Lock keys, for the status bar's indicators.
#pragma once

#include <optional>

#include "korva/app/command_table.h"

namespace korva::gui {

// nullopt when the window system does not tell (only X11 does).
std::optional<bool> lockKeyOn(app::StatusPane pane);

}  // namespace korva::gui
