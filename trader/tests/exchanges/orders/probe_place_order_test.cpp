// Placing an order end to end: tolvar_probe's place_order against a loopback HTTPS venue with a certificate
// made by the test, the venue's host named through TOLVAR_EXCHANGE_ENDPOINTS.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "exchanges/loopback_https_server.hpp"
#include "probe_process.hpp"

namespace duru::trader {
namespace {

using testing::CannedResponse;
using testing::Environment;
using testing::LoopbackHttpsServer;
using testing::output_or_error;
using testing::ReceivedRequest;
using testing::run_probe;

// Plays the venue by method and target. The public reads are matched on their whole target, the
// signed requests on a prefix, because their timestamp and signature change from run to run. A
// request outside these routes gets a 404, so an unplanned call shows up as a failure in the
// probe's output.
CannedResponse binance_futures(const ReceivedRequest& request) {
  const auto json_answer = [](std::string body) {
    return CannedResponse{200, {{"Content-Type", "application/json"}}, std::move(body)};
  };
  if (request.method == "GET" && request.target == "/fapi/v1/exchangeInfo?symbol=BTCUSDT") {
    // The limits behind the refusals below: quantities move in steps of 0.001 and an order must be
    // worth at least 100 USDT.
    return json_answer(
        R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL","baseAsset":"BTC",)"
        R"("quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER","tickSize":"0.10"},)"
        R"({"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
        R"({"filterType":"MIN_NOTIONAL","notional":"100"}]}]})");
  }
  if (request.method == "GET" && request.target == "/fapi/v1/ticker/price?symbol=BTCUSDT") {
    // At this price 0.002 BTC is worth 130 USDT and clears the minimum of 100, while 0.001 BTC is
    // worth 65 and does not.
    return json_answer(R"({"symbol":"BTCUSDT","price":"65000.00"})");
  }
  if (request.method == "GET" && request.target.starts_with("/fapi/v1/positionSide/dual?")) {
    // A one-way account, which is why the order is expected to carry positionSide=BOTH.
    return json_answer(R"({"dualSidePosition":false})");
  }
  if (request.method == "POST" && request.target.starts_with("/fapi/v1/order?")) {
    // Always the acknowledgement of the first order's client ID.
    return json_answer(R"({"orderId":3141592,"clientOrderId":"x-TOLVAR000abc","symbol":"BTCUSDT"})");
  }
  return CannedResponse{404, {}, R"({"code":-1,"msg":"not here"})"};
}

// Builds the order as JSON text with the quantity as a string, so its digits reach the probe as
// written. The default client ID equals the one binance_futures acknowledges; passing another
// makes the acknowledgement a mismatch.
std::string order_document(const std::string& quantity, const std::string& client_id = "x-TOLVAR000abc") {
  return R"({"client_order_id":")" + client_id + R"(","symbol":"BTC/USDT","asset_type":"futures","side":"buy",)" +
         R"("quantity":")" + quantity + R"(","quantity_unit":"base","leverage":1,"exchange":"binance"})";
}

// Runs the probe five times against one server whose request log keeps growing. The counts below
// are therefore running totals, 4, then 7, then 11, and a run added in between shifts those that
// follow.
TEST(ProbePlaceOrder, BinanceFuturesMarketBuyOverHttps) {
  const std::string dir = duru::testing::scratch_dir("probe-place-order");
  LoopbackHttpsServer server(dir, binance_futures);
  // The probe takes its whole setup from these variables: the venue's host mapped to the loopback
  // address, the server's certificate to accept, and the keys to sign with. Without the first it
  // would not reach this server.
  const Environment env = {
      {"TOLVAR_EXCHANGE_ENDPOINTS",
       duru::testing::temp_file("place-order-hosts.json", R"({"fapi.binance.com":")" + server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1"})"},
  };
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "live", "place_order", order_document("0.002")}, env)),
            R"({"exchange":"Binance","order_id":"3141592","quantity":"0.002","side":"buy","status":"accepted",)"
            R"("symbol":"BTCUSDT"})");
  const std::vector<ReceivedRequest> requests = server.requests();
  // The order of the log is the order of placement: rules, price, position mode, and the write
  // last. The count is asserted because the entries are then read by index.
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[0].target, "/fapi/v1/exchangeInfo?symbol=BTCUSDT");
  EXPECT_EQ(requests[1].target, "/fapi/v1/ticker/price?symbol=BTCUSDT");
  EXPECT_EQ(requests[2].method, "GET");
  EXPECT_TRUE(requests[2].target.starts_with("/fapi/v1/positionSide/dual?timestamp=")) << requests[2].target;
  const ReceivedRequest& order = requests[3];
  EXPECT_EQ(order.method, "POST");
  // The prefix ends at the timestamp, whose value cannot be known beforehand. What follows it is
  // looked for by name alone.
  EXPECT_TRUE(order.target.starts_with("/fapi/v1/order?symbol=BTCUSDT&side=BUY&quantity=0.002&type=MARKET"
                                       "&newClientOrderId=x-TOLVAR000abc&positionSide=BOTH&timestamp="))
      << order.target;
  EXPECT_NE(order.target.find("&recvWindow="), std::string::npos);
  EXPECT_NE(order.target.find("&signature="), std::string::npos);
  // All order parameters travel in the query, so the body has to stay empty.
  EXPECT_EQ(order.body, "");
  EXPECT_EQ(order.header("x-mbx-apikey"), "key-1");

  // Refused on the rules: one read, no write.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "live", "place_order", order_document("0.0015")}, env)),
            "error: quantity is not an exact multiple of instrument step");
  // Refused at the notional: two reads, no write.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "live", "place_order", order_document("0.001")}, env)),
            "error: quantity below minimum notional");
  // Refused before any request.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "demo", "place_order",
                                       order_document("0.002").replace(1, 0, R"("testnet":false,)")},
                                      env)),
            "error: request testnet does not match adapter environment");
  // The three refused runs add 1, 2 and 0 requests to the first 4. The quantity 0.0015 is one and
  // a half steps and fails on the rules alone; 0.001 fits the step but needs the price to be found
  // too small; the testnet conflict is found before anything is read.
  const std::vector<ReceivedRequest> after = server.requests();
  ASSERT_EQ(after.size(), 7U);
  // Starts at 4 to pass over the accepted order, whose POST is among the first four entries.
  for (std::size_t i = 4; i < after.size(); ++i) EXPECT_EQ(after[i].method, "GET") << after[i].target;

  // An acknowledgement for another client ID leaves the order's fate unknown.
  EXPECT_EQ(output_or_error(run_probe(
                {"adapter", "binance", "live", "place_order", order_document("0.002", "x-TOLVAR000abd")}, env)),
            "error: Binance request outcome unknown (acknowledgement client ID mismatch); reconcile client ID "
            "Some(\"x-TOLVAR000abd\") before any resubmission");
  // The mismatch run makes the same four requests as an accepted order, 7 + 4 = 11. The write did
  // go out, and it is not sent a second time.
  EXPECT_EQ(server.requests().size(), 11U);
}

// An OKX swap order's body crosses the wire as written, and a per-order "could not confirm" leaves the order
// to be reconciled.
TEST(ProbePlaceOrder, OkxSwapOrderOverHttpsWithUnconfirmedAcknowledgement) {
  const std::string dir = duru::testing::scratch_dir("probe-place-order-okx");
  LoopbackHttpsServer server(dir, [](const ReceivedRequest& request) {
    const auto json_answer = [](std::string body) {
      return CannedResponse{200, {{"Content-Type", "application/json"}}, std::move(body)};
    };
    if (request.target == "/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP") {
      // One contract is 0.01 × 1 = 0.01 BTC, so the order's 1.00 BTC becomes 100 contracts, the sz
      // expected in the body.
      return json_answer(
          R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","state":"live","lotSz":"0.1","minSz":"0.1",)"
          R"("tickSz":"0.1","maxLmtSz":"100000","ctType":"linear","uly":"BTC-USDT","ctValCcy":"BTC",)"
          R"("ctVal":"0.01","ctMult":"1","maxMktSz":"0"}]})");
    }
    if (request.target == "/api/v5/account/config") {
      // Net mode is what makes the order carry posSide "net".
      return json_answer(R"({"code":"0","data":[{"posMode":"net_mode"}]})");
    }
    if (request.method == "POST" && request.target == "/api/v5/trade/order") {
      // The envelope's code reports success while the order's own sCode does not, so the outcome
      // has to be taken from the row. This sCode must end as an unknown outcome, not as a
      // rejection, since the order may exist.
      return json_answer(R"({"code":"0","data":[{"ordId":"","clOrdId":"abc123","sCode":"50004"}]})");
    }
    return CannedResponse{404, {}, "{}"};
  });
  const Environment env = {
      {"TOLVAR_EXCHANGE_ENDPOINTS",
       duru::testing::temp_file("place-order-okx-hosts.json", R"({"www.okx.com":")" + server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-2","secret_key":"secret-2","passphrase":"phrase-2"})"},
  };
  // The action "close" becomes reduceOnly in the body that is sent.
  const std::string order =
      R"({"client_order_id":"abc123","symbol":"BTC/USDT","asset_type":"swap","side":"sell","quantity":"1.00",)"
      R"("quantity_unit":"base","leverage":1,"action":"close","exchange":"okx"})";
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "demo", "place_order", order}, env)),
            "error: OKX request outcome unknown (exchange could not confirm order execution); reconcile client ID "
            "Some(\"abc123\") before any resubmission");
  const std::vector<ReceivedRequest> requests = server.requests();
  // Instrument rules, account configuration and the order, with no price read here and no second
  // attempt after the unconfirmed answer.
  ASSERT_EQ(requests.size(), 3U);
  const ReceivedRequest& sent = requests[2];
  // The body is compared as text, so the alphabetical order of its keys and the types of its
  // values are fixed along with their content.
  EXPECT_EQ(sent.body,
            R"({"clOrdId":"abc123","instId":"BTC-USDT-SWAP","ordType":"market","posSide":"net","reduceOnly":true,)"
            R"("side":"sell","sz":"100","tag":"tolvar","tdMode":"cross"})");
  EXPECT_EQ(sent.header("ok-access-key"), "key-2");
  // The probe was run in its demo environment, and this header is how the request says so.
  EXPECT_EQ(sent.header("x-simulated-trading"), "1");
}

}  // namespace
}  // namespace duru::trader
