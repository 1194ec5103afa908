// The venue stand-in reached by another program the way the trader reaches a venue: its hosts replaced only
// through TOLVAR_EXCHANGE_ENDPOINTS, its certificate trusted through TOLVAR_EXTRA_CA_FILE, verification on.
// An order the venue executed and then answered with its "internal error" is an unknown outcome, never a
// refusal, and the lookup by client order ID finds it filled.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/venue_standin.hpp"
#include "probe_process.hpp"

namespace duru::trader {
namespace {

using testing::Environment;
using testing::output_or_error;
using testing::run_probe;
using testing::StandinVenue;
using testing::VenueStandin;
using testing::WriteFault;

struct ProbeCase {
  const char* exchange;
  const char* credentials;
  const char* asset_type;
  const char* quantity;
  const char* client_order_id;
  const char* expected_error;
  const char* filled;  // in the venue's units
};

TEST(VenueStandinProbe, AnInternalErrorAfterExecutionIsUnknownAndTheLookupFindsTheFill) {
  VenueStandin standin(duru::testing::scratch_dir("standin-probe"));
  const std::vector<ProbeCase> cases = {
      {"binance", R"({"api_key":"key-1","secret_key":"secret-1"})", "futures", "0.002", "x-TOLVAR000p1",
       "error: Binance request outcome unknown (exchange answer is not a documented refusal (code -1001)); "
       "reconcile client ID Some(\"x-TOLVAR000p1\") before any resubmission",
       "0.002"},
      {"okx", R"({"api_key":"key-2","secret_key":"secret-2","passphrase":"phrase-2"})", "swap", "0.02", "p2okx",
       "error: OKX request outcome unknown (exchange answer is not a documented refusal (code 50001)); "
       "reconcile client ID Some(\"p2okx\") before any resubmission",
       "2"},
  };
  for (const ProbeCase& c : cases) {
    SCOPED_TRACE(c.exchange);
    Environment env = standin.environment();
    env["TOLVAR_PROBE_CREDENTIALS"] = c.credentials;
    const nlohmann::json order = {{"client_order_id", c.client_order_id}, {"symbol", "BTC/USDT"},
                                  {"asset_type", c.asset_type},           {"side", "buy"},
                                  {"quantity", c.quantity},               {"quantity_unit", "base"},
                                  {"leverage", 1},                        {"exchange", c.exchange}};
    standin.arm_fault(WriteFault::ExecuteThenVenueError);
    EXPECT_EQ(output_or_error(run_probe({"adapter", c.exchange, "live", "place_order", order.dump()}, env)),
              c.expected_error);
    EXPECT_EQ(standin.placements_of(c.client_order_id), 1U);

    const nlohmann::json lookup = {{"symbol", "BTC/USDT"}, {"asset_type", c.asset_type}, {"order_id", nullptr},
                                   {"client_order_id", c.client_order_id}};
    const std::string status =
        output_or_error(run_probe({"adapter", c.exchange, "live", "get_order_status", lookup.dump()}, env));
    const nlohmann::json found = nlohmann::json::parse(status, nullptr, false);
    ASSERT_TRUE(found.is_object()) << status;
    EXPECT_EQ(found.value("exchange_order_id", ""), standin.order(c.client_order_id)->order_id);
    EXPECT_EQ(found.value("filled_quantity", ""), c.filled) << status;
    EXPECT_EQ(found.value("avg_price", ""), "65000") << status;
  }
  EXPECT_EQ(standin.position(StandinVenue::Binance, "BTCUSDT"), "0.002");
}

}  // namespace
}  // namespace duru::trader
