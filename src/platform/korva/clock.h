// Every protocol wait, retry pause and time-out polls through a Clock, so tests run
// seconds of protocol time in microseconds and the same way every time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace korva {

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start, never decreasing.
  virtual std::uint64_t ticks() = 0;
  virtual void sleep(std::uint32_t ms) = 0;
};

class RealClock final : public Clock {
 public:
  std::uint64_t ticks() override;
  void sleep(std::uint32_t ms) override;
};

// Time moves only when someone sleeps (or, with an auto step, a little on every look),
// and every listener is told of each new time so a simulated peer can deliver what it
// scheduled by then.
class VirtualClock final : public Clock {
 public:
  using Listener = std::function<void(std::uint64_t now)>;

  std::uint64_t ticks() override;
  void sleep(std::uint32_t ms) override { advance(ms); }

  void advance(std::uint64_t ms);
  // Busy-polling loops that never sleep still make progress: each ticks() call moves time by `ms`.
  void setAutoStep(std::uint32_t ms) { autoStep_ = ms; }
  // Returns an id for removeListener.
  int addListener(Listener listener);
  void removeListener(int id);

 private:
  std::uint64_t now_ = 0;
  std::uint32_t autoStep_ = 0;
  int nextId_ = 1;
  std::vector<std::pair<int, Listener>> listeners_;
};

}  // namespace korva
