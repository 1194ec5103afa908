// tolvar_probe's market and capabilities areas and the adapter's instrument rules, run as the tests' child
// process; venue requests go to a loopback HTTPS server named through TOLVAR_EXCHANGE_ENDPOINTS.
#include <gtest/gtest.h>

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

TEST(ProbeMarket, SymbolsAndTheirRefusals) {
  EXPECT_EQ(output_or_error(run_probe({"market", "symbol", "gate", "live", "btc/usdt", "spot"})),
            R"("BTC_USDT")");
  EXPECT_EQ(output_or_error(run_probe({"market", "symbol", "okx", "demo", "BTC-USDT-SWAP", "swap"})),
            R"("BTC-USDT-SWAP")");
  EXPECT_EQ(output_or_error(run_probe({"market", "symbol", "okx", "live", "BTC-USDT-SWAP", "spot"})),
            "error: swap symbol requested as spot");
  EXPECT_EQ(output_or_error(run_probe({"market", "symbol", "Binance", "live", "BTCUSDT", "spot"})),
            "error: unsupported exchange: Binance");
}

TEST(ProbeMarket, CapabilitiesShowTheConfiguredBrokerCodesAndNeverChange) {
  const Environment env = {{"TOLVAR_BROKER_CODES", duru::testing::temp_file("capabilities-codes.json",
                                                                            R"({"okx":{"tag":"Abc123"}})")}};
  const auto first = run_probe({"capabilities"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_NE(first.out.find(R"("broker_identifiers":{"binance":{"client_order_id_prefix":"x-TOLVAR000"},)"
                           R"("bitget":{"X-CHANNEL-API-CODE":"tolvar"},"bybit":{"referer":"tolvar"},)"
                           R"("gate":{"X-Gate-Channel-Id":"tolvar"},"okx":{"tag":"Abc123"}})"),
            std::string::npos)
      << first.out;
  EXPECT_EQ(run_probe({"capabilities"}, env).out, first.out);
  const Environment bad = {
      {"TOLVAR_BROKER_CODES", duru::testing::temp_file("capabilities-bad-codes.json", "[]")}};
  EXPECT_EQ(output_or_error(run_probe({"capabilities"}, bad)).rfind("error: invalid TOLVAR_BROKER_CODES", 0),
            0u);
}

TEST(ProbeMarket, AdapterReadsInstrumentRulesFromTheVenue) {
  const std::string dir = duru::testing::scratch_dir("probe-instrument-rules");
  LoopbackHttpsServer server(dir, [](const ReceivedRequest& request) {
    if (request.target != "/fapi/v1/exchangeInfo?symbol=BTCUSDT") return CannedResponse{404, {}, "{}"};
    return CannedResponse{200,
                          {{"Content-Type", "application/json"}},
                          R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL",)"
                          R"("baseAsset":"BTC","quoteAsset":"USDT","filters":[)"
                          R"({"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
                          R"({"filterType":"PRICE_FILTER","tickSize":"0.10"},)"
                          R"({"filterType":"MIN_NOTIONAL","notional":"100"}]}]})"};
  });
  const Environment env = {
      {"TOLVAR_EXCHANGE_ENDPOINTS",
       duru::testing::temp_file("rules-hosts.json",
                                R"({"fapi.binance.com":")" + server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  EXPECT_EQ(
      output_or_error(run_probe({"adapter", "binance", "live", "get_instrument_rules",
                                 R"({"symbol":"btc/usdt","asset_type":"futures"})"},
                                env)),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"1000","min_notional":"100","min_quantity":"0.001",)"
      R"("quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.10"})");
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "live", "get_instrument_rules",
                                       R"({"symbol":"ETHUSDT","asset_type":"futures"})"},
                                      env)),
            "error: Binance rejected request (code http_404)");
}

}  // namespace
}  // namespace duru::trader
