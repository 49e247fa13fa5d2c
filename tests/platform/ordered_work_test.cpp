#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "korva/ordered_work.h"

using namespace korva;

namespace {

// A chunk of the pass: its number, filled in by the caller, and what the worker made of it.
struct Chunk {
  int number = -1;
  std::uint64_t result = 0;
};

// Work of very different lengths, so later chunks often finish before earlier ones.
std::uint64_t slowSquare(int number) {
  std::uint64_t x = static_cast<std::uint64_t>(number), spin = 1;
  for (int i = 0; i < (number % 7) * 20000; ++i) spin = spin * 6364136223846793005u + 1442695040888963407u;
  return x * x + (spin == 0 ? 1 : 0);
}

}  // namespace

// Whatever the thread count and however long each chunk takes, the results come back in the
// order the chunks were filled, each once; a take that says stop ends the pass there.
TEST(OrderedWork, TakesResultsInFillOrderAndStopsWhereTold) {
  struct Case {
    unsigned workers;
    int chunks, stopAfter;  // stopAfter 0: never
  } cases[] = {{1, 0, 0}, {1, 5, 0}, {1, 5, 2}, {2, 1, 0}, {2, 2, 0}, {3, 100, 0},
               {4, 100, 37}, {8, 9, 1}, {0, 64, 0}, {16, 300, 0}, {5, 50, 50}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.chunks << " chunks, stop " << c.stopAfter);
    std::vector<Chunk> chunks;
    std::vector<int> taken;
    bool ordered = true;
    OrderedWork work(
        c.workers, [&](std::size_t slot) { chunks[slot].result = slowSquare(chunks[slot].number); },
        [&](std::size_t slot) {
          const Chunk& ch = chunks[slot];
          ordered = ordered && ch.result == static_cast<std::uint64_t>(ch.number) * static_cast<std::uint64_t>(ch.number);
          taken.push_back(ch.number);
          return c.stopAfter == 0 || static_cast<int>(taken.size()) < c.stopAfter;
        });
    chunks.resize(work.slots());
    int filled = 0;
    while (filled < c.chunks && !work.stopped()) {
      chunks[work.fill()].number = filled++;
      work.submit();
    }
    const bool whole = work.finish();
    const int expected = c.stopAfter == 0 ? c.chunks : std::min(c.chunks, c.stopAfter);
    EXPECT_EQ(whole, c.stopAfter == 0 || c.chunks < c.stopAfter);
    EXPECT_TRUE(ordered);
    ASSERT_EQ(static_cast<int>(taken.size()), expected);
    for (int i = 0; i < expected; ++i) EXPECT_EQ(taken[static_cast<std::size_t>(i)], i);
  }
}
