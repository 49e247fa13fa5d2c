// The instrument subsystem's part of the main frame: "&Start communication", "D&isconnect",
// the connection state the enable rules read, and the window title.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "korva/usb.h"

namespace korva::app {

struct AppContext;
class CommandHandlers;

// "company" in section "USER" of the company profile korvawin.ini in the data directory, at
// most 70 characters; empty without it.
std::u16string companyName(const std::filesystem::path& dataDir);

// The USB instruments' vendor:product pairs of KORVAmon_usb.ini in the configuration
// directory, else the default list.
std::vector<UsbId> loadUsbIds(const std::filesystem::path& configDir);

void registerInstrumentCommands(AppContext& ctx, CommandHandlers& handlers);

}  // namespace korva::app
