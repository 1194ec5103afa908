// tolvar_probe's position mode operation, run as the tests' child process against a loopback venue named
// through TOLVAR_EXCHANGE_ENDPOINTS.
#include <gtest/gtest.h>

#include <atomic>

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

TEST(ProbePositionMode, ReadsTheAccountModeFromTheVenue) {
  const std::string dir = duru::testing::scratch_dir("probe-position-mode");
  std::atomic<int> requests{0};
  LoopbackHttpsServer server(dir, [&requests](const ReceivedRequest& request) {
    ++requests;
    // Another path gets a 404, so the expected mode can come only from the account config request.
    if (request.target != "/api/v5/account/config") return CannedResponse{404, {}, "{}"};
    return CannedResponse{
        200, {{"Content-Type", "application/json"}}, R"({"code":"0","data":[{"posMode":"long_short_mode"}]})"};
  });
  const Environment env = {
      {"TOLVAR_EXCHANGE_ENDPOINTS",
       duru::testing::temp_file("position-mode-hosts.json", R"({"www.okx.com":")" + server.base_address() + "\"}")},
      {"TOLVAR_EXTRA_CA_FILE", server.certificate_file()},
      {"TOLVAR_PROBE_CREDENTIALS", R"({"api_key":"k","secret_key":"s","passphrase":"p"})"},
  };
  EXPECT_EQ(output_or_error(run_probe(
                {"adapter", "okx", "live", "get_position_mode", R"({"symbol":"BTC/USDT","asset_type":"futures"})"},
                env)),
            R"("hedge")");
  EXPECT_EQ(requests.load(), 1);
  // Spot has no mode and asks nothing.
  EXPECT_EQ(output_or_error(run_probe(
                {"adapter", "okx", "live", "get_position_mode", R"({"symbol":"BTC/USDT","asset_type":"spot"})"},
                env)),
            R"("not_applicable")");
  // Still 1 from the futures run: the spot answer was given without a request.
  EXPECT_EQ(requests.load(), 1);
  // Without asset_type the operation prints its usage instead of assuming spot or futures.
  EXPECT_EQ(output_or_error(run_probe({"adapter", "okx", "live", "get_position_mode", R"({"symbol":"BTC/USDT"})"},
                                      env)),
            R"(error: get_position_mode needs {"symbol": text, "asset_type": spot or futures})");
}

}  // namespace
}  // namespace duru::trader
