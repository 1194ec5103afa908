// Writing the effective chart and market metadata.
#include "chart_metadata_json.hpp"

#include <vector>

#include "setup/feed_binders.hpp"

namespace duru::charter {

namespace {

// Two independent writers each put one JSON object into the caller's JsonWriter, reading the
// ChartBinding without changing it. Facts that may be missing are optionals, and whether one is
// present decides between the bound value, a legacy default, a null or no key at all. Keys go out
// in alphabetical order at every level, so a new key belongs in its sorted place.
constexpr const char* kExplicit = "explicit_runtime_option";

// {"origin", "value"}: the bound value, or the legacy default when none was bound.
void value_with_origin(JsonWriter& out, const std::optional<double>& bound, double legacy_default) {
  // Presence decides, not the number: a bound 0 is still written as explicit, and a bound value
  // equal to the default is too.
  out.begin_object();
  out.key("origin").string(bound ? kExplicit : "legacy_default");
  out.key("value").number(bound ? *bound : legacy_default);
  out.end_object();
}

void text_with_origin(JsonWriter& out, const std::string& text) {
  out.begin_object();
  out.key("origin").string(kExplicit);
  out.key("value").string(text);
  out.end_object();
}

}  // namespace

void effective_chart_metadata(JsonWriter& out, const ChartBinding& binding) {
  out.begin_object();
  out.key("backgroundRgb");
  if (binding.bg_rgb) {
    const std::uint32_t rgb = *binding.bg_rgb;
    out.begin_array();
    // The colour is packed as 0xRRGGBB and written as red, green, blue: 0x1E90FF becomes
    // [30,144,255]. Bits above the lowest 24 are masked away.
    out.unsigned_integer((rgb >> 16) & 0xFF);
    out.unsigned_integer((rgb >> 8) & 0xFF);
    out.unsigned_integer(rgb & 0xFF);
    out.end_array();
  } else {
    out.null();
  }
  out.key("foregroundColor").null();
  out.key("origin").string(binding.bg_rgb ? kExplicit : "not_provided_legacy_na");
  out.key("schema").string("duru-effective-chart-metadata-v1");
  out.key("verification").string(
      "Chart appearance is not inferred from the UI or assumed to match the charting platform; foreground remains "
      "unspecified.");
  out.end_object();
}

void effective_market_metadata(JsonWriter& out, const ChartBinding& binding) {
  const std::optional<SymbolMetadata>& meta = binding.metadata;
  out.begin_object();
  out.key("accountFxPair");
  if (binding.account_fx) {
    out.begin_object();
    out.key("account").string(binding.account_fx->account_currency);
    out.key("bars").unsigned_integer(binding.account_fx->rows.size());
    out.key("quote").string(binding.account_fx->quote_currency);
    out.end_object();
  } else {
    out.null();
  }
  out.key("chartCurrency");
  // An unbound currency keeps its key with a null, unlike the timezone and type below, whose keys
  // are left out.
  if (binding.currency)
    out.string(binding.currency->text);
  else
    out.null();
  const std::vector<CurrencyRateFeedSummary> feeds = list_currency_rate_feeds(binding);
  // With no rate feeds the key is absent, so readers never see an empty array here.
  if (!feeds.empty()) {
    out.key("currencyRatePairs").begin_array();
    for (const CurrencyRateFeedSummary& feed : feeds) {
      out.begin_object();
      out.key("bars").unsigned_integer(feed.rows);
      out.key("from").string(feed.from);
      out.key("to").string(feed.to);
      out.end_object();
    }
    out.end_array();
  }
  out.key("mincontract");
  // The default applies in two cases: no metadata was bound, or it was bound without this field.
  // The same holds for the tick and the point value.
  value_with_origin(out, meta ? meta->mincontract : std::nullopt, 0.00001);
  out.key("mintick");
  value_with_origin(out, meta ? meta->mintick : std::nullopt, 0.01);
  out.key("pointvalue");
  value_with_origin(out, meta ? meta->pointvalue : std::nullopt, 1.0);
  out.key("schema").string("duru-effective-market-metadata-v1");
  out.key("symbol").string(binding.symbol);
  if (binding.timezone) {
    out.key("timezone");
    text_with_origin(out, binding.timezone->text);
  }
  if (binding.instrument_type) {
    out.key("type");
    text_with_origin(out, binding.instrument_type->text);
  }
  out.key("verification").string("Supplied values are configuration, not an independent platform attestation.");
  out.end_object();
}

}  // namespace duru::charter
