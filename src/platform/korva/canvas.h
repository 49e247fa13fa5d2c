// The drawing surface every renderer paints on: a widget, a printer page, an offscreen
// image, or a recording for tests. Renderers never see the toolkit.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "korva/geometry.h"

namespace korva {

struct Color {
  std::uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Color&, const Color&) = default;
};
// 0x00BBGGRR, the colour word stored in settings and description files.
inline Color colorFromRef(std::uint32_t ref) {
  return {static_cast<std::uint8_t>(ref), static_cast<std::uint8_t>(ref >> 8), static_cast<std::uint8_t>(ref >> 16)};
}
inline std::uint32_t colorToRef(Color c) { return c.r | (c.g << 8) | (static_cast<std::uint32_t>(c.b) << 16); }

enum class PenStyle { Solid = 0, Dash = 1, Dot = 2, DashDot = 3, DashDotDot = 4, Null = 5 };

struct Pen {
  PenStyle style = PenStyle::Solid;
  int width = 1;
  Color color{};
  friend bool operator==(const Pen&, const Pen&) = default;
};

struct Brush {
  bool hollow = false;
  Color color{255, 255, 255};
  friend bool operator==(const Brush&, const Brush&) = default;
};

struct Font {
  int height = 16;          // character cell height in pixels
  int weight = 400;         // 400 normal, 700 bold
  bool fixedPitch = false;  // the system monospace font
  bool italic = false;
  int escapement = 0;       // text angle in tenths of a degree, counter-clockwise (900 = upwards)
  std::u16string face;      // empty: the toolkit's default (or monospace when fixedPitch)
  friend bool operator==(const Font&, const Font&) = default;
};

enum TextAlign : unsigned {
  AlignLeft = 0, AlignRight = 2, AlignCenter = 6,
  AlignTop = 0, AlignBottom = 8, AlignBaseline = 24,
};

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0xAARRGGBB, row by row
};

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void setPen(const Pen& pen) = 0;
  virtual void setBrush(const Brush& brush) = 0;
  virtual void setFont(const Font& font) = 0;
  virtual void setTextColor(Color color) = 0;
  // opaque: text cells are filled with the background colour.
  virtual void setBackground(Color color, bool opaque) = 0;
  virtual void setTextAlign(unsigned align) = 0;

  virtual void moveTo(Point p) = 0;
  // Draws from the current position to p (p itself excluded, as the window system does) and moves there.
  virtual void lineTo(Point p) = 0;
  virtual void polyline(std::span<const Point> points) = 0;
  // Outline with the pen, inside with the brush.
  virtual void rectangle(const Rect& r) = 0;
  virtual void fillRect(const Rect& r, Color color) = 0;
  virtual void ellipse(const Rect& r) = 0;
  virtual void setPixel(Point p, Color color) = 0;
  virtual void textOut(Point p, std::u16string_view text) = 0;
  virtual Size textExtent(std::u16string_view text) = 0;
  virtual void focusRect(const Rect& r) = 0;
  virtual void drawImage(const Rect& dest, const Image& image) = 0;
  // nullopt: no clipping.
  virtual void setClip(std::optional<Rect> clip) = 0;

  virtual bool isPrinter() const = 0;
  virtual Size deviceSize() const = 0;
};

// Records every call; characters are 8 pixels wide (fixed pitch: half the height), text is
// one font height tall, so tests can check positions exactly.
class RecordingCanvas final : public Canvas {
 public:
  enum class Op { Pen, Brush, Font, TextColor, Background, TextAlign, MoveTo, LineTo, Polyline, Rectangle,
                  FillRect, Ellipse, Pixel, Text, FocusRect, Image, Clip };
  struct Entry {
    Op op;
    std::vector<Point> points;  // MoveTo/LineTo: one; LineTo also has the start as points[0] then the end
    Rect rect{};
    std::u16string text;
    Pen pen{};
    Brush brush{};
    Font font{};
    Color color{};
    unsigned align = 0;
    bool flag = false;
  };

  explicit RecordingCanvas(Size device = {1024, 768}, bool printer = false) : device_(device), printer_(printer) {}

  std::vector<Entry> entries;
  // The state in force at the last call.
  Pen pen;
  Brush brush;
  Font font;
  Color textColor{};
  unsigned textAlign = 0;

  void setPen(const Pen& p) override;
  void setBrush(const Brush& b) override;
  void setFont(const Font& f) override;
  void setTextColor(Color c) override;
  void setBackground(Color c, bool opaque) override;
  void setTextAlign(unsigned align) override;
  void moveTo(Point p) override;
  void lineTo(Point p) override;
  void polyline(std::span<const Point> points) override;
  void rectangle(const Rect& r) override;
  void fillRect(const Rect& r, Color c) override;
  void ellipse(const Rect& r) override;
  void setPixel(Point p, Color c) override;
  void textOut(Point p, std::u16string_view text) override;
  Size textExtent(std::u16string_view text) override;
  void focusRect(const Rect& r) override;
  void drawImage(const Rect& dest, const Image& image) override;
  void setClip(std::optional<Rect> clip) override;
  bool isPrinter() const override { return printer_; }
  Size deviceSize() const override { return device_; }

  // Every text drawn, in order.
  std::vector<std::u16string> texts() const;
  // The entries of one kind.
  std::vector<Entry> of(Op op) const;

 private:
  Size device_;
  bool printer_;
  Point current_{};
};

}  // namespace korva
