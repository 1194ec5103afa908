// tolvar_probe's deployments area.
#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "ledger/records.hpp"
#include "ledger/test_ledger.hpp"

namespace duru::trader::testing {
namespace {

// Runs the probe's verify command against one data directory and compares what it prints with the
// exact text expected. The first run creates the ledger, the test then writes two instances into
// it, and the later runs read them back.
TEST(ProbeDeploymentsTest, VerifyPrintsAnEmptyDocumentOrTheRefusal) {
  const std::string root = scratch_dir("probe-deployments");
  const std::string keys = root + "/keys";
  std::filesystem::create_directory(keys);
  chmod(keys.c_str(), 0700);
  const Environment env = {{"TOLVAR_MASTER_KEY_FILE", keys + "/master.keys"}};
  const std::string data = root + "/data";
  // The probe opens the ledger first, which creates the directory and its key.
  ASSERT_EQ(output_or_error(run_probe({"deployments", "verify", "x", "--data-dir", data}, env)),
            "error: instance not found");
  {
    // The block ends the ledger handle's life before the probe is run on the same directory again.
    auto ledger = open_test_ledger(data);
    ASSERT_TRUE(put_record(*ledger, "instances", "plain", {{"id", "plain"}}).ok());
    // This instance names a deployment for which the test writes no record, unlike plain, which
    // names none and verifies to {}.
    ASSERT_TRUE(put_record(*ledger, "instances", "dep", {{"id", "dep"}, {"deployment_id", "gone"}}).ok());
  }
  EXPECT_EQ(output_or_error(run_probe({"deployments", "verify", "plain", "--data-dir", data}, env)), "{}");
  EXPECT_EQ(output_or_error(run_probe({"deployments", "verify", "dep", "--data-dir", data}, env)),
            "error: immutable deployment missing");
  EXPECT_EQ(output_or_error(run_probe({"deployments", "verify", "--data-dir", data}, env)),
            "error: usage: deployments verify INSTANCE --data-dir D");
}

}  // namespace
}  // namespace duru::trader::testing
