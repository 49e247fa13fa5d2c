/*
 * Prints a table on as many sheets as its rows and columns need. The column width, measured from a
 * sample text, decides how many columns fit across the printable area, and tableColumnGroups cuts
 * the columns to match. For each page number one sheet per column group is printed with the same
 * rows, before the next page number goes on with the rows after them. The result is 0 on success,
 * -1 when no document or sheet could be had, or the code of the error shown.
 */
#include "korva/output/table_print.h"

#include <algorithm>

#include "korva/output/print.h"
#include "korva/text.h"

namespace korva::output {
namespace {

constexpr int kCodeCannotComplete = 37;
constexpr int kLabelPage = 9;  // "Page " among the file labels
constexpr std::u16string_view kColumnSample = u"ZZZZZZZZZZZ";

}  // namespace

TablePrintArea tablePrintArea(std::optional<Size> page) {
  Size s = page.value_or(Size{2000, 2000});
  if (s.cx <= 0 || s.cy <= 0) s = {2000, 2000};
  // Margins of 5 percent on all sides, with 5 percent more on the left for upright or square
  // sheets and on top for wide ones. A sheet of 2480 by 3508 gives left 124 + 124 = 248, top 175,
  // right 2356 and bottom 3332.
  TablePrintArea a{s.cx * 5 / 100, s.cy * 5 / 100, s.cx * 95 / 100, s.cy * 95 / 100};
  if (s.cx > s.cy) a.top += s.cy * 5 / 100;
  else a.left += s.cx * 5 / 100;
  return a;
}

// Each pair is a half-open range: 7 columns at 3 per page give (0,3), (3,6) and (6,7). With no
// columns the result is the single range (0,0), so printTable still prints a sheet.
std::vector<std::pair<int, int>> tableColumnGroups(int columnCount, int columnsPerPage) {
  std::vector<std::pair<int, int>> groups;
  const int step = std::max(1, columnsPerPage);
  for (int first = 0; first < columnCount || groups.empty(); first += step)
    groups.emplace_back(first, std::min(columnCount, first + step));
  return groups;
}

int printTable(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
               const tables::TableContent* table) {
  if (!table) {
    lang::showError(ui, language, messages, kCodeNothingToPrint);
    return kCodeNothingToPrint;
  }
  std::unique_ptr<PrintDocument> doc = ui.startPrint(PrintSetup::Fresh, kInformationJob);
  if (!doc) return -1;
  Canvas* canvas = doc->newPage();
  if (!canvas) return -1;
  const Size device = canvas->deviceSize();
  // About 12 points on a sheet of A4 (48 pixels at 300 dpi), whatever the printer's
  // resolution; fixed pitch keeps the digits of a column under each other.
  Font font;
  font.height = std::max(16, std::max(device.cx, device.cy) / 72);
  font.fixedPitch = true;
  canvas->setFont(font);
  const TablePrintArea a = tablePrintArea(device);
  const int columnWidth = std::max(1, canvas->textExtent(kColumnSample).cx);
  int rowHeight = canvas->textExtent(u"Z").cy;
  if (rowHeight <= 0) rowHeight = 48;
  const int columns = table->rows.columnCount;
  const auto groups = tableColumnGroups(columns, (a.right - a.left) / columnWidth);
  const std::u16string information =
      format(u"%s  %s", language.text(lang::Block::FileLabels, 0), table->dataName);
  const std::u16string pageWord(language.text(lang::Block::FileLabels, kLabelPage));
  const std::size_t rows = table->rows.rows();
  // A row that would reach 0.8 row heights above the bottom goes to the next page.
  const int lastRowTop = a.bottom - rowHeight - rowHeight * 8 / 10;

  auto cell = [&](int column, int group, int y, std::u16string_view text) {
    // Text is right-aligned, so x is the cell's right edge: column 4 of a group that starts at 3
    // ends two column widths from the left margin.
    const int right = a.left + columnWidth * (column - groups[static_cast<std::size_t>(group)].first + 1);
    canvas->setTextAlign(AlignRight | AlignTop);
    canvas->textOut({right, y}, text);
  };
  // One half of a page: its frame, headings and the rows from `first`; returns the row after it.
  auto half = [&](int pageNumber, int group, std::size_t first) {
    canvas->setFont(font);
    canvas->setTextColor({0, 0, 0});
    canvas->setBackground({255, 255, 255}, false);
    canvas->setTextAlign(AlignLeft | AlignTop);
    int y = a.top;
    canvas->textOut({a.left, y}, information);
    std::u16string label = pageWord + format(u"%d", pageNumber);
    if (group > 0) label += static_cast<char16_t>(u'a' + group - 1);
    label += u"   ";
    canvas->setTextAlign(AlignRight | AlignTop);
    canvas->textOut({a.right, y}, label);
    y += rowHeight;
    if (pageNumber == 1) {
      const std::u16string& title = table->description.title;
      canvas->setTextAlign(AlignLeft | AlignTop);
      canvas->textOut({a.left + (a.right - a.left - canvas->textExtent(title).cx) / 2, y}, title);
      y += rowHeight;
    }
    y += rowHeight / 2;
    const auto [from, to] = groups[static_cast<std::size_t>(group)];
    for (int c = from; c < to; ++c) cell(c, group, y, table->description.columns[static_cast<std::size_t>(c)].heading);
    y += rowHeight;
    std::size_t r = first;
    // At least one row per page, so a page too small for any still moves on.
    for (; r < rows && (r == first || y <= lastRowTop); ++r, y += rowHeight)
      for (int c = from; c < to; ++c) cell(c, group, y, tables::cellText(*table, r, c));
    return r;
  };

  std::size_t first = 0;
  int pageNumber = 1;
  bool firstPage = true;
  // Runs once even without rows, so an empty table still gives its headings.
  do {
    std::size_t next = first;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (!firstPage) {
        // Both lambdas hold canvas by reference, so they draw on the new sheet from here on.
        canvas = doc->newPage();
        if (!canvas) return -1;
      }
      firstPage = false;
      // Every group starts at the same row and uses the same heights, so each call returns the
      // same next row.
      next = half(pageNumber, static_cast<int>(g), first);
    }
    first = next;
    ++pageNumber;
  } while (first < rows);
  if (doc->finish()) return 0;
  lang::showError(ui, language, messages, kCodeCannotComplete);
  return kCodeCannotComplete;
}

}  // namespace korva::output
