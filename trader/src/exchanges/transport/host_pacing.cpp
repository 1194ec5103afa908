// The per-host pacing table: first-come-first-served turns, spacing and blocks.
#include "exchanges/transport/host_pacing.hpp"

#include <algorithm>
#include <thread>

#include "exchanges/transport/url_parts.hpp"

namespace duru::trader {

namespace {

// Makes requests to one host take turns and keeps them apart in time. A caller gets the host's
// entry from `lookup_host_pacing` and passes it to `pace_host` to claim a send time, or to
// `block_host` to push that time further out. Both hold a `HostTurn` while they use
// `next_send_at_`, so the turn, not the entry's mutex, guards that field.
class SteadyPacingClock final : public PacingClock {
 public:
  TimePoint now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::nanoseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

// Holds the host's turn: waiters are served in the order they arrived, and the turn passes on when this goes
// away, whatever way the holder leaves.
class HostTurn {
 public:
  explicit HostTurn(HostPacing& host) : host_(host) {
    std::unique_lock lock(host_.mutex_);
    const std::uint64_t ticket = host_.next_ticket_++;
    // The wait releases the mutex, and the constructor's end frees it again, so later arrivals can
    // take tickets while the holder sleeps.
    host_.turn_changed_.wait(lock, [&] { return host_.serving_ == ticket; });
  }
  // A copy would advance `serving_` a second time and skip a waiter's ticket.
  HostTurn(const HostTurn&) = delete;
  HostTurn& operator=(const HostTurn&) = delete;
  ~HostTurn() {
    {
      std::lock_guard lock(host_.mutex_);
      ++host_.serving_;
    }
    // All waiters are woken because each waits for its own ticket; waking one could pick the wrong
    // thread and leave the next in line asleep.
    host_.turn_changed_.notify_all();
  }

 private:
  HostPacing& host_;
};

PacingClock& steady_pacing_clock() {
  static SteadyPacingClock clock;
  return clock;
}

Status pace_host(HostPacing& host) {
  const HostTurn turn(host);
  PacingClock::TimePoint now = host.clock_.now();
  if (host.next_send_at_ > now) {
    const auto remaining = host.next_send_at_ - now;
    if (remaining > kHostSpacing) return EngineError("exchange rate-limit cooldown; reconciliation must wait");
    host.clock_.sleep_for(remaining);
    now = host.clock_.now();
  }
  // Counted from the clock read after the sleep, so oversleeping does not shorten the next gap.
  // Calls at 0, 10 and 20 ms on a fresh host are released at about 0, 250 and 500 ms: the third
  // gets its turn at 250 and then waits a full spacing.
  host.next_send_at_ = now + kHostSpacing;
  return {};
}

void block_host(HostPacing& host, std::int64_t seconds) {
  const HostTurn turn(host);
  // For example, 5 becomes 60 and 7200 becomes 3600.
  const std::int64_t clamped = std::clamp<std::int64_t>(seconds, 60, 3600);
  const PacingClock::TimePoint deadline = host.clock_.now() + std::chrono::seconds(clamped);
  host.next_send_at_ = std::max(host.next_send_at_, deadline);
}

Result<std::shared_ptr<HostPacing>> lookup_host_pacing(HostPacingTable& table, std::string_view base_address) {
  DURU_TRY_ASSIGN(const std::string host, url_host(base_address));
  auto guard = table.mutex_.lock();
  if (!guard) return EngineError("rate-limit lock unavailable");
  auto found = table.hosts_.find(host);
  if (found == table.hosts_.end()) {
    found = table.hosts_.emplace(host, std::make_shared<HostPacing>(table.clock_, table.clock_.now())).first;
  }
  return found->second;
}

HostPacingTable& process_pacing_table() {
  static HostPacingTable table(steady_pacing_clock());
  return table;
}

}  // namespace duru::trader
