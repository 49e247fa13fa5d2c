// Toolbar pictures: the desktop theme's icon when it has one, else a drawn pictogram.
#pragma once

#include <cstdint>
#include <string_view>

#include <QIcon>

namespace korva::gui {

QIcon toolbarIcon(std::uint32_t command, std::string_view themeName);

}  // namespace korva::gui
