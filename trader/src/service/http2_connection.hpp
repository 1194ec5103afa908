// HTTP/2 on a connection of the local API server: the session's bytes driven over the connection's socket on
// its strand, every request answered through the same steps as an HTTP/1.1 one, each on a strand of its own so
// that one slow answer does not hold the connection's other streams.
//
// Included only by the server's own sources.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "service/bearer_token.hpp"
#include "service/connection_table.hpp"
#include "service/live_request_flow.hpp"
#include "support/error.hpp"

namespace boost::asio {
class io_context;
}

namespace duru::trader {

// What an HTTP/2 connection needs from the server that accepted it.
struct Http2Host {
  boost::asio::io_context& context;
  ServiceState& state;
  VenueCallPools& venue_calls;
  const BearerTokenCheck& check;
  // Whether the server is shutting down: the connection then takes no new stream and closes once those open
  // are answered.
  std::function<bool()> stopping;
  // What the connection does, for the server's connection table: idle without streams, head while its streams
  // have not passed the token check, busy while one that has is open or being answered.
  std::function<void(ConnectionTable::Phase)> enter;
  // Set while the connection is served: how the server has it closed (on its strand, never while busy): a GOAWAY,
  // then the close.
  std::function<void()>& close_hook;
};

// Whether the first bytes of a connection begin the HTTP/2 preface; kMore while too few have arrived to tell.
enum class PrefaceMatch { kYes, kNo, kMore };
PrefaceMatch match_http2_preface(std::string_view first_bytes);

// An HTTP/1.1 request that asked for "Upgrade: h2c" and passed the screen, its body read in full.
struct Http2Upgrade {
  std::string settings;  // the HTTP2-Settings header
  LiveRequestHead head;
  std::string body;
};

class Http2Connection;

// A connection about to speak HTTP/2: with an upgrade, its request becomes stream 1. Fails only when the
// upgrade's settings are not valid, and the request is then answered over HTTP/1.1.
Result<std::shared_ptr<Http2Connection>> open_http2(boost::beast::tcp_stream& stream, Http2Host host,
                                                    const Http2Upgrade* upgrade);

// Serves the connection until it ends (peer gone, GOAWAY, idle, shut-down), then closes it and returns once
// every answer in progress has finished. `received`: bytes already read from the peer.
boost::asio::awaitable<void> serve_http2(std::shared_ptr<Http2Connection> connection, std::string received);

}  // namespace duru::trader
