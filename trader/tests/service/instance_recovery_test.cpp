// Start-up recovery over seeded ledgers, and the shut-down marking of active instances.
#include "service/instance_recovery.hpp"

#include <nlohmann/json.hpp>

#include "deployments/interrupted_starts.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"
#include "service/service_state.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Recovery is expected to overwrite whatever error text a parked record held, so the cases that
// start with "old" end with exactly this string.
const std::string kGeneric = "restart requires reconciliation and manual resume";
// Expected in place of the generic text when the record was already stopping, or carried a boolean
// true `stop_requested` when it was interrupted.
const std::string kStopping = "resuming reconciliation of the previously confirmed stop";

class InstanceRecoveryTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can dereference
  // `ledger_` without checking it.
  void SetUp() override {
    ledger_ = open_test_ledger(scratch_dir("recovery"));
    ASSERT_NE(ledger_, nullptr);
  }
  // The assertion returns only from this helper: a failed write marks the test as failed, but the
  // calling test runs on.
  void put(const std::string& kind, const std::string& id, const json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
  // A missing record counts as a test failure and yields a null JSON value, so the comparison in
  // the caller fails as well instead of dereferencing nothing.
  json get(const std::string& kind, const std::string& id) {
    auto value = get_record(*ledger_, kind, id);
    EXPECT_TRUE(value.ok() && value->has_value());
    return value.ok() && value->has_value() ? **value : json();
  }
  // Building the service state is what runs the instance recovery. The state itself is dropped on
  // return; its effects are read back from `ledger_`, which the fixture keeps open. Success
  // becomes "ok", so one comparison covers both the outcome and the error text.
  std::string build_state() {
    auto state = create_service_state(ledger_);
    return state ? "ok" : state.error().to_string();
  }
  std::shared_ptr<Ledger> ledger_;
};

TEST_F(InstanceRecoveryTest, EveryInterruptedInstanceIsParked) {
  struct Case {
    std::string id;
    json stored;
    json expected;
  };
  // The pairs fix how a status is chosen. A stop wins over parking: "e" is running with a true
  // `stop_requested` and becomes "stopping", while "g" holds the string "true", which does not
  // count, and is parked. "f" gains the flag it lacked. A record with no status ("h") is parked
  // like an active one. Stopped and draft records keep every field, and "l" shows that a stopped
  // record without an id raises no error.
  const std::vector<Case> cases = {
      {"a", {{"id", "a"}, {"status", "running"}, {"x", 1}},
       {{"id", "a"}, {"status", "recovery_required"}, {"x", 1}, {"error", kGeneric}}},
      {"b", {{"id", "b"}, {"status", "paused"}}, {{"id", "b"}, {"status", "recovery_required"}, {"error", kGeneric}}},
      {"c", {{"id", "c"}, {"status", "starting"}, {"error", "old"}},
       {{"id", "c"}, {"status", "recovery_required"}, {"error", kGeneric}}},
      {"d", {{"id", "d"}, {"status", "recovery_required"}, {"error", "old"}},
       {{"id", "d"}, {"status", "recovery_required"}, {"error", kGeneric}}},
      {"e", {{"id", "e"}, {"status", "running"}, {"stop_requested", true}},
       {{"id", "e"}, {"status", "stopping"}, {"stop_requested", true}, {"error", kStopping}}},
      {"f", {{"id", "f"}, {"status", "stopping"}},
       {{"id", "f"}, {"status", "stopping"}, {"stop_requested", true}, {"error", kStopping}}},
      {"g", {{"id", "g"}, {"status", "running"}, {"stop_requested", "true"}},
       {{"id", "g"}, {"status", "recovery_required"}, {"stop_requested", "true"}, {"error", kGeneric}}},
      {"h", {{"id", "h"}}, {{"id", "h"}, {"status", "recovery_required"}, {"error", kGeneric}}},
      {"i", {{"id", "i"}, {"status", "needs_attention"}, {"stop_requested", false}},
       {{"id", "i"}, {"status", "recovery_required"}, {"stop_requested", false}, {"error", kGeneric}}},
      {"j", {{"id", "j"}, {"status", "stopped"}, {"error", "kept"}}, {{"id", "j"}, {"status", "stopped"}, {"error", "kept"}}},
      {"k", {{"id", "k"}, {"status", "draft"}}, {{"id", "k"}, {"status", "draft"}}},
      {"l", {{"status", "stopped"}}, {{"status", "stopped"}}},
  };
  for (const Case& c : cases) put("instances", c.id, c.stored);
  ASSERT_EQ(build_state(), "ok");
  // Whole records are compared, so a lost or added field fails too; the `x` of "a" has to survive
  // the rewrite.
  for (const Case& c : cases) EXPECT_EQ(get("instances", c.id), c.expected) << c.id;
}

TEST_F(InstanceRecoveryTest, AnInstanceWithoutIdStopsTheStartUp) {
  put("instances", "a", {{"id", "a"}, {"status", "paused"}});
  // An empty id is refused just as a missing one would be, and the running status matters: a
  // stopped record without an id passes.
  put("instances", "b", {{"id", ""}, {"status", "running"}});
  put("instances", "c", {{"id", "c"}, {"status", "running"}});
  EXPECT_EQ(build_state(), "id is required");
  // Records before the failure stay written, those after it are untouched.
  EXPECT_EQ(get("instances", "a")["status"], "recovery_required");
  EXPECT_EQ(get("instances", "c")["status"], "running");
}

TEST_F(InstanceRecoveryTest, InterruptedDeploymentStartsParkTheirDraftInstance) {
  // Only "d1" has both a boolean true `start_requested` and a draft instance. The others each
  // break one condition: a string flag, a stopped instance, an instance with no record, and a null
  // instance id. The last two must not make the recovery fail.
  put("deployments", "d1", {{"id", "d1"}, {"instance_id", "i1"}, {"start_requested", true}, {"status", "starting"}});
  put("deployments", "d2", {{"id", "d2"}, {"instance_id", "i2"}, {"start_requested", "true"}});
  put("deployments", "d3", {{"id", "d3"}, {"instance_id", "i3"}, {"start_requested", true}});
  put("deployments", "d4", {{"id", "d4"}, {"instance_id", "gone"}, {"start_requested", true}});
  put("deployments", "d5", {{"id", "d5"}, {"instance_id", nullptr}, {"start_requested", true}});
  put("instances", "i1", {{"id", "i1"}, {"status", "draft"}});
  put("instances", "i2", {{"id", "i2"}, {"status", "draft"}});
  put("instances", "i3", {{"id", "i3"}, {"status", "stopped"}});
  const json d1 = get("deployments", "d1");

  ASSERT_TRUE(recover_interrupted_deployment_starts(*ledger_).ok());
  EXPECT_EQ(get("instances", "i1"),
            json({{"id", "i1"},
                  {"status", "recovery_required"},
                  {"error", "interrupted deployment start; reconcile manually, never repeat activation"}}));
  EXPECT_EQ(get("instances", "i2")["status"], "draft");
  EXPECT_EQ(get("instances", "i3")["status"], "stopped");
  // Recovery changes the instance alone; the deployment still reads "starting" with its request
  // flag set.
  EXPECT_EQ(get("deployments", "d1"), d1);

  // The instance walk that follows replaces the text with its own.
  ASSERT_EQ(build_state(), "ok");
  // A plain draft would be left alone by this walk; "i1" is rewritten because the deployment pass
  // had already moved it to "recovery_required".
  EXPECT_EQ(get("instances", "i1")["error"], kGeneric);
}

TEST_F(InstanceRecoveryTest, ShutDownMarksOnlyRunningAndStartingInstances) {
  const std::vector<std::pair<std::string, std::string>> statuses = {
      {"a", "running"}, {"b", "starting"}, {"c", "paused"}, {"d", "stopping"}, {"e", "stopped"}, {"f", "draft"}};
  for (const auto& [id, status] : statuses) put("instances", id, {{"id", id}, {"status", status}, {"n", 1}});
  ASSERT_TRUE(mark_active_instances_at_shutdown(*ledger_).ok());
  for (const auto& [id, status] : statuses) {
    const bool active = status == "running" || status == "starting";
    // The expected record has no `error` field: shutdown changes the status and nothing else.
    EXPECT_EQ(get("instances", id), json({{"id", id}, {"status", active ? "recovery_required" : status}, {"n", 1}}))
        << id;
  }
  // "a" and "b" were marked by the first call, so this record is the only one still active, and
  // the error below must come from it.
  put("instances", "g", {{"status", "running"}});
  const Status missing_id = mark_active_instances_at_shutdown(*ledger_);
  ASSERT_FALSE(missing_id.ok());
  EXPECT_EQ(missing_id.error().to_string(), "id is required");
}

}  // namespace
}  // namespace duru::trader::testing
