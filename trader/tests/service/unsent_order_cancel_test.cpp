// An order the process was killed on after its admission, before its send (still "prepared"), then cancelled
// within its retry grace after a restart, by each of the four callers that cancel: the cancel route naming its
// operation ID, an instance's stop, the pause after a failed step and the daily-loss pause. The restarted
// program's own state and operations trade against the HTTPS venue stand-in; the venue never saw the order,
// so it must end final as never submitted with nothing written to the venue, and the caller must go on.
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../broker/standin_broker_context.hpp"
#include "../scheduler/instance_fixture.hpp"
#include "broker/durable_order_submission.hpp"
#include "exchanges/transport/hardened_adapter.hpp"
#include "ledger/accounts.hpp"
#include "ledger/ledger.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "ledger/test_ledger.hpp"
#include "scheduler/instance_step.hpp"
#include "scheduler/scheduler_pass.hpp"
#include "service/instance_control.hpp"
#include "service/live_dispatch.hpp"
#include "service/service_scheduler_operations.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

constexpr const char* kNeverSubmitted = "order was never submitted: it was cancelled before the send";

// The cases' callers reach the fixture from outside its test body, so all of it is open to them.
class UnsentOrderCancel : public ::testing::Test {
 public:
  void SetUp() override { standin_ = std::make_unique<VenueStandin>(scratch_dir("unsent-cancel-venue")); }

  // A fresh ledger with a live Binance account at the stand-in, and, when `instance` is given, a running
  // one-minute instance of it holding BTCUSDT, with a daily loss limit of 5 and the fills `fills`.
  void seed(const std::optional<std::string>& instance, const std::vector<json>& fills) {
    ledger_ = open_test_ledger(scratch_dir("unsent-cancel"));
    ASSERT_NE(ledger_, nullptr);
    AccountInput in;
    in.name = "b";
    in.exchange = "binance";
    in.environment = "live";
    in.api_key = "key";
    in.secret_key = "secret";
    const Result<AccountPublic> account = upsert_account(*ledger_, std::nullopt, in);
    ASSERT_TRUE(account.ok()) << account.error().to_string();
    account_ = account->id;
    if (!instance) return;
    json record = base_configuration();
    record.update({{"id", *instance},      {"status", "running"},   {"account_id", account_},
                   {"symbol", "BTCUSDT"},  {"asset_type", "swap"},  {"timeframe", "1m"},
                   {"journal_seq", 0},     {"activation_id", "a1"}, {"last_bar_time", 0},
                   {"daily_loss_limit", "5"}});
    ASSERT_TRUE(put_record(*ledger_, "instances", *instance, record).ok());
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", *instance).ok());
    for (json fill : fills) {
      fill.update({{"instance_id", *instance}, {"account_id", account_}, {"asset_type", "swap"},
                   {"symbol", "BTCUSDT"},      {"timestamp", system_wall_clock_ms()}});
      ASSERT_TRUE(put_record(*ledger_, "fills", fill.at("trade_id").get<std::string>(), fill).ok());
    }
  }

  // The order's submission, killed once it is admitted: it stays "prepared".
  void submit_killed(const std::string& operation_id, const std::optional<std::string>& instance) {
    json request = {{"operation_id", operation_id}, {"account_id", account_}, {"symbol", "BTCUSDT"},
                    {"asset_type", "swap"},         {"order_type", "market"}, {"side", "buy"},
                    {"quantity", "0.01"},           {"action", "open"},       {"leverage", 1}};
    if (instance) request["entry_id"] = "L";
    ledger_->set_fault_hook([](std::string_view at) -> Status {
      if (at == "orders.after-prepare") return EngineError("process killed");
      return {};
    });
    const Result<json> submitted =
        submit_durable_order(standin_broker_context(*ledger_, *standin_), request, instance);
    ledger_->set_fault_hook(nullptr);
    ASSERT_FALSE(submitted.ok());
    ASSERT_EQ(stored("orders", operation_id).at("status"), "prepared");
  }

  // The program started again over the ledger, as it starts: interrupted instances parked.
  void restart() {
    BrokerContext broker = standin_broker_context(*ledger_, *standin_);
    broker.started_at_ms = system_wall_clock_ms();
    Result<std::shared_ptr<ServiceState>> state =
        create_service_state(ledger_, std::move(broker), [] { return std::chrono::steady_clock::now(); });
    ASSERT_TRUE(state.ok()) << state.error().to_string();
    state_ = *state;
    operations_ = std::make_shared<ServiceSchedulerOperations>(*state_);
    state_->scheduler_operations = operations_;
  }

  Result<json> post(const std::string& path, const json& body) {
    return dispatch_live_request(*state_, "POST", path, LiveQuery{}, body);
  }
  // A confirmed request of the API: its confirmation, then the request with its token.
  Result<json> confirmed(const std::string& path, const std::string& action, const json& payload, json body) {
    const Result<json> confirmation = post("confirm", json{{"action", action}, {"payload", payload}});
    if (!confirmation) return confirmation.error();
    body["confirmation_token"] = confirmation->at("confirmation_token");
    return post(path, body);
  }
  std::string pass() {
    const Status passed = run_scheduler_pass(service_scheduler_context(*state_, *operations_));
    return passed ? "ok" : passed.error().to_string();
  }
  json stored(const std::string& kind, const std::string& id) {
    const Result<std::optional<json>> value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }

  std::unique_ptr<VenueStandin> standin_;
  std::shared_ptr<Ledger> ledger_;
  std::string account_;
  std::shared_ptr<ServiceState> state_;
  std::shared_ptr<ServiceSchedulerOperations> operations_;
};

TEST_F(UnsentOrderCancel, EveryCancellerSettlesAPreparedOrderAsNeverSentAndGoesOn) {
  // A round trip that lost 10 USDT today, past the daily loss limit of 5.
  const std::vector<json> losing_day = {
      {{"trade_id", "t1"}, {"side", "buy"}, {"action", "open"}, {"quantity", "0.01"}, {"price", "65000"},
       {"fee", "0.1"}},
      {{"trade_id", "t2"}, {"side", "sell"}, {"action", "close"}, {"quantity", "0.01"}, {"price", "64000"},
       {"fee", "0.1"}},
  };
  struct Case {
    std::string name;
    std::optional<std::string> instance;
    std::vector<json> fills;
    // The caller, run after the restart; the outcome it shows.
    std::function<std::string(UnsentOrderCancel&)> cancel;
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"cancel route", std::nullopt, {},
       [](UnsentOrderCancel& t) {
         const json body = {{"operation_id", "c1"}, {"account_id", t.account_}, {"order_id", "o1"},
                            {"symbol", "BTCUSDT"},   {"asset_type", "swap"}};
         const Result<json> answer = t.confirmed("cancel", "cancel", body, body);
         return answer ? answer->at("status").get<std::string>() : answer.error().to_string();
       },
       "rejected"},
      {"instance stop", "i1", {},
       [](UnsentOrderCancel& t) {
         const Result<json> answer = t.confirmed("instances/i1/stop", "instance.stop", {{"id", "i1"}}, json::object());
         return answer ? answer->at("status").get<std::string>() : answer.error().to_string();
       },
       "stopped"},
      {"pause after a failed step", "i1", {},
       [](UnsentOrderCancel& t) {
         t.standin_->answer_reads_bare("/fapi/v1/ticker/price", 503);
         const std::string passed = t.pass();
         t.standin_->answer_reads_bare("/fapi/v1/ticker/price", 0);
         const json instance = t.stored("instances", "i1");
         return passed + " " + instance.at("status").get<std::string>() + ": " + instance.at("error").dump();
       },
       R"(ok paused: "public ticker request failed")"},
      {"daily loss pause", "i1", losing_day,
       [](UnsentOrderCancel& t) {
         // The instance was resumed since the restart.
         json instance = t.stored("instances", "i1");
         instance["status"] = "running";
         EXPECT_TRUE(put_record(*t.ledger_, "instances", "i1", instance).ok());
         const std::string passed = t.pass();
         instance = t.stored("instances", "i1");
         return passed + " " + instance.at("status").get<std::string>() + ": " + instance.at("error").dump();
       },
       "ok paused: " + json(std::string(kDailyLossReached)).dump()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(seed(c.instance, c.fills));
    ASSERT_NO_FATAL_FAILURE(submit_killed("o1", c.instance));
    ASSERT_NO_FATAL_FAILURE(restart());
    const std::size_t writes = standin_->writes().size();

    EXPECT_EQ(c.cancel(*this), c.outcome);
    const json order = stored("orders", "o1");
    EXPECT_EQ(order.at("status"), "rejected") << order;
    EXPECT_EQ(order.at("reconciliation_complete"), true) << order;
    EXPECT_EQ(order.at("error"), kNeverSubmitted) << order;
    EXPECT_FALSE(order.contains("cancellation_requested")) << order;
    EXPECT_EQ(standin_->writes().size(), writes) << "nothing is sent for an order the venue never saw";
    for (const StandinWrite& write : standin_->writes()) {
      EXPECT_NE(write.client_order_id, order.at("client_order_id"));
    }
    if (c.instance) {
      // Nothing of the instance's is left open: its symbol is free once it stops.
      EXPECT_EQ(c.name == "instance stop", !get_symbol_lock_owner(*ledger_, account_, "swap", "BTCUSDT")->has_value());
    }
  }
}

}  // namespace
}  // namespace duru::trader::testing
