// The About dialog (217) and the History dialog (220).
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "korva/dialog.h"

namespace korva::app {

struct AppContext;

enum : int {
  AboutProduct = 2021,       // "KORVAmon"
  AboutVersionLabel = 2022,  // the version label of the language tables
  AboutVersion = 2023,       // "5.5g"
  AboutBuild = 2024,         // "Build: 7.045"
  AboutUsbDriver = 2025,     // the USB driver line, empty when not askable
  HistoryList = 2026,
};

DialogTemplate aboutDialogTemplate();
DialogTemplate historyDialogTemplate();

// The lines of a history file, ANSI or UTF-16LE (decided on its first 100 bytes), a leading
// byte-order mark skipped. Empty when the file is missing.
std::vector<std::u16string> historyLines(std::span<const std::uint8_t> file);

int showAbout(AppContext& ctx);
int showHistory(AppContext& ctx);

}  // namespace korva::app
