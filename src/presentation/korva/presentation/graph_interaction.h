// What the user does to a shown graph: zoom into a band and back, the measuring line of the
// spot values, scrolling, smoothing, overlaying a second measurement and shifting it, notes
// and the manual scaling. The operations change the active window's graph state and let it
// repaint; the modes take keys and mouse events in a fixed order through `key` and `mouse`.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "korva/canvas.h"
#include "korva/command_ids.h"
#include "korva/lang/language.h"
#include "korva/presentation/graph_options.h"
#include "korva/presentation/manual_scaling.h"
#include "korva/presentation/workspace.h"
#include "korva/user_interface.h"
#include "korva/window_host.h"

namespace korva::series {
struct FileChoiceEnv;
struct SeriesReader;
}  // namespace korva::series

namespace korva::presentation {

struct GraphDescription;

struct InteractionEnv {
  UserInterface& ui;
  const lang::Language& language;
  const lang::MessageFile& messages;
  const GraphOptions& options;
  ManualScaling& manual;
  // The overlay's file choice and loading; none: overlaying is refused.
  series::FileChoiceEnv* files = nullptr;
  series::SeriesReader* reader = nullptr;
  const GraphDescription* description = nullptr;
  bool oldFormatLetters = false;
};

struct SpotEntry {
  std::uint32_t record = 0;
  int lineX = 0;
  std::vector<float> values;  // x, then one value per curve, as stored
};

struct ZoomSelection {
  int stage = 0;  // 0 none, 1 waiting for the first corner, 2 band shown
  Rect band{};    // left, top and the size grown right and down
  Point lastAccepted{};
  Rect plot{};
  float cellWidth = 0, cellHeight = 0;
};

struct SpotMode {
  bool on = false;
  int window = 0;
  int lineX = 0;
  std::size_t record = 0;
  std::size_t firstVisible = 0;
  double x0 = 0, cell = 0, axisEnd = 0, valuePerPixel = 1, xFactor = 1;
  std::vector<SpotEntry> table;
  bool lineShown = false;
};

struct ScrollMode {
  bool on = false;
  int dx = 0, dy = 0;  // -1, 0 or +1 each
};

struct MoveXMode {
  bool on = false;
  bool clicked = false;
  int startX = 0, currentX = 0;
};

struct NoteMode {
  bool placing = false;
  int picked = -1;  // the note picked up for moving
  bool anchorPicked = false;
};

// Block averaging of a graph's values in groups of `k`; the x of a time axis is the group's first.
LoadedSeries smoothSeries(const LoadedSeries& s, int k, bool timeAxis);

// The spot table as text (UTF-16, CR LF lines) and the colour of each of its value columns.
struct SpotTable {
  std::u16string text;
  std::vector<std::uint8_t> columnColours;
};
SpotTable spotTableText(const GraphWindow& g, const std::vector<SpotEntry>& spots, bool useColours,
                        std::u16string_view dataCaption);

// The renderer of spot-value tables ('s' coloured by column, 'S' in black): the text of the
// window and, below a coloured table, the differences between consecutive spots.
WindowRenderer spotTableRenderer();

// The characters of one note's text the edit dialog takes.
inline constexpr std::size_t NoteTextLimit = 298;
// The units of the note text pool in use (each text with its terminator), but for note `except`.
std::size_t notePoolUsed(const PresentationWindow& w, int except = -1);
int noteCount(const PresentationWindow& w);
void removeNotes(PresentationWindow& w);
// Draws the notes of a graph window in `font`: the first 3 lines of each text, a thin line to
// the anchor. Returns the character cell the pointer's hit tests use.
Size drawNotes(Canvas& canvas, const PresentationWindow& w, const Rect& plot, const Font& font);
const DialogTemplate& noteDialogTemplate();

enum : int {
  ShiftDialogId = 216,
  ShiftGroup = 3701,
  ShiftInputValue = 3702,
  ShiftUsingMouse = 3703,
  ShiftValueLabel = 3704,
  ShiftValue = 3705,
  ScalingDialogId = 168,
  ScalingRowLabel = 3710,  // + row: the x axis, then the curves
  ScalingRowRange = 3730,
  ScalingRowMin = 3750,
  ScalingRowMax = 3770,
};
const DialogTemplate& shiftDialogTemplate();
const DialogTemplate& scalingDialogTemplate();

// The manual scaling dialog on a graph's axes. `fromGraphic`: the fields hold the manual
// values and the ranges the loaded ones (none before loading); else the current zoom level's and level 0's, all
// divided by their factors. 0 confirmed (the values are in `manual`), -1 cancelled.
int runScalingDialog(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
                     const GraphWindow& g, ManualScaling& manual, bool fromGraphic);

// The facts of a window, for checking a journey, each followed by "; ": "kind=G", "records=N", "zoom=N",
// "smoothed=0|1", "overlay=NAME", "shift=S", "marks=N", "x=MIN/MAX" (in the measurement's units),
// "notes=N", "note=X/Y" per note (fractions, 4 decimals);
// a text window's kind, then its text.
std::u16string windowSummary(const PresentationWindow& w);

class GraphInteraction {
 public:
  GraphInteraction(Workspace& ws, InteractionEnv env);

  // The commands: 0 when they acted, an error number shown, or -1 (nothing done).
  int zoom();
  int resetZoom();
  int spotValues();
  int scroll();
  int smooth();
  int overlay();
  int removeOverlay();
  int shiftX();
  int note();
  int scaling();

  // The view dispatch: true when a mode took the event.
  bool key(const KeyEvent& e);
  bool mouse(const MouseEvent& e);
  // A left press outside every mode on the active graph: picks up or drops a note.
  bool notePress(const MouseEvent& e);
  // A right click on a note of the active graph edits it.
  bool noteEdit(const MouseEvent& e);

  // Drawn over the windows: the zoom band, the spot line, box and taken spots.
  void paint(Canvas& canvas);

  bool anyMode() const;
  const ZoomSelection& zoomSelection() const { return zoom_; }
  const SpotMode& spotMode() const { return spot_; }
  const ScrollMode& scrollMode() const { return scroll_; }
  const MoveXMode& moveXMode() const { return moveX_; }
  const NoteMode& noteMode() const { return note_; }

 private:
  PresentationWindow* activeGraph();
  int error(int number);
  void invalidate(std::optional<Rect> area = std::nullopt);
  void invalidateActive();
  void movePointer(Point p);
  void confine(std::optional<Rect> area);
  void setCursor(CursorShape shape);
  Rect spotBox(Canvas* canvas) const;

  // zoom
  void zoomCorner(bool byMouse);
  void zoomTrack(Point p);
  void zoomFinish();
  void zoomCancel();
  void applyZoom(PresentationWindow& w);
  // spot
  void spotShow(std::size_t record);
  void spotStep(int direction);
  void spotGrid(bool forward);
  void spotTake();
  void spotEnd();
  void saveSpotTable(PresentationWindow& w);
  double spotX(std::size_t record) const;
  // scroll, move-X, notes
  void scrollTrack(Point p);
  void scrollStep();
  void scrollEnd();
  void moveXClick(Point p);
  void moveXEnd();
  void placeNote(Point p);
  bool editNoteText(std::u16string& text, const PresentationWindow& w, int except);
  void noteEnd();

  Workspace& ws_;
  InteractionEnv env_;
  Point pointer_{};
  bool swallowMove_ = false;
  ZoomSelection zoom_;
  SpotMode spot_;
  ScrollMode scroll_;
  MoveXMode moveX_;
  NoteMode note_;
  int shiftChoice_ = 0;  // the shift dialog's radio choice, kept between calls
  mutable Size boxSize_{};  // measured at the last paint
};

}  // namespace korva::presentation
