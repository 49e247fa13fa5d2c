// The axis scales of a graph: every axis gets ten divisions of round values, in units that
// were multiplied by a power of 1000 so that the numbers stay short.
#pragma once

#include <string>

#include "korva/presentation/graph_window.h"
#include "korva/presentation/manual_scaling.h"

namespace korva::presentation {

struct ScaleOptions {
  bool automatic = true;    // "Scaling" AUTO; else the manual values
  bool fourDigits = false;  // axis numbers with 4 digits instead of 3
  bool recompute = false;   // the scaling command: manual values at every zoom level
};

inline constexpr int ScaleMismatch = 36;

// Computes the scales of every curve of the window at zoom level `zoom`. Returns 0, 1 when an
// axis step came out as 0, or 36 when manual values could not be kept within 0.5 % (the caller
// shows it).
int computeScales(GraphWindow& w, int zoom, const ScaleOptions& options, const ManualScaling& manual);

// "10E%d" exponent of a factor, 0 when the axis needs none.
int scaleExponent(float factor);
// The scale number of division n (0..10).
std::u16string scaleNumber(const AxisScale& a, int n, bool fourDigits);

}  // namespace korva::presentation
