// Instance control over a service state with scripted scheduler operations: what each action does in each
// status, the start path's checks in their order, and what a failed activation or a failed stop leaves.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/engine_digest.hpp"
#include "ledger/records.hpp"
#include "ledger/symbol_locks.hpp"
#include "scheduler/activation_operations.hpp"
#include "service/instance_control.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The refusal of a start in any status but draft; tests compare it word for word with what
// control() returns.
const std::string kUseResume =
    "use resume for paused/recovering instances; stopped configurations require a new instance";
// Answered when the record's engine_version is not exactly get_engine_digest(), which is checked
// for a resume as well as a start.
const std::string kEngineChanged =
    "engine changed; clone the frozen configuration into a new instance after reconciling/stopping this one";

// Calls control_instance directly, without HTTP or confirmation tokens. Tests steer it through the
// stored record, the symbol lock and `operations_`, where `failing` maps a step's name to the
// message it fails with.
class InstanceControlTest : public SchedulerTest {
 protected:
  void SetUp() override {
    SchedulerTest::SetUp();
    operations_ = std::make_shared<ActivationOperations>();
    // The start of the newest closed minute. With now_ at 150,000 ms: 150,000 - 30,000 - 60,000 =
    // 60,000, the bar that closed at 120,000; the one begun at 120,000 is still open.
    operations_->newest_bar = now_ - now_ % kMinute - kMinute;
    state_ = std::make_shared<ServiceState>(ledger_, context(), [] { return std::chrono::steady_clock::now(); });
  }
  void TearDown() override {
    // Sessions are told to stop before their threads are awaited. If that fails, the assertion
    // leaves TearDown here instead of waiting up to 60 s for threads nobody stopped.
    ASSERT_TRUE(stop_engine_sessions(state_->runtime_registry));
    EXPECT_TRUE(state_->session_threads.wait_until_none(60s));
  }

  // A one-minute instance of the offline account in `status`, built by this engine.
  json controlled(const std::string& status) {
    json record = instance("i1", status);
    // The digest of the running build lets the record pass the start path's engine check; tests
    // that want the refusal overwrite it.
    record["engine_version"] = get_engine_digest();
    record["warmup"] = 1000;
    return record;
  }
  // Folds both outcomes into one string, the error's message or "-> " and the new status, so that
  // a table can hold either as its expected value.
  std::string control(const std::string& action) {
    const Result<json> answer = control_instance(*state_, *operations_, "i1", action);
    if (!answer) return answer.error().message();
    // A successful answer must be the record as stored, or the caller would be shown a state the
    // ledger does not hold.
    EXPECT_EQ(*answer, stored_instance("i1"));
    return "-> " + answer->value("status", "");
  }
  // Empty when nobody holds the lock. The key is account, market and symbol, the same one the
  // tests take by hand.
  std::optional<std::string> lock_owner() {
    return *get_symbol_lock_owner(*ledger_, account_, "swap", "BTCUSDT");
  }

  std::shared_ptr<ActivationOperations> operations_;
  std::shared_ptr<ServiceState> state_;
};

TEST_F(InstanceControlTest, EachActionInEachStatus) {
  // The start path is cut short by a foreign engine build, so that what reaches it shows without activating.
  const std::string to_start = kEngineChanged;
  const std::string not_active = "instance is not active";
  const std::string not_resumable = "instance is not resumable";
  const std::string disarm = "a confirmed stop cannot be disarmed by pause";
  struct Row {
    const char* status;
    std::string start, pause, resume, stop;
  };
  // Start depends on draft alone; resume needs paused, needs_attention or recovery_required; pause
  // is refused for draft, stopping and stopped. Stop is accepted throughout, even on an instance
  // already stopped.
  const std::vector<Row> rows = {
      {"draft", to_start, not_active, not_resumable, "-> stopped"},
      {"starting", kUseResume, "-> paused", not_resumable, "-> stopped"},
      {"running", kUseResume, "-> paused", not_resumable, "-> stopped"},
      {"paused", kUseResume, "-> paused", to_start, "-> stopped"},
      {"needs_attention", kUseResume, "-> paused", to_start, "-> stopped"},
      {"recovery_required", kUseResume, "-> paused", to_start, "-> stopped"},
      {"stopping", kUseResume, disarm, not_resumable, "-> stopped"},
      {"stopped", kUseResume, not_active, not_resumable, "-> stopped"},
      {"sleeping", kUseResume, "-> paused", not_resumable, "-> stopped"},
  };
  for (const Row& row : rows) {
    for (const auto& [action, expected] : std::vector<std::pair<std::string, std::string>>{
             {"start", row.start}, {"pause", row.pause}, {"resume", row.resume}, {"stop", row.stop}}) {
      SCOPED_TRACE(std::string(row.status) + " " + action);
      // Each action gets a newly written record, so the status left by the action before does not
      // carry over.
      json record = controlled(row.status);
      record["engine_version"] = "0";
      // A marker for the checks below: an accepted action must drop the pending entry, a refused
      // one must leave it.
      record["pending_entry"] = {{"intent_id", "x"}};
      put_instance(record);
      const std::size_t events_before = events("instance.control").size();
      EXPECT_EQ(control(action), expected);
      const std::vector<json> control_events = events("instance.control");
      // rfind with position 0 matches only at the start of the string, so this asks whether the
      // expected value begins with "-> ".
      const bool changed = expected.rfind("-> ", 0) == 0;
      // Stopping a draft succeeds but writes no control event, so it is kept apart from the other
      // changes.
      const bool draft_stop = std::string(row.status) == "draft" && action == "stop";
      ASSERT_EQ(control_events.size(), events_before + (changed && !draft_stop ? 1 : 0));
      if (changed && !draft_stop) {
        // substr(3) takes off the "-> ": "-> paused" gives the status "paused".
        EXPECT_EQ(control_events.back(), (json{{"action", action}, {"id", "i1"}, {"status", expected.substr(3)}}));
      }
      if (!changed) {
        // The whole record is compared, so a refusal that touched any field would show.
        EXPECT_EQ(stored_instance("i1"), record);
      } else if (!draft_stop) {
        EXPECT_EQ(stored_instance("i1")["pending_entry"], nullptr);
      }
    }
  }
}

TEST_F(InstanceControlTest, WordsAndRecordsThatAreNotThere) {
  put_instance(controlled("running"));
  EXPECT_EQ(control("Stop"), "unknown action");
  EXPECT_EQ(control("launch"), "unknown action");
  // Called directly because control() is tied to "i1".
  const Result<json> missing = control_instance(*state_, *operations_, "i2", "pause");
  EXPECT_EQ(missing.error().message(), "instance not found");
  json requested = controlled("running");
  // The flag alone blocks a pause, even while the status still reads "running".
  requested["stop_requested"] = true;
  put_instance(requested);
  EXPECT_EQ(control("pause"), "a confirmed stop cannot be disarmed by pause");
  EXPECT_TRUE(events("instance.control").empty());
}

TEST_F(InstanceControlTest, ADraftStopsAtOnceWithoutAnyExchangeCall) {
  put_instance(controlled("draft"));
  EXPECT_EQ(control("stop"), "-> stopped");
  EXPECT_TRUE(operations_->calls.empty());
  EXPECT_FALSE(lock_owner());
  EXPECT_TRUE(events("instance.control").empty());
}

TEST_F(InstanceControlTest, AFailedStopStepIsTheInstancesStateNotTheRequestsFailure) {
  json record = controlled("running");
  put_instance(record);
  // The record was stored as running without going through a start, so the lock a start would have
  // taken is taken here.
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "i1"));
  operations_->failing["cancel_entry"] = "entry cancellation not yet confirmed";
  // The "-> " shows that the call itself succeeded; the failed step appears in the instance's
  // status and `error`.
  EXPECT_EQ(control("stop"), "-> needs_attention");
  const json saved = stored_instance("i1");
  EXPECT_EQ(saved["error"], "entry cancellation not yet confirmed");
  EXPECT_EQ(saved["stop_requested"], true);
  // The entry may still be live on the exchange, so the symbol stays closed to other instances
  // until a stop completes.
  EXPECT_EQ(lock_owner(), "i1");
  // The stop stays armed: neither resume nor pause can undo it.
  EXPECT_EQ(control("resume"), "a prior stop remains unresolved; confirm stop again, do not authorize new entries");
  EXPECT_EQ(control("pause"), "a confirmed stop cannot be disarmed by pause");
  operations_->failing.clear();
  EXPECT_EQ(control("stop"), "-> stopped");
  EXPECT_EQ(stored_instance("i1")["stop_requested"], false);
  EXPECT_EQ(stored_instance("i1")["position_quantity"], "0");
  EXPECT_FALSE(lock_owner());
}

// A start refused over the account's inventory leaves its message on the parked instance; once a stop is under
// way (here closing the instance's own position) that message no longer describes it.
TEST_F(InstanceControlTest, AStopThatGoesOnClearsTheErrorOfTheStateItLeft) {
  json record = controlled("recovery_required");
  record["error"] = "external offline position change detected";
  put_instance(record);
  // This fill gives the instance a position of its own. The stop has to close it first, so it
  // answers "stopping", not "stopped", and keeps the lock.
  put("fills", "f1", fill("i1", "buy", "open", "1", "100", "0", "t1"));
  ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "i1"));
  EXPECT_EQ(control("stop"), "-> stopping");
  const json saved = stored_instance("i1");
  EXPECT_EQ(saved["error"], nullptr);
  EXPECT_EQ(saved["stop_sequence"], 1);
  EXPECT_EQ(lock_owner(), "i1");
}

TEST_F(InstanceControlTest, TheStartPathRefusesBeforeWritingAnything) {
  struct Case {
    const char* name;
    std::function<void(json&)> arrange;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"upper-case digest",
       [](json& r) {
         std::string digest = get_engine_digest();
         // The cast to unsigned char is needed because toupper is undefined for negative values
         // other than EOF. The case then shows that digests are compared case-sensitively.
         for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         r["engine_version"] = digest;
       },
       kEngineChanged},
      {"digest missing", [](json& r) { r.erase("engine_version"); }, kEngineChanged},
      {"disabled account", [this](json& r) { r["account_id"] = add_account("binance", "offline", false); },
       "account disabled"},
      {"precheck refusal", [](json& r) { r["symbol"] = "BTCEUR"; }, "only USDT instruments supported"},
      {"symbol taken",
       [this](json&) { ASSERT_TRUE(acquire_symbol_lock(*ledger_, account_, "swap", "BTCUSDT", "other")); },
       "account/market/symbol already owned by another instance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Frees the symbol from a case that locked it for "other"; it must also succeed when "other"
    // holds nothing, as on the first round.
    ASSERT_TRUE(release_symbol_locks(*ledger_, "other"));
    json record = controlled("draft");
    c.arrange(record);
    put_instance(record);
    EXPECT_EQ(control("start"), c.error);
    // An unchanged record means the refused draft was neither parked nor given an error, so it can
    // be started again once the cause is gone.
    EXPECT_EQ(stored_instance("i1"), record);
    EXPECT_TRUE(operations_->calls.empty());
  }
  EXPECT_TRUE(events("instance.started").empty());
}

TEST_F(InstanceControlTest, AStartActivatesAndAFailedActivationKeepsTheLock) {
  put_instance(controlled("draft"));
  EXPECT_EQ(control("start"), "-> running");
  const json running = stored_instance("i1");
  EXPECT_EQ(running["error"], nullptr);
  EXPECT_EQ(running["next_poll_ms"], 0);
  // The cursor begins at the newest closed bar, so the first bar to trade is the one after it.
  EXPECT_EQ(running["last_bar_time"], *operations_->newest_bar);
  EXPECT_EQ(lock_owner(), "i1");
  EXPECT_EQ(events("instance.started"), (std::vector<json>{{{"environment", "offline"}, {"id", "i1"}}}));
  EXPECT_EQ(events("instance.control"),
            (std::vector<json>{{{"action", "start"}, {"id", "i1"}, {"status", "running"}}}));
  EXPECT_EQ(control("start"), kUseResume);

  // A resume whose activation fails is parked for recovery with the outermost message, still owning its symbol.
  EXPECT_EQ(control("pause"), "-> paused");
  operations_->failing["takeover"] = "external open order exists; cannot take over this symbol";
  // Unlike a failed stop step, a failed activation is returned to the caller as an error, and is
  // also written to the record.
  EXPECT_EQ(control("resume"), "external open order exists; cannot take over this symbol");
  const json parked = stored_instance("i1");
  EXPECT_EQ(parked["status"], "recovery_required");
  EXPECT_EQ(parked["error"], "external open order exists; cannot take over this symbol");
  // The activation id outlives the failure and the later resume; the live loop test finds its
  // orders under ids built from it.
  EXPECT_EQ(parked["activation_id"], running["activation_id"]);
  EXPECT_EQ(lock_owner(), "i1");
  // Still the one event from the first start: a failed activation does not count as started, while
  // the successful resume below adds a second.
  EXPECT_EQ(events("instance.started").size(), 1u);

  operations_->failing.clear();
  EXPECT_EQ(control("resume"), "-> running");
  EXPECT_EQ(stored_instance("i1")["activation_id"], running["activation_id"]);
  EXPECT_EQ(events("instance.started").size(), 2u);
}

}  // namespace
}  // namespace duru::trader::testing
