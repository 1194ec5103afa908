// The JSON forms of the adapter's account readings, as golden texts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "wire/result_records_json.hpp"

namespace duru::trader {
namespace {

// Builds account records by hand, turns them into JSON and compares the canonical text with golden
// strings. Decimals come from text, so each keeps the scale it was written with, and the expected
// strings show that scale unchanged. The text given to this helper has to be a valid decimal,
// because the parse result is used without a check. Members appear in key order whatever the order
// of the fields, and an absent optional is written as null rather than left out.
Decimal dec(const char* text) { return *parse_decimal_text(text); }

// The balances carry scales that a conversion through a floating-point number would lose.
TEST(ResultRecordsJson, BalancesKeepScalesAndEmptyLists) {
  const ExchangeBalance usdt{"USDT", dec("10.5"), dec("0"), dec("10.5")};
  EXPECT_EQ(canonical_json(exchange_balance_to_json(usdt)),
            R"({"available":"10.5","currency":"USDT","frozen":"0","total":"10.5"})");
  // The second entry has a trailing zero, a negative amount and seven decimal places; 0.0000001
  // must come out in full and not as an exponent. The empty futures list must print as [] and not
  // as null.
  const AccountBalances balances{"OKX", {usdt, {"BTC", dec("0.050"), dec("-1.00"), dec("0.0000001")}}, {}, true};
  EXPECT_EQ(canonical_json(account_balances_to_json(balances)),
            R"({"exchange":"OKX","futures":[],"spot":[)"
            R"({"available":"10.5","currency":"USDT","frozen":"0","total":"10.5"},)"
            R"({"available":"0.050","currency":"BTC","frozen":"-1.00","total":"0.0000001"}],"unified":true})");
}

TEST(ResultRecordsJson, PositionsAlwaysHaveIntegerLeverage) {
  // Leverage is the largest 32-bit unsigned value, which a signed 32-bit conversion would turn
  // negative. The mark price is the one absent member and prints as null.
  ExchangePosition p{"BTC-USDT-SWAP", "long", dec("2"), dec("100.10"), std::nullopt, dec("50"), dec("-3.5"),
                     4294967295u, "cross"};
  EXPECT_EQ(canonical_json(exchange_positions_to_json({p})),
            R"([{"entry_price":"100.10","leverage":4294967295,"liquidation_price":"50","margin_mode":"cross",)"
            R"("mark_price":null,"side":"long","size":"2","symbol":"BTC-USDT-SWAP","unrealized_pnl":"-3.5"}])");
}

TEST(ResultRecordsJson, OpenOrdersWriteAbsentMembersAsNull) {
  // The optional members are left untouched at first, so the first golden text shows them as null;
  // the same record is then filled in further for the second half.
  OpenOrder o;
  o.order_id = "123";
  o.symbol = "BTCUSDT";
  o.order_type = "limit";
  o.side = "buy";
  o.quantity = dec("0.050");
  o.filled_quantity = dec("0");
  o.status = "NEW";
  o.asset_type = "spot";
  o.created_at = "2024-01-02T03:04:05Z";
  EXPECT_EQ(canonical_json(open_order_to_json(o)),
            R"({"asset_type":"spot","client_order_id":null,"created_at":"2024-01-02T03:04:05Z",)"
            R"("filled_quantity":"0","order_id":"123","order_kind":null,"order_type":"limit","position_side":null,)"
            R"("price":null,"quantity":"0.050","side":"buy","status":"NEW","symbol":"BTCUSDT","trigger_price":null})");
  o.client_order_id = "c-1";
  o.order_kind = OpenOrderKind::Conditional;
  o.trigger_price = dec("99.5");
  // Fragments suffice here, because the full layout was compared above. Some span two neighbouring
  // keys or the closing brace, so they also depend on the key order.
  const std::string text = canonical_json(open_orders_to_json({o}));
  EXPECT_NE(text.find(R"("client_order_id":"c-1")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("order_kind":"conditional","order_type":"limit")"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("trigger_price":"99.5"})"), std::string::npos) << text;
  // No orders at all still gives a list.
  EXPECT_EQ(canonical_json(open_orders_to_json({})), "[]");
}

TEST(ResultRecordsJson, ProtectionsAndTrades) {
  ProtectionOrder p;
  p.order_id = "algo:9";
  p.symbol = "ETHUSDT";
  // Just the stop-loss side is set, so the take-profit trigger must print as null on its own.
  p.sl_trigger_price = dec("1800.00");
  p.asset_type = "swap";
  p.created_at = "t";
  EXPECT_EQ(canonical_json(protection_order_to_json(p)),
            R"({"asset_type":"swap","client_order_id":null,"created_at":"t","order_id":"algo:9",)"
            R"("position_side":null,"quantity":null,"side":null,"sl_trigger_price":"1800.00","symbol":"ETHUSDT",)"
            R"("tp_trigger_price":null})");
  // The optional members are left unset, among them leverage, which prints as null here, whereas a
  // position carries a number.
  TradeHistoryEntry t;
  t.order_id = "1";
  t.symbol = "BTCUSDT";
  t.side = "sell";
  t.quantity = dec("0.5");
  t.price = dec("100");
  t.value = dec("50.0");
  t.fee = dec("0.05");
  t.fee_currency = "USDT";
  t.asset_type = "spot";
  t.created_at = "a";
  t.filled_at = "b";
  EXPECT_EQ(canonical_json(trade_history_to_json({t})),
            R"([{"asset_type":"spot","created_at":"a","entry_price":null,"fee":"0.05","fee_currency":"USDT",)"
            R"("filled_at":"b","leverage":null,"margin_mode":null,"order_id":"1","order_type":null,)"
            R"("position_side":null,"price":"100","quantity":"0.5","realized_pnl":null,"side":"sell",)"
            R"("symbol":"BTCUSDT","value":"50.0"}])");
  t.leverage = 20;
  // The comma is part of the fragment, so 20 cannot be matched by a longer number such as 200.
  EXPECT_NE(canonical_json(trade_history_entry_to_json(t)).find(R"("leverage":20,)"), std::string::npos);
}

}  // namespace
}  // namespace duru::trader
