// tolvar_probe's broker operations on durable orders: an execution entered into the fill ledger with its exact
// stored texts, and an offline limit order reconciled and cancelled.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "probe_process.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Drives the probe's broker operations with JSON arguments and compares the printed text, so field
// values and their decimal places are both pinned. Every call goes through run(), which adds the
// same data directory and key file; what one call stores there is what the next one finds, and the
// order of calls within a test matters.
class ProbeBrokerOrders : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = scratch_dir("probe-broker-orders");
    data_ = dir_ + "/data";
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"}};
  }
  std::string run(const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.push_back("--data-dir");
    all.push_back(data_);
    return output_or_error(run_probe(all, env_));
  }
  std::string broker(const std::string& op, const json& input) { return run({"broker", op, input.dump()}); }

  std::string dir_;
  std::string data_;
  Environment env_;
};

TEST_F(ProbeBrokerOrders, IngestFillStoresTheExactTexts) {
  const json order = {{"account_id", "A"}, {"operation_id", "op1"}, {"symbol", "BTCUSDT"}, {"asset_type", "spot"},
                      {"side", "buy"},     {"action", "open"}};
  const json fill = {{"trade_id", "t1"}, {"order_id", "X1"},  {"symbol", "BTCUSDT"}, {"fee_currency", "BTC"},
                     {"timestamp", 1700000000000}, {"price", "50000"}, {"quantity", "1"}, {"fee", "0.001"},
                     {"side", "buy"}};
  // The fee is charged in the base currency, so the rules must name it: 0.001 BTC leaves 1 - 0.001
  // = 0.999 in inventory and is also valued in USDT, 0.001 x 50000 = 50.000. The fee as the
  // exchange gave it is kept in the source_fee fields.
  const json input = {{"order", order}, {"exchange", "binance"},
                      {"rules", {{"base_currency", "BTC"}, {"contract_size", "1"}}}, {"fill", fill}};
  const json expected = {{"trade_id", "binance/A/spot/BTCUSDT/t1"}, {"exchange_trade_id", "t1"}, {"order_id", "X1"},
                         {"operation_id", "op1"}, {"account_id", "A"}, {"symbol", "BTCUSDT"},
                         {"asset_type", "spot"}, {"side", "buy"}, {"action", "open"}, {"instance_id", nullptr},
                         {"entry_id", nullptr}, {"quantity", "1"}, {"inventory_quantity", "0.999"},
                         {"inventory_delta", "0.999"}, {"base_fee_quantity", "0.001"}, {"price", "50000"},
                         {"fee", "50.000"}, {"fee_currency", "USDT"}, {"source_fee", "0.001"},
                         {"source_fee_currency", "BTC"}, {"timestamp", 1700000000000}, {"realized_pnl", "0"},
                         {"pnl_verified", true}};
  EXPECT_EQ(broker("ingest-fill", input), expected.dump());
  // Ingesting the same execution again gives the same answer, and order-fills below still lists it
  // once.
  EXPECT_EQ(broker("ingest-fill", input), expected.dump());
  EXPECT_EQ(broker("order-fills", order), json::array({expected}).dump());

  json moved = input;
  // The trade ID stays t1 while the price changes, so this is a conflict and not a replay.
  moved["fill"]["price"] = "50001";
  EXPECT_EQ(broker("ingest-fill", moved), "error: exchange fill identity reused with different content");
  json external = input;
  external["order"]["external_cancel_only"] = true;
  EXPECT_EQ(broker("ingest-fill", external), "error: external cancellation executions cannot enter the owned ledger");
  // The flag alone decides this: the operation is still op1, whose fill was stored above, yet
  // nothing is listed.
  EXPECT_EQ(broker("order-fills", external["order"]), "[]");
  json bad_side = input;
  bad_side["fill"]["side"] = "BUY";
  // The side is matched by exact case.
  EXPECT_EQ(broker("ingest-fill", bad_side), "error: unknown variant `BUY`, expected `buy` or `sell`");
}

TEST_F(ProbeBrokerOrders, OfflineLimitOrderReconciledThenCancelled) {
  const json account = json::parse(
      run({"ledger", "account-upsert", R"({"name":"Paper","exchange":"okx","environment":"offline"})"}));
  const json order = {{"account_id", account["id"]}, {"operation_id", "L1"}, {"symbol", "BTCUSDT"},
                      {"asset_type", "swap"}, {"side", "buy"}, {"quantity", "1"}, {"order_type", "limit"},
                      {"price", "99.5"}, {"status", "accepted"}, {"exchange_order_id", "offline-L1"},
                      {"filled_quantity", "0"}};
  // The order goes straight into the ledger, so it rests as accepted without passing through
  // submission.
  ASSERT_EQ(run({"ledger", "put", "orders", "L1", order.dump()}), R"({"ok":true})");
  // Nothing has filled it, so reconciling hands the order back unchanged, with no fills.
  EXPECT_EQ(broker("reconcile", order), json({{"fills", json::array()}, {"order", order}}).dump());

  const json cancelled = json::parse(broker("cancel", order));
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["reconciliation_complete"], true);
  // The time differs from run to run, so only its type is checked.
  EXPECT_TRUE(cancelled["reconciled_at"].is_number_integer());
  // Cancelling an order that is already cancelled returns it as it is, with the same
  // reconciled_at.
  EXPECT_EQ(broker("cancel", cancelled), cancelled.dump());
  const json events = json::parse(run({"ledger", "events-after", "0"}));
  // Only the first cancel leaves an event; the direct put, the reconcile and the repeated cancel
  // add none.
  ASSERT_EQ(events["events"].size(), 1u);
  EXPECT_EQ(events["events"][0]["kind"], "order");
  EXPECT_EQ(events["events"][0]["data"], cancelled);
}

}  // namespace
}  // namespace duru::trader::testing
