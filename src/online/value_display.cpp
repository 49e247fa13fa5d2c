/*
 * Shows live channel values as a paged grid of cells in a window of its own, read over a direct
 * link or an RS485 bus. show() checks the link and lets the user select channels, and start()
 * opens the window and sets a request timer and a repaint timer. The request timer decodes answers
 * into selection_.cells and marks them pending; the repaint timer invalidates the pending ones on
 * the current page, and paint draws them. Painting and invalidating both rely on layoutCells, so
 * they agree on where a cell lies. finish() and closed() both lead to stop().
 */
#include "korva/online/value_display.h"

#include <algorithm>
#include <cmath>

#include "korva/instrument/readout.h"
#include "korva/instrument/transports.h"
#include "korva/lang/language.h"
#include "korva/presentation/graph_render.h"
#include "korva/text.h"

namespace korva::online {

using instrument::Instrument;

namespace {

constexpr int kCellGap = 15;
// Status bits that affect the display; others are ignored, so a status of 0x04 still shows the
// value.
constexpr std::uint16_t kStatusMask = 0x1B3;
constexpr int kColourLabel = 9;
constexpr int kColourOffline = 12;
constexpr int kColourPage = 14;
constexpr int kProbeTimeoutMs = 2000;
constexpr int kRequestTimeoutMs = 350;
// Stays below the shortest bus timer interval of 200 ms, so a silent instrument does not use up
// the time until the next request.
constexpr int kBusAnswerMs = 100;

// Select curve colour: the pen and the text colour of a colour index.
void selectColour(Canvas& canvas, int index, int width = 1) {
  // The index wraps around the palette, so a large one cannot read past its end; it must not be
  // negative.
  const Color c = presentation::CurveColours[static_cast<std::size_t>(index) % presentation::CurveColours.size()];
  canvas.setPen({PenStyle::Solid, width, c});
  canvas.setTextColor(c);
}

Font displayFont(int height, int weight) {
  // In a view less than 120 high createDisplayFonts computes heights of zero or below, which are
  // raised to 1 here.
  Font f = presentation::graphFont(std::max(height, 1));
  f.weight = weight;
  return f;
}

// The RS485 request timer: faster with more instruments to poll in turn.
int busInterval(int instruments) {
  // One instrument is asked per tick, so a full round takes about 500, 800, 900 and 800 ms for one
  // to four instruments.
  switch (instruments) {
    case 1: return 500;
    case 2: return 400;
    case 3: return 300;
    default: return 200;
  }
}

}  // namespace

// Padding behind the designation is cut before the unit is added: "T1  " with unit "bar" becomes
// "T1 (bar)".
std::u16string listChannelLabel(const ListChannel& ch) {
  std::u16string label = trimRight(ch.designation);
  if (!ch.unit.empty()) label += u" (" + ch.unit + u")";
  return label;
}

// Grid shape for a layout choice, which is the number of cells per page. Any value not listed, 4
// included, gives two columns and four cells.
LayoutShape layoutShape(int choice) {
  switch (choice) {
    case 9: return {3, 9, 3.0, 2.5};
    case 12: return {4, 12, 3.0, 3.0};
    case 16: return {4, 16, 4.0, 3.5};
    case 25: return {5, 25, 5.5, 4.0};
    case 30: return {6, 30, 5.5, 5.0};
    default: return {2, 4, 2.0, 2.5};
  }
}

// Places the cells of one page row by row. An 800 wide area with three columns leaves 800 - 4 * 15
// = 740, so a cell is 246 wide.
CellLayout layoutCells(const Rect& c, int choice, int cells, int page) {
  const LayoutShape s = layoutShape(choice);
  CellLayout l;
  l.columns = s.columns;
  l.perPage = s.perPage;
  // Rounds up, with at least one page even without cells: ten cells at nine per page make two
  // pages.
  l.pages = std::max(1, (cells + s.perPage - 1) / s.perPage);
  l.width = (c.right - c.left - (s.columns + 1) * kCellGap) / s.columns;
  l.height = static_cast<int>(std::trunc((c.bottom - c.top - 120) / s.rowDivisor));
  const int first = page * s.perPage;
  // Rectangle k belongs to cell first + k. The last page may hold fewer rectangles than perPage,
  // and callers go by rects.size().
  for (int k = 0; k < s.perPage && first + k < cells; ++k) {
    const int x = c.left + kCellGap + (l.width + kCellGap) * (k % s.columns);
    const int y = c.top + 25 + (l.height + 30) * (k / s.columns);
    l.rects.push_back(boxAt(x, y, l.width, l.height));
  }
  return l;
}

// Derives the font heights from the height left after 120 pixels for margins, scaled by the
// layout. If h comes to 200, they are 66, 26, 25 and 20.
DisplayFonts createDisplayFonts(int viewHeight, int choice) {
  const int h = static_cast<int>(std::trunc((viewHeight - 120) / layoutShape(choice).fontDivisor));
  return {displayFont(h / 3, 700), displayFont(static_cast<int>(std::trunc(h / 7.5)), 700), displayFont(h / 8, 400),
          displayFont(h / 10, 300)};
}

// Text for a cell, in order of precedence: offline, then a status, then ON or OFF for a switch
// channel, then the number.
std::u16string cellValueText(const DisplayCell& cell, bool switchChannel) {
  if (cell.misses > kOfflineAfterMisses) return u"OFFL.";
  // The masked bits must match a case exactly, so a combination such as 0x03 shows ERROR.
  switch (cell.status & kStatusMask) {
    case 0: break;
    case 0x01: return u"OVER";
    case 0x02: return u"UNDER";
    case 0x10: return u"CAL";
    case 0x20: return u"DIV/0";
    case 0x80: return u"-----";
    case 0x100: return u"OVER";
    default: return u"ERROR";
  }
  if (switchChannel) return cell.value >= 0.5f ? u"ON" : u"OFF";
  std::u16string t = format(u"%1.3f", static_cast<double>(cell.value));
  // Cuts, without rounding, to five characters, or six with a minus sign, to keep the width
  // steady: 123.456 shows as 123.4 and -1.5 as -1.500.
  const std::size_t keep = !t.empty() && t[0] == u'-' ? 6 : 5;
  if (t.size() > keep) t.resize(keep);
  return t;
}

// Replaces the trailing number character with the occurrence: 'T' and a number character with
// occurrence 3 give "T3". A designation of one character gives an empty label.
std::u16string busChannelLabel(std::u16string_view designation, int occurrence) {
  // The designation ends with its channel number as a character code; the letters stand before it.
  std::u16string label(designation.substr(0, designation.empty() ? 0 : designation.size() - 1));
  if (!label.empty()) label += format(u"%d", occurrence);
  return label;
}

// Writes 's', the channel mask with its highest byte first, and 'M', and returns the length. With
// 8 channels, 5 list entries and mask 0x05 it is 's', 0x05, 'M'. The buffer must hold up to six
// bytes.
int buildValueRequest(std::span<std::uint8_t> out, std::uint32_t mask, int channelTotal, int listEntries) {
  int n = 0;
  out[n++] = 's';
  if (channelTotal > 16) {
    out[n++] = static_cast<std::uint8_t>(mask >> 24);
    out[n++] = static_cast<std::uint8_t>(mask >> 16);
  }
  if (listEntries > 8) out[n++] = static_cast<std::uint8_t>(mask >> 8);
  out[n++] = static_cast<std::uint8_t>(mask);
  out[n++] = 'M';
  return n;
}

// Builds a request for the first channel alone, used to see whether the instrument answers at all.
// With 12 channels the mask takes two bytes: 's', 0, 1, 'M'.
int buildProbeRequest(std::span<std::uint8_t> out, int channelTotal, std::uint16_t deviceType) {
  int bytes = channelTotal <= 8 ? 1 : channelTotal <= 16 ? 2 : 4;
  if (deviceType == instrument::device::Stativa31) bytes = 1;
  int n = 0;
  out[n++] = 's';
  for (int b = 1; b < bytes; ++b) out[n++] = 0;
  out[n++] = 1;
  out[n++] = 'M';
  return n;
}

// Decodes one three-byte group. A nonzero first byte marks a BCD value; a zero there means the
// other two hold a status, so 00 01 00 gives 0x100, shown as OVER. The old value stays in the cell
// under a status.
void applyGroup(DisplayCell& cell, std::span<const std::uint8_t, 3> g, int valueFormat) {
  if (g[0] != 0) {
    cell.value = instrument::decodeBcd(g, valueFormat == 2 ? 2 : 1);
    cell.status = 0;
  } else {
    cell.status = static_cast<std::uint16_t>((g[1] << 8) | g[2]);
  }
  cell.pending = true;
}

// Gives group k to cell k, so the cells must be in the order the instrument sends. Incomplete
// groups and surplus ones are ignored: seven bytes fill two cells. Returns the number of cells
// filled.
int applyAnswer(std::span<DisplayCell> cells, std::span<const std::uint8_t> payload, int valueFormat) {
  const std::size_t groups = std::min(payload.size() / 3, cells.size());
  for (std::size_t k = 0; k < groups; ++k) applyGroup(cells[k], payload.subspan(3 * k).first<3>(), valueFormat);
  return static_cast<int>(groups);
}

std::u16string cellLabel(const DisplayCell& cell, const DisplaySelection& selection, const instrument::Rs485Bus& bus,
                         const instrument::Rs485Configuration& config, bool useConfiguration) {
  // Address 0 marks a directly connected instrument, and cell.instrument is then an index into the
  // channel list. For a bus cell it indexes the bus records instead.
  if (cell.address == 0) {
    if (cell.instrument >= selection.list.size()) return {};
    return listChannelLabel(selection.list[cell.instrument]);
  }
  const std::size_t c = std::min<std::size_t>(cell.channel, 2);
  // Stations are stored by address from 1 up, hence the index address - 1. Other addresses fall
  // through to the bus record.
  if (useConfiguration && cell.address >= 1 && cell.address <= instrument::kRs485Addresses) {
    const instrument::Rs485Channel& k = config.stations[cell.address - 1u].channels[c];
    return k.variable + u" (" + k.name + u")";
  }
  if (cell.instrument >= bus.records.size()) return {};
  const instrument::Rs485Record& rec = bus.records[cell.instrument];
  return busChannelLabel(rec.designations[c], rec.occurrence[c]);
}

// Draws the current page. The rectangles exist only for cells that exist, so r.cells needs no
// further check, while labels and switch flags may be shorter than the cells.
void drawCells(Canvas& canvas, const DrawRequest& r) {
  const CellLayout layout = layoutCells(r.client, r.choice, static_cast<int>(r.cells.size()), r.page);
  const DisplayFonts fonts = createDisplayFonts(r.client.height(), r.choice);
  const Pen thick{PenStyle::Solid, 3, Color{0, 0, 0}};
  canvas.setBrush({.hollow = true});
  canvas.setBackground({255, 255, 255}, false);
  canvas.setTextAlign(AlignLeft | AlignTop);
  const std::size_t first = static_cast<std::size_t>(r.page) * static_cast<std::size_t>(layout.perPage);
  for (std::size_t k = 0; k < layout.rects.size(); ++k) {
    const std::size_t i = first + k;
    const DisplayCell& cell = r.cells[i];
    const Rect& box = layout.rects[k];
    canvas.setPen(thick);
    canvas.rectangle(box);
    selectColour(canvas, kColourLabel);
    canvas.setFont(fonts.label);
    canvas.textOut({box.left + 10, box.top + 5}, i < r.labels.size() ? r.labels[i] : std::u16string());
    const bool switchChannel = i < r.switchChannels.size() && r.switchChannels[i] != 0;
    const std::u16string text = cellValueText(cell, switchChannel);
    // The value keeps the label's colour unless the cell is offline.
    if (cell.misses > kOfflineAfterMisses) selectColour(canvas, kColourOffline);
    canvas.setFont(fonts.value);
    const Size extent = canvas.textExtent(text);
    canvas.textOut({box.left + (box.width() - extent.cx) / 2, box.top + (box.height() - fonts.value.height) / 2}, text);
    selectColour(canvas, 0);
    if (r.rs485) {
      canvas.setFont(fonts.tiny);
      canvas.textOut({box.left + 10, box.bottom - fonts.tiny.height - 5}, format(u"Parivo:%d", static_cast<int>(cell.address)));
    }
  }
  canvas.setBackground({0, 0, 0}, true);
  selectColour(canvas, kColourPage);
  canvas.setFont(fonts.tiny);
  canvas.setTextAlign(AlignRight | AlignTop);
  canvas.textOut({r.client.right - 5, r.client.bottom - fonts.tiny.height - 5}, format(u" %d/%d ", r.page + 1, layout.pages));
  canvas.setTextAlign(AlignLeft | AlignTop);
  canvas.setBackground({255, 255, 255}, false);
}

// ---------------------------------------------------------------------------------------------

ValueDisplay::ValueDisplay(Instrument& in, const instrument::Rs485Configuration& config, DisplayChoices& choices)
    : in_(in), config_(config), choices_(choices) {}

// Has to round as layoutCells does, or switchPage could reach a page that has no cells.
int ValueDisplay::pages() const {
  const int per = layoutShape(choices_.layoutChoice).perPage;
  return std::max(1, (static_cast<int>(selection_.cells.size()) + per - 1) / per);
}

// Opens the display unless an online function is already active. The direct link is probed before
// its channel list is read; on the bus the selection dialog comes at once.
void ValueDisplay::show(WindowHost& host) {
  if (in_.onlineActive || open()) return;
  auto report = [this](int message) { lang::showError(in_.ui, in_.language, in_.messages, message); };
  if (!in_.device.connected) return report(kDisplayNotConnected);
  // Filled locally, so a cancelled dialog leaves selection_ as it was.
  DisplaySelection selection;
  const bool rs485 = in_.link.rs485() != nullptr;
  if (rs485) {
    if (selectRs485Channels(in_, config_, kMaxDisplayCells, choices_, selection) != IdOk) return;
  } else {
    int n = 0;
    {
      // The block limits the cursor's lifetime to the probe, before a message or dialog can
      // appear.
      instrument::LinkCursor cursor(in_.ui);
      const int length = buildProbeRequest(in_.link.command, in_.device.channelTotal, in_.device.type);
      n = in_.link.transact(length, kProbeTimeoutMs);
    }
    if (n <= 1) return report(kDisplayNotPossible);
    std::vector<ListChannel> list;
    if (readChannelList(in_, list) != 0) {
      instrument::updateTitle(in_);
      return report(kDisplayNoAnswer);
    }
    if (selectDisplayChannels(in_, list, choices_, selection) != IdOk) return;
  }
  start(host, std::move(selection), rs485);
}

void ValueDisplay::start(WindowHost& host, DisplaySelection selection, bool rs485) {
  selection_ = std::move(selection);
  rs485_ = rs485;
  page_ = 0;
  labels_.clear();
  switches_.clear();
  // labels_ and switches_ are built in parallel to the cells, since drawCells finds them by cell
  // index.
  for (const DisplayCell& cell : selection_.cells) {
    labels_.push_back(cellLabel(cell, selection_, in_.bus, config_, choices_.useConfiguration));
    bool on = false;
    if (cell.address == 0 && cell.instrument < selection_.list.size()) {
      const std::u16string& d = selection_.list[cell.instrument].designation;
      // On a direct link, channels whose designation begins with E or A are shown as ON or OFF.
      on = !d.empty() && (d[0] == u'E' || d[0] == u'A');
    }
    switches_.push_back(on ? 1 : 0);
  }
  busInstrument_ = nextBusInstrument(-1);
  busCell_ = 0;

  WindowRequest request;
  const int language = in_.language.effective();
  std::u16string name;
  for (const auto& r : lang::mainMenuTable(language))
    if (r.kind == 2 && r.command == CmdDisplayReading) name = r.text;
  std::erase(name, u'&');
  request.title = u"KORVAmon - " + name;
  request.menu = lang::buildMenu(lang::childMenuTable(language, rs485 ? 3 : 2));
  request.screenArea = host.screenArea();
  host_ = host.openWindow(request, *this);
  if (!host_) return;
  // Set only once the window exists, so a failed opening does not block the next attempt.
  in_.onlineActive = true;
  // Kept so that paint still has a size when the host is gone.
  client_ = host_->clientSize();
  if (rs485_) {
    host_->setTimer(kRs485Timer, busInterval(selection_.busInstruments));
    host_->setTimer(kRepaintTimer, 500);
  } else {
    host_->setTimer(kDirectTimer, 500);
    host_->setTimer(kRepaintTimer, 1000);
  }
  host_->invalidate();
}

// Finds the next usable bus record in turn, or -1 if there is none. The search ends with the
// starting record itself, so a single instrument follows itself; with three records and after = 2
// the order is 0, 1, 2. Passing -1 starts at record 0.
int ValueDisplay::nextBusInstrument(int after) const {
  const int count = std::min(in_.bus.instruments, instrument::MaxRs485Instruments);
  for (int step = 1; step <= count; ++step) {
    const int i = (after + step) % std::max(count, 1);
    if (i < 0) continue;
    const instrument::Rs485Record& rec = in_.bus.records[static_cast<std::size_t>(i)];
    if (rec.address != 0 && rec.version != 0 && rec.channelMask != 0) return i;
  }
  return -1;
}

void ValueDisplay::requestValues() {
  if (!open() || rs485_ || selection_.cells.empty()) return;
  const int length = buildValueRequest(in_.link.command, choices_.selectionMask, in_.device.channelTotal,
                                       static_cast<int>(selection_.list.size()));
  const int n = in_.link.transact(length, kRequestTimeoutMs);
  // The first and last byte of the answer are framing, so an 8-byte answer holds two groups.
  // Without payload the cells keep their old values; misses are not counted on the direct link.
  if (n <= 2) return;
  applyAnswer(selection_.cells, std::span(in_.link.answer.data() + 1, static_cast<std::size_t>(n - 2)),
              in_.device.valueFormat);
}

void ValueDisplay::requestRs485Values() {
  if (!open() || !rs485_ || busInstrument_ < 0) return;
  instrument::Rs485Transport* bus = in_.link.rs485();
  const instrument::Rs485Record& rec = in_.bus.records[static_cast<std::size_t>(busInstrument_)];
  // The cells of this instrument: they follow one another in table order.
  auto& cells = selection_.cells;
  std::size_t first = 0;
  while (first < cells.size() && cells[first].instrument != busInstrument_) ++first;
  std::size_t end = first;
  while (end < cells.size() && cells[end].instrument == busInstrument_) ++end;
  busCell_ = first;

  // Stays 0 if there is no bus transport or the frame could not be sent, which then counts as a
  // miss just like silence.
  int r = 0;
  if (bus) {
    auto& c = in_.link.command;
    c[0] = rec.address;
    c[1] = 0;
    c[4] = 's';
    c[5] = rec.channelMask;
    c[6] = 'M';
    if (bus->sendFrame(7)) r = bus->pollFrame(in_.clock.ticks(), kBusAnswerMs);
  }
  std::span<DisplayCell> mine(cells.data() + first, end - first);
  if (r > 5) {
    // Four leading bytes and one closing byte are framing: 11 bytes received leave 6, which is two
    // groups.
    const int taken = applyAnswer(mine, std::span(in_.link.answer.data() + 4, static_cast<std::size_t>(r - 5)),
                                  rec.valueFormat == 2 ? 2 : 1);
    // Only cells that got a group lose their misses.
    for (int k = 0; k < taken; ++k) mine[static_cast<std::size_t>(k)].misses = 0;
  } else if (r == 0) {
    for (DisplayCell& cell : mine) {
      // The cap keeps the count from wrapping in its 8 bits, which would bring an absent
      // instrument back from OFFL.
      cell.misses = static_cast<std::uint8_t>(std::min(cell.misses + 1, kMaxMisses));
      cell.pending = true;
    }
  }
  // An answer without payload, a corrupt frame or a refusal leaves the cells as they were.
  const int next = nextBusInstrument(busInstrument_);
  // An index that did not grow means the round has started again or no instrument is left.
  if (next <= busInstrument_) busCell_ = 0;
  else busCell_ = end;
  busInstrument_ = next;
}

bool ValueDisplay::onPage(std::size_t cell) const {
  const auto per = static_cast<std::size_t>(layoutShape(choices_.layoutChoice).perPage);
  return cell / per == static_cast<std::size_t>(page_);
}

// Invalidates just the changed cells. The mark is also cleared for cells on other pages, because
// switching pages repaints the whole window.
void ValueDisplay::repaintPending() {
  if (!open()) return;
  const Size s = host_->clientSize();
  const CellLayout layout = layoutCells({0, 0, s.cx, s.cy}, choices_.layoutChoice,
                                        static_cast<int>(selection_.cells.size()), page_);
  const std::size_t first = static_cast<std::size_t>(page_) * static_cast<std::size_t>(layout.perPage);
  for (std::size_t i = 0; i < selection_.cells.size(); ++i) {
    DisplayCell& cell = selection_.cells[i];
    if (!cell.pending) continue;
    cell.pending = false;
    // onPage is tested first, so i is not below first and the unsigned difference cannot wrap.
    if (onPage(i) && i - first < layout.rects.size()) host_->invalidate(layout.rects[i - first]);
  }
}

void ValueDisplay::switchPage(bool down) {
  const int n = pages();
  // Wraps at both ends: with three pages, up from page 0 gives (0 + 3 - 1) % 3 = 2.
  page_ = down ? (page_ + 1) % n : (page_ + n - 1) % n;
  if (host_) host_->invalidate();
}

// Ends the polling and frees the link for other online functions. The three timers are killed
// without asking which mode set them.
void ValueDisplay::stop() {
  if (host_) {
    host_->killTimer(kRepaintTimer);
    host_->killTimer(kRs485Timer);
    host_->killTimer(kDirectTimer);
  }
  in_.onlineActive = false;
}

void ValueDisplay::finish() {
  if (!host_) return;
  stop();
  WindowHost* host = host_;
  // Cleared before close(), so open() is already false while the window closes, and a call back
  // into closed() finds no host whose timers it would touch again.
  host_ = nullptr;
  host->close();
}

void ValueDisplay::paint(Canvas& canvas, const Rect& area) {
  const Size s = host_ ? host_->clientSize() : client_;
  // Clears just the damaged area, while drawCells goes through the whole page.
  canvas.fillRect(area, {255, 255, 255});
  DrawRequest r;
  r.client = {0, 0, s.cx, s.cy};
  r.choice = choices_.layoutChoice;
  r.page = page_;
  r.rs485 = rs485_;
  r.cells = selection_.cells;
  r.labels = labels_;
  r.switchChannels = switches_;
  drawCells(canvas, r);
}

void ValueDisplay::key(const KeyEvent& key) {
  if (key.key == Key::Escape) return finish();
  if (key.key == Key::PageDown) return switchPage(true);
  if (key.key == Key::PageUp) return switchPage(false);
}

void ValueDisplay::mouse(const MouseEvent& mouse) {
  if (mouse.action == MouseAction::Down && mouse.button == MouseButton::Right) finish();
}

void ValueDisplay::timer(int timer) {
  switch (timer) {
    case kDirectTimer: return requestValues();
    case kRs485Timer: return requestRs485Values();
    case kRepaintTimer: return repaintPending();
    default: return;
  }
}

bool ValueDisplay::command(int command) {
  // Other commands are reported as not handled; both menus' finish commands close the display.
  if (command != kFinishDirect && command != kFinishRs485) return false;
  finish();
  return true;
}

void ValueDisplay::closed() {
  // The user closed the window: its host is gone.
  host_ = nullptr;
  // With host_ already null this skips the timers and just clears onlineActive.
  stop();
}

}  // namespace korva::online
