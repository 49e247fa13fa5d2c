#include "korva/ordered_work.h"

#include <sched.h>

#include <algorithm>
#include <utility>

namespace korva {

unsigned availableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

namespace {
// More threads than this only wait for the one that writes, and hold chunks of memory.
constexpr unsigned kMostWorkers = 8;
}  // namespace

OrderedWork::OrderedWork(unsigned workers, std::function<void(std::size_t)> work, std::function<bool(std::size_t)> take)
    : work_(std::move(work)), take_(std::move(take)) {
  workers_ = std::min(workers == 0 ? availableCores() : workers, kMostWorkers);
  // Twice the workers: each has a chunk to work on while the caller fills or takes the others.
  state_.assign(workers_ == 1 ? 1 : 2 * static_cast<std::size_t>(workers_), State::Free);
  queue_.reserve(state_.size());
}

OrderedWork::~OrderedWork() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
    queue_.clear();
  }
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void OrderedWork::start() {
  threads_.reserve(workers_);
  for (unsigned i = 0; i < workers_; ++i) threads_.emplace_back([this] { worker(); });
}

void OrderedWork::worker() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ready_.wait(lock, [this] { return quit_ || !queue_.empty(); });
    if (queue_.empty()) return;
    const std::size_t slot = queue_.front();
    queue_.erase(queue_.begin());
    state_[slot] = State::Working;
    lock.unlock();
    work_(slot);
    lock.lock();
    state_[slot] = State::Done;
    done_.notify_all();
  }
}

// Called with the lock held; the take itself runs without it, so the workers go on.
void OrderedWork::takeOldest(std::unique_lock<std::mutex>& lock) {
  const std::size_t slot = takeAt_;
  done_.wait(lock, [&] { return state_[slot] == State::Done; });
  if (!stopped_) {
    lock.unlock();
    const bool more = take_(slot);
    lock.lock();
    if (!more) stopped_ = true;
  }
  state_[slot] = State::Free;
  takeAt_ = (takeAt_ + 1) % state_.size();
  --inFlight_;
}

std::size_t OrderedWork::fill() {
  if (workers_ == 1) return 0;
  std::unique_lock lock(mutex_);
  if (state_[fillAt_] != State::Free) takeOldest(lock);  // the ring is full: fillAt_ == takeAt_
  return fillAt_;
}

void OrderedWork::submit() {
  if (workers_ == 1) {
    work_(0);
    if (!stopped_ && !take_(0)) stopped_ = true;
    return;
  }
  std::unique_lock lock(mutex_);
  state_[fillAt_] = State::Queued;
  queue_.push_back(fillAt_);
  fillAt_ = (fillAt_ + 1) % state_.size();
  ++inFlight_;
  // A pass of one chunk needs no thread.
  if (++submitted_ == 2) start();
  if (!threads_.empty()) ready_.notify_one();
  // Results already done go out now, so the caller's output keeps pace with the workers.
  while (inFlight_ > 0 && state_[takeAt_] == State::Done) takeOldest(lock);
}

bool OrderedWork::finish() {
  std::unique_lock lock(mutex_);
  if (threads_.empty()) {
    // At most one chunk, never handed to a thread: worked here.
    for (std::size_t slot : queue_) {
      lock.unlock();
      work_(slot);
      lock.lock();
      state_[slot] = State::Done;
    }
    queue_.clear();
  }
  while (inFlight_ > 0) takeOldest(lock);
  quit_ = true;
  lock.unlock();
  ready_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  return !stopped_;
}

}  // namespace korva
