// The steps every request of the local API goes through, whatever the protocol that carried it: the answers
// from the head alone (`live_answer_before_body`: the token, then the route prefix; the body limit), then here
// the body as JSON (400), the request lock for every method but "GET", and the dispatcher. HTTP/1.1 and HTTP/2
// both call these, so a request gets the same status and body on either.
//
// Included only by the server's own sources (it brings Asio's coroutine type).
#pragma once

#include <string>

#include <boost/asio/awaitable.hpp>

#include "service/live_answer.hpp"

namespace duru::trader {

struct ServiceState;

// The rest for a request that passed `live_answer_before_body` with a body within the limit: the body as JSON,
// the request lock in arrival order unless the method is "GET", then the dispatcher. Runs on the caller's
// executor; a broken invariant inside the dispatcher ends this request only.
boost::asio::awaitable<LiveAnswer> answer_live_request(ServiceState& state, LiveRequestHead head, std::string body);

}  // namespace duru::trader
