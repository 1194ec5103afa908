// str.format: placeholders, quotes, the next-argument rule, lazy evaluation and the date modifier.
#include "builtins/str/str_format.hpp"

#include <gtest/gtest.h>

#include "../builtin_harness.hpp"

namespace duru {
namespace {

// Takes the argument list as script source, so the cases can include named arguments, calls and an
// empty list. The result is the debug text, with the `String("...")` wrapper or the error message.
std::string format(const std::string& arguments) {
  return testing::eval_routed("str.format(" + arguments + ")", {{"str.format", builtin_str_format}}, 5);
}

// An empty placeholder takes the index after the one used last, explicit or not: `{1}{}` prints
// arguments 1 and 2, and `{}{0}{}` prints 0, 0 and 1. An index that cannot be read, such as -1, is
// treated like an empty placeholder, while a readable index without an argument prints nothing.
TEST(StrFormat, Placeholders) {
  // Format texts use the script's own quoting: the single quote is str.format's quote character.
  const std::pair<const char*, const char*> cases[] = {
      {"\"Price: {0}\", 42", "Price: 42"},
      {"\"{1} {0}\", \"a\", \"b\"", "b a"},
      {"\"a{}b{}c\", 1, 2", "a1b2c"},
      {"\"{1}{}\", \"x\", \"y\", \"z\"", "yz"},
      {"\"{}{0}{}\", \"x\", \"y\"", "xxy"},
      {"\"{ 0 }\", 7", "7"},
      {"\"{+0}\", 7", "7"},
      {"\"{-1}\", 7", "7"},
      {"\"{5}\", 7", ""},
      {"\"{0}\"", ""},
      {"\"{99999999999999999999}{}\", 7", "7"},  // an index past 64 bits is unreadable
      {"\"it''s {0}\", 1", "it's 1"},
      {"\"'{0}'\", 1", "{0}"},
      {"\"''''\"", "''"},
      {"\"x'{'y\"", "x{y"},
      {"\"a'\"", "a"},
      {"\"a}b\"", "a}b"},
      {"\"a{0\", 1", "a1"},
      {"\"{0'}\", 1", "1"},
      {"\"{0}\", true", "true"},
      {"\"{0}\", na", "na"},
      {"\"{0,number,#.##}\", 3.14159", "3.14159"},
      {"\"{0:percent}\", 3.14159", "3.14159"},
      {"\"{0}|{1}\", 1.5, \"s\", format = \"x\"", "1.5|s"},  // named arguments are never values
      {"5", "5"},
      {"true", "true"},
  };
  // The expected column holds bare text and the wrapper is added here, so this table can only hold
  // cases that succeed; errors belong to the tests below.
  for (const auto& [arguments, expected] : cases)
    EXPECT_EQ(format(arguments), "String(\"" + std::string(expected) + "\")") << arguments;
}

// The size of the number decides its unit. 86400000 is below 1e10 and is read as seconds, which is
// 1000 days and so 1972-09-27; 1.7e12 is read as milliseconds. A pattern other than the year-first
// forms, or a space before the comma after `date`, leaves the plain number. Values beyond 64 bits
// are clamped before the date conversion rejects them.
TEST(StrFormat, DateModifier) {
  const std::pair<const char*, const char*> cases[] = {
      {"\"{0,date,yyyy-MM-dd}\", 86400", "String(\"1970-01-02\")"},
      {"\"{0,date,yyyy-MM-dd}\", 86400000", "String(\"1972-09-27\")"},  // below 1e10: seconds
      {"\"{0,date,yyyy-MM-dd}\", 1.7e12", "String(\"2023-11-14\")"},
      {"\"{0, date, yyyy-MM-dd}\", 1.7e12", "String(\"2023-11-14\")"},
      {"\"{0,date,yyyy/MM/dd}\", 0", "String(\"1970/01/01\")"},
      {"\"{0,dateyyyy-MM-dd}\", 0", "String(\"1970-01-01\")"},
      {"\"{0,date,,yyyy-MM-dd}\", 0", "String(\"1970-01-01\")"},
      {"\"{0:date,yyyy-MM-dd}\", -86400", "String(\"1969-12-31\")"},
      {"\"{0,date,yyyy-MM-dd}\", -62198755200000", "String(\"-001-01-01\")"},
      {"\"{0,date ,yyyy-MM-dd}\", 0", "String(\"0\")"},
      {"\"{0,date,dd.MM.yyyy}\", 86400", "String(\"86400\")"},
      {"\"{0,date}\", 86400", "String(\"86400\")"},
      {"\"{0,date}\", na", "String(\"na\")"},
      {"\"{0,date,yyyy-MM-dd}\", nan", "String(\"na\")"},
      {"\"{0,date,yyyy-MM-dd}\", \"x\"", "error: failed to coerce string to number: invalid float literal"},
      {"\"{0,date,yyyy-MM-dd}\", 1e300", "error: invalid timestamp: 9223372036854775807"},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(format(arguments), expected) << arguments;
}

TEST(StrFormat, EvaluationAndErrors) {
  // Each placeholder evaluates its argument again; an argument no placeholder uses is never evaluated.
  EXPECT_EQ(format("\"{0}{0}\", seq()"), "String(\"12\")");
  // The same `void()` argument is harmless while unused and an error once a placeholder asks for
  // it, as the next check shows.
  EXPECT_EQ(format("\"{0}\", 1, void()"), "String(\"1\")");
  EXPECT_EQ(format("\"{1}\", 1, void()"), "error: cannot use void as a string");
  EXPECT_EQ(format("\"{0}\", arr1"), "String(\"[1, 2]\")");
  EXPECT_EQ(format(""), "error: str.format missing argument 0");
  // The format text must be positional; naming it does not supply it.
  EXPECT_EQ(format("format = \"x\""), "error: str.format missing argument 0");
  EXPECT_EQ(format("arr1"), "error: str.format expected a string argument");
  // Surrounding spaces and one leading plus are accepted.
  EXPECT_EQ(read_placeholder_index(" +12 "), 12u);
  EXPECT_EQ(read_placeholder_index("18446744073709551615"), 18446744073709551615u);
  // One past the largest 64-bit value has to be refused: wrapping would turn it into 0 and
  // silently select the first argument.
  EXPECT_EQ(read_placeholder_index("18446744073709551616"), std::nullopt);
  EXPECT_EQ(read_placeholder_index("+"), std::nullopt);
  EXPECT_EQ(read_placeholder_index("1 2"), std::nullopt);
}

}  // namespace
}  // namespace duru
