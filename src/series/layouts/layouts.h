// The older layouts, each normalised into the current-layout header. Internal to the reader.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korva/series/series_header.h"

namespace korva::series::layouts {

using Image = std::span<const std::uint8_t, kHeaderImageSize>;

// Oldest DOS layout. The slot list ends at the first slot whose letter byte is "."; a list
// without one within the 24 slots the reader holds, or an empty one, gives code 77.
int decodeOldest(Image image, std::size_t length, SeriesHeader& header);
inline std::uint64_t oldestDataOffset(int n) { return 4ull * n + 6; }
// The value of one oldest-layout slot: a signed mantissa over 10^decimals.
float oldestSlotValue(std::span<const std::uint8_t> slot);

// The fields DOS 5 and Windows 2 share: marks, first scan offset (as header length), date,
// scan count, internal mark, interval, channel count and the four comment lines.
SeriesHeader decodeOldGeneralPart(Image image);

// DOS 5.0/5.1: header length is the first scan offset; units are UnitTable texts.
SeriesHeader decodeDos5(Image image);
std::uint8_t dos5UnitNumber(Image image, int i);
inline constexpr std::size_t kDos5ChannelBase = 320, kDos5ChannelSize = 8;

SeriesHeader decodeWin2(Image image);
inline constexpr std::size_t kWin2ChannelBase = 320, kWin2ChannelSize = 24;

SeriesHeader decodeWin34(Image image);
// The version-4 header of a current-layout file: its general part copied from the image,
// version 0x40, the comment and units as 8-bit text.
std::vector<std::uint8_t> encodeVersion4(Image currentImage, const SeriesHeader& header);
inline constexpr std::uint16_t version4HeaderLength(int n) { return static_cast<std::uint16_t>(328 + 28 * n); }

// Four comment lines of 73 bytes, each followed by CR LF, cut at 291 characters.
std::u16string fourLineComment(Image image, std::size_t offset);

}  // namespace korva::series::layouts
