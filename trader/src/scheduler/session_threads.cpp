// Counting engine-session threads in and out.
#include "scheduler/session_threads.hpp"

#include <condition_variable>
#include <mutex>

namespace duru::trader {

// Keeps a shared count of live threads: entering raises it, a ticket's end lowers it and wakes the
// waiters. The mutex guards each access to the number.
struct SessionThreads::Count {
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::size_t alive = 0;
};

SessionThreads::Ticket& SessionThreads::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    // The thread held so far is counted out before the other's share is taken; the moved-from
    // ticket is left empty and counts nothing.
    leave();
    count_ = std::move(other.count_);
  }
  return *this;
}

void SessionThreads::Ticket::leave() {
  if (!count_) return;
  {
    std::lock_guard<std::mutex> lock(count_->mutex);
    --count_->alive;
  }
  count_->changed.notify_all();
  // Released last, since this may be the final share keeping the mutex and condition variable
  // alive.
  count_.reset();
}

SessionThreads::SessionThreads() : count_(std::make_shared<Count>()) {}

SessionThreads::Ticket SessionThreads::enter() {
  std::lock_guard<std::mutex> lock(count_->mutex);
  ++count_->alive;
  return Ticket(count_);
}

std::size_t SessionThreads::running() const {
  std::lock_guard<std::mutex> lock(count_->mutex);
  return count_->alive;
}

bool SessionThreads::wait_until_none(std::chrono::steady_clock::duration bound) const {
  std::unique_lock<std::mutex> lock(count_->mutex);
  return count_->changed.wait_for(lock, bound, [this] { return count_->alive == 0; });
}

}  // namespace duru::trader
