// The connection table: a map under one lock, scanned only when room must be made.
#include "service/connection_table.hpp"

#include <vector>

namespace duru::trader {

// At the cap this marks one waiting connection as closing and lets the new one in before the old
// one is gone, so the map can hold more entries than the cap. With a cap of 8 and 8 entries, none
// closing, one is marked and the map grows to 9 entries, of which 8 are open. The evicted close
// runs only after the lock is released, so it may call back into the table.
std::optional<ConnectionTable::Id> ConnectionTable::admit(Close close) {
  Close evicted;
  Id id = 0;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    if (entries_.size() - closing_ >= cap_) {
      evicted = take_oldest_waiting();
      if (!evicted) return std::nullopt;
    }
    id = next_id_++;
    entries_.emplace(id, Entry{Phase::idle, ++clock_, false, false, std::move(close)});
  }
  if (evicted) evicted();
  return id;
}

void ConnectionTable::enter(Id id, Phase phase) {
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = entries_.find(id);
  // Entering the same phase again keeps `since`, so a driver that reports its phase on every turn
  // does not make its connection look younger.
  if (it == entries_.end() || it->second.phase == phase) return;
  it->second.phase = phase;
  it->second.since = ++clock_;
  if (phase == Phase::busy) it->second.shown_token = true;
}

void ConnectionTable::release(Id id) {
  Close dropped;  // destroyed outside the lock: it may hold the last reference to the connection
  std::lock_guard<std::mutex> guard(mutex_);
  const auto it = entries_.find(id);
  // An id already released is ignored, so `closing_` is not lowered twice for one entry.
  if (it == entries_.end()) return;
  if (it->second.closing) --closing_;
  dropped = std::move(it->second.close);
  entries_.erase(it);
}

bool ConnectionTable::close_oldest_waiting() {
  Close evicted;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    evicted = take_oldest_waiting();
  }
  if (!evicted) return false;
  evicted();
  return true;
}

void ConnectionTable::close_idle() {
  std::vector<Close> idle;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    for (auto& [id, entry] : entries_) {
      // Copied, because an entry may be released before its close is called. These entries are not
      // marked closing and count as open until released.
      if (entry.phase == Phase::idle && !entry.closing) idle.push_back(entry.close);
    }
  }
  for (const Close& close : idle) close();
}

std::size_t ConnectionTable::size() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size();
}

std::size_t ConnectionTable::open() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return entries_.size() - closing_;
}

ConnectionTable::Close ConnectionTable::take_oldest_waiting() {
  // The order in which waiting connections give way: lower first, then the one whose phase began earliest.
  auto rank = [](const Entry& entry) {
    // A tokenless head begun at clock 9 (rank 0) gives way before a tokenless idle begun at 5
    // (rank 1).
    if (!entry.shown_token) return entry.phase == Phase::head ? 0 : 1;
    return entry.phase == Phase::idle ? 2 : 3;
  };
  Entry* oldest = nullptr;
  for (auto& [id, entry] : entries_) {
    if (entry.closing || entry.phase == Phase::busy) continue;
    const bool better = oldest == nullptr || rank(entry) < rank(*oldest) ||
                        (rank(entry) == rank(*oldest) && entry.since < oldest->since);
    if (better) oldest = &entry;
  }
  if (oldest == nullptr) return nullptr;
  oldest->closing = true;
  ++closing_;
  return oldest->close;
}

}  // namespace duru::trader
