/*
 * Turns a recorded series into a plain-text table with one row per chosen scan, and supplies the
 * settings dialog and the window drawing for it. compactChannels gathers designation, unit and
 * name of the channels; the dialog shows them, takes the user's choice and refuses a line wider
 * than its limit. compactTableText then writes headings and rows. It takes its cell width from
 * compactCellWidth, which the dialog's width check also goes through, so both work with the same
 * column layout. On screen the drawing is left to the general text window, while a printer gets
 * its own font and line spacing.
 */
#include "korva/tables/compact_table.h"

#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_render.h"
#include "korva/presentation/text_window.h"
#include "korva/text.h"

namespace korva::tables {
namespace {

using namespace compact_dialog;

// The name search in compactChannels skips this many lines at the start of the information text.
constexpr std::size_t InformationHeaderLines = 18;
constexpr std::size_t NameLength = 15;
constexpr int TimeWidth = 7;  // "%6.3f" and a blank

// The views point into the caller's text, which must outlive them. Blank lines inside the text are
// kept, but a final line break adds no empty line: "a\r\n\r\nb\r\n" gives "a", "" and "b".
std::vector<std::u16string_view> splitLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u'\n', start);
    if (end == std::u16string_view::npos) end = text.size();
    std::u16string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == u'\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Right-aligns the text by padding on the left. Text longer than width is not cut, so it pushes
// the rest of its line to the right.
std::u16string cell(std::u16string_view text, int width) {
  std::u16string out;
  if (static_cast<int>(text.size()) < width) out.assign(static_cast<std::size_t>(width) - text.size(), u' ');
  out += text;
  return out;
}

// Uses the same test as the column list in compactTableText. The two must stay alike, or the width
// check would count other columns than those written.
int selectedCount(const std::vector<CompactChannel>& channels, const CompactTableSettings& s) {
  int n = 0;
  for (std::size_t i = 0; i < channels.size() && i < s.selected.size(); ++i)
    if (s.selected[i] && !channels[i].designation.empty()) ++n;
  return n;
}

// The time column shows as many decimals as the record step needs.
std::u16string_view timeFormat(int every) {
  // Tested from coarse to fine, because a multiple of 1000 also passes the later tests. A step of
  // 250 fails the first two and gets two decimals.
  if (every % 1000 == 0) return u"%6.0f";
  if (every % 100 == 0) return u"%6.1f";
  if (every % 10 == 0) return u"%6.2f";
  return u"%6.3f";
}

// Accepts digits with optional blanks around them, so a sign or a decimal point gives nullopt, as
// do empty text and zero.
std::optional<int> positiveNumber(std::u16string_view text) {
  std::size_t i = 0, end = text.size();
  while (i < end && text[i] == u' ') ++i;
  while (end > i && text[end - 1] == u' ') --end;
  if (i == end) return std::nullopt;
  long long v = 0;
  for (std::size_t k = i; k < end; ++k) {
    if (text[k] < u'0' || text[k] > u'9') return std::nullopt;
    v = v * 10 + (text[k] - u'0');
    // Checked after each digit, so v cannot overflow however long the text is, and the final cast
    // to int is in range.
    if (v > 1'000'000'000) return std::nullopt;
  }
  if (v < 1) return std::nullopt;
  return static_cast<int>(v);
}

}  // namespace

// The result is a number of characters per line. Layout 8 depends on the window: 40 for windows up
// to 1, 80 for window 2 and 125 for the others.
int compactLineLimit(int layout, int window) {
  if (layout == 5 || layout == 7 || (layout == 8 && window <= 1)) return 40;
  if (layout == 8 && window == 2) return 80;
  if (layout == 4 || layout == 6 || (layout == 12 && window >= 1 && window <= 4)) return 60;
  return 125;
}

// Returns one entry per channel, in channel order, so that an index here matches the scan values
// and the check boxes. Without information text the names stay empty.
std::vector<CompactChannel> compactChannels(const series::SeriesReader& reader,
                                            const std::optional<std::u16string>& information,
                                            const std::vector<std::u16string>& keys) {
  const std::vector<std::u16string_view> lines =
      information ? splitLines(*information) : std::vector<std::u16string_view>{};
  std::size_t search = InformationHeaderLines;
  std::vector<CompactChannel> out;
  const int n = std::min(reader.channelCount, series::kMaxChannels);
  for (int i = 0; i < n; ++i) {
    CompactChannel c;
    c.designation = series::channelDesignationOf(reader, i);
    c.unit = reader.header.channels[static_cast<std::size_t>(i)].unit;
    // Each channel's name line follows the previous one's.
    std::size_t found = lines.size();
    // The break leaves just the loop over the keys; the test on found ends the loop over the
    // lines. Empty keys are skipped because find would match them on any line.
    for (std::size_t l = search; l < lines.size() && found == lines.size(); ++l)
      for (const auto& key : keys)
        if (!key.empty() && lines[l].find(key) != std::u16string_view::npos) {
          found = l;
          break;
        }
    if (found < lines.size()) {
      std::u16string_view text = lines[found];
      const std::size_t colon = text.find(u':');
      // The name is what follows the first colon. A line with a key but no colon yields an empty
      // name and still uses up the line for this channel.
      text = colon == std::u16string_view::npos ? std::u16string_view() : text.substr(colon + 1);
      while (!text.empty() && text.front() == u' ') text.remove_prefix(1);
      std::u16string name = trimRight(text);
      // "-" is what the information dialog stores for a channel left unnamed.
      if (name != u"-") c.name = name.substr(0, NameLength);
      search = found + 1;
    } else {
      // Once one channel has no name line, the later ones get no name either, since the search has
      // already reached the end.
      search = lines.size();
    }
    out.push_back(std::move(c));
  }
  return out;
}

// Six characters hold a value such as 12.345. With the name heading switched on, the longest
// selected name plus one blank can widen all cells: a name of 15 characters gives 16.
int compactCellWidth(const std::vector<CompactChannel>& channels, const CompactTableSettings& s) {
  int w = 6;
  if (!s.names) return w;
  for (std::size_t i = 0; i < channels.size() && i < s.selected.size(); ++i)
    if (s.selected[i] && !channels[i].designation.empty())
      w = std::max(w, static_cast<int>(channels[i].name.size()) + 1);
  return w;
}

// Each column takes its cell and one blank. Four channels with cells of 6 need 7 + 7 * 4 = 35
// characters, five need 42.
int compactLineWidth(const std::vector<CompactChannel>& channels, const CompactTableSettings& s) {
  return TimeWidth + (compactCellWidth(channels, s) + 1) * selectedCount(channels, s);
}

// The header gives the interval in microseconds or milliseconds, depending on its flag; 500
// microseconds become 0.5.
double scanStepMs(const series::SeriesReader& reader) {
  const double interval = reader.header.scanInterval;
  return reader.header.microseconds() ? interval / 1000.0 : interval;
}

// Replaces text with the table and returns 0 or CompactBadValue. Rows gathered before a bad value
// stay in text.
int compactTableText(series::SeriesReader& reader, const std::vector<CompactChannel>& channels,
                     const CompactTableSettings& s, double stepMs, std::u16string_view dataFileLabel,
                     std::u16string_view fileName, std::u16string& text) {
  const int w = compactCellWidth(channels, s);
  std::vector<std::size_t> columns;
  for (std::size_t i = 0; i < channels.size() && i < s.selected.size(); ++i)
    if (s.selected[i] && !channels[i].designation.empty()) columns.push_back(i);
  text.clear();
  int lines = 0;
  auto line = [&](std::u16string l) {
    text += l;
    text += u"\r\n";
    ++lines;
  };
  // The start strings passed in are 7 characters long, equal to TimeWidth, so the headings stand
  // above their value columns.
  auto headingLine = [&](std::u16string start, std::u16string CompactChannel::*field) {
    for (std::size_t i : columns) start += cell(channels[i].*field, w) + u" ";
    line(std::move(start));
  };
  if (s.title) line(std::u16string(dataFileLabel) + std::u16string(fileName));
  if (s.variables) headingLine(u"     t ", &CompactChannel::designation);
  if (s.names) headingLine(u"       ", &CompactChannel::name);
  if (s.units) headingLine(u"  [sec]", &CompactChannel::unit);
  if (s.variables || s.names || s.units) line({});
  // Headings count towards CompactTableLines too; if they already fill the table, no scan is read.
  if (lines >= CompactTableLines) return 0;
  const std::u16string_view time = timeFormat(s.every);
  // Keeps the modulo below from dividing by zero.
  const std::uint32_t every = static_cast<std::uint32_t>(std::max(s.every, 1));
  int stop = 0;
  series::forEachScan(
      reader,
      [&](std::uint32_t k, const series::ScanValues& values) {
        // Scan numbers k start at 1, so the first scan is always shown, at time 0. With every = 5
        // the rows are scans 1, 6, 11; at 20 ms per scan, scan 6 is printed as 0.100.
        if ((k - 1) % every != 0) return true;
        std::u16string l = format(time, (k - 1) * stepMs / 1000.0) + u" ";
        for (std::size_t i : columns) l += cell(format(u"%1.3f", static_cast<double>(values[i])), w) + u" ";
        line(std::move(l));
        return lines < CompactTableLines;
      },
      &stop);
  return stop == 1 ? CompactBadValue : 0;
}

void drawCompactTable(Canvas& canvas, const presentation::Workspace& ws, int window) {
  if (!canvas.isPrinter()) {
    presentation::drawTextWindow(canvas, ws, window);
    return;
  }
  const presentation::PresentationWindow& w = ws.windows[static_cast<std::size_t>(window)];
  const std::u16string text = presentation::windowText(w);
  const std::vector<std::u16string_view> rows = splitLines(text);
  if (rows.empty()) return;
  // Base size 9, scaled with the height of the work area. A result of zero leaves nothing to draw
  // with.
  const int narrow = static_cast<int>(std::trunc(9 * presentation::fontScale(ws.area.height())));
  if (narrow <= 0) return;
  const Rect& r = w.rect;
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setTextColor({0, 0, 0});
  canvas.setBackground({255, 255, 255}, false);
  canvas.setFont(presentation::graphFont(narrow));
  int c = canvas.textExtent(u"W").cx;
  const int columns = static_cast<int>(presentation::longestLine(text));
  // If the longest line, measured in widths of "W", does not fit with one character to spare, the
  // font shrinks by 2. This happens once, with no second check.
  if (columns * c > r.width() - c && narrow > 2) {
    canvas.setFont(presentation::graphFont(narrow - 2));
    c = canvas.textExtent(u"W").cx;
  }
  // Spreads the rows over the full window height: 25 rows in 303 pixels get 12 each. The minimum
  // of 1 keeps rows from landing on top of each other.
  const int h = std::max(1, (r.height() - 3) / static_cast<int>(rows.size()));
  const int x = r.left + static_cast<int>(std::trunc(0.8 * c));
  int y = r.top + 3;
  for (std::u16string_view row : rows) {
    canvas.textOut({x, y}, row);
    y += h;
  }
}

presentation::WindowRenderer compactTableRenderer() {
  return [](Canvas& canvas, presentation::Workspace& ws, int window, bool) { drawCompactTable(canvas, ws, window); };
}

// Built on the first call and shared afterwards. The channel boxes have no label here because
// onInit fills them in from the channels.
const DialogTemplate& compactTableTemplate() {
  static const DialogTemplate templ = [] {
    DialogTemplate t;
    t.id = CompactTableDialog;
    t.caption = u"Compact table";
    t.size = {330, 250};
    auto add = [&](int id, ControlKind kind, std::u16string label, Rect r) {
      t.controls.push_back(ControlTemplate{id, kind, std::move(label), r});
    };
    add(EveryLabel, ControlKind::Label, u"Show every x. record:", {8, 10, 120, 22});
    add(Every, ControlKind::Edit, u"", {125, 8, 175, 22});
    for (int i = 0; i < series::kMaxChannels; ++i) {
      // Boxes run down columns of eight: box 10 lands in column 1, row 2, at x = 114, y = 62.
      const int col = i / 8, row = i % 8;
      const int x = 8 + col * 106, y = 30 + row * 16;
      add(Channel + i, ControlKind::CheckBox, u"", {x, y, x + 102, y + 12});
    }
    add(Variables, ControlKind::CheckBox, u"Column title 1  (variable)", {8, 164, 200, 176});
    add(Names, ControlKind::CheckBox, u"Column title 2  (name)", {8, 180, 200, 192});
    add(Units, ControlKind::CheckBox, u"Column title 3 (unit)", {8, 196, 200, 208});
    add(Title, ControlKind::CheckBox, u"Title (filename)", {8, 212, 200, 224});
    add(IdOk, ControlKind::DefaultButton, u"OK", {200, 190, 260, 206});
    add(IdCancel, ControlKind::Button, u"Cancel", {200, 212, 260, 228});
    return t;
  }();
  return templ;
}

void CompactTableProcedure::onInit(DialogContext& ctx) {
  ctx.setText(Every, format(u"%d", s_.every));
  for (int i = 0; i < series::kMaxChannels; ++i) {
    const CompactChannel* c = static_cast<std::size_t>(i) < channels_.size() ? &channels_[static_cast<std::size_t>(i)] : nullptr;
    const bool present = c && !c->designation.empty();
    std::u16string label = present ? c->designation : std::u16string();
    if (present && !c->name.empty()) label += u" (" + c->name + u")";
    ctx.setText(Channel + i, label);
    // The check marks follow the presence of a channel, not s_.selected. Boxes without a channel
    // are cleared and disabled, so onCommand reads them as not selected.
    ctx.setChecked(Channel + i, present);
    ctx.setEnabled(Channel + i, present);
  }
  ctx.setChecked(Variables, s_.variables);
  ctx.setChecked(Names, s_.names);
  ctx.setChecked(Units, s_.units);
  ctx.setChecked(Title, s_.title);
}

void CompactTableProcedure::onCommand(DialogContext& ctx, int control, Notify notify) {
  if (control != IdOk) {
    DialogProcedure::onCommand(ctx, control, notify);
    return;
  }
  const auto every = positiveNumber(ctx.text(Every));
  if (!every) {
    if (error_) error_(CompactBadStep);
    return;
  }
  // Works on a copy, so a refused entry leaves s_ unchanged and the dialog open.
  CompactTableSettings s = s_;
  s.every = *every;
  s.variables = ctx.isChecked(Variables);
  s.names = ctx.isChecked(Names);
  s.units = ctx.isChecked(Units);
  s.title = ctx.isChecked(Title);
  for (int i = 0; i < series::kMaxChannels; ++i) s.selected[static_cast<std::size_t>(i)] = ctx.isChecked(Channel + i);
  // Tested after all boxes are read, because the width depends on the name heading as well as on
  // the number of channels.
  if (compactLineWidth(channels_, s) > limit_) {
    if (error_) error_(CompactTooWide);
    return;
  }
  s_ = s;
  ctx.end(IdOk);
}

}  // namespace korva::tables
