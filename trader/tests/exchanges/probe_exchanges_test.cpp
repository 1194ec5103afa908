// tolvar_probe's sign, adapter and venue areas, run as the tests' child process; adapter runs go to a
// loopback HTTPS server named through TOLVAR_EXCHANGE_ENDPOINTS and trusted through TOLVAR_EXTRA_CA_FILE.
#include <gtest/gtest.h>

#include <fstream>

#include "loopback_https_server.hpp"
#include "probe_process.hpp"

namespace duru::trader {
namespace {

using testing::CannedResponse;
using testing::Environment;
using testing::LoopbackHttpsServer;
using testing::ReceivedRequest;
using testing::output_or_error;
using testing::run_probe;

// Returns the path so that a call can sit directly inside an environment list. The file is already
// closed by then, because the unnamed stream ends with its statement. The directory must exist, as
// opening a stream does not create one.
std::string write_file(const std::string& dir, const std::string& name, const std::string& text) {
  const std::string path = dir + "/" + name;
  std::ofstream(path) << text;
  return path;
}

TEST(ProbeExchanges, SignPrintsTheBuiltRequest) {
  const Environment binance = {{"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"k","secret_key":"binance-test-secret"})"}};
  // The fixed --time makes the signature repeatable. The timestamp and receive window follow the
  // caller's query and the signature comes last, so a change to the secret, the time or the
  // parameter order changes the expected hex digits.
  const auto signed_run = run_probe({"sign", "binance", "live", "spot", "GET", "/api/v3/order", "--query",
                                     "symbol=BTCUSDT", "--time", "1700000000000"},
                                    binance);
  EXPECT_EQ(output_or_error(signed_run),
            R"({"body":null,"headers":[["content-type","application/json"],["x-mbx-apikey","k"]],"method":"GET",)"
            R"("url":"https://api.binance.com/api/v3/order?symbol=BTCUSDT&timestamp=1700000000000&recvWindow=5000)"
            R"(&signature=22c23a57ff22457d6e869ba9649c73c26f2957aa36f907bb28b9e62fc594f20e"})");

  const Environment okx = {{"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"k","secret_key":"okx-test-secret"})"}};
  // These credentials have a key and a secret but no passphrase, which is enough for Binance above
  // and not for a signed OKX request.
  EXPECT_EQ(output_or_error(run_probe({"sign", "okx", "demo", "spot", "GET", "/api/v5/account/balance", "--time", "0"}, okx)),
            "error: passphrase required");
  // The same incomplete credentials pass once --unsigned is given, and no key or signature header
  // appears. The body is rewritten as compact JSON with sorted keys, so "b" before "a" goes out as
  // "a" before "b". Demo mode shows in the x-simulated-trading header, not in the host.
  const auto unsigned_run = run_probe({"sign", "okx", "demo", "swap", "POST", "/api/v5/x", "--body",
                                       R"({"b":1, "a":[true]})", "--unsigned", "--time", "0"},
                                      okx);
  EXPECT_EQ(output_or_error(unsigned_run),
            R"({"body":"{\"a\":[true],\"b\":1}","headers":[["content-type","application/json"],)"
            R"(["x-simulated-trading","1"]],"method":"POST","url":"https://www.okx.com/api/v5/x"})");
}

TEST(ProbeExchanges, BrokerCodesAndEndpointsComeFromTheirFiles) {
  const std::string dir = duru::testing::scratch_dir("probe-exchange-settings");
  const std::string codes = write_file(dir, "codes.json", R"({"bybit":{"referer":"partner7"}})");
  // The variable holds a file path, not the codes themselves. The code from the file reaches the
  // request as the referer header even when it is unsigned, and no credentials are needed.
  const auto bybit = run_probe({"sign", "bybit", "live", "spot", "GET", "/v5/x", "--unsigned", "--time", "0"},
                               {{"TOLVAR_BROKER_CODES", codes}});
  EXPECT_EQ(output_or_error(bybit), R"({"body":null,"headers":[["content-type","application/json"],["referer","partner7"]],)"
                              R"("method":"GET","url":"https://api.bybit.com/v5/x"})");
  const std::string bad_codes = write_file(dir, "bad-codes.json", R"({"okx":{"tag":"no-dashes"}})");
  // The client ID a1 is not what fails: the dash in the configured tag is refused when the codes
  // are read, and the message names the venue and field at fault.
  EXPECT_EQ(output_or_error(run_probe({"venue", "client-id", "okx", "a1"}, {{"TOLVAR_BROKER_CODES", bad_codes}})),
            "error: invalid TOLVAR_BROKER_CODES: okx.tag must hold only letters and digits");

  const std::string bad_host = write_file(dir, "hosts.json", R"({"api.kraken.com":"https://127.0.0.1:1"})");
  // The request goes to OKX, yet an entry for a host outside the known set still stops the run, so
  // a mistyped host cannot silently leave the default endpoint in use.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "raw", R"({"method":"GET","path":"/x"})"},
                                {{"TOLVAR_EXCHANGE_ENDPOINTS", bad_host}})),
            "error: unknown exchange host in TOLVAR_EXCHANGE_ENDPOINTS: api.kraken.com");
  const std::string plain = write_file(dir, "plain.json", R"({"www.okx.com":"http://127.0.0.1:1"})");
  // Here the host is a known one and the scheme alone is wrong.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "raw", R"({"method":"GET","path":"/x"})"},
                                {{"TOLVAR_EXCHANGE_ENDPOINTS", plain}})),
            "error: exchange endpoint must be https: http://127.0.0.1:1");
  const std::string roots = write_file(dir, "roots.pem", "no certificate here\n");
  // No endpoint override is set in this run, so the expected error has to arise while the client
  // is being configured, before a connection is made.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "raw", R"({"method":"GET","path":"/x"})"},
                                {{"TOLVAR_EXTRA_CA_FILE", roots}})),
            "error: HTTP client configuration: no certificate in TOLVAR_EXTRA_CA_FILE " + roots);
}

TEST(ProbeExchanges, AdapterRunsRequestsAgainstTheConfiguredEndpoint) {
  const std::string dir = duru::testing::scratch_dir("probe-exchange-adapter");
  // The /busy test comes first so that it holds for any method. Other POSTs get 503, and the
  // remaining requests get their own target echoed back, which lets a test see the encoding used
  // on the wire.
  LoopbackHttpsServer server(dir, [](const ReceivedRequest& request) {
    if (request.target.starts_with("/busy")) return CannedResponse{429, {}, ""};
    if (request.method == "POST") return CannedResponse{503, {}, ""};
    return CannedResponse{200, {{"Content-Type", "application/json"}},
                          R"({"retCode":0,"result":{"seen":")" + request.target + "\"}}"};
  });
  const Environment env = {
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1"})"},
      {"TOLVAR_EXCHANGE_ENDPOINTS", write_file(dir, "hosts.json", R"({"api-demo.bybit.com":")" +
                                                                      server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
  };
  const auto single = run_probe({"adapter", "bybit", "demo", "raw",
                                 R"({"method":"GET","path":"/v5/order","query":[["a b","c"]],"signed":true})"},
                                env);
  // The space in the query name travels as %20. The reply is printed with sorted keys, so "result"
  // precedes "retCode" although the server sent them the other way round.
  EXPECT_EQ(output_or_error(single), R"({"result":{"seen":"/v5/order?a%20b=c"},"retCode":0})");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("x-bapi-api-key"), "key-1");
  // With no broker codes file in the environment, the default referer is sent instead of a
  // configured one such as partner7.
  EXPECT_EQ(server.requests()[0].header("referer"), "tolvar");

  // Order matters in this list: the POST must precede the 429, because the cooldown that follows
  // it blocks later requests in the same batch.
  const auto batch = run_probe(
      {"adapter", "bybit", "demo", "batch",
       R"([["raw",{"method":"POST","path":"/v5/order/create","body":{"q":"1"},"signed":true,"client_order_id":"c-1"}],)"
       R"(["raw",{"method":"GET","path":"/busy"}],["raw",{"method":"GET","path":"/v5/after"}],["nope",{}]])"},
      env);
  // Failures of single operations are reported in their own entries, so the batch itself still
  // exits with 0 although all four entries are errors.
  ASSERT_EQ(batch.status, 0) << batch.err;
  // A 503 on an order leaves open whether the venue accepted it, hence the demand to reconcile c-1
  // before sending again, while a 429 counts as a plain rejection. The x delimiter is needed
  // because the text contains a closing parenthesis followed by a quote, which would end an
  // ordinary raw string.
  EXPECT_EQ(batch.out,
            R"x([{"error":"Bybit request outcome unknown (ambiguous HTTP response); reconcile client ID )x"
            R"x(Some(\"c-1\") before any resubmission"},{"error":"Bybit rejected request (code http_429)"},)x"
            R"x({"error":"exchange rate-limit cooldown; reconciliation must wait"},)x"
            R"x({"error":"unknown adapter operation 'nope'"}])x");
  // The server's record spans both child processes: one request from the single run plus the POST
  // and /busy.
  EXPECT_EQ(server.requests().size(), 3u);  // the request after the 429 never left
  EXPECT_EQ(server.requests()[1].body, R"({"q":"1"})");
}

TEST(ProbeExchanges, VenueNaming) {
  // Successful answers are JSON strings, so their quotes are part of the expected text. A bare
  // "t-" is refused, which means at least one character must follow the prefix. Exchange names
  // ignore case but not punctuation: "Gate.IO" resolves and "gate io" does not. Minus one
  // millisecond must borrow from the previous second, giving .999 on the last day of 1969.
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"venue", "symbol", "okx", "futures", "BTCUSDC"}, R"("BTC-USDC-SWAP")"},
      {{"venue", "symbol", "gate", "spot", "btc/usdt"}, R"("BTC_USDT")"},
      {{"venue", "symbol", "bybit", "spot", "BTC USDT"}, "error: invalid trading symbol"},
      {{"venue", "client-id", "gate", "t-"}, "error: Gate client ID must begin t-"},
      {{"venue", "client-id", "gate", "t-a"}, R"("ok")"},
      {{"venue", "exchange", "Gate.IO"}, R"("Gate.io")"},
      {{"venue", "exchange", "gate io"},
       "error: Unsupported exchange 'gate io'. Expected one of: okx, binance, bitget, gate, bybit"},
      {{"venue", "iso-millis", "-1"}, R"("1969-12-31T23:59:59.999Z")"},
  };
  for (const auto& [args, expected] : cases) EXPECT_EQ(output_or_error(run_probe(args)), expected) << args[1];
}

}  // namespace
}  // namespace duru::trader
