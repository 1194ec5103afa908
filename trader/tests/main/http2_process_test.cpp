// tolvar_trader's API over HTTP/2 in clear text, as clients reach it: curl with prior knowledge and with the
// HTTP/1.1 upgrade, nghttp with many streams on one connection, and raw frames that break the protocol.
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <sstream>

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

// Whether the bytes hold a frame of the type with all the flags given.
bool has_frame(std::string_view bytes, std::uint8_t type, std::uint8_t flags, const std::string& payload = "") {
  for (const Http2Frame& frame : http2_frames(bytes)) {
    if (frame.type == type && (frame.flags & flags) == flags && (payload.empty() || frame.payload == payload)) {
      return true;
    }
  }
  return false;
}

// A raw HTTP/2 connection past the exchange of settings.
void open_http2(RawSocket& connection) {
  ASSERT_TRUE(connection.send(kHttp2ClientPreface + http2_frame(h2::kSettings, 0, 0)));
  ASSERT_TRUE(connection.receive_until(
      [](std::string_view bytes) { return has_frame(bytes, h2::kSettings, h2::kAck); }, kWaitMs));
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
      const CurlReply reply = curl(mode, port_, c.method, c.target, c.authorization, c.body_file);
      EXPECT_EQ(reply.status, c.status) << mode << " " << c.target;
      EXPECT_EQ(reply.body, c.body) << mode << " " << c.target;
      // A body over the limit is refused before an upgrade could happen; every other answer is HTTP/2's.
      if (mode != std::string("--http1.1") && c.status != 413) {
        EXPECT_EQ(reply.version, "2") << mode << c.target;
      }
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
  open_http2(http2);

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
      [](std::string_view bytes) { return has_frame(bytes, h2::kPing, h2::kAck, "pingpong"); }, kWaitMs));
  EXPECT_EQ(curl("--http2-prior-knowledge", port_, "GET", "/api/live/accounts", bearer_).body,
            R"({"accounts":[]})");
}

TEST_F(Http2ProcessTest, ShutDownSendsGoAwayAndClosesOpenConnections) {
  RawSocket http2(port_);
  open_http2(http2);
  stop_program();
  const RawSocket::Received received = http2.receive_until_closed(kWaitMs);
  EXPECT_TRUE(received.closed);
  EXPECT_EQ(http2_goaway_error(received.bytes), 0);
}

}  // namespace
}  // namespace duru::trader::testing
