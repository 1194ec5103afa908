// An asynchronous lock with one holder at a time whose waiters are served in arrival order.
//
// Writers of the live service (API requests other than reads, and the scheduler's handling of one record) wait
// for their turn without blocking a thread. Waiting is expressed as a callback so that this header stays free of
// any I/O library: the caller's callback resumes its own task (typically by posting to its executor). The lock
// is handed over directly from the releasing holder to the oldest waiter, so a late arrival can never overtake
// a waiter. There is no poisoning: a holder that fails or is abandoned releases through its Hold.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace duru::trader {

class FifoAsyncLock {
 public:
  // Called exactly once, when the caller has become the holder: at once on the acquiring thread when the lock
  // is free, otherwise on the thread of the release that hands it over. It must not block; it should only
  // schedule the holder's continuation.
  using Granted = std::function<void()>;

  FifoAsyncLock() = default;
  FifoAsyncLock(const FifoAsyncLock&) = delete;
  FifoAsyncLock& operator=(const FifoAsyncLock&) = delete;

  void acquire(Granted granted);
  // The holder gives the lock up; the oldest waiter, if any, becomes the holder.
  void release();
  // Takes the lock when it is free and nobody waits.
  bool try_acquire();
  // How many callers wait for the lock now.
  std::size_t waiting();

  class Hold;
  // Waits on the calling thread, in arrival order like every other waiter, until the lock is this caller's.
  // Only for code that already runs blocking on its thread (a dispatch that holds a lock of its own); the
  // releasing holder must not need that thread.
  Hold acquire_blocking();

  // Releases the lock when destroyed, unless moved from.
  class Hold {
   public:
    Hold() = default;
    explicit Hold(FifoAsyncLock& lock) : lock_(&lock) {}
    Hold(Hold&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { reset(); }
    void reset();
    bool holds() const { return lock_ != nullptr; }

   private:
    FifoAsyncLock* lock_ = nullptr;
  };

 private:
  std::mutex mutex_;
  bool held_ = false;
  std::deque<Granted> waiters_;
};

}  // namespace duru::trader
