// Spacing the requests to each venue host, process-wide.
//
// Venues ban clients that call too fast, and a ban stops reconciliation exactly when it is needed. So every
// request to one host (signed or public, from any account) starts at least 250 ms after the previous one, in
// the order the requests asked, and after an HTTP 429 the host is blocked: every request to it fails at once
// with "exchange rate-limit cooldown; reconciliation must wait" until no more than 250 ms of the block remain.
//
// Waiting blocks the calling thread (a worker's, never the HTTP server's or the scheduler's). Each host has a
// first-come-first-served lock held across the pacing sleep (at most 250 ms) and while a block is written,
// never while a request travels; requests to different hosts never wait for each other. The clock is an
// interface so tests can run the rules on a clock they move by hand.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/breakable_mutex.hpp"
#include "support/error.hpp"

namespace duru::trader {

class PacingClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~PacingClock() = default;
  virtual TimePoint now() = 0;
  virtual void sleep_for(std::chrono::nanoseconds duration) = 0;
};

// The monotonic clock and a real sleep.
PacingClock& steady_pacing_clock();

inline constexpr std::chrono::milliseconds kHostSpacing{250};
inline constexpr std::chrono::seconds kRateLimitBlock{60};

// One host's entry, shared by the table and the requests that use it.
class HostPacing {
 public:
  HostPacing(PacingClock& clock, PacingClock::TimePoint created) : clock_(clock), next_send_at_(created) {}

 private:
  friend Status pace_host(HostPacing& host);
  friend void block_host(HostPacing& host, std::int64_t seconds);
  friend class HostTurn;

  PacingClock& clock_;
  std::mutex mutex_;
  std::condition_variable turn_changed_;
  std::uint64_t next_ticket_ = 0;
  std::uint64_t serving_ = 0;
  PacingClock::TimePoint next_send_at_;
};

// Waits out the host's spacing (at most 250 ms, a wait of exactly 250 ms included) and claims the next slot;
// a host blocked for longer fails with "exchange rate-limit cooldown; reconciliation must wait".
Status pace_host(HostPacing& host);

// Blocks the host for `seconds`, clamped to 60..3600; a block never shortens an earlier one.
void block_host(HostPacing& host, std::int64_t seconds);

class HostPacingTable {
 public:
  explicit HostPacingTable(PacingClock& clock) : clock_(clock) {}

  PacingClock& clock() { return clock_; }

 private:
  friend Result<std::shared_ptr<HostPacing>> lookup_host_pacing(HostPacingTable& table,
                                                                std::string_view base_address);

  PacingClock& clock_;
  BreakableMutex mutex_;
  std::map<std::string, std::shared_ptr<HostPacing>, std::less<>> hosts_;
};

// The entry of the base address's host, made on first use (a new host's first request never waits). Fails
// with the URL parser's message, "missing fixed exchange host", or "rate-limit lock unavailable" when the
// table's lock was broken by a failure while it was held.
Result<std::shared_ptr<HostPacing>> lookup_host_pacing(HostPacingTable& table, std::string_view base_address);

// The one table of the process, on the steady clock.
HostPacingTable& process_pacing_table();

}  // namespace duru::trader
