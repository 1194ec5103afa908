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

CannedResponse json_answer(std::string body) { return CannedResponse{200, {{"Content-Type", "application/json"}}, body}; }

// The path of a request without Binance's signing pairs, which change with the clock.
std::string unsigned_target(const ReceivedRequest& request) {
  const std::size_t signing = request.target.find("timestamp=");
  return signing == std::string::npos ? request.target : request.target.substr(0, signing - 1);
}

CannedResponse venue_answer(const ReceivedRequest& request) {
  const std::string target = unsigned_target(request);
  if (target == "/api/v3/account") {
    return json_answer(R"({"balances":[{"asset":"BTC","free":"1.5","locked":"0.5"}]})");
  }
  if (target == "/fapi/v2/balance") return json_answer(R"([{"asset":"USDT","balance":"10","availableBalance":"12"}])");
  if (target == "/v5/account/wallet-balance?accountType=UNIFIED") {
    return json_answer(R"({"retCode":0,"result":{"list":[{"coin":[{"coin":"BTC","walletBalance":"0.5",)"
                       R"("locked":"0.1","availableToWithdraw":""}]}]}})");
  }
  if (target == "/v5/account/withdrawal?coinName=BTC") {
    return json_answer(R"({"retCode":0,"result":{"availableWithdrawal":"0.4"}})");
  }
  return CannedResponse{404, {}, ""};
}

class AccountStateProbe : public ::testing::Test {
 protected:
  AccountStateProbe()
      : dir_(duru::testing::scratch_dir("account-state-probe")), server_(dir_, venue_answer) {
    const std::string hosts = dir_ + "/hosts.json";
    std::ofstream(hosts) << R"({"demo-api.binance.com":")" + server_.base_address() +
                                R"(","demo-fapi.binance.com":")" + server_.base_address() +
                                R"(","api-demo.bybit.com":")" + server_.base_address() + "\"}";
    env_ = {
        {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"key-1","secret_key":"secret-1"})"},
        {"TOLVAR_EXCHANGE_ENDPOINTS", hosts},
        {"TOLVAR_EXTRA_CA_FILE", server_.certificate_file()},
    };
  }

  std::string probe(const char* venue, const char* op, const char* input) {
    return output_or_error(run_probe({"adapter", venue, "demo", op, input}, env_));
  }

  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const ReceivedRequest& request : server_.requests()) out.push_back(unsigned_target(request));
    return out;
  }

  std::string dir_;
  LoopbackHttpsServer server_;
  Environment env_;
};

TEST_F(AccountStateProbe, Balances) {
  EXPECT_EQ(probe("binance", "get_balances", "{}"),
            R"({"exchange":"Binance","futures":[{"available":"12","currency":"USDT","frozen":"0","total":"10"}],)"
            R"("spot":[{"available":"1.5","currency":"BTC","frozen":"0.5","total":"2.0"}],"unified":false})");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v3/account", "/fapi/v2/balance"}));
  EXPECT_EQ(server_.requests()[0].header("x-mbx-apikey"), "key-1");

  const std::string bybit_list = R"([{"available":"0.4","currency":"BTC","frozen":"0.1","total":"0.5"}])";
  EXPECT_EQ(probe("bybit", "get_balances_for", R"({"asset_type":"spot"})"),
            R"({"exchange":"Bybit","futures":)" + bybit_list + R"(,"spot":)" + bybit_list + R"(,"unified":true})");
  EXPECT_EQ(targets(), (std::vector<std::string>{"/api/v3/account", "/fapi/v2/balance",
                                                 "/v5/account/wallet-balance?accountType=UNIFIED",
                                                 "/v5/account/withdrawal?coinName=BTC"}));

  EXPECT_EQ(probe("bybit", "get_balances_for", R"({"asset_type":"options"})").rfind("error: ", 0), 0u);
  EXPECT_EQ(server_.requests().size(), 4u);
}

}  // namespace
}  // namespace duru::trader
