// The spot-value table: its text, kept in a window's buffer, and its drawing.
#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_interaction.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::presentation {

namespace {

constexpr Color Black{0, 0, 0};
// Two digits, a colon and eight characters. The text builder, rowFields and the drawing all rely
// on this offset and must change together.
constexpr int RowLead = 11;  // "%2d:%8s": the row number and the x value

// Right-aligned in `width`; only leading blanks are given up to fit, so no digit is lost
// (a number wider than the column keeps one blank before it).
std::u16string numberField(std::u16string number, int width) {
  // At width 9 the room is 8: 1.500 padded to nine characters loses one blank and gets it back
  // below, while the ten characters of 123456.789 gain a blank and fill 11.
  const std::size_t room = static_cast<std::size_t>(width - 1);
  while (number.size() > room && !number.empty() && number[0] == u' ') number.erase(0, 1);
  if (number.size() >= static_cast<std::size_t>(width)) return u" " + number;
  return std::u16string(static_cast<std::size_t>(width) - number.size(), u' ') + number;
}

// Cuts the label to width - 1, which leaves at least one blank before it: at width 9 a label of 12
// characters keeps its first 8.
std::u16string labelField(std::u16string_view label, int width) {
  std::u16string cut(label.substr(0, static_cast<std::size_t>(width - 1)));
  return std::u16string(static_cast<std::size_t>(width) - cut.size(), u' ') + cut;
}

// Curve indices in column order. Labels, values and colours are all looked up through this list,
// which keeps them in step when some curves are hidden.
std::vector<int> shownCurves(const GraphWindow& g) {
  std::vector<int> shown;
  for (int i = 0; i < std::min(g.curveCount, GraphCurves); ++i)
    if (!(g.labelFlags & LabelHideCurves) || g.curves[i].labelShown) shown.push_back(i);
  return shown;
}

std::u16string xText(double x, int width, bool micro) {
  std::u16string t = format(micro ? u"%*.5f" : u"%*.3f", width, x);
  while (t.size() > 8 && t[0] == u' ') t.erase(0, 1);
  return t;
}

// Joins byte pairs, low byte first; an odd byte at the end is ignored. A zero unit does not end
// the text here.
std::u16string windowText(const PresentationWindow& w) {
  std::u16string text;
  text.reserve(w.primary.size() / 2);
  for (std::size_t i = 0; i + 1 < w.primary.size(); i += 2)
    text.push_back(static_cast<char16_t>(w.primary[i] | w.primary[i + 1] << 8));
  return text;
}

// Splits at CR LF pairs. Empty lines in between are kept, but a line end that closes the text adds
// no further line.
std::vector<std::u16string> splitLines(std::u16string_view text) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string_view::npos) end = text.size();
    lines.emplace_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// A field of a table row: its number and how many decimals it was written with.
struct Field {
  double value = 0;
  int decimals = 0;
};

// The fields of a table row: x, then the value columns (nullopt where a field is no number).
std::vector<std::optional<Field>> rowFields(std::u16string_view line, std::size_t columns, int width) {
  std::vector<std::optional<Field>> v;
  auto field = [](std::u16string_view text) -> std::optional<Field> {
    std::string ascii;
    for (char16_t c : text)
      if (c != u' ') ascii.push_back(c < 128 ? static_cast<char>(c) : '?');
    if (ascii.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(ascii.c_str(), &end);
    // The whole field must parse. A character beyond ASCII was turned into a question mark, so a
    // field such as a Greek word ends up as nullopt.
    if (!end || *end != 0) return std::nullopt;
    const std::size_t dot = ascii.find('.');
    // Counts what follows the point: 1.250 has five characters with the point at index 1, which
    // gives 3.
    return Field{d, dot == std::string::npos ? 0 : static_cast<int>(ascii.size() - dot - 1)};
  };
  // A line without the row lead yields no fields, and the difference rows then show blanks for it.
  if (line.size() < RowLead || line[2] != u':') return v;
  v.push_back(field(line.substr(3, RowLead - 3)));
  std::size_t at = RowLead;
  for (std::size_t c = 0; c < columns && at < line.size(); ++c, at += static_cast<std::size_t>(width))
    v.push_back(field(line.substr(at, static_cast<std::size_t>(width))));
  return v;
}

}  // namespace

// Writes a caption line, a label line and one row per spot, all ended by CR LF, and lists the
// colours in column order. The renderer reads the numbers back from this text to work out
// differences, so its layout is a data format as well.
SpotTable spotTableText(const GraphWindow& g, const std::vector<SpotEntry>& spots, bool useColours,
                        std::u16string_view dataCaption) {
  SpotTable t;
  const std::vector<int> shown = shownCurves(g);
  // Coloured tables stay at 9 because the renderer steps through their rows nine characters at a
  // time. Plain ones widen with the longest label, up to 12: a label of 10 characters gives 11.
  int width = 9;
  if (!useColours) {
    std::size_t longest = 0;
    for (int i : shown) longest = std::max(longest, g.curves[i].label.size());
    width = std::clamp(static_cast<int>(longest) + 1, 9, 12);
  }
  const bool micro = (g.headerFlags & 1) != 0;
  t.text = format(u"%s %s", dataCaption, g.dataFileName) + u"\r\n";
  t.text += format(u"%11s", std::u16string_view(g.xLabel).substr(0, 11));
  for (int i : shown) t.text += labelField(g.curves[i].label, width);
  t.text += u"\r\n";
  std::vector<int> decimals;
  for (int i : shown) {
    // The largest magnitude sets the decimals for the whole column: above 10 it gets 3, otherwise
    // 4, so a largest value of exactly 10 shows as 10.0000.
    float largest = 0;
    for (const SpotEntry& e : spots)
      if (static_cast<std::size_t>(i) + 1 < e.values.size()) largest = std::max(largest, std::fabs(e.values[i + 1]));
    decimals.push_back(largest > 10 ? 3 : 4);
  }
  for (std::size_t k = 0; k < spots.size(); ++k) {
    const SpotEntry& e = spots[k];
    t.text += format(u"%2d:%8s", static_cast<int>(k + 1), xText(e.values.empty() ? 0.0 : e.values[0], width, micro));
    for (std::size_t c = 0; c < shown.size(); ++c) {
      // Entry 0 of a spot's values is x, so curve i is at i + 1. A spot with too few values shows
      // 0.
      const std::size_t slot = static_cast<std::size_t>(shown[c]) + 1;
      const double v = slot < e.values.size() ? e.values[slot] : 0.0;
      t.text += numberField(format(u"%*.*f", width, decimals[c], v), width);
    }
    t.text += u"\r\n";
  }
  for (int i : shown) t.columnColours.push_back(g.curves[i].colour);
  return t;
}

WindowRenderer spotTableRenderer() {
  return [](Canvas& canvas, Workspace& ws, int window, bool) {
    const PresentationWindow& w = ws.windows[static_cast<std::size_t>(window)];
    const bool coloured = w.kind == WindowKind::ColouredSpotTable;
    canvas.setFont(graphFont(static_cast<int>(std::trunc(9 * fontScale(ws.area.height())))));
    canvas.setBackground({255, 255, 255}, false);
    canvas.setTextAlign(AlignLeft | AlignTop);
    // Puts the corners in order, since the width and bottom tests below need left before right and
    // top before bottom.
    const Rect r{std::min(w.rect.left, w.rect.right), std::min(w.rect.top, w.rect.bottom),
                 std::max(w.rect.left, w.rect.right), std::max(w.rect.top, w.rect.bottom)};
    const int lineHeight = canvas.textExtent(u"0").cy + 3;
    const int charWidth = std::max(1, canvas.textExtent(u"0").cx);
    const int left = r.left + 2;
    int y = r.top + 2;
    const bool printer = canvas.isPrinter();
    auto colourOf = [&](std::size_t column) {
      if (!coloured || column >= w.columnColours.size() || w.columnColours[column] >= CurveColours.size()) return Black;
      return CurveColours[w.columnColours[column]];
    };
    // One line: the lead in black, then each value column in its curve's colour.
    auto drawLine = [&](std::u16string line, bool first) {
      // Cut at the last blank that lets the line fit, or character by character.
      const std::size_t fit = static_cast<std::size_t>(std::max(0, (r.width() - 4) / charWidth));
      if (line.size() > fit) {
        // The search may start at index fit, one past the last character that fits, because the
        // blank found there is itself cut off.
        const std::size_t blank = line.rfind(u' ', fit);
        line.resize(blank != std::u16string::npos && blank > 0 ? blank : fit);
      }
      if (first || !coloured) {
        canvas.setTextColor(Black);
        canvas.textOut({left, y}, line);
        return;
      }
      canvas.setTextColor(Black);
      canvas.textOut({left, y}, std::u16string_view(line).substr(0, std::min<std::size_t>(RowLead, line.size())));
      // Places each column by character count, which matches the plain text where every character
      // is as wide as a 0.
      for (std::size_t at = RowLead, column = 0; at < line.size(); at += 9, ++column) {
        canvas.setTextColor(colourOf(column));
        canvas.textOut({left + static_cast<int>(at) * charWidth, y}, std::u16string_view(line).substr(at, 9));
      }
    };
    const std::vector<std::u16string> lines = splitLines(windowText(w));
    canvas.setClip(r);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // On a printer the table lines run on and the clip cuts them; the difference rows below stop
      // at the bottom edge on any canvas.
      if (!printer && y + lineHeight > r.bottom) break;
      drawLine(lines[i], i == 0);
      y += lineHeight;
    }
    if (coloured) {
      // The differences between consecutive spots: Δ of x, then of each value column.
      std::vector<std::vector<std::optional<Field>>> rows;
      for (std::size_t i = 2; i < lines.size(); ++i) rows.push_back(rowFields(lines[i], w.columnColours.size(), 9));
      if (rows.size() >= 2) y += lineHeight / 2;
      for (std::size_t k = 1; k < rows.size(); ++k) {
        if (y + lineHeight > r.bottom) break;
        const auto& a = rows[k - 1];
        const auto& b = rows[k];
        // With the decimals of the column, so a difference reads like the values it comes from.
        auto delta = [&](std::size_t c, int width) -> std::u16string {
          if (c >= a.size() || c >= b.size() || !a[c] || !b[c]) return std::u16string(static_cast<std::size_t>(width), u' ');
          return format(u"%*.*f", width, std::max(a[c]->decimals, b[c]->decimals), b[c]->value - a[c]->value);
        };
        std::u16string line = format(u"\u0394%d-%d", static_cast<int>(k), static_cast<int>(k + 1));
        std::u16string dx = delta(0, 8);
        while (line.size() + dx.size() > RowLead && !dx.empty() && dx[0] == u' ') dx.erase(0, 1);
        // Fills the lead to 11 characters so the value columns line up with the rows above: the
        // label for spots 1 and 2 takes 4 and leaves 7 for the x difference. The min keeps the
        // unsigned subtraction from wrapping when the two are longer.
        line += std::u16string(RowLead - std::min<std::size_t>(RowLead, line.size() + dx.size()), u' ') + dx;
        for (std::size_t c = 1; c <= w.columnColours.size(); ++c) line += numberField(delta(c, 9), 9);
        drawLine(line, false);
        y += lineHeight;
      }
    }
    canvas.setClip(std::nullopt);
    canvas.setTextColor(Black);
  };
}

}  // namespace korva::presentation
