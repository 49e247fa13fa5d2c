// Chunks worked on in parallel and taken back in order: the calling thread fills chunk after
// chunk, worker threads process them, and the calling thread takes the results in the order it
// filled them (writes them out, hands them on). A pass whose data fits one chunk, or a machine
// with one core, runs on the calling thread alone; the work done on a chunk is the same either
// way, so the result is too.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korva {

// The cores this process may run on (its CPU affinity, not the machine's count); at least 1.
unsigned availableCores();

class OrderedWork {
 public:
  // `work(slot)` runs on a worker; `take(slot)` on the calling thread, in the order the slots
  // were submitted, and returns false to stop (later slots are then not taken). The caller keeps
  // one chunk per slot (slots() of them). `workers` 0 means one per available core; 1 works
  // every chunk on the calling thread when it is submitted.
  OrderedWork(unsigned workers, std::function<void(std::size_t)> work, std::function<bool(std::size_t)> take);
  ~OrderedWork();
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  std::size_t slots() const { return state_.size(); }
  unsigned workers() const { return workers_; }
  // The slot to fill next. When every slot is busy, the oldest is waited for and taken first.
  std::size_t fill();
  // The slot from fill() is ready for work.
  void submit();
  // Waits for every submitted slot and takes them in order; then the workers end. False when
  // a take stopped the pass.
  bool finish();
  bool stopped() const { return stopped_; }

 private:
  enum class State { Free, Queued, Working, Done };
  void start();
  void worker();
  void takeOldest(std::unique_lock<std::mutex>& lock);

  const std::function<void(std::size_t)> work_;
  const std::function<bool(std::size_t)> take_;
  unsigned workers_;
  std::vector<State> state_;
  std::vector<std::size_t> queue_;  // queued slots, oldest first
  std::size_t fillAt_ = 0, takeAt_ = 0, inFlight_ = 0, submitted_ = 0;
  bool stopped_ = false, quit_ = false;
  std::mutex mutex_;
  std::condition_variable ready_, done_;
  std::vector<std::thread> threads_;
};

}  // namespace korva
