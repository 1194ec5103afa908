// Writing the strategy-properties object and reading the properties document.
#include "strategy_properties_json.hpp"

#include <nlohmann/json.hpp>

#include "strategy/strategy_properties.hpp"

namespace duru::charter {

namespace {

const char* quantity_type_name(QuantityType t) {
  switch (t) {
    case QuantityType::Fixed: return "Fixed";
    case QuantityType::Cash: return "Cash";
    case QuantityType::PercentOfEquity: return "PercentOfEquity";
  }
  return "Fixed";
}

const char* commission_type_name(CommissionType t) {
  switch (t) {
    case CommissionType::Percent: return "Percent";
    case CommissionType::CashPerContract: return "CashPerContract";
    case CommissionType::CashPerOrder: return "CashPerOrder";
  }
  return "Percent";
}

StrategyPropertyValue property_value(const nlohmann::json& v) {
  if (v.is_boolean()) return StrategyPropertyValue::of_bool(v.get<bool>());
  if (v.is_number_unsigned()) return StrategyPropertyValue::of_number(static_cast<double>(v.get<std::uint64_t>()));
  if (v.is_number_integer()) return StrategyPropertyValue::of_number(static_cast<double>(v.get<std::int64_t>()));
  if (v.is_number_float()) return StrategyPropertyValue::of_number(v.get<double>());
  if (v.is_string()) return StrategyPropertyValue::of_text(v.get<std::string>());
  return StrategyPropertyValue::other();
}

}  // namespace

void describe_strategy_properties(JsonWriter& out, const StrategyDeclaration& d) {
  out.begin_object();
  out.key("backtestFillLimitsAssumption").unsigned_integer(d.backtest_fill_limits_assumption);
  out.key("calcOnOrderFills").boolean(d.calc_on_order_fills);
  out.key("closeEntriesRule").string(d.close_entries_rule == CloseEntriesRule::Any ? "Any" : "Fifo");
  out.key("commissionType").string(commission_type_name(d.commission_type));
  out.key("commissionValue").number(d.commission_value);
  out.key("initialCapital").number(d.initial_capital);
  out.key("marginLong").number(d.margin_long);
  out.key("marginShort").number(d.margin_short);
  out.key("processOrdersOnClose").boolean(d.process_orders_on_close);
  out.key("pyramiding").unsigned_integer(d.pyramiding);
  out.key("quantityType").string(quantity_type_name(d.default_qty_type));
  out.key("quantityValue").number(d.default_qty_value);
  out.key("slippageTicks").unsigned_integer(d.slippage);
  out.end_object();
}

Status apply_ui_properties(StrategyDeclaration& declaration, std::string_view json_text) {
  // The reader's exceptions stay inside this function: a syntax error becomes the error value.
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json_text);
  } catch (const nlohmann::json::exception& e) {
    return EngineError(e.what());
  }
  StrategyPropertiesDocument properties;
  properties.is_object = document.is_object();
  if (properties.is_object)
    for (const auto& [name, value] : document.items()) properties.members[name] = property_value(value);
  return apply_strategy_properties(declaration, properties, PropertiesReader::Charter);
}

}  // namespace duru::charter
