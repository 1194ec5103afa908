// tolvar_trader with a venue that accepts connections and never answers: the requests that wait on it wait on
// threads of their own, so every route that needs no venue still answers at once, and every venue call ends
// within its time-outs with its usual message.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "main/live_process_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// A loopback listener that never accepts: the system completes connections into its queue, and nothing is ever
// sent on them.
class SilentVenue {
 public:
  SilentVenue() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(fd_, 1024);
    socklen_t size = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size);
    port_ = ntohs(address.sin_port);
  }
  ~SilentVenue() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

struct Timed {
  std::string answer;
  double seconds = 0;
};

// One request on a new connection that closes after the answer.
Timed timed_request(int port, const std::string& request_line, const std::string& body = "") {
  const Clock::time_point start = Clock::now();
  RawSocket client(port);
  client.send(LiveProcessFixture::head(request_line, "Content-Length: " + std::to_string(body.size()) + "\r\n",
                                       true) +
              body);
  Timed timed;
  timed.answer = client.receive_until_closed(300'000).bytes;
  timed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return timed;
}

using VenueWaitsProcessLongTest = LiveProcessFixture;

TEST_F(VenueWaitsProcessLongTest, RoutesWithoutVenueAnswerWhileVenueCallsHang) {
  SilentVenue venue;
  const std::string hosts = root_ + "/hosts.json";
  std::ofstream(hosts) << json{{"www.okx.com", "https://127.0.0.1:" + std::to_string(venue.port())}}.dump();
  env_["TOLVAR_EXCHANGE_ENDPOINTS"] = hosts;
  const int port = start();

  const json account = {{"name", "venue"},     {"exchange", "okx"},     {"environment", "live"},
                        {"api_key", "key-1"},  {"secret_key", "sec-1"}, {"passphrase", "phrase-1"}};
  const Timed created = timed_request(port, "POST /api/live/accounts HTTP/1.1", account.dump());
  ASSERT_EQ(http_status_of(created.answer), 200) << created.answer;
  const std::string id = json::parse(http_body_of(created.answer))["id"];

  // Sixteen snapshots of the live account, and one account test that holds the request lock, all waiting on the
  // venue.
  std::vector<std::future<Timed>> venue_calls;
  for (int i = 0; i < 16; ++i) {
    venue_calls.push_back(std::async(std::launch::async, [port, id] {
      return timed_request(port, "GET /api/live/snapshot?account_id=" + id + "&asset_type=spot HTTP/1.1");
    }));
  }
  venue_calls.push_back(std::async(std::launch::async, [port, id] {
    return timed_request(port, "POST /api/live/accounts/" + id + "/test HTTP/1.1");
  }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (auto& call : venue_calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the venue answered";
  }

  // Meanwhile every read that needs no venue answers at once (the bound is generous; the figure is milliseconds).
  double slowest = 0;
  for (const std::string path : {"status", "instances", "accounts", "capabilities", "events", "deployments/none"}) {
    const Timed read = timed_request(port, "GET /api/live/" + path + " HTTP/1.1");
    EXPECT_EQ(http_status_of(read.answer), path == "deployments/none" ? 400 : 200) << path << read.answer;
    EXPECT_LT(read.seconds, 5.0) << path;
    slowest = std::max(slowest, read.seconds);
  }
  RecordProperty("slowest_local_read_ms", static_cast<int>(slowest * 1000));

  // Every venue call ends within its time-outs (10 s to connect, 30 s a request) with its usual message.
  double longest = 0;
  for (std::size_t i = 0; i < venue_calls.size(); ++i) {
    const Timed call = venue_calls[i].get();
    ASSERT_EQ(http_status_of(call.answer), 200) << call.answer;
    const json answer = json::parse(http_body_of(call.answer));
    if (i < 16) {
      EXPECT_EQ(answer["errors"], json({"balances unavailable", "orders unavailable", "protective orders unavailable",
                                        "history unavailable"}));
    } else {
      EXPECT_EQ(answer, json({{"environment", "live"}, {"errors", answer["errors"]}, {"success", false}}));
      EXPECT_FALSE(answer["errors"].empty());
    }
    longest = std::max(longest, call.seconds);
  }
  RecordProperty("longest_venue_request_s", static_cast<int>(longest));
  // Once the account test let go of the request lock, writers are served again.
  const Timed confirmed = timed_request(port, "POST /api/live/confirm HTTP/1.1", "{}");
  EXPECT_EQ(http_body_of(confirmed.answer), R"({"error":"action is required"})");
  stop();
}

}  // namespace
}  // namespace duru::trader::testing
