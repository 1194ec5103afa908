// The placement checks from small tables: one valid order per case, changed in the one field the case is
// about, and the message (or success) expected of it.
#include "exchanges/orders/placement_checks.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace duru::trader {
namespace {

// The parse result is dereferenced without a test, so the text has to be a literal that parses.
// The case tables rely on this to write amounts as plain strings.
Decimal dec(const char* text) { return *Decimal::parse(text); }

// Folds a Status into one string, so a table row can expect either success or an exact error text
// in the same column. Rewording a message in the checks therefore fails the rows that quote it.
std::string outcome(const Status& status) { return status ? "ok" : status.error().to_string(); }

// A Binance futures market buy of 0.002 BTC with the default broker prefix.
OrderRequest binance_futures_buy() {
  // Fields not set here keep their defaults, and the tables lean on that: the order type stays
  // market, and price, trigger, testnet, action and position side start out absent. A changed
  // default would shift many rows at once.
  OrderRequest request;
  request.exchange = Exchange::Binance;
  request.asset_type = AssetType::Futures;
  request.symbol = "BTC/USDT";
  // Keeps the prefix that the Binance client ID check demands. Without it, rows about later fields
  // would risk stopping at the prefix message.
  request.client_order_id = "x-TOLVAR000abc123";
  request.quantity = dec("0.002");
  request.quantity_unit = QuantityUnit::Base;
  return request;
}

// With a contract size of 1, base and venue quantities are the same number. The market-only step,
// minimum and maximum are left unset, so a row that wants one adds it itself.
InstrumentRules binance_btc_rules() {
  InstrumentRules rules;
  // Spelled differently from the request's "BTC/USDT", yet valid orders pass, so the rule checks
  // do not compare the two strings.
  rules.symbol = "BTCUSDT";
  rules.quantity_step = dec("0.001");
  rules.min_quantity = dec("0.001");
  rules.contract_size = dec("1");
  rules.tick_size = dec("0.10");
  rules.max_quantity = dec("1000");
  // An order of 0.002 reaches this minimum exactly at a price of 50000, which the notional test
  // uses as its boundary.
  rules.min_notional = dec("100");
  return rules;
}

struct RequestCase {
  const char* name;
  // Receives a fresh valid request and edits it in place, so a row spells out just its difference
  // from the valid order.
  std::function<void(OrderRequest&)> change;
  const char* expected;
  // The adapter's side of the comparison. Both adapter fields come last and have defaults, so rows
  // for a Binance live adapter can leave them out.
  Exchange adapter_exchange = Exchange::Binance;
  bool adapter_testnet = false;
};

TEST(PlacementChecks, RequestAloneIsCheckedInOrder) {
  const std::vector<RequestCase> cases = {
      {"valid", [](OrderRequest&) {}, "ok"},
      {"absent testnet passes on demo", [](OrderRequest&) {}, "ok", Exchange::Binance, true},
      // The venue is checked first, even when every other field is wrong.
      {"other venue",
       [](OrderRequest& r) {
         // Five faults at once: each of the fields below would be refused if its own check ran
         // first. Getting the venue message shows that the order of the checks holds.
         r.exchange = Exchange::Okx;
         r.testnet = true;
         r.client_order_id.reset();
         r.quantity = dec("-1");
         r.trigger_direction = TriggerDirection::Above;
       },
       "request exchange does not match adapter"},
      {"testnet differs", [](OrderRequest& r) { r.testnet = true; },
       "request testnet does not match adapter environment"},
      {"testnet matches", [](OrderRequest& r) { r.testnet = false; }, "ok"},
      {"auto reverse", [](OrderRequest& r) { r.auto_reverse = 1; },
       "auto reverse must be orchestrated with separate persisted close IDs"},
      {"auto reverse zero", [](OrderRequest& r) { r.auto_reverse = 0; }, "ok"},
      {"no client id", [](OrderRequest& r) { r.client_order_id.reset(); },
       "stable client_order_id required before submission"},
      {"client id without prefix", [](OrderRequest& r) { r.client_order_id = "abc123"; },
       "Binance client ID must retain x-TOLVAR000"},
      {"zero quantity", [](OrderRequest& r) { r.quantity = dec("0.000"); }, "quantity must be positive"},
      {"negative quantity", [](OrderRequest& r) { r.quantity = dec("-0.002"); }, "quantity must be positive"},
      {"market with price", [](OrderRequest& r) { r.price = dec("65000"); }, "price is only valid for limit orders"},
      {"limit without price", [](OrderRequest& r) { r.order_type = OrderType::Limit; }, "limit price required"},
      {"limit with price",
       [](OrderRequest& r) {
         // Type and price have to change together. The type alone gives "limit price required",
         // and the price alone is refused on a market order.
         r.order_type = OrderType::Limit;
         r.price = dec("65000");
       },
       "ok"},
      {"spot trigger",
       [](OrderRequest& r) {
         // The trigger is complete, with price and direction, so the asset type is the sole reason
         // for the refusal.
         r.asset_type = AssetType::Spot;
         r.trigger_price = dec("70000");
         r.trigger_direction = TriggerDirection::Above;
       },
       "spot conditional placement is not supported"},
      {"trigger without direction", [](OrderRequest& r) { r.trigger_price = dec("70000"); },
       "conditional trigger direction required"},
      {"trigger with direction",
       [](OrderRequest& r) {
         r.trigger_price = dec("70000");
         r.trigger_direction = TriggerDirection::Above;
       },
       "ok"},
      {"Bitget trigger",
       [](OrderRequest& r) {
         // The request's venue has to change along with the adapter exchange at the end of this
         // row, or the venue mismatch would be reported first.
         r.exchange = Exchange::Bitget;
         // Has no broker prefix, which a Binance request would be refused for. Here the trigger
         // message is expected instead.
         r.client_order_id = "abc123";
         r.trigger_price = dec("70000");
         r.trigger_direction = TriggerDirection::Below;
       },
       "Bitget UTA generic trigger orders do not support stable client IDs", Exchange::Bitget},
      {"direction without trigger", [](OrderRequest& r) { r.trigger_direction = TriggerDirection::Below; },
       "trigger direction without trigger price"},
  };
  // Default codes, which supply the prefix the client ID rows expect. Changing the default means
  // changing both the sample ID and the quoted message.
  const BrokerCodes codes;
  for (const auto& c : cases) {
    // Built anew on each pass so that one row's edits cannot leak into the next.
    OrderRequest request = binance_futures_buy();
    c.change(request);
    EXPECT_EQ(outcome(check_order_request(c.adapter_exchange, c.adapter_testnet, codes, request)), c.expected)
        << c.name;
  }
}

// 1 BTC at 0.01 BTC per contract becomes 1 / 0.01 = 100 contracts. Comparing the printed text also
// pins the form, "100" and not "100.00".
TEST(PlacementChecks, BaseQuantityIsDividedByContractSize) {
  OrderRequest request = binance_futures_buy();
  request.quantity = dec("1");
  InstrumentRules rules = binance_btc_rules();
  rules.contract_size = dec("0.01");
  EXPECT_EQ(venue_order_quantity(request, rules)->to_string(), "100");
  // A quantity in the venue's own unit, or without a unit, is taken as it is.
  for (auto unit : {std::optional<QuantityUnit>(QuantityUnit::Exchange), std::optional<QuantityUnit>()}) {
    // The contract size is still 0.01 here, so getting 1 back, not 100, proves that no division
    // took place.
    request.quantity_unit = unit;
    EXPECT_EQ(venue_order_quantity(request, rules)->to_string(), "1");
  }
  // A division that leaves the decimal range is an error, not a wrong quantity.
  request.quantity_unit = QuantityUnit::Base;
  // The unit had to return to Base first, because the loop left it empty and an empty unit skips
  // the division. This value is 2^96 - 1, and dividing by 0.001 makes it a thousand times larger.
  request.quantity = dec("79228162514264337593543950335");
  rules.contract_size = dec("0.001");
  EXPECT_FALSE(venue_order_quantity(request, rules).ok());
}

// The quantity is handed to the check directly and does not go through venue_order_quantity. The
// request keeps its own 0.002 whatever the row says, so the limits are tested against the
// argument.
struct RulesCase {
  const char* name;
  std::function<void(OrderRequest&, InstrumentRules&)> change;
  const char* quantity;  // venue quantity
  const char* expected;
};

TEST(PlacementChecks, QuantityAndPricesAgainstTheRules) {
  // Static so that the captureless lambdas in the table can call it; a local with automatic
  // storage would need capturing.
  static const auto limit_at = [](const char* price) {
    // Captures just the pointer, which stays valid inside the stored function because the callers
    // pass string literals.
    return [price](OrderRequest& r, InstrumentRules&) {
      r.order_type = OrderType::Limit;
      r.price = dec(price);
    };
  };
  // Market orders must meet the plain limits and the market ones, while limit orders meet just the
  // plain ones. For example, 0.0015 is three market steps of 0.0005 but 1.5 plain steps of 0.001,
  // so the market order is refused.
  const std::vector<RulesCase> cases = {
      {"on step", [](OrderRequest&, InstrumentRules&) {}, "0.002", "ok"},
      {"zero remainder at a larger scale", [](OrderRequest&, InstrumentRules&) {}, "0.0020", "ok"},
      {"off step", [](OrderRequest&, InstrumentRules&) {}, "0.0015", "quantity is not an exact multiple of instrument step"},
      {"market step applies to market orders",
       [](OrderRequest&, InstrumentRules& rules) { rules.market_quantity_step = dec("0.01"); }, "0.002",
       "quantity is not an exact multiple of instrument step"},
      {"market step ignored by limit orders",
       [](OrderRequest& r, InstrumentRules& rules) {
         // As a market order, 0.002 would fail the 0.01 step set below. As a limit order it needs
         // the plain step of 0.001, and it is two of those.
         limit_at("65000")(r, rules);
         rules.market_quantity_step = dec("0.01");
       },
       "0.002", "ok"},
      {"market order also needs the plain step",
       [](OrderRequest&, InstrumentRules& rules) { rules.market_quantity_step = dec("0.0005"); }, "0.0015",
       "quantity is not an exact multiple of instrument step"},
      {"below minimum", [](OrderRequest&, InstrumentRules& rules) { rules.min_quantity = dec("0.003"); }, "0.002",
       "quantity below instrument minimum"},
      {"at minimum", [](OrderRequest&, InstrumentRules& rules) { rules.min_quantity = dec("0.002"); }, "0.002", "ok"},
      {"smaller market minimum leaves the plain minimum",
       [](OrderRequest&, InstrumentRules& rules) {
         // The stricter minimum wins: 0.002 clears the market minimum of 0.001 but not the plain
         // 0.003.
         rules.min_quantity = dec("0.003");
         rules.market_min_quantity = dec("0.001");
       },
       "0.002", "quantity below instrument minimum"},
      {"larger market minimum applies to market orders",
       [](OrderRequest&, InstrumentRules& rules) { rules.market_min_quantity = dec("0.005"); }, "0.002",
       "quantity below instrument minimum"},
      {"market minimum ignored by limit orders",
       [](OrderRequest& r, InstrumentRules& rules) {
         // The price sits on the tick, so nothing but the quantity minimum could refuse this
         // order. The 0.005 below would stop a market order of 0.002.
         limit_at("65000")(r, rules);
         rules.market_min_quantity = dec("0.005");
       },
       "0.002", "ok"},
      {"above maximum", [](OrderRequest&, InstrumentRules&) {}, "1000.001", "quantity above instrument maximum"},
      {"at maximum", [](OrderRequest&, InstrumentRules&) {}, "1000", "ok"},
      {"no maximum", [](OrderRequest&, InstrumentRules& rules) { rules.max_quantity.reset(); }, "5000", "ok"},
      {"above market maximum",
       [](OrderRequest&, InstrumentRules& rules) { rules.market_max_quantity = dec("120"); }, "120.001",
       "quantity above market maximum"},
      {"market maximum ignored by limit orders",
       [](OrderRequest& r, InstrumentRules& rules) {
         limit_at("65000")(r, rules);
         // 120.001 lies above this but well under the plain maximum of 1000, and it is a whole
         // number of steps, so the row isolates the market maximum.
         rules.market_max_quantity = dec("120");
       },
       "120.001", "ok"},
      {"limit still bound by the instrument maximum",
       [](OrderRequest& r, InstrumentRules& rules) {
         limit_at("65000")(r, rules);
         // A market maximum above the plain one does not raise it: 1000.001 is under 2000 but
         // still over 1000.
         rules.market_max_quantity = dec("2000");
       },
       "1000.001", "quantity above instrument maximum"},
      {"price on tick", limit_at("65000.30"), "0.002", "ok"},
      {"price off tick", limit_at("65000.05"), "0.002", "price is not an exact positive instrument tick"},
      {"zero price", limit_at("0"), "0.002", "price is not an exact positive instrument tick"},
      {"trigger off tick",
       [](OrderRequest& r, InstrumentRules&) {
         // The order stays a market order with no limit price, so this shows the trigger price is
         // held to the tick by itself. 70000.01 / 0.10 is 700000.1 ticks.
         r.trigger_price = dec("70000.01");
         r.trigger_direction = TriggerDirection::Above;
       },
       "0.002", "price is not an exact positive instrument tick"},
      {"trigger on tick",
       [](OrderRequest& r, InstrumentRules&) {
         // 700001 whole ticks. It is written with fewer decimals than the tick size of 0.10, which
         // must not matter.
         r.trigger_price = dec("70000.1");
         r.trigger_direction = TriggerDirection::Above;
       },
       "0.002", "ok"},
  };
  for (const auto& c : cases) {
    OrderRequest request = binance_futures_buy();
    // The rules are rebuilt for each row as well, since many rows edit them.
    InstrumentRules rules = binance_btc_rules();
    c.change(request, rules);
    EXPECT_EQ(outcome(check_order_against_rules(request, rules, dec(c.quantity))), c.expected) << c.name;
  }
}

TEST(PlacementChecks, MinimumNotional) {
  InstrumentRules rules = binance_btc_rules();
  EXPECT_EQ(outcome(check_min_notional_rule(rules)), "ok");
  // 0.001 × 65000 = 65, short of the minimum of 100. Doubling the quantity gives 130 and passes.
  EXPECT_EQ(outcome(check_min_notional(rules, dec("0.001"), dec("65000"))), "quantity below minimum notional");
  EXPECT_EQ(outcome(check_min_notional(rules, dec("0.002"), dec("65000"))), "ok");
  EXPECT_EQ(outcome(check_min_notional(rules, dec("0.002"), dec("50000"))), "ok");  // equal passes
  // The contract size counts: 100 contracts of 0.01 at 65000 are worth 65000.
  rules.contract_size = dec("0.01");
  rules.min_notional = dec("65000");
  EXPECT_EQ(outcome(check_min_notional(rules, dec("100"), dec("65000"))), "ok");
  // One contract fewer gives 99 × 0.01 × 65000 = 64350, just under the 65000 minimum.
  EXPECT_EQ(outcome(check_min_notional(rules, dec("99"), dec("65000"))), "quantity below minimum notional");
  // A zero venue minimum refuses every order; no minimum checks nothing.
  rules.min_notional = dec("0");
  // The refusal comes from the check on the rule itself, which needs neither quantity nor price.
  EXPECT_EQ(outcome(check_min_notional_rule(rules)), "invalid instrument min notional");
  rules.min_notional.reset();
  EXPECT_EQ(outcome(check_min_notional_rule(rules)), "ok");
  // This order is worth 0.000001, so it passes because the minimum is absent and not because of
  // its size.
  EXPECT_EQ(outcome(check_min_notional(rules, dec("0.000001"), dec("1"))), "ok");
  // A product outside the decimal range is an error, not a pass.
  rules.min_notional = dec("1");
  // Back to 1 from 0.01, which would otherwise scale the huge product below down to a tenth of the
  // quantity.
  rules.contract_size = dec("1");
  EXPECT_FALSE(check_min_notional(rules, dec("79228162514264337593543950335"), dec("10")).ok());
}

TEST(PlacementChecks, ReferencePriceIsPriceThenTrigger) {
  OrderRequest request = binance_futures_buy();
  EXPECT_FALSE(request_reference_price(request).has_value());  // the ticker must be read
  // The same request is filled in step by step, so the order matters: the trigger price is set
  // first, and the limit price added later has to take over from it.
  request.trigger_price = dec("70000");
  EXPECT_EQ(request_reference_price(request)->to_string(), "70000");
  request.price = dec("69000.5");
  EXPECT_EQ(request_reference_price(request)->to_string(), "69000.5");
}

// The mode is an argument of its own. The spot rows keep the futures request and are treated as
// spot purely through PositionMode::NotApplicable.
struct SideCase {
  const char* name;
  Exchange exchange;
  PositionMode mode;
  std::function<void(OrderRequest&)> change;
  const char* expected;
};

TEST(PlacementChecks, PositionSideAgainstTheMode) {
  const auto hedge = [](PositionSide position, OrderSide side, std::optional<OrderAction> action) {
    // Copies the three arguments, because the returned function runs long after this call has
    // ended and references to them would dangle.
    return [=](OrderRequest& r) {
      r.position_side = position;
      r.side = side;
      r.action = action;
    };
  };
  using enum PositionSide;
  using enum OrderSide;
  // Opening buys a long and sells a short, and closing does the reverse. An absent action with a
  // long buy passes just as an open would. The Gate row uses that same valid combination, so its
  // refusal depends on the exchange alone.
  const std::vector<SideCase> cases = {
      {"hedge without side", Exchange::Binance, PositionMode::Hedge, [](OrderRequest&) {},
       "hedge mode requires explicit position_side"},
      {"hedge with both", Exchange::Binance, PositionMode::Hedge, hedge(Both, Buy, {}),
       "hedge mode cannot use both/net position side"},
      {"open long buys", Exchange::Binance, PositionMode::Hedge, hedge(Long, Buy, {}), "ok"},
      {"open long sells", Exchange::Binance, PositionMode::Hedge, hedge(Long, Sell, OrderAction::Open),
       "side/action contradict position side"},
      {"open short sells", Exchange::Binance, PositionMode::Hedge, hedge(Short, Sell, OrderAction::Open), "ok"},
      {"close long sells", Exchange::Binance, PositionMode::Hedge, hedge(Long, Sell, OrderAction::Close), "ok"},
      {"close long buys", Exchange::Binance, PositionMode::Hedge, hedge(Long, Buy, OrderAction::Close),
       "side/action contradict position side"},
      {"close short buys", Exchange::Okx, PositionMode::Hedge, hedge(Short, Buy, OrderAction::Close), "ok"},
      {"close short sells", Exchange::Okx, PositionMode::Hedge, hedge(Short, Sell, OrderAction::Close),
       "side/action contradict position side"},
      {"Gate hedge", Exchange::Gate, PositionMode::Hedge, hedge(Long, Buy, {}),
       "Gate hedge close/open transport has not been verified; use one-way mode"},
      {"spot plain", Exchange::Binance, PositionMode::NotApplicable, [](OrderRequest&) {}, "ok"},
      {"spot with side", Exchange::Binance, PositionMode::NotApplicable, [](OrderRequest& r) { r.position_side = Both; },
       "spot has no position side"},
      {"spot with leverage", Exchange::Binance, PositionMode::NotApplicable, [](OrderRequest& r) { r.leverage = 2; },
       "spot margin/leverage unsupported"},
      {"spot with margin", Exchange::Binance, PositionMode::NotApplicable,
       [](OrderRequest& r) { r.margin_mode = MarginMode::Cross; }, "spot margin/leverage unsupported"},
      {"one-way without side", Exchange::Bybit, PositionMode::OneWay, [](OrderRequest&) {}, "ok"},
      {"one-way with both", Exchange::Bybit, PositionMode::OneWay, [](OrderRequest& r) { r.position_side = Both; },
       "ok"},
      {"one-way with long", Exchange::Bybit, PositionMode::OneWay, [](OrderRequest& r) { r.position_side = Long; },
       "one-way mode requires net/both position side"},
      {"one-way ignores leverage", Exchange::Gate, PositionMode::OneWay, [](OrderRequest& r) { r.leverage = 5; },
       "ok"},
  };
  for (const auto& c : cases) {
    OrderRequest request = binance_futures_buy();
    c.change(request);
    // The exchange comes from the row, while the request still says Binance. The Gate refusal
    // therefore follows the argument and not the request's own field.
    EXPECT_EQ(outcome(check_position_side(c.exchange, request, c.mode)), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace duru::trader
