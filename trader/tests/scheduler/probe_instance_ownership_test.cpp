// tolvar_probe's instance operations on stored instances in a service state over a data directory, with the
// account and records made through the probe's ledger area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Runs the probe's takeover and warmup-history operations against records that earlier probe runs
// wrote into one data directory. SetUp makes an offline account and keeps the id the program
// printed; record() builds an instance around that id and put() stores records through the ledger
// area. instance() then runs the operation under test and gives its output or its error text. What
// one run leaves for the next lies in data_, so a record has to be put before the operation that
// reads it.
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
    // ASSERT returns from the function it stands in, so a failed put ends this helper but not the
    // test that called it.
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
  // The id may stand after the --data-dir pair, as here, or before it, as in the next call.
  EXPECT_EQ(instance({"takeover", "--data-dir", data_, "i1"}), R"({"ok":true})");
  EXPECT_EQ(instance({"takeover", "i2", "--data-dir", data_}), "error: instance missing");
  // The order shares i1's account, symbol and asset type, is still open as "accepted", and names
  // no instance, so the takeover that passed above is now refused.
  put("orders", "m1",
      {{"operation_id", "m1"}, {"account_id", account_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
       {"exchange_order_id", "offline-m1"}, {"status", "accepted"}});
  EXPECT_EQ(instance({"takeover", "i1", "--data-dir", data_}),
            "error: external open order exists; cannot take over this symbol");
  EXPECT_EQ(instance({"takeover", "--data-dir", data_}).rfind("error: usage: instance takeover", 0), 0U);
}

TEST_F(ProbeInstanceOwnership, WarmupHistoryOfTheStoredInstance) {
  json requesting = record();
  requesting["timeframe"] = "5m";
  requesting["warmup"] = 1000;
  requesting["source"] =
      "//@version=5\nstrategy(\"S\", pyramiding = 0)\nh = request.security(syminfo.tickerid, \"60\", close)\n"
      "s = ta.sma(close, 200)\nif close > s and h > 0\n    strategy.entry(\"L\", strategy.long, 1)\n";
  put("instances", "i1", requesting);
  const json datasets = json::parse(instance({"warmup-history", "--data-dir", data_, "i1", "OKX:BTCUSDT.P"}));
  ASSERT_EQ(datasets.size(), 1u);
  const json& dataset = datasets[0];
  EXPECT_EQ(dataset["symbol"], "OKX:BTCUSDT.P");
  EXPECT_EQ(dataset["timeframe"], "60");
  EXPECT_EQ(dataset["timezone"], "UTC");
  EXPECT_EQ(dataset["currency"], "USDT");
  EXPECT_EQ(dataset["min_tick"], 0.01);
  // 1000 chart bars of 5 minutes span 5000 minutes, a little over 83 hours, so 286 hourly bars
  // reach well past the chart's own warmup.
  ASSERT_EQ(dataset["bars"].size(), 286u);
  const json& last = dataset["bars"].back();
  ASSERT_EQ(last.size(), 7u);
  // The first and seventh numbers of a bar lie one hour apart in milliseconds: 60 * 60 * 1000.
  EXPECT_EQ(last[6].get<std::int64_t>() - last[0].get<std::int64_t>(), 3'600'000);
  EXPECT_EQ(last[4], 100.0);

  // A "60" request on a 1h chart has the chart's own length and so is not a higher timeframe. The
  // put replaces the stored i1.
  requesting["timeframe"] = "1h";
  put("instances", "i1", requesting);
  EXPECT_EQ(instance({"warmup-history", "--data-dir", data_, "i1", "OKX:BTCUSDT.P"}),
            "error: only genuine same-symbol higher timeframe data is supported");
  EXPECT_EQ(instance({"warmup-history", "--data-dir", data_, "i2", "OKX:BTCUSDT.P"}), "error: instance missing");
}

}  // namespace
}  // namespace duru::trader::testing
