// An order's status and fills read end to end: tolvar_probe's adapter area against a loopback HTTPS venue
// with a certificate made by the test.
#include <gtest/gtest.h>

#include <fstream>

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

// Chooses the answer from the request target alone and keeps no state, so the number of earlier
// requests does not change what is served. A target outside the expected paths gets a 404, which
// surfaces in the probe's output instead of passing unnoticed.
CannedResponse venue_answer(const ReceivedRequest& request) {
  const auto json_answer = [](std::string body) {
    return CannedResponse{200, {{"Content-Type", "application/json"}}, body};
  };
  if (request.target.starts_with("/v5/order/realtime")) {
    return json_answer(
        R"({"retCode":0,"result":{"list":[{"qty":"2","cumExecQty":"2","avgPrice":"10.5","side":"Buy",)"
        R"("orderStatus":"Filled","orderId":"b1","orderLinkId":"link-1","symbol":"BTCUSDT"}]}})");
  }
  // Must come before the plain prefix test below, which also matches this target and would serve
  // the first page again.
  if (request.target.starts_with("/v5/execution/list") && request.target.ends_with("&cursor=p2")) {
    // The two fills agree with the order record: 0.5 + 1.50 = 2 filled, and (0.5 * 9 + 1.5 * 11) /
    // 2 = 10.5 on average. The empty cursor ends the paging.
    return json_answer(
        R"({"retCode":0,"result":{"nextPageCursor":"","list":[{"execId":"e2","orderId":"b1","symbol":"BTCUSDT",)"
        R"("execQty":"1.50","execPrice":"11","execFee":"0.0015","feeCurrency":"BTC","execTime":"1700000000002",)"
        R"("side":"Buy"}]}})");
  }
  if (request.target.starts_with("/v5/execution/list")) {
    return json_answer(
        R"({"retCode":0,"result":{"nextPageCursor":"p2","list":[{"execId":"e1","orderId":"b1","symbol":"BTCUSDT",)"
        R"("execQty":"0.5","execPrice":"9","execFee":"0.0005","feeCurrency":"BTC","execTime":"1700000000001",)"
        R"("side":"Buy"}]}})");
  }
  return CannedResponse{404, {}, ""};
}

TEST(OrderReadsProbe, StatusAndFillsOverHttps) {
  const std::string dir = duru::testing::scratch_dir("order-reads-probe");
  LoopbackHttpsServer server(dir, venue_answer);
  const std::string hosts = dir + "/hosts.json";
  // Maps the venue's host name to the loopback server. The stream is a temporary, so the file is
  // flushed and closed at the end of this statement, before the probe reads it.
  std::ofstream(hosts) << R"({"api-demo.bybit.com":")" + server.base_address() + "\"}";
  const Environment env = {
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1"})"},
      {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  // Only the client ID is given. The fill requests below still name orderId=b1, which comes from
  // the status answer.
  const std::string order =
      R"({"symbol":"BTC/USDT","asset_type":"spot","order_id":null,"client_order_id":"link-1"})";
  EXPECT_EQ(output_or_error(run_probe({"adapter", "bybit", "demo", "get_order_status", order}, env)),
            R"({"avg_price":"10.5","child_order_ids":[],"client_order_id":"link-1","exchange_order_id":"b1",)"
            R"("filled_quantity":"2","native_status":"Filled","position_action":null,"position_side":null,)"
            R"("quantity":"2","reduce_only":null,"side":"buy","symbol":"BTCUSDT"})");
  // The output is compared as exact text: prices and quantities stay strings with their scale, as
  // in "1.50", while timestamps are numbers.
  EXPECT_EQ(
      output_or_error(run_probe({"adapter", "bybit", "demo", "get_order_fills", order}, env)),
      R"([{"client_order_id":"link-1","fee":"0.0005","fee_currency":"BTC","order_id":"b1","price":"9",)"
      R"("quantity":"0.5","side":"buy","symbol":"BTCUSDT","timestamp":1700000000001,"trade_id":"e1"},)"
      R"({"client_order_id":"link-1","fee":"0.0015","fee_currency":"BTC","order_id":"b1","price":"11",)"
      R"("quantity":"1.50","side":"buy","symbol":"BTCUSDT","timestamp":1700000000002,"trade_id":"e2"}])");
  const std::vector<ReceivedRequest> requests = server.requests();
  // The first command makes one request. The second makes three, the order status and two pages of
  // fills, so index 2 is the first fill page.
  ASSERT_EQ(requests.size(), 4U);
  EXPECT_EQ(requests[2].target, "/v5/execution/list?category=spot&symbol=BTCUSDT&orderId=b1&limit=100");
  EXPECT_EQ(requests[3].target,
            "/v5/execution/list?category=spot&symbol=BTCUSDT&orderId=b1&limit=100&cursor=p2");
  EXPECT_EQ(requests[3].header("x-bapi-api-key"), "key-1");

  // Neither ID is given, so the probe refuses before it contacts the venue and the request count
  // stays at 4.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "bybit", "demo", "get_order_status",
                                       R"({"symbol":"BTC/USDT","asset_type":"spot"})"},
                                      env)),
            "error: exchange ID or client ID required");
  EXPECT_EQ(server.requests().size(), 4U);
}

}  // namespace
}  // namespace duru::trader
