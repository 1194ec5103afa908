// tolvar_probe's broker area: the readers and identifiers on their own, and the account operations over a
// ledger opened as the program opens it, with accounts made through the probe's ledger area.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Runs the probe's broker operations one command at a time and compares what they print, or their
// error text. add_account() creates an account through the ledger area and returns its generated
// ID, which the account operations need; broker() then runs one operation over the same data
// directory. State passes between calls only through that directory, so a position must be filled
// before it can be protected, and a protection must end before another takes its symbol.
class ProbeBroker : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("probe-broker");
    data_ = dir_ + "/data";
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"}};
  }
  std::string add_account(const std::string& input) {
    const ProbeResult run = run_probe({"ledger", "account-upsert", input, "--data-dir", data_}, env_);
    // A failed run is reported with its error text here, before the parse below trips over output
    // that is not JSON.
    EXPECT_EQ(run.status, 0) << run.err;
    return json::parse(run.out).at("id").get<std::string>();
  }
  std::string broker(const std::string& op, const json& input) {
    return output_or_error(run_probe({"broker", op, input.dump(), "--data-dir", data_}, env_));
  }

  std::string dir_;
  std::string data_;
  Environment env_;
};

TEST_F(ProbeBroker, ReadersAndIdentifiers) {
  struct Case {
    const char* op;
    json input;
    std::string expected;
  };
  // For okx and gate the client order ID ends in the same 24 characters, and gate's has "t-" in
  // front. A native NEW with 0.2 of 1 filled reads as partially filled, so the filled quantity
  // outweighs the venue's word. Quantities must be strings: the number 1 is refused.
  const std::vector<Case> cases = {
      {"normalize-symbol", "btc-usdt-swap", R"("BTCUSDT")"},
      {"normalize-symbol", "BTCUSDC", "error: only USDT instruments supported"},
      {"normalize-symbol", 5, "error: normalize-symbol takes a JSON string"},
      {"client-order-id", {{"exchange", "okx"}, {"account_id", "acc-1"}, {"operation_id", "op-1"},
                           {"suffix", "order"}}, R"("duru825dcc3f57c8c3b85a33e913")"},
      {"client-order-id", {{"exchange", "gate"}, {"account_id", "acc-1"}, {"operation_id", "op-1"},
                           {"suffix", "order"}}, R"("t-duru825dcc3f57c8c3b85a33e913")"},
      {"map-status", {{"native", "NEW"}, {"ordered", "1"}, {"filled", "0.2"}}, R"("partially_filled")"},
      {"map-status", {{"native", "NEW"}, {"ordered", 1}, {"filled", "0"}}, "error: ordered must be a decimal string"},
  };
  for (const Case& c : cases) EXPECT_EQ(broker(c.op, c.input), c.expected) << c.op << " " << c.input;

  const std::string binance = broker("client-order-id", {{"exchange", "binance"}, {"account_id", "acc-1"},
                                                         {"operation_id", "op-1"}, {"suffix", "order"}});
  EXPECT_EQ(binance.size(), 37U) << binance;  // 35 characters in quotes
  // The account, operation and suffix are those of the cases above, so the 24-character ending is
  // the same; only the 11 characters before it are particular to binance.
  EXPECT_TRUE(binance.ends_with("825dcc3f57c8c3b85a33e913\"")) << binance;
}

TEST_F(ProbeBroker, OfflineSnapshotAndPaperPosition) {
  const std::string id = add_account(R"({"name":"Paper","exchange":"okx","environment":"offline"})");
  const json snapshot = json::parse(broker("snapshot", {{"account_id", id}, {"symbol", "btc-usdt"}}));
  const json wallet = {{"available", "100000"}, {"currency", "USDT"}, {"total", "100000"}};
  // The account is unified: one wallet is shown under both futures and spot, so the two must not
  // be added together.
  EXPECT_EQ(snapshot.at("balances"), json({{"futures", {wallet}}, {"spot", {wallet}}, {"unified", true}}));
  EXPECT_EQ(snapshot.at("errors"), json::array());
  EXPECT_EQ(snapshot.at("environment"), "offline");
  EXPECT_EQ(snapshot.at("account").at("id"), id);
  const json position =
      json::parse(broker("paper-position", {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"}}));
  // A position that was never opened reads as quantity 0 with a mark price of 100 instead of an
  // error.
  EXPECT_EQ(position.at("quantity"), "0");
  EXPECT_EQ(position.at("mark_price"), "100");
  // The 100000 shown above is a default given on reading; neither the snapshot nor the position
  // query stores a wallet.
  EXPECT_EQ(output_or_error(run_probe({"ledger", "list", "paper_wallet", "--data-dir", data_}, env_)),
            R"({"values":[]})");
  EXPECT_EQ(broker("snapshot", {{"account_id", id}, {"symbol", "BTCUSDC"}}),
            "error: only USDT instruments supported");
  EXPECT_EQ(broker("snapshot", {{"account_id", "nope"}}), "error: account not found");
  EXPECT_EQ(broker("rules", {{"account_id", id}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"}}),
            R"({"base_currency":"BTC","contract_size":"1","environment":"offline","min_notional":"1",)"
            R"("min_quantity":"0.001","quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT",)"
            R"("tick_size":"0.01","verified":true})");
  const json checked = json::parse(
      broker("validate", {{"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"}, {"quantity", "0.010"}}));
  // 0.010 x 100 = 1.000, which just meets the minimum notional of 1. The request names no
  // leverage, and 1 is used.
  EXPECT_EQ(checked.at("notional"), "1.000");
  EXPECT_EQ(checked.at("leverage"), 1);
  // The quantity equals min_quantity, but 0.001 x 100 = 0.1 falls short of the minimum notional,
  // so passing one limit does not imply the other.
  EXPECT_EQ(broker("validate", {{"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"}, {"quantity", "0.001"}}),
            "error: order below minimum notional");
  // No asset type is given; the fill lands in the swap position read back below.
  const json order = {{"operation_id", "op1"}, {"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"},
                      {"quantity", "2"}};
  const json filled = json::parse(broker("paper-fill", {{"order", order}, {"price", "100"}, {"time", 5}}));
  EXPECT_EQ(filled.at("status"), "filled");
  EXPECT_EQ(json::parse(broker("paper-position", {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"}}))
                .at("quantity"),
            "2");
  // The operation has already been filled, yet the zero price is still refused: the price and time
  // are checked before a replay is answered.
  EXPECT_EQ(broker("paper-fill", {{"order", order}, {"price", "0"}, {"time", 5}}),
            "error: invalid paper fill price/time");
}

TEST_F(ProbeBroker, OfflineProtectionLifecycle) {
  const std::string id = add_account(R"({"name":"Paper","exchange":"okx","environment":"offline"})");
  const json order = {{"operation_id", "buy1"}, {"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"},
                      {"quantity", "1"}};
  // The protection below guards a long of 1, so that position has to exist first.
  ASSERT_EQ(json::parse(broker("paper-fill", {{"order", order}, {"price", "100"}, {"time", 5}})).at("status"),
            "filled");
  const json request = {{"operation_id", "p1"}, {"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "long"},
                        {"quantity", "1"}, {"take_profit_price", "110"}, {"stop_loss_price", "90"}};
  const json placed = json::parse(broker("protect", request));
  EXPECT_EQ(placed.at("status"), "active");
  EXPECT_EQ(placed.at("stop_loss_order_id"), "offline-protection-p1-sl");
  // Repeating the same operation returns the stored protection and does not count as a second one.
  EXPECT_EQ(json::parse(broker("protect", request)), placed);
  json other = request;
  other["operation_id"] = "p2";
  // Only the operation ID differs, so it is the active p1 on this symbol that stands in the way.
  EXPECT_EQ(broker("protect", other), "error: existing protection must be reconciled/cancelled before replacement");

  // Reconciling an offline protection reads what is stored; cancelling it frees the symbol.
  EXPECT_EQ(json::parse(broker("reconcile-protection", placed)),
            (json{{"fills", json::array()}, {"protection", placed}}));
  const json cancelled = json::parse(broker("cancel-protection", placed));
  EXPECT_EQ(cancelled.at("status"), "cancelled");
  EXPECT_EQ(cancelled.at("take_profit_status"), "cancelled");
  EXPECT_EQ(cancelled.at("stop_loss_status"), "cancelled");
  // Cancelling twice changes nothing.
  EXPECT_EQ(json::parse(broker("cancel-protection", cancelled)), cancelled);
  EXPECT_EQ(json::parse(broker("protect", other)).at("status"), "active");

  // A bar through both legs of p2 fills its stop; reconciliation then hands back that fill.
  const json step = {{"account_id", id}, {"symbol", "BTCUSDT"}, {"market", "swap"},
                     {"bar", {1700000000000, 100, 111, 89, 105, 1}}};
  // The high of 111 passes the take-profit at 110 and the low of 89 passes the stop at 90. A bar
  // does not tell which came first, and the stop is the one taken.
  EXPECT_EQ(broker("step-offline-fixture", step), "{}");
  // The original request is enough here: it carries no status or leg IDs, so the stored protection
  // is found through its operation ID.
  const json settled = json::parse(broker("reconcile-protection", other));
  EXPECT_EQ(settled.at("protection").at("triggered_leg"), "stop_loss");
  ASSERT_EQ(settled.at("fills").size(), 1U);
  // Each leg fills under an operation of its own, p2:stop_loss, which keeps its fill ID apart from
  // the other leg's.
  EXPECT_EQ(settled.at("fills")[0].at("trade_id"), "offline-fill-p2:stop_loss");
  // The fill is at the stop price of 90, not at the bar's low of 89.
  EXPECT_EQ(settled.at("fills")[0].at("price"), "90");

  json futures = step;
  futures["market"] = "futures";
  EXPECT_EQ(broker("step-offline-fixture", futures), "error: unsupported offline market");
  json short_bar = step;
  short_bar["bar"] = {1700000000000, 100, 111, 89};
  // Four of the six values are given, and a bar that lacks the close and volume is refused.
  EXPECT_EQ(broker("step-offline-fixture", short_bar), "error: bar must be [time, open, high, low, close, volume]");
}

}  // namespace
}  // namespace duru::trader::testing
