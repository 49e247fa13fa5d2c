// Table descriptions (TBF): a title and up to 12 columns of heading, formula and decimals.
// Written in the current 2024-byte layout; the three older 8-bit layouts are read, told
// apart by their size.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "korva/debug_log.h"
#include "korva/series/series_header.h"

namespace korva::tables {

inline constexpr int TableColumns = 12;
inline constexpr std::size_t TbfSize = 2024;
inline constexpr std::size_t TbfTitleUnits = 51, TbfHeadingUnits = 11, TbfFormulaUnits = 65;
inline constexpr std::uint8_t TbfVersionLetter = 'P';

struct TableColumn {
  std::u16string heading;   // at most 10 characters
  std::u16string formula;   // at most 40 characters; empty: the column is not in use
  std::uint16_t decimals = 0;
  bool operator==(const TableColumn&) const = default;
};

struct TableDescription {
  std::uint8_t formatLetter = 'W';
  std::uint8_t version = TbfVersionLetter;
  std::u16string title;
  std::array<TableColumn, TableColumns> columns{};
  // The last column in use plus one; columns before it without a formula show blank.
  int columnCount() const;
  bool operator==(const TableDescription&) const = default;
};

enum TbfMessage : int { TbfCannotOpen = 50, TbfUnknownSize = 51, TbfTooManyChannels = 124, TbfNewerVersion = 127 };

// The index of "Display as table" among the window titles of the language tables.
inline constexpr int TableDefaultTitle = 6;

// The description used when none is chosen: the time "t" in seconds and one column per
// channel in channel order. Returns 0, or 124 when the measurement has more channels than
// the 11 columns beside the time can show (the first 11 are taken).
int automaticTableDescription(TableDescription& d, const series::SeriesHeader& header, std::u16string_view title);

std::array<std::uint8_t, TbfSize> encodeTableDescription(const TableDescription& d);
// 0, 51 (a size of no layout) or 127 (a version above 'P'); `d` is untouched on failure.
// The layout decided is logged ("TBF: version WIN 3.0 ").
int decodeTableDescription(std::span<const std::uint8_t> bytes, TableDescription& d, DebugLog& log);
// The file: 0, 50 (cannot be read), 51, 127.
int readTableDescription(const std::filesystem::path& path, TableDescription& d, DebugLog& log);

// Whether every channel the formulas name is in the channel list of the measurement (the
// time "t" always is); false when the description cannot be read.
bool tableDescriptionFits(const TableDescription& d, std::u16string_view channelList, bool oldFormatLetters);
bool tableDescriptionFitsFile(const std::filesystem::path& tbf, std::u16string_view channelList, bool oldFormatLetters);

}  // namespace korva::tables
