// tolvar_probe's market and capabilities areas and the adapter's instrument rules, run as the tests' child
// process; venue requests go to a loopback HTTPS server named through TOLVAR_EXCHANGE_ENDPOINTS.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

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

// These runs repeat a few symbol cases through the command line, to show that the probe passes its
// arguments on in the right order and reports the library's refusals unchanged.
TEST(ProbeMarket, SymbolsAndTheirRefusals) {
  // A successful answer is printed as JSON, so the expected symbol keeps its quotes, while a
  // refusal reads as plain text after "error: ".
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
  // The file sets a code for OKX alone; the other venues must then still show their built-in codes
  // next to the configured Abc123.
  const Environment env = {{"TOLVAR_BROKER_CODES", duru::testing::temp_file("capabilities-codes.json",
                                                                            R"({"okx":{"tag":"Abc123"}})")}};
  const auto first = run_probe({"capabilities"}, env);
  ASSERT_EQ(first.status, 0) << first.err;
  // The search covers the broker_identifiers object and leaves the rest of the output free to
  // grow. It relies on the exact text, so the order of the keys matters.
  EXPECT_NE(first.out.find(R"("broker_identifiers":{"binance":{"client_order_id_prefix":"x-TOLVAR000"},)"
                           R"("bitget":{"X-CHANNEL-API-CODE":"tolvar"},"bybit":{"referer":"tolvar"},)"
                           R"("gate":{"X-Gate-Channel-Id":"tolvar"},"okx":{"tag":"Abc123"}})"),
            std::string::npos)
      << first.out;
  // A second run with the same environment must print the same bytes, which rules out times,
  // random values or unstable key order in the output.
  EXPECT_EQ(run_probe({"capabilities"}, env).out, first.out);
  // The file holds valid JSON of the wrong kind, an array where an object of venues is expected.
  // The probe must refuse it and not fall back to the built-in codes.
  const Environment bad = {
      {"TOLVAR_BROKER_CODES", duru::testing::temp_file("capabilities-bad-codes.json", "[]")}};
  // Comparing rfind at position 0 with 0 tests for a prefix, so the detail after the variable's
  // name may change freely.
  EXPECT_EQ(output_or_error(run_probe({"capabilities"}, bad)).rfind("error: invalid TOLVAR_BROKER_CODES", 0),
            0u);
}

// The test follows one request from the caller's btc/usdt to the venue's filters and back to the
// probe's flat set of rules, then shows how a refused lookup is reported.
TEST(ProbeMarket, AdapterReadsInstrumentRulesFromTheVenue) {
  const std::string dir = duru::testing::scratch_dir("probe-instrument-rules");
  LoopbackHttpsServer server(dir, [](const ReceivedRequest& request) {
    // The whole target has to match, so this line also checks that btc/usdt was sent as BTCUSDT
    // and that futures went to the fapi path. ETHUSDT, asked for later, gets the 404.
    if (request.target != "/fapi/v1/exchangeInfo?symbol=BTCUSDT") return CannedResponse{404, {}, "{}"};
    return CannedResponse{200,
                          {{"Content-Type", "application/json"}},
                          R"({"symbols":[{"symbol":"BTCUSDT","status":"TRADING","contractType":"PERPETUAL",)"
                          R"("baseAsset":"BTC","quoteAsset":"USDT","filters":[)"
                          R"({"filterType":"LOT_SIZE","stepSize":"0.001","minQty":"0.001","maxQty":"1000"},)"
                          R"({"filterType":"PRICE_FILTER","tickSize":"0.10"},)"
                          R"({"filterType":"MIN_NOTIONAL","notional":"100"}]}]})"};
  });
  // The probe still believes it calls fapi.binance.com; the first file sends that host to the
  // loopback server, and the extra CA file lets TLS accept the server's certificate.
  const Environment env = {
      {"TOLVAR_EXCHANGE_ENDPOINTS",
       duru::testing::temp_file("rules-hosts.json",
                                R"({"fapi.binance.com":")" + server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  // The quantities stay decimal text, so a tick size of 0.10 keeps its last zero. The answer above
  // has no filter for market orders, which is why the three market_ members are null and do not
  // borrow the LOT_SIZE values.
  EXPECT_EQ(
      output_or_error(run_probe({"adapter", "binance", "live", "get_instrument_rules",
                                 R"({"symbol":"btc/usdt","asset_type":"futures"})"},
                                env)),
      R"({"base_currency":"BTC","contract_size":"1","market_max_quantity":null,"market_min_quantity":null,)"
      R"("market_quantity_step":null,"max_quantity":"1000","min_notional":"100","min_quantity":"0.001",)"
      R"("quantity_step":"0.001","quote_currency":"USDT","symbol":"BTCUSDT","tick_size":"0.10"})");
  // The 404 body is an empty object without an error code of the venue's, so the reported code is
  // built from the HTTP status.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "binance", "live", "get_instrument_rules",
                                       R"({"symbol":"ETHUSDT","asset_type":"futures"})"},
                                      env)),
            "error: Binance rejected request (code http_404)");
}

// A ledger of the probe's own with accounts made through its ledger area, and a loopback venue standing in
// for Binance's spot and OKX's hosts.
class ProbeMarketAccounts : public ::testing::Test {
 protected:
  // The server has to be running before the rest is filled in, since its address goes into the
  // hosts file and its certificate path into the environment.
  void SetUp() override {
    dir_ = duru::testing::scratch_dir("probe-market");
    data_ = dir_ + "/data";
    // The handler looks up answer_ at the time of each request, so a test can assign its own
    // answers after SetUp has started the server.
    server_ = std::make_unique<LoopbackHttpsServer>(
        dir_, [this](const ReceivedRequest& request) { return answer_(request); });
    // Both venues share one server, which leaves the request target as the way for the answers to
    // tell them apart.
    const std::string hosts = R"({"api.binance.com":")" + server_->base_address() + R"(","www.okx.com":")" +
                              server_->base_address() + "\"}";
    // The hosts file is named after the last part of the scratch directory: a path ending in /abc
    // gives abc.json.
    env_ = {{"TOLVAR_MASTER_KEY_FILE", dir_ + "/master.keys"},
            {"TOLVAR_EXCHANGE_ENDPOINTS",
             duru::testing::temp_file(dir_.substr(dir_.rfind('/') + 1) + ".json", hosts)},
            {"TOLVAR_EXTRA_CA_FILE", server_->certificate_file()}};
  }

  // Creates the account through the probe and returns the ID the ledger gave it, for use with
  // ticker. EXPECT is used because ASSERT cannot return from a function with a value; after a
  // failed run, the JSON parse or the lookup of id throws and ends the test.
  std::string add_account(const std::string& input) {
    const auto run = run_probe({"ledger", "account-upsert", input, "--data-dir", data_}, env_);
    EXPECT_EQ(run.status, 0) << run.err;
    return nlohmann::json::parse(run.out).at("id").get<std::string>();
  }
  // The venue and environment are not passed here; the probe has to take them from the account
  // stored under this ID in data_.
  std::string ticker(const std::string& id, const std::string& symbol, const std::string& asset) {
    return output_or_error(run_probe({"market", "ticker", "--data-dir", data_, id, symbol, asset}, env_));
  }

  std::string dir_;
  std::string data_;
  // The default keeps the handler callable before a test sets its own, as calling an empty
  // std::function throws. It is declared before server_ and so destroyed after it, which matters
  // because the server's handler reads it.
  std::function<CannedResponse(const ReceivedRequest&)> answer_ = [](const ReceivedRequest&) {
    return CannedResponse{};
  };
  std::unique_ptr<LoopbackHttpsServer> server_;
  Environment env_;
};

TEST_F(ProbeMarketAccounts, TickerReadsTheVenueForLiveAndDemoAccounts) {
  answer_ = [](const ReceivedRequest& request) {
    if (request.target == "/api/v3/ticker/price?symbol=BTCUSDT") {
      return CannedResponse{
          200, {{"Content-Type", "application/json"}}, R"({"symbol":"BTCUSDT","price":"65000.50"})"};
    }
    // A well-formed answer with a price of zero, to reach the check on the value and not the one
    // on the format.
    if (request.target == "/api/v3/ticker/price?symbol=ETHUSDT") {
      return CannedResponse{
          200, {{"Content-Type", "application/json"}}, R"({"symbol":"ETHUSDT","price":"0"})"};
    }
    if (request.target == "/api/v5/market/ticker?instId=BTC-USDT-SWAP") {
      return CannedResponse{200,
                            {{"Content-Type", "application/json"}},
                            R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","last":"64000.1"}]})"};
    }
    // Whatever is not listed above is rate limited, which SOLUSDT uses below. An unexpected target
    // in the earlier calls would also show up as this error.
    return CannedResponse{429, {{"Retry-After", "5"}}, ""};
  };
  const std::string binance =
      add_account(R"({"name":"B","exchange":"binance","environment":"live","api_key":"k","secret_key":"s"})");
  const std::string okx = add_account(
      R"({"name":"O","exchange":"okx","environment":"demo","api_key":"k","secret_key":"s","passphrase":"p"})");
  EXPECT_EQ(ticker(binance, "btc/usdt", "spot"), R"("65000.50")");
  // The caller's BTCUSDT and futures must become BTC-USDT-SWAP, or the handler would not find the
  // target and would answer 429.
  EXPECT_EQ(ticker(okx, "BTCUSDT", "futures"), R"("64000.1")");
  const std::vector<ReceivedRequest> requests = server_->requests();
  // Two requests for two tickers also shows that creating the accounts did not contact the venue.
  // The check is an ASSERT because the lines below index into the list.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("cache-control"), "no-cache");
  EXPECT_FALSE(requests[0].has_header("x-simulated-trading"));
  // OKX serves demo and live from the same host here, so this header is what marks the request as
  // simulated; the live Binance request above must not carry it.
  EXPECT_EQ(requests[1].header("x-simulated-trading"), "1");
  EXPECT_EQ(requests[1].header("cache-control"), "no-cache");

  EXPECT_EQ(ticker(binance, "ETHUSDT", "spot"), "error: ticker price must be positive");
  EXPECT_EQ(ticker(binance, "SOLUSDT", "spot"),
            "error: public ticker request failed: public market REST returned HTTP 429 Too Many Requests");
}

TEST_F(ProbeMarketAccounts, OfflineAndDisabledAccountsMakeNoRequest) {
  const std::string offline = add_account(R"({"name":"P","exchange":"gate","environment":"offline"})");
  // An offline account needs no keys and answers the fixed price 100, the same value the offline
  // candles have.
  EXPECT_EQ(ticker(offline, "BTCUSDT", "spot"), R"("100")");
  const std::string disabled = add_account(
      R"({"name":"D","exchange":"binance","environment":"live","enabled":false,"api_key":"k","secret_key":"s"})");
  // The live account has keys and a known symbol, so being disabled is the reason for this
  // refusal, and it must come before any request.
  EXPECT_EQ(ticker(disabled, "BTCUSDT", "spot"), "error: account disabled");
  EXPECT_EQ(ticker("no-such-account", "BTCUSDT", "spot"), "error: account not found");
  // The list covers the whole test: neither the three ticker calls nor the creation of the
  // accounts may reach the server.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(ProbeMarketAccounts, CandlesPageTheVenueAndOfflineHistoryIsTheFixture) {
  // The venue's clock stands 30 s into the minute opening at 1700000400000; each page answers the minutes
  // before its end time, newest (still forming) included.
  constexpr std::int64_t kClock = 1700000430000;
  // The handler plays both halves of the exchange: the probe asks for the venue's time and then
  // for a page of candles whose end it works out from that time.
  answer_ = [](const ReceivedRequest& request) {
    if (request.target == "/api/v3/time") {
      return CannedResponse{
          200, {{"Content-Type", "application/json"}}, R"({"serverTime":)" + std::to_string(kClock) + "}"};
    }
    const std::string prefix = "/api/v3/klines?symbol=BTCUSDT&interval=1m&endTime=";
    if (request.target.rfind(prefix, 0) != 0) return CannedResponse{404, {}, "{}"};
    const std::string rest = request.target.substr(prefix.size());
    // The end time runs up to the next ampersand, and the limit starts 6 characters after "limit="
    // begins.
    const std::int64_t end = std::stoll(rest.substr(0, rest.find('&')));
    const int limit = std::stoi(rest.substr(rest.find("limit=") + 6));
    std::string rows;
    for (int i = 0; i < limit; ++i) {
      // Integer division rounds down to the minute. An end of 1700000429999 gives 1700000400000
      // for the first row, and each further row opens 60000 ms earlier, so the page runs from
      // newest to oldest.
      const std::int64_t open = (end / 60000) * 60000 - i * 60000;
      rows += std::string(rows.empty() ? "" : ",") + "[" + std::to_string(open) +
              R"(,"1","2","0.5","1.5","3",)" + std::to_string(open + 59999) + "]";
    }
    return CannedResponse{200, {{"Content-Type", "application/json"}}, "[" + rows + "]"};
  };
  const auto candles =
      run_probe({"market", "candles", "binance", "live", "BTCUSDT", "spot", "1m", "3"}, env_);
  ASSERT_EQ(candles.status, 0) << candles.err;
  // The page holds five minutes, opening from 1700000400000 back to 1700000160000. The newest is
  // dropped because it closes at 1700000459999, after the venue's clock, and the oldest because
  // three were asked for. The rest are turned round to oldest first, and their texts become
  // numbers.
  EXPECT_EQ(candles.out,
            "[[1700000220000,1.0,2.0,0.5,1.5,3.0],[1700000280000,1.0,2.0,0.5,1.5,3.0],"
            "[1700000340000,1.0,2.0,0.5,1.5,3.0]]");
  const std::vector<ReceivedRequest> requests = server_->requests();
  ASSERT_EQ(requests.size(), 2u);
  // The end time is the venue's clock less 1 ms, and the limit is two more than the three candles
  // wanted, which leaves room for the one still forming.
  EXPECT_EQ(requests[1].target, "/api/v3/klines?symbol=BTCUSDT&interval=1m&endTime=1700000429999&limit=5");

  EXPECT_EQ(output_or_error(
                run_probe({"market", "candles", "binance", "live", "BTCUSDT", "spot", "1m", "0"}, env_)),
            "error: candle count must be positive; use DEFAULT_WARMUP_COUNT for warmup");
  // The count is still two, so a candle count of zero was refused before the clock or a page was
  // asked for.
  EXPECT_EQ(server_->requests().size(), 2u);

  // 2810 weekly bars is the largest count the fixture can give; the call with 2811 below must fail
  // and not return a shorter history.
  const auto weekly =
      run_probe({"market", "candles", "gate", "offline", "BTCUSDT", "spot", "1w", "2810"}, env_);
  ASSERT_EQ(weekly.status, 0) << weekly.err;
  const nlohmann::json bars = nlohmann::json::parse(weekly.out);
  ASSERT_EQ(bars.size(), 2810u);
  // The open time is taken from the bar itself, so the check pins the flat prices of 100 and the
  // volume of 1 without fixing the date on which the fixture ends.
  EXPECT_EQ(bars.back().dump(), "[" + bars.back()[0].dump() + ",100.0,100.0,100.0,100.0,1.0]");
  EXPECT_EQ(output_or_error(
                run_probe({"market", "candles", "gate", "offline", "BTCUSDT", "spot", "1w", "2811"}, env_)),
            "error: offline count exceeds fixed fixture history");
  // Offline runs keep the venue's own list of timeframes, so a timeframe that Gate does not offer
  // is refused here too.
  EXPECT_EQ(output_or_error(
                run_probe({"market", "candles", "gate", "offline", "BTCUSDT", "spot", "3m", "1"}, env_)),
            "error: unsupported Gate timeframe: 3m");
  EXPECT_EQ(server_->requests().size(), 2u);
}

}  // namespace
}  // namespace duru::trader
