// The HTTP/2 session alone, on the test's own clock: a stream that waits on its peer is given up at its deadline,
// bodies sent side by side are answered or refused at once, and header lists over the limit end a connection.
#include <algorithm>
#include <chrono>
#include <map>
#include <optional>

#include <gtest/gtest.h>

#include "service/http2_frames.hpp"
#include "service/http2_session.hpp"

namespace duru::trader::testing {
namespace {

using Clock = Http2Session::Clock;
using std::chrono::seconds;

// A session driven as the connection driver does: bytes in, requests answered at once, deadlines applied, bytes
// out. It takes every request, or with `token` only those with an Authorization header (the others get 401).
class SessionPeer {
 public:
  explicit SessionPeer(const std::string& client_settings = "", bool token = false) {
    Http2Session::Screen screen = [token](const LiveRequestHead& head) {
      if (token && !head.authorization) return std::optional<LiveAnswer>(live_error_answer(401, "no token"));
      return std::optional<LiveAnswer>();
    };
    session_ = std::move(*Http2Session::open(std::move(screen), now_));
    feed(kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0, client_settings) +
         http2_frame(h2::kSettings, h2::kAck, 0));
  }

  void feed(const std::string& bytes) {
    session_->receive(bytes, now_);
    for (const Http2Session::Request& request : session_->take_requests()) {
      session_->answer(request.stream, live_error_answer(400, "answered"), now_);
      ++answered_;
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
  std::size_t answered() const { return answered_; }

 private:
  void flush() {
    for (std::string out = session_->output(); !out.empty(); out = session_->output()) sent_ += out;
  }

  Clock::time_point now_;
  std::unique_ptr<Http2Session> session_;
  std::string sent_;
  std::size_t answered_ = 0;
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


// A POST head on its own stream; `length` declared when given.
std::string body_head(std::uint32_t stream, std::optional<std::size_t> length) {
  return http2_frame(h2::kHeaders, h2::kEndHeaders, stream,
                     http2_request_block("POST", "/api/live/confirm") +
                         (length ? hpack_literal("content-length", std::to_string(*length)) : ""));
}

// Sends the bodies of the streams round the streams, 16 KiB at a time, as far as the session's windows let a
// peer, each ending its stream, until every stream is answered or reset. False when that did not happen: the
// windows stayed shut with streams unfinished, and nothing but time could have moved them.
bool send_side_by_side(SessionPeer& peer, const std::map<std::uint32_t, std::size_t>& bodies) {
  std::map<std::uint32_t, std::size_t> sent;
  std::int64_t total = 0;
  auto over = [&peer](std::uint32_t stream) {
    return http2_answer(peer.sent(), stream).has_value() || http2_resets(peer.sent()).count(stream) == 1;
  };
  while (true) {
    bool moved = false;
    bool open = false;
    for (const auto& [stream, size] : bodies) {
      if (over(stream) || sent[stream] == size) continue;
      open = true;
      const Http2Windows windows = http2_windows(peer.sent());
      const std::int64_t room = std::min<std::int64_t>({16 * 1024, windows.connection - total,
                                                        windows.stream(stream) - static_cast<std::int64_t>(sent[stream]),
                                                        static_cast<std::int64_t>(size - sent[stream])});
      if (room <= 0) continue;
      const bool last = sent[stream] + room == size;
      peer.feed(http2_frame(h2::kData, last ? h2::kEndStream : 0, stream, std::string(room, ' ')));
      sent[stream] += room;
      total += room;
      moved = true;
    }
    if (!open) return std::all_of(bodies.begin(), bodies.end(), [&over](const auto& body) { return over(body.first); });
    if (!moved) return false;
  }
}

TEST(Http2SessionTest, BodiesSentSideBySideAreAnsweredOrRefusedAtOnce) {
  constexpr std::size_t kMiB = 1024 * 1024;
  struct Case {
    std::string name;
    std::size_t small_bodies;  // answered one after another first, 10 KiB each
    std::vector<std::size_t> bodies;
    bool declared;
    std::size_t answered;  // of `bodies`; the others refused with REFUSED_STREAM
  };
  const std::vector<Case> cases = {
      // Four fit the budget; the fifth is refused from its head, before any of it is sent.
      {"five 1 MiB bodies of declared length", 0, {kMiB, kMiB, kMiB, kMiB, kMiB}, true, 4},
      // One is refused at the byte that does not fit; the others then have room.
      {"five 1 MiB bodies of no declared length", 0, {kMiB, kMiB, kMiB, kMiB, kMiB}, false, 4},
      {"4 MiB - 1 after 1,000 KiB of small bodies", 100, {4 * kMiB - 1}, true, 1},
      {"4 MiB - 1 of no declared length after small bodies", 100, {4 * kMiB - 1}, false, 1},
      {"two bodies of 2 MiB", 0, {2 * kMiB, 2 * kMiB}, true, 2},
  };
  for (const Case& c : cases) {
    SessionPeer peer;
    std::uint32_t stream = 1;
    for (std::size_t i = 0; i < c.small_bodies; ++i, stream += 2) {
      peer.feed(body_head(stream, c.declared ? std::optional<std::size_t>(10 * 1024) : std::nullopt));
      ASSERT_TRUE(send_side_by_side(peer, {{stream, 10 * 1024}})) << c.name << " " << stream;
    }
    ASSERT_EQ(peer.answered(), c.small_bodies) << c.name;
    std::map<std::uint32_t, std::size_t> bodies;
    std::string heads;
    for (std::size_t size : c.bodies) {
      heads += body_head(stream, c.declared ? std::optional<std::size_t>(size) : std::nullopt);
      bodies[stream] = size;
      stream += 2;
    }
    peer.feed(heads);
    EXPECT_TRUE(send_side_by_side(peer, bodies)) << c.name;
    EXPECT_EQ(peer.answered() - c.small_bodies, c.answered) << c.name;
    std::map<std::uint32_t, long> refused;
    for (const auto& [id, code] : http2_resets(peer.sent())) {
      if (bodies.count(id) == 1) refused[id] = code;
    }
    EXPECT_EQ(refused.size(), c.bodies.size() - c.answered) << c.name;
    for (const auto& [id, code] : refused) EXPECT_EQ(code, h2::kRefusedStream) << c.name << " " << id;
    EXPECT_EQ(http2_goaway_error(peer.sent()), -1) << c.name;
  }
}

// A header list of about 18 KB: a 3,000-byte entry put in the dynamic table, then named five times more.
std::string oversized_head(std::uint32_t stream, const std::string& authorization) {
  std::string block = http2_request_block("GET", "/api/live/status", authorization) +
                      hpack_literal("x-pad", std::string(3000, 'a'), true);
  for (int i = 0; i < 5; ++i) block += hpack_indexed(62);
  return http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, stream, block);
}

TEST(Http2SessionTest, HeaderListsOverTheLimitEndAConnectionWithoutTheTokenAtOnce) {
  struct Case {
    std::string name;
    bool token_shown;  // a request with the token answered first
    int overflows;     // then this many header lists over the limit, each on its own stream
    std::size_t refused_431;
    bool calm_down;  // the session ends with GOAWAY ENHANCE_YOUR_CALM
  };
  const std::vector<Case> cases = {
      {"no token, one list", false, 1, 0, true},
      {"the token, three lists", true, 3, 3, false},
      {"the token, four lists", true, 4, 3, true},
  };
  for (const Case& c : cases) {
    SessionPeer peer("", true);
    std::uint32_t stream = 1;
    if (c.token_shown) {
      peer.feed(http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, stream,
                            http2_request_block("GET", "/api/live/status", "Bearer x")));
      ASSERT_TRUE(http2_answer(peer.sent(), stream).has_value()) << c.name;
      stream += 2;
    }
    std::size_t refused = 0;
    for (int i = 0; i < c.overflows; ++i, stream += 2) {
      peer.feed(oversized_head(stream, c.token_shown ? "Bearer x" : ""));
      if (http2_answer(peer.sent(), stream) == R"({"error":"request header too large"})") ++refused;
    }
    EXPECT_EQ(refused, c.refused_431) << c.name;
    EXPECT_EQ(http2_goaway_error(peer.sent()), c.calm_down ? h2::kEnhanceYourCalm : -1) << c.name;
    EXPECT_EQ(peer.finished(), c.calm_down) << c.name;
  }
}

}  // namespace
}  // namespace duru::trader::testing
