// tolvar_trader's API over HTTP/2 in clear text, as clients reach it: curl with prior knowledge and with the
// HTTP/1.1 upgrade, nghttp with many streams on one connection, and raw frames that break the protocol.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "main/live_process_fixture.hpp"
#include "main/raw_socket.hpp"
#include "service/http2_frames.hpp"
#include "service/live_client.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr int kWaitMs = 30'000;

// A program found on the PATH (the tests run curl and nghttp as a user would).
std::string tool(const std::string& name) {
  std::istringstream path(std::getenv("PATH") == nullptr ? "/usr/bin" : std::getenv("PATH"));
  std::string dir;
  while (std::getline(path, dir, ':')) {
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "/usr/bin/" + name;
}

struct CurlReply {
  int status = 0;
  std::string version;  // "1.1" or "2"
  std::string body;
};

// One curl request; `mode` is its protocol switch ("--http1.1", "--http2-prior-knowledge", "--http2").
CurlReply curl(const std::string& mode, int port, const std::string& method, const std::string& target,
               const std::string& authorization, const std::string& body_file = "") {
  std::vector<std::string> args = {"-s", mode, "-X", method, "-w", "\n%{http_code} %{http_version}"};
  if (!authorization.empty()) args.insert(args.end(), {"-H", "Authorization: " + authorization});
  if (!body_file.empty()) args.insert(args.end(), {"--data-binary", "@" + body_file});
  args.push_back("http://127.0.0.1:" + std::to_string(port) + target);
  const duru::testing::ProcessResult result = duru::testing::run_process(tool("curl"), args);
  CurlReply reply;
  const std::size_t last = result.out.rfind('\n');
  if (result.status != 0 || last == std::string::npos) return reply;
  reply.body = result.out.substr(0, last);
  std::istringstream tail(result.out.substr(last + 1));
  tail >> reply.status >> reply.version;
  return reply;
}

class Http2ProcessTest : public LiveProcessFixture {
 protected:
  void SetUp() override {
    LiveProcessFixture::SetUp();
    port_ = start();
    ASSERT_GT(port_, 0);
  }

  void TearDown() override {
    if (!stopped_) stop_program();
  }

  void stop_program() {
    stopped_ = true;
    stop();
    EXPECT_EQ(process_->err(), "");
  }

  const std::string bearer_ = std::string("Bearer ") + kToken;
  int port_ = 0;
  bool stopped_ = false;
};

TEST_F(Http2ProcessTest, EveryProtocolGivesTheSameAnswers) {
  const LiveReply status = live_request(port_, "GET", "/api/live/status", "", bearer_);
  ASSERT_EQ(status.status, 200);
  const std::string big = duru::testing::temp_file("http2-big-body", std::string(5 * 1024 * 1024, ' '));
  const std::string broken = duru::testing::temp_file("http2-broken-body", "{");
  struct Case {
    std::string method;
    std::string target;
    std::string authorization;
    std::string body_file;
    int status;
    std::string body;
  };
  const std::vector<Case> cases = {
      {"GET", "/api/live/status", bearer_, "", 200, status.body},
      {"GET", "/api/live/status", "", "", 401, R"({"error":"internal authentication required"})"},
      {"GET", "/api/live/nowhere", bearer_, "", 400, R"({"error":"live API route not found"})"},
      {"GET", "/elsewhere", bearer_, "", 404, ""},
      {"POST", "/api/live/confirm", bearer_, big, 413, R"({"error":"live request too large"})"},
      {"POST", "/api/live/confirm", bearer_, broken, 400, R"({"error":"invalid JSON"})"},
  };
  for (const std::string mode : {"--http1.1", "--http2-prior-knowledge", "--http2"}) {
    for (const Case& c : cases) {
      // curl reports a stream reset after its answer, while it still sends the body, as a failure of the whole
      // transfer; that answer over HTTP/2 is checked frame by frame in the bounds tests.
      if (mode == std::string("--http2-prior-knowledge") && c.status == 413) continue;
      const CurlReply reply = curl(mode, port_, c.method, c.target, c.authorization, c.body_file);
      EXPECT_EQ(reply.status, c.status) << mode << " " << c.target;
      EXPECT_EQ(reply.body, c.body) << mode << " " << c.target;
      // An upgrade is refused over HTTP/1.1 when its head decides the answer (401, 404, 413), before its body;
      // every other answer is HTTP/2's.
      if (mode == std::string("--http1.1")) continue;
      const bool from_head = c.status == 401 || c.status == 404 || c.status == 413;
      EXPECT_EQ(reply.version, mode == std::string("--http2") && from_head ? "1.1" : "2") << mode << c.target;
    }
  }
}

TEST_F(Http2ProcessTest, FiftyConcurrentStreamsOnOneConnection) {
  const std::string url = "http://127.0.0.1:" + std::to_string(port_) + "/api/live/accounts";
  const auto stats =
      duru::testing::run_process(tool("nghttp"), {"-n", "-s", "-m", "50", "-H", "authorization: " + bearer_, url});
  ASSERT_EQ(stats.status, 0) << stats.err;
  const std::regex answered(R"(\s200\s+15\s+/api/live/accounts)");
  const auto count = std::distance(std::sregex_iterator(stats.out.begin(), stats.out.end(), answered),
                                   std::sregex_iterator());
  EXPECT_EQ(count, 50) << stats.out;
  const auto bodies =
      duru::testing::run_process(tool("nghttp"), {"-m", "50", "-H", "authorization: " + bearer_, url});
  std::string expected;
  for (int i = 0; i < 50; ++i) expected += R"({"accounts":[]})";
  EXPECT_EQ(bodies.out, expected);
}

TEST_F(Http2ProcessTest, AConfirmationOverHttp2IsConsumedOverHttp1) {
  const LiveReply created = live_request(port_, "POST", "/api/live/accounts",
                                         R"({"name":"paper","exchange":"okx","environment":"offline"})", bearer_);
  ASSERT_EQ(created.status, 200) << created.body;
  const std::string id = json::parse(created.body)["id"];
  const std::string request = duru::testing::temp_file(
      "http2-confirm", json{{"action", "account.delete"}, {"payload", {{"id", id}}}}.dump());
  const CurlReply confirmed = curl("--http2-prior-knowledge", port_, "POST", "/api/live/confirm", bearer_, request);
  ASSERT_EQ(confirmed.status, 200) << confirmed.body;
  EXPECT_EQ(confirmed.version, "2");
  const std::string token = json::parse(confirmed.body)["confirmation_token"];
  const LiveReply deleted = live_request(port_, "DELETE", "/api/live/accounts/" + id,
                                         json{{"confirmation_token", token}}.dump(), bearer_);
  EXPECT_EQ(deleted.body, json({{"deleted", id}}).dump());
  const CurlReply accounts = curl("--http2", port_, "GET", "/api/live/accounts", bearer_);
  EXPECT_EQ(accounts.body, R"({"accounts":[]})");
}

TEST_F(Http2ProcessTest, MalformedInputClosesOnlyItsConnection) {
  // Two connections that must live through the others' faults: HTTP/1.1 kept alive, and HTTP/2 with its
  // settings exchanged.
  LiveConnection http1(static_cast<std::uint16_t>(port_));
  ASSERT_EQ(http1.send("GET", "/api/live/accounts", "", bearer_).status, 200);
  RawSocket http2(port_);
  ASSERT_TRUE(http2_handshake(http2));

  const std::string start = kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0);
  const std::string get_root = http2_request_block("GET", "/");
  struct Case {
    std::string name;
    std::string bytes;
    long goaway;  // the GOAWAY's error code; -1: none required
  };
  const std::vector<Case> cases = {
      {"bad preface", "PRI * HTTP/2.0\r\n\r\nXX\r\n\r\n" + http2_frame(h2::kSettings, 0, 0), -1},
      {"broken HPACK block", start + http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1, "\x80"), 0x9},
      {"DATA on a closed stream",
       start + http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1, get_root) +
           http2_frame(h2::kData, h2::kEndStream, 1, "x"),
       0x5},
      {"16 MiB frame length", start + http2_frame(h2::kData, 0, 1, std::string(64, 'x'), 0xffffff), 0x6},
  };
  for (const Case& c : cases) {
    RawSocket broken(port_);
    ASSERT_TRUE(broken.send(c.bytes)) << c.name;
    const RawSocket::Received received = broken.receive_until_closed(kWaitMs);
    EXPECT_TRUE(received.closed) << c.name;
    if (c.goaway >= 0) {
      EXPECT_EQ(http2_goaway_error(received.bytes), c.goaway) << c.name;
    }
  }

  EXPECT_EQ(http1.send("GET", "/api/live/accounts", "", bearer_).body, R"({"accounts":[]})");
  ASSERT_TRUE(http2.send(http2_frame(h2::kPing, 0, 0, "pingpong")));
  EXPECT_TRUE(http2.receive_until(
      [](std::string_view bytes) { return has_http2_frame(bytes, h2::kPing, h2::kAck, "pingpong"); }, kWaitMs));
  EXPECT_EQ(curl("--http2-prior-knowledge", port_, "GET", "/api/live/accounts", bearer_).body,
            R"({"accounts":[]})");
}

TEST_F(Http2ProcessTest, ShutDownSendsGoAwayAndClosesOpenConnections) {
  RawSocket http2(port_);
  ASSERT_TRUE(http2_handshake(http2));
  stop_program();
  const RawSocket::Received received = http2.receive_until_closed(kWaitMs);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(http2_goaway_error(received.bytes), 0);
}

using Clock = std::chrono::steady_clock;
using Http2BoundsProcessTest = LiveProcessFixture;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A POST head on its own stream, without its end, declaring a body of `length` bytes.
std::string post_head(std::uint32_t stream, const std::string& authorization, std::uint64_t length) {
  return http2_frame(h2::kHeaders, h2::kEndHeaders, stream,
                     http2_request_block("POST", "/api/live/confirm", authorization) +
                         hpack_literal("content-length", std::to_string(length)));
}

TEST_F(Http2BoundsProcessTest, UpgradesWithoutTheTokenAreRefusedBeforeTheirBodies) {
  const int port = start();
  const std::size_t resident_at_start = process_->resident_mib();
  constexpr std::size_t kBody = 4 * 1024 * 1024;
  const std::string upgrade =
      "POST /api/live/confirm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade, HTTP2-Settings\r\n"
      "Upgrade: h2c\r\nHTTP2-Settings: AAIAAAAA\r\nContent-Length: " +
      std::to_string(kBody) + "\r\n\r\n";
  std::vector<RawSocket> clients;
  clients.reserve(200);
  for (int i = 0; i < 200; ++i) {
    clients.emplace_back(port);
    ASSERT_TRUE(clients.back().send(upgrade)) << i;
  }
  // Each is refused over HTTP/1.1 before its body, which none of them has sent yet.
  for (RawSocket& client : clients) {
    const std::string answer = client.receive_answer(kWaitMs);
    ASSERT_EQ(http_status_of(answer), 401) << answer;
    EXPECT_EQ(http_body_of(answer), R"({"error":"internal authentication required"})");
  }
  // Then the bodies come, from several senders at once, while a client with the token is served.
  const std::string body(kBody, '[');
  std::vector<std::future<void>> senders;
  for (std::size_t first = 0; first < 8; ++first) {
    senders.push_back(std::async(std::launch::async, [&clients, &body, first] {
      for (std::size_t i = first; i < clients.size(); i += 8) clients[i].send(body);  // closed early, or not
    }));
  }
  EXPECT_EQ(status(port), 200);
  for (auto& sender : senders) sender.get();
  const std::size_t peak = process_->peak_resident_mib();
  RecordProperty("resident_at_start_mib", static_cast<int>(resident_at_start));
  RecordProperty("peak_resident_mib", static_cast<int>(peak));
  EXPECT_LT(peak, resident_at_start + 100);
  clients.clear();
  stop();
}

TEST_F(Http2BoundsProcessTest, UnfinishedStreamsOfAConnectionHoldOneBodyAtMost) {
  const int port = start();
  const std::size_t resident_at_start = process_->resident_mib();
  const std::string bearer = std::string("Bearer ") + kToken;
  constexpr std::uint64_t kDeclared = 4 * 1024 * 1024 - 1;
  // Never more than this is sent on one connection, whatever the server allows.
  constexpr std::int64_t kMostSent = 32 * 1024 * 1024;
  std::vector<RawSocket> connections;
  for (int c = 0; c < 2; ++c) {
    connections.emplace_back(port);
    ASSERT_TRUE(http2_handshake(connections.back()));
    std::string heads;
    for (std::uint32_t stream = 1; stream <= 199; stream += 2) heads += post_head(stream, bearer, kDeclared);
    ASSERT_TRUE(connections.back().send(heads));
  }
  // Each connection sends its streams' bodies round the streams, as far as the server's windows let it, and
  // stops once they stay shut for a second: none of the streams ever ends. The server takes the first; the
  // others, which cannot fit beside it, it refuses, and what arrives for them meanwhile it drops and gives back.
  std::vector<std::int64_t> held(2, 0);
  for (int c = 0; c < 2; ++c) {
    RawSocket& connection = connections[c];
    std::map<std::uint32_t, std::int64_t> sent;
    std::int64_t total = 0;
    const std::string chunk(16 * 1024, ' ');
    bool moved = true;
    while (moved && total < kMostSent) {
      moved = false;
      const Http2Windows windows = http2_windows(connection.pending());
      const std::map<std::uint32_t, long> resets = http2_resets(connection.pending());
      for (std::uint32_t stream = 1; stream <= 199 && total < kMostSent; stream += 2) {
        if (resets.count(stream) == 1) continue;
        const std::int64_t room = std::min<std::int64_t>(
            {static_cast<std::int64_t>(chunk.size()), windows.connection - total, windows.stream(stream) - sent[stream],
             static_cast<std::int64_t>(kDeclared) - sent[stream]});
        if (room <= 0) continue;
        ASSERT_TRUE(connection.send(http2_frame(h2::kData, 0, stream, chunk.substr(0, room))));
        sent[stream] += room;
        total += room;
        moved = true;
      }
      if (!moved) {
        const std::size_t seen = connection.pending().size();
        moved = connection.receive_until([seen](std::string_view bytes) { return bytes.size() > seen; }, 1000);
      }
    }
    const std::map<std::uint32_t, long> resets = http2_resets(connection.pending());
    EXPECT_EQ(resets.size(), 99u) << c;
    for (const auto& [stream, code] : resets) EXPECT_EQ(code, h2::kRefusedStream) << c << " " << stream;
    for (const auto& [stream, bytes] : sent) held[c] += resets.count(stream) == 1 ? 0 : bytes;
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_LE(held[c], 4 * 1024 * 1024 + 1) << c;
    EXPECT_EQ(held[c], static_cast<std::int64_t>(kDeclared)) << c;
    // The connection is still served.
    ASSERT_TRUE(connections[c].send(http2_frame(h2::kPing, 0, 0, "stillups")));
    EXPECT_TRUE(connections[c].receive_until(
        [](std::string_view bytes) { return has_http2_frame(bytes, h2::kPing, h2::kAck, "stillups"); }, kWaitMs));
    EXPECT_EQ(http2_goaway_error(connections[c].pending()), -1);
  }
  EXPECT_EQ(status(port), 200);
  const std::size_t peak = process_->peak_resident_mib();
  RecordProperty("resident_at_start_mib", static_cast<int>(resident_at_start));
  RecordProperty("peak_resident_mib", static_cast<int>(peak));
  EXPECT_LT(peak, resident_at_start + 100);
  connections.clear();
  stop();
}

TEST_F(Http2BoundsProcessTest, SettledAndSlowStreamsDoNotHoldTheirConnection) {
  // The highest descriptor limit under which 8 connections at most are open at once.
  const int port = start(139u);
  const std::string bearer = std::string("Bearer ") + kToken;
  // No token: its stream is answered 401 at once, and it goes on sending one byte of its body every 5 s.
  RawSocket tokenless(port);
  ASSERT_TRUE(http2_handshake(tokenless));
  ASSERT_TRUE(tokenless.send(post_head(1, "", 100)));
  // With the token (a status request answered), then a stream answered 413 that goes on sending the same way.
  RawSocket refused(port);
  ASSERT_TRUE(http2_handshake(refused));
  ASSERT_TRUE(refused.send(http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1,
                                       http2_request_block("GET", "/api/live/status", bearer)) +
                           post_head(3, bearer, 5 * 1024 * 1024)));
  // With the token, but its body comes at one byte every 5 s, slower than any body may.
  RawSocket slow(port);
  ASSERT_TRUE(http2_handshake(slow));
  ASSERT_TRUE(slow.send(post_head(1, bearer, 100)));
  const Clock::time_point begun = Clock::now();

  ASSERT_TRUE(tokenless.receive_until([](std::string_view b) { return http2_resets(b).count(1) == 1; }, kWaitMs));
  EXPECT_EQ(http2_resets(tokenless.pending()).at(1), h2::kNoError);
  ASSERT_TRUE(refused.receive_until([](std::string_view b) { return http2_resets(b).count(3) == 1; }, kWaitMs));
  EXPECT_EQ(http2_answer(refused.pending(), 3), R"({"error":"live request too large"})");

  std::optional<double> tokenless_closed;
  std::optional<double> slow_reset;
  Clock::time_point next_byte = begun;
  while (seconds_since(begun) < 20 && (!tokenless_closed || !slow_reset)) {
    if (Clock::now() >= next_byte) {
      tokenless.send(http2_frame(h2::kData, 0, 1, "x"));
      refused.send(http2_frame(h2::kData, 0, 3, "x"));
      slow.send(http2_frame(h2::kData, 0, 1, "x"));
      next_byte += std::chrono::seconds(5);
    }
    if (!tokenless_closed && tokenless.closed_by_server(0)) tokenless_closed = seconds_since(begun);
    if (!slow_reset && slow.receive_until([](std::string_view b) { return http2_resets(b).count(1) == 1; }, 0)) {
      slow_reset = seconds_since(begun);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(tokenless_closed.has_value());
  EXPECT_LT(*tokenless_closed, 15.0);
  ASSERT_TRUE(slow_reset.has_value());
  EXPECT_LT(*slow_reset, 15.0);
  EXPECT_EQ(http2_resets(slow.pending()).at(1), h2::kCancel);
  RecordProperty("tokenless_closed_ms", static_cast<int>(*tokenless_closed * 1000));
  RecordProperty("slow_body_reset_ms", static_cast<int>(*slow_reset * 1000));

  // The token holder's connection waits on nothing any more: new connections of the token holder, each kept
  // after its answer, take its place at the cap (new connections without the token would give way first).
  std::vector<RawSocket> newcomers;
  for (int i = 0; i < 7 && !refused.closed_by_server(0); ++i) {
    newcomers.emplace_back(port);
    newcomers.back().send(head("GET /api/live/status HTTP/1.1"));
    EXPECT_EQ(http_status_of(newcomers.back().receive_answer(kWaitMs)), 200) << i;
  }
  EXPECT_TRUE(refused.closed_by_server(5'000));
  EXPECT_EQ(status(port), 200);
  newcomers.clear();
  stop();
}

}  // namespace
}  // namespace duru::trader::testing
