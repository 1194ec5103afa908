// Order cancellations through a recording client: the request of each venue and order kind, the checks that
// send nothing, the acknowledgement table, and the strategy lookups that find an order by its client ID.
#include "exchanges/orders/order_cancellation.hpp"

#include <gtest/gtest.h>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::VenueReader;
using Id = std::optional<std::string>;

// Folds success into the text "ok", so a table can hold one expected string for either result and
// a mismatch prints the actual error text.
std::string outcome(const Status& status) { return status ? "ok" : status.error().to_string(); }

// Fixes the symbol at BTC/USDT, so spellings such as BTC-USDT-SWAP, BTCUSDT and BTC_USDT in the
// expected requests have to come out of the code under test. A strategy order can be marked in two
// ways: by the flag, or by an "algo:" prefix on the exchange ID with the flag left false.
std::string cancel(const VenueReader& venue, AssetType asset_type, const Id& exchange_id, const Id& client_id,
                   bool conditional = false) {
  return outcome(cancel_exchange_order(venue.adapter, "BTC/USDT", asset_type, exchange_id, client_id, conditional));
}

// "METHOD /path?query body" of each request sent, Binance's signing pairs left out.
std::vector<std::string> requests(const VenueReader& venue) {
  std::vector<std::string> out;
  // Targets and sent requests are two separate lists matched by index, so targets() must give one
  // entry per sent request in the same order. The target replaces the raw URL here to keep
  // timestamp and signature out of the comparison.
  const std::vector<std::string> targets = venue.targets();
  const std::vector<ExchangeHttpRequest> sent = venue.client->sent();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    out.push_back(sent[i].method + " " + targets[i] + (sent[i].body ? " " + *sent[i].body : ""));
  }
  return out;
}

// Each row cancels one order and checks the complete text of the one request it causes. The kind
// of ID picks the field and the flag picks the endpoint: on Binance futures a client ID goes out
// as origClientOrderId for a regular order, but as clientAlgoId on algoOrder for a conditional
// one.
TEST(OrderCancellation, SendsEachVenuesRequest) {
  constexpr AssetType kSpot = AssetType::Spot;
  constexpr AssetType kFutures = AssetType::Futures;
  struct Case {
    Exchange exchange;
    AssetType asset_type;
    Id exchange_id;
    Id client_id;
    // Has the same effect as the "algo:" prefix: for OKX futures, "algo:123" with false and "123"
    // with true both send algoId 123 to cancel-algos. The prefix itself is stripped before
    // sending.
    bool conditional;
    const char* answer;
    // Compared as text, so key order in the bodies matters: nlohmann::json keeps object keys
    // sorted, which is why category comes before orderId and symbol comes last, whatever order the
    // fields were set in.
    const char* request;
  };
  const std::vector<Case> cases = {
      {Exchange::Okx, kFutures, "12", std::nullopt, false, R"({"code":"0","data":[{"sCode":"0"}]})",
       R"(POST /api/v5/trade/cancel-order {"instId":"BTC-USDT-SWAP","ordId":"12"})"},
      {Exchange::Okx, kSpot, std::nullopt, "cid1", false, R"({"code":"0","data":[{"sCode":0}]})",
       R"(POST /api/v5/trade/cancel-order {"clOrdId":"cid1","instId":"BTC-USDT"})"},
      // The exchange ID wins; the client ID stays for the unknown outcomes.
      {Exchange::Okx, kFutures, "12", "cid1", false, R"({"code":"0","data":[{"sCode":"0"}]})",
       R"(POST /api/v5/trade/cancel-order {"instId":"BTC-USDT-SWAP","ordId":"12"})"},
      {Exchange::Okx, kFutures, "algo:123", std::nullopt, false, R"({"code":"0","data":[{"sCode":"0"}]})",
       R"(POST /api/v5/trade/cancel-algos [{"algoId":"123","instId":"BTC-USDT-SWAP"}])"},
      {Exchange::Okx, kFutures, "123", std::nullopt, true, R"({"code":"0","data":[{"sCode":"0"}]})",
       R"(POST /api/v5/trade/cancel-algos [{"algoId":"123","instId":"BTC-USDT-SWAP"}])"},
      {Exchange::Binance, kSpot, "12", std::nullopt, false, R"({"orderId":12})",
       "DELETE /api/v3/order?symbol=BTCUSDT&orderId=12"},
      {Exchange::Binance, kFutures, std::nullopt, "x-TOLVAR000abc", false, R"({"orderId":99})",
       "DELETE /fapi/v1/order?symbol=BTCUSDT&origClientOrderId=x-TOLVAR000abc"},
      {Exchange::Binance, kFutures, "algo:123", std::nullopt, false, R"({"algoId":123})",
       "DELETE /fapi/v1/algoOrder?symbol=BTCUSDT&algoId=123"},
      {Exchange::Binance, kFutures, std::nullopt, "x-TOLVAR000abc", true, R"({"algoId":"7"})",
       "DELETE /fapi/v1/algoOrder?symbol=BTCUSDT&clientAlgoId=x-TOLVAR000abc"},
      {Exchange::Bitget, kSpot, "12", std::nullopt, false, R"({"code":"00000"})",
       R"(POST /api/v3/trade/cancel-order {"category":"SPOT","orderId":"12","symbol":"BTCUSDT"})"},
      {Exchange::Bitget, kFutures, "algo:123", "cid-1", false, R"({"code":"00000","data":null})",
       R"(POST /api/v3/trade/cancel-strategy-order {"category":"USDT-FUTURES","orderId":"123","symbol":"BTCUSDT"})"},
      {Exchange::Bitget, kFutures, std::nullopt, "cid-1", false, R"({"code":"00000"})",
       R"(POST /api/v3/trade/cancel-order {"category":"USDT-FUTURES","clientOid":"cid-1","symbol":"BTCUSDT"})"},
      {Exchange::Gate, kSpot, "12", std::nullopt, false, R"({"id":"12"})",
       "DELETE /api/v4/spot/orders/12?currency_pair=BTC_USDT"},
      {Exchange::Gate, kFutures, std::nullopt, "t-abc", false, R"({"id":77})",
       "DELETE /api/v4/futures/usdt/orders/t-abc"},
      {Exchange::Gate, kFutures, "algo:123", std::nullopt, false, R"({"id":123})",
       "DELETE /api/v4/futures/usdt/price_orders/123"},
      {Exchange::Bybit, kSpot, "12", std::nullopt, false, R"({"retCode":0,"result":{"orderId":"12"}})",
       R"(POST /v5/order/cancel {"category":"spot","orderId":"12","symbol":"BTCUSDT"})"},
      // Conditional orders share the regular endpoint.
      {Exchange::Bybit, kFutures, std::nullopt, "link-1", true, R"({"retCode":0,"result":{"orderId":"5"}})",
       R"(POST /v5/order/cancel {"category":"linear","orderLinkId":"link-1","symbol":"BTCUSDT"})"},
  };
  for (const Case& c : cases) {
    const VenueReader venue(c.exchange);
    venue.client->answer(200, c.answer);
    EXPECT_EQ(cancel(venue, c.asset_type, c.exchange_id, c.client_id, c.conditional), "ok") << c.request;
    // Comparing with a one-element list also shows that no lookup went out first, even for the
    // Binance and Bybit rows that name a conditional order by client ID alone.
    EXPECT_EQ(requests(venue), std::vector<std::string>{c.request});
  }
}

TEST(OrderCancellation, RefusesBeforeSendingAnything) {
  struct Case {
    Exchange exchange;
    AssetType asset_type;
    // An empty string counts as no ID at all: "" alone gives the same error as "" with an empty
    // client ID. "algo:" is different, as the prefix makes it an ID, though an invalid one.
    Id exchange_id;
    Id client_id;
    bool conditional;
    const char* expected;
  };
  // A doubled "algo:" prefix is refused, not peeled off twice. The Binance spot rows pass IDs that
  // are valid in themselves, so the refusal comes from pairing spot with conditional; Gate spot is
  // refused through the prefix alone, with the flag false.
  const std::vector<Case> cases = {
      {Exchange::Okx, AssetType::Futures, "", std::nullopt, false, "exchange order ID or stable client ID required"},
      {Exchange::Okx, AssetType::Futures, "", "", false, "exchange order ID or stable client ID required"},
      {Exchange::Okx, AssetType::Futures, "algo:1 2", std::nullopt, false, "invalid exchange order ID"},
      {Exchange::Okx, AssetType::Futures, "algo:1.5", std::nullopt, false, "invalid exchange order ID"},
      {Exchange::Gate, AssetType::Futures, "1/../2", std::nullopt, false, "invalid exchange order ID"},
      {Exchange::Gate, AssetType::Futures, "algo:algo:1", std::nullopt, false, "invalid exchange order ID"},
      // "algo:" alone names no order, even beside a client ID.
      {Exchange::Bybit, AssetType::Futures, "algo:", "link-1", false, "invalid exchange order ID"},
      // The client ID is checked even when the exchange ID addresses the order.
      {Exchange::Okx, AssetType::Futures, "12", "bad-id", false, "invalid client order ID characters"},
      {Exchange::Binance, AssetType::Futures, std::nullopt, "abc", false, "Binance client ID must retain x-TOLVAR000"},
      {Exchange::Gate, AssetType::Futures, std::nullopt, "abc", false, "Gate client ID must begin t-"},
      {Exchange::Binance, AssetType::Spot, "12", std::nullopt, true, "Binance spot conditional cancellation unsupported"},
      {Exchange::Binance, AssetType::Spot, std::nullopt, "x-TOLVAR000a", true,
       "Binance spot conditional cancellation unsupported"},
      {Exchange::Gate, AssetType::Spot, "algo:5", std::nullopt, false, "Gate spot protection unsupported"},
  };
  for (const Case& c : cases) {
    const VenueReader venue(c.exchange);
    EXPECT_EQ(cancel(venue, c.asset_type, c.exchange_id, c.client_id, c.conditional), c.expected) << c.expected;
    EXPECT_TRUE(venue.client->sent().empty()) << c.expected;
  }
  // Calls the function directly because the cancel() helper always passes BTC/USDT. The ID "1" is
  // valid, so the space and exclamation mark in the symbol are what gets refused.
  const VenueReader venue(Exchange::Okx);
  EXPECT_EQ(outcome(cancel_exchange_order(venue.adapter, "BTC USDT!", AssetType::Spot, "1", std::nullopt, false)),
            "invalid trading symbol");
  EXPECT_TRUE(venue.client->sent().empty());
}

// The HTTP status is 200 in every row, so the body alone decides between success, a definite
// rejection and an unknown outcome. Unknown means that the order may or may not be cancelled, and
// the text tells the caller which client ID to reconcile.
TEST(OrderCancellation, ReadsEachVenuesAcknowledgement) {
  struct Case {
    Exchange exchange;
    Id exchange_id;
    Id client_id;
    bool conditional;
    const char* answer;
    std::string expected;
  };
  // Builds the full error text. The client argument is the printed form of an optional: None when
  // the caller gave no client ID, Some("cid1") with its quotes when it did.
  const auto unknown = [](const char* venue, const char* reason, const char* client) {
    return std::string(venue) + " request outcome unknown (" + reason + "); reconcile client ID " + client +
           " before any resubmission";
  };
  // IDs are compared as text once a number has been turned into text: 12 matches "12", but "012"
  // does not. With only a client ID there is no exchange ID to compare, so Bybit's "any" passes.
  // On OKX, sCode 50004 leaves the outcome unknown, while 51400 is a definite rejection.
  const std::vector<Case> cases = {
      {Exchange::Okx, "12", std::nullopt, false, R"({"code":"0"})", "missing response data"},
      {Exchange::Okx, "12", std::nullopt, false, R"({"code":"0","data":[]})",
       unknown("OKX", "missing cancellation acknowledgement", "None")},
      {Exchange::Okx, "12", std::nullopt, false, R"({"code":"0","data":{"sCode":"0"}})",
       unknown("OKX", "missing cancellation acknowledgement", "None")},
      {Exchange::Okx, "12", "cid1", false, R"({"code":"0","data":[{"sMsg":"x"}]})",
       unknown("OKX", "missing cancellation status", "Some(\"cid1\")")},
      {Exchange::Okx, "12", std::nullopt, false, R"({"code":"0","data":[{"sCode":""}]})",
       unknown("OKX", "missing cancellation status", "None")},
      {Exchange::Okx, "algo:12", std::nullopt, false, R"({"code":"0","data":[{"sCode":"50004"}]})",
       unknown("OKX", "exchange could not confirm cancellation", "None")},
      {Exchange::Okx, "12", std::nullopt, false, R"({"code":"0","data":[{"sCode":51400}]})",
       "OKX rejected request (code 51400)"},
      {Exchange::Binance, "12", std::nullopt, false, R"({"orderId":"12"})", "ok"},
      {Exchange::Binance, "12", "x-TOLVAR000a", false, R"({"orderId":13})",
       unknown("Binance", "cancellation order ID mismatch", "Some(\"x-TOLVAR000a\")")},
      {Exchange::Binance, "12", std::nullopt, false, R"({"orderId":null})",
       unknown("Binance", "missing cancellation order ID", "None")},
      // A strategy cancellation is proved by the strategy's own ID, not by an order ID.
      {Exchange::Binance, "algo:12", std::nullopt, false, R"({"orderId":12})",
       unknown("Binance", "missing cancellation order ID", "None")},
      {Exchange::Gate, "12", std::nullopt, false, R"({"id":12})", "ok"},
      {Exchange::Gate, "12", std::nullopt, false, R"({"id":"012"})",
       unknown("Gate.io", "cancellation order ID mismatch", "None")},
      {Exchange::Gate, std::nullopt, "t-abc", false, R"({})", unknown("Gate.io", "missing cancellation order ID",
                                                                        "Some(\"t-abc\")")},
      {Exchange::Bybit, "12", std::nullopt, false, R"({"retCode":0})",
       unknown("Bybit", "missing cancellation data", "None")},
      {Exchange::Bybit, "12", std::nullopt, false, R"({"retCode":0,"result":{"orderId":"13"}})",
       unknown("Bybit", "cancellation order ID mismatch", "None")},
      {Exchange::Bybit, std::nullopt, "link-1", false, R"({"retCode":0,"result":{"orderId":"any"}})", "ok"},
      {Exchange::Bitget, "12", std::nullopt, false, R"({"code":"00000","data":{"orderId":"other"}})", "ok"},
  };
  for (const Case& c : cases) {
    const VenueReader venue(c.exchange);
    venue.client->answer(200, c.answer);
    EXPECT_EQ(cancel(venue, AssetType::Futures, c.exchange_id, c.client_id, c.conditional), c.expected) << c.answer;
  }
}

// Only the strategy ID varies. The algoClOrdId and instId match what the tests ask for, so the row
// is taken as the caller's order and a refusal can be blamed on the ID.
json okx_strategy_answer(const std::string& algo_id) {
  return {{"code", "0"},
          {"data", json::array({{{"algoId", algo_id},
                                 {"algoClOrdId", "cid1"},
                                 {"instId", "BTC-USDT-SWAP"},
                                 {"sz", "1"},
                                 {"state", "live"},
                                 {"side", "sell"},
                                 {"posSide", "long"}}})}};
}

// OKX and Gate.io take two steps when a strategy order is known only by its client ID: a GET finds
// the venue's own ID, then the cancellation is sent with that ID. A bad ID in the lookup answer
// must stop the second step.
TEST(OrderCancellation, FindsStrategyOrdersNamedByClientIdOnly) {
  {
    const VenueReader venue(Exchange::Okx);
    // Answers are handed out in the order they are queued: this one serves the lookup, the next
    // one the cancellation.
    venue.answer(okx_strategy_answer("123"));
    venue.answer({{"code", "0"}, {"data", json::array({{{"sCode", "0"}}})}});
    EXPECT_EQ(cancel(venue, AssetType::Futures, std::nullopt, "cid1", true), "ok");
    EXPECT_EQ(requests(venue), (std::vector<std::string>{
                                   "GET /api/v5/trade/order-algo?algoClOrdId=cid1",
                                   R"(POST /api/v5/trade/cancel-algos [{"algoId":"123","instId":"BTC-USDT-SWAP"}])",
                               }));
  }
  // An ID read from a venue answer is held to the same rule as the caller's before it goes anywhere.
  for (const char* found : {"1 2", "12&instId=ETH-USDT-SWAP", "12.5"}) {
    const VenueReader venue(Exchange::Okx);
    // The second value shows why the check is needed: placed in a query unescaped, it would add an
    // instId parameter naming another instrument.
    venue.answer(okx_strategy_answer(found));
    EXPECT_EQ(cancel(venue, AssetType::Futures, std::nullopt, "cid1", true), "invalid exchange order ID") << found;
    EXPECT_EQ(venue.client->sent().size(), 1U) << found;
  }
  // On Gate.io the found ID becomes a path segment: one that could leave its segment never gets there.
  for (const char* found : {"9/../orders", "9?x=1", "%2e%2e"}) {
    const VenueReader venue(Exchange::Gate);
    // The contract and text match the request, so the lookup finds the order and its ID is the
    // only thing left to refuse.
    venue.answer(json::array({{{"id", found},
                               {"status", "open"},
                               {"initial", {{"contract", "BTC_USDT"}, {"size", -2}, {"text", "t-mine"}}}}}));
    EXPECT_EQ(cancel(venue, AssetType::Futures, std::nullopt, "t-mine", true), "invalid exchange order ID") << found;
    EXPECT_EQ(venue.client->sent().size(), 1U) << found;
  }
  {
    const VenueReader venue(Exchange::Gate);
    venue.answer(json::array({{{"id", 9},
                               {"status", "open"},
                               {"initial", {{"contract", "BTC_USDT"}, {"size", -2}, {"text", "t-mine"}}}}}));
    venue.answer({{"id", 9}});
    EXPECT_EQ(cancel(venue, AssetType::Futures, std::nullopt, "t-mine", true), "ok");
    // The lookup query carries no client ID, so the order has to be picked from the returned rows
    // by its text field, "t-mine".
    EXPECT_EQ(requests(venue),
              (std::vector<std::string>{
                  "GET /api/v4/futures/usdt/price_orders?status=open&contract=BTC_USDT&limit=100&offset=0",
                  "DELETE /api/v4/futures/usdt/price_orders/9",
              }));
  }
  {
    // A spot strategy named by client ID alone fails in the lookup.
    const VenueReader venue(Exchange::Gate);
    EXPECT_NE(cancel(venue, AssetType::Spot, std::nullopt, "t-mine", true), "ok");
    EXPECT_TRUE(venue.client->sent().empty());
  }
}

// cancel_order also checks that exchange and testnet match the adapter, and returns the names of
// what was cancelled. The base request is shared by the blocks below, so changes to it are made on
// a copy or at the very end.
TEST(OrderCancellation, OperationGuardsAndEchoesTheRequest) {
  CancelOrderRequest request;
  request.exchange = Exchange::Okx;
  request.symbol = "btc-usdt";
  request.asset_type = AssetType::Futures;
  request.order_id = "algo:123";
  {
    const VenueReader venue(Exchange::Okx);
    venue.answer({{"code", "0"}, {"data", json::array({{{"sCode", "0"}}})}});
    const Result<CancelOrderResult> result = cancel_order(venue.adapter, request);
    ASSERT_TRUE(result) << result.error().to_string();
    EXPECT_EQ(result->exchange, "OKX");
    // The result carries the venue's spelling of "btc-usdt" for futures, while the order ID comes
    // back exactly as requested, with the prefix that the sent body lacks.
    EXPECT_EQ(result->symbol, "BTC-USDT-SWAP");
    EXPECT_EQ(result->order_id, "algo:123");
    EXPECT_EQ(requests(venue), std::vector<std::string>{
                                   R"(POST /api/v5/trade/cancel-algos [{"algoId":"123","instId":"BTC-USDT-SWAP"}])"});
  }
  {
    // The order kind alone makes a plain ID a strategy order.
    const VenueReader venue(Exchange::Binance);
    venue.answer({{"algoId", 5}});
    CancelOrderRequest conditional = request;
    conditional.exchange = Exchange::Binance;
    conditional.order_id = "5";
    conditional.order_kind = OpenOrderKind::Conditional;
    ASSERT_TRUE(cancel_order(venue.adapter, conditional));
    EXPECT_EQ(venue.targets(), std::vector<std::string>{"/fapi/v1/algoOrder?symbol=BTCUSDT&algoId=5"});
  }
  const VenueReader other(Exchange::Bybit);
  EXPECT_EQ(cancel_order(other.adapter, request).error().to_string(), "request exchange does not match adapter");
  // Set only now, because the earlier successful call needs the request to match its adapter. Here
  // the exchange matches, which leaves testnet as the only difference.
  request.testnet = true;
  const VenueReader live(Exchange::Okx);
  EXPECT_EQ(cancel_order(live.adapter, request).error().to_string(),
            "request testnet does not match adapter environment");
  EXPECT_TRUE(other.client->sent().empty());
  EXPECT_TRUE(live.client->sent().empty());
}

}  // namespace
}  // namespace duru::trader
