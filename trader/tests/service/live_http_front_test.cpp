// The HTTP front over a real listener: the token check, the route prefix, body limits and parsing, the request
// lock, and the answers' form.
#include <chrono>
#include <map>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "main/raw_socket.hpp"
#include "service/http2_frames.hpp"
#include "service/live_server_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Checks the HTTP front of the live API over real sockets, in HTTP/1.1 and HTTP/2. Simple requests
// go through the test client; where frames, half-sent bodies or the end of a connection matter, a
// test writes raw bytes and inspects what comes back. The tests about waiting hold the account
// lock themselves, watch the server's requests queue up for it and then let go, so the order rests
// on the number of waiters and not on sleeping. Frames on one HTTP/2 connection share a header
// compression table, which makes the order of sending part of those tests.
const std::string kRouteNotFound = R"({"error":"live API route not found"})";
const std::string kUnauthorised = R"({"error":"internal authentication required"})";
const std::string kInvalidJson = R"({"error":"invalid JSON"})";

// The given headers must each end with their own line break, because Content-Length follows
// directly. It is written for an empty body too, as 0.
std::string raw(const std::string& request_line, const std::string& headers, const std::string& body = "") {
  return request_line + "\r\nHost: 127.0.0.1\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

using LiveHttpFrontTest = LiveServerFixture;

// Waits until `count` requests wait for the lock of requests that name no account; false when a minute went by
// first.
bool wait_for_lock_waiters(AccountLocks& locks, std::size_t count) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  // Callers hold the lock while they wait here, so a request that has reached it stays queued and
  // cannot be missed between two looks.
  while (locks.waiting("") < count) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(LiveHttpFrontTest, TokenCheckGuardsEveryPath) {
  struct Case {
    std::string authorization;
    std::string target;
    int status;
    std::string body;
  };
  // Without the exact token the answer is 401 even for a path outside the prefix, so it does not
  // tell which paths exist. The near misses are a lower-case scheme, two spaces, one character too
  // many and one too few. With the token, a path outside the prefix or with nothing after it gets
  // a bare 404, while an unknown route under the prefix gets a JSON 400.
  const std::vector<Case> cases = {
      {"", "/api/live/status", 401, kUnauthorised},
      {"bearer " + kTestToken, "/api/live/status", 401, kUnauthorised},
      {"Bearer  " + kTestToken, "/api/live/status", 401, kUnauthorised},
      {kBearer + "x", "/api/live/status", 401, kUnauthorised},
      {"Bearer " + kTestToken.substr(1), "/api/live/status", 401, kUnauthorised},
      {"", "/elsewhere", 401, kUnauthorised},
      {kBearer, "/elsewhere", 404, ""},
      {kBearer, "/api/live/", 404, ""},
      {kBearer, "/api/live", 404, ""},
      {kBearer, "/api/livestatus", 404, ""},
      {kBearer, "/api/live/sta//tus", 400, kRouteNotFound},
      {kBearer, "/api/live/api/live/", 400, kRouteNotFound},
  };
  for (const Case& c : cases) {
    const LiveReply reply = live_request(port(), "GET", c.target, "", c.authorization);
    EXPECT_EQ(reply.status, c.status) << c.authorization << " " << c.target;
    EXPECT_EQ(reply.body, c.body) << c.authorization << " " << c.target;
    // The 404 answers have an empty body, so there is no JSON type to expect for them.
    if (!c.body.empty()) {
      EXPECT_EQ(reply.content_type, "application/json");
    }
  }
  // A second Authorization header is not looked at.
  const LiveReply second = live_raw_request(
      port(), raw("GET /api/live/status HTTP/1.1", "Authorization: Bearer nope\r\nAuthorization: " + kBearer + "\r\n"));
  EXPECT_EQ(second.status, 401);
}

TEST_F(LiveHttpFrontTest, StatusIsReachedThroughEveryPathSpelling) {
  // Empty path segments are dropped, a repeated prefix is taken off and the query is ignored. A
  // doubled slash inside the word, as in "sta//tus", makes two segments instead and is not this
  // route.
  for (const std::string target : {"/api/live/status", "/api/live/status/", "/api/live//status",
                                   "/api/live/status//", "/api/live/api/live/status", "/api/live/status?x=1"}) {
    const LiveReply reply = live_request(port(), "GET", target, "", kBearer);
    ASSERT_EQ(reply.status, 200) << target;
    const json status = json::parse(reply.body);
    EXPECT_EQ(status["ready"], true) << target;
    EXPECT_EQ(status["version"], "0.1.0");
    EXPECT_EQ(status["live_tested"], false);
    EXPECT_TRUE(std::regex_match(status["engine_sha256"].get<std::string>(), std::regex("[0-9a-f]{64}")));
    EXPECT_TRUE(status["capabilities"].is_object());
    // The fixture starts without accounts, and the field is then an empty array, neither null nor
    // absent.
    EXPECT_EQ(status["accounts"], json::array());
  }
}

TEST_F(LiveHttpFrontTest, MethodsOtherThanTheFourAreNotRoutes) {
  EXPECT_EQ(send("PUT", "accounts/x").body, kRouteNotFound);
  // Method names are case-sensitive in HTTP, so "get" is a different method from GET.
  EXPECT_EQ(send("get", "status").body, kRouteNotFound);
  EXPECT_EQ(send("OPTIONS", "status").body, kRouteNotFound);
  const LiveReply head = live_request(port(), "HEAD", "/api/live/status", "", kBearer);
  EXPECT_EQ(head.status, 400);
  EXPECT_EQ(head.body, "");  // a HEAD answer carries no body
  EXPECT_EQ(send("POST", "instances/x/launch").body, R"({"error":"unknown instance action"})");
  // No instance "x" exists, yet the answer is about the token: action and token are looked at
  // before the instance.
  EXPECT_EQ(send("POST", "instances/x/start").body, R"({"error":"confirmation_token is required"})");
  EXPECT_EQ(send("POST", "instances/x/start/now").body, kRouteNotFound);
}

TEST_F(LiveHttpFrontTest, BodiesAreReadUpToFourMebibytesAndMustBeJson) {
  // Exactly 4 MiB of JSON is read (and reaches the dispatcher, which refuses the route); one byte more is not.
  std::string exact = "\"" + std::string(4 * 1024 * 1024 - 2, 'a') + "\"";
  // Two quotes and 4194302 letters make 4194304 bytes. The route error, rather than one about size
  // or JSON, shows that the body was accepted whole.
  EXPECT_EQ(send("POST", "nowhere", exact).body, kRouteNotFound);
  // The added space would still be valid JSON, so the size is the sole reason for this refusal.
  const LiveReply over = send("POST", "nowhere", exact + " ");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.body, R"({"error":"live request too large"})");
  // The same limit for a body whose length is not announced.
  const std::string chunk_size = "400001\r\n";  // 4 MiB + 1 in hex
  // 0x400001 is 4194305, one byte over. With chunked encoding no total is announced, so the server
  // finds out by counting what arrives.
  const LiveReply chunked = live_raw_request(
      port(), "POST /api/live/confirm HTTP/1.1\r\nHost: x\r\nAuthorization: " + kBearer +
                  "\r\nTransfer-Encoding: chunked\r\n\r\n" + chunk_size + std::string(4 * 1024 * 1024 + 1, ' ') +
                  "\r\n0\r\n\r\n");
  EXPECT_EQ(chunked.status, 413);

  // A single space is not an empty body and counts as invalid JSON; so does anything after a
  // complete value.
  for (const std::string body : {" ", "{", "nul", "{\"a\":1}x"}) {
    const LiveReply reply = send("POST", "confirm", body);
    EXPECT_EQ(reply.status, 400) << body;
    EXPECT_EQ(reply.body, kInvalidJson) << body;
  }
  // Empty is {}: the confirm route then misses its action; null reaches it as null.
  EXPECT_EQ(send("POST", "confirm", "").body, R"({"error":"action is required"})");
  EXPECT_EQ(send("POST", "confirm", "null").body, R"({"error":"action is required"})");

  // 512 nested arrays are still parsed: the request gets as far as the confirm route, which misses
  // its action.
  const std::string deep_ok = std::string(512, '[') + std::string(512, ']');
  EXPECT_EQ(send("POST", "confirm", deep_ok).body, R"({"error":"action is required"})");
  // One level more is refused like malformed input. The 100000 levels must end the same way and
  // leave the server running, which the status request afterwards confirms.
  for (int depth : {513, 100000}) {
    const LiveReply reply = send("POST", "confirm", std::string(depth, '[') + std::string(depth, ']'));
    EXPECT_EQ(reply.body, kInvalidJson) << depth;
  }
  EXPECT_EQ(get("status").status, 200);  // still serving
}

TEST_F(LiveHttpFrontTest, AnswersAreCompactWithSortedKeys) {
  const LiveReply created =
      send("POST", "accounts", R"({"name":"paper","exchange":"Binance","environment":"offline"})");
  ASSERT_EQ(created.status, 200) << created.body;
  // The exchange was sent as "Binance" and comes back in lower case. The pattern spells out the
  // whole body, so an extra key, a space or another key order fails it.
  EXPECT_TRUE(std::regex_match(
      created.body,
      std::regex(R"(\{"api_key_masked":"offline","enabled":true,"environment":"offline","exchange":"binance",)"
                 R"("id":"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}","name":"paper"\})")))
      << created.body;
  EXPECT_EQ(created.content_type, "application/json");
}

TEST_F(LiveHttpFrontTest, WritersWaitForTheirAccountsLockAndReadsNeverDo) {
  // The empty name stands for requests that name no account. Holding its lock makes such writers
  // queue until the test lets go.
  AccountLocks::Hold hold = state_->account_locks.acquire_blocking("");
  auto first = std::async(std::launch::async, [this] { return send("POST", "nothing", "{}"); });
  // Keep this an EXPECT: an early return would destroy the futures before the hold, and the
  // destructor of a std::async future waits for its request, which is itself waiting for the lock.
  EXPECT_TRUE(wait_for_lock_waiters(state_->account_locks, 1));
  // HEAD is not treated as a read: it queues for the lock like a writer, although it ends as a
  // refused route with 400.
  auto second = std::async(std::launch::async, [this] { return send("HEAD", "status"); });
  EXPECT_TRUE(wait_for_lock_waiters(state_->account_locks, 2));
  // Reads, and confirmations (which write nothing to the ledger), are answered while the lock is held; writers
  // are not.
  EXPECT_EQ(get("status").status, 200);
  EXPECT_EQ(send("POST", "confirm", "{}").body, R"({"error":"action is required"})");
  // Both requests are known to be queued by now. After 300 ms without an answer to the first, the
  // second needs no further wait of its own.
  EXPECT_EQ(first.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  EXPECT_EQ(second.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  // Has to come before the two get() calls, which would otherwise block on requests that cannot go
  // on.
  hold.reset();
  EXPECT_EQ(first.get().body, R"({"error":"live API route not found"})");
  EXPECT_EQ(second.get().status, 400);
  // Both writers released the lock.
  EXPECT_TRUE(state_->account_locks.try_acquire("").holds());
}

TEST_F(LiveHttpFrontTest, KeepAliveConnectionsServeSeveralRequestsAndCloseAtShutDown) {
  LiveConnection connection(port());
  EXPECT_EQ(connection.send("GET", "/api/live/accounts", "", kBearer).body, R"({"accounts":[]})");
  // The second answer comes over the same socket, so the first did not end the connection.
  EXPECT_EQ(connection.send("GET", "/api/live/instances", "", kBearer).body, R"({"instances":[]})");
  std::promise<void> drained;
  server_->shut_down([&drained] { drained.set_value(); });
  EXPECT_EQ(drained.get_future().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  // Both answers have been read in full, so the next thing to become readable on this idle
  // connection is its end.
  EXPECT_TRUE(connection.closed_by_server(60'000));
  // The server goes while the promise its callback refers to is still in scope; the callback has
  // already run by then.
  server_.reset();
}

TEST_F(LiveHttpFrontTest, ShutDownLetsTheRequestInProgressFinish) {
  AccountLocks::Hold hold = state_->account_locks.acquire_blocking("");
  auto in_progress = std::async(std::launch::async, [this] { return send("POST", "nothing", "{}"); });
  EXPECT_TRUE(wait_for_lock_waiters(state_->account_locks, 1));
  std::promise<void> drained;
  // Fetched once and kept, because the future is waited on twice and get_future() may be called a
  // single time per promise.
  auto drained_future = drained.get_future();
  server_->shut_down([&drained] { drained.set_value(); });
  // The request is still waiting for the lock, so the server must not report itself drained.
  EXPECT_EQ(drained_future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  // No new connection is served any more.
  EXPECT_EQ(get("status").status, 0);
  // Lets the waiting request run to its answer; the drain can complete after that.
  hold.reset();
  EXPECT_EQ(in_progress.get().body, R"({"error":"live API route not found"})");
  EXPECT_EQ(drained_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  server_.reset();
}

TEST_F(LiveHttpFrontTest, Http2StreamsOfOneConnectionWaitForTheLockOnlyWhenTheyWrite) {
  AccountLocks::Hold hold = state_->account_locks.acquire_blocking("");
  RawSocket connection(port());
  // A POST on stream 1, then a GET on stream 3 of the same connection.
  ASSERT_TRUE(connection.send(
      kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0) +
      http2_frame(h2::kHeaders, h2::kEndHeaders, 1, http2_request_block("POST", "/api/live/nothing", kBearer)) +
      http2_frame(h2::kData, h2::kEndStream, 1, "{}") +
      http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 3,
                  http2_request_block("GET", "/api/live/accounts", kBearer))));
  EXPECT_TRUE(wait_for_lock_waiters(state_->account_locks, 1));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_answer(bytes, 3).has_value(); }, 30'000));
  EXPECT_EQ(http2_answer(connection.pending(), 3), R"({"accounts":[]})");
  // Stream 1 was sent first and is still open while stream 3 has its answer: a waiting write does
  // not hold up a read on the same connection.
  EXPECT_EQ(http2_answer(connection.pending(), 1), std::nullopt);

  // A shut-down lets the waiting stream finish, then ends the connection with a GOAWAY.
  std::promise<void> drained;
  auto drained_future = drained.get_future();
  server_->shut_down([&drained] { drained.set_value(); });
  EXPECT_EQ(drained_future.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  hold.reset();
  const RawSocket::Received received = connection.receive_until_closed(30'000);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(http2_answer(received.bytes, 1), R"({"error":"live API route not found"})");
  // Code 0 is NO_ERROR, an orderly end and not a protocol failure.
  EXPECT_EQ(http2_goaway_error(received.bytes), 0);
  EXPECT_EQ(drained_future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  server_.reset();
}

TEST_F(LiveHttpFrontTest, Http2HeaderListsOverSixteenKibibytesAreRefusedOnTheirStreamOnly) {
  // One 3000-byte header enters the dynamic table, then each one-byte reference to it adds 3 KB more to the list:
  // six copies are over the limit, four are within it. Every request block also adds its ":authority" to the
  // table, so the padding is the newest entry (62) in the block that adds it and the one before it (63) in the
  // next.
  const std::string pad = hpack_literal("x-pad", std::string(3000, 'a'), true);
  // The padding itself and five references make six copies: 6 x 3005 = 18030 bytes of names and
  // values, over the 16384 allowed. The four references in the other list come to 12020.
  std::string over = http2_request_block("GET", "/api/live/accounts", kBearer) + pad;
  std::string within = http2_request_block("GET", "/api/live/accounts", kBearer);
  // The static table of HPACK ends at 61, so 62 is the newest entry of the connection's own table.
  for (int i = 0; i < 5; ++i) over += hpack_indexed(62);
  for (int i = 0; i < 4; ++i) within += hpack_indexed(63);
  // The connection has shown the token (a request answered) before the list over the limit.
  RawSocket connection(port());
  ASSERT_TRUE(connection.send(kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0) +
                              http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1,
                                          http2_request_block("GET", "/api/live/status", kBearer))));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_answer(bytes, 1).has_value(); }, 30'000));
  // Stream 3 must go first: its block puts the padding into the table, and stream 5 refers to it
  // there. The refused list therefore still has to be decoded, or the table would be out of step
  // for the streams that follow.
  ASSERT_TRUE(connection.send(http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 3, over) +
                              http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 5, within)));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_answer(bytes, 3) && http2_answer(bytes, 5); }, 30'000));
  EXPECT_EQ(http2_answer(connection.pending(), 3), R"({"error":"request header too large"})");
  EXPECT_EQ(http2_answer(connection.pending(), 5), R"({"accounts":[]})");
  // The connection carries on, so no GOAWAY is expected, not even one with code 0.
  EXPECT_EQ(http2_goaway_error(connection.pending()), -1);
}

TEST_F(LiveHttpFrontTest, Http2HeaderListBombWithoutTheTokenEndsItsConnection) {
  // A 3000-byte entry named 4000 times in one frame: 12 MB of header list from 7 KB.
  std::string bomb = http2_request_block("GET", "/api/live/status") +
                     hpack_literal("x-pad", std::string(3000, 'a'), true);
  // An index this small takes a single byte on the wire, which is what makes the list so much
  // larger than the frame.
  for (int i = 0; i < 4000; ++i) bomb += hpack_indexed(62);
  RawSocket connection(port());
  ASSERT_TRUE(http2_handshake(connection));
  ASSERT_TRUE(connection.send(http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 1, bomb)));
  // Two seconds here, against 30 in the other waits: the connection has to end promptly and not
  // after the list has been worked through.
  const RawSocket::Received received = connection.receive_until_closed(2'000);
  EXPECT_TRUE(received.closed);
  // The bytes read include those of the handshake.
  EXPECT_EQ(http2_goaway_error(received.bytes), h2::kEnhanceYourCalm);
  // Stream 1 gets no answer at all. The connection that had shown the token, in the test before,
  // lost just the one request.
  EXPECT_EQ(http2_answer(received.bytes, 1), std::nullopt);
  EXPECT_EQ(get("status").status, 200);
}

// A request head on its own stream, without its end, declaring a body of `length` bytes.
std::string http2_post_head(std::uint32_t stream, const std::string& path, const std::string& authorization,
                            std::uint64_t length) {
  return http2_frame(h2::kHeaders, h2::kEndHeaders, stream,
                     http2_request_block("POST", path, authorization) +
                         hpack_literal("content-length", std::to_string(length)));
}

// The server reads frames in order, so the acknowledgement shows that it has got past all that was
// sent before the ping. The payload is eight characters because a PING frame carries exactly eight
// bytes.
bool ping_answered(RawSocket& connection) {
  const std::string ping = http2_frame(h2::kPing, 0, 0, "lastping");
  if (!connection.send(ping)) return false;
  return connection.receive_until(
      [](std::string_view bytes) { return has_http2_frame(bytes, h2::kPing, h2::kAck, "lastping"); }, 30'000);
}

TEST_F(LiveHttpFrontTest, Http2StreamsAnsweredBeforeTheirBodyEndsAreReset) {
  struct Case {
    std::uint32_t stream;
    std::string head;
    std::string answer;
  };
  // Each head announces a body that is not sent. The first has no token, the second a wrong one,
  // the third the right one for a path outside the prefix, and the fourth announces one byte over
  // 4 MiB and is refused on that figure alone.
  const std::vector<Case> cases = {
      {1, http2_post_head(1, "/api/live/confirm", "", 100), kUnauthorised},
      {3, http2_post_head(3, "/api/live/confirm", "Bearer nope", 100), kUnauthorised},
      {5, http2_post_head(5, "/elsewhere", kBearer, 100), ""},
      {7, http2_post_head(7, "/api/live/confirm", kBearer, 4 * 1024 * 1024 + 1), R"({"error":"live request too large"})"},
  };
  RawSocket connection(port());
  ASSERT_TRUE(http2_handshake(connection));
  for (const Case& c : cases) ASSERT_TRUE(connection.send(c.head));
  // Waits for the resets because a server that answers early sends its complete answer first and
  // the reset after it, so the answers have arrived by then.
  ASSERT_TRUE(connection.receive_until(
      [&cases](std::string_view bytes) { return http2_resets(bytes).size() == cases.size(); }, 30'000));
  const auto resets = http2_resets(connection.pending());
  for (const Case& c : cases) {
    // An empty string is still an answer: stream 5 gets a response without a body, which differs
    // from no response.
    EXPECT_EQ(http2_answer(connection.pending(), c.stream), c.answer) << c.stream;
    EXPECT_EQ(resets.at(c.stream), h2::kNoError) << c.stream;
  }
  // What the peer still sends on a reset stream is dropped; the connection goes on.
  ASSERT_TRUE(connection.send(http2_frame(h2::kData, 0, 1, std::string(50, ' '))));
  // Shows that the server has read past the late data, so the check for a GOAWAY after it means
  // something.
  EXPECT_TRUE(ping_answered(connection));
  EXPECT_EQ(http2_goaway_error(connection.pending()), -1);
}

TEST_F(LiveHttpFrontTest, Http2RefusesTheHundredAndFirstOpenStreamOnly) {
  RawSocket connection(port());
  ASSERT_TRUE(http2_handshake(connection));
  std::string heads;
  // The odd numbers from 1 to 201 are 101 streams. Each announces two bytes that are not sent yet,
  // so none can finish, and 201 is the one over the hundred.
  for (std::uint32_t stream = 1; stream <= 201; stream += 2) heads += http2_post_head(stream, "/api/live/confirm", kBearer, 2);
  ASSERT_TRUE(connection.send(heads));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_resets(bytes).count(201) == 1; }, 30'000));
  // The whole map is compared: the first hundred streams must not have been reset.
  EXPECT_EQ(http2_resets(connection.pending()), (std::map<std::uint32_t, long>{{201, h2::kRefusedStream}}));
  // Once one of the hundred is answered, a new stream is taken.
  ASSERT_TRUE(connection.send(http2_frame(h2::kData, h2::kEndStream, 1, "{}")));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_answer(bytes, 1).has_value(); }, 30'000));
  // Its two announced bytes were "{}", so the stream has ended normally and made room for another.
  EXPECT_EQ(http2_answer(connection.pending(), 1), R"({"error":"action is required"})");
  // A new number is needed, since HTTP/2 does not let a stream id be used again, even after a
  // refusal.
  ASSERT_TRUE(connection.send(http2_frame(h2::kHeaders, h2::kEndHeaders | h2::kEndStream, 203,
                                          http2_request_block("GET", "/api/live/accounts", kBearer))));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return http2_answer(bytes, 203).has_value(); }, 30'000));
  EXPECT_EQ(http2_answer(connection.pending(), 203), R"({"accounts":[]})");
  EXPECT_EQ(http2_goaway_error(connection.pending()), -1);
}

TEST_F(LiveHttpFrontTest, AnUpgradeIsScreenedBeforeAnyByteOfItsBody) {
  // As long as the real token, so it can be refused for its characters but not for its length.
  const std::string wrong = "Bearer " + std::string(kTestToken.size(), 'x');
  struct Case {
    std::string authorization;
    bool body;
    int status;
  };
  // The token alone decides between 401 and 101; whether a body is announced makes no difference.
  const std::vector<Case> cases = {
      {"", false, 401},   {"", true, 401},   {wrong, false, 401},
      {wrong, true, 401}, {kBearer, false, 101}, {kBearer, true, 101},
  };
  for (const Case& c : cases) {
    const std::string name = c.authorization + (c.body ? " with a body" : " without a body");
    // These headers ask to switch the connection to HTTP/2. After the 101, the request that
    // carried them is answered as stream 1.
    std::string head =
        "POST /api/live/confirm HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: Upgrade, HTTP2-Settings\r\n"
        "Upgrade: h2c\r\nHTTP2-Settings: AAIAAAAA\r\n";
    if (!c.authorization.empty()) head += "Authorization: " + c.authorization + "\r\n";
    // A refused request declares the largest body and never sends it: its answer comes without any of it.
    const std::string body = c.body && c.status == 101 ? "{}" : "";
    // A refused request with a body announces 4194304 bytes and sends none, an accepted one
    // announces the two it sends, and one without a body announces 0.
    const std::size_t declared = c.body ? (c.status == 101 ? body.size() : 4 * 1024 * 1024) : 0;
    RawSocket client(port());
    ASSERT_TRUE(client.send(head + "Content-Length: " + std::to_string(declared) + "\r\n\r\n" + body)) << name;
    if (c.status == 401) {
      const std::string answer = client.receive_answer(30'000);
      EXPECT_EQ(http_status_of(answer), 401) << name;
      EXPECT_EQ(http_body_of(answer), kUnauthorised) << name;
      continue;
    }
    // The 101 head is HTTP/1.1 text, and frames begin after its blank line. Until that line has
    // arrived the view is empty, so the wait simply goes on.
    const auto after_switch = [](std::string_view bytes) {
      const std::size_t end = bytes.find("\r\n\r\n");
      return end == std::string_view::npos ? std::string_view() : bytes.substr(end + 4);
    };
    ASSERT_TRUE(client.receive_until(
        [&after_switch](std::string_view bytes) { return http2_answer(after_switch(bytes), 1).has_value(); },
        30'000))
        << name;
    EXPECT_EQ(http_status_of(client.pending()), 101) << name;
    // Both accepted cases end in the same answer, because a missing body is taken as {}.
    EXPECT_EQ(http2_answer(after_switch(client.pending()), 1), R"({"error":"action is required"})") << name;
  }
}

}  // namespace
}  // namespace duru::trader::testing
