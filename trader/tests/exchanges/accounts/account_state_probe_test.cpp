// Balances, positions and configured leverage read end to end: tolvar_probe's adapter area against a
// loopback HTTPS venue with a certificate made by the test.
#include <gtest/gtest.h>

#include <fstream>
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

// Runs the probe for balances, positions and leverage against one local HTTPS server that plays
// four venue hosts. The fixture writes the host map and environment, probe runs one operation, and
// targets lists what the server has received so far. venue_answer compares whole targets after
// Binance's signing pairs are cut off, so a changed query pair leads to a 404. Requests add up
// over the probe runs within a test, so later expectations include the earlier ones.
CannedResponse json_answer(std::string body) {
  return CannedResponse{200, {{"Content-Type", "application/json"}}, body};
}

// The path of a request without Binance's signing pairs, which change with the clock.
std::string unsigned_target(const ReceivedRequest& request) {
  // The cut starts one character before timestamp=, which also drops the ? or & in front of it. In
  // /api/v3/account?timestamp=1 the match is at 16, so the first 15 characters, /api/v3/account,
  // are kept.
  const std::size_t signing = request.target.find("timestamp=");
  return signing == std::string::npos ? request.target : request.target.substr(0, signing - 1);
}

// Answers by target alone, without looking at the host. This works because the paths of the venues
// served here do not overlap.
CannedResponse venue_answer(const ReceivedRequest& request) {
  const std::string target = unsigned_target(request);
  if (target == "/api/v3/account") {
    return json_answer(R"({"balances":[{"asset":"BTC","free":"1.5","locked":"0.5"}]})");
  }
  if (target == "/fapi/v2/balance")
    return json_answer(R"([{"asset":"USDT","balance":"10","availableBalance":"12"}])");
  // The BTC row gives no withdrawable amount, which makes the probe send the withdrawal request
  // answered below.
  if (target == "/v5/account/wallet-balance?accountType=UNIFIED") {
    return json_answer(R"({"retCode":0,"result":{"list":[{"coin":[{"coin":"BTC","walletBalance":"0.5",)"
                       R"("locked":"0.1","availableToWithdraw":""}]}]}})");
  }
  if (target == "/v5/account/withdrawal?coinName=BTC") {
    return json_answer(R"({"retCode":0,"result":{"availableWithdrawal":"0.4"}})");
  }
  if (target == "/api/v5/account/positions?instType=SWAP") {
    return json_answer(
        R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","pos":"3","posSide":"long",)"
        R"("avgPx":"50000","markPx":"","liqPx":"40000","upl":"1.5","lever":"5","mgnMode":"cross"}]})");
  }
  // The contract value of 0.01 BTC is what turns a position of 3 contracts into a size of 0.03.
  if (target == "/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP") {
    return json_answer(
        R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","state":"live","lotSz":"1","minSz":"1",)"
        R"("tickSz":"0.1","ctType":"linear","uly":"BTC-USDT","ctValCcy":"BTC","ctVal":"0.01"}]})");
  }
  // Both margin modes report a leverage of 3, and the answer repeats the mode that was asked for.
  for (const char* mode : {"cross", "isolated"}) {
    if (target == std::string("/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode=") + mode) {
      return json_answer(std::string(R"({"code":"0","data":[{"instId":"BTC-USDT-SWAP","mgnMode":")") + mode +
                         R"(","lever":"3"}]})");
    }
  }
  return CannedResponse{404, {}, ""};
}

class AccountStateProbe : public ::testing::Test {
 protected:
  AccountStateProbe() : dir_(duru::testing::scratch_dir("account-state-probe")), server_(dir_, venue_answer) {
    const std::string hosts = dir_ + "/hosts.json";
    // Four host names lead to the same server. These are the demo hosts of Binance and Bybit,
    // while OKX keeps its usual host and marks demo requests with a header.
    std::ofstream(hosts) << R"({"demo-api.binance.com":")" + server_.base_address() +
                                R"(","demo-fapi.binance.com":")" + server_.base_address() +
                                R"(","api-demo.bybit.com":")" + server_.base_address() +
                                R"(","www.okx.com":")" + server_.base_address() + "\"}";
    env_ = {
        {"TOLVAR_PROBE_CREDENTIALS",
         R"({"api_key":"key-1","secret_key":"secret-1","passphrase":"phrase-1"})"},
        {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
        {"TOLVAR_EXTRA_CA_FILE", server_.certificate_file()},
    };
  }

  // Runs one operation in demo mode and returns the output or error text. The server keeps running
  // between calls, so a test may probe several venues in turn.
  std::string probe(const char* venue, const char* op, const char* input) {
    return output_or_error(run_probe({"adapter", venue, "demo", op, input}, env_));
  }

  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const ReceivedRequest& request : server_.requests()) out.push_back(unsigned_target(request));
    return out;
  }

  // The order matters: the server is built from the directory, and the environment is filled from
  // the server in the constructor body.
  std::string dir_;
  LoopbackHttpsServer server_;
  Environment env_;
};

TEST_F(AccountStateProbe, Balances) {
  // The futures wallet reports 12 available against a balance of 10. Frozen is then 0 rather than
  // -2, and the total stays 10. The spot total is the sum 1.5 + 0.5 = 2.0.
  EXPECT_EQ(
      probe("binance", "get_balances", "{}"),
      R"({"exchange":"Binance","futures":[{"available":"12","currency":"USDT","frozen":"0","total":"10"}],)"
      R"("spot":[{"available":"1.5","currency":"BTC","frozen":"0.5","total":"2.0"}],"unified":false})");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v3/account", "/fapi/v2/balance"}));
  EXPECT_EQ(server_.requests()[0].header("x-mbx-apikey"), "key-1");

  // Available is the 0.4 from the withdrawal answer, while frozen and total come from the wallet
  // row. The wallet is unified, so the same list is expected under both futures and spot.
  const std::string bybit_list = R"([{"available":"0.4","currency":"BTC","frozen":"0.1","total":"0.5"}])";
  EXPECT_EQ(
      probe("bybit", "get_balances_for", R"({"asset_type":"spot"})"),
      R"({"exchange":"Bybit","futures":)" + bybit_list + R"(,"spot":)" + bybit_list + R"(,"unified":true})");
  // The first two targets are left over from the Binance run; the Bybit run added the last two.
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v3/account", "/fapi/v2/balance",
                                                 "/v5/account/wallet-balance?accountType=UNIFIED",
                                                 "/v5/account/withdrawal?coinName=BTC"}));

  // rfind with position 0 matches at the start only, so this checks for the error prefix and
  // leaves the wording open. The count below shows that nothing was sent.
  EXPECT_EQ(probe("bybit", "get_balances_for", R"({"asset_type":"options"})").rfind("error: ", 0), 0u);
  EXPECT_EQ(server_.requests().size(), 4u);
}

TEST_F(AccountStateProbe, Positions) {
  // Size is in coins, not contracts: 3 * 0.01 = 0.03. Leverage turns from text into a number, and
  // the blank mark price becomes null.
  EXPECT_EQ(
      probe("okx", "get_positions", "{}"),
      R"({"exchange":"OKX","positions":[{"entry_price":"50000","leverage":5,"liquidation_price":"40000",)"
      R"("margin_mode":"cross","mark_price":null,"side":"long","size":"0.03","symbol":"BTC-USDT-SWAP",)"
      R"("unrealized_pnl":"1.5"}]})");
  EXPECT_EQ(targets(),
            (std::vector<std::string>{"/api/v5/account/positions?instType=SWAP",
                                      "/api/v5/public/instruments?instType=SWAP&instId=BTC-USDT-SWAP"}));
  const ReceivedRequest positions = server_.requests().front();
  EXPECT_EQ(positions.header("ok-access-key"), "key-1");
  // Sent because the probe runs in demo mode; it tells OKX to use simulated trading.
  EXPECT_EQ(positions.header("x-simulated-trading"), "1");
  // The instrument listing is public: it carries no credentials.
  EXPECT_FALSE(server_.requests().back().has_header("ok-access-key"));
}

TEST_F(AccountStateProbe, LeverageConfiguration) {
  // Both margin modes are read, cross first, and their equal answers of 3 are printed as a single
  // value.
  EXPECT_EQ(probe("okx", "get_leverage_configuration", R"({"symbol":"BTC/USDT","asset_type":"futures"})"),
            "3");
  EXPECT_EQ(targets(), (std::vector<std::string>{
                           "/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode=cross",
                           "/api/v5/account/leverage-info?instId=BTC-USDT-SWAP&mgnMode=isolated"}));
  EXPECT_EQ(server_.requests().back().header("ok-access-passphrase"), "phrase-1");
  EXPECT_EQ(probe("okx", "get_leverage_configuration", R"({"symbol":"BTC/USDT","asset_type":"spot"})"),
            "error: cash spot has no configured futures leverage");
  // The count stays at the two requests of the first read, so spot is refused before the venue is
  // asked.
  EXPECT_EQ(server_.requests().size(), 2u);
}

}  // namespace
}  // namespace duru::trader
