// Minimum and maximum of a curve over any run of records without visiting every record:
// blocks of 64 records, then blocks of 8 of those, and so on. Built once when a series is
// loaded, so the cost of a repaint follows the pixels, not the records.
#pragma once

#include <cstddef>
#include <vector>

namespace korva::presentation {

class MinMaxPyramid {
 public:
  static constexpr std::size_t BaseBlock = 64;
  static constexpr std::size_t Fanout = 8;

  MinMaxPyramid() = default;
  // The values are data[i * stride] for i < count.
  void build(const float* data, std::size_t count, std::size_t stride);
  // Min and max of records [begin, end) of the same values (end > begin). The data is passed
  // again, so a pyramid copied or moved with its series never points at a freed buffer.
  void range(const float* data, std::size_t begin, std::size_t end, float& min, float& max) const;

 private:
  struct Level {
    std::vector<float> min, max;
  };
  std::size_t stride_ = 1;
  std::vector<Level> levels_;  // level k: blocks of BaseBlock * Fanout^k records
};

}  // namespace korva::presentation
