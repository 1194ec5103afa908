// The FIFO asynchronous lock: a flag and a queue under a plain mutex, never held while a callback runs.
#include "common/fifo_async_lock.hpp"

#include <utility>

namespace duru::trader {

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
  if (held_) return false;
  held_ = true;
  return true;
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
    lock_ = nullptr;
    lock->release();
  }
}

}  // namespace duru::trader
