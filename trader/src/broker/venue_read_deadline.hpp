// Venue reads with a deadline: the reads a write makes before its send, and every account snapshot the broker
// builds, count against one deadline, and past it the caller goes on without them.
//
// A read runs on a thread of its account's own while the caller waits for it until the deadline; a read still in
// its venue call then goes on there until that call's own time-out, its answer dropped, and no further read is
// started. That is how a snapshot asked for over the API answers by its deadline; here the caller is a thread
// that may block (a write's dispatch, the scheduler pass). A write whose reads came too late is refused before
// anything is sent, with "venue did not answer in time". Writes themselves are never cut short: a write that was
// sent has an outcome to settle, whatever its time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "broker/broker_context.hpp"
#include "common/blocking_call_pool.hpp"

namespace duru::trader {

inline constexpr std::string_view kVenueLateMessage = "venue did not answer in time";

// The threads of each account's reads, made on first use: a venue that does not answer holds up the reads of
// that account only.
class VenueReadThreads {
 public:
  // The reads of one account running at once (a read given up at its deadline keeps its thread until its own
  // time-out); the rest queue behind them.
  static constexpr std::size_t kThreadsPerAccount = 4;

  BlockingCallPool& of(const std::string& account_id);

 private:
  std::mutex mutex_;  // guards pools_
  std::map<std::string, std::unique_ptr<BlockingCallPool>> pools_;
};

// The deadline of the context's reads: its write's, or the snapshot deadline from now.
std::chrono::steady_clock::time_point venue_reads_deadline(const BrokerContext& context);

// The context of a write that begins now: its reads' deadline set, unless it has one already.
BrokerContext with_write_deadline(const BrokerContext& context);

// The context whose adapters wait for each read of the account only until the context's deadline (set here when
// it has none) and then fail it with "venue did not answer in time", starting none after it; their writes go to
// the venue as they are. A context bounded already is returned as it is.
BrokerContext with_bounded_reads(const BrokerContext& context, const std::string& account_id);

// Whether the context's reads have a deadline and it has passed.
bool venue_reads_late(const BrokerContext& context);

// Runs `read` on the pool and waits for its answer until `deadline`: the answer, or "venue did not answer in
// time" (at once when the deadline has passed already, without starting it). `read` must hold what it uses (it
// may outlive the call); an exception escaping it fails the read.
template <class T>
Result<T> read_by_deadline(BlockingCallPool& pool, std::chrono::steady_clock::time_point deadline,
                           std::function<Result<T>()> read) {
  if (std::chrono::steady_clock::now() >= deadline) return EngineError(std::string(kVenueLateMessage));
  struct Answer {
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<Result<T>> value;
  };
  auto answer = std::make_shared<Answer>();
  pool.post([answer, read = std::move(read)] {
    std::optional<Result<T>> value;
    try {
      value.emplace(read());
    } catch (...) {
      value.emplace(EngineError("venue read failed"));
    }
    std::lock_guard<std::mutex> guard(answer->mutex);
    answer->value = std::move(value);
    answer->arrived.notify_all();
  });
  std::unique_lock<std::mutex> guard(answer->mutex);
  if (!answer->arrived.wait_until(guard, deadline, [&] { return answer->value.has_value(); })) {
    return EngineError(std::string(kVenueLateMessage));
  }
  return std::move(*answer->value);
}

}  // namespace duru::trader
