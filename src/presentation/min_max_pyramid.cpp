#include "korva/presentation/min_max_pyramid.h"

#include <algorithm>

namespace korva::presentation {

void MinMaxPyramid::build(const float* data, std::size_t count, std::size_t stride) {
  *this = MinMaxPyramid(stride);
  for (std::size_t i = 0; i < count; ++i) append(data[i * stride]);
}

void MinMaxPyramid::closeBlock() {
  open_ = 0;
  levels_[0].min.push_back(openMin_);
  levels_[0].max.push_back(openMax_);
  // Each level that has just completed a group of Fanout blocks passes it one level up.
  for (std::size_t k = 0; levels_[k].min.size() % Fanout == 0; ++k) {
    if (k + 1 == levels_.size()) levels_.emplace_back();
    const Level& below = levels_[k];
    const float lo = *std::min_element(below.min.end() - Fanout, below.min.end());
    const float hi = *std::max_element(below.max.end() - Fanout, below.max.end());
    levels_[k + 1].min.push_back(lo);
    levels_[k + 1].max.push_back(hi);
  }
}

void MinMaxPyramid::range(const float* data, std::size_t begin, std::size_t end, float& min, float& max) const {
  float lo = data[begin * stride_], hi = lo;
  auto raw = [&](std::size_t i) {
    const float v = data[i * stride_];
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  // Raw records up to the first whole block at each end.
  std::size_t a = begin, b = end;
  while (a < b && a % BaseBlock != 0) raw(a++);
  while (b > a && b % BaseBlock != 0) raw(--b);
  a /= BaseBlock;
  b /= BaseBlock;  // now block indexes of level 0
  for (std::size_t level = 0; level < levels_.size() && a < b; ++level) {
    const Level& l = levels_[level];
    b = std::min(b, l.min.size());
    auto block = [&](std::size_t i) {
      lo = std::min(lo, l.min[i]);
      hi = std::max(hi, l.max[i]);
    };
    const bool top = level + 1 == levels_.size();
    while (a < b && (top || a % Fanout != 0)) block(a++);
    while (b > a && b % Fanout != 0) block(--b);
    a /= Fanout;
    b /= Fanout;
  }
  min = lo;
  max = hi;
}

}  // namespace korva::presentation
