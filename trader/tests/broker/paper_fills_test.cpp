// Paper fills: the stored texts of the worked swap and spot examples, the fill record's keys, idempotence,
// and refusals that change nothing.
#include "broker/paper_fills.hpp"

#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// Fills orders through apply_paper_fill and reads back what reached the ledger: the fill, the
// order, the wallet and the position, mostly compared as exact decimal texts. SetUp makes an
// offline account, order() builds an order for it, fill_error() applies one and turns the outcome
// into text, and get() fetches a stored record. Within a test the steps build on each other, since
// each balance follows from the fills before it.
class PaperFills : public BrokerTest {
 protected:
  void SetUp() override {
    BrokerTest::SetUp();
    id_ = add_account("okx", "offline");
  }
  // The patch follows JSON merge rules: a key replaces its default, a new key is added, and a null
  // value removes the key. No "action" is set by default, so a test that wants to close a swap
  // must name it.
  json order(const std::string& op, json patch) {
    json o = {{"operation_id", op}, {"account_id", id_}, {"symbol", "BTCUSDT"}, {"asset_type", "swap"},
              {"side", "buy"}, {"quantity", "2"}, {"exchange_order_id", "offline-" + op}, {"status", "accepted"}};
    o.merge_patch(patch);
    return o;
  }
  // A failed read and an absent record both come back as JSON null, on which at() throws, so a
  // missing record cannot pass for an empty value.
  json get(const std::string& kind, const std::string& id) {
    const auto value = get_record(*ledger_, kind, id);
    return value && *value ? **value : json(nullptr);
  }
  // The order is taken by value, so the caller's copy stays as it was. A test that needs the
  // updated order calls apply_paper_fill itself.
  std::string fill_error(json o, const char* price, std::int64_t time = 1000) {
    const Status status = apply_paper_fill(*ledger_, o, dec(price), time);
    return status ? "ok" : status.error().to_string();
  }
  std::string id_;
};

TEST_F(PaperFills, SwapOpenThenCloseStoresExactTexts) {
  json open = order("op1", json::object());
  ASSERT_EQ(fill_error(open, "100"), "ok");
  // The first fill updated only the copy inside fill_error. This replay writes the stored, filled
  // order into open, which the checks on open below rely on.
  ASSERT_TRUE(apply_paper_fill(*ledger_, open, dec("100"), 1000).ok());  // again: nothing new
  const json first = get("fills", "offline-fill-op1");
  EXPECT_EQ(first.size(), 18U);
  // The notional of 2 x 100 = 200 at a rate of 0.0004 gives 0.0800; the trailing zeros are part of
  // the stored text.
  EXPECT_EQ(first.at("fee"), "0.0800");
  EXPECT_EQ(first.at("order_id"), "offline-op1");
  EXPECT_EQ(first.at("action"), "open");
  EXPECT_EQ(first.at("inventory_delta"), "2");
  EXPECT_EQ(first.at("realized_pnl"), "0");
  EXPECT_EQ(first.at("instance_id"), nullptr);
  EXPECT_EQ(first.at("timestamp"), 1000);
  // Opening a swap costs only the fee, not the notional: 100000 - 0.0800 = 99999.9200.
  EXPECT_EQ(get("paper_wallet", id_).at("available"), "99999.9200");
  EXPECT_EQ(get("paper_wallet", id_).at("total"), "99999.9200");
  const json position = get("paper_positions", id_ + "/swap/BTCUSDT");
  EXPECT_EQ(position.at("quantity"), "2");
  EXPECT_EQ(position.at("avg_price"), "100");
  EXPECT_EQ(open.at("status"), "filled");
  EXPECT_EQ(open.at("filled_quantity"), "2");
  EXPECT_EQ(open.at("avg_price"), "100");
  EXPECT_EQ(open.at("reconciliation_complete"), true);
  EXPECT_EQ(get("orders", "op1"), open);

  json close = order("op2", {{"side", "sell"}, {"action", "close"}});
  ASSERT_EQ(fill_error(close, "110", 2000), "ok");
  const json second = get("fills", "offline-fill-op2");
  // Profit is stored before fees, (110 - 100) x 2 = 20; the fee of 220 x 0.0004 = 0.0880 stands
  // apart.
  EXPECT_EQ(second.at("realized_pnl"), "20");
  EXPECT_EQ(second.at("fee"), "0.0880");
  EXPECT_EQ(second.at("inventory_delta"), "-2");
  const json flat = get("paper_positions", id_ + "/swap/BTCUSDT");
  // A flat position keeps its record: fees add up over both fills, 0.0800 + 0.0880 = 0.1680, while
  // the average price returns to 0.
  EXPECT_EQ(flat.at("fees"), "0.1680");
  EXPECT_EQ(flat.at("avg_price"), "0");
  EXPECT_EQ(flat.at("realized_pnl"), "20");
  // 99999.9200 + 20 - 0.0880 = 100019.8320.
  EXPECT_EQ(get("paper_wallet", id_).at("available"), "100019.8320");

  // Filling op1 again hands back the stored order and writes nothing.
  json again = order("op1", {{"quantity", "5"}});
  // Quantity 5 at price 1 would give other figures if it were applied, so a changed quantity or
  // price does not turn a replay into a new fill.
  ASSERT_EQ(fill_error(again, "1"), "ok");
  EXPECT_EQ(list_records(*ledger_, "fills")->size(), 2U);
  json replay = order("op1", {{"quantity", "5"}});
  ASSERT_TRUE(apply_paper_fill(*ledger_, replay, dec("1"), 5).ok());
  EXPECT_EQ(replay, get("orders", "op1"));

  // A stored fill under the same ID that another order made is not this order's replay.
  const std::vector<json> others = {order("op1", {{"exchange_order_id", "offline-protection-op1-sl"}}),
                                    order("op1", {{"side", "sell"}}), order("op1", {{"symbol", "ETHUSDT"}})};
  // Each order differs from the stored one in a single field: the exchange order ID, the side or
  // the symbol.
  for (const json& other : others) {
    EXPECT_EQ(fill_error(other, "100"), "stored paper fill belongs to another order") << other;
  }
  EXPECT_EQ(list_records(*ledger_, "fills")->size(), 2U);
}

TEST_F(PaperFills, SpotBuyThenSellWithoutAction) {
  json buy = order("s1", {{"asset_type", "spot"}, {"quantity", "0.5"}});
  ASSERT_EQ(fill_error(buy, "100"), "ok");
  // Spot pays the notional as well as the fee: 100000 - 50 - 0.02 = 99949.98.
  EXPECT_EQ(get("paper_wallet", id_).at("available"), "99949.98000");
  json sell = order("s2", {{"asset_type", "spot"}, {"quantity", "0.5"}, {"side", "sell"}});
  ASSERT_EQ(fill_error(sell, "120"), "ok");
  // The sale brings in 0.5 x 120 = 60 less a fee of 0.024: 99949.98 + 60 - 0.024 = 100009.956.
  EXPECT_EQ(get("paper_wallet", id_).at("available"), "100009.95600");
  EXPECT_EQ(get("fills", "offline-fill-s2").at("action"), "close");
}

TEST_F(PaperFills, RefusalsChangeNothing) {
  const std::string live = add_account("okx", "live");
  (void)put_record(*ledger_, "paper_positions", id_ + "/swap/LONGUSDT",
             {{"account_id", id_}, {"asset_type", "swap"}, {"symbol", "LONGUSDT"}, {"quantity", "1"},
              {"avg_price", "10"}, {"realized_pnl", "0"}, {"fees", "0"}, {"mark_price", "10"}});
  (void)put_record(*ledger_, "fills", "owned",
             {{"trade_id", "owned"}, {"account_id", id_}, {"asset_type", "swap"}, {"symbol", "LONGUSDT"},
              {"instance_id", "i1"}, {"side", "buy"}, {"action", "open"}, {"quantity", "0.4"}, {"price", "10"},
              {"timestamp", 1}});
  struct Case {
    json order;
    const char* price;
    std::int64_t time;
    const char* expected;
  };
  // The first case has no operation ID, yet the account is what gets refused, so that check comes
  // first. The LONGUSDT cases meet the seeded long of 1, of which instance i1 holds 0.4: a close
  // of 1.5 exceeds the position, and i1's close of 0.5 exceeds its own share although the position
  // would cover it. Buying 1001 x 100 = 100100 is more than the starting 100000. The last quantity
  // times 110 is about 8.7e28, too large for the decimal type.
  const std::vector<Case> cases = {
      {order("r1", {{"account_id", live}, {"operation_id", nullptr}}), "1", 1,
       "paper fills require an offline account"},
      {order("r1", json::object()), "0", 1, "invalid paper fill price/time"},
      {order("r1", json::object()), "1", 0, "invalid paper fill price/time"},
      {order("r1", {{"side", "Buy"}}), "1", 1, "invalid paper order"},
      {order("r1", {{"quantity", "0"}}), "1", 1, "invalid paper order"},
      {order("r1", {{"side", "sell"}, {"action", "close"}}), "1", 1, "close side disagrees with real position"},
      {order("r1", {{"symbol", "LONGUSDT"}, {"side", "sell"}, {"action", "close"}, {"quantity", "1.5"}}), "1", 1,
       "close exceeds owned/available position"},
      {order("r1", {{"symbol", "LONGUSDT"}, {"side", "sell"}, {"quantity", "1"}}), "1", 1,
       "reverse requires closing existing position first"},
      {order("r1", {{"symbol", "LONGUSDT"}, {"side", "sell"}, {"action", "close"}, {"quantity", "0.5"},
                    {"instance_id", "i1"}}),
       "1", 1, "paper close exceeds this instance inventory"},
      {order("r1", {{"asset_type", "spot"}, {"quantity", "1001"}}), "100", 1, "insufficient paper balance"},
      {order("r1", {{"quantity", "792281625142643375935439503"}}), "110", 1, "decimal overflow"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_error(c.order, c.price, c.time), c.expected) << c.order;
  // Only the seeded fill is there, and no wallet was stored either: a refusal does not even write
  // the starting balance.
  EXPECT_EQ(list_records(*ledger_, "fills")->size(), 1U);
  EXPECT_TRUE(list_records(*ledger_, "paper_wallet")->empty());

  // The manual close of the same quantity fills; a buy that leaves exactly zero cash passes.
  EXPECT_EQ(fill_error(order("m1", {{"symbol", "LONGUSDT"}, {"side", "sell"}, {"action", "close"},
                                    {"quantity", "0.5"}}),
                       "10"),
            "ok");
  const std::string other = add_account("bybit", "offline");
  (void)put_record(*ledger_, "paper_wallet", other, {{"available", "100.04"}, {"total", "100.04"}});
  // The cost is 100 plus a fee of 0.04, exactly the 100.04 available, so the balance check must
  // refuse only a cost above the balance.
  EXPECT_EQ(fill_error(order("z1", {{"account_id", other}, {"asset_type", "spot"}, {"quantity", "1"}}), "100"),
            "ok");
  EXPECT_EQ(get("paper_wallet", other).at("available"), "0.0000");
}

}  // namespace
}  // namespace duru::trader::testing
