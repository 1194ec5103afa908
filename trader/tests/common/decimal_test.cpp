// Exact decimals: text both ways, arithmetic with its scales and rounding, and comparison.
#include "common/decimal.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace duru::trader {
namespace {

// The decimal's text, or the error's text.
std::string shown(const Result<Decimal>& r) { return r ? r->to_string() : "error: " + r.error().to_string(); }

// Parsing keeps the written scale, trailing zeros included, but drops the sign of a zero: "-0.00"
// becomes "0.00". The text must fit a coefficient of at most 2^96 - 1 and a scale of at most 28;
// anything beyond is refused as overflow, not rounded.
TEST(Decimal, ParsesTextKeepingItsScale) {
  struct Case {
    const char* text;
    const char* expected;
  };
  // An exponent moves the scale. "1.5e-3" is 15 at scale 1, then scale 4, giving 0.0015;
  // "-1.50e+1" is 150 at scale 2, then scale 1, giving -15.0; "2E2" would fall below scale 0, so
  // zeros are appended to make 200. Underscores may follow a digit, even doubled, but may not lead
  // the text or come straight after the point. A 29th decimal place overflows even when it is a
  // zero.
  const std::vector<Case> cases = {
      {"0.050", "0.050"},
      {"-0.5", "-0.5"},
      {"+12", "12"},
      {"-0", "0"},
      {"-0.00", "0.00"},
      {"1_000_000.5", "1000000.5"},
      {"1__0", "10"},
      {".5", "0.5"},
      {"7.", "7"},
      {"79228162514264337593543950335", "79228162514264337593543950335"},
      {"0.0000000000000000000000000001", "0.0000000000000000000000000001"},
      {"1.5e-3", "0.0015"},
      {"2E2", "200"},
      {"-1.50e+1", "-15.0"},
      {"1_0e1", "100"},
      {"", "error: Invalid decimal: empty"},
      {"-", "error: Invalid decimal: empty"},
      {"abc", "error: Invalid decimal: invalid character"},
      {"_1", "error: Invalid decimal: invalid character"},
      {"1._5", "error: Invalid decimal: invalid character"},
      {"1.2.3", "error: Invalid decimal: invalid character"},
      {" 1", "error: Invalid decimal: invalid character"},
      {"1e", "error: Invalid decimal: invalid character"},
      {"1e+x", "error: Invalid decimal: invalid character"},
      {"x1e2", "error: Invalid decimal: invalid character"},
      {"79228162514264337593543950336", "error: Invalid decimal: overflow"},
      {"0.00000000000000000000000000001", "error: Invalid decimal: overflow"},
      {"0.00000000000000000000000000010", "error: Invalid decimal: overflow"},
      {"1e-29", "error: Invalid decimal: overflow"},
      {"1e29", "error: Invalid decimal: overflow"},
      {"1e99999999999", "error: Invalid decimal: overflow"},
      {"7.9228162514264337593543950335e28", "79228162514264337593543950335"},
  };
  for (const Case& c : cases) EXPECT_EQ(shown(parse_decimal_text(c.text)), c.expected) << c.text;
  // Called directly, parse_scientific refuses text that has no exponent, with a message of its
  // own.
  EXPECT_EQ(shown(Decimal::parse_scientific("12")), "error: Failed to parse");
  EXPECT_EQ(parse_decimal_text("0.050")->scale(), 3);
}

// Addition and subtraction take the larger scale of the two operands, and multiplication adds the
// scales: 200 * 0.0004 has scale 0 + 4, hence 0.0800. A result too long for 96 bits or 28 places
// loses digits by rounding half to even; it is an error only when its integer part does not fit
// either.
TEST(Decimal, ArithmeticKeepsExactScalesAndRoundsOnlyWhatDoesNotFit) {
  struct Case {
    char op;
    const char* a;
    const char* b;
    const char* expected;
  };
  // Half to even shows in the two products near the smallest scale: 7.5 units of the last place
  // round up to 8, while 12.5 round down to 12. 100 / 3 stops at 27 places because a 28th would
  // need a coefficient above 2^96 - 1. A remainder takes the sign of the dividend, so -7 % 3 is -1
  // and 7 % -3 is 1.
  const std::vector<Case> cases = {
      {'+', "1.10", "2.205", "3.305"},
      {'+', "79228162514264337593543950335", "1", "error: decimal overflow"},
      {'+', "-79228162514264337593543950335", "-1", "error: decimal overflow"},
      // The exact sum needs 97 bits at scale 1: rounded half to even at scale 0.
      {'+', "79228162514264337593543950334", "0.5", "79228162514264337593543950334"},
      {'+', "79228162514264337593543950333", "0.5", "79228162514264337593543950334"},
      {'+', "79228162514264337593543950335", "-0.1", "79228162514264337593543950335"},
      {'+', "7922816251426433759354395033.5", "-0.1", "7922816251426433759354395033.4"},
      {'-', "1", "1.00", "0.00"},
      {'-', "0.1", "0.3", "-0.2"},
      {'-', "-5", "-7.5", "2.5"},
      {'*', "200", "0.0004", "0.0800"},
      {'*', "1.5", "-2", "-3.0"},
      {'*', "-0.5", "0", "0.0"},
      {'*', "0.0000000000000000000000000015", "0.5", "0.0000000000000000000000000008"},
      {'*', "0.0000000000000000000000000025", "0.5", "0.0000000000000000000000000012"},
      {'*', "0.00000000000001", "0.0000000000000001", "0.0000000000000000000000000000"},
      {'*', "79228162514264337593543950335", "2", "error: decimal overflow"},
      {'*', "7922816251426433759354395033.5", "10", "79228162514264337593543950335"},
      {'/', "1", "3", "0.3333333333333333333333333333"},
      {'/', "2", "3", "0.6666666666666666666666666667"},
      {'/', "100", "3", "33.333333333333333333333333333"},
      {'/', "1.00", "2", "0.50"},
      {'/', "1", "4", "0.25"},
      {'/', "2.0", "0.5", "4"},
      {'/', "-7", "2", "-3.5"},
      {'/', "0.00", "3", "0.00"},
      {'/', "1", "0.0000000000000000000000000001", "10000000000000000000000000000"},
      {'/', "79228162514264337593543950335", "0.1", "error: decimal overflow"},
      {'/', "1", "0", "error: decimal division by zero"},
      {'/', "0", "0.0", "error: decimal division by zero"},
      {'%', "7", "3", "1"},
      {'%', "-7", "3", "-1"},
      {'%', "7", "-3", "1"},
      {'%', "7.5", "2", "1.5"},
      {'%', "5.00", "0.3", "0.20"},
      {'%', "-6", "3", "0"},
      {'%', "1", "0", "error: decimal division by zero"},
  };
  for (const Case& c : cases) {
    // Both operands are dereferenced unchecked, so each row must hold parsable text; only the
    // operation itself may fail.
    const Decimal a = *parse_decimal_text(c.a);
    const Decimal b = *parse_decimal_text(c.b);
    // The last branch takes whatever is not one of the four other signs, so a new operator needs
    // its own branch or it would be tested as a remainder.
    Result<Decimal> r = c.op == '+'   ? a.add(b)
                        : c.op == '-' ? a.sub(b)
                        : c.op == '*' ? a.mul(b)
                        : c.op == '/' ? a.div(b)
                                      : a.rem(b);
    EXPECT_EQ(shown(r), c.expected) << c.a << ' ' << c.op << ' ' << c.b;
  }
}

TEST(Decimal, ComparesByValueNotScale) {
  struct Case {
    const char* a;
    const char* b;
    int expected;
  };
  // The last row has the same coefficient on both sides and differs only in scale. Bringing the
  // first value to scale 1 would need more than 96 bits, yet it must still compare as the larger.
  const std::vector<Case> cases = {
      {"1.0", "1.00", 0},   {"-0.00", "0", 0},    {"-1", "0.5", -1},  {"0.5", "-1", 1},
      {"-2", "-1.5", -1},   {"2.01", "2.1", -1},  {"100", "99.999", 1},
      {"79228162514264337593543950335", "7922816251426433759354395033.5", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_decimal_text(c.a)->compare(*parse_decimal_text(c.b)), c.expected) << c.a << " vs " << c.b;
  }
  EXPECT_TRUE(*parse_decimal_text("2") == *parse_decimal_text("2.000"));
  EXPECT_TRUE(*parse_decimal_text("-3") < Decimal());
}

TEST(Decimal, BuildsFromIntegersAndParts) {
  // INT64_MIN has no positive counterpart in 64 bits, so its magnitude cannot be taken by negating
  // it as an int64_t.
  EXPECT_EQ(Decimal::from_integer(INT64_MIN).to_string(), "-9223372036854775808");
  EXPECT_EQ(Decimal::from_integer(42).to_string(), "42");
  // The parts are sign, coefficient and scale: 5 at scale 3, negative, is -0.005. The next two
  // calls each go one past a limit, scale 29 and coefficient 2^96.
  EXPECT_EQ(shown(Decimal::from_parts(true, 5, 3)), "-0.005");
  EXPECT_EQ(shown(Decimal::from_parts(false, 1, 29)), "error: decimal overflow");
  // The cast comes before the shift because 2^96 needs a type wider than 64 bits.
  EXPECT_EQ(shown(Decimal::from_parts(false, static_cast<unsigned __int128>(1) << 96, 0)), "error: decimal overflow");
  EXPECT_EQ(parse_decimal_text("-1.25")->abs().to_string(), "1.25");
  EXPECT_EQ(parse_decimal_text("1.25")->negated().to_string(), "-1.25");
}

}  // namespace
}  // namespace duru::trader
