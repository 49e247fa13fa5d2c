// The program version, as the About box, the window title and the information file show it.
#pragma once

#include <string_view>

namespace korva {
inline constexpr std::u16string_view kProgramVersion = u"5.5g";
}  // namespace korva
