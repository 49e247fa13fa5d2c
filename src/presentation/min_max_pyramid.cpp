#include "korva/presentation/min_max_pyramid.h"

#include <algorithm>

namespace korva::presentation {

void MinMaxPyramid::build(const float* data, std::size_t count, std::size_t stride) {
  stride_ = stride;
  levels_.clear();
  Level base;
  const std::size_t blocks = count / BaseBlock;  // a partial last block is read raw
  base.min.resize(blocks);
  base.max.resize(blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    const float* p = data + b * BaseBlock * stride;
    float lo = p[0], hi = p[0];
    for (std::size_t i = 1; i < BaseBlock; ++i) {
      const float v = p[i * stride];
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
    base.min[b] = lo;
    base.max[b] = hi;
  }
  levels_.push_back(std::move(base));
  while (levels_.back().min.size() >= Fanout) {
    const Level& below = levels_.back();
    Level up;
    const std::size_t n = below.min.size() / Fanout;
    up.min.resize(n);
    up.max.resize(n);
    for (std::size_t b = 0; b < n; ++b) {
      up.min[b] = *std::min_element(below.min.begin() + b * Fanout, below.min.begin() + (b + 1) * Fanout);
      up.max[b] = *std::max_element(below.max.begin() + b * Fanout, below.max.begin() + (b + 1) * Fanout);
    }
    levels_.push_back(std::move(up));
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
