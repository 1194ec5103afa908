// What an instance's orders and protections leave behind once they end, with a real engine session and the
// service's own operations trading against the HTTPS venue stand-in, the instance's intents dispatched as the
// instance step dispatches them:
// - a strategy's close that ended without a fill (refused by the venue, or killed before its send and settled
//   as never sent after a restart whose session is rebuilt from the journal) is handed to the session, which
//   hands out the strategy's next close on the next bar; the instance ends flat, no client order ID executed
//   twice;
// - a bracket whose first placement was refused whole, settled and marked as read by feedback, then carried
//   on under its operation ID, is read again: its leg's fill reaches the ledger and the strategy, and the
//   stop that follows ends "stopped" with the instance's figures equal to its fills.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "../broker/standin_broker_context.hpp"
#include "../scheduler/instance_fixture.hpp"
#include "../scheduler/session_worker.hpp"
#include "broker/send_window.hpp"
#include "common/decimal.hpp"
#include "exchanges/venues/venue_formatting.hpp"
#include "ledger/accounts.hpp"
#include "ledger/instance_ledger_summary.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "ledger/test_ledger.hpp"
#include "scheduler/fill_feedback.hpp"
#include "scheduler/instance_bracket.hpp"
#include "scheduler/intent_dispatch.hpp"
#include "scheduler/runtime_journal.hpp"
#include "scheduler/scheduler_pass.hpp"
#include "scheduler/session_json.hpp"
#include "service/instance_control.hpp"
#include "service/service_scheduler_operations.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Enters long for 0.01 while flat and closes on every bar while it holds the position.
const std::string kEnterThenCloseScript =
    "//@version=5\nstrategy(\"S\", pyramiding = 0)\nif strategy.position_size == 0\n"
    "    strategy.entry(\"L\", strategy.long, 0.01)\nelse\n    strategy.close(\"L\")\n";

// Enters long for 0.01 while flat, bracketed by a stop at 900 and a limit at 1100.
const std::string kBracketScript =
    "//@version=5\nstrategy(\"S\", pyramiding = 0)\nif strategy.position_size == 0\n"
    "    strategy.entry(\"L\", strategy.long, 0.01)\nstrategy.exit(\"X\", \"L\", stop = 900, limit = 1100)\n";

std::vector<Candle> hours_at_1000(std::int64_t count) {
  std::vector<Candle> out;
  for (std::int64_t h = 0; h < count; ++h) out.push_back(hour_candle(h, 1000, 1000));
  return out;
}

// A decimal text with its trailing zeros dropped ("0.010" reads "0.01", "0.000" reads "0").
std::string trimmed(const json& text) {
  const Result<Decimal> parsed = text.is_string() ? parse_decimal_text(text.get<std::string>())
                                                  : Result<Decimal>(EngineError("not a decimal text"));
  return parsed ? trimmed_decimal_text(*parsed) : text.dump();
}

std::string outcome(const Status& status) {
  return status ? "ok" : status.error().to_string();
}

// The rows of the tests reach the fixture from outside its test body, so all of it is open to them.
class InstanceOrderEnds : public ::testing::Test {
 public:
  void TearDown() override { finish(); }

  // A live Binance account at a fresh stand-in pricing BTC at 1000, the running hourly instance "i1" of
  // `script` on it holding its symbol, and its session.
  void seed(const std::string& script) {
    finish();
    standin_ = std::make_unique<VenueStandin>(scratch_dir("order-ends-venue"));
    standin_->set_price("BTC", "1000");
    ledger_ = open_test_ledger(scratch_dir("order-ends"));
    ASSERT_NE(ledger_, nullptr);
    AccountInput in;
    in.name = "b";
    in.exchange = "binance";
    in.environment = "live";
    in.api_key = "key";
    in.secret_key = "secret";
    const Result<AccountPublic> account = upsert_account(*ledger_, std::nullopt, in);
    ASSERT_TRUE(account.ok()) << account.error().to_string();
    instance_ = base_configuration(script);
    instance_.update({{"id", "i1"},
                      {"status", "running"},
                      {"account_id", account->id},
                      {"symbol", "BTCUSDT"},
                      {"asset_type", "swap"},
                      {"journal_seq", 0},
                      {"activation_id", "a1"}});
    ASSERT_TRUE(put_record(*ledger_, "instances", "i1", instance_).ok());
    ASSERT_TRUE(acquire_symbol_lock(*ledger_, account->id, "swap", "BTCUSDT", "i1").ok());
    clock_offset_ms_ = 0;
    BrokerContext broker = standin_broker_context(*ledger_, *standin_);
    broker.wall_clock_ms = [this] { return system_wall_clock_ms() + clock_offset_ms_; };
    state_ = std::make_shared<ServiceState>(ledger_, std::move(broker),
                                            [] { return std::chrono::steady_clock::now(); });
    operations_ = std::make_shared<ServiceSchedulerOperations>(*state_);
    state_->scheduler_operations = operations_;
    ASSERT_NO_FATAL_FAILURE(start_session());
  }
  void finish() {
    if (state_) {
      ASSERT_TRUE(stop_engine_sessions(state_->runtime_registry));
    }
    session_.reset();
  }

  // A session from the warm-up and the instance's journal, registered for the instance, as activation does.
  void start_session() {
    if (session_) {
      ASSERT_TRUE(state_->runtime_registry.remove("i1").ok());
    }
    session_.reset();
    std::vector<json> journal;
    const Result<std::vector<json>> entries = list_records(*ledger_, "runtime_journal");
    ASSERT_TRUE(entries.ok());
    for (const json& entry : *entries) journal.push_back(entry.at("event"));
    session_ = std::make_unique<Worker>(instance_, std::move(journal), hours_at_1000(10));
    ASSERT_TRUE(session_->started) << session_->started.error().to_string();
    ASSERT_TRUE(state_->runtime_registry.insert("i1", *session_->sender));
  }

  // The bar of `hour` as the instance step takes it: journaled, evaluated, its intents dispatched. The
  // intents' kinds and Duru ids, then the dispatch's outcome.
  std::string step(std::int64_t hour) {
    const Candle bar = hour_candle(hour, 1000, 1000);
    const Status journaled =
        append_runtime_journal(*ledger_, instance_, {{"kind", "bar"}, {"bar", candle_to_json(bar)}});
    if (!journaled) return journaled.error().to_string();
    const Result<std::vector<LiveIntent>> intents = ask_session_bar(*session_->sender, bar, 30s, "late");
    if (!intents) return intents.error().to_string();
    std::string out;
    for (const LiveIntent& intent : *intents) {
      out += intent_to_json(intent).at("body").at("kind").get<std::string>() + " " + intent.duru_id + ", ";
    }
    return out +
           outcome(dispatch_intents(state_->broker, state_->runtime_registry, instance_, bar, *intents));
  }
  std::string feedback() {
    return outcome(deliver_fill_feedback(state_->broker, state_->runtime_registry, instance_));
  }
  json summary() {
    const Result<json> replayed = summarize_instance_ledger(*ledger_, instance_, Decimal::from_integer(1000));
    return replayed ? *replayed : json(replayed.error().to_string());
  }
  json stored(const std::string& kind, const std::string& id) {
    const Result<std::optional<json>> value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }
  json session_snapshot() { return json::parse(session_->snapshot()); }
  // No client order ID changed the venue's state twice (a refused write left it as it was).
  void expect_each_client_order_id_executed_once() {
    std::map<std::string, int> executed;
    for (const StandinWrite& write : standin_->writes()) {
      if (write.method == "POST" && write.executed) ++executed[write.client_order_id];
    }
    for (const auto& [client_order_id, count] : executed) EXPECT_EQ(count, 1) << client_order_id;
  }
  static std::string bar_intent(std::int64_t hour, int counter) {
    return std::to_string(kDay0 + hour * kHourMs) + ":" + std::to_string(counter);
  }

  std::unique_ptr<VenueStandin> standin_;
  std::shared_ptr<Ledger> ledger_;
  std::int64_t clock_offset_ms_ = 0;
  std::shared_ptr<ServiceState> state_;
  std::shared_ptr<ServiceSchedulerOperations> operations_;
  std::unique_ptr<Worker> session_;
  json instance_;
};

TEST_F(InstanceOrderEnds, ACloseThatEndedUnfilledIsSentAgainOnTheNextBar) {
  const struct {
    const char* name;
    // Makes the close sent on bar 11 end unfilled; the outcome of that bar's dispatch.
    std::function<void(InstanceOrderEnds&)> arm;
    std::string outcome;
    // What happens between that bar and the next.
    std::function<void(InstanceOrderEnds&)> recover;
    const char* error;
  } rows[] = {
      {"refused by the venue",
       [](InstanceOrderEnds& t) { t.standin_->arm_fault(WriteFault::RefuseUnexecuted); }, "ok",
       [](InstanceOrderEnds&) {}, "Binance rejected request (code -2019)"},
      {"killed before its send",
       [](InstanceOrderEnds& t) {
         t.ledger_->set_fault_hook([](std::string_view at) -> Status {
           if (at == "orders.after-prepare") return EngineError("process killed");
           return {};
         });
       },
       "process killed",
       [](InstanceOrderEnds& t) {
         // Restarted: the session rebuilt from the journal; the close's retry grace runs out and the feedback
         // settles it.
         t.ledger_->set_fault_hook(nullptr);
         ASSERT_NO_FATAL_FAILURE(t.start_session());
         ASSERT_EQ(t.feedback(), "ok");
         EXPECT_EQ(t.stored("orders", "close-a1-" + bar_intent(11, 2)).at("status"), "prepared");
         t.clock_offset_ms_ = kUnsentRetryGraceMs + 1'000;
         ASSERT_EQ(t.feedback(), "ok");
       },
       "order was never submitted: its submission stopped before the send and was not retried"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    ASSERT_NO_FATAL_FAILURE(seed(kEnterThenCloseScript));
    ASSERT_EQ(step(10), "entry L, ok");
    ASSERT_EQ(trimmed(summary().at("quantity")), "0.01");

    row.arm(*this);
    EXPECT_EQ(step(11), "close L, " + row.outcome);
    ASSERT_NO_FATAL_FAILURE(row.recover(*this));
    const json dead = stored("orders", "close-a1-" + bar_intent(11, 2));
    EXPECT_EQ(dead.at("status"), "rejected") << dead;
    EXPECT_EQ(dead.at("error"), row.error) << dead;
    EXPECT_EQ(trimmed(standin_->position(StandinVenue::Binance, "BTCUSDT")), "0.01");

    // The next bar sends the strategy's close again; it fills and the instance is flat.
    EXPECT_EQ(step(12), "close L, ok");
    EXPECT_EQ(stored("orders", "close-a1-" + bar_intent(12, 3)).at("status"), "filled");
    EXPECT_EQ(trimmed(summary().at("quantity")), "0") << summary();
    EXPECT_EQ(trimmed(standin_->position(StandinVenue::Binance, "BTCUSDT")), "0");
    EXPECT_EQ(session_snapshot().at("closed_trades"), 1);
    EXPECT_EQ(step(13), "entry L, ok");  // flat again: the strategy enters anew
    expect_each_client_order_id_executed_once();
  }
}

TEST_F(InstanceOrderEnds, ACarriedOnBracketIsReadAgainUntilItsFillReachesTheStrategy) {
  ASSERT_NO_FATAL_FAILURE(seed(kBracketScript));
  ASSERT_EQ(step(10), "entry L, bracket X, ok");
  const std::string bracket_id = "bracket-a1-" + bar_intent(10, 2) + "-0.01";

  // The first placement is refused whole: the protection settles "cancelled" and feedback marks it as read.
  standin_->arm_fault(WriteFault::RefuseUnexecuted);
  EXPECT_EQ(outcome(maintain_bracket(state_->broker, state_->runtime_registry, instance_, summary())),
            "native protection not confirmed; pause and reconcile");
  ASSERT_EQ(stored("protections", bracket_id).at("status"), "cancelled");
  ASSERT_EQ(feedback(), "ok");
  ASSERT_EQ(stored("protections", bracket_id).at("feedback_delivered"), true);

  // Carried on under the same operation ID: active again, and no longer marked.
  ASSERT_EQ(outcome(maintain_bracket(state_->broker, state_->runtime_registry, instance_, summary())), "ok");
  const json carried = stored("protections", bracket_id);
  ASSERT_EQ(carried.at("status"), "active") << carried;
  EXPECT_FALSE(carried.contains("feedback_delivered")) << carried;

  // The take-profit fires at the venue: its fill reaches the ledger and the strategy, the stop-loss is
  // cancelled.
  standin_->set_price("BTC", "1100");
  ASSERT_EQ(feedback(), "ok");
  EXPECT_EQ(trimmed(summary().at("quantity")), "0") << summary();
  EXPECT_EQ(session_snapshot().at("closed_trades"), 1);
  EXPECT_EQ(stored("protections", bracket_id).at("status"), "cancelled");
  EXPECT_EQ(standin_->order(carried.at("stop_loss_client_order_id"))->state, "cancelled");

  // Stopped: nothing is left to close, and the record's figures are its fills'.
  instance_["status"] = "stopping";
  instance_["stop_requested"] = true;
  ASSERT_EQ(outcome(advance_stop(service_scheduler_context(*state_, *operations_), instance_)), "ok");
  const json stopped = stored("instances", "i1");
  EXPECT_EQ(stopped.at("status"), "stopped") << stopped;
  const json figures = summary();
  for (const char* key : {"realized_pnl", "fees", "daily_pnl", "avg_price", "equity"}) {
    EXPECT_EQ(stopped.at(key), figures.at(key)) << key;
  }
  EXPECT_EQ(trimmed(figures.at("realized_pnl")), "1");  // 0.01 bought at 1000, sold at 1100
  expect_each_client_order_id_executed_once();
}

}  // namespace
}  // namespace duru::trader::testing
