// The HTTP/2 session alone, on the test's own clock: a stream that waits on its peer is given up at its deadline.
#include <chrono>
#include <optional>

#include <gtest/gtest.h>

#include "service/http2_frames.hpp"
#include "service/http2_session.hpp"

namespace duru::trader::testing {
namespace {

using Clock = Http2Session::Clock;
using std::chrono::seconds;

// A session that takes every request, driven as the connection driver does: bytes in, requests answered at
// once, deadlines applied, bytes out.
class SessionPeer {
 public:
  explicit SessionPeer(const std::string& client_settings = "") {
    session_ = std::move(*Http2Session::open([](const LiveRequestHead&) { return std::optional<LiveAnswer>(); }, now_));
    feed(kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0, client_settings) +
         http2_frame(h2::kSettings, h2::kAck, 0));
  }

  void feed(const std::string& bytes) {
    session_->receive(bytes, now_);
    for (const Http2Session::Request& request : session_->take_requests()) {
      session_->answer(request.stream, live_error_answer(400, "answered"), now_);
    }
    flush();
  }

  // The clock moves to `elapsed` after the start.
  void at(seconds elapsed) {
    now_ = Clock::time_point() + elapsed;
    session_->expire(now_);
    flush();
  }

  const std::string& sent() const { return sent_; }
  bool finished() const { return session_->finished(); }

 private:
  void flush() {
    for (std::string out = session_->output(); !out.empty(); out = session_->output()) sent_ += out;
  }

  Clock::time_point now_;
  std::unique_ptr<Http2Session> session_;
  std::string sent_;
};

std::string post_head(const std::string& more_headers, std::uint8_t flags = h2::kEndHeaders) {
  return http2_frame(h2::kHeaders, flags, 1, http2_request_block("POST", "/api/live/confirm") + more_headers);
}

TEST(Http2SessionTest, StreamsWaitingOnTheirPeerAreGivenUpAtTheirDeadline) {
  struct Case {
    std::string name;
    std::string client_settings;
    std::string bytes;
    seconds deadline;
    bool ends_session;  // else stream 1 is reset with CANCEL
  };
  // A stream's body moves at 32 KiB/s at least after a head's 10 s; so does an answer.
  const std::string no_window = std::string("\x00\x04\x00\x00\x00\x00", 6);
  const std::vector<Case> cases = {
      {"a 100-byte body with one byte sent", "",
       post_head(hpack_literal("content-length", "100")) + http2_frame(h2::kData, 0, 1, "x"), seconds(10), false},
      {"a body of 4 MiB - 1", "", post_head(hpack_literal("content-length", "4194303")), seconds(137), false},
      {"a body of no declared length", "", post_head(""), seconds(138), false},
      {"an answer the peer gives no window for", no_window,
       http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1, http2_request_block("GET", "/api/live/status")),
       seconds(10), false},
      {"a header block without its end", "", post_head("", 0), seconds(10), true},
  };
  for (const Case& c : cases) {
    SessionPeer peer(c.client_settings);
    peer.feed(c.bytes);
    peer.at(c.deadline - seconds(1));
    EXPECT_EQ(http2_resets(peer.sent()).count(1), 0u) << c.name;
    EXPECT_EQ(http2_goaway_error(peer.sent()), -1) << c.name;
    peer.at(c.deadline);
    if (c.ends_session) {
      EXPECT_EQ(http2_goaway_error(peer.sent()), h2::kNoError) << c.name;
      EXPECT_TRUE(peer.finished()) << c.name;
    } else {
      EXPECT_EQ(http2_resets(peer.sent()), (std::map<std::uint32_t, long>{{1, h2::kCancel}})) << c.name;
      EXPECT_FALSE(peer.finished()) << c.name;
    }
  }
}

}  // namespace
}  // namespace duru::trader::testing
