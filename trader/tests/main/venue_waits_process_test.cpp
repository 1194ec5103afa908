// tolvar_trader with a venue that accepts connections and never answers: the requests that wait on it wait on
// threads of that venue's own, so every route that needs no answer of it (another venue's snapshot and a paper
// account's included) still answers at once, and every snapshot of it answers by its deadline.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "exchanges/venue_standin.hpp"
#include "main/live_process_fixture.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long the program lets a snapshot wait on its venue.
constexpr double kSnapshotDeadlineSeconds = 10.0;

std::map<std::string, std::optional<std::string>> merged(std::map<std::string, std::optional<std::string>> into,
                                                         const std::map<std::string, std::optional<std::string>>& more) {
  for (const auto& [name, value] : more) into[name] = value;
  return into;
}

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

TEST_F(VenueWaitsProcessLongTest, RoutesWithoutThatVenueAnswerWhileItsCallsHang) {
  // OKX never answers; the Binance stand-in does.
  SilentVenue venue;
  VenueStandin standin(root_);
  std::map<std::string, std::string> hosts = standin.endpoint_replacements();
  hosts["www.okx.com"] = "https://127.0.0.1:" + std::to_string(venue.port());
  const std::string hosts_file = root_ + "/hosts.json";
  std::ofstream(hosts_file) << json(hosts).dump();
  env_ = merged(env_, standin.environment());
  env_["TOLVAR_EXCHANGE_ENDPOINTS"] = hosts_file;
  const int port = start();

  const auto create = [port](const json& account) {
    const Timed created = timed_request(port, "POST /api/live/accounts HTTP/1.1", account.dump());
    EXPECT_EQ(http_status_of(created.answer), 200) << created.answer;
    return json::parse(http_body_of(created.answer)).value("id", "");
  };
  const std::string silent = create({{"name", "silent"},  {"exchange", "okx"},    {"environment", "live"},
                                     {"api_key", "key-1"}, {"secret_key", "s-1"}, {"passphrase", "phrase-1"}});
  const std::string answering =
      create({{"name", "answering"}, {"exchange", "binance"}, {"environment", "live"}, {"api_key", "key-2"},
              {"secret_key", "s-2"}});
  const std::string paper = create({{"name", "paper"}, {"exchange", "okx"}, {"environment", "offline"}});

  // Twenty snapshots of the silent account and one test of it, all waiting on its venue.
  std::vector<std::future<Timed>> venue_calls;
  for (int i = 0; i < 20; ++i) {
    venue_calls.push_back(std::async(std::launch::async, [port, silent] {
      return timed_request(port, "GET /api/live/snapshot?account_id=" + silent + "&asset_type=spot HTTP/1.1");
    }));
  }
  venue_calls.push_back(std::async(std::launch::async, [port, silent] {
    return timed_request(port, "POST /api/live/accounts/" + silent + "/test HTTP/1.1");
  }));
  std::this_thread::sleep_for(std::chrono::seconds(2));
  for (auto& call : venue_calls) {
    ASSERT_EQ(call.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the venue answered";
  }

  // Meanwhile every request that needs no answer of that venue is answered at once.
  struct Request {
    std::string line;
    std::string body;
    int status;
    double within;
  };
  const std::vector<Request> requests = {
      {"GET /api/live/snapshot?account_id=" + paper, "", 200, 2.0},
      {"GET /api/live/snapshot?account_id=" + answering + "&symbol=BTCUSDT&asset_type=swap", "", 200, 2.0},
      {"GET /api/live/status", "", 200, 2.0},
      {"GET /api/live/instances", "", 200, 2.0},
      {"GET /api/live/accounts", "", 200, 2.0},
      {"GET /api/live/capabilities", "", 200, 2.0},
      {"GET /api/live/events", "", 200, 2.0},
      {"GET /api/live/deployments/none", "", 400, 2.0},
      {"POST /api/live/confirm", R"({"action":"instance.stop","payload":{}})", 200, 1.0},
  };
  double slowest = 0;
  for (const Request& request : requests) {
    const Timed answer = timed_request(port, request.line + " HTTP/1.1", request.body);
    EXPECT_EQ(http_status_of(answer.answer), request.status) << request.line << answer.answer;
    EXPECT_LT(answer.seconds, request.within) << request.line;
    slowest = std::max(slowest, answer.seconds);
  }
  RecordProperty("slowest_other_request_ms", static_cast<int>(slowest * 1000));

  // Every call on the silent venue answers by the snapshot deadline, the parts it has not got named.
  const json missing = {"balances unavailable", "orders unavailable", "protective orders unavailable",
                        "history unavailable"};
  double longest = 0;
  for (std::size_t i = 0; i < venue_calls.size(); ++i) {
    const Timed call = venue_calls[i].get();
    ASSERT_EQ(http_status_of(call.answer), 200) << call.answer;
    const json answer = json::parse(http_body_of(call.answer));
    if (i < 20) {
      EXPECT_EQ(answer["errors"], missing);
    } else {
      EXPECT_EQ(answer, json({{"environment", "live"}, {"errors", answer["errors"]}, {"success", false}}));
      EXPECT_EQ(answer["errors"].size(), 5U);
    }
    EXPECT_LT(call.seconds, kSnapshotDeadlineSeconds + 2.0) << i;
    longest = std::max(longest, call.seconds);
  }
  RecordProperty("longest_venue_request_ms", static_cast<int>(longest * 1000));
  stop();
}

}  // namespace
}  // namespace duru::trader::testing
