/*
 * Shows the rows of a measurement file as a scrollable text table and handles the window's
 * commands. showTable picks the file and the description, load fills content_, and changed brings
 * title, scroll position and scroll bars into line before it asks for a repaint. reload repeats
 * the load with the same file and description. Painting does not load by itself: when the filter
 * options differ from those last used, it starts a timer whose handler reloads. host_ is null
 * while there is no window, and loaded_ tells whether content_ may be shown.
 */
#include "korva/tables/table_window.h"

#include <algorithm>

#include "korva/canvas.h"
#include "korva/files.h"
#include "korva/text.h"

namespace korva::tables {
namespace {

constexpr int kTitleIndex = 1;                          // WindowTitles: "KORVAmon - Tabular analysis"
constexpr int kFilterOffIndex = 14, kFilterOnIndex = 15;  // QuestionTexts
constexpr int kDataFileLabel = 0;                        // FileLabels: "Data file: "
constexpr int kCellBlanks = 25;

Font tableFont() {
  Font f;
  f.height = 16;
  f.weight = 400;
  f.fixedPitch = true;
  f.face = u"SYSTEM FONT";
  return f;
}

// Right-aligned in the cell of visible column v.
void cellOut(Canvas& canvas, const Rect& client, int v, int y, std::u16string_view text) {
  // The right edge is fixed and the start follows from the text width, so a text wider than its
  // cell runs to the left into the column before.
  const int right = client.left + TableCellWidth * (v + 1);
  canvas.textOut({right - canvas.textExtent(text).cx, y}, text);
}

}  // namespace

// Builds the number format for cellText: 3 decimals give "%10.3f", and 12 are cut to 8 and give
// "%10.8f".
std::u16string columnFormat(int decimals) {
  return format(u"%%10.%df", std::clamp(decimals, 0, 8));
}

// c must be an index into the description's columns, as it is used before the checks below. A
// column without a formula, or a cell outside the loaded rows or columns, gives a blank.
std::u16string cellText(const TableContent& t, std::size_t r, int c) {
  const TableColumn& column = t.description.columns[static_cast<std::size_t>(c)];
  if (column.formula.empty() || c >= t.rows.columnCount || r >= t.rows.rows()) return u" ";
  // The first element of a row belongs to no table column, so column c reads element c + 1.
  return format(columnFormat(column.decimals), static_cast<double>(t.rows.row(r)[static_cast<std::size_t>(c) + 1]));
}

std::u16string informationLine(const TableContent& t, const lang::Language& language) {
  std::u16string line = format(u"%s  %s", language.text(lang::Block::FileLabels, kDataFileLabel), t.dataName);
  if (t.formatLetter == 'X') line += u"(*)";
  return line;
}

// Works from its arguments alone, so painting and scrolling get the same limits for the same
// window size and table.
TableGeometry tableGeometry(Size client, std::size_t rows, int columnCount) {
  TableGeometry g;
  g.visibleColumns = std::max(0, client.cx / TableCellWidth);
  g.rows = rows;
  // A client area lower than 40 would give a negative count, which must not reach the unsigned
  // page size below.
  g.rowsPerPage = std::max(0, (client.cy - 40) / TableRowHeight);
  // The last row, the end mark and a blank row stay reachable: the range runs 3 rows past
  // a full page. A bar is offered whenever the rows do not fit, not only above 20 rows,
  // so that no row of a small window is out of reach.
  const std::size_t page = static_cast<std::size_t>(g.rowsPerPage);
  // Compared before subtracting, because the unsigned difference would wrap. With 30 rows and a
  // page of 20 the last first row is 13; with 10 rows it is 0 and there is no bar.
  g.maxFirstRow = rows + 3 > page ? rows + 3 - page : 0;
  g.verticalBar = g.maxFirstRow > 0;
  // With 7 columns of which 5 fit, the view can start at column 2 at most.
  g.maxFirstColumn = std::max(0, columnCount - g.visibleColumns);
  g.horizontalBar = columnCount > g.visibleColumns;
  return g;
}

// Headings are indexed by the column count of the rows, so the description must have at least that
// many columns.
void paintTable(Canvas& canvas, const Rect& client, const TableContent& t, std::size_t firstRow, int firstColumn,
                std::u16string_view information) {
  const Size size{client.width(), client.height()};
  const int columns = t.rows.columnCount;
  const TableGeometry g = tableGeometry(size, t.rows.rows(), columns);
  canvas.setFont(tableFont());
  canvas.setTextColor({0, 0, 0});
  canvas.setBackground({255, 255, 255}, true);
  canvas.setTextAlign(AlignLeft | AlignTop);
  const int L = client.left, T = client.top;

  const std::u16string& title = t.description.title;
  canvas.textOut({L + (size.cx - canvas.textExtent(title).cx) / 2, T + 1}, title);
  canvas.textOut({L + 5, T + 21}, information);
  // Near the right end fewer columns remain than fit: with 7 columns, 5 visible and a start at 4,
  // three are drawn. A start past the end gives none.
  const int shown = std::max(0, std::min(g.visibleColumns, columns - firstColumn));
  // Written on the opaque background, the blanks wipe what a cell showed before.
  const std::u16string blanks(kCellBlanks, u' ');
  for (int v = 0; v < shown; ++v) {
    const int c = firstColumn + v;
    canvas.textOut({L + TableCellWidth * v, T + 40}, blanks);
    cellOut(canvas, client, v, T + 40, t.description.columns[static_cast<std::size_t>(c)].heading);
  }
  const std::size_t rows = t.rows.rows();
  const std::size_t last = firstRow + static_cast<std::size_t>(g.rowsPerPage);
  // Goes one row past the page, so that a row cut off by the lower edge is drawn too. With
  // firstRow 0 and a page of 10, data rows 0 to 10 are drawn. Row 11 gets no data, but it does get
  // the end mark if the table has exactly 11 rows.
  for (std::size_t r = firstRow; r <= last + 1; ++r) {
    // Title, information line and headings take the height of the first three rows.
    const int y = T + TableRowHeight * static_cast<int>(r - firstRow + 3);
    if (r < rows) {
      if (r > last) break;
      for (int v = 0; v < shown; ++v) cellOut(canvas, client, v, y, cellText(t, r, firstColumn + v));
    } else {
      // The end mark after the last row, then blank rows.
      for (int v = 0; v < shown; ++v) {
        canvas.textOut({L + TableCellWidth * v, y}, blanks);
        if (v == 0 && r == rows) canvas.textOut({L, y}, TableEndMark);
      }
    }
  }
}

// Resets the table and the scroll position before the host receives this object, so a callback
// during opening finds no old rows. The filter switch is not reset and carries over to the next
// opening.
bool TableWindow::open(WindowHost& parent) {
  if (open_) return false;
  loaded_ = false;
  content_ = TableContent{};
  firstRow_ = 0;
  firstColumn_ = 0;
  host_ = parent.openWindow(request(parent.screenArea()), *this);
  if (!host_) return false;
  open_ = true;
  std::u16string ready;
  // The prompt holds the status text, a line break and the tool tip. The part before the break
  // goes to the status bar, or the whole prompt if there is no break.
  if (s_.language->lookupPrompt(CmdIdlePrompt, ready)) host_->setStatusText(ready.substr(0, ready.find(u'\n')));
  // The first display asks for the file as "Show table" does.
  host_->postCommand(CmdTableShow);
  return true;
}

WindowRequest TableWindow::request(const Rect& screenArea) const {
  WindowRequest r;
  r.title = title();
  // The window's own menu carries the Russian texts; other languages rewrite them.
  for (const auto& record : lang::childMenuTable(lang::Russian, 0)) {
    // Kind 0 ends the table. Of the other records only those of kind 2 become menu commands.
    if (record.kind == 0) break;
    if (record.kind == 2) r.menu.items.push_back({MenuItem::Kind::Command, std::u16string(record.text), record.command, {}});
  }
  // Must follow the loop, since it rewrites the items already in the menu.
  if (s_.language->effective() != lang::Russian) s_.language->rewriteChildMenu(r.menu, 0);
  // Takes the part after the line break, at most 80 characters. Without a break the whole prompt
  // is the tip, and an unknown command gives an empty one.
  auto tip = [this](std::uint32_t command) {
    std::u16string prompt;
    if (!s_.language->lookupPrompt(command, prompt)) return std::u16string();
    const auto nl = prompt.find(u'\n');
    return nl == std::u16string::npos ? prompt : prompt.substr(nl + 1, 80);
  };
  r.toolbar = {{CmdTableFilter, "view-filter", tip(CmdTableFilter)},
               {CmdTablePrint, "document-print", tip(CmdTablePrint)},
               {CmdTableShow, "x-office-spreadsheet", tip(CmdTableShow)},
               {CmdTableOptions, "preferences-system", tip(CmdTableOptions)}};
  r.statusBar = true;
  r.screenArea = screenArea;
  return r;
}

// The text depends on filterOn_, so the title has to be set again after each switch; changed does
// that.
std::u16string TableWindow::title() const {
  const lang::Language& l = *s_.language;
  return std::u16string(l.text(lang::Block::WindowTitles, kTitleIndex)) + u"  " +
         std::u16string(l.text(lang::Block::QuestionTexts, filterOn_ ? kFilterOnIndex : kFilterOffIndex));
}

// Without a loaded table the counts are 0, but the 3 extra rows can still give a scroll range.
// That is why changed tests loaded_ before it shows a bar.
TableGeometry TableWindow::geometry() const {
  const Size size = host_ ? host_->clientSize() : Size{};
  return tableGeometry(size, loaded_ ? content_.rows.rows() : 0, loaded_ ? content_.rows.columnCount : 0);
}

void TableWindow::showError(int number) const { lang::showError(*s_.ui, *s_.language, *s_.messages, number); }

int TableWindow::load() {
  TableFilter filter{filterOn_, *s_.options};
  // Noted before loading, as stale compares the current options with the ones used here.
  loadedWith_ = filter;
  TableLoadLimits limits{s_.memory ? s_.memory() : availableMemory()};
  s_.ui->setCursor(CursorShape::Wait);
  const int rc = loadTable(*s_.reader, measurement_, content_.description, filter, s_.oldFormatLetters, limits,
                           content_.rows);
  s_.ui->setCursor(CursorShape::Arrow);
  // TableBadValue counts as loaded: the caller reports it and still shows the rows. The mark is
  // taken from the reader's header after loadTable has run.
  if (rc == 0 || rc == TableBadValue) content_.formatLetter = s_.reader->header.originMark;
  return rc;
}

// Returns -1 when a choice is cancelled or its callback is not set. Up to the point where the
// description has been read, no member changes, so a cancelled choice or a bad description leaves
// the shown table as it is.
int TableWindow::showTable() {
  const auto file = s_.chooseMeasurement ? s_.chooseMeasurement() : std::nullopt;
  if (!file) return -1;
  const auto tbf = s_.chooseDescription ? s_.chooseDescription(*file) : std::nullopt;
  if (!tbf) return -1;
  TableDescription d;
  // An empty path stands for the automatic description of the chosen file.
  if (tbf->empty()) {
    const int rc = s_.automaticDescription ? s_.automaticDescription(*file, d) : TbfCannotOpen;
    if (rc != 0) {
      showError(rc);
      return rc;
    }
  } else if (const int rc = readTableDescription(*tbf, d, *s_.log); rc != 0) {
    showError(rc);
    return rc;
  }
  // From here on the former table is given up: if the load fails, loaded_ becomes false and the
  // window stays empty.
  measurement_ = *file;
  content_.description = std::move(d);
  std::u16string name = fromUtf8(file->filename().string());
  // Cuts the name at the extension, so "RUN.MWF" is shown as "RUN". The comparison is exact, and
  // ".Mwf" would stay.
  for (std::u16string_view ext : {u".MWF", u".mwf"})
    if (const auto at = name.find(ext); at != std::u16string::npos) name.resize(at);
  content_.dataName = name;
  const int rc = load();
  if (rc != 0) showError(rc);
  loaded_ = rc == 0 || rc == TableBadValue;
  firstRow_ = 0;
  firstColumn_ = 0;
  changed();
  return rc;
}

// The filter is applied while loading, so a loaded table has to be read again. Without one only
// the title changes.
void TableWindow::toggleFilter() {
  filterOn_ = !filterOn_;
  if (loaded_) reload();
  else changed();
}

// With the filter off, changed options do not matter. Switching the filter needs no test here,
// because toggleFilter reloads by itself.
bool TableWindow::stale() const { return loaded_ && filterOn_ && !(loadedWith_.options == *s_.options); }

// The same file and description again, from the first row and column.
void TableWindow::reload() {
  firstRow_ = 0;
  firstColumn_ = 0;
  const int rc = load();
  if (rc != 0) showError(rc);
  loaded_ = rc == 0 || rc == TableBadValue;
  changed();
}

void TableWindow::timer(int id) {
  if (id != TableRecomputeTimer) return;
  // Stopped first, so that one request gives one reload. The rows may have been reloaded since the
  // timer was set, hence the second test of stale.
  if (host_) host_->killTimer(TableRecomputeTimer);
  if (stale()) reload();
}

void TableWindow::changed() {
  if (!host_) return;
  host_->setTitle(title());
  const TableGeometry g = geometry();
  // A larger window or a shorter table lowers the limits: a first row of 30 falls back to 13 if
  // that is the new maximum.
  firstRow_ = std::min(firstRow_, g.maxFirstRow);
  firstColumn_ = std::min(firstColumn_, g.maxFirstColumn);
  // The scroll bar takes int, so larger row numbers are cut to its maximum instead of turning
  // negative.
  const int rowMax = static_cast<int>(std::min<std::size_t>(g.maxFirstRow, INT32_MAX));
  host_->setScrollBar(ScrollBar::Vertical, rowMax, static_cast<int>(std::min<std::size_t>(firstRow_, INT32_MAX)),
                      loaded_ && g.verticalBar);
  host_->setScrollBar(ScrollBar::Horizontal, g.maxFirstColumn, firstColumn_, loaded_ && g.horizontalBar);
  host_->invalidate();
}

// r is unsigned, so callers must keep it from going below 0 themselves: a wrapped value would be
// clamped to the last position.
void TableWindow::setFirstRow(std::size_t r) {
  r = std::min(r, geometry().maxFirstRow);
  if (r == firstRow_) return;
  firstRow_ = r;
  changed();
}

// Here a value below 0 is allowed, so callers may pass firstColumn_ - 1 without a test.
void TableWindow::setFirstColumn(int c) {
  c = std::clamp(c, 0, geometry().maxFirstColumn);
  if (c == firstColumn_) return;
  firstColumn_ = c;
  changed();
}

void TableWindow::paint(Canvas& canvas, const Rect& area) {
  // The layout follows the whole client area and not the part to be redrawn, which may be smaller.
  const Size size = host_ ? host_->clientSize() : canvas.deviceSize();
  canvas.fillRect(area, {255, 255, 255});
  if (!loaded_) return;
  // Settings changed elsewhere (the main menu's table options) reload the rows, after this
  // paint: a message of the load must not come from inside it.
  if (stale() && host_) host_->setTimer(TableRecomputeTimer, 0);
  paintTable(canvas, {0, 0, size.cx, size.cy}, content_, firstRow_, firstColumn_, informationLine(content_, *s_.language));
}

void TableWindow::key(const KeyEvent& k) {
  if (!loaded_) return;
  const TableGeometry g = geometry();
  const std::size_t page = static_cast<std::size_t>(g.rowsPerPage);
  switch (k.key) {
    case Key::Up: if (firstRow_ > 0) setFirstRow(firstRow_ - 1); break;
    case Key::Down:
    case Key::PageDown: setFirstRow(firstRow_ + 1); break;
    // Tested before subtracting: from row 5 with a page of 20 it goes to row 0.
    case Key::PageUp: setFirstRow(firstRow_ > page ? firstRow_ - page : 0); break;
    case Key::Left: setFirstColumn(firstColumn_ - 1); break;
    case Key::Right: setFirstColumn(firstColumn_ + 1); break;
    case Key::Home:
    case Key::End: if (host_) host_->invalidate(); break;
    default: break;
  }
}

// The size decides how many rows and columns fit, so limits and bars are worked out anew.
void TableWindow::resized(Size) { changed(); }

void TableWindow::scrolled(ScrollBar bar, ScrollAction action, int position) {
  if (!loaded_) return;
  const TableGeometry g = geometry();
  if (bar == ScrollBar::Vertical) {
    const std::size_t page = static_cast<std::size_t>(g.rowsPerPage);
    switch (action) {
      case ScrollAction::LineUp: if (firstRow_ > 0) setFirstRow(firstRow_ - 1); break;
      case ScrollAction::LineDown: setFirstRow(firstRow_ + 1); break;
      case ScrollAction::PageUp: setFirstRow(firstRow_ > page ? firstRow_ - page : 0); break;
      case ScrollAction::PageDown: setFirstRow(firstRow_ + page); break;
      case ScrollAction::Track:
      case ScrollAction::Release:
        // A negative position becomes 0 before the cast, which would otherwise turn it into a huge
        // row number.
        if (g.maxFirstRow != 0) setFirstRow(static_cast<std::size_t>(std::max(0, position)));
        break;
    }
    return;
  }
  switch (action) {
    case ScrollAction::LineUp: setFirstColumn(firstColumn_ - 1); break;
    case ScrollAction::LineDown: setFirstColumn(firstColumn_ + 1); break;
    case ScrollAction::Track:
    case ScrollAction::Release: setFirstColumn(position); break;
    default: break;  // page steps do nothing
  }
}

// host_ is cleared before close, so that anything called back from there finds the window already
// gone. The local copy keeps the pointer for the call.
void TableWindow::finish() {
  open_ = false;
  WindowHost* host = host_;
  host_ = nullptr;
  if (host) host->close();
}

// For a window that the host has closed: the pointer is dropped and close is not called again.
void TableWindow::closed() {
  open_ = false;
  host_ = nullptr;
}

// True means that the command belongs to this window, even if the user cancelled or a load failed.
// The code of showTable can be dropped because it has already shown its errors.
bool TableWindow::command(int command) {
  switch (command) {
    case CmdTableFinish: finish(); return true;
    case CmdTableFilter: toggleFilter(); return true;
    case CmdTableShow: showTable(); return true;
    case CmdTablePrint:
      // A null pointer tells the print callback that no table is loaded.
      if (s_.print) s_.print(loaded_ ? &content_ : nullptr);
      return true;
    case CmdTableOptions:
      if (s_.optionsDialog) s_.optionsDialog();
      // Changed settings of a filter in use take effect at once.
      if (stale()) reload();
      return true;
    case CmdTableHelp: s_.ui->showHelp(s_.language->effective(), TableHelpContext); return true;
    default: return false;
  }
}

}  // namespace korva::tables
