// The quote-currency fallback of Bybit futures executions.
#include "exchanges/reconciliation/fee_currency.hpp"

#include <nlohmann/json.hpp>

#include "exchanges/venue_fields.hpp"

namespace duru::trader {

// Chooses how a record is read: outside Bybit futures, or when the record states its own currency,
// it goes to parse_fill unchanged. Otherwise the quote currency is found by symbol, first in the
// cache and then through the rules reader, and written into a copy that parse_fill reads.
Result<ExchangeFill> parse_fill_with_fee_currency(Exchange exchange, const InstrumentRulesReader& read_rules,
                                                  const nlohmann::json& record, AssetType asset_type,
                                                  FeeCurrencyCache& cache) {
  if (exchange != Exchange::Bybit || asset_type == AssetType::Spot)
    return parse_fill(exchange, record, asset_type);
  const auto currency_member = record.is_object() ? record.find("feeCurrency") : record.end();
  // A null or unreadable "feeCurrency" counts as missing and takes the fallback.
  if (record.is_object() && currency_member != record.end() && !currency_member->is_null() &&
      read_field_text(record, "feeCurrency")) {
    return parse_fill(exchange, record, asset_type);
  }
  DURU_TRY_ASSIGN(const std::string symbol, read_field_text(record, "symbol"));
  auto cached = cache.find(symbol);
  if (cached == cache.end()) {
    if (!read_rules) return EngineError("instrument rules unavailable");
    DURU_TRY_ASSIGN(const InstrumentRules rules, read_rules(symbol, asset_type));
    cached = cache.emplace(symbol, rules.quote_currency).first;
  }
  // The caller's record is const, so the currency goes into a copy, replacing a null there.
  nlohmann::json completed = record;
  completed["feeCurrency"] = cached->second;
  return parse_fill(exchange, completed, asset_type);
}

}  // namespace duru::trader
