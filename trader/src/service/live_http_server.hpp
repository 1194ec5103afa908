// The local HTTP server of the API: a listener on 127.0.0.1 whose connections each run as a task of the
// asynchronous runtime, speaking HTTP/1.1, or HTTP/2 in clear text (a connection that opens with its preface,
// or an HTTP/1.1 request that asks for "Upgrade: h2c"); each HTTP/2 stream is one request.
//
// Every request goes through the token check first (401 on any path), then the route ("/api/live/" and at least
// one more character, else a plain 404 with no body), then the body (at most 4 MiB, else 413; JSON, else 400; no
// byte of it is read before the checks of the head, an upgrade's included: a refused upgrade is answered over
// HTTP/1.1 without switching),
// then, for a write, the lock of its account in arrival order, then the dispatcher. Reads never wait for a
// lock. A request that may wait on a venue is dispatched on a pool of threads of its own (writers on threads of
// their own), so the runtime's threads never wait in a venue call. Connections of either protocol live
// within the bounds of connection_limits.hpp: a request head is due within its deadline, an idle connection is
// closed after its time-out, and at the cap a new connection takes the place of a waiting one, those that have not
// shown the token first (connection_table.hpp). A request head is at most 16 KiB (else 431). An HTTP/1.1 request
// whose framing cannot be read safely (request_framing.hpp), or whose head or body the parser cannot read, is
// refused with its own status and an {"error"} body, and that answer is the connection's last. Shutting down
// stops accepting, lets requests in progress finish, closes idle connections (an HTTP/2 one with a GOAWAY, once
// its open streams are answered) and reports when every connection has closed. The asynchronous machinery stays
// inside the server's source files.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "service/bearer_token.hpp"
#include "support/error.hpp"

namespace boost::asio {
class io_context;
}

namespace duru::trader {

struct ServiceState;

class LiveHttpServer {
 public:
  // Binds a listener on 127.0.0.1 and the port (0: one the system chooses); fails with the system's message.
  static Result<std::unique_ptr<LiveHttpServer>> bind(boost::asio::io_context& context, std::uint16_t port);
  ~LiveHttpServer();
  LiveHttpServer(const LiveHttpServer&) = delete;
  LiveHttpServer& operator=(const LiveHttpServer&) = delete;

  // The port actually bound.
  std::uint16_t port() const;

  // Starts accepting and serving; connections that arrived before wait in the listener's queue until then.
  void start(std::shared_ptr<ServiceState> state, BearerTokenCheck check);

  // Graceful end: no new connection is accepted, requests in progress finish, idle connections close.
  // `drained` runs once, on a runtime thread, when no connection is left.
  void shut_down(std::function<void()> drained);

  struct Impl;

 private:
  explicit LiveHttpServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace duru::trader
