// Venue executions entered into the owned fill ledger: the stored texts, the owner's profit, the refusals, and
// the leg order records of protections.
#include "broker/fill_ingestion.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

// The symbol and currencies stay fixed because fees are recognised by comparing them with BTC and
// USDT. Only the contract size varies, as the factor from venue quantity to base units.
InstrumentRules rules_of(const char* contract_size) {
  InstrumentRules rules;
  rules.symbol = "BTCUSDT";
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  rules.contract_size = dec(contract_size);
  return rules;
}

// Order ID and symbol are the same for every fill, so within one exchange, account and market the
// trade ID alone tells executions apart. The timestamp matters where history or sorting is tested.
ExchangeFill make_fill(const char* trade_id, OrderSide side, const char* quantity, const char* price, const char* fee,
                       const char* fee_currency, std::int64_t timestamp = 1000) {
  ExchangeFill fill;
  fill.trade_id = trade_id;
  fill.order_id = "X1";
  fill.symbol = "BTCUSDT";
  fill.fee_currency = fee_currency;
  fill.timestamp = timestamp;
  fill.price = dec(price);
  fill.quantity = dec(quantity);
  fill.fee = dec(fee);
  fill.side = side;
  return fill;
}

// A null instance ID marks a manual order; a name such as "I" gives the fill to that instance,
// whose position is kept apart from the others.
nlohmann::json order_of(const char* operation_id, const char* market, const char* side, const char* action,
                        nlohmann::json instance_id = nullptr) {
  return {{"account_id", "A"}, {"operation_id", operation_id}, {"symbol", "BTCUSDT"}, {"asset_type", market},
          {"side", side},      {"action", action},             {"instance_id", instance_id}};
}

// Enters fills one at a time into the ledger and reads back what was stored, as record and as
// event.
class FillIngestionTest : public BrokerTest {
 protected:
  Status ingest(const nlohmann::json& order, const char* exchange, const InstrumentRules& rules, ExchangeFill fill) {
    return ingest_exchange_fills(*ledger_, order, exchange, rules, std::move(fill));
  }
  // A failed read and a missing record both give null, so neither can pass for a stored fill.
  nlohmann::json stored(const std::string& id) {
    const Result<std::optional<nlohmann::json>> value = get_record(*ledger_, "fills", id);
    return value && *value ? **value : nlohmann::json(nullptr);
  }
  // Reads from the beginning of the event log and counts only fills, leaving events of other kinds
  // out of the number.
  std::size_t fill_events() {
    std::size_t count = 0;
    const nlohmann::json listed = *events_after(*ledger_, 0);
    for (const nlohmann::json& event : listed.at("events")) count += event["kind"] == "fill";
    return count;
  }
};

// Quantities and fees are compared as exact text, trailing zeros included, since the ledger stores
// decimals as strings. A change of scale, such as "50" for "50.000", would fail here.
TEST_F(FillIngestionTest, StoredTextsFollowTheVenueFeeAndMarket) {
  struct Case {
    const char* exchange;
    const char* market;
    OrderSide side;
    const char* contract_size;
    const char* quantity;
    const char* fee;
    const char* fee_currency;
    nlohmann::json expected;  // the keys checked, with their exact stored values
  };
  // In the first case 1 BTC is bought with a fee of 0.001 BTC: 0.999 enters the inventory, and the
  // fee is worth 0.001 * 50000 = 50.000 USDT. In the fourth, 3 contracts of 0.01 give 0.03 BTC,
  // and the fee of 0.00001 BTC becomes 0.50000 USDT. In the last, selling 1 with a fee of 0.001
  // takes 1.001 out of the inventory.
  const Case cases[] = {
      {"binance", "spot", OrderSide::Buy, "1", "1", "0.001", "BTC",
       {{"trade_id", "binance/A/spot/BTCUSDT/t1"}, {"exchange_trade_id", "t1"}, {"quantity", "1"},
        {"base_fee_quantity", "0.001"}, {"inventory_quantity", "0.999"}, {"inventory_delta", "0.999"},
        {"fee", "50.000"}, {"fee_currency", "USDT"}, {"source_fee", "0.001"}, {"source_fee_currency", "BTC"},
        {"price", "50000"}, {"realized_pnl", "0"}, {"pnl_verified", true}, {"action", "open"}, {"side", "buy"},
        {"order_id", "X1"}, {"operation_id", "op"}, {"asset_type", "spot"}, {"instance_id", nullptr},
        {"entry_id", nullptr}, {"timestamp", 1000}}},
      // A charged fee reported negative is stored positive; the venue's own figure stays as reported.
      {"okx", "swap", OrderSide::Buy, "1", "1", "-0.1", "USDT",
       {{"trade_id", "okx/A/swap/BTCUSDT/t2"}, {"fee", "0.1"}, {"source_fee", "-0.1"}, {"fee_currency", "USDT"},
        {"base_fee_quantity", "0"}, {"inventory_quantity", "1"}}},
      // Elsewhere the sign is taken as it comes; a lower-case quote currency is still the quote currency.
      {"bybit", "swap", OrderSide::Buy, "1", "1", "0.02", "usdt", {{"fee", "0.02"}, {"source_fee_currency", "usdt"}}},
      // Contracts become base units; a base fee on futures leaves the inventory whole.
      {"okx", "swap", OrderSide::Buy, "0.01", "3", "-0.00001", "BTC",
       {{"quantity", "0.03"}, {"inventory_quantity", "0.03"}, {"inventory_delta", "0.03"},
        {"base_fee_quantity", "0.00001"}, {"fee", "0.50000"}}},
      // A spot sell pays its base fee on top of what it sells and is always a close.
      {"binance", "spot", OrderSide::Sell, "1", "1", "0.001", "btc",
       {{"inventory_quantity", "1.001"}, {"inventory_delta", "-1.001"}, {"action", "close"}, {"side", "sell"},
        {"realized_pnl", nullptr}, {"pnl_verified", false}}},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The names t1 to t5 follow the table's order and appear in some expected IDs, so a new case
    // belongs at the end.
    const std::string trade = "t" + std::to_string(++n);
    SCOPED_TRACE(trade);
    const ExchangeFill fill = make_fill(trade.c_str(), c.side, c.quantity, "50000", c.fee, c.fee_currency);
    // Every order says "open", including the spot sell, whose record must nevertheless say
    // "close".
    nlohmann::json order = order_of("op", c.market, c.side == OrderSide::Buy ? "buy" : "sell", "open");
    // The key is removed altogether, while the first case expects a stored null: an absent
    // instance ID is recorded like a null one.
    order.erase("instance_id");
    const Status status = ingest(order, c.exchange, rules_of(c.contract_size), fill);
    ASSERT_TRUE(status.ok()) << error_of(status);
    // The record key joins exchange, account, market, symbol and trade ID, so equal trade IDs from
    // two venues or markets do not collide.
    const std::string id = std::string(c.exchange) + "/A/" + c.market + "/BTCUSDT/" + fill.trade_id;
    const nlohmann::json record = stored(id);
    for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(record[key], value) << key;
  }
  EXPECT_EQ(fill_events(), 5u);
  // The event carries the complete stored record, so a reader of the log needs no second look-up.
  EXPECT_EQ(events_after(*ledger_, 0)->at("events").back()["data"], stored("binance/A/spot/BTCUSDT/t5"));
}

TEST_F(FillIngestionTest, ClosingFillsArePricedAgainstTheOwnersPosition) {
  const InstrumentRules rules = rules_of("1");
  // Instance I holds a long of 1 at 100; instance J a short of 1 at 100.
  ASSERT_TRUE(ingest(order_of("o1", "swap", "buy", "open", "I"), "okx", rules,
                     make_fill("a", OrderSide::Buy, "1", "100", "0", "USDT", 1))
                  .ok());
  // A sell with action "open" starts a short, so J's profit later comes from a falling price.
  ASSERT_TRUE(ingest(order_of("o2", "swap", "sell", "open", "J"), "okx", rules,
                     make_fill("b", OrderSide::Sell, "1", "100", "0", "USDT", 1))
                  .ok());
  struct Case {
    nlohmann::json order;
    ExchangeFill fill;
    nlohmann::json pnl;
    bool verified;
  };
  // The basis travels on the order itself and gives a manual close a price to compare with when no
  // manual position covers it.
  nlohmann::json manual_with_basis = order_of("m2", "swap", "sell", "close");
  manual_with_basis["cost_basis"] = "120";
  const Case cases[] = {
      {order_of("c1", "swap", "sell", "close", "I"), make_fill("c", OrderSide::Sell, "0.5", "110", "0", "USDT", 2),
       "5.0", true},
      {order_of("c2", "swap", "buy", "close", "J"), make_fill("d", OrderSide::Buy, "0.5", "90", "0", "USDT", 2), "5.0",
       true},
      // Manual closes: nothing covers them, so the order's cost basis prices them, or nothing does.
      {order_of("m1", "swap", "sell", "close"), make_fill("e", OrderSide::Sell, "1", "110", "0", "USDT", 3), nullptr,
       false},
      {manual_with_basis, make_fill("f", OrderSide::Sell, "2", "110", "0", "USDT", 3), "-20", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill.trade_id);
    const Status status = ingest(c.order, "okx", rules, c.fill);
    ASSERT_TRUE(status.ok()) << error_of(status);
    const nlohmann::json record = stored("okx/A/swap/BTCUSDT/" + c.fill.trade_id);
    EXPECT_EQ(record["realized_pnl"], c.pnl);
    // The flag separates a profit that was worked out from one that is unknown; a null profit goes
    // with false.
    EXPECT_EQ(record["pnl_verified"], c.verified);
  }
}

// One fill is stored beforehand, so the final counts of 1 show both that the refusals added
// nothing and that they left the earlier fill in place.
TEST_F(FillIngestionTest, RefusalsWriteNothing) {
  const InstrumentRules rules = rules_of("1");
  ASSERT_TRUE(ingest(order_of("o1", "swap", "buy", "open", "I"), "okx", rules,
                     make_fill("a", OrderSide::Buy, "0.5", "100", "0", "USDT", 1))
                  .ok());
  // The order is complete apart from the flag, so the flag alone is what keeps its executions out.
  nlohmann::json external = order_of("x", "swap", "buy", "open");
  external["external_cancel_only"] = true;
  nlohmann::json no_account = order_of("x", "swap", "buy", "open");
  no_account.erase("account_id");
  struct Case {
    nlohmann::json order;
    ExchangeFill fill;
    const char* error;
  };
  // ETH is neither the base nor the quote currency, so the fill's price cannot turn that fee into
  // USDT. In n5 the fee of 0.001 BTC equals the 0.001 bought and would leave no inventory;
  // equality is already refused. The last case repeats trade "a" at 101 where 100 is stored, which
  // is a conflict and not a repeat.
  const Case cases[] = {
      {external, make_fill("n1", OrderSide::Buy, "1", "100", "0", "USDT"),
       "external cancellation executions cannot enter the owned ledger"},
      {no_account, make_fill("n2", OrderSide::Buy, "1", "100", "0", "USDT"), "account_id is required"},
      {order_of("x", "futures", "buy", "open"), make_fill("n3", OrderSide::Buy, "1", "100", "0", "USDT"),
       "unsupported market"},
      {order_of("x", "swap", "buy", "open"), make_fill("n4", OrderSide::Buy, "1", "100", "0.01", "ETH"),
       "fee currency cannot be converted at actual fill price"},
      {order_of("x", "spot", "buy", "open"), make_fill("n5", OrderSide::Buy, "0.001", "100", "-0.001", "BTC"),
       "base fee exceeds actual acquired inventory"},
      // The trade ID of a stored execution, another price.
      {order_of("o1", "swap", "buy", "open", "I"), make_fill("a", OrderSide::Buy, "0.5", "101", "0", "USDT", 1),
       "exchange fill identity reused with different content"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(error_of(ingest(c.order, "okx", rules, c.fill)), c.error);
  }
  EXPECT_EQ(list_records(*ledger_, "fills")->size(), 1u);
  EXPECT_EQ(fill_events(), 1u);
  // Listing the fills of the external order is allowed, unlike entering them, and gives an empty
  // list, not an error.
  EXPECT_EQ(error_of(list_order_fills(*ledger_, external)), "ok");
  EXPECT_TRUE(list_order_fills(*ledger_, external)->empty());
}

// A fill is a fact: whatever its owner's history says, it is stored once, and only its profit may stay unknown.
TEST_F(FillIngestionTest, AFillItsOwnersHistoryCannotPriceIsStoredUnpriced) {
  // The three fills below only build the history. They must be accepted themselves, including the
  // manual sell that makes the later replay fail.
  const InstrumentRules rules = rules_of("1");
  // Instance I holds a long of 0.5. By hand: a buy of 0.03 and a sell of 0.03 "opened", which a one-way
  // account nets to nothing but the manual replay refuses as a reversal without a close.
  ASSERT_TRUE(ingest(order_of("o1", "swap", "buy", "open", "I"), "okx", rules,
                     make_fill("a", OrderSide::Buy, "0.5", "100", "0", "USDT", 1))
                  .ok());
  // Orders without an instance form the manual history, so this buy and the sell after it do not
  // touch the 0.5 held by I.
  ASSERT_TRUE(ingest(order_of("m1", "swap", "buy", "open"), "okx", rules,
                     make_fill("m1", OrderSide::Buy, "0.03", "100", "0", "USDT", 1))
                  .ok());
  ASSERT_TRUE(ingest(order_of("m2", "swap", "sell", "open"), "okx", rules,
                     make_fill("m2", OrderSide::Sell, "0.03", "100", "0", "USDT", 2))
                  .ok());
  // A basis that is not a number must not stop the fill from being stored; it only leaves the
  // profit unknown.
  nlohmann::json bad_basis = order_of("m4", "swap", "sell", "close");
  bad_basis["cost_basis"] = "abc";
  struct Case {
    nlohmann::json order;
    ExchangeFill fill;
  };
  const Case cases[] = {
      // Every later manual fill on the symbol, whose history the replay now refuses.
      {order_of("m3", "swap", "buy", "open"), make_fill("m3", OrderSide::Buy, "0.03", "100", "0", "USDT", 3)},
      {bad_basis, make_fill("m4", OrderSide::Sell, "1", "110", "0", "USDT", 4)},
      // An instance's close beyond what it holds, and a closing buy against its long.
      {order_of("c1", "swap", "sell", "close", "I"), make_fill("c1", OrderSide::Sell, "0.6", "110", "0", "USDT", 5)},
      {order_of("c2", "swap", "buy", "close", "I"), make_fill("c2", OrderSide::Buy, "0.1", "110", "0", "USDT", 6)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fill.trade_id);
    // Comparing the message with "ok" puts the refusal's text into the failure output.
    ASSERT_EQ(error_of(ingest(c.order, "okx", rules, c.fill)), "ok");
    const nlohmann::json record = stored("okx/A/swap/BTCUSDT/" + c.fill.trade_id);
    EXPECT_EQ(record["quantity"], c.fill.quantity.to_string());
    EXPECT_EQ(record["operation_id"], c.order["operation_id"]);
    // Null, not "0": an opening fill that can be priced stores "0", so zero would claim a known
    // result. This holds for m3 as well, although it is an opening fill.
    EXPECT_EQ(record["realized_pnl"], nullptr);
    EXPECT_EQ(record["pnl_verified"], false);
    // Entered again, it is recognised.
    ASSERT_EQ(error_of(ingest(c.order, "okx", rules, c.fill)), "ok");
  }
  // Three fills of history and four cases make seven. Each case was entered twice, so a repeat
  // that was stored again would raise the count.
  EXPECT_EQ(list_records(*ledger_, "fills")->size(), 7u);
  EXPECT_EQ(fill_events(), 7u);
}

// A caller may read the same executions from a venue repeatedly, so entering one again has to
// succeed and leave record, event log and order list as they were.
TEST_F(FillIngestionTest, TheSameExecutionEnteredAgainWritesNothing) {
  const InstrumentRules rules = rules_of("1");
  const nlohmann::json order = order_of("o1", "swap", "buy", "open", "I");
  ASSERT_TRUE(ingest(order, "okx", rules, make_fill("a", OrderSide::Buy, "1", "100", "-0.04", "USDT", 5)).ok());
  const nlohmann::json first = stored("okx/A/swap/BTCUSDT/a");
  // The owner's position has changed since; the execution is still the same one.
  ASSERT_TRUE(ingest(order, "okx", rules, make_fill("a", OrderSide::Buy, "1", "100", "-0.04", "USDT", 5)).ok());
  // The whole record is compared, so a profit or position worked out anew on the second entry
  // would show up.
  EXPECT_EQ(stored("okx/A/swap/BTCUSDT/a"), first);
  EXPECT_EQ(fill_events(), 1u);
  EXPECT_EQ(list_order_fills(*ledger_, order)->size(), 1u);
}

// Trade b is entered before a with the same time of 7, so insertion order would give z, b, a. The
// expected z, a, b needs the time first and the trade ID as tie-breaker.
TEST_F(FillIngestionTest, OrderFillsAreTheOperationsOwnInTimeThenTradeOrder) {
  const InstrumentRules rules = rules_of("1");
  const nlohmann::json order = order_of("o1", "swap", "buy", "open");
  const nlohmann::json other = order_of("o2", "swap", "buy", "open");
  ASSERT_TRUE(ingest(order, "okx", rules, make_fill("z", OrderSide::Buy, "1", "100", "0", "USDT", 5)).ok());
  ASSERT_TRUE(ingest(order, "okx", rules, make_fill("b", OrderSide::Buy, "1", "100", "0", "USDT", 7)).ok());
  ASSERT_TRUE(ingest(order, "okx", rules, make_fill("a", OrderSide::Buy, "1", "100", "0", "USDT", 7)).ok());
  // This fill has the earliest time but belongs to o2; it would head the list if fills were
  // selected by account or symbol alone.
  ASSERT_TRUE(ingest(other, "okx", rules, make_fill("c", OrderSide::Buy, "1", "100", "0", "USDT", 1)).ok());
  const Result<std::vector<nlohmann::json>> fills = list_order_fills(*ledger_, order);
  ASSERT_TRUE(fills.ok()) << error_of(fills);
  std::vector<std::string> ids;
  for (const nlohmann::json& fill : *fills) ids.push_back(fill["exchange_trade_id"].get<std::string>());
  EXPECT_EQ(ids, (std::vector<std::string>{"z", "a", "b"}));
  // Without an operation ID the listing is refused, so it cannot fall back to all fills of the
  // account.
  EXPECT_EQ(error_of(list_order_fills(*ledger_, nlohmann::json{{"account_id", "A"}})), "operation_id is required");
}

// The take profit has all its members set while the stop loss lacks order type, exchange ID and
// status. Building both from one protection shows what is copied and what is filled in.
TEST(BuildOrderRecord, EachLegBecomesAnOrderOfItsOwn) {
  const nlohmann::json protection = {{"operation_id", "p1"},
                                     {"account_id", "A"},
                                     {"take_profit_price", "120"},
                                     {"take_profit_order_type", "limit"},
                                     {"take_profit_order_id", "T9"},
                                     {"take_profit_client_order_id", "ct"},
                                     {"take_profit_status", "accepted"},
                                     {"stop_loss_price", "90"},
                                     {"stop_loss_client_order_id", "cs"},
                                     {"status", "active"}};
  // With no order type given, the leg becomes a market order, and its price is null although the
  // stop loss price is 90. The missing leg status also stays null: the protection's own "active"
  // is not handed down.
  const Result<nlohmann::json> stop = build_order_record(protection, "stop_loss");
  ASSERT_TRUE(stop.ok()) << error_of(stop);
  EXPECT_EQ((*stop)["operation_id"], "p1:stop_loss");
  EXPECT_EQ((*stop)["order_type"], "market");
  EXPECT_EQ((*stop)["price"], nullptr);
  EXPECT_EQ((*stop)["exchange_order_id"], nullptr);
  EXPECT_EQ((*stop)["client_order_id"], "cs");
  EXPECT_EQ((*stop)["status"], nullptr);
  // The leg's own ID gets a suffix, so this member is the link back to the protection p1.
  EXPECT_EQ((*stop)["protection_operation_id"], "p1");
  EXPECT_EQ((*stop)["account_id"], "A");

  // A limit leg does have an order price, so 120 is carried over here, and the exchange ID and
  // status come from the take profit's own members.
  const Result<nlohmann::json> take = build_order_record(protection, "take_profit");
  ASSERT_TRUE(take.ok()) << error_of(take);
  EXPECT_EQ((*take)["operation_id"], "p1:take_profit");
  EXPECT_EQ((*take)["order_type"], "limit");
  EXPECT_EQ((*take)["price"], "120");
  EXPECT_EQ((*take)["exchange_order_id"], "T9");
  EXPECT_EQ((*take)["status"], "accepted");

  nlohmann::json market_take = protection;
  // The same leg as a market order loses its price, so the order type decides and not the name of
  // the leg.
  market_take["take_profit_order_type"] = "market";
  EXPECT_EQ((*build_order_record(market_take, "take_profit"))["price"], nullptr);
  // An empty operation ID counts as missing; otherwise the leg would get the ID ":stop_loss",
  // shared by every such protection.
  EXPECT_EQ(error_of(build_order_record(nlohmann::json{{"operation_id", ""}}, "stop_loss")),
            "operation_id is required");
}

}  // namespace
}  // namespace duru::trader::testing
