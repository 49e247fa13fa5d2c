// Printing the table window's table: the rows on as many pages as they need, each page
// printed twice ("Page 1", "Page 1a") when the columns do not fit its width.
#pragma once

#include <optional>
#include <vector>

#include "korva/canvas.h"
#include "korva/lang/language.h"
#include "korva/tables/table_window.h"
#include "korva/user_interface.h"

namespace korva::output {

// Where the table goes on a page of the given size (2000 x 2000 when the printer does not
// tell): 5 % to 95 % of each side, 5 % more at the top of a landscape page and at the left
// of a portrait one.
struct TablePrintArea {
  int left = 0, top = 0, right = 0, bottom = 0;
};
TablePrintArea tablePrintArea(std::optional<Size> page);

// The column groups of a page: the leading columns, then the rest ("a").
std::vector<std::pair<int, int>> tableColumnGroups(int columnCount, int columnsPerPage);

// The table on pages of the print setup chosen now: 0 printed, 88 (shown) without a table,
// -1 cancelled or no printer, 37 (shown) when the job could not be completed.
int printTable(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
               const tables::TableContent* table);

}  // namespace korva::output
