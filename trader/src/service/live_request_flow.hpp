// The steps every request of the local API goes through, whatever the protocol that carried it: the answers
// from the head alone (`live_answer_before_body`: the token, then the route prefix; the body limit), then here
// the body as JSON (400), the lock of its account for the routes that write, and the dispatcher. HTTP/1.1 and HTTP/2
// both call these, so a request gets the same status and body on either.
//
// Included only by the server's own sources (it brings Asio's coroutine type).
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "common/blocking_call_pool.hpp"
#include "service/live_answer.hpp"

namespace duru::trader {

struct ServiceState;

// Where requests that may wait on a venue are dispatched, so that the runtime's threads never wait in a venue
// call (libcurl blocks its thread). Snapshot reads wait on a pool of their venue's own, made on first use, so
// that a venue that does not answer holds up only the reads of that venue; writers wait on threads of their own,
// so that no read can keep a writer from its venue. Each writer holds its account's lock, so the writers' threads
// serve one writer per account at a time: writers of different accounts run side by side, as many as the pool
// has threads (a thread is started when a writer finds none idle), the rest queue.
class VenueCallPools {
 public:
  // The reads of one venue running at once; the rest queue behind them.
  static constexpr std::size_t kReadsPerVenue = 4;
  // The writers running at once, each of another account.
  static constexpr std::size_t kWriters = 32;

  BlockingCallPool& reads_of(const std::string& venue);
  BlockingCallPool& writes() { return writes_; }

 private:
  std::mutex mutex_;  // guards reads_
  std::map<std::string, std::unique_ptr<BlockingCallPool>> reads_;
  BlockingCallPool writes_{kWriters};
};

// The rest for a request that passed `live_answer_before_body` with a body within the limit: the body as JSON,
// then, for a snapshot read (`live_snapshot_route`), the snapshot prepared at once and its venue parts read on
// the venue's pool until they are in or the snapshot deadline (counted from here) has passed, whichever comes
// first; for any other request the lock of its account (`live_request_account`) in arrival order when it takes
// one (`live_request_takes_lock`), then the dispatcher: at once for a route that stays local
// (`live_request_stays_local`) or a read, else on the writers' threads, the lock held until its answer is in. Runs on the caller's executor; a broken invariant
// inside the dispatcher ends this request only.
boost::asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, VenueCallPools& venue_calls,
                                                       LiveRequestHead head, std::string body);

}  // namespace duru::trader
