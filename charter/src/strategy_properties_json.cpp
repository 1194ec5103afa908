// Writing the strategy-properties object and reading the properties document.
#include "strategy_properties_json.hpp"

#include <nlohmann/json.hpp>


#include "options_json.hpp"
#include "strategy/strategy_properties.hpp"

namespace duru::charter {

namespace {

// Turns a strategy declaration into its JSON properties object, and JSON text back into changes to
// a declaration. On the way in, the parser feeds its events to DepthLimitedBuilder, which fills a
// JSON tree; property_value then reduces each top-level member to a flag, number, text or "other",
// and apply_strategy_properties receives the result. The declaration is touched only in that last
// step, so a syntax or depth error leaves it unchanged.
const char* quantity_type_name(QuantityType t) {
  switch (t) {
    case QuantityType::Fixed: return "Fixed";
    case QuantityType::Cash: return "Cash";
    case QuantityType::PercentOfEquity: return "PercentOfEquity";
  }
  // Reached only when the value matches none of the cases above.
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

// The reader's own tree builder, stopped at the first array or object nested deeper than the limit: a document
// of nothing but "[" is refused at its 65th byte instead of being built level by level until memory runs out.
class DepthLimitedBuilder {
 public:
  using Json = nlohmann::json;
  explicit DepthLimitedBuilder(Json& root) : dom_(root) {}
  bool too_deep = false;

  bool null() { return dom_.null(); }
  bool boolean(bool v) { return dom_.boolean(v); }
  bool number_integer(Json::number_integer_t v) { return dom_.number_integer(v); }
  bool number_unsigned(Json::number_unsigned_t v) { return dom_.number_unsigned(v); }
  bool number_float(Json::number_float_t v, const Json::string_t& s) { return dom_.number_float(v, s); }
  bool string(Json::string_t& v) { return dom_.string(v); }
  bool binary(Json::binary_t& v) { return dom_.binary(v); }
  // enter() runs first, so a refused container never reaches the tree; the false result makes the
  // parser stop without throwing.
  bool start_object(std::size_t n) { return enter() && dom_.start_object(n); }
  bool key(Json::string_t& v) { return dom_.key(v); }
  bool end_object() {
    --depth_;
    return dom_.end_object();
  }
  bool start_array(std::size_t n) { return enter() && dom_.start_array(n); }
  bool end_array() {
    --depth_;
    return dom_.end_array();
  }
  template <class Exception>
  bool parse_error(std::size_t position, const std::string& token, const Exception& e) {
    return dom_.parse_error(position, token, e);
  }

 private:
  // depth_ counts the containers open now, not all those seen: "[[],[]]" reaches 2, because each
  // end event gives its level back.
  bool enter() {
    if (depth_ >= kMaxJsonDepth) {
      too_deep = true;
      return false;
    }
    ++depth_;
    return true;
  }

  nlohmann::detail::json_sax_dom_parser<Json> dom_;
  std::size_t depth_ = 0;
};

StrategyPropertyValue property_value(const nlohmann::json& v) {
  if (v.is_boolean()) return StrategyPropertyValue::of_bool(v.get<bool>());
  // Tested before is_number_integer, which is also true for unsigned values: 18446744073709551615
  // read as int64_t would turn into -1. As a double, an integer above 2^53 may be rounded.
  if (v.is_number_unsigned()) return StrategyPropertyValue::of_number(static_cast<double>(v.get<std::uint64_t>()));
  if (v.is_number_integer()) return StrategyPropertyValue::of_number(static_cast<double>(v.get<std::int64_t>()));
  if (v.is_number_float()) return StrategyPropertyValue::of_number(v.get<double>());
  if (v.is_string()) return StrategyPropertyValue::of_text(v.get<std::string>());
  // Null, arrays and objects end here, and their content is dropped.
  return StrategyPropertyValue::other();
}

}  // namespace

void describe_strategy_properties(JsonWriter& out, const StrategyDeclaration& d) {
  out.begin_object();
  // The sorted order of the names comes only from the order of these calls, so a new member has to
  // be inserted at its sorted place.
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
  DepthLimitedBuilder builder(document);
  try {
    // Text after the first JSON value is a syntax error too. The builder's parse_error passes
    // errors to the library's tree builder, which throws them.
    nlohmann::json::sax_parse(json_text, &builder);
  } catch (const nlohmann::json::exception& e) {
    return EngineError(json_reader_message(e.what()));
  }
  // Checked before the tree is used, since a depth stop raises no exception and leaves the
  // document half built.
  if (builder.too_deep) return EngineError(json_too_deep_message());
  StrategyPropertiesDocument properties;
  properties.is_object = document.is_object();
  // For any other kind of value the member list stays empty and is_object is false. A name given
  // twice keeps its last value: {"pyramiding":1,"pyramiding":2} yields 2.
  if (properties.is_object)
    for (const auto& [name, value] : document.items()) properties.members[name] = property_value(value);
  return apply_strategy_properties(declaration, properties, PropertiesReader::Charter);
}

}  // namespace duru::charter
