/*
 * Counts how often series values fall into equal classes and draws the counts as grouped bars,
 * with dialogs for the parameters. classBounds and countClasses produce fine classes per variable,
 * and storeHistogram packs them with limits, colours and axis range into a presentation window.
 * drawHistogram reads everything back through histogramOf, so the two functions must agree on
 * which window field holds what. The counts are kept in the fine classes and merged into the
 * chosen number of ranges at drawing time, so another number of ranges needs no new counting.
 */
#include "korva/tables/histogram.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "korva/le.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::tables {

using presentation::PresentationWindow;

namespace {

// These are the choices behind the radio buttons, matched by position. They all divide the 60
// classes evenly, giving 12, 6, 3 or 2 classes per range.
constexpr int RangeChoices[] = {5, 10, 20, 30};
constexpr Color Black{0, 0, 0};

Color colourOf(int index) {
  const auto& colours = presentation::CurveColours;
  return index >= 0 && static_cast<std::size_t>(index) < colours.size() ? colours[static_cast<std::size_t>(index)]
                                                                         : Black;
}

// Other characters become '?' instead of being dropped, so that number refuses the text and does
// not read the digits around them as one value.
std::string ascii(std::u16string_view text) {
  std::string s;
  for (char16_t c : text) s.push_back(c < 128 ? static_cast<char>(c) : '?');
  while (!s.empty() && s.front() == ' ') s.erase(0, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The whole trimmed text must be a number that fits T; "12a", empty text and a value out of range
// give nullopt. from_chars ignores the locale, so the decimal sign is a point, and it takes a
// leading minus but no plus.
template <typename T>
std::optional<T> number(std::u16string_view text) {
  const std::string s = ascii(text);
  T v{};
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

}  // namespace

ClassBounds classBounds(float lower, float upper) {
  // Two zeros stand for limits not set yet and become 0 to 100. The dialog uses this as well to
  // fill its edit fields.
  if (lower == 0 && upper == 0) upper = 100;
  ClassBounds b;
  // Both ends are stored as given, not calculated, so rounding cannot shut out a value equal to a
  // limit. Limits 0 and 120 give bounds 0, 2, 4 up to 120.
  b[0] = lower;
  b[HistogramClasses] = upper;
  for (int i = 1; i < HistogramClasses; ++i) b[i] = lower + i * (upper - lower) / HistogramClasses;
  return b;
}

// The bounds must ascend. Returns -1 for a value outside them.
int classOf(const ClassBounds& b, float v) {
  // Written as a negated range test so that NaN, which fails both comparisons, is left out too.
  if (!(v >= b[0] && v <= b[HistogramClasses])) return -1;
  // The first bound above v, among b1..b59; the class is the one before it.
  const auto above = std::upper_bound(b.begin() + 1, b.begin() + HistogramClasses, v);
  return static_cast<int>(above - b.begin()) - 1;
}

// The result holds one block of HistogramClasses counts per entry of columns, in that order.
// bounds needs an entry for each column.
std::vector<float> countClasses(const presentation::LoadedSeries& s, const std::vector<int>& columns,
                                const std::vector<ClassBounds>& bounds) {
  std::vector<float> counts(columns.size() * HistogramClasses, 0.0f);
  // Values are stored record by record, with one more value per record than there are curves.
  const std::size_t stride = static_cast<std::size_t>(s.curves) + 1;
  const std::size_t records = s.records();
  for (std::size_t k = 0; k < columns.size(); ++k) {
    const std::size_t column = static_cast<std::size_t>(columns[k]);
    // A column that does not exist keeps its zeros, so the later blocks stay in place. A negative
    // index turns into a huge one in the cast and ends here too.
    if (column >= stride) continue;
    float* target = counts.data() + k * HistogramClasses;
    for (std::size_t r = 0; r < records; ++r) {
      const int c = classOf(bounds[k], s.values[r * stride + column]);
      if (c >= 0) target[c] += 1;
    }
  }
  return counts;
}

// Uses fields of a graph window for other content: the y scale of curve k holds the limits of
// variable k, the x scale of curve 0 holds the count axis, and gridLines the number of ranges.
// histogramOf must mirror any change here.
void storeHistogram(PresentationWindow& w, const HistogramData& h) {
  w.clear();
  w.notes = {};
  presentation::GraphWindow g;
  g.curveCount = static_cast<int>(std::min<std::size_t>(h.variables.size(), HistogramVariables));
  for (int k = 0; k < g.curveCount; ++k) {
    const auto& v = h.variables[static_cast<std::size_t>(k)];
    g.curves[k].label = v.designation;
    g.curves[k].colour = static_cast<std::uint8_t>(v.colour);
    g.scales[k][0].y.min = v.lower;
    g.scales[k][0].y.max = v.upper;
  }
  g.scales[0][0].x.min = static_cast<float>(h.yMin);
  g.scales[0][0].x.max = static_cast<float>(h.yMax);
  g.gridLines = static_cast<std::uint8_t>(h.ranges);
  g.dataFileName = h.fileName;
  g.formatLetter = h.formatLetter;
  g.fileDate = h.date;
  g.fileTime = h.time;
  w.graph = std::move(g);
  // The counts go in as 4-byte floats, one variable block after the other.
  w.primary.resize(h.counts.size() * 4);
  for (std::size_t i = 0; i < h.counts.size(); ++i) le::putF32(w.primary, 4 * i, h.counts[i]);
  w.kind = presentation::WindowKind::Histogram;
}

// Rebuilds the data from the window. The curve index of a variable is not stored, so just its
// label, limits and colour come back.
HistogramData histogramOf(const PresentationWindow& w) {
  const presentation::GraphWindow& g = w.graph;
  HistogramData h;
  h.ranges = g.gridLines;
  h.yMin = std::lround(g.scales[0][0].x.min);
  h.yMax = std::lround(g.scales[0][0].x.max);
  for (int k = 0; k < std::min(g.curveCount, HistogramVariables); ++k)
    h.variables.push_back({g.curves[k].label, g.scales[k][0].y.min, g.scales[k][0].y.max, g.curves[k].colour});
  h.counts.assign(h.variables.size() * HistogramClasses, 0.0f);
  // Stops at the end of the stored bytes; counts beyond it stay zero.
  for (std::size_t i = 0; i < h.counts.size() && 4 * i + 4 <= w.primary.size(); ++i)
    h.counts[i] = le::f32(w.primary, 4 * i);
  h.fileName = g.dataFileName;
  h.formatLetter = g.formatLetter;
  h.date = g.fileDate;
  h.time = g.fileTime;
  return h;
}

// Returns the plot area in canvas coordinates, or an empty Rect if there is no variable or no room
// for the ranges.
Rect drawHistogram(Canvas& canvas, const PresentationWindow& w, Rect r, const HistogramPaint& paint) {
  const HistogramData h = histogramOf(w);
  const int L = r.left, T = r.top, R = r.right, B = r.bottom;
  Font f;
  f.face = u"SYSTEM FONT";
  f.height = (R - L) / 50;
  f.weight = 700;
  f.fixedPitch = true;
  canvas.setFont(f);
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setBackground({255, 255, 255}, false);
  const Size one = canvas.textExtent(u"1");
  const int c = one.cx, ch = one.cy, t = c / 3 + 2;
  const std::u16string yMaxText = format(u"%ld", static_cast<long long>(h.yMax));
  const Size yMaxSize = canvas.textExtent(yMaxText);
  const int n = static_cast<int>(yMaxText.size());
  const int v = static_cast<int>(h.variables.size());

  int x0 = L + yMaxSize.cx + 2 * c;
  const int y1 = static_cast<int>(std::trunc(T + 2.2 * ch));
  int x1 = R - 7 * c;
  // Leaves room below the plot for one line of axis labels per variable, plus two lines for the
  // tick marks and the file information.
  int y0 = B - (v + 2) * ch - 1;
  if (paint.layout <= 3) y0 -= static_cast<int>(std::trunc(0.5 * ch));
  // Plot sides in multiples of 10 pixels, so the ten y ticks fall on whole pixels.
  auto roundTen = [](int from, int& to) {
    // The double modulo gives 0 to 9 even for a negative distance. A rest of 7 or more rounds up,
    // less rounds down: 247 becomes 250, 246 becomes 240.
    const int rest = ((to - from) % 10 + 10) % 10;
    to += rest > 6 ? 10 - rest : -rest;
  };
  roundTen(x0, x1);
  roundTen(y1, y0);

  const int ranges = std::max(1, h.ranges);
  const int rw = (x1 - x0) / ranges;
  canvas.setPen({PenStyle::Solid, 1, Black});
  // Without this exit, a range width of zero would keep the tick loop below from ending, and no
  // variables would mean a division by zero. A cross marks the empty window.
  if (rw <= 0 || v == 0) {
    canvas.moveTo({L, T});
    canvas.lineTo({R, B});
    canvas.moveTo({R, T});
    canvas.lineTo({L, B});
    return {};
  }
  // Cuts the axis to whole ranges of equal pixel width: 500 pixels with 30 ranges give 16 each,
  // and the axis ends at 480.
  x1 = x0 + ranges * rw;
  // The bars of all variables share a range side by side, with one pixel between them. Three
  // variables in 50 pixels get bars 15 wide, at offsets 0, 16 and 32.
  const int bw = rw / v - 1;
  const int fifth = (x1 - x0) / 5;

  canvas.moveTo({x0, y1});
  canvas.lineTo({x0, y0});
  canvas.lineTo({x1, y0});
  for (int x = x0; x <= x1; x += rw) {
    canvas.moveTo({x, y0});
    canvas.lineTo({x, y0 + t});
  }
  // Longer ticks mark the six places where the labels stand. With 5 ranges they would coincide
  // with the range ticks and are left out.
  if (fifth != rw && fifth > 0)
    for (int j = 0; j <= 5; ++j) {
      canvas.moveTo({x0 + j * fifth, y0});
      canvas.lineTo({x0 + j * fifth, y0 + static_cast<int>(std::trunc(1.5 * t))});
    }
  const int d = (y0 - y1) / 10;
  // The test on d also protects the loop, which would not advance with a step of zero.
  if (d > 0)
    for (int y = y1; y < y0; y += d) {
      canvas.moveTo({x0 - t, y});
      canvas.lineTo({x0, y});
    }

  // Every variable has its own scale, so each gets its own row of labels in its colour, with the
  // designation to the right of the axis.
  for (int k = 0; k < v; ++k) {
    const auto& var = h.variables[static_cast<std::size_t>(k)];
    canvas.setTextColor(colourOf(var.colour));
    const int top = y0 + static_cast<int>(std::trunc((k + 0.5) * ch));
    for (int j = 0; j <= 5; ++j) {
      const std::u16string label = format(u"%1.3f", static_cast<double>(var.lower + j * (var.upper - var.lower) / 5));
      // Centres the label on its tick, counting on c as the width of every character in the
      // fixed-pitch font.
      canvas.textOut({x0 + j * fifth - c * static_cast<int>(label.size()) / 2, top}, label);
    }
    canvas.textOut({x1 + 4 * c, top}, var.designation);
  }

  canvas.setTextColor(colourOf(0));
  for (int i = 0; i <= 5; ++i) {
    const long long value = static_cast<long long>(std::trunc(h.yMin + i * static_cast<double>(h.yMax - h.yMin) / 5));
    // Pads the number to the length of the yMax text, so shorter values line up on the right.
    canvas.textOut({L + c, y0 - yMaxSize.cy / 2 - i * ((y0 - y1) / 5)}, format(u"%*lld", n, value));
  }

  std::u16string info = h.fileName;
  if (h.formatLetter == 'X') info += u"(*)";
  if (paint.date) {
    // Date and time are packed in the DOS format: day, month and years since 1980 in one word,
    // hours, minutes and seconds in the other. A time word of 26784 reads 13:05.
    info += format(u" %d.%d.%d", h.date & 31, (h.date >> 5) & 15, (h.date >> 9) + 1980);
    info += format(u" %d:%02d", h.time >> 11, (h.time >> 5) & 63);
  }
  while (!info.empty() && canvas.textExtent(info).cx >= R - c - L) info.pop_back();
  canvas.textOut({L + c, static_cast<int>(std::trunc(B - 1.3 * ch))}, info);

  // Pixels per count. This needs yMin below yMax, which the dialog's onCommand enforces.
  const double factor = static_cast<double>(y0 - y1) / static_cast<double>(h.yMax - h.yMin);
  const int perRange = HistogramClasses / ranges;
  for (int k = 0; k < v; ++k) {
    canvas.setBrush({false, colourOf(h.variables[static_cast<std::size_t>(k)].colour)});
    for (int rg = 0; rg < ranges; ++rg) {
      float s = 0;
      // Adds up the fine classes of one range. With 10 ranges, range 2 of variable 1 takes counts
      // 72 to 77.
      for (int cl = 0; cl < perRange; ++cl) s += h.counts[static_cast<std::size_t>(k * HistogramClasses + rg * perRange + cl)];
      // A sum that does not exceed yMin has no height above the axis, so no bar is drawn.
      if (!(s > h.yMin)) continue;
      const bool cut = s > h.yMax;
      if (cut) s = static_cast<float>(h.yMax);
      const int top = static_cast<int>(std::trunc(y0 - (s - h.yMin) * factor));
      const int x = x0 + rg * rw + k * (bw + 1);
      canvas.rectangle({x, top, x + bw, y0});
      // A bar cut off at yMax gets a pointed roof, to show that the real count is higher.
      if (cut) {
        canvas.moveTo({x, top});
        canvas.lineTo({x + bw / 2, top - f.height / 2});
        canvas.lineTo({x + bw, top});
      }
    }
  }
  canvas.setTextColor(Black);
  return {x0, y1, x1, y0};
}

// --- dialogs ------------------------------------------------------------------------------

namespace {

// Offsets added to HistogramLabelFirst, which give each fixed label its own control id.
enum Label : int { RangesLabel, ScaleLabel, MinimumLabel, MaximumLabel, CurveLabel, LowerLabel, UpperLabel, ColourLabel };

void addScaleControls(DialogTemplate& t) {
  t.controls.push_back({HistogramLabelFirst + RangesLabel, ControlKind::Label, u"Number ranges", {8, 8, 90, 20}});
  for (int i = 0; i < 4; ++i) {
    ControlTemplate radio{RangeRadioFirst + i, ControlKind::RadioButton, format(u"%d", RangeChoices[i]),
                          {95 + 40 * i, 8, 130 + 40 * i, 20}};
    // Marks the first button alone as the start, so the four form one group.
    radio.groupStart = i == 0;
    t.controls.push_back(radio);
  }
  t.controls.push_back({HistogramLabelFirst + ScaleLabel, ControlKind::Label, u"Scaling y- axis:", {8, 28, 90, 40}});
  t.controls.push_back({HistogramLabelFirst + MinimumLabel, ControlKind::Label, u"Minimum", {95, 28, 140, 40}});
  t.controls.push_back({YMinimumEdit, ControlKind::Edit, u"", {142, 26, 190, 40}});
  t.controls.push_back({HistogramLabelFirst + MaximumLabel, ControlKind::Label, u"Maximum", {200, 28, 245, 40}});
  t.controls.push_back({YMaximumEdit, ControlKind::Edit, u"", {247, 26, 295, 40}});
}

void addButtons(DialogTemplate& t, int y) {
  t.controls.push_back({IdOk, ControlKind::DefaultButton, u"OK", {60, y, 120, y + 16}});
  t.controls.push_back({IdCancel, ControlKind::Button, u"Cancel", {135, y, 195, y + 16}});
  t.controls.push_back({IdHelp, ControlKind::Button, u"Help", {210, y, 270, y + 16}});
}

}  // namespace

const DialogTemplate& histogramParameterTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = HistogramDialog;
    t.caption = u"Parameter for histogramm";
    t.size = {330, 190};
    addScaleControls(t);
    t.controls.push_back({HistogramLabelFirst + CurveLabel, ControlKind::Label, u"Variable", {8, 50, 120, 62}});
    t.controls.push_back({HistogramLabelFirst + LowerLabel, ControlKind::Label, u"From", {125, 50, 175, 62}});
    t.controls.push_back({HistogramLabelFirst + UpperLabel, ControlKind::Label, u"To", {180, 50, 230, 62}});
    t.controls.push_back({HistogramLabelFirst + ColourLabel, ControlKind::Label, u"Colour", {235, 50, 320, 62}});
    for (int k = 0; k < HistogramVariables; ++k) {
      const int y = 64 + 20 * k;
      // Each row uses three consecutive ids, for list, lower and upper limit; the colour lists
      // count separately. onInit and onCommand work out the ids in the same way.
      t.controls.push_back({VariableListFirst + 3 * k, ControlKind::DropDownList, u"", {8, y, 120, y + 14}});
      t.controls.push_back({VariableListFirst + 3 * k + 1, ControlKind::Edit, u"", {125, y, 175, y + 14}});
      t.controls.push_back({VariableListFirst + 3 * k + 2, ControlKind::Edit, u"", {180, y, 230, y + 14}});
      t.controls.push_back({ColourListFirst + k, ControlKind::DropDownList, u"", {235, y, 320, y + 14}});
    }
    addButtons(t, 160);
    return t;
  }();
  return templ;
}

const DialogTemplate& histogramScalingTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = HistogramScalingDialog;
    t.caption = u"Scaling for histogramm";
    t.size = {310, 80};
    addScaleControls(t);
    addButtons(t, 55);
    return t;
  }();
  return templ;
}

void HistogramDialogProcedure::onInit(DialogContext& ctx) {
  // If the stored number of ranges is not among the choices, no button is checked, and onCommand
  // then keeps the stored number.
  for (int i = 0; i < 4; ++i) ctx.setChecked(RangeRadioFirst + i, RangeChoices[i] == settings_.ranges);
  ctx.setText(YMinimumEdit, format(u"%ld", static_cast<long long>(settings_.yMin)));
  ctx.setText(YMaximumEdit, format(u"%ld", static_cast<long long>(settings_.yMax)));
  // The scaling dialog has no controls for variables, so it ends here.
  if (!withVariables()) return;
  for (int k = 0; k < HistogramVariables; ++k) {
    const HistogramVariable& v = settings_.variables[static_cast<std::size_t>(k)];
    const int list = VariableListFirst + 3 * k;
    ctx.listClear(list);
    ctx.listAdd(list, u"---");
    for (const auto& c : candidates_) ctx.listAdd(list, c);
    // The "---" entry takes position 0, so curve c stands at c + 1, and onCommand subtracts 1
    // again. A curve that is not among the candidates shows as "---".
    ctx.listSelect(list, v.curve >= 0 && v.curve < static_cast<int>(candidates_.size()) ? v.curve + 1 : 0);
    const ClassBounds b = classBounds(v.lower, v.upper);
    ctx.setText(list + 1, format(u"%1.3f", static_cast<double>(b[0])));
    ctx.setText(list + 2, format(u"%1.3f", static_cast<double>(b[HistogramClasses])));
    ctx.listClear(ColourListFirst + k);
    for (const auto& name : colourNames_) ctx.listAdd(ColourListFirst + k, name);
    ctx.listSelect(ColourListFirst + k, v.colour);
  }
}

void HistogramDialogProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control == IdHelp && notify == Notify::Clicked) {
    if (help_) help_();
    return;
  }
  if (control != IdOk || notify != Notify::Clicked) {
    DialogProcedure::onCommand(ctx, control, notify);
    return;
  }
  // All entries go into a copy, so an error leaves settings_ as it was and the dialog open.
  HistogramSettings next = settings_;
  for (int i = 0; i < 4; ++i)
    if (ctx.isChecked(RangeRadioFirst + i)) next.ranges = RangeChoices[i];
  const std::u16string yMinText = ctx.text(YMinimumEdit), yMaxText = ctx.text(YMaximumEdit);
  // The length limit counts the text as typed, including blanks.
  const auto yMin = yMinText.size() <= 10 ? number<long>(yMinText) : std::nullopt;
  const auto yMax = yMaxText.size() <= 10 ? number<long>(yMaxText) : std::nullopt;
  if (!yMin || !yMax || *yMin >= *yMax) return error_(HistogramBadValue);
  next.yMin = *yMin;
  next.yMax = *yMax;
  if (withVariables()) {
    bool any = false;
    for (int k = 0; k < HistogramVariables; ++k) {
      HistogramVariable& v = next.variables[static_cast<std::size_t>(k)];
      const int list = VariableListFirst + 3 * k;
      v.curve = ctx.listSelection(list) - 1;
      v.colour = std::max(0, ctx.listSelection(ColourListFirst + k));
      // A row set to "---" is skipped without checking its limits, which keep their previous
      // values.
      if (v.curve < 0) continue;
      const auto lower = number<float>(ctx.text(list + 1)), upper = number<float>(ctx.text(list + 2));
      // The negated comparison also refuses NaN, which from_chars can read from text.
      if (!lower || !upper || !(*lower < *upper)) return error_(HistogramBadValue);
      v.lower = *lower;
      v.upper = *upper;
      any = true;
    }
    if (!any) return error_(HistogramNoVariable);
  }
  settings_ = next;
  ctx.end(IdOk);
}

}  // namespace korva::tables
