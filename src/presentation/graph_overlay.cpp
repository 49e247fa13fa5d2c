// A second measurement drawn over the graph, and its shift along the x axis.
#include <charconv>
#include <cmath>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/graph_render.h"
#include "korva/presentation/kbf.h"
#include "korva/presentation/series_loading.h"
#include "korva/series/file_dialog.h"
#include "korva/series/series_reader.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {

constexpr int OverlayItself = 59, OverlayFormula = 60, OverlayInterval = 61, OverlayPresent = 62,
              OverlayMissing = 63, OverlaySmoothed = 64;

// ".MWF" or ".mwf" taken off the name.
std::u16string overlayName(const std::filesystem::path& file) {
  std::u16string name = fromUtf8(file.filename().string());
  // The name must be longer than the extension, so a file called just ".MWF" keeps its name. An
  // empty name would mean that there is no overlay. Mixed case such as ".Mwf" is not taken off.
  for (std::u16string_view ext : {u".MWF", u".mwf"})
    if (name.size() > ext.size() && name.ends_with(ext)) name.resize(name.size() - ext.size());
  return name;
}

// Blanks are dropped wherever they stand, so "1 5" reads as 15. Other characters outside ASCII
// become '?', which makes the parse fail.
std::optional<double> decimal(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text)
    if (c != u' ') ascii.push_back(c < 128 ? static_cast<char>(c) : '?');
  double v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  // The number must use up the whole text: "1,5" stops at the comma and is refused, as are
  // infinity and NaN.
  if (ascii.empty() || r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

// Works directly on the caller's shift and choice, and writes them only on OK. Choice 0 takes the
// typed value, choice 1 leaves the shift to the mouse.
class ShiftProcedure final : public DialogProcedure {
 public:
  ShiftProcedure(float& shift, int& choice) : shift_(shift), choice_(choice) {}
  void onInit(DialogContext& ctx) override {
    ctx.setChecked(ShiftInputValue, choice_ == 0);
    ctx.setChecked(ShiftUsingMouse, choice_ == 1);
    ctx.setText(ShiftValue, format(u"%1.6f", double(shift_)));
    ctx.setEnabled(ShiftValue, choice_ == 0);
  }
  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == ShiftInputValue || control == ShiftUsingMouse) {
      ctx.setEnabled(ShiftValue, control == ShiftInputValue);
    } else if (control == IdOk) {
      const int choice = ctx.isChecked(ShiftUsingMouse) ? 1 : 0;
      if (choice == 0) {
        std::u16string text = ctx.text(ShiftValue);
        if (text.size() > 80) text.resize(80);
        const auto v = decimal(text);
        if (!v) return;  // not a number: the dialog stays
        shift_ = static_cast<float>(*v);
      }
      // Set only after the value has passed, so a refused number leaves both shift and choice as
      // they were.
      choice_ = choice;
      ctx.end(IdOk);
    } else if (control == IdCancel) {
      ctx.end(IdCancel);
    }
  }

 private:
  float& shift_;
  int& choice_;
};

}  // namespace

const DialogTemplate& shiftDialogTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = ShiftDialogId;
    t.caption = u"Shift x- axis overlay";
    t.size = {230, 110};
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r) {
      t.controls.push_back({id, kind, std::move(label), r});
    };
    add(ShiftGroup, ControlKind::GroupBox, u"Definition of shifting by", {6, 4, 224, 46});
    add(ShiftInputValue, ControlKind::RadioButton, u"Input value", {14, 16, 120, 28});
    // Marks the control added last, so it must directly follow the first radio button.
    t.controls.back().groupStart = true;
    add(ShiftUsingMouse, ControlKind::RadioButton, u"Using mouse", {14, 30, 120, 42});
    add(ShiftValueLabel, ControlKind::Label, u"Value of x- shift:", {8, 56, 110, 68});
    add(ShiftValue, ControlKind::Edit, u"", {112, 54, 222, 68});
    add(IdOk, ControlKind::DefaultButton, u"OK", {100, 88, 156, 104});
    add(IdCancel, ControlKind::Button, u"Cancel", {166, 88, 222, 104});
    return t;
  }();
  return templ;
}

// Loads a second series into the active graph. The file is opened once just to compare its header
// with the graph, and loadSeries reads the records afterwards. Returns 0 on success.
int GraphInteraction::overlay() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w || hasOverlay(w->graph)) return error(OverlayPresent);
  if (w->graph.smoothed) return error(OverlaySmoothed);
  if (!env_.files || !env_.reader || !env_.description) return -1;
  series::FileChoiceEnv& files = *env_.files;
  const int chosen = files.standardDialogs ? series::selectFileStandard(files, 'M') : series::selectFile(files, 'M');
  if (chosen != 0) return -1;
  const std::filesystem::path file = files.files.dataFilePath;
  const std::u16string name = overlayName(file);
  GraphWindow& g = w->graph;
  // The name has no directory or extension, so a file of the same name from another directory is
  // refused too.
  if (name == g.dataFileName) return error(OverlayItself);
  if (const int rc = series::openSeries(*env_.reader, file); rc != 0) return error(rc);
  // Header and layout are copied because the reader is closed here and used again by loadSeries.
  const series::SeriesHeader header = env_.reader->header;
  const series::Layout layout = env_.reader->layout;
  series::closeSeries(*env_.reader);
  const bool micro = header.microseconds();
  // Both series must have the same scan interval in the same time unit; bit 0 of the header flags
  // stands for microseconds.
  if (header.scanInterval != g.scanInterval || micro != ((g.headerFlags & 1) != 0)) return error(OverlayInterval);
  // Kept aside because the curves belong to the graph, and put back right after loading, before a
  // failure can return.
  const std::array<std::u16string, GraphCurves> units = [&] {
    std::array<std::u16string, GraphCurves> u;
    for (int i = 0; i < GraphCurves; ++i) u[static_cast<std::size_t>(i)] = g.curves[i].unit;
    return u;
  }();
  int rc = loadSeries(g, *env_.reader, file, *env_.description,
                      {.overlay = true, .sorting = env_.options.sorting != 0, .oldFormatLetters = env_.oldFormatLetters});
  for (int i = 0; i < GraphCurves; ++i) g.curves[i].unit = units[static_cast<std::size_t>(i)];  // the graph's own
  if (rc == LoadBadFormula) return error(OverlayFormula);
  if (rc == LoadNothingRead) rc = 44;
  if (rc != 0) {
    // Code 44, nothing read, is reported but does not stop the command; other codes return here.
    error(rc);
    if (rc != 44) return rc;
  }
  g.overlayFormatLetter = header.originMark;
  g.overlayHeaderKind = layout != series::Layout::DosOldest && layout != series::Layout::Dos5 ? 1 : 0;
  ws_.undo->recordCommand(ws_, CmdOverlay);
  g.overlayFileName = name;
  // A shift left by an earlier overlay must not carry over.
  g.overlayShift = 0.0f;
  // Until the next drawing sets it again, shiftX refuses the mouse.
  g.drawn = false;
  invalidateActive();
  return 0;
}

int GraphInteraction::removeOverlay() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w || !hasOverlay(w->graph)) return error(OverlayMissing);
  ws_.undo->recordCommand(ws_, CmdRemoveOverlay);
  // Clearing the name is enough, since hasOverlay wants both a name and records. The records
  // themselves stay in the graph.
  w->graph.overlayFileName.clear();
  invalidateActive();
  return 0;
}

int GraphInteraction::shiftX() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w || !hasOverlay(w->graph)) return -1;
  ShiftProcedure procedure(w->graph.overlayShift, shiftChoice_);
  if (lang::runDialog(env_.ui, env_.language, shiftDialogTemplate(), procedure) != IdOk) return -1;
  // The dialog has already written the typed value into the graph, so only a redraw remains.
  if (shiftChoice_ == 0) {
    invalidateActive();
    return 0;
  }
  // The mouse shift needs the plot rectangle stored by the last drawing on the screen.
  if (!w->graph.drawn) return -1;
  const Rect& plot = w->graph.plot;
  moveX_ = {.on = true};
  moveX_.startX = moveX_.currentX = pointer_.x;
  confine(Rect{plot.left, plot.top, plot.right - 16, plot.bottom - 16});
  setCursor(CursorShape::MoveX);
  return 0;
}

// The first click fixes the start, the second applies the distance. With an axis from 0 to 10 on a
// plot 500 pixels wide, moving from 100 to 150 adds 10 * 50 / 500 = 1 to the shift. The shift adds
// up over repeated moves and is in the units of the axis scale.
void GraphInteraction::moveXClick(Point p) {
  if (!moveX_.clicked) {
    moveX_.clicked = true;
    moveX_.startX = moveX_.currentX = p.x;
    return;
  }
  moveX_.currentX = p.x;
  PresentationWindow* w = activeGraph();
  if (w && w->graph.plot.width() > 0) {
    const AxisScale& x = w->graph.xScale();
    w->graph.overlayShift += static_cast<float>(double(x.max - x.min) * (moveX_.currentX - moveX_.startX) /
                                                w->graph.plot.width());
  }
  // Ends the mode even when no graph is active, so that pointer and cursor are always released.
  moveXEnd();
  if (w) invalidateActive();
}

void GraphInteraction::moveXEnd() {
  moveX_ = {};
  confine(std::nullopt);
  setCursor(CursorShape::Arrow);
}

}  // namespace korva::presentation
