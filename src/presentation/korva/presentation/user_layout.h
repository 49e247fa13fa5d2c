// User layouts: a layout number with the adjustment fractions of its eight slots, kept in
// a 129-byte KRL file named after the layout.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "korva/presentation/layout.h"

namespace korva::presentation {

struct Workspace;

constexpr std::size_t UserLayoutSize = 129;

struct UserLayout {
  int layout = 1;
  std::array<AdjustmentFractions, FractionSlots> slots{};
};

std::array<std::uint8_t, UserLayoutSize> encodeUserLayout(const UserLayout& u);
// nullopt for an image shorter than a layout file.
std::optional<UserLayout> decodeUserLayout(std::span<const std::uint8_t> image);

UserLayout userLayoutOf(const Workspace& ws);
// Layout numbers outside 2..12 become 1.
void applyUserLayout(Workspace& ws, const UserLayout& u);

// The names (without extension) of the layout files of the start directory, then of the
// configuration directory, each in directory order.
std::vector<std::u16string> listUserLayouts(const std::filesystem::path& startDir,
                                            const std::filesystem::path& configDir);
// Reads the named layout from the start directory, else the configuration directory.
std::optional<UserLayout> readUserLayout(std::u16string_view name, const std::filesystem::path& startDir,
                                         const std::filesystem::path& configDir);
// The file name for a layout name: cut at its first '.', extension ".KRL".
std::filesystem::path userLayoutPath(const std::filesystem::path& dir, std::u16string_view name);
bool writeUserLayout(const std::filesystem::path& path, const UserLayout& u);

}  // namespace korva::presentation
