// The wire enumerations: accepted texts and aliases, the expected-names lists, and the written names.
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "common/canonical_json.hpp"
#include "wire/enumerations.hpp"

namespace duru::trader {
namespace {

// Parses a JSON text, reads it as the given enumeration and turns the outcome into one string, the
// variant's own name or "error: " and the message. The table test runs many enumerations through
// it; the second test covers the reader that takes plain text and the functions that write a value
// back as JSON. Aliases are accepted on reading but collapse to one name, so a value may be
// written differently from how it came in.
template <class Enum>
std::string read(const char* json) {
  Result<Enum> r = enumeration_from_json<Enum>(nlohmann::json::parse(json));
  return r ? std::string(variant_name(*r)) : "error: " + r.error().to_string();
}

TEST(WireEnumerations, AcceptedTextsAndExpectedNames) {
  struct Case {
    // A common function type lets one table mix readers of different enumerations, each an
    // instance of the template above.
    std::function<std::string(const char*)> reader;
    const char* json;
    const char* expect;
  };
  // A variant comes as a string or as an object with a single key that names it and a null value:
  // {"sell":null} reads as sell, while {"okx":{}} fails on its value and two keys fail on the
  // count. Names are case-sensitive, so "Cross" and "GATE" are refused. The expected list includes
  // the aliases, and a control character in an echoed string appears escaped.
  const std::vector<Case> cases = {
      {read<AssetType>, R"("swap")", "futures"},
      {read<AssetType>, R"("spot")", "spot"},
      {read<OrderSide>, R"({"sell":null})", "sell"},
      {read<PositionSide>, R"("none")", "both"},
      {read<PositionSide>, R"("x")", "error: unknown variant `x`, expected one of `long`, `short`, `both`, `none`"},
      {read<MarginMode>, R"("Cross")", "error: unknown variant `Cross`, expected `cross` or `isolated`"},
      {read<MarginMode>, "1", "error: invalid type: integer `1`, expected string or map"},
      {read<MarginMode>, "-1.25", "error: invalid type: floating point `-1.25`, expected string or map"},
      {read<OrderAction>, R"("close")", "close"},
      {read<Exchange>, R"("gateio")", "gate"},
      {read<Exchange>, R"({"gate.io":null})", "gate"},
      {read<Exchange>, R"("GATE")",
       "error: unknown variant `GATE`, expected one of `okx`, `binance`, `bitget`, `gate`, `gate.io`, `gateio`, "
       "`bybit`"},
      {read<Exchange>, R"({"okx":{}})", "error: invalid type: map, expected unit"},
      {read<Exchange>, R"({"okx":"x\u0001"})", "error: invalid type: string \"x\\u0001\", expected unit"},
      {read<OrderType>, R"("limit")", "limit"},
      {read<TriggerDirection>, R"("below")", "below"},
      {read<QuantityUnit>, R"("exchange")", "exchange"},
      {read<OpenOrderKind>, R"("conditional")", "conditional"},
      {read<OpenOrderKind>, "null", "error: invalid type: null, expected string or map"},
      {read<OpenOrderKind>, R"({"a":null,"b":1})", "error: invalid value: map, expected map with a single key"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.reader(c.json), c.expect) << c.json;
}

// The plain-text reader takes the word without JSON quotes and applies the same aliases and case
// rule.
TEST(WireEnumerations, TextReaderAndWrittenForms) {
  EXPECT_EQ(*asset_type_from_string("perpetual"), AssetType::Futures);
  EXPECT_EQ(asset_type_from_string("Spot").error().to_string(),
            "unknown variant `Spot`, expected one of `spot`, `futures`, `perp`, `perpetual`, `swap`");
  // The round trip loses the alias: gate.io is read and gate is written, just as none becomes both
  // below.
  EXPECT_EQ(canonical_json(exchange_to_json(*enumeration_from_json<Exchange>("gate.io"))), R"("gate")");
  EXPECT_EQ(canonical_json(exchange_to_json(Exchange::Bybit)), R"("bybit")");
  EXPECT_EQ(canonical_json(position_side_to_json(*enumeration_from_json<PositionSide>("none"))), R"("both")");
  EXPECT_EQ(canonical_json(position_side_to_json(PositionSide::Short)), R"("short")");
}

}  // namespace
}  // namespace duru::trader
