// The effective chart and market metadata: legacy defaults and their origins, and bound facts.
#include "chart_metadata_json.hpp"

#include <gtest/gtest.h>

namespace duru::charter {
namespace {

// Gives the exact text the writer produced, so the tests below pin member order and number
// formatting as well as the values.
std::string market(const ChartBinding& b) {
  JsonWriter w;
  effective_market_metadata(w, b);
  return w.take();
}

std::string chart(const ChartBinding& b) {
  JsonWriter w;
  effective_chart_metadata(w, b);
  return w.take();
}

// With only the symbol set, each of the three figures still carries a value and marks it as a
// default. The account pair and the chart currency are written as null, while the timezone, the
// type and the currency rate pairs are left out altogether.
TEST(EffectiveMetadata, NothingBoundShowsTheLegacyDefaults) {
  ChartBinding b;
  b.symbol = "BTCUSDT";
  EXPECT_EQ(market(b),
            "{\"accountFxPair\":null,\"chartCurrency\":null,"
            "\"mincontract\":{\"origin\":\"legacy_default\",\"value\":0.00001},"
            "\"mintick\":{\"origin\":\"legacy_default\",\"value\":0.01},"
            "\"pointvalue\":{\"origin\":\"legacy_default\",\"value\":1.0},"
            "\"schema\":\"duru-effective-market-metadata-v1\",\"symbol\":\"BTCUSDT\","
            "\"verification\":\"Supplied values are configuration, not an independent platform attestation.\"}");
  EXPECT_EQ(chart(b),
            "{\"backgroundRgb\":null,\"foregroundColor\":null,\"origin\":\"not_provided_legacy_na\","
            "\"schema\":\"duru-effective-chart-metadata-v1\",\"verification\":\"Chart appearance is not inferred "
            "from the UI or assumed to match the charting platform; foreground remains unspecified.\"}");
}

TEST(EffectiveMetadata, BoundFactsAreExplicit) {
  ChartBinding b;
  b.symbol = "X";
  // One of the three optional figures is set. It comes out as mincontract with an explicit origin
  // while the other two keep their defaults, so the origin is decided figure by figure.
  b.metadata = SymbolMetadata{"X", std::nullopt, 0.001, std::nullopt};
  b.timezone = SymbolFact{"X", "UTC"};
  b.instrument_type = SymbolFact{"X", "crypto"};
  b.currency = SymbolFact{"X", "USD"};
  // The first currency is written as the quote and the second as the account; the three rates
  // appear only as their count, "bars":3.
  b.account_fx = AccountFxFeed{"USD", "EUR", {{1, 0.9}, {2, 0.91}, {3, 0.92}}};
  // The colour splits into bytes from the top: 0xFF, 0x00 and 0x80 give [255,0,128].
  b.bg_rgb = 0xFF0080;
  // EUR is bound before AUD but listed after it, so the output does not follow the order of
  // binding. The AUD feed has no rates and is still listed, with 0 bars.
  b.currency_rate_feeds[{"EUR", "USD"}] = std::make_shared<CurrencyRateFeed>(CurrencyRateFeed{"EUR", "USD", {{1, 1.1}}});
  b.currency_rate_feeds[{"AUD", "USD"}] = std::make_shared<CurrencyRateFeed>(CurrencyRateFeed{"AUD", "USD", {}});
  EXPECT_EQ(market(b),
            "{\"accountFxPair\":{\"account\":\"EUR\",\"bars\":3,\"quote\":\"USD\"},\"chartCurrency\":\"USD\","
            "\"currencyRatePairs\":[{\"bars\":0,\"from\":\"AUD\",\"to\":\"USD\"},"
            "{\"bars\":1,\"from\":\"EUR\",\"to\":\"USD\"}],"
            "\"mincontract\":{\"origin\":\"explicit_runtime_option\",\"value\":0.001},"
            "\"mintick\":{\"origin\":\"legacy_default\",\"value\":0.01},"
            "\"pointvalue\":{\"origin\":\"legacy_default\",\"value\":1.0},"
            "\"schema\":\"duru-effective-market-metadata-v1\",\"symbol\":\"X\","
            "\"timezone\":{\"origin\":\"explicit_runtime_option\",\"value\":\"UTC\"},"
            "\"type\":{\"origin\":\"explicit_runtime_option\",\"value\":\"crypto\"},"
            "\"verification\":\"Supplied values are configuration, not an independent platform attestation.\"}");
  const std::string c = chart(b);
  // Only the members before the schema are compared, since the test above already pins the rest.
  // Were the schema missing, find would give npos, the whole text would be compared and the check
  // would fail.
  EXPECT_EQ(c.substr(0, c.find(",\"schema\"")),
            "{\"backgroundRgb\":[255,0,128],\"foregroundColor\":null,\"origin\":\"explicit_runtime_option\"");
}

}  // namespace
}  // namespace duru::charter
