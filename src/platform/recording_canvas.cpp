/*
 * Turns drawing calls into a list of entries instead of pixels. The setters keep the current pen,
 * brush, font, text colour and alignment and also log the change. The drawing calls copy whichever
 * of these they use into their own entry, so an entry can be checked without replaying those
 * before it. The list grows in call order, and the two queries at the end filter it without
 * changing it.
 */
#include "korva/canvas.h"

namespace korva {

void RecordingCanvas::setPen(const Pen& p) {
  pen = p;
  entries.push_back({.op = Op::Pen, .pen = p});
}
void RecordingCanvas::setBrush(const Brush& b) {
  brush = b;
  entries.push_back({.op = Op::Brush, .brush = b});
}
void RecordingCanvas::setFont(const Font& f) {
  font = f;
  entries.push_back({.op = Op::Font, .font = f});
}
void RecordingCanvas::setTextColor(Color c) {
  textColor = c;
  entries.push_back({.op = Op::TextColor, .color = c});
}
// Unlike the pen or the font, the background lives only in this entry; later text entries do not
// carry it.
void RecordingCanvas::setBackground(Color c, bool opaque) {
  entries.push_back({.op = Op::Background, .color = c, .flag = opaque});
}
void RecordingCanvas::setTextAlign(unsigned align) {
  textAlign = align;
  entries.push_back({.op = Op::TextAlign, .align = align});
}
void RecordingCanvas::moveTo(Point p) {
  current_ = p;
  entries.push_back({.op = Op::MoveTo, .points = {p}});
}
void RecordingCanvas::lineTo(Point p) {
  // The entry needs both ends of the line, so it is pushed before current_ moves on to p.
  entries.push_back({.op = Op::LineTo, .points = {current_, p}, .pen = pen});
  current_ = p;
}
void RecordingCanvas::polyline(std::span<const Point> points) {
  entries.push_back({.op = Op::Polyline, .points = {points.begin(), points.end()}, .pen = pen});
  // A lineTo that follows starts from the last point given here. An empty list is still recorded
  // but leaves the position alone.
  if (!points.empty()) current_ = points.back();
}
void RecordingCanvas::rectangle(const Rect& r) {
  entries.push_back({.op = Op::Rectangle, .rect = r, .pen = pen, .brush = brush});
}
void RecordingCanvas::fillRect(const Rect& r, Color c) { entries.push_back({.op = Op::FillRect, .rect = r, .color = c}); }
void RecordingCanvas::ellipse(const Rect& r) {
  entries.push_back({.op = Op::Ellipse, .rect = r, .pen = pen, .brush = brush});
}
void RecordingCanvas::setPixel(Point p, Color c) { entries.push_back({.op = Op::Pixel, .points = {p}, .color = c}); }
void RecordingCanvas::textOut(Point p, std::u16string_view text) {
  entries.push_back({.op = Op::Text, .points = {p}, .text = std::u16string(text), .font = font, .color = textColor,
                     .align = textAlign});
}
Size RecordingCanvas::textExtent(std::u16string_view text) {
  // Made-up metrics that need no real font: at height 16 a fixed-pitch text of 5 units measures 40
  // by 16, and other fonts count 8 per unit whatever their height.
  int charWidth = font.fixedPitch ? font.height / 2 : 8;
  return {static_cast<int>(text.size()) * charWidth, font.height};
}
void RecordingCanvas::focusRect(const Rect& r) { entries.push_back({.op = Op::FocusRect, .rect = r}); }
void RecordingCanvas::drawImage(const Rect& dest, const Image&) { entries.push_back({.op = Op::Image, .rect = dest}); }
void RecordingCanvas::setClip(std::optional<Rect> clip) {
  // The flag tells a removed clip from a clip to an empty rectangle, as both store the same rect.
  entries.push_back({.op = Op::Clip, .rect = clip.value_or(Rect{}), .flag = clip.has_value()});
}

std::vector<std::u16string> RecordingCanvas::texts() const {
  std::vector<std::u16string> out;
  for (const auto& e : entries)
    if (e.op == Op::Text) out.push_back(e.text);
  return out;
}

std::vector<RecordingCanvas::Entry> RecordingCanvas::of(Op op) const {
  std::vector<Entry> out;
  for (const auto& e : entries)
    if (e.op == op) out.push_back(e);
  return out;
}

}  // namespace korva
