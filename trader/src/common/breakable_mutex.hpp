// A mutex that marks itself broken when the work done under it is abandoned half way.
//
// Shared state guarded by a mutex (the ledger's one connection and its transaction state) cannot be trusted
// after an operation stopped in the middle of changing it. Instead of letting the next caller find a half-done
// transaction, the guard notices the abandonment and the mutex refuses every later lock. Abandonment is an
// exception escaping the guarded scope, or the holder saying so with mark_broken(). There is no repair: the
// owner reports the failure for good.
#pragma once

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>

namespace duru::trader {

class BreakableMutex {
 public:
  class Guard {
   public:
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    Guard(Guard&& other) noexcept
        : mutex_(other.mutex_), exceptions_at_lock_(other.exceptions_at_lock_), lock_(std::move(other.lock_)) {
      other.mutex_ = nullptr;
    }
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (mutex_ != nullptr && std::uncaught_exceptions() > exceptions_at_lock_) mutex_->broken_ = true;
    }

    void mark_broken() {
      if (mutex_ != nullptr) mutex_->broken_ = true;
    }

   private:
    friend class BreakableMutex;
    explicit Guard(BreakableMutex& mutex)
        : mutex_(&mutex), exceptions_at_lock_(std::uncaught_exceptions()), lock_(mutex.mutex_) {}

    BreakableMutex* mutex_;
    int exceptions_at_lock_;
    std::unique_lock<std::mutex> lock_;
  };

  // Waits for the mutex; nothing when it is broken (before or while waiting).
  std::optional<Guard> lock() {
    if (broken_) return std::nullopt;
    Guard guard(*this);
    if (broken_) return std::nullopt;
    return std::optional<Guard>(std::move(guard));
  }

  bool broken() const { return broken_; }

 private:
  std::mutex mutex_;
  std::atomic<bool> broken_{false};
};

}  // namespace duru::trader
