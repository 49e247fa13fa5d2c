// The dial-up modem in front of an RS232 instrument: its command lines and the dial dialog.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "korva/dialog.h"
#include "korva/lang/language.h"
#include "korva/serial_port.h"
#include "korva/user_interface.h"

namespace korva::instrument {

inline constexpr int ModemDialogId = 230;

// A modem command as ASCII characters followed by CR LF.
std::vector<std::uint8_t> modemLine(std::u16string_view text);

// Dials, then counts 45 seconds down while waiting for "CONNECT".
DialogTemplate modemDialTemplate();
// Runs the dial dialog on the open port; true when the modem connected.
bool dialModem(UserInterface& ui, const lang::Language& language, SerialPort& port, std::u16string_view connectString);

}  // namespace korva::instrument
