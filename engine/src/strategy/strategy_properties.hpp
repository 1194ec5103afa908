// The strategy-properties document: user-interface overrides of the declared strategy settings, applied
// before a run starts.
//
// The engine reads no JSON. The program that holds the document parses it and hands it over in the neutral
// form below, each value already turned into a number (JSON integers as 64-bit floats), a bool, a text, or
// something else.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "strategy/strategy_declaration.hpp"
#include "support/error.hpp"

namespace duru {

struct StrategyPropertyValue {
  enum class Kind : std::uint8_t { Number, Bool, Text, Other };  // Other: null, an array or an object
  Kind kind = Kind::Other;
  double number = 0;
  bool flag = false;
  std::string text;

  static StrategyPropertyValue of_number(double d) { return {Kind::Number, d, false, {}}; }
  static StrategyPropertyValue of_bool(bool b) { return {Kind::Bool, 0, b, {}}; }
  static StrategyPropertyValue of_text(std::string t) { return {Kind::Text, 0, false, std::move(t)}; }
  static StrategyPropertyValue other() { return {}; }
};

// The whole document: whether it is an object at all, and its members. A std::map over std::string keeps
// the keys in ascending byte order, the order they are applied in.
struct StrategyPropertiesDocument {
  bool is_object = true;
  std::map<std::string, StrategyPropertyValue> members;
};

// The program that reads the document; each words its refusal of a document that is not an object itself.
enum class PropertiesReader : std::uint8_t { Charter, Trader };

// Applies one key/value pair to the declaration; the error's message names the failed check.
Status apply_strategy_property(StrategyDeclaration& declaration, std::string_view key,
                               const StrategyPropertyValue& value);

// Applies every member in key order and stops at the first failure; pairs applied before it keep their
// effect on `declaration`.
Status apply_strategy_properties(StrategyDeclaration& declaration, const StrategyPropertiesDocument& document,
                                 PropertiesReader reader);

}  // namespace duru
