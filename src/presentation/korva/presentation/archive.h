// Presentation archives: the whole workspace in one file. The current layout (KRW, version
// letter 0x60) is written and read; the older KRW layouts and the ARC archives, whose loaded
// values lie in side files, are read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "korva/presentation/workspace.h"

namespace korva::presentation {

inline constexpr std::size_t ArchiveHeaderSize = 76;
inline constexpr std::uint8_t ArchiveVersion = 0x60;

enum ArchiveMessage : int {
  ArchiveNotCreated = 1,
  ArchiveNotOpened = 71,
  ArchiveNameTooLong = 91,
  ArchiveWrongKind = 122,
  ArchiveTooNew = 127,
};

enum class ArchiveLayout { Current, Krw45, Krw30, Arc22, Arc20 };

// The layout the first bytes show; nullopt for a KRW of a newer version (letter above 0x60).
// An ARC file is known by its extension, the KRW layouts by their version letter.
std::optional<ArchiveLayout> archiveLayout(std::span<const std::uint8_t> head, bool arcFile);

// The current layout of the layout's windows; nothing when all of them are empty.
std::vector<std::uint8_t> encodeArchive(const Workspace& ws);

// The loaded values of an ARC archive's window (overlay: its overlay values); nullopt when
// the side file cannot be read.
using ArchiveSideFile = std::function<std::optional<std::vector<std::uint8_t>>(int window, bool overlay)>;
// The side file of window i: the archive's name with ".00i", or ".01i" for the overlay.
std::filesystem::path arcSideFile(const std::filesystem::path& archive, int window, bool overlay);

// Replaces the layout and the windows by the archive's: 0, ArchiveTooNew, or ArchiveNotOpened
// for no archive layout or a file that ends inside its records or notes (the windows read so
// far stay). Offsets that
// point outside the file leave that window without loaded values.
int decodeArchive(std::span<const std::uint8_t> bytes, bool arcFile, const ArchiveSideFile& sideFile, Workspace& ws);

}  // namespace korva::presentation
