// The account listings read end to end: tolvar_probe's adapter area against a loopback HTTPS venue with a
// certificate made by the test.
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

// Runs the probe against a local HTTPS server and checks both the listing it prints and the
// requests the server received. Each test builds its own OkxVenue, which starts the server, writes
// the host map and prepares the environment that run hands to the probe. The answers are chosen by
// the start of the request target, so a narrow prefix has to be tested before a wider one. Refused
// inputs are recognised by their error text and by a request count that stays as it was.
CannedResponse okx_answer(const ReceivedRequest& request) {
  const auto json_answer = [](std::string body) {
    return CannedResponse{200, {{"Content-Type", "application/json"}}, std::move(body)};
  };
  if (request.target.starts_with("/api/v5/trade/orders-pending")) {
    return json_answer(
        R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","ordId":"o1","clOrdId":"c1","state":"partially_filled",)"
        R"("sz":"3","accFillSz":"1","avgPx":"99.5","side":"sell","posSide":"short","px":"99.50",)"
        R"("triggerPx":"","ordType":"limit","cTime":"1700000000000"}]})");
  }
  // Must come before the general orders-algo-pending branch below, whose prefix also matches this
  // target and would answer with an empty list.
  if (request.target.starts_with("/api/v5/trade/orders-algo-pending?instType=SPOT&ordType=conditional")) {
    return json_answer(
        R"({"code":"0","data":[{"algoId":"9001","algoClOrdId":"p1","instId":"BTC-USDT","side":"sell","sz":"0.5",)"
        R"("tpTriggerPx":"120","slTriggerPx":"","triggerPx":"","cTime":"1700000000001"}]})");
  }
  // Two fills come back whatever limit the request names, so a caller asking for one has to trim
  // the answer itself.
  if (request.target.starts_with("/api/v5/trade/fills-history")) {
    return json_answer(
        R"({"code":"0","data":[{"tradeId":"t1","ordId":"o1","instId":"BTC-USDT","fillSz":"0.5","fillPx":"100",)"
        R"("fee":"-0.05","feeCcy":"USDT","ts":"1700000000000","side":"buy"},{"tradeId":"t2","ordId":"o2",)"
        R"("instId":"BTC-USDT","fillSz":"1","fillPx":"101","fee":"-0.1","feeCcy":"USDT","ts":"1700000005000",)"
        R"("side":"sell","orderType":"market"}]})");
  }
  // Catches the algo order types other than spot conditional, which therefore add nothing to the
  // protection listing.
  if (request.target.starts_with("/api/v5/trade/orders-algo-pending")) {
    return json_answer(R"({"code":"0","data":[]})");
  }
  // An unexpected path gets a 404 without a body, so a wrongly built request cannot pass for an
  // empty listing.
  return CannedResponse{404, {}, ""};
}

// One test's venue: the server, its scratch directory and the environment that points the probe at
// it. The name passed in becomes the scratch directory's name, and each test uses a different one.
struct OkxVenue {
  explicit OkxVenue(const std::string& name)
      : dir(duru::testing::scratch_dir(name)), server(dir, okx_answer) {
    const std::string hosts = dir + "/hosts.json";
    // Maps the real host name to the local server. The temporary stream is closed at the end of
    // this statement, so the file is complete before a probe reads it.
    std::ofstream(hosts) << R"({"www.okx.com":")" + server.base_address() + "\"}";
    // The extra CA file lets the probe accept the certificate the test's server presents.
    env = {{"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1","passphrase":"p-1"})"},
           {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
           {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()}};
  }
  std::string run(const std::string& op, const std::string& input) const {
    return output_or_error(run_probe({"adapter", "okx", "live", op, input}, env));
  }
  // Members are initialised in this order: the server needs the directory, and the environment
  // needs the server's address and certificate.
  std::string dir;
  LoopbackHttpsServer server;
  Environment env;
};

TEST(AccountListingsProbe, OpenOrdersOverHttps) {
  OkxVenue venue("open-orders-probe");
  // The slashed symbol and futures come out as BTC-USDT-SWAP and swap. The price keeps its text
  // 99.50, and the blank trigger price becomes null.
  EXPECT_EQ(venue.run("get_open_orders", R"({"symbol":"BTC/USDT","asset_type":"futures"})"),
            R"({"count":1,"exchange":"OKX","orders":[{"asset_type":"swap","client_order_id":"c1",)"
            R"("created_at":"1700000000000","filled_quantity":"1","order_id":"o1","order_kind":"regular",)"
            R"("order_type":"limit","position_side":"short","price":"99.50","quantity":"3","side":"sell",)"
            R"("status":"partially_filled","symbol":"BTC-USDT-SWAP","trigger_price":null}]})");
  const std::vector<ReceivedRequest> requests = venue.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/api/v5/trade/orders-pending?instType=SWAP&limit=100&instId=BTC-USDT-SWAP");
  EXPECT_EQ(requests[0].header("ok-access-key"), "key-1");
  EXPECT_EQ(venue.run("get_open_orders", R"({"symbol":7,"asset_type":null})"),
            R"(error: get_open_orders needs {"symbol": text or null, "asset_type": spot, futures or null})");
  // Still the one request from the first run: the malformed input was refused before anything was
  // sent.
  EXPECT_EQ(venue.server.requests().size(), 1U);
}

TEST(AccountListingsProbe, ProtectionOrdersOverHttps) {
  OkxVenue venue("protection-orders-probe");
  // The id 9001 is printed as algo:9001, which sets it apart from a regular order id such as o1.
  EXPECT_EQ(venue.run("get_protection_orders", R"({"symbol":null,"asset_type":"spot"})"),
            R"({"count":1,"exchange":"OKX","protections":[{"asset_type":"spot","client_order_id":"p1",)"
            R"("created_at":"1700000000001","order_id":"algo:9001","position_side":null,"quantity":"0.5",)"
            R"("side":"sell","sl_trigger_price":null,"symbol":"BTC-USDT","tp_trigger_price":"120"}]})");
  // Four requests are expected in this order, one for each algo order type, though just the first
  // answer holds an order.
  std::vector<std::string> targets;
  for (const ReceivedRequest& request : venue.server.requests()) targets.push_back(request.target);
  EXPECT_EQ(targets, (std::vector<std::string>{
                         "/api/v5/trade/orders-algo-pending?instType=SPOT&ordType=conditional&limit=100",
                         "/api/v5/trade/orders-algo-pending?instType=SPOT&ordType=oco&limit=100",
                         "/api/v5/trade/orders-algo-pending?instType=SPOT&ordType=trigger&limit=100",
                         "/api/v5/trade/orders-algo-pending?instType=SPOT&ordType=move_order_stop&limit=100"}));
}

TEST(AccountListingsProbe, TradeHistoryOverHttps) {
  OkxVenue venue("trade-history-probe");
  // With limit 1 the later of the two fills is kept: t2 at 1700000005000 ms, printed as 22:13:25,
  // five seconds after t1. The value is price times quantity, 101 * 1 = 101, and the fee keeps its
  // minus sign.
  EXPECT_EQ(venue.run("get_trade_history", R"({"symbol":"BTC/USDT","asset_type":"spot","limit":1})"),
            R"({"exchange":"OKX","trades":[{"asset_type":"spot","created_at":"2023-11-14T22:13:25.000Z",)"
            R"("entry_price":null,"fee":"-0.1","fee_currency":"USDT","filled_at":"2023-11-14T22:13:25.000Z",)"
            R"("leverage":null,"margin_mode":null,"order_id":"o2","order_type":"market","position_side":null,)"
            R"("price":"101","quantity":"1","realized_pnl":null,"side":"sell","symbol":"BTC-USDT","value":"101"}]})");
  const std::vector<ReceivedRequest> requests = venue.server.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].target, "/api/v5/trade/fills-history?instType=SPOT&limit=1&instId=BTC-USDT");
  // Zero and minus one fail differently: 0 is a readable whole number outside 1 to 100, while -1
  // does not fit the unsigned field at all. Neither reaches the venue.
  EXPECT_EQ(venue.run("get_trade_history", R"({"symbol":null,"asset_type":null,"limit":0})"),
            "error: history limit must be between 1 and 100");
  EXPECT_EQ(venue.run("get_trade_history", R"({"symbol":null,"asset_type":null,"limit":-1})"),
            R"(error: get_trade_history needs "limit": a whole number from 0 to 4294967295)");
  EXPECT_EQ(venue.server.requests().size(), 1U);
}

}  // namespace
}  // namespace duru::trader
