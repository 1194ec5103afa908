// Protection cancellations through a recording client: legs in order, one request for two legs that are one
// order, the lookup of a leg known by client ID alone, and the first failure ending the operation.
#include "exchanges/orders/protection_cancellation.hpp"

#include <gtest/gtest.h>

#include "exchanges/reconciliation/reconciliation_fakes.hpp"

namespace duru::trader {
namespace {

using nlohmann::json;
using testing::VenueReader;

// A request that names no leg yet; the tests add the IDs they need. The generic symbol is left for
// cancel_tpsl to turn into the venue's form, such as BTCUSDT or BTC-USDT-SWAP.
CancelTpSlRequest protection(Exchange exchange) {
  CancelTpSlRequest request;
  request.exchange = exchange;
  request.symbol = "BTC/USDT";
  request.asset_type = AssetType::Futures;
  return request;
}

// Puts the result or the error into one line for comparison. A dash stands for a leg with no ID,
// which keeps it apart from a leg whose ID is an empty string.
std::string result_text(const Result<CancelTpSlResult>& result) {
  if (!result) return "error: " + result.error().to_string();
  return result->exchange + " " + result->symbol + " tp=" + result->take_profit_id.value_or("-") +
         " sl=" + result->stop_loss_id.value_or("-");
}

// Each block has its own venue, so the recorded requests start empty and the queued answers belong
// to that block alone.
TEST(ProtectionCancellation, CancelsEachLegOnceInOrder) {
  {
    const VenueReader venue(Exchange::Binance);
    // Answers are used up in the order queued: this one serves the take-profit and the next the
    // stop-loss. The ID comes once as a number and once as text, and both must be accepted.
    venue.answer({{"algoId", 1}});
    venue.answer({{"algoId", "2"}});
    CancelTpSlRequest request = protection(Exchange::Binance);
    request.take_profit_order_id = "algo:1";
    request.stop_loss_order_id = "algo:2";
    request.stop_loss_client_order_id = "x-TOLVAR000sl";
    // The "algo:" prefix marks the kind of order: it is taken off for the query and kept in the
    // result. The stop-loss has both IDs, and its exchange ID is the one used, so no lookup is
    // made.
    EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)), "Binance BTCUSDT tp=algo:1 sl=algo:2");
    EXPECT_EQ(venue.targets(), (std::vector<std::string>{"/fapi/v1/algoOrder?symbol=BTCUSDT&algoId=1",
                                                         "/fapi/v1/algoOrder?symbol=BTCUSDT&algoId=2"}));
  }
  {
    // Two legs that are one venue order: one request, both IDs still reported.
    const VenueReader venue(Exchange::Okx);
    CancelTpSlRequest request = protection(Exchange::Okx);
    // Both the exchange ID and the client ID agree between the legs, which makes them one order.
    request.take_profit_order_id = request.stop_loss_order_id = "algo:7";
    request.take_profit_client_order_id = request.stop_loss_client_order_id = "cid1";
    // A single answer is queued, enough for the single cancellation expected.
    venue.answer({{"code", "0"}, {"data", json::array({{{"sCode", "0"}}})}});
    EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)), "OKX BTC-USDT-SWAP tp=algo:7 sl=algo:7");
    EXPECT_EQ(venue.targets(), std::vector<std::string>{"/api/v5/trade/cancel-algos"});
  }
  {
    // The take-profit's failure ends the operation before the stop-loss.
    const VenueReader venue(Exchange::Okx);
    CancelTpSlRequest request = protection(Exchange::Okx);
    request.take_profit_order_id = "algo:7";
    request.stop_loss_order_id = "algo:8";
    // The envelope reports success and the row a failure, so the row's code must decide and appear
    // in the error.
    venue.answer({{"code", "0"}, {"data", json::array({{{"sCode", "51400"}}})}});
    EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)), "error: OKX rejected request (code 51400)");
    // One request means the stop-loss was never tried.
    EXPECT_EQ(venue.client->sent().size(), 1U);
  }
}

TEST(ProtectionCancellation, LooksUpALegKnownByClientIdOnly) {
  {
    // OKX keeps the leg among its strategy orders: the regular lookup misses, the strategy lookup finds it.
    const VenueReader venue(Exchange::Okx);
    // This code, given with HTTP status 200, says the order does not exist. It must lead on to the
    // strategy lookup instead of ending the cancellation.
    venue.client->answer(200, R"({"code":"51603","msg":"Order does not exist","data":[]})");
    venue.answer({{"code", "0"},
                  {"data", json::array({{{"algoId", "88"},
                                         {"algoClOrdId", "cid2"},
                                         {"instId", "BTC-USDT-SWAP"},
                                         {"sz", "1"},
                                         {"state", "live"},
                                         {"side", "sell"},
                                         {"posSide", "long"}}})}});
    venue.answer({{"code", "0"}, {"data", json::array({{{"sCode", "0"}}})}});
    CancelTpSlRequest request = protection(Exchange::Okx);
    request.stop_loss_client_order_id = "cid2";
    // The leg is reported under the client ID the caller gave, not under the 88 that the lookup
    // found.
    EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)), "OKX BTC-USDT-SWAP tp=- sl=cid2");
    EXPECT_EQ(venue.targets(), (std::vector<std::string>{"/api/v5/trade/order?instId=BTC-USDT-SWAP&clOrdId=cid2",
                                                         "/api/v5/trade/order-algo?algoClOrdId=cid2",
                                                         "/api/v5/trade/cancel-algos"}));
    // The cancellation itself names the order by the ID that was found, so the client ID is absent
    // from the body.
    EXPECT_EQ(*venue.client->sent().back().body, R"([{"algoId":"88","instId":"BTC-USDT-SWAP"}])");
  }
  // The ID the lookup read is held to the rule of every exchange ID before anything is written.
  for (const char* found : {"b1", "b 1"}) {
    // Both rounds find the leg by its client ID; they differ in the exchange ID that comes back.
    // "b1" goes on to the cancellation, and "b 1" is refused for its space.
    const VenueReader venue(Exchange::Bybit);
    venue.answer({{"retCode", 0},
                  {"result",
                   {{"list", json::array({{{"qty", "1"},
                                           {"cumExecQty", "0"},
                                           {"avgPrice", ""},
                                           {"side", "Sell"},
                                           {"orderStatus", "Untriggered"},
                                           {"orderId", found},
                                           {"orderLinkId", "link-1"},
                                           {"symbol", "BTCUSDT"}}})}}}});
    // The answer to the cancellation. In the round with "b 1" it stays in the queue, because the
    // cancellation is not sent.
    venue.answer({{"retCode", 0}, {"result", {{"orderId", found}}}});
    CancelTpSlRequest request = protection(Exchange::Bybit);
    request.take_profit_client_order_id = "link-1";
    const std::string got = result_text(cancel_tpsl(venue.adapter, request));
    if (std::string(found) == "b1") {
      EXPECT_EQ(got, "Bybit BTCUSDT tp=link-1 sl=-");
      EXPECT_EQ(*venue.client->sent().back().body, R"({"category":"linear","orderId":"b1","symbol":"BTCUSDT"})");
    } else {
      EXPECT_EQ(got, "error: invalid exchange order ID");
      // The lookup alone went out; the ID was refused before it could enter a write.
      EXPECT_EQ(venue.client->sent().size(), 1U);
    }
  }
}

TEST(ProtectionCancellation, RefusesWithoutAnyRequest) {
  // One venue serves all four refusals and has no answer queued, so the check at the end covers
  // them together.
  const VenueReader venue(Exchange::Gate);
  CancelTpSlRequest request = protection(Exchange::Gate);
  EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)),
            "error: a protection exchange ID or client ID is required");
  // An empty ID counts as no ID and must give the same error as an absent one.
  request.take_profit_order_id = "";
  request.stop_loss_client_order_id = "";
  EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)),
            "error: a protection exchange ID or client ID is required");
  // With a usable leg in place, the refusals that follow can come only from the exchange and
  // environment checks.
  request.take_profit_order_id = "algo:1";
  request.exchange = Exchange::Okx;
  EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)), "error: request exchange does not match adapter");
  // The exchange is put back first, so that the testnet flag is the one thing still wrong.
  request.exchange = Exchange::Gate;
  request.testnet = true;
  EXPECT_EQ(result_text(cancel_tpsl(venue.adapter, request)),
            "error: request testnet does not match adapter environment");
  EXPECT_TRUE(venue.client->sent().empty());
}

}  // namespace
}  // namespace duru::trader
