// Pre-trade validation: the offline account's fixed rules and paper state, and exchange accounts (one-way,
// hedge, Gate.io, spot) against the scripted venue; every refusal in the order of the checks.
#include "broker/order_validation.hpp"

#include "broker/instrument_rules_document.hpp"
#include "broker/validation_lookups.hpp"
#include "broker_test_support.hpp"
#include "ledger/records.hpp"

namespace duru::trader::testing {
namespace {

using nlohmann::json;

// The request is taken by value, so the caller's base request stays unchanged from case to case.
// The merge replaces members named in the patch and deletes those the patch sets to null, which is
// how a case leaves a member out: {"symbol", nullptr} gives a request with no symbol at all.
json patched(json request, const json& patch) {
  request.merge_patch(patch);
  return request;
}

// One table row. The expected text is the full refusal, compared exactly, or "ok" when the request
// must pass.
struct Case {
  json request;
  const char* expected;
};

class OrderValidation : public BrokerTest {
 protected:
  // Serialises the whole result, so one string comparison covers each member and also catches
  // extra ones. Object keys come out sorted, so the order in which the expected object is written
  // does not matter.
  std::string validate(json request) {
    const Result<json> result = validate_order_request(context(), request);
    return result ? result->dump() : result.error().to_string();
  }
  // Shrinks a passing result to "ok" so that a table can hold passes and refusals in one column.
  // Tests that care about the figures call validate_order_request themselves.
  std::string message(json request) {
    const Result<json> result = validate_order_request(context(), request);
    return result ? "ok" : result.error().to_string();
  }
  // The return type must stay void because a fatal gtest assertion returns from the enclosing
  // function. A failed write therefore leaves only this helper, and the test body goes on with the
  // failure recorded.
  void put(const std::string& kind, const std::string& id, const json& value) {
    ASSERT_TRUE(put_record(*ledger_, kind, id, value).ok());
  }
};

TEST_F(OrderValidation, OfflineRulesDocument) {
  const std::string id = add_account("okx", "offline");
  const Result<json> rules = load_instrument_rules(context(), id, "BTCUSDT", AssetType::Futures);
  ASSERT_TRUE(rules.ok()) << error_of(rules);
  EXPECT_EQ(rules->dump(),
            R"({"base_currency":"BTC","contract_size":"1","environment":"offline","min_notional":"1",)"
            R"("min_quantity":"0.001","quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT",)"
            R"("tick_size":"0.01","verified":true})");
  // Offline rules are fixed, so loading them must not open a venue connection.
  EXPECT_TRUE(venue_->opened.empty());
}

// The venue states quantities in contracts, while the document states them in the base currency,
// so each quantity figure is multiplied by the contract size. The product keeps its decimal
// places, which the string comparisons rely on.
TEST_F(OrderValidation, ExchangeRulesInBaseUnits) {
  const std::string id = add_account("okx", "live");
  InstrumentRules rules;
  rules.symbol = "BTC-USDT-SWAP";
  rules.base_currency = "BTC";
  rules.quote_currency = "USDT";
  // With 0.01 BTC per contract, a step of 1 becomes 0.01, a minimum of 2 becomes 0.02, and a
  // market maximum of 300 becomes 3.00.
  rules.contract_size = dec("0.01");
  rules.quantity_step = dec("1");
  rules.min_quantity = dec("2");
  rules.tick_size = dec("0.1");
  rules.market_max_quantity = dec("300");
  venue_->rules = rules;
  const Result<json> doc = load_instrument_rules(context(), id, "BTCUSDT", AssetType::Futures);
  ASSERT_TRUE(doc.ok()) << error_of(doc);
  EXPECT_EQ(doc->at("quantity_step"), "0.01");
  EXPECT_EQ(doc->at("min_quantity"), "0.02");
  EXPECT_EQ(doc->at("market_max_quantity"), "3.00");
  // Limits the venue does not give stay in the document as null, so that "no limit known" cannot
  // be mistaken for a limit of zero.
  EXPECT_TRUE(doc->at("max_quantity").is_null());
  EXPECT_TRUE(doc->at("min_notional").is_null());
  EXPECT_EQ(doc->at("native_symbol"), "BTC-USDT-SWAP");
  EXPECT_EQ(venue_->calls, std::vector<std::string>{"get_instrument_rules BTCUSDT futures"});
  // A zero contract size would turn each converted quantity into zero, so the whole specification
  // is refused. The changed rules have to be assigned to the venue again before each load.
  rules.contract_size = dec("0");
  venue_->rules = rules;
  EXPECT_EQ(error_of(load_instrument_rules(context(), id, "BTCUSDT", AssetType::Futures)),
            "invalid exchange instrument specifications");
  // Here 10^20 times the maximum of 10^10 gives 10^30, more than the decimal type holds. The load
  // must return that as an error, not a wrapped or rounded maximum.
  rules.contract_size = dec("100000000000000000000");
  rules.max_quantity = dec("10000000000");
  venue_->rules = rules;
  EXPECT_EQ(error_of(load_instrument_rules(context(), id, "BTCUSDT", AssetType::Futures)), "decimal overflow");
}

TEST_F(OrderValidation, OfflineMessagesInCheckOrder) {
  const std::string id = add_account("okx", "offline");
  const std::string off = add_account("okx", "offline", false);
  // A valid market buy from which the cases depart. The symbol is deliberately in lower case with
  // a dash, because validation normalises it to BTCUSDT. At the price of 100, the quantity 0.010
  // has a notional of 1.000, exactly the minimum.
  const json buy = {{"account_id", id}, {"symbol", "btc-usdt"}, {"side", "buy"}, {"quantity", "0.010"}};
  const auto with = [&](const json& patch) { return patched(buy, patch); };
  // A member set to null (a merge patch would remove it).
  const auto with_null = [&](const char* key) {
    json request = buy;
    request[key] = nullptr;
    return request;
  };
  // Most rows break one thing, so the text shows which check answered. Types matter as much as
  // values: auto_reverse passes as integer 0 but not as false or 0.0, and leverage 1.0 is refused
  // although 1 passes. A null order_type counts as left out, while a null asset_type is an error.
  // Quantity 0.001 meets step and minimum but is worth only 0.1, below the notional minimum of 1.
  // In the last row the quantity times 110 is about 8.7 × 10^28, so the notional overflows.
  const std::vector<Case> cases = {
      {with({{"account_id", ""}}), "account_id is required"},
      {with({{"account_id", off}}), "account disabled"},
      {with({{"symbol", nullptr}}), "symbol is required"},
      {with({{"symbol", "BTCUSDC"}}), "only USDT instruments supported"},
      {with({{"asset_type", "futures"}}), "unsupported market"},
      {with_null("asset_type"), "asset_type must be a string"},
      {with({{"asset_type", 1}}), "asset_type must be a string"},
      {with({{"quantity", 1}}), "quantity must be a decimal string"},
      {with({{"quantity", "0"}}), "quantity must be positive"},
      {with({{"order_type", "stop"}}), "unsupported order type"},
      {with({{"order_type", 1}}), "order_type must be a string"},
      {with_null("order_type"), "ok"},
      {with({{"side", "Buy"}}), "unsupported side"},
      {with({{"action", "reduce"}}), "unsupported order action"},
      {with({{"trigger_price", "5"}}), "use quantity-bound protection API for conditional orders"},
      {with({{"auto_reverse", false}}), "reverse requires separately reconciled close/open intents"},
      {with({{"auto_reverse", 0.0}}), "reverse requires separately reconciled close/open intents"},
      {with({{"auto_reverse", 0}}), "ok"},
      {with({{"price", "100"}}), "market orders cannot carry a limit price"},
      {with({{"quantity", "0.0015"}}), "quantity violates exchange step or minimum"},
      {with({{"quantity", "0.0005"}}), "quantity violates exchange step or minimum"},
      {with({{"order_type", "limit"}}), "price must be a decimal string"},
      {with({{"order_type", "limit"}, {"price", "0"}}), "valid market price required"},
      {with({{"order_type", "limit"}, {"price", "100.005"}}), "price violates exchange tick"},
      {with({{"quantity", "0.001"}}), "order below minimum notional"},
      {with({{"quantity", "0.01"}, {"order_type", "limit"}, {"price", "100"}}), "ok"},  // notional 1.00: the minimum
      {with({{"action", "close"}, {"side", "sell"}}), "close side disagrees with actual position"},
      {with({{"leverage", 2}}), "offline fixture supports unlevered exposure only"},
      {with({{"leverage", "5"}}), "leverage must be a non-negative integer"},
      {with({{"leverage", 1.0}}), "leverage must be a non-negative integer"},
      {with({{"leverage", -3}}), "leverage must be a non-negative integer"},
      {with({{"leverage", 0}}), "offline fixture supports unlevered exposure only"},
      {with({{"margin_mode", 5}}), "requested margin mode not verified"},
      {with({{"margin_mode", "cross"}}), "ok"},
      {with({{"asset_type", "spot"}, {"margin_mode", "cross"}}), "spot margin, shorts and leverage are unsupported"},
      {with({{"asset_type", "spot"}, {"leverage", 3}}), "spot margin, shorts and leverage are unsupported"},
      {with({{"asset_type", "spot"}, {"action", "close"}}), "spot close must sell available inventory"},
      {with({{"asset_type", "spot"}, {"side", "sell"}}), "spot sell exceeds verified available base inventory"},
      {with({{"instance_id", "i1"}, {"action", "close"}, {"side", "sell"}}),
       "close side disagrees with actual position"},
      {with({{"quantity", "792281625142643375935439503"}, {"order_type", "limit"}, {"price", "110"}}),
       "decimal overflow"},
  };
  // The check is non-fatal and prints the request, so one run reports each failing row.
  for (const Case& c : cases) EXPECT_EQ(message(c.request), c.expected) << c.request;

  // The result carries the leverage the order is checked with: 1 when it is left out.
  for (const json& leverage : {json(1), json(nullptr)}) {
    // The null in the second round removes leverage from the request, which makes it the left-out
    // case. Comparing the dumped text also proves that the result holds an integer, since "1.0" or
    // a quoted 1 would differ.
    const Result<json> checked = validate_order_request(context(), with({{"leverage", leverage}}));
    ASSERT_TRUE(checked.ok()) << error_of(checked);
    EXPECT_EQ(checked->at("leverage").dump(), "1") << leverage;
  }

  // Pins the full result for a request that gives no price: the price used, 100, is reported back,
  // and the notional 0.010 × 100 keeps its three decimals as 1.000. Members that do not apply are
  // present as null, not missing.
  EXPECT_EQ(validate(buy),
            json({{"cost_basis", nullptr}, {"leverage", 1}, {"margin_mode", nullptr}, {"notional", "1.000"},
                  {"position_side", nullptr}, {"price", "100"}, {"quantity", "0.010"},
                  {"rules", *load_instrument_rules(context(), id, "BTCUSDT", AssetType::Futures)},
                  {"symbol", "BTCUSDT"}})
                .dump());
}

TEST_F(OrderValidation, OfflinePaperStateBalanceAndInstanceInventory) {
  const std::string id = add_account("okx", "offline");
  // The wallet is sized for the limit-buy rows: 0.5 × 101 is exactly 50.5 and passes, while 0.5 ×
  // 101.01 is 50.505 and is refused.
  put("paper_wallet", id, {{"available", "50.5"}, {"total", "50.5"}, {"currency", "USDT"}});
  // The record id joins account, asset type and symbol, so swap and spot holdings of one account
  // are separate records.
  put("paper_positions", id + "/swap/BTCUSDT",
      {{"account_id", id}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"}, {"quantity", "1"}, {"avg_price", "90"},
       {"mark_price", "101"}});
  put("paper_positions", id + "/spot/ETHUSDT",
      {{"account_id", id}, {"asset_type", "spot"}, {"symbol", "ETHUSDT"}, {"quantity", "2"}, {"avg_price", "5"},
       {"mark_price", "100"}});
  // Only instance i1 has a fill: 0.4 bought at 95. The account position above is 1 at 90, so the
  // instance's share and cost differ from the account's, and a test can tell which of the two was
  // used.
  put("fills", "f1", {{"trade_id", "f1"}, {"account_id", id}, {"asset_type", "swap"}, {"symbol", "BTCUSDT"},
                      {"instance_id", "i1"}, {"side", "buy"}, {"action", "open"}, {"quantity", "0.4"},
                      {"price", "95"}, {"timestamp", 1}});
  const json base = {{"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"}, {"order_type", "limit"}};
  const auto with = [&](const json& patch) { return patched(base, patch); };
  // Closes are measured against the account position, and against the instance's own fills when an
  // instance_id is given. Closing 0.5 for i1 fails although the account holds 1, because i1 bought
  // only 0.4. Instance i2 has no fills, so it has no side to close. The close at 1000 passes with
  // 50.5 in the wallet, since closing needs no free cash.
  const std::vector<Case> cases = {
      {with({{"quantity", "0.5"}, {"price", "101"}}), "ok"},  // notional 50.5 equals the cash
      {with({{"quantity", "0.5"}, {"price", "101.01"}}), "insufficient available balance"},
      {with({{"quantity", "0.5"}, {"side", "sell"}, {"price", "10"}}), "ok"},  // opening a short is swap-only fine
      {with({{"quantity", "1.001"}, {"side", "sell"}, {"action", "close"}, {"price", "10"}}),
       "close exceeds actual position"},
      {with({{"quantity", "1"}, {"side", "sell"}, {"action", "close"}, {"price", "1000"}}), "ok"},  // no balance check
      {with({{"quantity", "0.5"}, {"side", "sell"}, {"action", "close"}, {"price", "10"}, {"instance_id", "i1"}}),
       "close exceeds this instance inventory"},
      {with({{"quantity", "0.4"}, {"side", "sell"}, {"action", "close"}, {"price", "10"}, {"instance_id", "i2"}}),
       "close side disagrees with instance inventory"},
      {with({{"symbol", "ETHUSDT"}, {"asset_type", "spot"}, {"quantity", "2"}, {"side", "sell"}, {"price", "10"}}),
       "ok"},
      {with({{"symbol", "ETHUSDT"}, {"asset_type", "spot"}, {"quantity", "2.001"}, {"side", "sell"},
             {"price", "10"}}),
       "spot sell exceeds verified available base inventory"},
  };
  for (const Case& c : cases) EXPECT_EQ(message(c.request), c.expected) << c.request;

  // Without an instance_id the cost basis is the account position's average price, 90.
  const Result<json> paper_close =
      validate_order_request(context(), with({{"quantity", "1"}, {"side", "sell"}, {"action", "close"}, {"price", "10"}}));
  ASSERT_TRUE(paper_close.ok());
  EXPECT_EQ(paper_close->at("cost_basis"), "90");
  // With an instance_id the cost basis comes from that instance's fills, 95, and not from the
  // account's 90. Closing the whole 0.4 is allowed.
  const Result<json> owned_close = validate_order_request(
      context(), with({{"quantity", "0.4"}, {"side", "sell"}, {"action", "close"}, {"price", "10"}, {"instance_id", "i1"}}));
  ASSERT_TRUE(owned_close.ok()) << error_of(owned_close);
  EXPECT_EQ(owned_close->at("cost_basis"), "95");
}

class ExchangeValidation : public OrderValidation {
 protected:
  // The limits that the tables below probe are set here: at most 10 per order, 1000 USDT in each
  // of futures and spot, 0.5 BTC in spot, and an isolated long of 2 entered at 80. Changing one of
  // them changes which check answers in several rows.
  void SetUp() override {
    OrderValidation::SetUp();
    InstrumentRules rules = btc_instrument_rules("BTCUSDT");
    rules.max_quantity = dec("10");
    venue_->rules = rules;
    AccountBalances balances;
    balances.futures = {ExchangeBalance{"USDT", dec("1000"), dec("0"), dec("1000")}};
    balances.spot = {ExchangeBalance{"USDT", dec("1000"), dec("0"), dec("1000")},
                     ExchangeBalance{"BTC", dec("0.5"), dec("0"), dec("0.5")}};
    venue_->balances = balances;
    ExchangePosition long_position;
    // The position uses the venue's own symbol while orders say BTCUSDT, so the closing cases also
    // depend on both being normalised before they are matched.
    long_position.symbol = "BTC-USDT-SWAP";
    long_position.side = "long";
    long_position.size = dec("2");
    long_position.entry_price = dec("80");
    long_position.margin_mode = "isolated";
    venue_->positions = AccountPositions{"OKX", {long_position}};
  }
  // The base is an opening limit buy of 1 at 100, a notional of 100 against 1000 available. The
  // patch follows the merge rules of patched, so a null price takes the price out.
  json order(const std::string& id, json patch) {
    return patched({{"account_id", id}, {"symbol", "BTCUSDT"}, {"side", "buy"}, {"order_type", "limit"},
                    {"price", "100"}, {"quantity", "1"}},
                   patch);
  }
};

TEST_F(ExchangeValidation, OneWayHedgeGateAndSpotAccounts) {
  const std::string okx = add_account("okx", "live");
  const std::string gate = add_account("gate", "live");
  const std::string bitget = add_account("bitget", "demo");
  // Adds the account and the position mode to a row, because the mode is read from the venue and
  // is not part of the request.
  struct ExchangeCase {
    std::string id;
    PositionMode mode;
    json patch;
    const char* expected;
  };
  const json close_long = {{"side", "sell"}, {"action", "close"}};
  // Some rows fix the order of checks. Quantity 10.001 at 100 also costs more than 1000 USDT, yet
  // the maximum is reported first; 11 at price 1 shows the maximum refusing an order that is
  // affordable. Quantity 10 at 100.1 costs 1001 and fails on balance alone. In hedge mode a sell
  // fits "short" when opening and "long" when closing. A one-way closing buy finds nothing, since
  // the only position is long.
  const std::vector<ExchangeCase> cases = {
      {okx, PositionMode::OneWay, json::object(), "ok"},
      {okx, PositionMode::OneWay, {{"position_side", "net"}}, "ok"},
      {okx, PositionMode::OneWay, {{"position_side", "long"}}, "one-way account requires both/net position side"},
      {okx, PositionMode::NotApplicable, json::object(), "swap holding mode not verified"},
      {okx, PositionMode::OneWay, {{"quantity", "10.001"}}, "quantity exceeds exchange maximum"},
      {okx, PositionMode::OneWay, {{"quantity", "11"}, {"price", "1"}}, "quantity exceeds exchange maximum"},
      {okx, PositionMode::OneWay, {{"price", "100.05"}}, "price violates exchange tick"},
      {okx, PositionMode::OneWay, {{"quantity", "10"}, {"price", "100.1"}}, "insufficient available balance"},
      {okx, PositionMode::OneWay, {{"leverage", 126}}, "invalid leverage"},
      {okx, PositionMode::OneWay, {{"leverage", 10}},
       "requested leverage differs from verified exchange configuration; no leverage changes are performed"},
      {okx, PositionMode::OneWay, {{"margin_mode", "cross"}}, "requested margin mode not verified"},
      {okx, PositionMode::OneWay, {{"margin_mode", "isolated"}}, "ok"},
      {okx, PositionMode::OneWay, {{"margin_mode", 3}}, "requested margin mode not verified"},
      {okx, PositionMode::OneWay, {{"side", "sell"}, {"action", "close"}, {"quantity", "2.001"}},
       "close exceeds selected actual position"},
      {okx, PositionMode::OneWay, {{"side", "buy"}, {"action", "close"}},
       "selected close position is absent or ambiguous"},
      // An opening sell against the long would net it away, as the paper account refuses when it fills.
      {okx, PositionMode::OneWay, {{"side", "sell"}}, "reverse requires closing existing position first"},
      {okx, PositionMode::OneWay, {{"side", "sell"}, {"position_side", "net"}},
       "reverse requires closing existing position first"},
      {okx, PositionMode::Hedge, {{"side", "sell"}, {"position_side", "short"}}, "ok"},
      {okx, PositionMode::Hedge, {{"side", "sell"}, {"position_side", "long"}},
       "position side contradicts order side/action"},
      {okx, PositionMode::Hedge, {{"side", "sell"}, {"action", "close"}, {"position_side", "long"}}, "ok"},
      {gate, PositionMode::Hedge, {{"position_side", "long"}},
       "Gate hedge order mapping is not verified; account mode will not be changed"},
      {okx, PositionMode::OneWay, {{"asset_type", "spot"}, {"side", "sell"}, {"quantity", "0.5"}}, "ok"},
      {okx, PositionMode::OneWay, {{"asset_type", "spot"}, {"side", "sell"}, {"quantity", "0.501"}},
       "spot sell exceeds verified available base inventory"},
      {okx, PositionMode::OneWay, {{"asset_type", "spot"}, {"position_side", "long"}},
       "spot margin, shorts and leverage are unsupported"},
      {bitget, PositionMode::OneWay, {{"asset_type", "spot"}}, "ok"},  // a limit buy is fine
  };
  for (const ExchangeCase& c : cases) {
    // The scripted venue is shared by the rows, so the mode must be set before each one.
    venue_->position_mode = c.mode;
    EXPECT_EQ(message(order(c.id, c.patch)), c.expected) << c.patch;
  }

  venue_->position_mode = PositionMode::OneWay;
  // The table has already filled the call list. Without clearing it, the exact comparison below
  // would fail.
  venue_->calls.clear();
  const Result<json> closing = validate_order_request(context(), order(okx, close_long));
  ASSERT_TRUE(closing.ok()) << error_of(closing);
  // The cost basis is the position's entry price of 80, not the order's limit of 100. The margin
  // mode is taken from the position, and a one-way account reports "both", although the request
  // names neither.
  EXPECT_EQ(closing->at("cost_basis"), "80");
  EXPECT_EQ(closing->at("margin_mode"), "isolated");
  EXPECT_EQ(closing->at("position_side"), "both");
  // A close reads no leverage configuration and never writes.
  EXPECT_EQ(venue_->calls,
            (std::vector<std::string>{"get_instrument_rules BTCUSDT futures", "get_balances_for futures",
                                      "get_positions", "get_open_orders BTCUSDT futures",
                                      "get_protection_orders BTCUSDT futures",
                                      "get_trade_history BTCUSDT futures 100", "get_position_mode BTCUSDT futures"}));

  // No balance row is a different case from a balance that is too small: it is refused as not
  // verified and not treated as zero. A futures buy looks for the USDT row, a spot sell for the
  // base currency row.
  venue_->balances = AccountBalances{};
  EXPECT_EQ(message(order(okx, json::object())), "USDT available balance not verified");
  EXPECT_EQ(message(order(okx, {{"asset_type", "spot"}, {"side", "sell"}})), "available base balance not verified");
  // The balances are still empty here, yet the answer is the state error. A failed history read
  // therefore stops validation before balances are judged, and its own text "down" is not passed
  // on.
  venue_->trade_history = EngineError("down");
  EXPECT_EQ(message(order(okx, json::object())), "cannot validate account state");
}

TEST_F(ExchangeValidation, MarketFiguresCostBasisAndVerifiedLeverage) {
  const std::string okx = add_account("okx", "live");
  // A null pointer means that the venue gives no such market figure.
  struct FigureCase {
    const char* market_step;
    const char* market_min;
    const char* market_max;
    const char* step;
    json patch;
    const char* expected;
  };
  // Market orders are refused by their figures before any price is read.
  const json market = {{"order_type", "market"}, {"price", nullptr}};
  // A market quantity must satisfy both steps. 0.015 fits the regular step 0.001 but not the
  // market step 0.01; 0.004 fits the market step 0.002 but not the regular step 0.003, and gets
  // its own message. The last two rows repeat refused quantities as limit orders, which pass.
  const std::vector<FigureCase> cases = {
      {"0.01", nullptr, nullptr, "0.001", patched(market, {{"quantity", "0.015"}}),
       "quantity violates exchange step or minimum"},
      {"0.002", nullptr, nullptr, "0.003", patched(market, {{"quantity", "0.004"}}),
       "quantity violates regular exchange quantity step"},
      {nullptr, "0.1", nullptr, "0.001", patched(market, {{"quantity", "0.05"}}),
       "quantity violates exchange step or minimum"},
      {nullptr, nullptr, "0.5", "0.001", patched(market, {{"quantity", "0.501"}}),
       "quantity exceeds exchange market maximum"},
      {nullptr, nullptr, "0.5", "0.001", {{"quantity", "0.501"}}, "ok"},  // a limit order ignores market figures
      {"0.01", "0.1", nullptr, "0.001", {{"quantity", "0.015"}}, "ok"},
  };
  for (const FigureCase& c : cases) {
    // The rules are built afresh in each round, so a market figure from one row cannot leak into
    // the next.
    InstrumentRules rules = btc_instrument_rules("BTCUSDT");
    const auto figure = [](const char* text) { return text ? std::optional<Decimal>(dec(text)) : std::nullopt; };
    rules.market_quantity_step = figure(c.market_step);
    rules.market_min_quantity = figure(c.market_min);
    rules.market_max_quantity = figure(c.market_max);
    rules.quantity_step = dec(c.step);
    venue_->rules = rules;
    EXPECT_EQ(message(order(okx, c.patch)), c.expected) << c.patch;
  }

  ExchangePosition free_position;
  free_position.symbol = "BTCUSDT";
  free_position.side = "long";
  free_position.size = dec("1");
  // The position matches and is large enough for the close, but an entry price of zero counts as
  // unknown. Accepting it would report a cost basis of 0.
  free_position.entry_price = dec("0");
  venue_->positions = AccountPositions{"OKX", {free_position}};
  EXPECT_EQ(message(order(okx, {{"side", "sell"}, {"action", "close"}})), "close cost basis unavailable");

  // Leverage is only compared with what the venue has configured. The request for 10 that another
  // test sees refused passes here, because the configuration is 10 too.
  venue_->leverage = LeverageConfiguration{10};
  const Result<json> levered = validate_order_request(context(), order(okx, {{"leverage", 10}}));
  ASSERT_TRUE(levered.ok()) << error_of(levered);
  EXPECT_EQ(levered->at("leverage").dump(), "10");
}

TEST_F(ExchangeValidation, SpotMarketBuysPricedInQuoteAreRefused) {
  struct VenueCase {
    const char* exchange;
    const char* ticker;
    const char* side;
    const char* expected;
  };
  const char* gate_ticker = R"([{"currency_pair":"BTC_USDT","last":"100"}])";
  const char* bitget_ticker = R"({"code":"00000","data":[{"symbol":"BTCUSDT","lastPr":"100"}]})";
  const char* refused =
      "this exchange's spot market buy uses quote amount; exact base-quantity market buys are unsupported";
  // Only the buy side is refused, and only on exchanges that size such buys in quote currency. The
  // Gate sell and the OKX buy show that neither the exchange check nor the side check is too wide.
  // The sell of 0.5 uses up exactly the 0.5 BTC available.
  const std::vector<VenueCase> cases = {
      {"gate", gate_ticker, "buy", refused},
      {"bitget", bitget_ticker, "buy", refused},
      {"gate", gate_ticker, "sell", "ok"},
      {"okx", R"({"code":"0","msg":"","data":[{"instId":"BTC-USDT","last":"100"}]})", "buy", "ok"},
  };
  for (const VenueCase& c : cases) {
    // The request has no order_type and no price, so it is a market order and needs a price from
    // the ticker.
    const json request = {{"account_id", add_account(c.exchange, "live")}, {"symbol", "BTCUSDT"},
                          {"asset_type", "spot"}, {"side", c.side}, {"quantity", "0.5"}};
    // The context answers public requests with this row's ticker, written in that exchange's own
    // response format.
    const Result<json> result = validate_order_request(public_answer_context(c.ticker), request);
    EXPECT_EQ(error_of(result), c.expected) << c.exchange << " " << c.side;
    // Passing rows must also carry the ticker's last price, which proves that the answer was
    // parsed for that exchange.
    if (result) {
      EXPECT_EQ(result->at("price"), "100");
    }
  }
}

TEST(ValidationLookups, WordsAndBalances) {
  EXPECT_TRUE(is_sell_or_short("SELL"));
  EXPECT_TRUE(is_sell_or_short("Short"));
  // Whole words are compared without regard to case, so a prefix does not count.
  EXPECT_FALSE(is_sell_or_short("sel"));
  EXPECT_FALSE(is_sell_or_short(std::nullopt));
  // A missing position side is acceptable for a one-way account, whereas a missing side above is
  // not a sell.
  EXPECT_TRUE(is_one_way_position_side(std::nullopt));
  EXPECT_FALSE(is_one_way_position_side("long"));
  const json balances = json::array({json{{"currency", "BTC"}, {"available", 1}}, json{{"currency", "USDT"}}});
  // The lookup returns a pointer to the element inside the array passed in, not to a copy, so the
  // array must outlive the pointer.
  EXPECT_EQ(find_base_balance(balances, json{{"base_currency", "BTC"}}), &balances[0]);
  // The USDT row is found even though it has no available member; finding a row and reading its
  // amount are separate steps.
  EXPECT_EQ(find_usdt_balance(balances), &balances[1]);
  // The amount is the JSON number 1, not a decimal string, so it is treated as absent and not
  // converted.
  EXPECT_EQ(balance_available_text(balances[0]), std::nullopt);
  // Input that is not an array yields a null pointer, so callers must check before using the
  // result.
  EXPECT_EQ(find_usdt_balance(json::object()), nullptr);
  EXPECT_TRUE(position_matches(json{{"symbol", "btc_usdt"}, {"side", "long"}}, "BTCUSDT", "long"));
  // The two symbols are identical text, yet they do not match, because only USDT instruments are
  // recognised.
  EXPECT_FALSE(position_matches(json{{"symbol", "BTCUSDC"}, {"side", "long"}}, "BTCUSDC", "long"));
}

}  // namespace
}  // namespace duru::trader::testing
