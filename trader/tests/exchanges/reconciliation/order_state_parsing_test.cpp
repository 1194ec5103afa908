// Order records of every venue read into statuses, the identity checks and the status-word predicates.
#include "exchanges/reconciliation/order_state_parsing.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/reconciliation/reconciliation_test_text.hpp"
#include "exchanges/transport/response_outcome.hpp"

namespace duru::trader {
namespace {

using testing::outcome_text;
using testing::status_text;

// The expected text lists order ID, symbol, native status, client ID, quantity, filled quantity,
// average price, side, position action, reduce-only flag and position side, with "-" for a value
// that is absent.
struct StateCase {
  const char* name;
  Exchange exchange;
  AssetType asset_type;
  const char* record;
  const char* expected;
};

// Position fields are read for futures only; the spot records that carry them still give "-". A
// sell on a long position closes it. For a one-way position, Bybit's reduce-only order counts as a
// close, while Binance's order without reduce-only has no action. Bitget's tradeSide takes
// precedence even when its word is unknown, which leaves the action empty. Gate takes the flag
// from is_reduce_only and ignores reduce_only.
TEST(ParseOrderState, ReadsEachVenueRecord) {
  // Binance spot divides the quote total, 50 / 2 = 25, and ignores the avgPrice of 99. Gate spot
  // falls back to 41 / 2 = 20.5 when its average is empty. Gate futures subtract sizes without
  // their sign, 3 - 1 = 2, so a left of 3 on a size of 2 would mean a negative fill and is
  // refused. An empty or zero average is accepted only while nothing is filled.
  const StateCase cases[] = {
      {"binance spot prices from the quote total", Exchange::Binance, AssetType::Spot,
       R"({"origQty":"3","executedQty":"2","cummulativeQuoteQty":"50","avgPrice":"99","side":"BUY",
           "status":"PARTIALLY_FILLED","orderId":7,"clientOrderId":"x-1","symbol":"BTCUSDT","positionSide":"LONG"})",
       "7 BTCUSDT PARTIALLY_FILLED x-1 3 2 25 buy - - -"},
      {"okx empty average without fills", Exchange::Okx, AssetType::Futures,
       R"({"sz":"1","accFillSz":"0","avgPx":"","side":"buy","state":"live","ordId":"1","clOrdId":"c1",
           "instId":"BTC-USDT-SWAP","posSide":"net","tradeSide":"open"})",
       "1 BTC-USDT-SWAP live c1 1 0 - buy open - both"},
      {"okx empty average with fills", Exchange::Okx, AssetType::Futures,
       R"({"sz":"1","accFillSz":"1","avgPx":"","side":"buy","state":"filled","ordId":"1","instId":"X"})",
       "error: filled order lacks average price"},
      {"okx zero average counts as none", Exchange::Okx, AssetType::Spot,
       R"({"sz":"1","accFillSz":"1","avgPx":"0","side":"buy","state":"filled","ordId":"1","instId":"X"})",
       "error: filled order lacks average price"},
      {"gate futures signs", Exchange::Gate, AssetType::Futures,
       R"({"size":-3,"left":-1,"fill_price":"101.5","status":"open","id":55,"text":"t-a","contract":"BTC_USDT",
           "is_reduce_only":true,"reduce_only":false})",
       "55 BTC_USDT open t-a 3 2 101.5 sell close true -"},
      {"gate futures overfilled", Exchange::Gate, AssetType::Futures,
       R"({"size":2,"left":3,"status":"open","id":55,"contract":"BTC_USDT"})",
       "error: invalid order quantities"},
      {"gate finished takes finish_as", Exchange::Gate, AssetType::Futures,
       R"({"size":2,"left":2,"status":"finished","finish_as":"cancelled","id":"9","contract":"BTC_USDT",
           "reduce_only":"true"})",
       "9 BTC_USDT cancelled - 2 0 - buy - - -"},
      {"gate spot computes from the filled total", Exchange::Gate, AssetType::Spot,
       R"({"amount":"4","filled_amount":"2","avg_deal_price":"","filled_total":"41","side":"sell","status":"closed",
           "id":"3","text":"t-b","currency_pair":"BTC_USDT","positionIdx":1})",
       "3 BTC_USDT closed t-b 4 2 20.5 sell - - -"},
      {"bybit reduce-only closes one-way", Exchange::Bybit, AssetType::Futures,
       R"({"qty":"1","cumExecQty":"0.5","avgPrice":"10","side":"Sell","orderStatus":"PartiallyFilled",
           "orderId":"b1","orderLinkId":"","symbol":"BTCUSDT","positionIdx":0,"reduceOnly":true})",
       "b1 BTCUSDT PartiallyFilled - 1 0.5 10 sell close true both"},
      {"binance futures long sell closes", Exchange::Binance, AssetType::Futures,
       R"({"origQty":"1","executedQty":"0","avgPrice":"0","side":"SELL","status":"NEW","orderId":"8",
           "symbol":"BTCUSDT","positionSide":"LONG","reduceOnly":false})",
       "8 BTCUSDT NEW - 1 0 - sell close false long"},
      {"binance futures one-way has no action", Exchange::Binance, AssetType::Futures,
       R"({"origQty":"1","executedQty":"0","side":"SELL","status":"NEW","orderId":"8","symbol":"BTCUSDT",
           "positionSide":"BOTH","reduceOnly":"no"})",
       "8 BTCUSDT NEW - 1 0 - sell - false both"},
      {"bitget trade side wins over reduce-only", Exchange::Bitget, AssetType::Futures,
       R"({"qty":"2","cumExecQty":"0","side":"buy","orderStatus":"live","orderId":"g","clientOid":"c",
           "symbol":"BTCUSDT","posSide":"short","reduceOnly":"YES","tradeSide":"other"})",
       "g BTCUSDT live c 2 0 - buy - true short"},
      {"negative fill", Exchange::Bybit, AssetType::Spot,
       R"({"qty":"1","cumExecQty":"-0.1","side":"buy","orderStatus":"New","orderId":"1","symbol":"X"})",
       "error: invalid order quantities"},
      {"unknown side", Exchange::Okx, AssetType::Spot, R"({"sz":"1","side":"hold"})",
       "error: unknown order side"},
      {"missing status", Exchange::Okx, AssetType::Spot, R"({"sz":"1","accFillSz":"0","side":"buy"})",
       "error: missing exchange field state"},
      {"not a decimal", Exchange::Binance, AssetType::Spot, R"({"origQty":"1x"})",
       "error: invalid exchange decimal origQty: Invalid decimal: invalid character"},
  };
  for (const StateCase& c : cases) {
    // A malformed record would make json::parse throw, which fails the test at once and cannot be
    // mistaken for an error result of parse_order_state.
    const Result<ExchangeOrderStatus> parsed =
        parse_order_state(c.exchange, nlohmann::json::parse(c.record), c.asset_type);
    EXPECT_EQ(outcome_text(parsed, status_text), c.expected) << c.name;
  }
}

TEST(CheckOrderIdentity, ComparesSymbolThenIdsExactly) {
  // The client order ID stays unset until later in the test, so the first checks run against a
  // record that has none.
  ExchangeOrderStatus status;
  status.symbol = "BTCUSDT";
  status.exchange_order_id = "42";
  const auto check = [&](std::optional<std::string> id, std::optional<std::string> cid,
                         std::string_view symbol) {
    const Status result = check_order_identity(status, id, cid, symbol);
    return result ? std::string("ok") : result.error().to_string();
  };
  EXPECT_EQ(check("42", std::nullopt, "BTCUSDT"), "ok");
  // Symbol, exchange ID and client ID are all wrong here, and the symbol is the one reported.
  EXPECT_EQ(check("43", "c", "ETHUSDT"), "order symbol mismatch");
  // IDs compare as text, so "042" differs from "42" although the numbers are equal.
  EXPECT_EQ(check("042", std::nullopt, "BTCUSDT"), "exchange order ID mismatch");
  // A requested client ID that the record lacks is a mismatch, not something to skip.
  EXPECT_EQ(check("42", "c", "BTCUSDT"), "client order ID mismatch");
  status.client_order_id = "C";
  EXPECT_EQ(check("42", "c", "BTCUSDT"), "client order ID mismatch");
  // An ID that the caller did not give is not compared.
  EXPECT_EQ(check(std::nullopt, "C", "BTCUSDT"), "ok");
}

TEST(OrderNotFound, OnlyEachVenuesOwnNotFoundCodes) {
  // The two predicates differ in width: in this table a not-found code also counts as absent,
  // while Bitget's 40109 counts as absent only.
  struct Case {
    Exchange exchange;
    const char* code;
    bool not_found;
    bool absent;
  };
  const std::vector<Case> cases = {
      {Exchange::Binance, "-2013", true, true},
      {Exchange::Okx, "51603", true, true},
      {Exchange::Bitget, "43025", true, true},
      {Exchange::Gate, "ORDER_NOT_FOUND", true, true},
      {Exchange::Bitget, "40109", false, true},
      // A bare HTTP status is not the venue speaking: a moved endpoint or a proxy answers it too.
      {Exchange::Binance, "http_404", false, false},
      {Exchange::Okx, "http_404", false, false},
      {Exchange::Gate, "http_404", false, false},
      // A cancel's "filled, canceled or does not exist" proves nothing about existence.
      {Exchange::Okx, "51400", false, false},
      // Another venue's code.
      {Exchange::Okx, "-2013", false, false},
      {Exchange::Binance, "51603", false, false},
      {Exchange::Okx, "40109", false, false},
      {Exchange::Okx, "51000", false, false},
  };
  for (const Case& c : cases) {
    const EngineError refusal = make_rejected_error(c.exchange, c.code);
    EXPECT_EQ(is_order_not_found(refusal), c.not_found) << refusal.to_string();
    // Added context must not hide the venue's code, or callers that wrap an error on its way up
    // would lose the distinction.
    EXPECT_EQ(is_order_not_found(refusal.with_context("lookup")), c.not_found) << refusal.to_string();
    EXPECT_EQ(is_order_absent(refusal.with_context("lookup")), c.absent) << refusal.to_string();
  }
  // A known code is not enough by itself: when the outcome of the request is unknown, the order
  // may still exist.
  EXPECT_FALSE(is_order_not_found(make_outcome_unknown_error(Exchange::Okx, "51603", "51603")));
  // The plain message "order not found", which a status lookup gives for an empty result, counts
  // as absent but not as a venue's refusal. A message that merely spells a code, such as "51603",
  // counts as neither.
  EXPECT_FALSE(is_order_not_found(EngineError("order not found")));
  EXPECT_TRUE(is_order_absent(EngineError("order not found").with_context("lookup")));
  EXPECT_FALSE(is_order_not_found(EngineError("51603")));
  EXPECT_FALSE(is_order_absent(EngineError("51603")));
}

TEST(WaitingOrCancelledStatus, WordsInAnyCase) {
  for (const char* word : {"new", "LIVE", "Open", "pending", "canceled", "Cancelled"}) {
    EXPECT_TRUE(is_waiting_or_cancelled_status(word)) << word;
  }
  // The whole word must match: "cancel" is not shortened from "cancelled", and the leading space
  // in " live" is not trimmed.
  for (const char* word : {"filled", "partially_filled", "", "effective", "cancel", " live"}) {
    EXPECT_FALSE(is_waiting_or_cancelled_status(word)) << word;
  }
}

}  // namespace
}  // namespace duru::trader
