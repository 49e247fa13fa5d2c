// "Parameters for manual Scaling": min and max of the x axis and of each curve.
#include <charconv>
#include <cmath>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/scales.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {

constexpr int ScalingInvalid = 35;
// Row 0 is the x axis and row n is curve n - 1, hence the row - 1 indexes below.
constexpr int Rows = 1 + GraphCurves;

// Blanks are dropped wherever they stand, so the padding written by number() reads back. Other
// characters outside ASCII become '?', which makes the parse fail instead of being cut down to
// some valid digit. The whole text must be consumed: "1,5" and "+2" are refused, as are "inf" and
// "nan".
std::optional<float> decimal(std::u16string_view text) {
  std::string ascii;
  for (char16_t c : text)
    if (c != u' ') ascii.push_back(c < 128 ? static_cast<char>(c) : '?');
  float v = 0;
  auto r = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v);
  if (ascii.empty() || r.ec != std::errc() || r.ptr != ascii.data() + ascii.size() || !std::isfinite(v))
    return std::nullopt;
  return v;
}

std::u16string number(double v) { return format(u"%-8.3f", v); }

// Borrows the graph and the manual limits, which must outlive the dialog. The manual limits are
// written only when OK finds each shown row valid.
class ScalingProcedure final : public DialogProcedure {
 public:
  ScalingProcedure(const GraphWindow& g, ManualScaling& manual, bool fromGraphic, std::function<void()> invalid)
      : g_(g), manual_(manual), fromGraphic_(fromGraphic), invalid_(std::move(invalid)) {}

  void onInit(DialogContext& ctx) override {
    // There are controls for GraphCurves curves only, so a larger count is capped here and in
    // onCommand alike.
    const int curves = std::min(g_.curveCount, GraphCurves);
    for (int row = 0; row < Rows; ++row) {
      const bool used = row <= curves;
      for (int base : {ScalingRowLabel, ScalingRowRange, ScalingRowMin, ScalingRowMax}) ctx.setVisible(base + row, used);
      if (!used) continue;
      const bool x = row == 0;
      ctx.setText(ScalingRowLabel + row, x ? g_.xLabel : g_.curves[row - 1].label);
      double lo, hi, min, max;
      // From the graphic, the fields show the stored manual limits next to the data range.
      // Otherwise they show the limits of the current zoom level next to those of level 0.
      if (fromGraphic_) {
        const ValueRange& r = x ? g_.xRange : g_.ranges[static_cast<std::size_t>(row - 1)];
        const AxisRange& m = x ? manual_.x : manual_.y[static_cast<std::size_t>(row - 1)];
        lo = r.min, hi = r.max, min = m.min, max = m.max;
      } else {
        // The x axis is taken from curve 0, where computeScales calculates it.
        const CurveScales& level0 = g_.scales[x ? 0 : row - 1][0];
        const CurveScales& now = g_.scales[x ? 0 : row - 1][g_.zoomLevel];
        const AxisScale& a0 = x ? level0.x : level0.y;
        const AxisScale& a = x ? now.x : now.y;
        // Scale limits are stored multiplied by their factor, so dividing restores data units: 3.5
        // with a factor of 0.000001 is shown as 3500000.
        lo = a0.min / a0.factor, hi = a0.max / a0.factor, min = a.min / a.factor, max = a.max / a.factor;
      }
      // Before the values are loaded there is no range to show.
      if (lo <= hi) ctx.setText(ScalingRowRange + row, u"(" + number(lo) + u"/" + number(hi) + u")");
      ctx.setText(ScalingRowMin + row, number(min));
      ctx.setText(ScalingRowMax + row, number(max));
    }
  }

  void onCommand(DialogContext& ctx, int control, Notify notify) override {
    if (notify != Notify::Clicked) return;
    if (control == IdCancel) {
      ctx.end(IdCancel);
      return;
    }
    if (control != IdOk) return;
    // Works on a copy, so a bad entry in a later row leaves the caller's limits untouched. Curves
    // without a visible row keep their old limits.
    ManualScaling read = manual_;
    const int curves = std::min(g_.curveCount, GraphCurves);
    for (int row = 0; row <= curves; ++row) {
      const auto min = decimal(ctx.text(ScalingRowMin + row));
      const auto max = decimal(ctx.text(ScalingRowMax + row));
      // Equal limits would leave an axis without extent. The comparison is made on floats, so two
      // different texts that round to the same float are refused too.
      if (!min || !max || *min == *max) {
        invalid_();
        return;  // the dialog stays
      }
      AxisRange& r = row == 0 ? read.x : read.y[static_cast<std::size_t>(row - 1)];
      r = {*min, *max};
    }
    manual_ = read;
    ctx.end(IdOk);
  }

 private:
  const GraphWindow& g_;
  ManualScaling& manual_;
  bool fromGraphic_;
  std::function<void()> invalid_;
};

}  // namespace

const DialogTemplate& scalingDialogTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = ScalingDialogId;
    t.caption = u"Parameters for manual Scaling";
    t.size = {330, 40 + Rows * 16};
    // Ids are a base plus the row, so the bases must lie at least Rows apart.
    for (int row = 0; row < Rows; ++row) {
      const int y = 6 + row * 16;
      t.controls.push_back({ScalingRowLabel + row, ControlKind::Label, u"", {6, y + 2, 100, y + 14}});
      t.controls.push_back({ScalingRowRange + row, ControlKind::Label, u"", {102, y + 2, 210, y + 14}});
      t.controls.push_back({ScalingRowMin + row, ControlKind::Edit, u"", {212, y, 266, y + 14}});
      t.controls.push_back({ScalingRowMax + row, ControlKind::Edit, u"", {270, y, 324, y + 14}});
    }
    // The buttons follow the last row and end at 26 + Rows * 16, which leaves 14 units below them
    // in the dialog height set above.
    const int y = 10 + Rows * 16;
    t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {200, y, 256, y + 16}});
    t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {266, y, 322, y + 16}});
    return t;
  }();
  return templ;
}

int runScalingDialog(UserInterface& ui, const lang::Language& language, const lang::MessageFile& messages,
                     const GraphWindow& g, ManualScaling& manual, bool fromGraphic) {
  // The callback captures the parameters by reference, which holds because the dialog finishes
  // before this function returns.
  ScalingProcedure procedure(g, manual, fromGraphic,
                             [&] { lang::showError(ui, language, messages, ScalingInvalid); });
  return lang::runDialog(ui, language, scalingDialogTemplate(), procedure) == IdOk ? 0 : -1;
}

// Returns -1 without touching the scales when a mode is active, no graph is active or the dialog
// is cancelled.
int GraphInteraction::scaling() {
  if (anyMode()) return -1;
  PresentationWindow* w = activeGraph();
  if (!w) return -1;
  GraphWindow& g = w->graph;
  if (runScalingDialog(env_.ui, env_.language, env_.messages, g, env_.manual, false) != 0) return -1;
  invalidateWindow(ws_, ws_.active);
  // Recorded while the window still has its old scales and notes; the calls below change both.
  ws_.undo->recordCommand(ws_, CmdScaling);
  // With recompute set, computeScales uses the manual limits even when automatic scaling is on or
  // the graph is zoomed.
  ScaleOptions o{.automatic = env_.options.scaling != 0, .fourDigits = env_.options.axisDigits != 0, .recompute = true};
  const int rc = computeScales(g, g.zoomLevel, o, env_.manual);
  // A mismatch is reported, but the new scales stay and the call still counts as done.
  if (rc == ScaleMismatch) error(ScaleMismatch);
  removeNotes(*w);
  invalidateWindow(ws_, ws_.active);
  return 0;
}

}  // namespace korva::presentation
