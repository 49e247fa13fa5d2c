// Minimum and maximum of a curve over any run of records without visiting every record:
// blocks of 64 records, then blocks of 8 of those, and so on. Grown value by value while a
// series is loaded (or recorded), so the cost of a repaint follows the pixels, not the records,
// and nothing walks the values a second time.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace korva::presentation {

class MinMaxPyramid {
 public:
  static constexpr std::size_t BaseBlock = 64;
  static constexpr std::size_t Fanout = 8;

  MinMaxPyramid() = default;
  // An empty pyramid over values that will lie at data[i * stride].
  explicit MinMaxPyramid(std::size_t stride) : stride_(stride) {}
  // The values are data[i * stride] for i < count.
  void build(const float* data, std::size_t count, std::size_t stride);
  // The next value at the end; the same pyramid as build() over all values appended.
  void append(float v) {
    if (open_ == 0) {
      openMin_ = openMax_ = v;
    } else {
      openMin_ = std::min(openMin_, v);
      openMax_ = std::max(openMax_, v);
    }
    if (++open_ == BaseBlock) closeBlock();
  }
  // A whole base block at once, its min and max folded as append() folds them; only at a block
  // boundary (the values so far a multiple of BaseBlock). Blocks folded on other threads are
  // joined so.
  void appendBlock(float lo, float hi) {
    openMin_ = lo;
    openMax_ = hi;
    closeBlock();
  }
  bool atBlockBoundary() const { return open_ == 0; }
  // Min and max of records [begin, end) of the same values (end > begin). The data is passed
  // again, so a pyramid copied or moved with its series never points at a freed buffer.
  void range(const float* data, std::size_t begin, std::size_t end, float& min, float& max) const;

  // The same blocks (the open partial block is read raw and so not compared).
  bool operator==(const MinMaxPyramid& o) const { return stride_ == o.stride_ && levels_ == o.levels_; }

 private:
  struct Level {
    std::vector<float> min, max;
    bool operator==(const Level&) const = default;
  };
  void closeBlock();

  std::size_t stride_ = 1;
  std::vector<Level> levels_ = std::vector<Level>(1);  // level k: blocks of BaseBlock * Fanout^k records
  std::size_t open_ = 0;       // values in the base block not yet closed
  float openMin_ = 0, openMax_ = 0;
};

}  // namespace korva::presentation
