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
#include "ledger/accounts.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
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

}  // namespace
}  // namespace duru::trader::testing
