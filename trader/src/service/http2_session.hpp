// One HTTP/2 server session of the local API as a state machine over bytes: the peer's bytes go in, requests
// whose bodies are complete come out, their answers go in, and the bytes to send come out. It does no I/O and
// reads no clock: the connection driver owns the socket and tells the session the time, so a fuzz target can
// feed it.
//
// Each stream is bounded like an HTTP/1.1 request. Its head is screened once complete: an answer given then
// (401, 404, 413 for a declared length over the limit, 431 for a header list over 16 KiB) is sent at once, as
// HTTP/1.1 answers before reading the body, and a stream answered while its peer is still sending is reset once
// the answer is out, so that nothing more it sends counts. A body that grows past the limit is answered 413.
// A header list over the limit on a connection that has not shown the token ends the session at once with
// ENHANCE_YOUR_CALM, as does the fourth on one that has: decoding a list can cost far more than sending it.
// Bodies are held against one budget per connection, the size of one HTTP/1.1 body: the connection's flow
// control window is that budget, and bytes return to it only when the body holding them is answered or dropped
// (and are announced to the peer then, at once), so unfinished streams together never hold more. A body that
// cannot fit what the others hold or have declared is refused at once with REFUSED_STREAM (when its head
// declares its length, before any of it is sent; else at the byte that does not fit), so that bodies sent side
// by side never wait on each other. Each stream has a deadline while it waits on its peer: its
// head within the head deadline, its body at the slowest transfer rate of connection_limits.hpp, its answer
// likewise; past it the stream is reset (an unfinished head ends the session, as the header block blocks the
// connection). At most 100 streams are open at once; more are refused with REFUSED_STREAM. No stream limit is
// advertised, because the library ends the whole connection when a peer exceeds an advertised one. A breach of
// the protocol queues GOAWAY and ends the session.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "service/live_answer.hpp"
#include "support/error.hpp"

namespace duru::trader {

inline constexpr std::uint32_t kHttp2MaxConcurrentStreams = 100;
inline constexpr std::uint32_t kHttp2MaxHeaderList = 16 * 1024;
// The first bytes of a connection that speaks HTTP/2 from the start.
inline constexpr std::string_view kHttp2Preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";

class Http2Session {
 public:
  using Clock = std::chrono::steady_clock;

  // Decides a stream's answer from its head alone, or leaves it to be answered once the body is complete.
  using Screen = std::function<std::optional<LiveAnswer>(const LiveRequestHead&)>;

  struct Request {
    std::int32_t stream = 0;
    LiveRequestHead head;
    std::string body;
  };

  // A session for a connection that opened with the preface.
  static Result<std::unique_ptr<Http2Session>> open(Screen screen, Clock::time_point now);
  // A session taking over an HTTP/1.1 connection after "101 Switching Protocols": `settings` is the request's
  // HTTP2-Settings header, and the request itself (which passed the screen, its body read) becomes stream 1, which
  // the caller answers. Fails when the settings do not decode.
  static Result<std::unique_ptr<Http2Session>> upgraded(Screen screen, std::string_view settings, bool head_request,
                                                        Clock::time_point now);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // Takes the peer's bytes. After a breach of the protocol the rest is ignored and `finished` turns true once
  // the GOAWAY has been taken from `output`.
  void receive(std::string_view bytes, Clock::time_point now);
  // The requests that became complete since the last call, in the order they did.
  std::vector<Request> take_requests();
  // Queues the answer of a stream taken from `take_requests` (its body's bytes return to the budget); nothing
  // more when the stream has ended meanwhile.
  void answer(std::int32_t stream, const LiveAnswer& answer, Clock::time_point now);
  // The earliest deadline of a stream, if any stream has one.
  std::optional<Clock::time_point> next_deadline() const;
  // Resets each stream whose deadline has passed.
  void expire(Clock::time_point now);
  // Up to about `limit` bytes to send now; empty when there is nothing (or the peer's window is closed).
  std::string output(std::size_t limit = 64 * 1024);
  // The connection is done with: the session wants neither to read nor to write.
  bool finished() const;
  // Whether a stream has passed the screen on this connection: a connection without one has shown no token.
  bool authenticated() const;
  // Whether any stream is open, and whether one that passed the screen is (its body arriving, its answer awaited
  // or being sent).
  bool has_streams() const;
  bool has_admitted_streams() const;
  // Stops taking new streams (GOAWAY without error); those open are still answered.
  void go_away();
  // Ends the session at once with a GOAWAY; open streams are dropped.
  void terminate();

  struct Impl;

 private:
  explicit Http2Session(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace duru::trader
