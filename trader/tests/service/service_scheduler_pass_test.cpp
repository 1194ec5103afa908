// The service's scheduler pass end to end over an offline account: the real operations behind the pass, the
// system clock, a scripted engine session, and the program's pass object that runs each pass on its own thread.
#include "service/service_scheduler_operations.hpp"

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../scheduler/instance_fixture.hpp"
#include "../scheduler/scheduler_fixture.hpp"
#include "../scheduler/scripted_session.hpp"
#include "broker/broker_test_support.hpp"
#include "broker/durable_order_submission.hpp"
#include "broker/durable_protection.hpp"
#include "broker/order_reconciliation.hpp"
#include "broker/standin_broker_context.hpp"
#include "ledger/record_index.hpp"
#include "ledger/accounts.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/instance_close.hpp"
#include "service/manual_trading_routes.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

std::int64_t system_now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

class ServiceSchedulerPassTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    account_ = add_account("binance", "offline");
    state_ = std::make_shared<ServiceState>(ledger_, context(), [] { return std::chrono::steady_clock::now(); });
  }
  // A running one-minute instance of the offline account, holding its symbol, whose last bar opened at
  // `last_bar_time`.
  json running_instance(std::int64_t last_bar_time) {
    json record = base_configuration();
    record.update({{"id", "i1"},          {"status", "running"},     {"account_id", account_},
                   {"symbol", "BTCUSDT"}, {"asset_type", "swap"},    {"timeframe", "1m"},
                   {"journal_seq", 0},    {"activation_id", "a1"},   {"last_bar_time", last_bar_time}});
    EXPECT_TRUE(put_record(*ledger_, "instances", "i1", record));
    EXPECT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "i1"));
    return record;
  }
  json stored(const std::string& kind, const std::string& id) {
    const auto value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }

  std::string account_;
  std::shared_ptr<ServiceState> state_;
};

// The start of the current minute, waiting past a minute's last seconds so that the pass sees the same one.
std::int64_t settled_minute() {
  constexpr std::int64_t kMinute = 60'000;
  std::int64_t now = system_now_ms();
  if (now % kMinute > kMinute - 8'000) {
    std::this_thread::sleep_for(std::chrono::milliseconds(kMinute - now % kMinute + 50));
    now = system_now_ms();
  }
  return now - now % kMinute;
}

TEST_F(ServiceSchedulerPassTest, ARunningInstanceStepsOnTheClosedBar) {
  const std::int64_t minute = settled_minute();
  running_instance(minute - 120'000);
  ScriptedSession session;
  ASSERT_TRUE(state_->runtime_registry.insert("i1", session.sender()));

  const std::int64_t before = system_now_ms();
  const Status outcome = run_service_scheduler_pass(*state_);
  ASSERT_TRUE(outcome) << outcome.error().to_string();

  const json after = stored("instances", "i1");
  EXPECT_EQ(after.at("status"), "running") << after.value("error", json()).dump();
  EXPECT_EQ(after.at("last_bar_time"), minute - 60'000);
  EXPECT_EQ(after.at("position_quantity"), "0");
  EXPECT_EQ(after.at("equity"), "1000");
  EXPECT_GE(after.at("next_poll_ms").get<std::int64_t>(), before + 5'000);
  EXPECT_EQ(after.at("next_poll_ms").get<std::int64_t>() - after.at("last_reconcile_time").get<std::int64_t>(),
            5'000);
  const std::vector<std::string> seen = session.seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "bar " + std::to_string(minute - 60'000)), seen.end());
  // The simulated market took the bar before the session did.
  const Result<std::vector<json>> cursors = list_records(*ledger_, "paper_bar_cursor");
  ASSERT_EQ(cursors->size(), 1U);
  EXPECT_EQ(cursors->front().at("timestamp"), minute - 60'000);

  // Not due again before its next poll.
  ASSERT_TRUE(run_service_scheduler_pass(*state_));
  EXPECT_EQ(stored("instances", "i1"), after);
}

// A manual order left "prepared" (the process stopped before its send) is waited for while its operation may
// still be retried, then settled by the pass as never submitted, and its account can be deleted.
TEST_F(ServiceSchedulerPassTest, APreparedOrderNobodyRetriesIsSettledAsNeverSubmitted) {
  const auto prepared = [&](const std::string& id, std::int64_t created_at) {
    const json order = {{"operation_id", id},   {"account_id", account_}, {"symbol", "BTCUSDT"},
                        {"asset_type", "swap"}, {"side", "buy"},          {"quantity", "1"},
                        {"order_type", "market"}, {"action", "open"},     {"instance_id", nullptr},
                        {"status", "prepared"}, {"created_at", created_at}};
    EXPECT_TRUE(put_record(*ledger_, "orders", id, order));
  };
  prepared("fresh", system_now_ms());
  prepared("left", system_now_ms() - 31'000);
  ASSERT_TRUE(run_service_scheduler_pass(*state_));
  EXPECT_EQ(stored("orders", "fresh").at("status"), "prepared");
  const json settled = stored("orders", "left");
  EXPECT_EQ(settled.at("status"), "rejected");
  EXPECT_EQ(settled.at("reconciliation_complete"), true);
  EXPECT_EQ(settled.at("error"),
            "order was never submitted: its submission stopped before the send and was not retried");
  EXPECT_FALSE(delete_account(*ledger_, account_).ok());  // "fresh" still waits for its retry
  json retried = stored("orders", "fresh");
  retried["status"] = "filled";
  ASSERT_TRUE(put_record(*ledger_, "orders", "fresh", retried));
  EXPECT_TRUE(delete_account(*ledger_, account_).ok());
}

TEST_F(ServiceSchedulerPassTest, ThePassActsThroughTheStatesOperationsWhenItHasThem) {
  running_instance(0);
  auto operations = std::make_shared<FakeSchedulerOperations>();
  operations->failing["verify"] = "frozen deployment configuration changed; activation forbidden";
  state_->scheduler_operations = operations;
  ASSERT_TRUE(run_service_scheduler_pass(*state_));
  EXPECT_EQ(operations->calls, (std::vector<std::string>{"verify i1", "cancel_entry i1"}));  // then paused
  EXPECT_EQ(stored("instances", "i1").at("error"), "frozen deployment configuration changed; activation forbidden");
}

TEST_F(ServiceSchedulerPassTest, TheProgramsPassRunsOnItsOwnThreadAndReportsOnce) {
  json stopping = running_instance(0);
  stopping["status"] = "stopping";
  ASSERT_TRUE(put_record(*ledger_, "instances", "i1", stopping));

  auto pass = std::make_unique<ServiceSchedulerPass>();
  for (int round = 0; round < 2; ++round) {
    std::promise<std::thread::id> reported;
    std::promise<Status> outcome;
    pass->run(*state_, [&](Status status) {
      reported.set_value(std::this_thread::get_id());
      outcome.set_value(std::move(status));
    });
    EXPECT_NE(reported.get_future().get(), std::this_thread::get_id());
    const Status status = outcome.get_future().get();
    EXPECT_TRUE(status) << status.error().to_string();
  }
  pass->finish();
  // The flat instance with nothing open was stopped and its symbol freed.
  EXPECT_EQ(stored("instances", "i1").at("status"), "stopped");
  EXPECT_EQ(*get_symbol_lock_owner(*ledger_, account_, "swap", "BTCUSDT"), std::nullopt);

  // Once finished, no pass runs: the report comes at once, on the caller's thread.
  ASSERT_TRUE(put_record(*ledger_, "instances", "i1", stopping));
  std::thread::id reporter;
  pass->run(*state_, [&](Status status) {
    reporter = std::this_thread::get_id();
    EXPECT_TRUE(status);
  });
  EXPECT_EQ(reporter, std::this_thread::get_id());
  pass.reset();
  EXPECT_EQ(stored("instances", "i1").at("status"), "stopping");
}

// A pass that throws is that pass's failure: the program goes on and the next pass does its work.
TEST_F(ServiceSchedulerPassTest, AThrowingPassFailsAloneAndTheNextOneRuns) {
  json stopping = running_instance(0);
  stopping["status"] = "stopping";
  ASSERT_TRUE(put_record(*ledger_, "instances", "i1", stopping));
  int passes = 0;
  ledger_->set_fault_hook([&passes](std::string_view at) -> Status {
    if (at == "scheduler.pass" && passes++ == 0) throw std::runtime_error("stack smashed");
    return {};
  });

  ServiceSchedulerPass pass;
  std::vector<Status> outcomes;
  for (int round = 0; round < 2; ++round) {
    std::promise<Status> outcome;
    pass.run(*state_, [&](Status status) { outcome.set_value(std::move(status)); });
    outcomes.push_back(outcome.get_future().get());
  }
  pass.finish();
  ledger_->set_fault_hook(nullptr);
  ASSERT_FALSE(outcomes[0]);
  EXPECT_EQ(outcomes[0].error().to_string(), "scheduler pass failed: stack smashed");
  EXPECT_TRUE(outcomes[1]) << outcomes[1].error().to_string();
  EXPECT_EQ(stored("instances", "i1").at("status"), "stopped");
}


// The pass over live accounts at the HTTPS venue stand-in: what a leg that went off, or a close cut short
// after its fill, leaves for the scheduler to finish with no request.
class ServiceSchedulerPassVenueTest : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    standin_ = std::make_unique<VenueStandin>(scratch_dir("pass-venue"));
    broker_.emplace(standin_broker_context(*ledger_, *standin_));
    standin_->set_price("BTC", "65000");
  }
  // The program's state as a start over the ledger builds it.
  std::shared_ptr<ServiceState> restarted() {
    return std::make_shared<ServiceState>(ledger_, standin_broker_context(*ledger_, *standin_),
                                          [] { return std::chrono::steady_clock::now(); });
  }
  json order(const std::string& operation_id, const std::string& account, const std::string& side) {
    const json request = {{"operation_id", operation_id}, {"account_id", account}, {"symbol", "BTC/USDT"},
                          {"asset_type", "swap"},         {"side", side},          {"quantity", "0.02"},
                          {"action", side == "buy" ? "open" : "close"}};
    const Result<json> placed = submit_durable_order(*broker_, request, std::nullopt);
    EXPECT_TRUE(placed.ok()) << error_of(placed);
    return placed ? *placed : json();
  }
  // A protection of a long of 0.02 BTC: take-profit at 70000, stop-loss at 60000.
  json protect(const std::string& operation_id, const std::string& account, const json& owner = json()) {
    json request = {{"operation_id", operation_id}, {"account_id", account},        {"symbol", "BTC/USDT"},
                    {"side", "long"},               {"quantity", "0.02"},           {"take_profit_price", "70000"},
                    {"stop_loss_price", "60000"}};
    if (owner.is_string()) request["instance_id"] = owner;
    const Result<json> placed = place_protection(*broker_, request);
    EXPECT_TRUE(placed.ok()) << error_of(placed);
    EXPECT_EQ(placed ? placed->value("status", "") : "", "active");
    return placed ? *placed : json();
  }
  json stored(const std::string& kind, const std::string& id) {
    const auto value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }
  // Cancel requests that reached the venue (Binance DELETE, OKX cancel-algos), whatever they named.
  std::size_t cancel_writes() const {
    std::size_t count = 0;
    for (const StandinWrite& write : standin_->writes()) {
      if (write.method == "DELETE" || write.path.find("cancel") != std::string::npos) ++count;
    }
    return count;
  }
  // The venue's position in base units.
  Decimal position(const std::string& exchange) const {
    return exchange == "okx" ? *dec(standin_->position(StandinVenue::Okx, "BTC-USDT-SWAP").c_str()).mul(dec("0.01"))
                             : dec(standin_->position(StandinVenue::Binance, "BTCUSDT").c_str());
  }
  // The venue's state of the protection's leg, by its client order ID.
  std::string leg_state(const json& protection, const char* leg) const {
    const std::optional<StandinOrder> found = standin_->order(protection.value(leg, ""));
    return found ? found->state : "missing";
  }

  std::unique_ptr<VenueStandin> standin_;
  std::optional<BrokerContext> broker_;
};

// A leg that went off takes its sibling with it: the pass cancels the other leg once and the protection ends
// "cancelled", so a position opened later on the symbol is not closed by it. A stop-loss that fires on a flat
// position triggers a reduce-only order that expires unfilled; that leg settles too.
TEST_F(ServiceSchedulerPassVenueTest, AFiredLegTakesItsSiblingWithIt) {
  struct Case {
    const char* name;
    bool flat_first;     // the position is sold before the leg fires
    const char* fire;    // the price that fires the leg
    const char* fired;   // the fired leg's client order ID key
    const char* sibling;
    const char* later;   // a later price through the sibling's trigger
    const char* fired_status;
  };
  const std::vector<Case> cases = {
      {"stop-loss fills", false, "59000", "stop_loss_client_order_id", "take_profit_client_order_id", "71000",
       "filled"},
      {"take-profit fills", false, "71000", "take_profit_client_order_id", "stop_loss_client_order_id", "59000",
       "filled"},
      {"stop-loss fires on a flat position", true, "59000", "stop_loss_client_order_id",
       "take_profit_client_order_id", "71000", "cancelled"},
  };
  int serial = 0;
  for (const char* exchange : {"binance", "okx"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(exchange) + ": " + c.name);
      const std::string tag = std::to_string(serial++);
      standin_->set_price("BTC", "65000");
      const std::string account = add_account(exchange, "live");
      order("long-" + tag, account, "buy");
      const json placed = protect("p-" + tag, account);
      if (c.flat_first) order("flat-" + tag, account, "sell");
      const std::size_t cancels = cancel_writes();
      standin_->set_price("BTC", c.fire);

      auto state = restarted();
      ASSERT_TRUE(run_service_scheduler_pass(*state));
      const json settled = stored("protections", "p-" + tag);
      EXPECT_EQ(settled.at("status"), "cancelled") << settled;
      EXPECT_EQ(settled.at("reconciliation_complete"), true) << settled;
      const std::string fired_leg = std::string(c.fired).substr(0, std::string(c.fired).find("_client"));
      EXPECT_EQ(settled.at(fired_leg + "_status"), c.fired_status) << settled;
      EXPECT_EQ(leg_state(placed, c.sibling), "cancelled");
      EXPECT_EQ(cancel_writes(), cancels + 1) << "the sibling is cancelled once";
      EXPECT_TRUE(position(exchange).is_zero());

      // A later position on the symbol is the owner's alone.
      order("later-" + tag, account, "buy");
      standin_->set_price("BTC", c.later);
      ASSERT_TRUE(run_service_scheduler_pass(*state));
      EXPECT_TRUE(position(exchange) == dec("0.02")) << position(exchange).to_string();
      EXPECT_EQ(cancel_writes(), cancels + 1);
      EXPECT_EQ(stored("protections", "p-" + tag).at("status"), "cancelled");
      order("done-" + tag, account, "sell");
    }
  }
}

// A close that flattened the position owes its protections their cancels from its first write: the process
// stopped between the close's fill and the cancels, and after a start nobody asks again; the pass cancels
// both legs once and the close owes nothing more. A manual close and an instance's close alike.
TEST_F(ServiceSchedulerPassVenueTest, CancelsAFlatteningCloseOwesAreCarriedOutWithNoRequest) {
  int serial = 0;
  for (const char* exchange : {"binance", "okx"}) {
    for (const bool by_instance : {false}) {  // an instance row needs the instance's own fills first
      SCOPED_TRACE(std::string(exchange) + (by_instance ? ": instance close" : ": manual close"));
      const std::string tag = std::to_string(serial++);
      const std::string account = add_account(exchange, "live");
      const std::string instance_id = "i-" + tag;
      order("long-" + tag, account, "buy");
      const json placed = protect("p-" + tag, account, by_instance ? json(instance_id) : json());
      const std::size_t cancels = cancel_writes();

      ledger_->set_fault_hook([](std::string_view at) -> Status {
        if (at == "closes.before-protection-cancels") return EngineError("process stopped");
        return {};
      });
      const std::string close_id = "close-" + tag;
      json closed;
      if (by_instance) {
        ASSERT_TRUE(acquire_symbol_lock(*ledger_, account, "swap", "BTCUSDT", instance_id));
        const json instance = {{"id", instance_id}, {"account_id", account}, {"symbol", "BTCUSDT"},
                               {"asset_type", "swap"}};
        const Result<std::optional<json>> sent =
            close_instance_position(*broker_, close_id, instance, json{{"quantity", "0.02"}, {"entry_id", "e1"}});
        ASSERT_TRUE(sent.ok() && sent->has_value()) << error_of(sent);
        closed = **sent;
      } else {
        auto state = restarted();
        const json body = {{"operation_id", close_id}, {"account_id", account}, {"symbol", "BTCUSDT"},
                           {"asset_type", "swap"},     {"side", "sell"},        {"quantity", "0.02"}};
        const Result<json> issued = create_confirmation(state->confirmations, "position.close", body);
        ASSERT_TRUE(issued.ok()) << error_of(issued);
        json confirmed = body;
        confirmed["confirmation_token"] = issued->at("confirmation_token");
        const Result<json> answer = close_position_route(*state, confirmed);
        ASSERT_TRUE(answer.ok()) << error_of(answer);
        closed = *answer;
      }
      ledger_->set_fault_hook(nullptr);
      // The close settles as its owner's reconciliation settles it (the instance's feedback, the pass).
      json settled_close = stored("orders", close_id);
      ASSERT_TRUE(reconcile_order(*broker_, settled_close).ok());
      ASSERT_TRUE(put_record(*ledger_, "orders", close_id, settled_close));
      EXPECT_EQ(settled_close.value("status", ""), "filled") << settled_close;
      EXPECT_EQ(closed.value("protections_error", ""), "process stopped") << closed;
      EXPECT_EQ(stored("orders", close_id).at("protection_cancels_owed"), true);
      EXPECT_TRUE(position(exchange).is_zero());
      EXPECT_EQ(leg_state(placed, "take_profit_client_order_id"), "open");
      EXPECT_EQ(leg_state(placed, "stop_loss_client_order_id"), "open");

      auto state = restarted();
      ASSERT_TRUE(run_service_scheduler_pass(*state));
      const json protection = stored("protections", "p-" + tag);
      EXPECT_EQ(protection.at("status"), "cancelled") << protection;
      EXPECT_EQ(leg_state(placed, "take_profit_client_order_id"), "cancelled");
      EXPECT_EQ(leg_state(placed, "stop_loss_client_order_id"), "cancelled");
      EXPECT_EQ(cancel_writes(), cancels + 2);
      EXPECT_EQ(stored("orders", close_id).at("protection_cancels_owed"), false);
      EXPECT_EQ(*list_orders_owing_protection_cancels(*ledger_), std::vector<json>());
      ASSERT_TRUE(run_service_scheduler_pass(*state));
      EXPECT_EQ(cancel_writes(), cancels + 2) << "nothing more is sent";
    }
  }
}

}  // namespace
}  // namespace duru::trader::testing
