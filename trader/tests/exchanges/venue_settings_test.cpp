// The venue host table, endpoint replacements and broker codes.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "exchanges/venues/broker_codes.hpp"
#include "exchanges/venues/venue_hosts.hpp"

namespace duru::trader {
namespace {

// The default VenueEndpoints holds no replacements, so each call shows the built-in host. The
// boolean picks the demo environment and the asset type picks the market: Binance varies by both,
// while the OKX demo address is the one that its replacement key below also names.
TEST(VenueHosts, BuiltInTable) {
  const VenueEndpoints none;
  EXPECT_EQ(venue_base_address(none, Exchange::Binance, false, AssetType::Spot), "https://api.binance.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Binance, false, AssetType::Futures), "https://fapi.binance.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Binance, true, AssetType::Spot), "https://demo-api.binance.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Binance, true, AssetType::Futures), "https://demo-fapi.binance.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Okx, true, AssetType::Futures), "https://www.okx.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Bitget, true, AssetType::Spot), "https://api.bitget.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Gate, false, AssetType::Spot), "https://api.gateio.ws");
  EXPECT_EQ(venue_base_address(none, Exchange::Gate, true, AssetType::Spot), "https://fx-api-testnet.gateio.ws");
  EXPECT_EQ(venue_base_address(none, Exchange::Bybit, false, AssetType::Spot), "https://api.bybit.com");
  EXPECT_EQ(venue_base_address(none, Exchange::Bybit, true, AssetType::Spot), "https://api-demo.bybit.com");
}

// A replacement is keyed by built-in host, not by venue. Replacing Bybit's live host therefore
// leaves its demo host alone, while the OKX entry also applies to demo calls. The slash at the end
// of the first address is dropped, so that a path can be appended.
TEST(VenueHosts, ReadsReplacements) {
  const auto read = read_venue_endpoints(
      nlohmann::json{{"api.bybit.com", "https://127.0.0.1:8443/"}, {"www.okx.com", "https://okx.internal"}});
  ASSERT_TRUE(read.ok()) << read.error().to_string();
  EXPECT_EQ(venue_base_address(*read, Exchange::Bybit, false, AssetType::Spot), "https://127.0.0.1:8443");
  EXPECT_EQ(venue_base_address(*read, Exchange::Bybit, true, AssetType::Spot), "https://api-demo.bybit.com");
  EXPECT_EQ(venue_base_address(*read, Exchange::Okx, true, AssetType::Spot), "https://okx.internal");

  // An endpoint may be only https, a host and an optional port: another scheme, port 0, a path or
  // a user name is refused. The message repeats the value as given, even when it is a number such
  // as 443.
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {{{"api.example.com", "https://x"}}, "unknown exchange host in TOLVAR_EXCHANGE_ENDPOINTS: api.example.com"},
      {{{"api.bybit.com", "http://127.0.0.1:80"}}, "exchange endpoint must be https: http://127.0.0.1:80"},
      {{{"api.bybit.com", "https://h:0"}}, "exchange endpoint must be https: https://h:0"},
      {{{"api.bybit.com", "https://h/path"}}, "exchange endpoint must be https: https://h/path"},
      {{{"api.bybit.com", "https://user@h"}}, "exchange endpoint must be https: https://user@h"},
      {{{"api.bybit.com", 443}}, "exchange endpoint must be https: 443"},
      {nlohmann::json::array(), "TOLVAR_EXCHANGE_ENDPOINTS must hold a JSON object"},
  };
  for (const auto& [document, expected] : refused) {
    const auto result = read_venue_endpoints(document);
    EXPECT_EQ(result ? std::string("ok") : result.error().to_string(), expected) << document.dump();
  }
}

// Codes that the document does not mention keep their defaults, and names are matched exactly,
// including letter case.
TEST(BrokerCodes, DefaultsOverridesAndShapes) {
  const BrokerCodes defaults;
  // The same length of 11 is required of an override, as the first refused case below shows.
  EXPECT_EQ(defaults.binance_client_order_id_prefix.size(), 11u);
  const auto overridden = read_broker_codes(
      nlohmann::json{{"okx", {{"tag", "abc123"}}}, {"gate", {{"X-Gate-Channel-Id", "chan"}}}});
  ASSERT_TRUE(overridden.ok()) << overridden.error().to_string();
  EXPECT_EQ(overridden->okx_tag, "abc123");
  EXPECT_EQ(overridden->gate_channel_id, "chan");
  EXPECT_EQ(overridden->bybit_referer, defaults.bybit_referer);
  // The expected text lists venues alphabetically because nlohmann::json keeps object keys sorted.
  // The Binance prefix is spliced in from the defaults, while the other default codes are written
  // out.
  EXPECT_EQ(broker_identifiers_json(*overridden).dump(),
            R"({"binance":{"client_order_id_prefix":")" + defaults.binance_client_order_id_prefix +
                R"("},"bitget":{"X-CHANNEL-API-CODE":"tolvar"},"bybit":{"referer":"tolvar"},)"
                R"("gate":{"X-Gate-Channel-Id":"chan"},"okx":{"tag":"abc123"}})");

  // Each document breaks one rule. "x-abc def12" has exactly 11 characters, so it gets past the
  // length check and fails on its space; 17 letters are one more than an OKX tag may have. The
  // line break in the Bybit code is refused like any other character outside its set.
  const std::vector<std::pair<nlohmann::json, std::string>> refused = {
      {{{"binance", {{"client_order_id_prefix", "short"}}}}, "binance.client_order_id_prefix must be 11 characters"},
      {{{"binance", {{"client_order_id_prefix", "x-abc def12"}}}},
       "binance.client_order_id_prefix must hold only letters, digits, \"-\" and \"_\""},
      {{{"okx", {{"tag", "has-dash"}}}}, "okx.tag must hold only letters and digits"},
      {{{"okx", {{"tag", std::string(17, 'a')}}}}, "okx.tag must be 1 to 16 characters"},
      {{{"bybit", {{"referer", "a\r\nb"}}}}, "bybit.referer must hold only letters, digits, \"-\", \"_\" and \".\""},
      {{{"bitget", {{"x-channel-api-code", "a"}}}}, "unknown member bitget.x-channel-api-code"},
      {{{"kraken", nlohmann::json::object()}}, "unknown venue kraken"},
      {{{"gate", "chan"}}, "gate must be an object"},
      {{{"gate", {{"X-Gate-Channel-Id", 7}}}}, "gate.X-Gate-Channel-Id must be a string"},
      {nlohmann::json::array(), "expected a JSON object"},
  };
  // The loop adds the common start of the message, so the table holds only the reason.
  for (const auto& [document, why] : refused) {
    const auto result = read_broker_codes(document);
    EXPECT_EQ(result ? std::string("ok") : result.error().to_string(), "invalid TOLVAR_BROKER_CODES: " + why)
        << document.dump();
  }
}

}  // namespace
}  // namespace duru::trader
