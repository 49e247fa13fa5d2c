/*
 * Shows a running online recording as curves in a window and keeps the recording going from that
 * window's timers. OnlineGraph holds a bounded history of rows, already converted to plot pixels,
 * and reports which area new rows touch; OnlineWindow drives an OnlineRun, receives its rows as
 * the sink and invalidates those areas. Timers call poll(), the run posts row commands, and
 * command() hands them back to storeRows(). Closing leads through finish(), which lets the window
 * go first and then ends the run.
 */
#include "korva/online/online_window.h"

#include <algorithm>
#include <cmath>

#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::online {

namespace {

constexpr Color Black{0, 0, 0};
constexpr Color White{255, 255, 255};
constexpr int FontHeight = 16;
// The drawing loops call poll_ once per this many rows, so a long redraw does not leave the stream
// unread.
constexpr int PollEveryRows = 100;
constexpr int ErrorRecordingStart = 129;
constexpr int LabelDataFile = 0;       // FileLabels
constexpr int LabelScanningRate = 12;  // FileLabels
constexpr int TitleOnline = 4;         // WindowTitles
constexpr int OnlineMenuTable = 1;

// A plot coordinate as the history holds it: truncated, and saturated to 16 bits so that a value
// far outside the display range cannot wrap round to the other side of the plot.
std::int16_t toCoordinate(double v) {
  // Only NaN differs from itself; it would pass through the clamp and has no integer value to cast
  // to.
  if (!(v == v)) return 0;
  return static_cast<std::int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// Gives pixels per unit: 400 pixels for -50 to 150 give 2. The span is taken in double, because
// the difference of two 32-bit limits can overflow. An empty range gives 0, which puts every value
// on the plot's edge.
float rangeFactor(int pixels, std::int32_t from, std::int32_t to) {
  const double span = double(to) - double(from);
  return span == 0 ? 0.0f : static_cast<float>(pixels / span);
}

std::u16string cut(std::u16string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

bool validChannel(const OnlineDisplaySetup& s, int c) { return c >= 0 && c < s.channels; }

}  // namespace

// For a client of 800 by 600 with 4 channels, values shown and no scales, t is 50, b is 490 and
// the plot runs from 65, 70 to 760, 450. Rounding b makes the plot height a multiple of ten, so
// the horizontal divisions in drawFrame() fall on whole pixels.
OnlineLayout onlineLayout(const OnlineDisplaySetup& setup, const Rect& client) {
  const int n = setup.channels;
  OnlineLayout o;
  o.client = client;
  o.legendHeight = setup.scale ? 0 : (n / 4 + 1) * 25;
  int t = client.top + 10 + (setup.showValues ? 40 : 0);
  int b = client.bottom - o.legendHeight - 60;
  while ((b - t) % 10 != 0) --b;
  int l = client.left + 20;
  if (!setup.scale) {
    l += 45;
  } else {
    // Each channel with a scale needs a column of 45 pixels; the x-axis channel has no vertical
    // scale, so its column is left out.
    l += 45 * n - (setup.variableMode ? 45 : 0);
    t += 20;
  }
  o.plot = {l, t + 20, client.right - 40, b - 40};
  return o;
}

OnlineGraph::OnlineGraph(const OnlineDisplaySetup& setup, const lang::Language& language, std::function<void()> poll)
    : setup_(setup), language_(language), poll_(std::move(poll)), history_(std::make_unique<GraphHistory>()) {
  setup_.channels = std::clamp(setup_.channels, 0, kMaxOnlineChannels);
  // After this, variableMode guarantees a valid x-axis channel, and in time mode the -1 matches no
  // channel in the comparisons below.
  if (!setup_.variableMode || !validChannel(setup_, setup_.xAxisChannel)) {
    setup_.variableMode = false;
    setup_.xAxisChannel = -1;
  }
  for (auto& row : *history_) row.fill(0);
}

// The first real plot size becomes the reference for the stored coordinates; later changes go
// through rescaleHistory(), which updates it together with the coordinates.
void OnlineGraph::place(const Rect& client) {
  layout_ = onlineLayout(setup_, client);
  if (!keptSize_ && layout_.width() > 0 && layout_.height() > 0) keptSize_ = Size{layout_.width(), layout_.height()};
  computeFactors();
}

void OnlineGraph::computeFactors() {
  for (int c = 0; c < setup_.channels; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const int pixels = c == setup_.xAxisChannel ? layout_.width() : layout_.height();
    factor_[i] = rangeFactor(pixels, setup_.displayFrom[i], setup_.displayTo[i]);
  }
}

// Stores pixel offsets from the lower or left plot edge, not values: with a range starting at -50
// and a factor of 2, the value 25 becomes 150. place() must have run before, as it supplies the
// factors.
void OnlineGraph::storeRow(std::span<const float> values) {
  if (rowCount_ >= kHistoryRows - 1) scrollHistory();
  auto& row = (*history_)[static_cast<std::size_t>(rowCount_)];
  row.fill(0);  // a short row leaves no coordinates of the slot's earlier row behind
  const std::size_t n = std::min<std::size_t>(values.size(), static_cast<std::size_t>(setup_.channels));
  for (std::size_t c = 0; c < n; ++c) {
    current_[c] = values[c];
    row[c] = toCoordinate((double(values[c]) - setup_.displayFrom[c]) * factor_[c]);
  }
  valuesAvailable_ = true;
  ++rowCount_;
}

// Drops the oldest kScrollRows rows. lastDrawnRow_ moves with the rows so that it still names the
// same one, and xAxisEnd_ grows by the same amount, which shifts the time labels.
void OnlineGraph::scrollHistory() {
  xAxisEnd_ += kScrollRows;
  std::copy(history_->begin() + kScrollRows, history_->end(), history_->begin());
  rowCount_ = std::max(0, rowCount_ - kScrollRows);
  lastDrawnRow_ = std::max(0, lastDrawnRow_ - kScrollRows);
  scrolled_ = true;
}

// The values themselves are not in the history, so its coordinates are scaled by the ratio of the
// plot sizes: from 400 to 600 pixels wide, 100 becomes 150. Returns false when only the layout was
// set.
bool OnlineGraph::rescaleHistory(const Rect& client) {
  const OnlineLayout next = onlineLayout(setup_, client);
  // A window too small for a plot (being laid out, or shrunk to nothing) keeps the coordinates
  // of the last real plot, so they come back when it grows again.
  if (!keptSize_ || next.width() <= 0 || next.height() <= 0) {
    place(client);
    return false;
  }
  const double xRatio = double(next.width()) / keptSize_->cx;
  const double yRatio = double(next.height()) / keptSize_->cy;
  keptSize_ = Size{next.width(), next.height()};
  for (int r = 0; r < rowCount_; ++r) {
    if (r % PollEveryRows == 0 && poll_) poll_();
    auto& row = (*history_)[static_cast<std::size_t>(r)];
    for (int c = 0; c < setup_.channels; ++c) {
      auto& v = row[static_cast<std::size_t>(c)];
      v = toCoordinate(v * (c == setup_.xAxisChannel ? xRatio : yRatio));
    }
  }
  place(client);
  return true;
}

// Returns the area to repaint for rows added since they were last marked as drawn, or nothing.
// Calling it changes state: scrolled_ is cleared, and lastDrawnRow_ moves on except in the strip
// case.
std::optional<Rect> OnlineGraph::newRowsArea(bool scrolledStrip) {
  const Rect& p = layout_.plot;
  const bool strip = scrolledStrip && scrolled_;
  scrolled_ = false;
  if (rowCount_ == lastDrawnRow_ && !strip) return std::nullopt;
  if (!setup_.variableMode) {
    const float ppr = layout_.pixelsPerRow();
    // Starts one row back, because the line from the last drawn point to the first new one must be
    // drawn as well.
    int left = p.left + static_cast<int>((lastDrawnRow_ - 1) * ppr);
    if (strip) left -= 10;
    else lastDrawnRow_ = rowCount_;
    // One row below the plot bottom too: a value at the bottom of its range lies on it.
    return Rect{left, p.top, p.left + static_cast<int>(rowCount_ * ppr), p.bottom + 1};
  }
  const int from = std::max(0, lastDrawnRow_ - 1);
  lastDrawnRow_ = rowCount_;
  if (from >= rowCount_) return std::nullopt;
  int minX = 32767, maxX = -32768, minY = 32767, maxY = -32768;
  for (int r = from; r < rowCount_; ++r) {
    const auto& row = (*history_)[static_cast<std::size_t>(r)];
    for (int c = 0; c < setup_.channels; ++c) {
      const int v = row[static_cast<std::size_t>(c)];
      if (c == setup_.xAxisChannel) {
        minX = std::min(minX, v);
        maxX = std::max(maxX, v);
      } else {
        minY = std::min(minY, v);
        maxY = std::max(maxY, v);
      }
    }
  }
  if (minY > maxY) minY = maxY = 0;  // only the x-axis channel
  // Coordinates count upwards from the bottom edge while screen positions count downwards, so the
  // largest y gives the top. The pixel added on each side takes in the line itself.
  return Rect{p.left + minX - 1, p.bottom - maxY - 1, p.left + maxX + 1, p.bottom - minY + 1};
}

std::optional<Rect> OnlineGraph::valueBand() const {
  if (!setup_.showValues) return std::nullopt;
  const Rect& c = layout_.client;
  return Rect{c.left, c.top + 4, c.right, c.top + 49};
}

// Reaches beyond the plot to take in the time labels below it, which change when the history
// scrolls.
Rect OnlineGraph::scrolledArea() const {
  const Rect& p = layout_.plot;
  return Rect{p.left, p.top, p.right + 10, p.bottom + 30};
}

int OnlineGraph::channelColumnWidth() const {
  if (setup_.channels <= 0) return 0;
  return std::min(100, layout_.client.width() / setup_.channels);
}

void OnlineGraph::selectColour(Canvas& canvas, int index) const {
  const Color colour = presentation::CurveColours[static_cast<std::size_t>(index) % presentation::CurveColours.size()];
  canvas.setPen({PenStyle::Solid, 1, colour});
  canvas.setTextColor(colour);
}

// Draws everything but the curves and the current values. Later steps rely on the font and
// alignment set at the start, so a step that changes the alignment sets it back. poll_ is called
// between the parts to keep the stream read.
void OnlineGraph::drawFrame(Canvas& canvas) {
  const Rect& C = layout_.client;
  const Rect& p = layout_.plot;
  const int n = setup_.channels;
  const int width = p.width(), height = p.height();

  canvas.setFont(presentation::graphFont(FontHeight));
  canvas.setPen({PenStyle::Solid, 1, Black});
  canvas.setBrush({true, White});
  canvas.setTextColor(Black);
  canvas.setBackground(White, false);
  canvas.setTextAlign(AlignLeft | AlignTop);
  const int h = canvas.textExtent(u"Z").cy;

  if (!setup_.scale) {
    canvas.setTextAlign(AlignRight | AlignTop);
    canvas.textOut({p.left - 4, p.top - 4}, u"100%");
    canvas.textOut({p.left - 4, p.bottom - 8}, u"0%");
    canvas.setTextAlign(AlignLeft | AlignTop);
  }

  for (int k = 0; k <= 10; ++k) {
    const int y = p.top + k * height / 10;
    canvas.moveTo({p.left - 2, y});
    canvas.lineTo({p.left, y});
    const int x = p.left + k * width / 10;
    canvas.moveTo({x, p.bottom + 2});
    canvas.lineTo({x, p.bottom - 1});
  }
  canvas.rectangle(p);

  const std::u16string_view dataFile = language_.text(lang::Block::FileLabels, LabelDataFile);
  const std::u16string fileName = setup_.fileName + u".MWF";
  const int nameAt = C.left + 5 + canvas.textExtent(dataFile).cx + 5;
  canvas.textOut({C.left + 5, p.bottom + 45}, dataFile);
  canvas.textOut({nameAt, p.bottom + 45}, fileName);
  // A long file name pushes the scanning rate to its right instead of running into it.
  const int rateAt = std::max(C.left + 300, nameAt + canvas.textExtent(fileName).cx + 2 * canvas.textExtent(u" ").cx);

  const double seconds = setup_.intervalMs / 1000.0;
  if (!setup_.variableMode) {
    canvas.textOut({rateAt, p.bottom + 45},
                   format(u"%s%1.3f [sec]", language_.text(lang::Block::FileLabels, LabelScanningRate), seconds));
    // The labels are row numbers times the interval: row 600 at 500 ms reads 300.
    canvas.setTextAlign(AlignRight | AlignTop);
    canvas.textOut({p.right, p.bottom + 1}, format(u"%5.0f", xAxisEnd_ * seconds));
    canvas.setTextAlign(AlignLeft | AlignTop);
    canvas.textOut({p.right - 25, p.bottom + 18}, u"[sec]");
    canvas.textOut({p.left + 1, p.bottom + 1}, format(u"%1.0f", (xAxisEnd_ - kHistoryRows) * seconds));
  } else {
    const auto x = static_cast<std::size_t>(setup_.xAxisChannel);
    canvas.textOut({p.right - 20, p.bottom + 18}, setup_.designation[x]);
    canvas.textOut({p.left + 1, p.bottom + 1}, format(u"%-4d", setup_.displayFrom[x]));
    canvas.textOut({p.right - 25, p.bottom + 1}, format(u"%4d", setup_.displayTo[x]));
  }

  if (poll_) poll_();

  const int w = channelColumnWidth();
  computeFactors();
  int scaleColumn = 0;
  for (int i = 0; i < n; ++i) {
    const auto c = static_cast<std::size_t>(i);
    selectColour(canvas, i + 1);
    const std::u16string label = format(u"%5s", setup_.designation[c]);
    if (setup_.showValues) {
      canvas.rectangle({C.left + w * i + 9, C.top + 4, C.left + w * (i + 1) + 1, C.top + 46});
      canvas.rectangle({C.left + w * i + 10, C.top + 5, C.left + w * (i + 1), C.top + 45});
      canvas.setTextAlign(AlignCenter | AlignTop);
      canvas.textOut({C.left + w * i + (w + 10) / 2, C.top + 10}, label);
      canvas.setTextAlign(AlignLeft | AlignTop);
      canvas.setBackground(White, false);
    }
    // The x-axis channel keeps its value box but gets neither scale column nor legend entry, since
    // its range is printed under the x axis.
    if (i == setup_.xAxisChannel) continue;
    if (poll_) poll_();
    const std::int32_t from = setup_.displayFrom[c], to = setup_.displayTo[c];
    if (setup_.scale) {
      const int x = C.left + 25 + 45 * scaleColumn;
      canvas.textOut({x, p.top - h * 3 / 2}, label);
      for (int k = 0; k <= 5; ++k) {
        // Six labels mark the range, so 0 to 100 goes in steps of 20; cutting to five characters
        // turns "20.000" into "20.00", which keeps the labels within their narrow column.
        const double value = from + (double(to) - from) * k / 5;
        canvas.textOut({x, p.bottom - (k * height / 5 + h / 2)}, cut(format(u"%1.3f", value), 5));
      }
      ++scaleColumn;
    } else {
      const int x = C.left + 100 + 200 * (i % 3), y = p.bottom + 70 + 25 * (i / 3);
      canvas.textOut({x, y}, setup_.designation[c]);
      canvas.textOut({x + canvas.textExtent(setup_.designation[c]).cx + 25, y}, format(u"%4d ... %4d", from, to));
    }
  }

  if (poll_) poll_();
  computeFactors();

  if (setup_.grid) {
    canvas.setPen({PenStyle::Dot, 1, Black});
    for (int k = 1; k <= 9; ++k) {
      const int y = p.top + k * height / 10;
      canvas.moveTo({p.left + 1, y});
      canvas.lineTo({p.right - 1, y});
      const int x = p.left + k * width / 10;
      canvas.moveTo({x, p.top + 1});
      canvas.lineTo({x, p.bottom - 1});
    }
  }

  // Drawn for the first channel only, and only when zero lies strictly inside its range. With 400
  // pixels for -50 to 150 the line lies 2 * 50 = 100 pixels above the bottom.
  if (setup_.zeroLine && n > 0 && setup_.displayFrom[0] < 0 && setup_.displayTo[0] > 0) {
    canvas.setPen({PenStyle::Solid, 1, Black});
    const int y = p.bottom + static_cast<int>(std::trunc(rangeFactor(height, setup_.displayFrom[0], setup_.displayTo[0]) *
                                                         double(setup_.displayFrom[0])));
    canvas.moveTo({p.left, y});
    canvas.lineTo({p.right, y});
  }
}

// Prints the last row's values themselves, so a value beyond the display range can still be read
// although its curve stops at the plot's edge.
void OnlineGraph::drawValues(Canvas& canvas) {
  if (!setup_.showValues || !valuesAvailable_) return;
  const Rect& C = layout_.client;
  const int w = channelColumnWidth();
  canvas.setBackground(White, true);
  canvas.setTextAlign(AlignCenter | AlignTop);
  for (int i = 0; i < setup_.channels; ++i) {
    selectColour(canvas, i + 1);
    canvas.textOut({C.left + w * i + (w + 10) / 2, C.top + 25},
                   cut(format(u"%3.3f", current_[static_cast<std::size_t>(i)]), 10));
  }
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setBackground(White, false);
}

// Row r lies r * ppr pixels from the left edge. A coordinate outside the plot is drawn on its
// border, so the curve stays within the frame.
void OnlineGraph::drawTimeCurves(Canvas& canvas) {
  drawValues(canvas);
  const Rect& p = layout_.plot;
  const int height = std::max(0, p.height());
  const float ppr = layout_.pixelsPerRow();
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(rowCount_));
  for (int i = 0; i < setup_.channels; ++i) {
    selectColour(canvas, i + 1);
    points.clear();
    for (int r = 0; r < rowCount_; ++r) {
      if (r % PollEveryRows == 0 && poll_) poll_();
      const int y = std::clamp<int>((*history_)[static_cast<std::size_t>(r)][static_cast<std::size_t>(i)], 0, height);
      points.push_back({p.left + static_cast<int>(r * ppr), p.bottom - y});
    }
    if (points.size() >= 2) canvas.polyline(points);
  }
}

void OnlineGraph::drawXyCurves(Canvas& canvas) {
  drawValues(canvas);
  const Rect& p = layout_.plot;
  const int width = std::max(0, p.width()), height = std::max(0, p.height());
  const auto xc = static_cast<std::size_t>(setup_.xAxisChannel);
  std::vector<Point> points;
  points.reserve(static_cast<std::size_t>(rowCount_));
  for (int i = 0; i < setup_.channels; ++i) {
    if (i == setup_.xAxisChannel) continue;
    selectColour(canvas, i + 1);
    points.clear();
    for (int r = 0; r < rowCount_; ++r) {
      if (r % PollEveryRows == 0 && poll_) poll_();
      const auto& row = (*history_)[static_cast<std::size_t>(r)];
      const int x = std::clamp<int>(row[xc], 0, width);
      const int y = std::clamp<int>(row[static_cast<std::size_t>(i)], 0, height);
      points.push_back({p.left + x, p.bottom - y});
    }
    if (points.size() >= 2) canvas.polyline(points);
  }
}

void OnlineGraph::draw(Canvas& canvas) {
  canvas.fillRect(layout_.client, White);
  drawFrame(canvas);
  if (setup_.variableMode) drawXyCurves(canvas);
  else drawTimeCurves(canvas);
}

// The window.

OnlineWindow::OnlineWindow(const OnlineDisplaySetup& setup, OnlineRun& run, const OnlineWindowEnv& env,
                           OnlineVariant variant, OnlineLine line)
    : run_(run), env_(env), variant_(variant), line_(line), graph_(setup, env.language, [&run, variant] {
        // The drawing loops take in a stream; a bus is asked on its own timer only, since its
        // request waits for the answer and a completed cycle repaints the window.
        if (variant == OnlineVariant::Stream) run.poll();
      }) {}

OnlineWindow::~OnlineWindow() { finish(true); }

// Returns 0, or -1 with the error shown and the run ended. The graph is placed before the
// recording starts, because rows may be stored from then on and need the factors.
int OnlineWindow::open(WindowHost& mainClient) {
  const Rect main = mainClient.screenArea();
  WindowRequest request;
  request.title = std::u16string(env_.language.text(lang::Block::WindowTitles, TitleOnline));
  for (const auto& r : lang::childMenuTable(env_.language.code(), OnlineMenuTable)) {
    if (r.kind == 0) break;
    // Refresh is left out on a bus, where command() does not act on it.
    if (r.kind != 2 || (variant_ == OnlineVariant::Rs485 && r.command == OnlineRefresh)) continue;
    request.menu.items.push_back({MenuItem::Kind::Command, std::u16string(r.text), r.command, {}});
  }
  request.screenArea = {main.left - 2, main.top - 20, main.right + 2, main.bottom + 2};
  host_ = mainClient.openWindow(request, *this);
  if (!host_) {
    // With finished_ set, the destructor's finish() returns at once and does not end the run a
    // second time.
    finished_ = true;
    lang::showError(env_.ui, env_.language, env_.messages, ErrorRecordingStart);
    run_.end();
    return -1;
  }
  const Size size = host_->clientSize();
  graph_.place({0, 0, size.cx, size.cy});

  if (run_.startRecording(*this) != 0) {
    lang::showError(env_.ui, env_.language, env_.messages, ErrorRecordingStart);
    finish(true);
    // The run was marked going before its window opened: its end clears that.
    run_.end();
    return -1;
  }
  recording_ = true;

  const bool slow = graph_.setup().intervalMs > 1000;
  if (variant_ == OnlineVariant::Stream) {
    host_->setTimer(TimerRepaint, slow ? 2000 : 250);
    // These are the periods pollPeriodMs() returns: 50 ms for USB, 100 ms for TCP/IP, 10 ms
    // otherwise.
    host_->setTimer(TimerStreamPoll, line_ == OnlineLine::Usb ? 50 : line_ == OnlineLine::TcpIp ? 100 : 10);
  } else {
    host_->setTimer(TimerRepaint, slow ? 2000 : 400);
    host_->setTimer(TimerBusPoll, 300);
  }
  savedColours_ = env_.colours;
  env_.colours = 1;
  host_->confinePointer(Rect{0, 0, size.cx, size.cy - 16});
  host_->invalidate();
  return 0;
}

void OnlineWindow::paint(Canvas& canvas, const Rect& area) {
  if (!host_) return;
  host_->setTitle(env_.language.text(lang::Block::WindowTitles, TitleOnline));
  const Size size = host_->clientSize();
  const Rect client{0, 0, size.cx, size.cy};
  if (!recording_ || finished_ || !run_.active()) {
    canvas.fillRect(area, {255, 255, 255});
    return;
  }
  // The stored coordinates must fit the client before anything is drawn; this catches a size that
  // resized() has not handled yet.
  if (graph_.layout().client != client) graph_.rescaleHistory(client);
  canvas.setClip(area);
  graph_.draw(canvas);
  canvas.setClip(std::nullopt);
}

void OnlineWindow::key(const KeyEvent& event) {
  if (event.key == Key::Escape) finish(true);
}

void OnlineWindow::mouse(const MouseEvent& event) {
  if (event.action == MouseAction::Down && event.button == MouseButton::Right) finish(true);
}

void OnlineWindow::timer(int timer) {
  if (finished_ || !host_) return;
  switch (timer) {
    case TimerRepaint:
      invalidateNewRows();
      // Tested at each repaint too, so a run that stops without calling closeWindow() still closes
      // the window.
      if (!run_.active()) finish(true);
      break;
    case TimerStreamPoll:
      if (variant_ == OnlineVariant::Stream) run_.poll();
      break;
    case TimerBusPoll:
      if (variant_ == OnlineVariant::Rs485) run_.poll();
      break;
    default: break;
  }
}

void OnlineWindow::resized(Size size) {
  if (!host_) return;
  graph_.rescaleHistory({0, 0, size.cx, size.cy});
  if (!finished_) host_->confinePointer(Rect{0, 0, size.cx, size.cy - 16});
  host_->invalidate();
}

// Returns whether the command was handled. Rows announced by postRows() come back here as
// commands, so as a rule they are stored after poll() has returned and not inside it.
bool OnlineWindow::command(int command) {
  switch (command) {
    case OnlineFinish:
    case OnlineClose: finish(true); return true;
    case OnlineRefresh:
      if (variant_ != OnlineVariant::Stream) break;
      if (host_) host_->invalidate(Rect{0, 0, 1500, 1000});
      return true;
    case OnlineRowReady:
    case OnlineRowBlock:
      // Rows still waiting when the window has closed belong to a run that has ended.
      if (!finished_) run_.storeRows(command);
      return true;
    default: break;
  }
  env_.log.log(u"<C>");
  return false;
}

// The host is already going, so the pointer is cleared first and finish() neither touches nor
// closes it.
void OnlineWindow::closed() {
  host_ = nullptr;
  finish(false);
}

// A changed xAxisEnd() is the sign that the history has scrolled: every curve has moved then, so
// the whole plot and its labels need repainting.
void OnlineWindow::storeRow(std::span<const float> values) {
  const int before = graph_.xAxisEnd();
  graph_.storeRow(values);
  if (graph_.xAxisEnd() != before && host_ && !graph_.setup().variableMode) host_->invalidate(graph_.scrolledArea());
}

void OnlineWindow::postRows(int command) {
  if (host_ && !finished_) host_->postCommand(command);
}

void OnlineWindow::repaintNewRows() {
  if (finished_ || !host_) return;
  if (variant_ == OnlineVariant::Rs485 && graph_.setup().variableMode) {
    // A bus cycle moves every instrument's point at once: the whole plot width.
    graph_.newRowsArea(false);
    // The call above serves only to mark the rows as drawn; its area is not used.
    const Rect& p = graph_.layout().plot;
    host_->invalidate(Rect{p.left, p.top, p.right + 1, p.bottom + 1});
    if (const auto band = graph_.valueBand()) host_->invalidate(*band);
    host_->updateNow();
    return;
  }
  invalidateNewRows();
}

// Posts the request instead of closing at once, because the run calls this while it is still
// storing a row, and finish() would end the run in the middle of that.
void OnlineWindow::closeWindow() {
  if (host_ && !finished_) host_->postCommand(OnlineClose);
}

void OnlineWindow::invalidateNewRows() {
  if (!host_) return;
  const auto area = graph_.newRowsArea(variant_ == OnlineVariant::Rs485);
  if (area) host_->invalidate(*area);
  if (const auto band = graph_.valueBand()) host_->invalidate(*band);
  host_->updateNow();
}

// finished_ is set first, so a further call, such as one from closed() while the host is closing,
// returns at once. The timers are stopped before the run ends, so they bring no more polls.
// `closeHost` is false when the host itself reported the closing.
void OnlineWindow::finish(bool closeHost) {
  if (finished_) return;
  finished_ = true;
  if (host_) {
    host_->killTimer(TimerRepaint);
    host_->killTimer(TimerBusPoll);
    host_->killTimer(TimerStreamPoll);
    host_->confinePointer(std::nullopt);
  }
  if (recording_) env_.colours = savedColours_;
  // The window goes before the run ends, so the run's closing dialogs open over the main window.
  WindowHost* host = host_;
  host_ = nullptr;
  if (closeHost && host) host->close();
  if (recording_) {
    if (variant_ == OnlineVariant::Stream) env_.log.log(u"** Stop Online mode ** ");
    run_.end();
  }
}

// Returns null when opening failed; open() has then already shown the error and ended the run.
// Otherwise the caller owns the window, and destroying it finishes the recording.
std::unique_ptr<OnlineWindow> openOnlineWindow(WindowHost& mainClient, const OnlineDisplaySetup& setup, OnlineRun& run,
                                               const OnlineWindowEnv& env, OnlineLine line, OnlineVariant variant) {
  auto window = std::make_unique<OnlineWindow>(setup, run, env, variant, line);
  if (window->open(mainClient) != 0) return nullptr;
  return window;
}

}  // namespace korva::online
