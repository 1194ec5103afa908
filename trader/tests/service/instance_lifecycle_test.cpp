// An instance's life over the HTTP API on an offline account with the program's own operations: created, started
// from a verified warm-up, paused, resumed and stopped; started through a prepared deployment; and, with the
// program's periodic scheduler running, trading on the bars of real minutes (a suite of its own, slow by nature).
#include <chrono>
#include <atomic>
#include <functional>
#include <stdexcept>
#include <regex>
#include <thread>

#include <nlohmann/json.hpp>

#include "deployments/deployment_test_support.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/feedback_deliveries.hpp"
#include "scheduler/runtime_registry.hpp"
#include "service/live_server_fixture.hpp"
#include "service/scheduler_task.hpp"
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
  std::string offline_account() {
    return ok(send("POST", "accounts",
                   json{{"name", "A"}, {"exchange", "binance"}, {"environment", "offline"}}.dump()))["id"];
  }
  // The one-minute swap configuration on BTCUSDT with a budget of 1000.
  static json configuration(const std::string& account) {
    return json{{"name", "n"},          {"source", kBracketScript}, {"account_id", account},
                {"symbol", "btc-usdt"}, {"asset_type", "swap"},     {"timeframe", "1m"},
                {"budget", "1000"},     {"max_order_notional", "100"}, {"max_exposure", "100"},
                {"daily_loss_limit", "50"}, {"max_price_deviation_bps", "100"}};
  }
  // The instance's journal entries in order.
  std::vector<json> journal(const std::string& id) {
    std::vector<json> out;
    const Result<std::vector<json>> entries = list_records(*ledger_, "runtime_journal");
    EXPECT_TRUE(entries.ok());
    if (!entries.ok()) return out;
    for (const json& entry : *entries) {
      if (entry["instance_id"] == id) out.push_back(entry["event"]);
    }
    return out;
  }
};

TEST_F(InstanceLifecycleTest, StartPauseResumeAndStopOnAnOfflineAccount) {
  const std::string account = offline_account();
  const json draft = ok(send("POST", "instances", configuration(account).dump()));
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
  // The resume catches up to the newest closed bar of its own time: the minute's, or the next one's when a
  // minute turned while it ran.
  const std::int64_t newest_before = minute_floor(now_ms()) - kMinute;
  const json resumed = control(id, "resume");
  const std::int64_t newest_after = minute_floor(now_ms()) - kMinute;
  EXPECT_EQ(resumed["status"], "running");
  EXPECT_EQ(resumed["activation_id"], started["activation_id"]);
  EXPECT_GE(resumed["last_bar_time"].get<std::int64_t>(), newest_before);
  EXPECT_LE(resumed["last_bar_time"].get<std::int64_t>(), newest_after);
  EXPECT_EQ(stored("runtime_warmup", id), warmup);

  const json stopped = control(id, "stop");
  EXPECT_EQ(stopped["status"], "stopped");
  EXPECT_EQ(stopped["stop_requested"], false);
  EXPECT_EQ(stopped["position_quantity"], "0");
  EXPECT_FALSE(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"));
}

TEST_F(InstanceLifecycleTest, AFailingActivationIsAnsweredAndParkedWithItsLock) {
  const std::string account = offline_account();
  json weekly = configuration(account);
  weekly.update({{"timeframe", "1w"}, {"warmup", 5000}});
  const std::string id = ok(send("POST", "instances", weekly.dump()))["id"];
  const std::string body = json{{"confirmation_token", token("instance.start", {{"id", id}})}}.dump();
  EXPECT_EQ(send("POST", "instances/" + id + "/start", body).body,
            R"({"error":"offline count exceeds fixed fixture history"})");
  const json parked = stored("instances", id);
  EXPECT_EQ(parked["status"], "recovery_required");
  EXPECT_EQ(parked["error"], "offline count exceeds fixed fixture history");
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"), id);
  EXPECT_TRUE(events("instance.started").empty());
}

// A start refused over the user's own position leaves a way out: the stop ends at once and frees the symbol, and
// the user's position can be closed and the account deleted after that.
TEST_F(InstanceLifecycleTest, AStartRefusedOverAManualPositionCanBeStopped) {
  const std::string account = offline_account();
  const json manual = {{"account_id", account}, {"action", "open"},          {"asset_type", "swap"},
                       {"leverage", 1},         {"operation_id", "m-0001"}, {"order_type", "market"},
                       {"quantity", "0.02"},    {"side", "buy"},            {"symbol", "BTCUSDT"}};
  json order = manual;
  order["confirmation_token"] = token("order", manual);
  ASSERT_EQ(ok(send("POST", "orders", order.dump()))["status"], "filled");

  const std::string id = ok(send("POST", "instances", configuration(account).dump()))["id"];
  const std::string body = json{{"confirmation_token", token("instance.start", {{"id", id}})}}.dump();
  const LiveReply refused = send("POST", "instances/" + id + "/start", body);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(refused.body,
            json({{"error",
                   "external offline position change detected; the account already holds a position on this "
                   "symbol that the instance did not open; stop this instance, then close the position or pick another "
                   "symbol"}})
                .dump());
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"), id);

  const json stopped = control(id, "stop");
  EXPECT_EQ(stopped["status"], "stopped");
  EXPECT_EQ(stopped["error"], nullptr);
  EXPECT_FALSE(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"));

  json close = manual;
  close.update({{"operation_id", "m-close"}, {"side", "sell"}});
  json close_body = close;
  close_body["confirmation_token"] = token("position.close", close);
  const json closed = ok(send("POST", "positions/close", close_body.dump()));
  EXPECT_EQ(closed["status"], "filled");
  EXPECT_EQ(closed["filled_quantity"], "0.02");

  const std::string delete_token = token("account.delete", {{"id", account}});
  EXPECT_EQ(ok(send("DELETE", "accounts/" + account, json{{"confirmation_token", delete_token}}.dump())),
            json({{"deleted", account}}));
}

TEST_F(InstanceLifecycleTest, APreparedDeploymentStartsItsInstanceForReal) {
  const std::string account = offline_account();
  const json prepared = ok(send("POST", "deployments/prepare", deployment_request(account, kBracketScript).dump()));
  ASSERT_EQ(prepared["status"], "prepared") << prepared.dump();
  const std::string instance_id = prepared["instance_id"];
  const json payload = prepared["confirmation_payload"];
  json body = payload;
  body["confirmation_token"] = token("deployment.start", payload);
  const std::int64_t before = now_ms();
  const json started = ok(send("POST", "deployments/" + kDeploymentId + "/start", body.dump()));
  EXPECT_EQ(started["status"], "running") << started.dump();
  EXPECT_EQ(started["start_requested"], true);
  ASSERT_TRUE(started["started_at"].is_number_integer());
  EXPECT_GE(started["started_at"].get<std::int64_t>(), before);
  EXPECT_LE(started["started_at"].get<std::int64_t>(), now_ms());

  // The instance runs on a verified warm-up in a registered session, holding its symbol.
  const json instance = stored("instances", instance_id);
  EXPECT_EQ(instance["status"], "running");
  EXPECT_EQ(instance["deployment_id"], kDeploymentId);
  const json warmup = stored("runtime_warmup", instance_id);
  ASSERT_EQ(warmup.size(), 1000u);
  EXPECT_EQ(instance["last_bar_time"], warmup.back()["timestamp"]);
  EXPECT_TRUE(*find_engine_sender(state_->runtime_registry, instance_id));
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"), instance_id);
  EXPECT_EQ(events("instance.started"), (std::vector<json>{{{"environment", "offline"}, {"id", instance_id}}}));
}

// The program's periodic scheduler with a pass that throws: the API still answers, the failure is an event, and
// the passes go on.
TEST_F(InstanceLifecycleTest, AThrowingSchedulerPassLeavesTheProgramServing) {
  std::atomic<int> passes{0};
  ledger_->set_fault_hook([&passes](std::string_view at) -> Status {
    if (at == "scheduler.pass" && passes++ == 0) throw std::logic_error("broken invariant");
    return {};
  });
  const auto pass = std::make_shared<ServiceSchedulerPass>();
  const std::unique_ptr<SchedulerTask> scheduler = SchedulerTask::start(context_, state_, pass, 20ms);
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (passes < 3 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_GE(passes.load(), 3);
  EXPECT_EQ(ok(get("instances"))["instances"], json::array());
  EXPECT_EQ(events("scheduler_error").size(), 1u);
  scheduler->cancel();
  pass->finish();
  ledger_->set_fault_hook(nullptr);
}

// The member `key` of a stored record, null when it has none.
json member(const json& record, const std::string& key) {
  return record.is_object() && record.contains(key) ? record[key] : json(nullptr);
}

// Sleeps until the wall clock reads `ms`, Unix milliseconds.
void wait_for_wall_clock(std::int64_t ms) {
  const std::int64_t now = now_ms();
  if (ms > now) std::this_thread::sleep_for(std::chrono::milliseconds(ms - now));
}

// The program's periodic scheduler runs beside the API as in the service, and the tests live through real
// minutes: each takes minutes of wall time.
class InstanceLiveLoopLongTest : public InstanceLifecycleTest {
 protected:
  void SetUp() override {
    InstanceLifecycleTest::SetUp();
    scheduler_ = SchedulerTask::start(context_, state_, pass_);
  }
  void TearDown() override {
    // As the program ends: no pass after this one, the pass under way finished, then the sessions stopped.
    if (scheduler_) scheduler_->cancel();
    pass_->finish();
    InstanceLifecycleTest::TearDown();
  }
  // Whether the instance's session was handed the offline fill of the entry order.
  bool fill_delivered(const json& instance, const std::string& entry_id) {
    const Result<bool> delivered = is_delivered(*ledger_, Delivery::Fill, instance, "offline-fill-" + entry_id);
    return delivered && *delivered;
  }
  // The stored instance once `holds` accepts it or it left "running" (a failed step pauses it), else as it
  // stands when `limit` has passed.
  json instance_when(const std::string& id, const std::function<bool(const json&)>& holds,
                     std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    json instance = stored("instances", id);
    while (!holds(instance) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(100ms);
      instance = stored("instances", id);
    }
    return instance;
  }

  std::shared_ptr<ServiceSchedulerPass> pass_ = std::make_shared<ServiceSchedulerPass>();
  std::unique_ptr<SchedulerTask> scheduler_;
};

TEST_F(InstanceLiveLoopLongTest, TradesClosedBarsSkipsThemWhilePausedCatchesUpAndClosesOnStop) {
  const std::string account = offline_account();
  const std::string id = ok(send("POST", "instances", configuration(account).dump()))["id"];
  const json started = control(id, "start");
  ASSERT_EQ(started["status"], "running") << started.dump();
  const std::string activation = started["activation_id"];
  const json warmup = stored("runtime_warmup", id);

  // The bar after the warm-up is taken once it has closed: the strategy enters at the fixture's flat 100 and
  // the bracket around the position is placed.
  const std::int64_t bar = started["last_bar_time"].get<std::int64_t>() + kMinute;
  const std::string entry_id = activation + "-" + std::to_string(bar) + ":1";
  const std::string bracket_id = "bracket-" + activation + "-" + std::to_string(bar) + ":2-0.01";
  wait_for_wall_clock(bar + kMinute);
  const json traded = instance_when(
      id,
      [&](const json& instance) {
        return member(instance, "status") != "running" ||
               (member(instance, "position_quantity") == "0.01" && fill_delivered(instance, entry_id));
      },
      120s);
  ASSERT_EQ(traded["status"], "running") << traded.dump();
  EXPECT_EQ(traded["last_bar_time"], bar);
  // Taken within a few scheduler ticks of the close (one tick every 2 s, a running instance polled every 5 s).
  EXPECT_LE(traded["last_calculation_time"].get<std::int64_t>() - (bar + kMinute), 15'000);
  const std::vector<json> taken = journal(id);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0]["kind"], "bar");
  EXPECT_EQ(taken[0]["bar"]["timestamp"], bar);
  EXPECT_EQ(taken[1]["kind"], "fill");
  EXPECT_EQ(taken[1]["fill"]["operation_id"], entry_id);
  const json entry = stored("orders", entry_id);
  EXPECT_EQ(entry["status"], "filled");
  EXPECT_EQ(entry["avg_price"], "100");
  EXPECT_EQ(stored("protections", bracket_id)["status"], "active");
  EXPECT_TRUE(fill_delivered(traded, entry_id));
  EXPECT_FALSE(traded.contains("delivered_fills"));

  // Paused across the next close: the scheduler still keeps the instance's books, but takes no bar.
  EXPECT_EQ(control(id, "pause")["status"], "paused");
  wait_for_wall_clock(bar + 2 * kMinute);
  const json paused = instance_when(
      id,
      [&](const json& instance) {
        const json reconciled = member(instance, "last_reconcile_time");
        return reconciled.is_number_integer() && reconciled.get<std::int64_t>() > bar + 2 * kMinute;
      },
      60s);
  EXPECT_EQ(paused["status"], "paused");
  EXPECT_GT(paused["last_reconcile_time"].get<std::int64_t>(), bar + 2 * kMinute);
  EXPECT_EQ(paused["last_bar_time"], bar);
  EXPECT_EQ(journal(id).size(), 2u);

  // Resumed k minutes past the cursor: the k - 1 bars missed are replayed as inactive bars on the same
  // activation and warm-up, and the fill is not delivered again.
  wait_for_wall_clock(bar + 3 * kMinute + 1'000);
  const std::int64_t minute = minute_floor(now_ms());
  const json resumed = control(id, "resume");
  ASSERT_EQ(minute_floor(now_ms()), minute) << "the resume outlasted its minute";
  ASSERT_EQ(resumed["status"], "running") << resumed.dump();
  EXPECT_EQ(resumed["activation_id"], activation);
  EXPECT_EQ(resumed["last_bar_time"], minute - kMinute);
  EXPECT_EQ(stored("runtime_warmup", id), warmup);
  const std::int64_t missed = (minute - bar) / kMinute - 1;
  const std::vector<json> replayed = journal(id);
  ASSERT_EQ(replayed.size(), 2u + static_cast<std::size_t>(missed));
  for (std::int64_t i = 1; i <= missed; ++i) {
    EXPECT_EQ(replayed[1 + i]["kind"], "inactive_bar");
    EXPECT_EQ(replayed[1 + i]["bar"]["timestamp"], bar + i * kMinute);
  }

  // Stopped with the position open: closed at the market, then finished by the scheduler once flat.
  const json stopping = control(id, "stop");
  EXPECT_EQ(stopping["status"], "stopping") << stopping.dump();
  const json close = stored("orders", "stop-" + id + "-1");
  EXPECT_EQ(close["status"], "filled");
  EXPECT_EQ(close["order_type"], "market");
  EXPECT_EQ(close["side"], "sell");
  EXPECT_EQ(close["quantity"], "0.01");
  const json stopped =
      instance_when(id, [](const json& instance) { return member(instance, "status") != "stopping"; }, 60s);
  EXPECT_EQ(stopped["status"], "stopped") << stopped.dump();
  EXPECT_EQ(stopped["stop_requested"], false);
  EXPECT_EQ(stopped["position_quantity"], "0");
  EXPECT_EQ(stored("protections", bracket_id)["status"], "cancelled");
  EXPECT_FALSE(*get_symbol_lock_owner(*ledger_, account, "swap", "BTCUSDT"));
  EXPECT_FALSE(*find_engine_sender(state_->runtime_registry, id));
  EXPECT_TRUE(events("scheduler_error").empty());
}

}  // namespace
}  // namespace duru::trader::testing
