// The account locks: a table of FIFO locks with a count of their users under one plain mutex.
#include "common/account_locks.hpp"

#include <condition_variable>
#include <optional>
#include <utility>

namespace duru::trader {

AccountLocks::Entry& AccountLocks::enter(const std::string& account) {
  std::lock_guard<std::mutex> guard(mutex_);
  std::unique_ptr<Entry>& entry = entries_[account];
  if (!entry) {
    entry = std::make_unique<Entry>();
    entry->account = account;
  }
  ++entry->users;
  return *entry;
}

void AccountLocks::leave(Entry& entry) {
  // The lock passes to the oldest waiter, if any; a waiter is still counted, so the entry stays.
  entry.lock.release();
  std::lock_guard<std::mutex> guard(mutex_);
  if (--entry.users == 0) entries_.erase(entry.account);
}

void AccountLocks::forget(Entry& entry) {
  std::lock_guard<std::mutex> guard(mutex_);
  if (--entry.users == 0) entries_.erase(entry.account);
}

AccountLocks::Hold AccountLocks::try_acquire(const std::string& account) {
  Entry& entry = enter(account);
  if (entry.lock.try_acquire()) return Hold(*this, entry);
  forget(entry);
  return Hold();
}

void AccountLocks::acquire(const std::string& account, Granted granted) {
  Entry& entry = enter(account);
  entry.lock.acquire([this, &entry, granted = std::move(granted)] { granted(Hold(*this, entry)); });
}

AccountLocks::Hold AccountLocks::acquire_blocking(const std::string& account) {
  struct Grant {
    std::mutex mutex;
    std::condition_variable granted;
    std::optional<Hold> hold;
  };
  auto grant = std::make_shared<Grant>();
  acquire(account, [grant](Hold hold) {
    std::lock_guard<std::mutex> guard(grant->mutex);
    grant->hold.emplace(std::move(hold));
    grant->granted.notify_one();
  });
  std::unique_lock<std::mutex> guard(grant->mutex);
  grant->granted.wait(guard, [&] { return grant->hold.has_value(); });
  return std::move(*grant->hold);
}

std::size_t AccountLocks::waiting(std::string_view account) {
  Entry* entry = nullptr;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = entries_.find(account);
    if (found == entries_.end()) return 0;
    entry = found->second.get();
    // Counted for the look below, so that the entry cannot go meanwhile.
    ++entry->users;
  }
  const std::size_t count = entry->lock.waiting();
  forget(*entry);
  return count;
}

AccountLocks::Hold& AccountLocks::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    reset();
    locks_ = other.locks_;
    entry_ = other.entry_;
    other.entry_ = nullptr;
  }
  return *this;
}

void AccountLocks::Hold::reset() {
  if (entry_ != nullptr) {
    Entry* entry = entry_;
    entry_ = nullptr;
    locks_->leave(*entry);
  }
}

}  // namespace duru::trader
