// Account locks: one asynchronous FIFO lock per account, so that writers of one account wait for each other and
// for nobody else.
//
// A lock is made when its first holder or waiter arrives and dropped when the last one has gone, so the table
// holds only the accounts someone is working on, whatever ids requests name. Waiters of one account are served in
// arrival order (the lock is a FifoAsyncLock); a holder never takes a second account's lock, so no two holders can
// wait on each other. Waiting is a callback, as for FifoAsyncLock, so this header stays free of any I/O library.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/fifo_async_lock.hpp"

namespace duru::trader {

class AccountLocks {
  struct Entry;

 public:
  AccountLocks() = default;
  AccountLocks(const AccountLocks&) = delete;
  AccountLocks& operator=(const AccountLocks&) = delete;

  // Releases its account's lock when destroyed or reset, unless moved from or empty.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : locks_(other.locks_), entry_(other.entry_) { other.entry_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { reset(); }
    void reset();
    bool holds() const { return entry_ != nullptr; }

   private:
    friend class AccountLocks;
    Hold(AccountLocks& locks, Entry& entry) : locks_(&locks), entry_(&entry) {}
    AccountLocks* locks_ = nullptr;
    Entry* entry_ = nullptr;
  };

  // Called exactly once with the hold, when the caller has become the holder: at once on the acquiring thread
  // when the account's lock is free, otherwise on the thread of the release that hands it over. It must not
  // block; it should only schedule the holder's continuation (dropping the hold releases the lock).
  using Granted = std::function<void(Hold)>;
  void acquire(const std::string& account, Granted granted);
  // Waits on the calling thread, in arrival order like every other waiter, until the account's lock is this
  // caller's. Only for code that already runs blocking on its thread (the scheduler pass); the releasing holder
  // must not need that thread.
  Hold acquire_blocking(const std::string& account);
  // The account's lock when it is free and nobody waits; an empty hold otherwise.
  Hold try_acquire(const std::string& account);
  // How many callers wait for the account's lock now (its holder not counted).
  std::size_t waiting(std::string_view account);

 private:
  struct Entry {
    std::string account;
    FifoAsyncLock lock;
    std::size_t users = 0;  // the holder and the waiters; guarded by AccountLocks::mutex_
  };
  Entry& enter(const std::string& account);
  void leave(Entry& entry);
  // Uncounts a user that never held the lock.
  void forget(Entry& entry);

  std::mutex mutex_;  // guards entries_ and each entry's `users`; never held while a callback runs
  std::map<std::string, std::unique_ptr<Entry>, std::less<>> entries_;
};

}  // namespace duru::trader
