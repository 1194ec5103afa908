// The server while one venue never answers: reads of other accounts and venues, the local reads and
// confirmations answer at once, every snapshot of the silent venue answers by its deadline with the parts it
// could not read named in "errors", writes of other accounts go on while an order waits on the silent venue, and
// that order is refused at its deadline with nothing sent.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "broker/broker_test_support.hpp"
#include "broker/fake_exchange_adapter.hpp"
#include "ledger/records.hpp"
#include "scheduler/runtime_registry.hpp"
#include "service/live_server_fixture.hpp"
#include "service/service_scheduler_operations.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kDeadline{1500};

// Shut until the test ends: every venue call waits behind it, then fails.
struct Silence {
  std::mutex mutex;
  std::condition_variable changed;
  bool lifted = false;
  int waiting = 0;  // calls ever begun
  int writes = 0;   // orders, protections and cancellations ever begun

  template <class T>
  Result<T> wait() {
    std::unique_lock<std::mutex> lock(mutex);
    ++waiting;
    changed.notify_all();
    changed.wait(lock, [this] { return lifted; });
    return EngineError("venue never answered");
  }
  bool wait_for_calls(int count) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [&] { return waiting >= count; });
  }
  void lift() {
    std::lock_guard<std::mutex> lock(mutex);
    lifted = true;
    changed.notify_all();
  }
};

class SilentAdapter final : public ExchangeAdapter {
 public:
  explicit SilentAdapter(std::shared_ptr<Silence> silence) : silence_(std::move(silence)) {}
  Result<PlaceOrderResult> place_order(const OrderRequest&) override {
    count_write();
    return silence_->wait<PlaceOrderResult>();
  }
  Result<InstrumentRules> get_instrument_rules(std::string_view, AssetType) override {
    return silence_->wait<InstrumentRules>();
  }
  Result<ExchangeOrderStatus> get_order_status(std::string_view, AssetType, const std::optional<std::string>&,
                                               const std::optional<std::string>&) override {
    return silence_->wait<ExchangeOrderStatus>();
  }
  Result<std::vector<ExchangeFill>> get_order_fills(std::string_view, AssetType, const std::optional<std::string>&,
                                                    const std::optional<std::string>&) override {
    return silence_->wait<std::vector<ExchangeFill>>();
  }
  Result<PositionMode> get_position_mode(std::string_view, AssetType) override {
    return silence_->wait<PositionMode>();
  }
  Result<AccountPositions> get_positions() override { return silence_->wait<AccountPositions>(); }
  Result<AccountBalances> get_balances() override { return silence_->wait<AccountBalances>(); }
  Result<AccountBalances> get_balances_for(AssetType) override { return silence_->wait<AccountBalances>(); }
  Result<LeverageConfiguration> get_leverage_configuration(std::string_view, AssetType) override {
    return silence_->wait<LeverageConfiguration>();
  }
  Result<SetTpSlResult> set_tpsl(const SetTpSlRequest&) override {
    count_write();
    return silence_->wait<SetTpSlResult>();
  }
  Result<CancelOrderResult> cancel_order(const CancelOrderRequest&) override {
    count_write();
    return silence_->wait<CancelOrderResult>();
  }
  Result<CancelTpSlResult> cancel_tpsl(const CancelTpSlRequest&) override {
    count_write();
    return silence_->wait<CancelTpSlResult>();
  }
  Result<AccountTradeHistory> get_trade_history(const std::optional<std::string>&, std::optional<AssetType>,
                                                std::uint32_t) override {
    return silence_->wait<AccountTradeHistory>();
  }
  Result<AccountOpenOrders> get_open_orders(const std::optional<std::string>&, std::optional<AssetType>) override {
    return silence_->wait<AccountOpenOrders>();
  }
  Result<AccountProtectionOrders> get_protection_orders(const std::optional<std::string>&,
                                                        std::optional<AssetType>) override {
    return silence_->wait<AccountProtectionOrders>();
  }

 private:
  void count_write() {
    std::lock_guard<std::mutex> lock(silence_->mutex);
    ++silence_->writes;
  }
  std::shared_ptr<Silence> silence_;
};

struct Timed {
  LiveReply reply;
  double seconds = 0;
};

class VenueWaitsTest : public LiveServerFixture {
 protected:
  // OKX never answers; every other venue answers from the script at once.
  BrokerContext broker_context() override {
    const AdapterOpener answering = fake_adapter_opener(venue_);
    BrokerContext context{*ledger_,
                          [silence = silence_, answering](Exchange exchange, const ApiCredentials& credentials,
                                                          bool demo) -> Result<std::unique_ptr<ExchangeAdapter>> {
                            if (exchange == Exchange::Okx) {
                              return std::unique_ptr<ExchangeAdapter>(std::make_unique<SilentAdapter>(silence));
                            }
                            return answering(exchange, credentials, demo);
                          },
                          MarketDataContext{}};
    context.snapshot_deadline = deadline_;
    return context;
  }
  void TearDown() override {
    silence_->lift();
    LiveServerFixture::TearDown();
  }

  Timed timed(const std::string& method, const std::string& path, const std::string& body = "") {
    const Clock::time_point start = Clock::now();
    Timed result{send(method, path, body), 0};
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return result;
  }
  std::future<Timed> in_flight(const std::string& method, const std::string& path, const std::string& body = "") {
    return std::async(std::launch::async, [this, method, path, body] { return timed(method, path, body); });
  }
  std::string create_account(const std::string& exchange, const std::string& environment) {
    json body = {{"name", exchange + environment}, {"exchange", exchange}, {"environment", environment}};
    if (environment != "offline") body.update({{"api_key", "k"}, {"secret_key", "s"}, {"passphrase", "p"}});
    const LiveReply reply = send("POST", "accounts", body.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("id", "");
  }

  json confirmed(const std::string& action, json body) {
    const LiveReply token = send("POST", "confirm", json{{"action", action}, {"payload", body}}.dump());
    EXPECT_EQ(token.status, 200) << token.body;
    body["confirmation_token"] = json::parse(token.body).value("confirmation_token", "");
    return body;
  }

  std::chrono::milliseconds deadline_ = kDeadline;
  std::shared_ptr<Silence> silence_ = std::make_shared<Silence>();
  std::shared_ptr<FakeVenue> venue_ = std::make_shared<FakeVenue>();
};

TEST_F(VenueWaitsTest, ReadsOfOtherAccountsAndConfirmationsDoNotWaitOnASilentVenue) {
  const std::string silent = create_account("okx", "live");
  const std::string answering = create_account("binance", "live");
  const std::string paper = create_account("okx", "offline");

  // A manual order on the silent venue holds its account's lock while it waits there.
  const json order = {{"account_id", silent}, {"action", "open"},      {"asset_type", "swap"},
                      {"leverage", 1},        {"operation_id", "m-1"}, {"order_type", "market"},
                      {"quantity", "0.02"},   {"side", "buy"},         {"symbol", "BTCUSDT"}};
  const LiveReply token = send("POST", "confirm", json{{"action", "order"}, {"payload", order}}.dump());
  ASSERT_EQ(token.status, 200) << token.body;
  json confirmed = order;
  confirmed["confirmation_token"] = json::parse(token.body)["confirmation_token"];
  std::future<Timed> writer = in_flight("POST", "orders", confirmed.dump());
  ASSERT_TRUE(silence_->wait_for_calls(1));

  std::vector<std::future<Timed>> snapshots;
  for (int i = 0; i < 20; ++i) snapshots.push_back(in_flight("GET", "snapshot?account_id=" + silent));
  std::future<Timed> account_test = in_flight("POST", "accounts/" + silent + "/test");
  ASSERT_TRUE(silence_->wait_for_calls(1 + 4));

  // Meanwhile everything that needs no answer of that venue answers at once.
  const std::vector<std::pair<std::string, std::string>> others = {
      {"GET", "snapshot?account_id=" + paper},
      {"GET", "snapshot?account_id=" + answering},
      {"GET", "status"},
      {"GET", "instances"},
      {"GET", "accounts"},
      {"POST", "confirm"},
  };
  for (const auto& [method, path] : others) {
    const Timed read = method == "POST" ? timed(method, path, R"({"action":"instance.stop","payload":{}})")
                                        : timed(method, path);
    EXPECT_EQ(read.reply.status, 200) << path << " " << read.reply.body;
    EXPECT_LT(read.seconds, method == "POST" ? 1.0 : 2.0) << method << " " << path;
    if (path.starts_with("snapshot")) {
      EXPECT_EQ(json::parse(read.reply.body)["errors"], json::array()) << path;
    }
  }

  // Every snapshot of the silent venue answers by its deadline, whether its read had begun or still queued, with
  // each part it has not got named.
  const json all_missing = {"balances unavailable", "positions unavailable", "orders unavailable",
                            "protective orders unavailable", "history unavailable"};
  const double bound = std::chrono::duration<double>(kDeadline).count() + 1.0;
  for (std::future<Timed>& snapshot : snapshots) {
    const Timed answer = snapshot.get();
    ASSERT_EQ(answer.reply.status, 200) << answer.reply.body;
    EXPECT_EQ(json::parse(answer.reply.body)["errors"], all_missing);
    EXPECT_EQ(json::parse(answer.reply.body)["balances"], nullptr);
    EXPECT_LT(answer.seconds, bound);
  }
  const Timed tested = account_test.get();
  EXPECT_EQ(json::parse(tested.reply.body), json({{"environment", "live"}, {"errors", all_missing}, {"success", false}}));
  EXPECT_LT(tested.seconds, bound);
  // The order itself is refused at its deadline.
  const Timed refused = writer.get();
  EXPECT_EQ(refused.reply.body, R"({"error":"venue did not answer in time"})");
  EXPECT_LT(refused.seconds, bound);
}

// A paper instance running on the offline account's BTCUSDT swap, instance control acting through the service's
// own operations; the deadline of the silent venue's order long enough for every row to run while it waits.
class VenueWaitsWritesTest : public VenueWaitsTest {
 protected:
  VenueWaitsWritesTest() { deadline_ = std::chrono::milliseconds(5000); }
  void SetUp() override {
    VenueWaitsTest::SetUp();
    state_->scheduler_operations = std::make_shared<ServiceSchedulerOperations>(*state_);
  }
  void TearDown() override {
    EXPECT_TRUE(stop_engine_sessions(state_->runtime_registry));
    EXPECT_TRUE(state_->session_threads.wait_until_none(std::chrono::seconds(60)));
    VenueWaitsTest::TearDown();
  }
  std::string start_paper_instance(const std::string& account) {
    const json configuration = {{"name", "n"},
                                {"source", "//@version=5\nstrategy(\"S\", pyramiding = 0)\n"},
                                {"account_id", account},
                                {"symbol", "BTCUSDT"},
                                {"asset_type", "swap"},
                                {"timeframe", "1m"},
                                {"budget", "1000"},
                                {"max_order_notional", "100"},
                                {"max_exposure", "100"},
                                {"daily_loss_limit", "50"},
                                {"max_price_deviation_bps", "100"}};
    const LiveReply draft = send("POST", "instances", configuration.dump());
    EXPECT_EQ(draft.status, 200) << draft.body;
    const std::string id = json::parse(draft.body).value("id", "");
    const LiveReply started = send("POST", "instances/" + id + "/start", confirmed("instance.start", {{"id", id}}).dump());
    EXPECT_EQ(json::parse(started.body)["status"], "running") << started.body;
    return id;
  }
};

TEST_F(VenueWaitsWritesTest, AnOrderWaitingOnASilentVenueHoldsUpNoWriteOfAnotherAccount) {
  const std::string silent = create_account("okx", "live");
  const std::string other = create_account("binance", "live");
  const std::string paper = create_account("binance", "offline");
  venue_->rules = btc_instrument_rules("BTCUSDT");
  AccountBalances balances;
  balances.futures = {ExchangeBalance{"USDT", dec("1000"), dec("0"), dec("1000")}};
  venue_->balances = balances;
  PlaceOrderResult ack;
  ack.order_id = "b-9";
  venue_->placement = ack;

  const std::string instance = start_paper_instance(paper);
  const auto order = [](const std::string& account, const std::string& operation, const std::string& side,
                        const std::string& quantity) {
    return json{{"account_id", account},  {"asset_type", "swap"}, {"operation_id", operation},
                {"quantity", quantity},   {"side", side},         {"symbol", "ETHUSDT"}};
  };
  const LiveReply bought = send("POST", "orders", confirmed("order", order(paper, "p-1", "buy", "0.02")).dump());
  ASSERT_EQ(json::parse(bought.body)["status"], "filled") << bought.body;
  json limit = order(other, "b-1", "buy", "0.01");
  limit.update({{"symbol", "BTCUSDT"}, {"order_type", "limit"}, {"price", "100"}});

  // Every confirmation is issued before the hold.
  struct Row {
    std::string name;
    std::string path;
    json body;
    std::string status;  // of the answer
  };
  const std::vector<Row> rows = {
      {"pause of the paper instance", "instances/" + instance + "/pause", json::object(), "paused"},
      {"stop of the paper instance", "instances/" + instance + "/stop", confirmed("instance.stop", {{"id", instance}}),
       "stopped"},
      {"paper order", "orders", confirmed("order", order(paper, "p-2", "buy", "0.01")), "filled"},
      {"paper close", "positions/close", confirmed("position.close", order(paper, "c-1", "sell", "0.02")), "filled"},
      {"order on another live account", "orders", confirmed("order", limit), "accepted"},
  };
  const json held_body = confirmed("order", order(silent, "s-1", "buy", "0.01"));

  // The silent venue's order holds its account's lock while it waits at its first venue read.
  std::future<Timed> held = in_flight("POST", "orders", held_body.dump());
  ASSERT_TRUE(silence_->wait_for_calls(1));
  for (const Row& row : rows) {
    const Timed answer = timed("POST", row.path, row.body.dump());
    EXPECT_EQ(answer.reply.status, 200) << row.name << " " << answer.reply.body;
    EXPECT_EQ(json::parse(answer.reply.body).value("status", ""), row.status) << row.name << " " << answer.reply.body;
    EXPECT_LT(answer.seconds, 1.0) << row.name;
  }
  EXPECT_EQ(held.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "answered before the rows ran";

  // The held order is refused at its deadline with nothing sent and nothing stored.
  const Timed refused = held.get();
  EXPECT_EQ(refused.reply.body, R"({"error":"venue did not answer in time"})");
  EXPECT_LT(refused.seconds, std::chrono::duration<double>(deadline_).count() + 1.0);
  {
    std::lock_guard<std::mutex> lock(silence_->mutex);
    EXPECT_EQ(silence_->writes, 0);
  }
  EXPECT_FALSE(*get_record(*ledger_, "orders", "s-1"));
}

// A request that waits for its turn behind a write on the same account is judged by the moment it arrived: a
// token good then is good when the route comes to it, however long the wait.
TEST_F(VenueWaitsTest, AConfirmationIsJudgedWhenItsRequestArrives) {
  const std::string silent = create_account("okx", "live");
  const json order = {{"account_id", silent}, {"action", "open"},      {"asset_type", "swap"},
                      {"leverage", 1},        {"operation_id", "m-1"}, {"order_type", "market"},
                      {"quantity", "0.02"},   {"side", "buy"},         {"symbol", "BTCUSDT"}};
  const auto token_for = [this](const std::string& action, const json& payload) {
    const LiveReply reply = send("POST", "confirm", json{{"action", action}, {"payload", payload}}.dump());
    EXPECT_EQ(reply.status, 200) << reply.body;
    return json::parse(reply.body).value("confirmation_token", "");
  };
  json held = order;
  held["confirmation_token"] = token_for("order", order);
  std::future<Timed> writer = in_flight("POST", "orders", held.dump());
  ASSERT_TRUE(silence_->wait_for_calls(1));

  // A cancel on the same account waits behind the order.
  const json cancel = {{"account_id", silent}, {"order_id", "x-1"}, {"symbol", "BTCUSDT"}, {"operation_id", "c-1"}};
  const std::string token = token_for("cancel", cancel);
  json waiting = cancel;
  waiting["confirmation_token"] = token;
  std::future<Timed> cancelled = in_flight("POST", "cancel", waiting.dump());
  // Once the request has taken its token, confirming the same body again issues another one.
  const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
  while (token_for("cancel", cancel) == token && Clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(cancelled.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the cancel did not wait";
  now_ = now_.load() + std::chrono::minutes(5);
  silence_->lift();
  // Past its confirmation, the cancel goes on to ask the venue about the order.
  const Timed answer = cancelled.get();
  EXPECT_EQ(answer.reply.body, json({{"error", "external order identity not verified"}}).dump());
  EXPECT_NE(writer.get().reply.status, 0);
}

}  // namespace
}  // namespace duru::trader::testing
