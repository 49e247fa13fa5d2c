// The table window: a window of its own beside the main window with its menu ("&Finish",
// "Fil&ter", "&Show table", "&Print", "&Options", "&Help"), toolbar and status bar, showing
// the rows of a measurement file as the columns of a table description.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "korva/command_ids.h"
#include "korva/debug_log.h"
#include "korva/lang/language.h"
#include "korva/series/series_reader.h"
#include "korva/tables/table_description.h"
#include "korva/tables/table_load.h"
#include "korva/user_interface.h"
#include "korva/window_host.h"

namespace korva::tables {

inline constexpr int TableHelpContext = 505;
inline constexpr int TableBeepsWhenOpen = 20;
inline constexpr int TableCellWidth = 100;   // pixels per column on the screen
inline constexpr int TableRowHeight = 20;
// The timer that reloads the rows after the filter settings were changed from the main menu.
inline constexpr int TableRecomputeTimer = 1;

// What a loaded table shows.
struct TableContent {
  TableDescription description;
  TableRows rows;
  std::u16string dataName;       // the measurement's name without ".MWF"
  std::uint8_t formatLetter = 'W';  // 'X': imported from text, marked "(*)"
};

// "%10.3f" for 3 decimals (at most 8).
std::u16string columnFormat(int decimals);
// The text of column c of row r: the value in the column's format, a blank for a column
// without a formula.
std::u16string cellText(const TableContent& table, std::size_t r, int c);
// "Data file: " and the name, "(*)" for a measurement imported from text.
std::u16string informationLine(const TableContent& table, const lang::Language& language);
inline constexpr std::u16string_view TableEndMark = u"     ==end==";

// The geometry of the screen table in a client area.
struct TableGeometry {
  int visibleColumns = 0;
  std::size_t rows = 0;
  int rowsPerPage = 0;
  std::size_t maxFirstRow = 0;
  int maxFirstColumn = 0;
  bool verticalBar = false, horizontalBar = false;
};
TableGeometry tableGeometry(Size client, std::size_t rows, int columnCount);

// Draws the table from (firstRow, firstColumn) into the client rectangle, with the
// information line below the title.
void paintTable(Canvas& canvas, const Rect& client, const TableContent& table, std::size_t firstRow, int firstColumn,
                std::u16string_view information);

// What the window needs from the program around it.
struct TableWindowServices {
  UserInterface* ui = nullptr;
  const lang::Language* language = nullptr;
  const lang::MessageFile* messages = nullptr;
  DebugLog* log = nullptr;
  series::SeriesReader* reader = nullptr;
  const TableOptions* options = nullptr;  // the filter settings of the run
  bool oldFormatLetters = false;
  // What the row buffer may take (availableMemory() in the program).
  std::function<std::uint64_t()> memory;
  // The measurement file chosen; nullopt when cancelled (or refused with its message).
  std::function<std::optional<std::filesystem::path>()> chooseMeasurement;
  // The description chosen for the measurement: nullopt cancelled, an empty path the
  // automatic description.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& measurement)> chooseDescription;
  // The automatic description of the measurement: 0, or a message number (shown by the window).
  std::function<int(const std::filesystem::path& measurement, TableDescription& d)> automaticDescription;
  // The filter dialog.
  std::function<void()> optionsDialog;
  // Prints the table (null: none loaded).
  std::function<void(const TableContent* table)> print;
};

class TableWindow : public View {
 public:
  explicit TableWindow(TableWindowServices services) : s_(std::move(services)) {}

  bool isOpen() const { return open_; }
  // ShowTable: opens the window beside `parent` and posts the first "Show table". False when
  // the shell has no windows to open.
  bool open(WindowHost& parent);
  // The menu, toolbar and title the window opens with, in the current language.
  WindowRequest request(const Rect& screenArea) const;

  bool loaded() const { return loaded_; }
  bool filterOn() const { return filterOn_; }
  const TableContent& content() const { return content_; }
  std::size_t firstRow() const { return firstRow_; }
  int firstColumn() const { return firstColumn_; }
  TableGeometry geometry() const;
  std::u16string title() const;
  WindowHost* host() const { return host_; }

  // Show table: file, description, load. 0, -1 cancelled, or the message shown.
  int showTable();
  void toggleFilter();

  void paint(Canvas& canvas, const Rect& area) override;
  void key(const KeyEvent& key) override;
  void resized(Size) override;
  bool command(int command) override;
  void scrolled(ScrollBar bar, ScrollAction action, int position) override;
  void timer(int timer) override;
  void closed() override;

 private:
  int load();
  // The filter settings differ from those of the rows shown, while the filter is on.
  bool stale() const;
  void reload();
  void showError(int number) const;
  void changed();  // repaint and move the bars
  void setFirstRow(std::size_t r);
  void setFirstColumn(int c);
  void finish();

  TableWindowServices s_;
  WindowHost* host_ = nullptr;
  bool open_ = false;
  bool loaded_ = false;
  bool filterOn_ = false;
  TableContent content_;
  std::filesystem::path measurement_;
  TableFilter loadedWith_;
  std::size_t firstRow_ = 0;
  int firstColumn_ = 0;
};

}  // namespace korva::tables
