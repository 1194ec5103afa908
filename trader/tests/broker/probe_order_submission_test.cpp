// tolvar_probe's broker submit: an offline account's orders submitted over a data directory, manual and of
// an instance that holds (or does not hold) the symbol lock.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Submits orders for an offline account through the probe, first by hand and then for an instance.
// SetUp creates the account, buy() builds a request for it, and submit() runs the command with any
// extra arguments placed last. An instance's order goes through only after that instance has taken
// the lock on the account, market and symbol.
class ProbeSubmit : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("probe-submit");
    data_ = dir_ + "/data";
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"}};
    const ProbeResult run = run_probe({"ledger", "account-upsert",
                                       R"({"name":"Paper","exchange":"okx","environment":"offline"})",
                                       "--data-dir", data_},
                                      env_);
    ASSERT_EQ(run.status, 0) << run.err;
    account_ = json::parse(run.out).at("id").get<std::string>();
  }
  std::string submit(const json& request, std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"broker", "submit", request.dump(), "--data-dir", data_};
    args.insert(args.end(), extra.begin(), extra.end());
    return output_or_error(run_probe(args, env_));
  }
  // The symbol is in lower case on purpose of the request only; the lock below is taken on BTCUSDT
  // and still covers it.
  json buy(const std::string& op) const {
    return {{"operation_id", op}, {"account_id", account_}, {"symbol", "btcusdt"}, {"side", "buy"},
            {"quantity", "2"}};
  }

  std::string dir_;
  std::string data_;
  Environment env_;
  std::string account_;
};

TEST_F(ProbeSubmit, ManualAndInstanceOrders) {
  const json stored = json::parse(submit(buy("op1")));
  EXPECT_EQ(stored.at("status"), "filled");
  EXPECT_EQ(stored.at("instance_id"), nullptr);
  EXPECT_EQ(stored.at("exchange_order_id"), "offline-op1");
  // Submitting the same operation again returns the stored order, not a second fill.
  EXPECT_EQ(json::parse(submit(buy("op1"))), stored);

  EXPECT_EQ(submit(buy("op2"), {"--instance", "I"}), "error: instance does not own this account/market/symbol");
  ASSERT_EQ(run_probe({"ledger", "lock-acquire", account_, "swap", "BTCUSDT", "I", "--data-dir", data_}, env_).status,
            0);
  // The same operation ID now succeeds, so the earlier refusal left nothing behind that blocks it.
  const json owned = json::parse(submit(buy("op2"), {"--instance", "I"}));
  EXPECT_EQ(owned.at("instance_id"), "I");
  EXPECT_EQ(owned.at("status"), "filled");

  // An option without its value and a stray argument both end in the usage text.
  EXPECT_EQ(submit(buy("op3"), {"--instance"}), "error: usage: broker submit REQUEST [--instance ID] --data-dir D");
  EXPECT_EQ(submit(buy("op3"), {"extra"}), "error: usage: broker submit REQUEST [--instance ID] --data-dir D");
}

}  // namespace
}  // namespace duru::trader::testing
