// The simulator's faults as the link sees them: late, lost and missing answers.
#include <gtest/gtest.h>

#include "sim_bench.h"

namespace korva::instrument {
namespace {

using testing::SimBench;

// Each case gets a fresh bench and sends the one-byte command "V". A positive result is the length
// of the answer, 0 means that the command went out but no answer came in time, and NotSent that it
// was never accepted.
TEST(SimulatorFaults, AsTheLinkSeesThem) {
  struct Case {
    const char* name;
    sim::Faults faults;
    int timeoutMs;
    int result;
  };
  // The first two cases differ only in the time-out: 600 ms fits into 2000 but not into 500.
  const Case cases[] = {
      {"late but in time", {.delayMs = 600}, 2000, 5},
      {"too late", {.delayMs = 600}, 500, 0},
      {"every byte lost", {.dropBytes = 1.0}, 500, 0},
      {"command frames refused", {.nakCommands = 1.0}, 500, NotSent},
      {"silent", {.silent = true}, 500, NotSent},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SimBench b;
    b.make(sim::Rs232Peer(sim::stativa27Short(), false, c.faults));
    ASSERT_TRUE(b.openRs232());
    b.in.link.command[0] = 'V';
    EXPECT_EQ(b.in.link.transact(1, c.timeoutMs), c.result);
  }
}

}  // namespace
}  // namespace korva::instrument
