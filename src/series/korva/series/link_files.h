// Linking two measurement files of one series that hold different channels of the same
// scans: every scan of the new file is the scan of the first file followed by the second's.
#pragma once

#include <cstdint>
#include <filesystem>

#include "korva/series/series_header.h"
#include "korva/series/series_reader.h"

namespace korva::series {

inline constexpr int kCodeLinkRefused = 111;
inline constexpr int kCodeLinkMoreScans = 112;
inline constexpr int kCodeLinkTarget = 104;
inline constexpr int kCodeLinkStopped = 113;

struct LinkSource {
  std::filesystem::path path;
  SeriesHeader header;  // current layout, version mark 0x60
  std::uint64_t dataOffset = 0;
};

// Opens and checks one file. 0; a code of openSeries; 111 for the oldest DOS layout, a series
// identifier 0, a revision below 1, or individual scan rates (its scans are not full records).
int readLinkSource(SeriesReader& reader, const std::filesystem::path& path, LinkSource& source);

// 0 when the two can be linked; 111 for different series, the same file twice or unequal
// scan counts (`warning` is 112 when the first file has more scans: it is shown first);
// 77 when the channels together are more than 24.
int checkLinkPair(const LinkSource& first, const LinkSource& second, int& warning);

// Bits 0-5 of each number and flags byte renumbered so that every combination of letter,
// prefix and difference bit counts 1, 2, 3 ... in channel order.
void renumberChannels(SeriesHeader& header);

// The first file's header with the second file's channels appended and renumbered.
SeriesHeader joinedHeader(const LinkSource& first, const LinkSource& second);

// Writes the linked file (replacing one; never one of the two sources) beside the target,
// renamed into place when complete; the sources are read `chunk` bytes at a time. 0; 40
// when another holds the target; 104 when the target cannot be created; 113 with
// `notCopied` when the copy stopped early: sources shorter than the scan count leave a file
// of the scans copied (its header says so), a failed write leaves nothing and counts every
// scan.
inline constexpr std::size_t kLinkChunk = 1 << 16;
int writeLinkedSeries(const LinkSource& first, const LinkSource& second, const std::filesystem::path& target,
                      std::uint32_t& notCopied, std::size_t chunk = kLinkChunk);

}  // namespace korva::series
