// The frozen-deployment check and the deployment description over a seeded ledger.
#include <nlohmann/json.hpp>

#include "common/engine_digest.hpp"
#include "deployments/deployment_description.hpp"
#include "deployments/frozen_configuration.hpp"
#include "deployments/frozen_deployment_check.hpp"
#include "ledger/accounts.hpp"
#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Seeds a ledger with one account, an instance record that carries a value for each frozen key,
// and a deployment record that holds a copy of that instance and its fingerprint. The tests then
// edit the in-memory copies and write them back with store() where the ledger has to see the
// change. Verification takes the instance as an argument and compares it with the stored
// deployment, so an edited instance can be tried without storing it. Description reads both
// records from the ledger, so its tests must store first.
class DeploymentChecksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ledger_ = open_test_ledger(scratch_dir("deployments"));
    ASSERT_NE(ledger_, nullptr);
    AccountInput input;
    input.name = "paper";
    input.exchange = "binance";
    input.environment = "offline";
    auto account = upsert_account(*ledger_, std::nullopt, input);
    ASSERT_TRUE(account.ok());
    account_id_ = account->id;
    auto revision = compute_account_revision(*ledger_, account_id_);
    ASSERT_TRUE(revision.ok());

    instance_ = json::object();
    // Each frozen key gets a placeholder first, and the assignments below replace those that need
    // real values. Running this loop later would overwrite them.
    for (std::string_view key : kFrozenConfigurationKeys) instance_[std::string(key)] = "v";
    instance_["id"] = "inst";
    instance_["deployment_id"] = "dep";
    instance_["engine_version"] = get_engine_digest();
    instance_["account_id"] = account_id_;
    // The revision comes from the account as stored now, so a later edit of the account makes the
    // two differ.
    instance_["account_revision"] = *revision;
    instance_["budget"] = "100";
    instance_["warmup"] = 1000;
    instance_["status"] = "draft";
    instance_["next_poll_ms"] = 0;
    // The config is a copy of the instance at this point, so the instance must be complete before
    // this line, or the frozen comparison would fail.
    deployment_ = {{"id", "dep"},
                   {"status", "prepared"},
                   {"instance_id", "inst"},
                   {"config", instance_},
                   {"confirmation_payload",
                    {{"deployment_id", "dep"}, {"configuration_fingerprint", configuration_fingerprint(instance_)}}}};
    store();
  }
  // A failed ASSERT leaves only this helper, and the calling test carries on.
  void store() {
    ASSERT_TRUE(put_record(*ledger_, "deployments", "dep", deployment_).ok());
    ASSERT_TRUE(put_record(*ledger_, "instances", "inst", instance_).ok());
  }
  std::string verify(const json& instance) {
    const Status status = verify_frozen_deployment(*ledger_, instance);
    return status ? "ok" : status.error().to_string();
  }
  std::string describe_status() {
    auto description = describe_deployment(*ledger_, "dep");
    if (!description) return description.error().to_string();
    return (*description)["status"].get<std::string>();
  }

  std::shared_ptr<Ledger> ledger_;
  std::string account_id_;
  json instance_;
  json deployment_;
};

TEST_F(DeploymentChecksTest, VerifyRefusesEveryFrozenChangeAndNothingElse) {
  EXPECT_EQ(verify(instance_), "ok");
  // An instance with no deployment_id, or with one that is not text, counts as not deployed and
  // passes without a frozen check.
  EXPECT_EQ(verify(json{{"id", "plain"}}), "ok");
  EXPECT_EQ(verify(json{{"id", "plain"}, {"deployment_id", 5}}), "ok");

  const std::string frozen = "frozen deployment configuration changed; activation forbidden";
  for (std::string_view key : kFrozenConfigurationKeys) {
    json changed = instance_;
    changed[std::string(key)] = "changed";
    // Changing deployment_id makes the lookup miss, which is reported before any comparison of the
    // configuration.
    EXPECT_EQ(verify(changed), key == "deployment_id" ? "immutable deployment missing" : frozen) << key;
    json removed = instance_;
    removed.erase(std::string(key));
    if (key != "deployment_id") {
      EXPECT_EQ(verify(removed), frozen) << key;
    }
  }
  json budget = instance_;
  // Frozen values are compared as written: "100.0" is not "100", and below 1000.0 is not 1000,
  // although the numbers are equal.
  budget["budget"] = "100.0";
  EXPECT_EQ(verify(budget), frozen);
  json warmup = instance_;
  warmup["warmup"] = 1000.0;
  EXPECT_EQ(verify(warmup), frozen);
  // These keys change while an instance runs, so they are left out of the comparison and may hold
  // any value.
  for (const char* key : {"next_poll_ms", "equity", "status", "error"}) {
    json other = instance_;
    other[key] = "anything";
    EXPECT_EQ(verify(other), "ok") << key;
  }
}

TEST_F(DeploymentChecksTest, VerifyRefusesAnotherEngineAnEditedAccountAndAMissingDeployment) {
  // The engine digest is frozen too, so a deployment prepared under another build fails as "engine changed" only
  // when its record agrees with the instance.
  json other_engine = instance_;
  other_engine["engine_version"] = std::string(64, '0');
  // The config and the fingerprint both take the other digest, so the frozen comparison passes and
  // the engine check is reached.
  deployment_["config"] = other_engine;
  deployment_["confirmation_payload"]["configuration_fingerprint"] = configuration_fingerprint(other_engine);
  store();
  EXPECT_EQ(verify(other_engine), "engine changed; reconcile/stop and prepare a new deployment");

  // Running the setup again replaces the edited instance and deployment, so the account checks
  // start from a matching pair.
  SetUp();
  AccountInput input;
  input.name = "renamed";
  input.exchange = "binance";
  input.environment = "offline";
  ASSERT_TRUE(upsert_account(*ledger_, account_id_, input).ok());
  EXPECT_EQ(verify(instance_), "account changed after preparation; reconcile/stop and prepare again");
  ASSERT_TRUE(delete_account(*ledger_, account_id_).ok());
  EXPECT_EQ(verify(instance_), "account not found");

  json elsewhere = instance_;
  elsewhere["deployment_id"] = "nowhere";
  // The account is already deleted here, yet the missing deployment is reported, which shows that
  // the deployment lookup comes before the account check.
  EXPECT_EQ(verify(elsewhere), "immutable deployment missing");
  json wrong_fingerprint = instance_;
  // Instance and config still agree and only the recorded fingerprint is off. This too is reported
  // ahead of the deleted account.
  deployment_["confirmation_payload"]["configuration_fingerprint"] = std::string(64, 'a');
  store();
  EXPECT_EQ(verify(wrong_fingerprint), "frozen deployment configuration changed; activation forbidden");
}

TEST_F(DeploymentChecksTest, DescriptionFollowsTheInstance) {
  struct Case {
    json instance_status;
    json stop_requested;
    json start_requested;
    std::string stored_status;
    std::string described;
  };
  // Unless start_requested is the boolean true, the stored status is shown; the text "true" does
  // not count. A stored "failed" also stands. After a start, a known running state of the instance
  // is shown, needs_attention becomes "stopping" only if stop_requested is the boolean true, and a
  // draft, unknown or non-text status gives "recovery_required".
  const std::vector<Case> cases = {
      {"draft", nullptr, nullptr, "prepared", "prepared"},
      {"draft", nullptr, "true", "prepared", "prepared"},
      {"draft", nullptr, true, "failed", "failed"},
      {"draft", nullptr, true, "starting", "recovery_required"},
      {"running", nullptr, true, "starting", "running"},
      {"paused", nullptr, true, "starting", "paused"},
      {"stopped", nullptr, true, "starting", "stopped"},
      {"starting", nullptr, true, "starting", "starting"},
      {"stopping", nullptr, true, "starting", "stopping"},
      {"needs_attention", true, true, "starting", "stopping"},
      {"needs_attention", "true", true, "starting", "recovery_required"},
      {"recovery_required", nullptr, true, "starting", "recovery_required"},
      {"whatever", nullptr, true, "starting", "recovery_required"},
      {5, nullptr, true, "starting", "recovery_required"},
  };
  for (const Case& c : cases) {
    instance_["status"] = c.instance_status;
    instance_["stop_requested"] = c.stop_requested;
    deployment_["start_requested"] = c.start_requested;
    deployment_["status"] = c.stored_status;
    store();
    EXPECT_EQ(describe_status(), c.described) << c.instance_status << " " << c.start_requested;
  }

  instance_["error"] = "instance error";
  deployment_["error"] = "start error";
  store();
  auto described = describe_deployment(*ledger_, "dep");
  ASSERT_TRUE(described.ok());
  // The instance's error wins when both records have one; once it is null, the deployment's own
  // error shows through.
  EXPECT_EQ((*described)["error"], "instance error");
  EXPECT_EQ((*described)["instance"], instance_);
  // The live instance's status has moved on since setup, so this also shows that the frozen config
  // is not refreshed from it.
  EXPECT_EQ((*described)["config"], deployment_["config"]);
  instance_["error"] = nullptr;
  store();
  EXPECT_EQ((*describe_deployment(*ledger_, "dep"))["error"], "start error");
}

TEST_F(DeploymentChecksTest, DescriptionOfFailedMissingAndOrphanedDeployments) {
  EXPECT_EQ(describe_deployment(*ledger_, "none").error().to_string(), "deployment not found");
  // A failed deployment without an instance is described by its bare record, with nothing added.
  const json failed = {{"id", "dep"}, {"status", "failed"}, {"instance_id", nullptr}, {"precheck", {{"ok", false}}}};
  ASSERT_TRUE(put_record(*ledger_, "deployments", "dep", failed).ok());
  EXPECT_EQ(*describe_deployment(*ledger_, "dep"), failed);
  ASSERT_TRUE(put_record(*ledger_, "deployments", "dep", deployment_).ok());
  ASSERT_TRUE(put_record(*ledger_, "instances", "inst", nullptr).ok());
  // The id names no record, so the description is refused instead of being returned without its
  // instance.
  deployment_["instance_id"] = "gone";
  ASSERT_TRUE(put_record(*ledger_, "deployments", "dep", deployment_).ok());
  EXPECT_EQ(describe_deployment(*ledger_, "dep").error().to_string(),
            "deployment instance missing; reconciliation required");
}

}  // namespace
}  // namespace duru::trader::testing
