// How tolvar_trader reads the framing of a request it cannot read safely: refused with its own status and an
// {"error"} body, the connection closed after that one answer (nothing after the request is run as a request of
// its own), and the next connection served.
#include <future>

#include <nlohmann/json.hpp>

#include "main/live_process_fixture.hpp"

namespace duru::trader::testing {
namespace {

using LiveFramingProcessTest = LiveProcessFixture;
using LiveBodiesProcessTest = LiveProcessFixture;

// dump() writes compact JSON, such as {"error":"invalid JSON"}, and the tests compare it as text,
// so added spacing or an extra key in the server's answer fails them.
std::string error_body(const std::string& message) { return nlohmann::json{{"error", message}}.dump(); }

// Counts the answers in what the server sent.
std::size_t answers_in(const std::string& bytes) {
  std::size_t count = 0;
  // The search resumes one byte after the last hit. Every status line counts, so two answers sent
  // back to back in one read give 2.
  for (std::size_t at = bytes.find("HTTP/1.1 "); at != std::string::npos; at = bytes.find("HTTP/1.1 ", at + 1)) {
    ++count;
  }
  return count;
}

// Each row goes out on its own connection, most with a complete, authorised status request behind
// the refused one. If the server took those trailing bytes for a new request, its reply would be a
// second status line and the count of answers would be 2.
TEST_F(LiveFramingProcessTest, RequestsWhoseEndIsUnknownAreRefusedAndEndTheConnection) {
  const int port = start();
  // A request that the server would run if it read the refused one's body as the next request.
  const std::string smuggled = head("GET /api/live/status HTTP/1.1");
  const std::string confirm = "POST /api/live/confirm HTTP/1.1";
  // The rows below fill this by position, so the order of the members matters; half_close stays
  // last because its default lets most rows leave it out.
  struct Case {
    std::string name;
    std::string bytes;
    int status;
    std::string body;  // empty: any {"error"} body
    bool half_close = false;  // the client stops sending after the bytes
  };
  // Where two faults meet, the rows fix which one wins: gzip with a length is a 501 for its
  // coding, yet the same headers in HTTP/1.0 are a 400 for the version. Equal lengths are refused
  // like different ones. In "a chunk longer than said", size 1 covers only "{", so "}" stands
  // where the line end must be. The second Host in "two Hosts" comes from head(), which writes one
  // itself.
  const std::vector<Case> cases = {
      {"identity", head(confirm, "Transfer-Encoding: identity\r\n") + smuggled, 501,
       error_body("transfer coding not supported")},
      {"gzip", head(confirm, "Transfer-Encoding: gzip\r\n") + smuggled, 501, error_body("transfer coding not supported")},
      {"xchunked", head(confirm, "Transfer-Encoding: xchunked\r\n") + smuggled, 501,
       error_body("transfer coding not supported")},
      {"gzip then chunked", head(confirm, "Transfer-Encoding: gzip, chunked\r\n") + "0\r\n\r\n" + smuggled, 501,
       error_body("transfer coding not supported")},
      {"chunked twice", head(confirm, "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n",
       400, ""},
      {"length then chunked", head(confirm, "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n") + "0\r\n\r\n" +
       smuggled, 400, ""},
      {"chunked then length", head(confirm, "Transfer-Encoding: chunked\r\nContent-Length: 5\r\n") + "0\r\n\r\n" +
       smuggled, 400, ""},
      {"gzip then length", head(confirm, "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n") + "{}" + smuggled, 501,
       error_body("transfer coding not supported")},
      {"two equal lengths", head(confirm, "Content-Length: 2\r\nContent-Length: 2\r\n") + "{}" + smuggled, 400,
       error_body("Content-Length given more than once")},
      {"a length list", head(confirm, "Content-Length: 2, 2\r\n") + "{}" + smuggled, 400,
       error_body("Content-Length given more than once")},
      {"two lengths", head(confirm, "Content-Length: 2\r\nContent-Length: 3\r\n") + "{}" + smuggled, 400,
       error_body("Content-Length given more than once")},
      {"a bad length", head(confirm, "Content-Length: 2x\r\n") + "{}" + smuggled, 400,
       error_body("invalid Content-Length")},
      {"a bad chunk size", head(confirm, "Transfer-Encoding: chunked\r\n") + "zz\r\n{}\r\n0\r\n\r\n" + smuggled, 400,
       error_body("invalid chunked body")},
      {"a chunk longer than said", head(confirm, "Transfer-Encoding: chunked\r\n") + "1\r\n{}\r\n0\r\n\r\n", 400,
       error_body("invalid chunked body")},
      {"a short body", head(confirm, "Content-Length: 40\r\n") + "{\"action\":", 400, error_body("incomplete request"),
       true},
      {"a short chunked body", head(confirm, "Transfer-Encoding: chunked\r\n") + "10\r\n{\"a", 400,
       error_body("incomplete request"), true},
      {"an oversized head", head(confirm, "X-Big: " + std::string(70'000, 'a') + "\r\n"), 431,
       error_body("request header too large")},
      {"version 2.0", head("GET /api/live/status HTTP/2.0") + smuggled, 505, error_body("HTTP version not supported")},
      {"version 0.9", head("GET /api/live/status HTTP/0.9") + smuggled, 505, error_body("HTTP version not supported")},
      {"version 3.1", head("GET /api/live/status HTTP/3.1") + smuggled, 505, error_body("HTTP version not supported")},
      {"a broken header line", head(confirm, "No colon here\r\n") + smuggled, 400, error_body("malformed request")},
      {"a head just over 16 KiB", head(confirm, "X-Big: " + std::string(16 * 1024, 'a') + "\r\n"), 431,
       error_body("request header too large")},
      {"a bare LF after the request line", "GET /api/live/status HTTP/1.1\nHost: 127.0.0.1\r\n\r\n" + smuggled, 400,
       error_body("malformed request")},
      {"a bare LF after a header line", "GET /api/live/status HTTP/1.1\r\nHost: 127.0.0.1\n\r\n" + smuggled, 400,
       error_body("malformed request")},
      {"a space inside the target", head("GET /api/live/sta tus HTTP/1.1") + smuggled, 400,
       error_body("malformed request")},
      {"no Host", std::string("GET /api/live/status HTTP/1.1\r\nAuthorization: Bearer ") + kToken + "\r\n\r\n" +
       smuggled, 400, error_body("Host is required")},
      {"two Hosts", head("GET /api/live/status HTTP/1.1", "Host: 127.0.0.1\r\n") + smuggled, 400,
       error_body("Host given more than once")},
      {"chunked in HTTP/1.0", head("POST /api/live/confirm HTTP/1.0", "Transfer-Encoding: chunked\r\n") +
       "0\r\n\r\n" + smuggled, 400, error_body("Transfer-Encoding in an HTTP/1.0 request")},
      {"gzip and a length in HTTP/1.0",
       head("POST /api/live/confirm HTTP/1.0", "Transfer-Encoding: gzip\r\nContent-Length: 2\r\n") + "{}" + smuggled,
       400, error_body("Transfer-Encoding in an HTTP/1.0 request")},
  };
  for (const Case& c : cases) {
    RawSocket client(port);
    ASSERT_TRUE(client.send(c.bytes)) << c.name;
    // "a short body" promises 40 bytes and sends 10. Ending the sending side tells the server that
    // the other 30 will not come, while the client can still read the answer.
    if (c.half_close) client.shut_down_sending();
    // Reading up to the close, not just to the end of one answer, is what lets a second answer be
    // seen.
    const RawSocket::Received received = client.receive_until_closed(30'000);
    EXPECT_TRUE(received.closed) << c.name;
    EXPECT_EQ(answers_in(received.bytes), 1u) << c.name << ": " << received.bytes;
    EXPECT_EQ(http_status_of(received.bytes), c.status) << c.name << ": " << received.bytes;
    const std::string body = http_body_of(received.bytes);
    if (c.body.empty()) {
      // With exceptions turned off, a body that is not JSON parses to a discarded value, for which
      // contains() is false, so the check fails with the body printed instead of throwing.
      EXPECT_TRUE(nlohmann::json::parse(body, nullptr, false).contains("error")) << c.name << ": " << body;
    } else {
      EXPECT_EQ(body, c.body) << c.name;
    }
    EXPECT_NE(received.bytes.find("Connection: close\r\n"), std::string::npos) << c.name;
    EXPECT_EQ(status(port), 200) << c.name;  // the next connection is served
  }
  // This also checks the exit: after SIGINT the program must end with code 0, having refused all
  // the cases above.
  stop();
}

TEST_F(LiveFramingProcessTest, ABodyIsOneJsonDocumentAndNothingAfterIt) {
  const int port = start();
  const std::string confirm = "POST /api/live/confirm HTTP/1.1";
  struct Case {
    std::string body;
    std::string answer;
  };
  // The NUL is appended as a character because a string built from a plain literal would end at it
  // and lose the garbage.
  const std::string nul_and_garbage = std::string("{\"action\":\"x\"}") + '\0' + "garbage";
  std::string many_values = "[";
  for (int i = 0; i < 100'000; ++i) many_values += "{},";
  many_values += "{}]";
  // The array of 100,001 empty objects is valid JSON of about 300 KB, so only its number of values
  // can get it refused. The last row has more commas than that but a single string, and must get
  // as far as the check for an action.
  const std::vector<Case> cases = {
      {nul_and_garbage, error_body("invalid JSON")},
      {std::string("{\"action\":\"x\"}") + '\0', error_body("invalid JSON")},
      {std::string("\"a") + '\0' + "b\"", error_body("invalid JSON")},
      {"{\"action\":\"x\"} {}", error_body("invalid JSON")},
      {many_values, error_body("request body holds too many JSON values")},
      // The refusal counts brackets, braces and commas; inside strings they are text.
      {"[\"" + std::string(200'000, ',') + "\"]", error_body("action is required")},
  };
  // One kept-alive connection: a refused body ends its request only.
  RawSocket client(port);
  for (const Case& c : cases) {
    // size() counts NULs and whatever follows them, so those bytes belong to this body. Were some
    // left unread, they would spoil the next case on the same connection.
    client.send(head(confirm, "Content-Length: " + std::to_string(c.body.size()) + "\r\n") + c.body);
    const std::string answer = client.receive_answer(30'000);
    EXPECT_EQ(http_status_of(answer), 400) << answer;
    EXPECT_EQ(http_body_of(answer), c.answer);
  }
  stop();
}

TEST_F(LiveBodiesProcessTest, EightLargeBodiesAtOnceStayWithinBoundedMemory) {
  const int port = start();
  // 4 MiB of empty objects: as JSON values they would take more than a hundred MB each.
  std::string body = "[";
  while (body.size() < 4 * 1024 * 1024 - 4) body += "{},";
  // The loop stops at 4,194,301 bytes, and these three bring the body to exactly 4 MiB and close
  // the array without a trailing comma.
  body += "{}]";
  std::vector<std::future<std::string>> answers;
  for (int i = 0; i < 8; ++i) {
    // The async policy forces real threads; a deferred task would run only at get(), one request
    // after another. The body is shared by reference, which holds because the futures are declared
    // after it and wait for their threads when destroyed.
    answers.push_back(std::async(std::launch::async, [&body, port] {
      RawSocket client(port);
      client.send(head("POST /api/live/confirm HTTP/1.1", "Content-Length: " + std::to_string(body.size()) + "\r\n") +
                  body);
      return client.receive_answer(120'000);
    }));
  }
  // Collecting every answer first means the peak read below covers all eight requests.
  for (auto& answer : answers) {
    const std::string text = answer.get();
    EXPECT_EQ(http_status_of(text), 400);
    EXPECT_EQ(http_body_of(text), error_body("request body holds too many JSON values"));
  }
  // Read before stop(), while the process still exists to be measured.
  const std::size_t peak = process_->peak_resident_mib();
  RecordProperty("peak_resident_mib", static_cast<int>(peak));
  // Generous, for the sanitizers' own memory: the bodies' text is 32 MiB, their values would be over a GB.
  EXPECT_LT(peak, 600u);
  stop();
}

}  // namespace
}  // namespace duru::trader::testing
