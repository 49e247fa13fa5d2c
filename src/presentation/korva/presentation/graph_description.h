// Showing a measurement as a graph: the working description applied to a window, the
// values loaded and the scales computed; and the reverse, a shown graph as a description.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "korva/lang/language.h"
#include "korva/presentation/graph_options.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/manual_scaling.h"
#include "korva/presentation/presentation_window.h"
#include "korva/presentation/workspace.h"
#include "korva/series/file_dialog.h"
#include "korva/series/series_reader.h"

namespace korva::presentation {

struct GraphSources {
  series::SeriesReader& reader;
  const GraphOptions& options;
  const ManualScaling& manual;
  bool oldFormatLetters = false;
  const lang::Language& language;
  int scaleResult = 0;  // of the scales computed last: 36 when manual values could not be kept
};

// Fills the window's graph state from the description and the measurement, loads the values
// and computes the scales of zoom level 0. 0, or the error to show; 44 when nothing could be
// read. An error empties the window and clears its names. `beforeChange` runs just before
// the window changes (the undo snapshot), never when it stays as it was.
int showInWindow(PresentationWindow& window, GraphSources& sources, const std::filesystem::path& measurement,
                 std::u16string_view descriptionName, const GraphDescription& d, int curves,
                 const std::function<void()>& beforeChange = {});

// "Show -> KBF": the description of a shown graph (computed curves are written back as "B0").
GraphDescription descriptionOfGraph(const GraphWindow& w);

// What "Graphic" (F8) works with.
struct GraphCommandEnv {
  Workspace& ws;
  series::FileChoiceEnv& files;
  series::SeriesReader& reader;
  GraphDescription& working;
  const GraphOptions& options;
  const ManualScaling& manual;
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  DebugLog& log;
  bool oldFormatLetters = false;
  bool explorerAutoGraph = true;  // a preset file is shown with the automatic description
  bool openingArchive = false;
  // The manual scaling dialog of the "MAN" scaling on the axes of the graph about to be
  // shown: 0 or -1 (cancelled). None: no dialog.
  std::function<int(const GraphWindow& axes)> manualScalingDialog;
};

// Show graphic (F8), with an optional preset measurement file (command line, file groups).
// 0 shown, else the error shown or -1.
int showGraphic(GraphCommandEnv& env, const std::optional<std::filesystem::path>& preset);

// Description fits: the description file's formulas name only channels of the measurement.
bool descriptionFitsFile(const std::filesystem::path& kbf, series::SeriesReader& reader,
                         const std::filesystem::path& measurement, bool oldFormatLetters);

// MS-DOS packed date and time of a moment in UTC (as the file system stores it).
void packDosTime(std::time_t t, std::uint16_t& date, std::uint16_t& time);

}  // namespace korva::presentation
