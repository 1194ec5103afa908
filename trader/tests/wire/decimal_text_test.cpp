// The two decimal readers of the request records.
#include <gtest/gtest.h>

#include "wire/decimal_text.hpp"

namespace duru::trader {
namespace {

// Gives the same text to the required and the optional reader and compares both results as
// strings. They agree on valid numbers and part on the rest: an empty text is an error for the
// first but an absent value for the second, and their messages differ. A second test calls the
// underlying parser directly.
TEST(DecimalText, RequiredAndOptionalKinds) {
  struct Case {
    const char* text;
    const char* required;  // the decimal's text, or "error: " and the message
    const char* optional;
  };
  const char* const kRefused = ", expected a Decimal type representing a fixed-point number";
  // Trailing zeros survive, underscores between digits are dropped, and a leading space is
  // refused.
  const std::vector<Case> cases = {
      {"1.5e-3", "0.0015", "0.0015"},
      {"1.5E-3", "0.0015", "0.0015"},
      {"+2", "2", "2"},
      {"0.050", "0.050", "0.050"},
      {"-0.050", "-0.050", "-0.050"},
      {"1_000.5", "1000.5", "1000.5"},
      {"", "error: invalid value: string \"\"", "absent"},
      {"abc", "error: invalid value: string \"abc\"", "error: Failed to parse"},
      {"1.5x", "error: invalid value: string \"1.5x\"", "error: Failed to parse"},
      {" 1", "error: invalid value: string \" 1\"", "error: Failed to parse"},
      {"1e99999", "error: invalid value: string \"1e99999\"", "error: Invalid decimal: overflow"},
  };
  for (const Case& c : cases) {
    Result<Decimal> required = deserialize_decimal_text(c.text);
    // The table holds just the start of a required reader's message; the common ending is added
    // here to rows that begin with "error: ".
    const std::string expected_required =
        std::string(c.required).rfind("error: ", 0) == 0 ? std::string(c.required) + kRefused : c.required;
    EXPECT_EQ(required ? required->to_string() : "error: " + required.error().to_string(), expected_required)
        << c.text;
    Result<std::optional<Decimal>> optional = deserialize_optional_decimal_text(c.text);
    // Three outcomes are told apart in order: a failed read, a value, and a successful read that
    // found none.
    const std::string got_optional =
        !optional ? "error: " + optional.error().to_string() : *optional ? (*optional)->to_string() : "absent";
    EXPECT_EQ(got_optional, c.optional) << c.text;
  }
}

TEST(DecimalText, PlainReadingComesFirst) {
  // Scientific notation is only the fallback for a text the plain form refuses.
  EXPECT_EQ(parse_decimal_text("").error().to_string(), "Invalid decimal: empty");
  EXPECT_EQ(parse_decimal_text("1_000.5")->to_string(), "1000.5");
  // The scale counts the digits after the point, so 12.50 has 2 because its last zero is kept.
  EXPECT_EQ(parse_decimal_text("12.50")->scale(), 2);
  // The plain form refuses the exponent, then the fallback shifts 125 by one place to 12.5.
  EXPECT_EQ(parse_decimal_text("125e-1")->to_string(), "12.5");
}

}  // namespace
}  // namespace duru::trader
