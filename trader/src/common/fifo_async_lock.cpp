// The FIFO asynchronous lock: a flag and a queue under a plain mutex, never held while a callback runs.
#include "common/fifo_async_lock.hpp"

#include <memory>
#include <utility>

namespace duru::trader {

// The whole state is held_ and waiters_, touched only under mutex_: acquire sets the flag or
// queues its callback, and release hands ownership to the front waiter or clears the flag.
// Callbacks run after mutex_ is let go, so one that calls back into the lock does not deadlock.
void FifoAsyncLock::acquire(Granted granted) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (held_) {
      waiters_.push_back(std::move(granted));
      return;
    }
    held_ = true;
  }
  granted();
}

bool FifoAsyncLock::try_acquire() {
  std::lock_guard<std::mutex> guard(mutex_);
  // A clear held_ implies an empty queue: acquire queues only while it is set, and release clears
  // it only when nobody waits.
  if (held_) return false;
  held_ = true;
  return true;
}

std::size_t FifoAsyncLock::waiting() {
  std::lock_guard<std::mutex> guard(mutex_);
  return waiters_.size();
}

void FifoAsyncLock::release() {
  Granted next;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // The lock stays held: it passes to the oldest waiter.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  next();
}

FifoAsyncLock::Hold FifoAsyncLock::acquire_blocking() {
  struct Grant {
    std::mutex mutex;
    std::condition_variable granted;
    bool done = false;
  };
  // Shared with the callback, so the mutex and condition outlive notify_one even when the waiter
  // returns first.
  auto grant = std::make_shared<Grant>();
  acquire([grant] {
    std::lock_guard<std::mutex> guard(grant->mutex);
    grant->done = true;
    grant->granted.notify_one();
  });
  std::unique_lock<std::mutex> guard(grant->mutex);
  grant->granted.wait(guard, [&] { return grant->done; });
  return Hold(*this);
}

FifoAsyncLock::Hold& FifoAsyncLock::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    reset();
    lock_ = other.lock_;
    other.lock_ = nullptr;
  }
  return *this;
}

void FifoAsyncLock::Hold::reset() {
  if (lock_ != nullptr) {
    FifoAsyncLock* lock = lock_;
    // Cleared before releasing, so a repeated reset cannot release twice.
    lock_ = nullptr;
    lock->release();
  }
}

}  // namespace duru::trader
