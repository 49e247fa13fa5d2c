/*
 * Checks that a virtual clock moves only by sleep or its auto step, and passes listeners the
 * absolute time.
 */
#include <gtest/gtest.h>

#include "korva/clock.h"

using namespace korva;

TEST(VirtualClock, SleepAdvancesAndTellsListeners) {
  VirtualClock clock;
  std::vector<std::uint64_t> seen;
  int id = clock.addListener([&](std::uint64_t now) { seen.push_back(now); });
  clock.sleep(100);
  clock.sleep(550);
  EXPECT_EQ(clock.ticks(), 650u);
  clock.removeListener(id);
  clock.sleep(1);
  EXPECT_EQ(seen, (std::vector<std::uint64_t>{100, 650}));

  // Each reading now advances the clock by 5, ending the loop below after about 600.
  clock.setAutoStep(5);
  std::uint64_t start = clock.ticks();
  while (clock.ticks() - start < 3000) {
  }
  EXPECT_GE(clock.ticks() - start, 3000u) << "a polling loop without sleep still ends";
}
