// Reading the wire enumerations from JSON and naming their variants.
#include "wire/enumerations.hpp"

#include <array>
#include <span>
#include <string>

#include <nlohmann/json.hpp>

#include "common/echo_text.hpp"
#include "wire/decode_errors.hpp"

namespace duru::trader {

namespace {

// One accepted input text and the variant it reads as.
template <class Enum>
struct Accepted {
  std::string_view text;
  Enum variant;
};

// Each enumeration's accepted texts, aliases included, in the order its "expected ..." list names them.
template <class Enum>
struct Table;

// The variant's own name has to stand ahead of its aliases, because name_of returns the first row
// that matches. With "perp" above "futures", every Futures value would be written as "perp".
// Reading does not depend on the order, but the error text lists the names in it.
template <>
struct Table<AssetType> {
  static constexpr std::array<Accepted<AssetType>, 5> accepted{{{"spot", AssetType::Spot},
                                                                {"futures", AssetType::Futures},
                                                                {"perp", AssetType::Futures},
                                                                {"perpetual", AssetType::Futures},
                                                                {"swap", AssetType::Futures}}};
};
template <>
struct Table<OrderSide> {
  static constexpr std::array<Accepted<OrderSide>, 2> accepted{{{"buy", OrderSide::Buy}, {"sell", OrderSide::Sell}}};
};
// Both "both" and "none" read as Both, so the difference between them is gone after reading.
template <>
struct Table<PositionSide> {
  static constexpr std::array<Accepted<PositionSide>, 4> accepted{{{"long", PositionSide::Long},
                                                                   {"short", PositionSide::Short},
                                                                   {"both", PositionSide::Both},
                                                                   {"none", PositionSide::Both}}};
};
template <>
struct Table<MarginMode> {
  static constexpr std::array<Accepted<MarginMode>, 2> accepted{
      {{"cross", MarginMode::Cross}, {"isolated", MarginMode::Isolated}}};
};
template <>
struct Table<OrderAction> {
  static constexpr std::array<Accepted<OrderAction>, 2> accepted{
      {{"open", OrderAction::Open}, {"close", OrderAction::Close}}};
};
// Three spellings share Gate, with "gate" first as the written one. Another spelling needs only a
// further row below it and a larger array size.
template <>
struct Table<Exchange> {
  static constexpr std::array<Accepted<Exchange>, 7> accepted{{{"okx", Exchange::Okx},
                                                               {"binance", Exchange::Binance},
                                                               {"bitget", Exchange::Bitget},
                                                               {"gate", Exchange::Gate},
                                                               {"gate.io", Exchange::Gate},
                                                               {"gateio", Exchange::Gate},
                                                               {"bybit", Exchange::Bybit}}};
};
template <>
struct Table<OrderType> {
  static constexpr std::array<Accepted<OrderType>, 2> accepted{
      {{"market", OrderType::Market}, {"limit", OrderType::Limit}}};
};
template <>
struct Table<TriggerDirection> {
  static constexpr std::array<Accepted<TriggerDirection>, 2> accepted{
      {{"above", TriggerDirection::Above}, {"below", TriggerDirection::Below}}};
};
// The text "exchange" here is a unit of quantity and has nothing to do with the Exchange
// enumeration above.
template <>
struct Table<QuantityUnit> {
  static constexpr std::array<Accepted<QuantityUnit>, 2> accepted{
      {{"base", QuantityUnit::Base}, {"exchange", QuantityUnit::Exchange}}};
};
template <>
struct Table<OpenOrderKind> {
  static constexpr std::array<Accepted<OpenOrderKind>, 2> accepted{
      {{"regular", OpenOrderKind::Regular}, {"conditional", OpenOrderKind::Conditional}}};
};

// "`a` or `b`" for two names, "one of `a`, `b`, `c`" for more.
template <class Enum>
std::string expected_names() {
  const auto& accepted = Table<Enum>::accepted;
  // The size counts rows, not variants, so aliases appear in the message too. OrderSide gives
  // "`buy` or `sell`", while PositionSide has four rows for three variants and gives "one of
  // `long`, `short`, `both`, `none`".
  std::string out = accepted.size() == 2 ? "" : "one of ";
  for (std::size_t i = 0; i < accepted.size(); ++i) {
    if (i > 0) out += accepted.size() == 2 ? " or " : ", ";
    out += '`';
    out += accepted[i].text;
    out += '`';
  }
  return out;
}

// Compares the text exactly, with no trimming or change of case, so "Buy" and " buy" are both
// refused. String values, one-member object keys and plain text all end up here and so share one
// set of names and one message.
template <class Enum>
Result<Enum> match_text(std::string_view text) {
  for (const Accepted<Enum>& entry : Table<Enum>::accepted) {
    if (entry.text == text) return entry.variant;
  }
  return EngineError("unknown variant `" + echo_text(text) + "`, expected " + expected_names<Enum>());
}

// The written name: the first accepted text of the variant, which is never an alias.
template <class Enum>
std::string_view name_of(Enum value) {
  for (const Accepted<Enum>& entry : Table<Enum>::accepted) {
    if (entry.variant == value) return entry.text;
  }
  // Every enumerator has a row, so only a value cast from outside the enumeration gets here. An
  // enumerator added without a row would be written as "unknown", which match_text then refuses to
  // read back.
  return "unknown";
}

}  // namespace

// Accepts the string form at once and otherwise takes the object form apart. {"swap": null} gives
// Futures, {"swap": 1} fails with "invalid type: integer `1`, expected unit", and {} or an object
// with two members fails on the member count. A JSON null is refused as well, so optional fields
// must deal with null before calling this.
template <class Enum>
Result<Enum> enumeration_from_json(const nlohmann::json& value) {
  if (value.is_string()) return match_text<Enum>(value.get_ref<const std::string&>());
  if (!value.is_object()) return invalid_type(value, "string or map");
  // The one-member form: the member count is checked before the key, the key before the value.
  if (value.size() != 1) return invalid_value("map", "map with a single key");
  // The size check above guarantees that there is a first member to look at.
  const auto member = value.items().begin();
  DURU_TRY_ASSIGN(const Enum variant, match_text<Enum>(member.key()));
  if (!member.value().is_null()) return invalid_type(member.value(), "unit");
  return variant;
}

// The template's body is visible only in this source file, so each enumeration used elsewhere
// needs its line here to link. A new enumeration takes a Table, a line in this list and a
// variant_name overload.
template Result<AssetType> enumeration_from_json<AssetType>(const nlohmann::json&);
template Result<OrderSide> enumeration_from_json<OrderSide>(const nlohmann::json&);
template Result<PositionSide> enumeration_from_json<PositionSide>(const nlohmann::json&);
template Result<MarginMode> enumeration_from_json<MarginMode>(const nlohmann::json&);
template Result<OrderAction> enumeration_from_json<OrderAction>(const nlohmann::json&);
template Result<Exchange> enumeration_from_json<Exchange>(const nlohmann::json&);
template Result<OrderType> enumeration_from_json<OrderType>(const nlohmann::json&);
template Result<TriggerDirection> enumeration_from_json<TriggerDirection>(const nlohmann::json&);
template Result<QuantityUnit> enumeration_from_json<QuantityUnit>(const nlohmann::json&);
template Result<OpenOrderKind> enumeration_from_json<OpenOrderKind>(const nlohmann::json&);

// The returned view points at the table's string literal, so it stays valid for the whole run and
// needs no copy.
std::string_view variant_name(AssetType value) { return name_of(value); }
std::string_view variant_name(OrderSide value) { return name_of(value); }
std::string_view variant_name(PositionSide value) { return name_of(value); }
std::string_view variant_name(MarginMode value) { return name_of(value); }
std::string_view variant_name(OrderAction value) { return name_of(value); }
std::string_view variant_name(Exchange value) { return name_of(value); }
std::string_view variant_name(OrderType value) { return name_of(value); }
std::string_view variant_name(TriggerDirection value) { return name_of(value); }
std::string_view variant_name(QuantityUnit value) { return name_of(value); }
std::string_view variant_name(OpenOrderKind value) { return name_of(value); }

// Goes straight to the text match, so the one-member object form does not exist on this path.
Result<AssetType> asset_type_from_string(std::string_view text) { return match_text<AssetType>(text); }

// The name is copied into a std::string, and the JSON value owns its text.
nlohmann::json exchange_to_json(Exchange value) { return std::string(name_of(value)); }

nlohmann::json position_side_to_json(PositionSide value) { return std::string(name_of(value)); }

}  // namespace duru::trader
