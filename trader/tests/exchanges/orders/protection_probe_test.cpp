// A protection placed end to end: tolvar_probe's set_tpsl against a loopback HTTPS venue whose stop-loss
// refusal leaves the placed take-profit reported beside the refusal.
#include <gtest/gtest.h>

#include <fstream>

#include "exchanges/loopback_https_server.hpp"
#include "probe_process.hpp"

namespace duru::trader {
namespace {

using testing::CannedResponse;
using testing::Environment;
using testing::LoopbackHttpsServer;
using testing::ProbeResult;
using testing::ReceivedRequest;
using testing::run_probe;

// Picks an answer from the request target alone, so the method goes unchecked here. The two order
// types can be tested in either order, because "type=STOP_MARKET" does not occur inside
// "type=TAKE_PROFIT_MARKET".
CannedResponse venue_answer(const ReceivedRequest& request) {
  if (request.target.starts_with("/fapi/v1/exchangeInfo")) {
    return CannedResponse{200, {{"Content-Type", "application/json"}},
                          R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL",)"
                          R"("baseAsset":"BTC","quoteAsset":"USDT","filters":[{"filterType":"PRICE_FILTER",)"
                          R"("tickSize":"0.10"},{"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001",)"
                          R"("maxQty":"1000"}]}]})"};
  }
  if (request.target.starts_with("/fapi/v1/positionSide/dual")) return {200, {}, R"({"dualSidePosition":false})"};
  if (request.target.find("type=TAKE_PROFIT_MARKET") != std::string::npos) return {200, {}, R"({"algoId":901})"};
  if (request.target.find("type=STOP_MARKET") != std::string::npos) {
    return {400, {}, R"({"code":-2021,"msg":"Order would immediately trigger."})"};
  }
  // An unplanned request gets an empty 404 instead of a plausible answer, so a changed path shows
  // up as a failed run.
  return CannedResponse{404, {}, ""};
}

TEST(ProtectionProbe, RefusedStopLossReportsThePlacedTakeProfit) {
  const std::string dir = duru::testing::scratch_dir("protection-probe");
  LoopbackHttpsServer server(dir, venue_answer);
  const std::string hosts = dir + "/hosts.json";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the probe is started to read it.
  std::ofstream(hosts) << R"({"demo-fapi.binance.com":")" + server.base_address() + "\"}";
  const Environment env = {
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1"})"},
      {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  // The figures fit the filters served above: 0.002 is two steps of 0.001 and above the minimum,
  // and both prices are multiples of the 0.10 tick.
  const std::string request =
      R"({"exchange":"binance","symbol":"BTCUSDT","asset_type":"swap","side":"sell","quantity":"0.002",)"
      R"("take_profit_price":"70000","stop_loss_price":"60000","take_profit_client_order_id":"x-TOLVAR000tp",)"
      R"("stop_loss_client_order_id":"x-TOLVAR000sl"})";
  const ProbeResult refused = run_probe({"adapter", "binance", "demo", "set_tpsl", request}, env);
  // The run fails as a whole, yet standard output still carries the legs, so a caller can learn
  // that algo order 901 is live although the status is 1.
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.err, "error: Binance rejected request (code -2021)\n");
  EXPECT_EQ(refused.out, R"({"legs":{"stop_loss":"refused","take_profit":"placed:algo:901"}})");
  const std::vector<ReceivedRequest> requests = server.requests();
  // Stops here on a different count, since the indexing below would otherwise read past the end.
  // Two of the four requests are the orders, and the order checked first sits at index 2, after
  // the lookups.
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_TRUE(requests[2].target.starts_with("/fapi/v1/algoOrder?symbol=BTCUSDT&side=SELL&quantity=0.002&"))
      << requests[2].target;
  EXPECT_EQ(requests[3].method, "POST");

  // Without a stop-loss the take-profit alone is placed and the result printed.
  std::string take_profit_only = request;
  // The cut text includes its trailing comma, so the remaining JSON stays valid. If the field were
  // renamed in the request above, find would return npos and replace would throw.
  take_profit_only.replace(take_profit_only.find(R"("stop_loss_price":"60000",)"),
                           std::string(R"("stop_loss_price":"60000",)").size(), "");
  const ProbeResult placed = run_probe({"adapter", "binance", "demo", "set_tpsl", take_profit_only}, env);
  EXPECT_EQ(placed.status, 0) << placed.err;
  // The stop-loss client ID was left in the request and is echoed, while its order ID is null
  // because no such order was sent.
  EXPECT_EQ(placed.out,
            R"({"exchange":"Binance","stop_loss_client_order_id":"x-TOLVAR000sl","stop_loss_order_id":null,)"
            R"("symbol":"BTCUSDT","take_profit_client_order_id":"x-TOLVAR000tp","take_profit_order_id":"algo:901"})");
}

}  // namespace
}  // namespace duru::trader
