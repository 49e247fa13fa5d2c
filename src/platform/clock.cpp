/*
 * Supplies milliseconds from the steady clock, or from a counter that advance moves before it
 * calls the listeners with the new time.
 */
#include "korva/clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace korva {

std::uint64_t RealClock::ticks() {
  using namespace std::chrono;
  return static_cast<std::uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void RealClock::sleep(std::uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

std::uint64_t VirtualClock::ticks() {
  // The caller gets the time before the automatic step: at 100 with a step of 10 this call returns
  // 100 and the next 110.
  std::uint64_t t = now_;
  if (autoStep_ != 0) advance(autoStep_);
  return t;
}

void VirtualClock::advance(std::uint64_t ms) {
  now_ += ms;
  // A listener may add or remove listeners; work on a copy.
  auto current = listeners_;
  for (auto& [id, listener] : current) listener(now_);
}

int VirtualClock::addListener(Listener listener) {
  listeners_.emplace_back(nextId_, std::move(listener));
  return nextId_++;
}

void VirtualClock::removeListener(int id) {
  listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), [id](auto& e) { return e.first == id; }),
                   listeners_.end());
}

}  // namespace korva
