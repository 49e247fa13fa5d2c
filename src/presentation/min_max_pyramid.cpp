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
  // Raw records up to the first whole block at each end, folded in four independent chains
  // (the fold of one chain waits on every value before it).
  float lo4[4] = {lo, lo, lo, lo}, hi4[4] = {lo, lo, lo, lo};
  auto raw = [&](std::size_t from, std::size_t to) {
    std::size_t i = from;
    for (; i + 4 <= to; i += 4)
      for (int c = 0; c < 4; ++c) {
        const float v = data[(i + static_cast<std::size_t>(c)) * stride_];
        lo4[c] = std::min(lo4[c], v);
        hi4[c] = std::max(hi4[c], v);
      }
    for (; i < to; ++i) {
      lo4[0] = std::min(lo4[0], data[i * stride_]);
      hi4[0] = std::max(hi4[0], data[i * stride_]);
    }
  };
  std::size_t a = begin, b = end;
  const std::size_t headEnd = std::min(b, (a + BaseBlock - 1) / BaseBlock * BaseBlock);
  raw(a, headEnd);
  a = headEnd;
  const std::size_t tailBegin = std::max(a, b / BaseBlock * BaseBlock);
  raw(tailBegin, b);
  b = tailBegin;
  for (int c = 0; c < 4; ++c) {
    lo = std::min(lo, lo4[c]);
    hi = std::max(hi, hi4[c]);
  }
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
