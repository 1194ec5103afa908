// Binding an instance's chart.
#include "scheduler/instance_chart_binding.hpp"

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "broker/request_fields.hpp"
#include "scheduler/instance_record.hpp"
#include "setup/chart_binders.hpp"
#include "support/decimal_to_double.hpp"

namespace duru::trader {

std::string instance_chart_symbol(std::string_view exchange, std::string_view symbol, std::string_view market) {
  // Exchange names are lower-case ASCII words.
  std::string chart;
  // Only 'a' to 'z' are shifted, without consulting the locale; digits and other characters pass
  // unchanged. The symbol is appended exactly as given, so its spelling must already be the wanted
  // one.
  for (const char c : exchange) chart += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  chart += ':';
  chart += symbol;
  if (market == "swap") chart += ".P";
  return chart;
}

Result<ChartBinding> instance_chart_binding(std::string_view exchange, const nlohmann::json& instance,
                                            const nlohmann::json& rules) {
  DURU_TRY_ASSIGN(const std::string_view symbol, require_text_field(instance, "symbol"));
  // Each bind call below uses this one text as its key; a differently spelled chart symbol would
  // leave some of the properties on another symbol.
  const std::string chart = instance_chart_symbol(exchange, symbol, instance_market(instance));
  ChartBinding binding = new_chart_binding(chart);
  DURU_TRY(bind_chart_currency(binding, chart, "USDT"));
  DURU_TRY(bind_chart_instrument_type(binding, chart, "crypto"));
  DURU_TRY(bind_chart_timezone(binding, chart, "UTC"));
  // Both rules pass through the decimal reader before becoming doubles, so a missing or malformed
  // value fails here instead of turning into a wrong tick. A "tick_size" of "0.10" gives a mintick
  // of 0.1.
  DURU_TRY_ASSIGN(const Decimal tick_size, require_decimal_field(rules, "tick_size"));
  DURU_TRY_ASSIGN(const Decimal quantity_step, require_decimal_field(rules, "quantity_step"));
  SymbolMetadata metadata;
  metadata.mintick = decimal_to_double(tick_size.to_string());
  metadata.mincontract = decimal_to_double(quantity_step.to_string());
  metadata.pointvalue = 1.0;
  DURU_TRY(bind_symbol_metadata(binding, chart, std::move(metadata)));
  return binding;
}

}  // namespace duru::trader
