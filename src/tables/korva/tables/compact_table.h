// The compact table: a short text table of chosen channels, every n-th record, written into
// the active window of the workspace and drawn there by the text renderer.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korva/dialog.h"
#include "korva/presentation/workspace.h"
#include "korva/series/series_reader.h"

namespace korva::tables {

inline constexpr int CompactTableDialog = 238;
inline constexpr int CompactTableLines = 39;  // the text ends after this many lines
namespace compact_dialog {
inline constexpr int EveryLabel = 4600, Every = 4601, Variables = 4602, Names = 4603, Units = 4604, Title = 4605,
                     Channel = 4610;  // one check box per channel, 24 of them
}  // namespace compact_dialog

enum CompactMessage : int { CompactTooWide = 27, CompactBadValue = 44, CompactBadStep = 164 };

struct CompactChannel {
  std::u16string designation;  // empty: no channel in this place
  std::u16string unit;
  std::u16string name;  // from the information file, at most 15 characters
};

// Kept while the program runs.
struct CompactTableSettings {
  int every = 10;
  bool variables = true, names = true, units = true, title = true;
  std::array<bool, series::kMaxChannels> selected{};
};

// The widest line in characters a window takes.
int compactLineLimit(int layout, int window);

// The channels of the open file with their units, and their names from the information
// file text (the channel-name keys as presentation::channelNameKeys gives them).
std::vector<CompactChannel> compactChannels(const series::SeriesReader& reader,
                                            const std::optional<std::u16string>& information,
                                            const std::vector<std::u16string>& keys);

// The width of a channel cell: 6, or the longest selected name + 1 when names are shown.
int compactCellWidth(const std::vector<CompactChannel>& channels, const CompactTableSettings& s);
// The characters of a line: the time, then a cell and a blank per selected channel.
int compactLineWidth(const std::vector<CompactChannel>& channels, const CompactTableSettings& s);

// The text of the open file from its first scan: title line, heading lines, an empty line
// after headings, then records 1, 1 + n, ..., each line ending CR LF, at most 39 lines.
// `stepMs` is the time between scans. 0, or 44 when a value could not be read (the lines
// before it are kept).
int compactTableText(series::SeriesReader& reader, const std::vector<CompactChannel>& channels,
                     const CompactTableSettings& s, double stepMs, std::u16string_view dataFileLabel,
                     std::u16string_view fileName, std::u16string& text);

// The time between scans in milliseconds of the open file.
double scanStepMs(const series::SeriesReader& reader);

// Draws kind 'C': on the screen as the text renderer draws a text; on a printer page each line
// gets an equal share of the window's height, in the smaller narrow font when the lines are
// wider than the window (less one character), so no line is wrapped apart from its columns.
void drawCompactTable(Canvas& canvas, const presentation::Workspace& ws, int window);
presentation::WindowRenderer compactTableRenderer();

const DialogTemplate& compactTableTemplate();

class CompactTableProcedure final : public DialogProcedure {
 public:
  // `error` shows a message; the dialog stays open.
  CompactTableProcedure(CompactTableSettings& settings, const std::vector<CompactChannel>& channels, int lineLimit,
                        std::function<void(int)> error)
      : s_(settings), channels_(channels), limit_(lineLimit), error_(std::move(error)) {}
  void onInit(DialogContext& ctx) override;
  void onCommand(DialogContext& ctx, int control, Notify notify) override;

 private:
  CompactTableSettings& s_;
  const std::vector<CompactChannel>& channels_;
  int limit_;
  std::function<void(int)> error_;
};

}  // namespace korva::tables
