// The rows of the table window: every scan of a measurement file through the compiled
// formulas of a table description, filtered to a time window and averaged in groups when
// the filter is on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "korva/series/series_reader.h"
#include "korva/tables/table_description.h"
#include "korva/tables/table_options.h"

namespace korva::tables {

// One row is the time in ms followed by one value per column up to the column count.
struct TableRows {
  int columnCount = 0;
  std::vector<float> values;
  std::size_t stride() const { return static_cast<std::size_t>(columnCount) + 1; }
  std::size_t rows() const { return values.size() / stride(); }
  std::span<const float> row(std::size_t r) const { return {values.data() + r * stride(), stride()}; }
};

struct TableFilter {
  bool on = false;
  TableOptions options;
};

enum TableLoadMessage : int { TableBadFormula = 42, TableNoSpace = 43, TableBadValue = 44 };

struct TableLoadLimits {
  // What the row buffer may take; the program passes availableMemory().
  std::uint64_t memory = 0;
};

// LoadTable: 0, the open failure of the file, 42 (a formula does not compile), 43 (the rows
// need more memory than there is) or 44 (a value could not be read: the rows before it are
// kept). The file is read in the reader's chunk and closed on every path.
int loadTable(series::SeriesReader& reader, const std::filesystem::path& file, const TableDescription& d,
              const TableFilter& filter, bool oldFormatLetters, const TableLoadLimits& limits, TableRows& out);

}  // namespace korva::tables
