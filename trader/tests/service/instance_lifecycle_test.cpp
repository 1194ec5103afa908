// An instance's life over the HTTP API on an offline account with the program's own operations: created, started
// from a verified warm-up, paused, resumed and stopped.
#include <chrono>
#include <regex>

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "service/live_server_fixture.hpp"
#include "service/service_scheduler_operations.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr std::int64_t kMinute = 60'000;

const std::string kBracketScript =
    "//@version=5\nstrategy(\"S\", pyramiding = 0)\nif strategy.position_size == 0\n"
    "    strategy.entry(\"L\", strategy.long, 0.01)\n"
    "strategy.exit(\"X\", \"L\", stop = 90, limit = 110)\n";

std::int64_t minute_floor(std::int64_t ms) { return ms - ms % kMinute; }
std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class InstanceLifecycleTest : public LiveServerFixture {
 protected:
  // As the program does: instance control acts through the service's own scheduler operations.
  void SetUp() override {
    LiveServerFixture::SetUp();
    state_->scheduler_operations = std::make_shared<ServiceSchedulerOperations>(*state_);
  }
  void TearDown() override {
    ASSERT_TRUE(stop_engine_sessions(state_->runtime_registry));
    EXPECT_TRUE(state_->session_threads.wait_until_none(60s));
    LiveServerFixture::TearDown();
  }
  json ok(const LiveReply& reply) {
    EXPECT_EQ(reply.status, 200) << reply.body;
    return reply.status == 200 ? json::parse(reply.body) : json();
  }
  std::string token(const std::string& action, const json& payload) {
    return ok(send("POST", "confirm", json{{"action", action}, {"payload", payload}}.dump()))["confirmation_token"];
  }
  json control(const std::string& id, const std::string& action) {
    json body = json::object();
    if (action != "pause") body["confirmation_token"] = token("instance." + action, {{"id", id}});
    return ok(send("POST", "instances/" + id + "/" + action, body.dump()));
  }
  std::vector<json> events(const std::string& kind) {
    std::vector<json> out;
    const json page = ok(get("events"));
    for (const json& event : page["events"]) {
      if (event["kind"] == kind) out.push_back(event["data"]);
    }
    return out;
  }
  json stored(const std::string& kind, const std::string& id) {
    const auto value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }
};

TEST_F(InstanceLifecycleTest, StartPauseResumeAndStopOnAnOfflineAccount) {
  const std::string account = ok(send("POST", "accounts",
                                      json{{"name", "A"}, {"exchange", "binance"}, {"environment", "offline"}}.dump()))["id"];
  const json configuration = {{"name", "n"},          {"source", kBracketScript}, {"account_id", account},
                              {"symbol", "btc-usdt"}, {"asset_type", "swap"},     {"timeframe", "1m"},
                              {"budget", "1000"},     {"max_order_notional", "100"}, {"max_exposure", "100"},
                              {"daily_loss_limit", "50"}, {"max_price_deviation_bps", "100"}};
  const json draft = ok(send("POST", "instances", configuration.dump()));
  const std::string id = draft["id"];
  EXPECT_EQ(draft["status"], "draft");
  EXPECT_EQ(draft["symbol"], "BTCUSDT");

  EXPECT_EQ(send("POST", "instances/" + id + "/start", "{}").body, R"({"error":"confirmation_token is required"})");
  const std::string start_token = token("instance.start", {{"id", id}});
  const json started = ok(send("POST", "instances/" + id + "/start",
                               json{{"confirmation_token", start_token}}.dump()));
  const std::int64_t expected_cursor = minute_floor(now_ms()) - kMinute;
  EXPECT_EQ(started["status"], "running");
  EXPECT_EQ(started["error"], nullptr);
  EXPECT_EQ(started["next_poll_ms"], 0);
  // The warm-up ends at the newest closed bar (a minute may have turned during the start).
  EXPECT_LE(expected_cursor - started["last_bar_time"].get<std::int64_t>(), kMinute);
  EXPECT_TRUE(std::regex_match(started["activation_id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  const json warmup = stored("runtime_warmup", id);
  ASSERT_EQ(warmup.size(), 1000u);
  EXPECT_EQ(warmup.back()["timestamp"], started["last_bar_time"]);
  for (std::size_t i = 1; i < warmup.size(); ++i) {
    ASSERT_EQ(warmup[i]["timestamp"].get<std::int64_t>() - warmup[i - 1]["timestamp"].get<std::int64_t>(), kMinute);
  }
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"), id);
  EXPECT_EQ(events("instance.started"), (std::vector<json>{{{"environment", "offline"}, {"id", id}}}));
  EXPECT_EQ(events("instance.control"),
            (std::vector<json>{{{"action", "start"}, {"id", id}, {"status", "running"}}}));
  EXPECT_EQ(send("POST", "instances/" + id + "/start", json{{"confirmation_token", start_token}}.dump()).body,
            R"({"error":"confirmation missing or already used"})");

  EXPECT_EQ(control(id, "pause")["status"], "paused");
  const json resumed = control(id, "resume");
  EXPECT_EQ(resumed["status"], "running");
  EXPECT_EQ(resumed["activation_id"], started["activation_id"]);
  EXPECT_EQ(resumed["last_bar_time"], minute_floor(now_ms()) - kMinute);
  EXPECT_EQ(stored("runtime_warmup", id), warmup);

  const json stopped = control(id, "stop");
  EXPECT_EQ(stopped["status"], "stopped");
  EXPECT_EQ(stopped["stop_requested"], false);
  EXPECT_EQ(stopped["position_quantity"], "0");
  EXPECT_FALSE(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"));
}

TEST_F(InstanceLifecycleTest, AFailingActivationIsAnsweredAndParkedWithItsLock) {
  const std::string account = ok(send("POST", "accounts",
                                      json{{"name", "A"}, {"exchange", "binance"}, {"environment", "offline"}}.dump()))["id"];
  const json configuration = {{"name", "n"},          {"source", kBracketScript}, {"account_id", account},
                              {"symbol", "btc-usdt"}, {"asset_type", "swap"},     {"timeframe", "1w"},
                              {"budget", "1000"},     {"max_order_notional", "100"}, {"max_exposure", "100"},
                              {"daily_loss_limit", "50"}, {"max_price_deviation_bps", "100"}, {"warmup", 5000}};
  const std::string id = ok(send("POST", "instances", configuration.dump()))["id"];
  const std::string body = json{{"confirmation_token", token("instance.start", {{"id", id}})}}.dump();
  EXPECT_EQ(send("POST", "instances/" + id + "/start", body).body,
            R"({"error":"offline count exceeds fixed fixture history"})");
  const json parked = stored("instances", id);
  EXPECT_EQ(parked["status"], "recovery_required");
  EXPECT_EQ(parked["error"], "offline count exceeds fixed fixture history");
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"), id);
  EXPECT_TRUE(events("instance.started").empty());
}

}  // namespace
}  // namespace duru::trader::testing
