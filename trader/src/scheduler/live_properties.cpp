// Reading an instance's live strategy settings.
#include "scheduler/live_properties.hpp"

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/json_members.hpp"
#include "broker/request_fields.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "strategy/strategy_properties.hpp"
#include "support/decimal_to_double.hpp"

namespace duru::trader {
namespace {

// Null, arrays and objects become `other`, leaving it to the code that applies the properties to
// judge them.
StrategyPropertyValue property_value(const nlohmann::json& value) {
  if (value.is_boolean()) return StrategyPropertyValue::of_bool(value.get<bool>());
  // Tested before the signed case because the library's is_number_integer is true for unsigned
  // values too, and reading 9223372036854775808 as a signed 64-bit number would turn it negative.
  // Integers beyond 2^53 may be rounded by the double.
  if (value.is_number_unsigned()) return StrategyPropertyValue::of_number(static_cast<double>(value.get<std::uint64_t>()));
  if (value.is_number_integer()) return StrategyPropertyValue::of_number(static_cast<double>(value.get<std::int64_t>()));
  if (value.is_number_float()) return StrategyPropertyValue::of_number(value.get<double>());
  if (value.is_string()) return StrategyPropertyValue::of_text(value.get<std::string>());
  return StrategyPropertyValue::other();
}

Status apply_configured_properties(StrategyDeclaration& declaration, const nlohmann::json& configuration) {
  const nlohmann::json* properties = find_member(configuration, "strategy_properties");
  // An absent member leaves the declaration as the script wrote it; a member that is present but
  // null goes on and is treated as a non-object.
  if (properties == nullptr) return {};
  StrategyPropertiesDocument document;
  // A non-object is passed on with the flag false and no members, so the refusal comes from
  // apply_strategy_properties and not from here.
  document.is_object = properties->is_object();
  if (document.is_object) {
    for (const auto& [key, value] : properties->items()) document.members[key] = property_value(value);
  }
  return apply_strategy_properties(declaration, document, PropertiesReader::Trader);
}

}  // namespace

Result<StrategyProperties> read_strategy_properties(const nlohmann::json& configuration,
                                                    const CompileOptions& options) {
  DURU_TRY_ASSIGN(const std::string_view source, require_text_field(configuration, "source"));
  DURU_TRY_ASSIGN(const Program program, compile_script(source, options));
  DURU_TRY_ASSIGN(StrategyDeclaration declaration, read_strategy_declaration(program));
  // Applied before the currency check and the fixed values below, so a currency set through the
  // properties is checked as well, and the capital and cost settings are overwritten whatever the
  // properties said.
  DURU_TRY(apply_configured_properties(declaration, configuration));
  // A declaration without a currency passes.
  if (declaration.currency && *declaration.currency != "USDT")
    return EngineError("live unsupported account currency conversion; only USDT quote accounting is supported");
  DURU_TRY_ASSIGN(const Decimal budget, require_decimal_field(configuration, "budget"));
  // Every decimal is a finite float's nearest neighbour: 96 bits and 28 places stay far inside its range.
  declaration.initial_capital = decimal_to_double(budget.to_string());
  // These assignments have to stay after the properties are applied; moved above, a configured
  // commission or slippage would survive into live trading.
  declaration.commission_value = 0;
  declaration.commission_type = CommissionType::Percent;
  declaration.slippage = 0;
  declaration.backtest_fill_limits_assumption = 0;
  return declaration;
}

}  // namespace duru::trader
