// Cancellations end to end: tolvar_probe's adapter area against a loopback HTTPS venue with a certificate
// made by the test.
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

// Answers by target alone and does not look at method, headers or body; the test checks those
// afterwards from the recorded requests.
CannedResponse venue_answer(const ReceivedRequest& request) {
  if (request.target.starts_with("/api/v5/trade/cancel-algos")) {
    // OKX reports success twice, once for the request in code and once for the order in sCode, so
    // the answer carries both.
    return CannedResponse{200, {{"Content-Type", "application/json"}}, R"({"code":"0","data":[{"sCode":"0"}]})"};
  }
  if (request.target == "/api/v4/futures/usdt/orders/t-abc") return CannedResponse{200, {}, R"({"id":77})"};
  // This ID comes back as a string, while the order above has a number. It equals the 5 in the
  // target, so the cancellation counts as confirmed.
  if (request.target == "/api/v4/futures/usdt/price_orders/5") return CannedResponse{200, {}, R"({"id":"5"})"};
  if (request.target == "/api/v4/futures/usdt/price_orders/6") return CannedResponse{200, {}, R"({"id":"60"})"};
  return CannedResponse{404, {}, ""};
}

TEST(CancellationProbe, CancelsOverHttps) {
  const std::string dir = duru::testing::scratch_dir("cancellation-probe");
  LoopbackHttpsServer server(dir, venue_answer);
  const std::string hosts = dir + "/hosts.json";
  // The stream is a temporary that closes at the end of this statement, so the file is complete
  // before the first probe run reads it.
  std::ofstream(hosts) << R"({"www.okx.com":")" + server.base_address() + R"(","fx-api-testnet.gateio.ws":")" +
                              server.base_address() + "\"}";
  const Environment env = {
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1","passphrase":"pass-1"})"},
      {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  // The algo: prefix sends the cancellation to OKX's algo endpoint. It is cut off for the venue,
  // which gets 123, and kept in the result, so the caller sees the ID it passed in.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "cancel_order",
                                       R"({"exchange":"okx","symbol":"BTCUSDT","asset_type":"swap",)"
                                       R"("order_id":"algo:123","client_order_id":"cid1"})"},
                                      env)),
            R"({"exchange":"OKX","order_id":"algo:123","symbol":"BTC-USDT-SWAP"})");
  // With an empty order ID the client ID t-abc takes its place in the path. The result leaves
  // order_id empty and does not take over the 77 from the answer.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "gate", "demo", "cancel_order",
                                       R"({"exchange":"gate","symbol":"BTC_USDT","asset_type":"futures",)"
                                       R"("order_id":"","client_order_id":"t-abc","testnet":true})"},
                                      env)),
            R"({"exchange":"Gate.io","order_id":"","symbol":"BTC_USDT"})");
  // This is a copy of the requests so far, which is why it is fetched again after the next runs.
  std::vector<ReceivedRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2U);
  EXPECT_EQ(requests[0].method, "POST");
  // The body names the order by its algo ID alone; the client ID cid1 was given too but is not
  // sent.
  EXPECT_EQ(requests[0].body, R"([{"algoId":"123","instId":"BTC-USDT-SWAP"}])");
  EXPECT_EQ(requests[0].header("ok-access-key"), "key-1");
  EXPECT_EQ(requests[1].method, "DELETE");
  EXPECT_EQ(requests[1].target, "/api/v4/futures/usdt/orders/t-abc");

  // The stop-loss answer names another order: the outcome is unknown and carries the leg's client ID.
  const std::string protection =
      R"({"exchange":"gate","symbol":"BTCUSDT","asset_type":"futures","take_profit_order_id":"algo:5",)"
      R"("take_profit_client_order_id":"t-tp","stop_loss_order_id":"algo:6","stop_loss_client_order_id":"t-sl"})";
  // The take-profit leg is cancelled first and confirmed. The stop-loss leg asks for 6 and is told
  // 60, so the whole call fails even though one leg is done.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "gate", "demo", "cancel_tpsl", protection}, env)),
            "error: Gate.io request outcome unknown (cancellation order ID mismatch); reconcile client ID "
            "Some(\"t-sl\") before any resubmission");
  const std::string take_profit_only =
      R"({"exchange":"gate","symbol":"BTCUSDT","asset_type":"futures","take_profit_order_id":"algo:5",)"
      R"("take_profit_client_order_id":"t-tp"})";
  // The same take-profit leg succeeds without a stop-loss, and the missing leg is reported as
  // null.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "gate", "demo", "cancel_tpsl", take_profit_only}, env)),
            R"({"exchange":"Gate.io","stop_loss_id":null,"symbol":"BTC_USDT","take_profit_id":"algo:5"})");
  requests = server.requests();
  // Two single cancellations, two legs of the failed pair and one leg of the last call make five.
  // A repeated attempt after the mismatch would raise the count.
  ASSERT_EQ(requests.size(), 5U);
  EXPECT_EQ(requests[2].target, "/api/v4/futures/usdt/price_orders/5");
  EXPECT_EQ(requests[3].target, "/api/v4/futures/usdt/price_orders/6");

  // The space inside the ID makes it invalid after the prefix is cut off. It has to be refused
  // locally, and the unchanged count of five below shows that nothing was sent.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "cancel_order",
                                       R"({"exchange":"okx","symbol":"BTCUSDT","asset_type":"swap",)"
                                       R"("order_id":"algo:1 2"})"},
                                      env)),
            "error: invalid exchange order ID");
  EXPECT_EQ(server.requests().size(), 5U);
}

}  // namespace
}  // namespace duru::trader
