// One window slot of the workspace: its content kind, its geometry, the graph state and
// the buffers it owns. Undo snapshots and presentation archives store it as the 7204-byte
// window record image, with the buffers and notes beside it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "korva/geometry.h"
#include "korva/presentation/graph_window.h"
#include "korva/presentation/layout.h"
#include "korva/presentation/window_kind.h"

namespace korva::presentation {

inline constexpr int MaxNotes = 20;
// The texts of a window's notes share this many UTF-16 units, each with its terminator.
inline constexpr std::size_t NotePoolUnits = 1000;

struct Note {
  float textX = 0, textY = 0;
  float anchorX = 0, anchorY = 0;
  bool used = false;
  std::u16string text;
};

struct PresentationWindow {
  WindowKind kind = WindowKind::Empty;
  bool drawn = false;   // the contents were drawn since they were set
  Rect rect{};          // after adjustment (the plot rectangle is graph.plot)
  Rect standardRect{};  // before adjustment
  AdjustmentFractions fractions{};
  // Names, curves, scales and the loaded values (main and overlay series) of a graph.
  GraphWindow graph;
  // The data file's directory, kept beside its name when both fit the record's name field.
  std::u16string dataDirectory;
  // The primary buffer of the other kinds: UTF-16LE text, or the picture's bytes.
  std::vector<std::uint8_t> primary;
  // A spot-value table: the colour index of each value column, in column order.
  std::vector<std::uint8_t> columnColours;
  std::array<Note, MaxNotes> notes{};

  bool empty() const { return kind == WindowKind::Empty; }
  // Empties the window; its buffers go with the content.
  void clear() {
    kind = WindowKind::Empty;
    std::vector<std::uint8_t>().swap(primary);
    columnColours.clear();
    graph.main = {};
    graph.overlay = {};
  }
};

}  // namespace korva::presentation
