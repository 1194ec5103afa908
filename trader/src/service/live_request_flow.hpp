// The steps every request of the local API goes through, whatever the protocol that carried it: the answers
// from the head alone (`live_answer_before_body`: the token, then the route prefix; the body limit), then here
// the body as JSON (400), the request lock for every method but "GET", and the dispatcher. HTTP/1.1 and HTTP/2
// both call these, so a request gets the same status and body on either.
//
// Included only by the server's own sources (it brings Asio's coroutine type).
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "service/blocking_call_pool.hpp"
#include "service/live_answer.hpp"

namespace duru::trader {

struct ServiceState;

// Where requests that may wait on a venue are dispatched, so that the runtime's threads never wait in a venue
// call (libcurl blocks its thread): reads on a pool of their own, writers (whom the request lock lets through one
// at a time anyway) on one thread of their own, so that no read can keep a writer from its venue.
struct VenueCallPools {
  BlockingCallPool reads{16};
  BlockingCallPool writes{1};
};

// The rest for a request that passed `live_answer_before_body` with a body within the limit: the body as JSON,
// the request lock in arrival order unless the method is "GET", then the dispatcher: at once for a route that
// stays local (`live_request_stays_local`), else on `venue_calls`, the lock held until its answer is in. Runs on
// the caller's executor; a broken invariant inside the dispatcher ends this request only.
boost::asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, VenueCallPools& venue_calls,
                                                       LiveRequestHead head, std::string body);

}  // namespace duru::trader
