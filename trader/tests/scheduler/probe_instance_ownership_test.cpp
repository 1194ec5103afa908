// tolvar_probe's instance operations on stored instances in a service state over a data directory, with the
// account and records made through the probe's ledger area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

class ProbeInstanceOwnership : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("probe-instance-ownership");
    data_ = dir_ + "/data";
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"}};
    const ProbeResult made = run_probe(
        {"ledger", "account-upsert", R"({"name":"Paper","exchange":"okx","environment":"offline"})", "--data-dir",
         data_},
        env_);
    ASSERT_EQ(made.status, 0) << made.err;
    account_ = json::parse(made.out).at("id").get<std::string>();
  }
  void put(const std::string& kind, const std::string& id, const json& value) {
    const ProbeResult run = run_probe({"ledger", "put", kind, id, value.dump(), "--data-dir", data_}, env_);
    ASSERT_EQ(run.status, 0) << run.err;
  }
  std::string instance(std::vector<std::string> args) {
    args.insert(args.begin(), "instance");
    return output_or_error(run_probe(args, env_));
  }
  json record() const {
    return {{"id", "i1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
            {"budget", "1000"}, {"journal_seq", 0}};
  }

  std::string dir_;
  std::string data_;
  Environment env_;
  std::string account_;
};

TEST_F(ProbeInstanceOwnership, TakeoverChecksTheStoredInstance) {
  put("instances", "i1", record());
  EXPECT_EQ(instance({"takeover", "--data-dir", data_, "i1"}), R"({"ok":true})");
  EXPECT_EQ(instance({"takeover", "i2", "--data-dir", data_}), "error: instance missing");
  put("orders", "m1",
      {{"operation_id", "m1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"exchange_order_id", "offline-m1"}, {"status", "accepted"}});
  EXPECT_EQ(instance({"takeover", "i1", "--data-dir", data_}),
            "error: external open order exists; cannot take over this symbol");
  EXPECT_EQ(instance({"takeover", "--data-dir", data_}).rfind("error: usage: instance takeover", 0), 0U);
}

}  // namespace
}  // namespace duru::trader::testing
