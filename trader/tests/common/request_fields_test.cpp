// The exchange-name check and the decimal member readers that requests and stored records share.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/decimal_fields.hpp"
#include "common/exchange_name.hpp"

namespace duru::trader {
namespace {

// The match is exact: another case, a leading space or a variant such as "gate.io" is refused, and
// so is the empty name. Names are not normalised on the way in.
TEST(ExchangeName, AcceptsTheFiveStoredNamesExactly) {
  for (const char* name : {"okx", "binance", "bitget", "gate", "bybit"}) {
    EXPECT_TRUE(validate_exchange_name(name).ok()) << name;
  }
  for (const char* name : {"OKX", "gate.io", "gateio", "Binance", " okx", "", "kraken"}) {
    const Status status = validate_exchange_name(name);
    ASSERT_FALSE(status.ok()) << name;
    EXPECT_EQ(status.error().to_string(), "unsupported exchange") << name;
  }
}

// Two messages separate the failures. A member that is missing or not a string, or a document that
// is not an object, "must be a decimal string"; a string that does not parse is "invalid". The
// parser's own reason, such as overflow or empty text, does not appear in the message.
TEST(DecimalFields, RequiredMemberMustBeParsableText) {
  struct Case {
    const char* object;
    const char* text;   // the value's text when read
    const char* error;  // else the message
  };
  const std::vector<Case> cases = {
      {R"({"quantity":"1.50"})", "1.50", nullptr},
      {R"({"quantity":"1e-3"})", "0.001", nullptr},
      {R"({"quantity":"-2"})", "-2", nullptr},
      {R"({"quantity":1.5})", nullptr, "quantity must be a decimal string"},
      {R"({"quantity":null})", nullptr, "quantity must be a decimal string"},
      {R"({"quantity":true})", nullptr, "quantity must be a decimal string"},
      {R"({})", nullptr, "quantity must be a decimal string"},
      {R"(["quantity"])", nullptr, "quantity must be a decimal string"},
      {R"({"quantity":"abc"})", nullptr, "invalid quantity"},
      {R"({"quantity":""})", nullptr, "invalid quantity"},
      {R"({"quantity":"79228162514264337593543950336"})", nullptr, "invalid quantity"},
  };
  for (const Case& c : cases) {
    const Result<Decimal> value = require_decimal_field(nlohmann::json::parse(c.object), "quantity");
    // A null error marks a row that must succeed; its text is null otherwise and must not be read.
    if (c.error == nullptr) {
      ASSERT_TRUE(value.ok()) << c.object << ": " << value.error().to_string();
      EXPECT_EQ(value->to_string(), c.text) << c.object;
    } else {
      ASSERT_FALSE(value.ok()) << c.object;
      EXPECT_EQ(value.error().to_string(), c.error) << c.object;
    }
  }
}

// The reader returns an optional inside a Result, so an absent price is a success without a value,
// distinct from an error.
TEST(DecimalFields, OptionalMemberIsAbsentWhenMissingOrNull) {
  const auto read = [](const char* object) {
    return read_optional_decimal_field(nlohmann::json::parse(object), "price");
  };
  // The arrow reaches through the Result to the optional, which requires the read to have
  // succeeded.
  EXPECT_FALSE(read(R"({})")->has_value());
  EXPECT_FALSE(read(R"({"price":null})")->has_value());
  EXPECT_EQ(read(R"({"price":"0.050"})")->value().to_string(), "0.050");
  EXPECT_EQ(read(R"({"price":true})").error().to_string(), "price must be a decimal string");
  EXPECT_EQ(read(R"({"price":7})").error().to_string(), "price must be a decimal string");
  // Empty text is not treated as absent: only a missing member or null is.
  EXPECT_EQ(read(R"({"price":""})").error().to_string(), "invalid price");
  EXPECT_EQ(read(R"({"price":"1.2.3"})").error().to_string(), "invalid price");
}

}  // namespace
}  // namespace duru::trader
