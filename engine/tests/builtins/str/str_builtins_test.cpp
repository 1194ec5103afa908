// The text builtins: UTF-16 positions and lengths, the two argument readers, case mapping, splitting,
// substrings, repetition under the length limit, replacement and number parsing, with their messages.
#include "builtins/str/str_builtins.hpp"

#include <gtest/gtest.h>

#include "../builtin_harness.hpp"

namespace duru {
namespace {

using testing::Route;

// `str.lower` and `str.tolower` share one handler, which reports itself as `str.lower` under both
// spellings; the expected message for `str.tolower()` depends on that.
const std::vector<Route> kRoutes = {
    {"str.length", builtin_str_length},
    {"str.pos", builtin_str_pos},
    {"str.contains", builtin_str_contains},
    {"str.startswith", builtin_str_startswith},
    {"str.endswith", builtin_str_endswith},
    {"str.lower", builtin_str_lower},
    {"str.tolower", builtin_str_lower},
    {"str.upper", builtin_str_upper},
    {"str.split", builtin_str_split},
    {"str.substring", builtin_str_substring},
    {"str.repeat", builtin_str_repeat},
    {"str.replace", builtin_str_replace},
    {"str.replace_all", builtin_str_replace_all},
    {"str.tonumber", builtin_str_tonumber},
};

// The version matters to the length limit of `str.repeat`; 0 means a script without a version
// annotation.
std::string eval(const std::string& expression, unsigned version = 5) {
  return testing::eval_routed(expression, kRoutes, version);
}

// Two ways of reading arguments meet in this table. The strict reader rejects a number, as in
// `str.length(5)`, and handles na separately. The lenient one turns values into text first, so
// `str.contains(12.5, 2.5)` searches "2.5" in "12.5", and `str.contains(na, "a")` is true because
// na reads as "na". Arrays are refused by both.
TEST(StrBuiltins, Table) {
  struct Case {
    // The order of checks shows in several rows: `str.pos(na, 5)` is `Na` because the na source
    // wins over the wrong type of the second argument, while `str.substring(na, s)` fails because
    // the position is converted before the na source decides the result.
    const char* expression;
    // Array results are compared with their whole debug text, so a new or renamed field in that
    // text changes the split rows as well.
    const char* expected;
  };
  // Positions count UTF-16 units, and 😀 takes two: "a😀b" has length 4 and "b" sits at 3. Units 1
  // to 3 take the whole emoji, while a cut at 2 would split it and is an error. Occurrences in
  // `str.replace` count from 0, so 1 replaces the second match, -3 acts as 0, and a number past
  // the last match leaves the text alone. Matches do not overlap: "aaa" holds "aa" once. An empty
  // target matches between units, so with "abc" occurrence 3 is the end and 4 does not exist.
  const Case cases[] = {
      {"str.length(\"a😀b\")", "Number(4.0)"},
      {"str.length(na)", "Number(0.0)"},
      {"str.length(string = \"abc\")", "Number(3.0)"},
      {"str.length(5)", "error: str.length expected a string argument"},
      {"str.length()", "error: str.length missing argument string"},
      {"str.pos(\"a😀b😀\", \"😀\")", "Number(1.0)"},
      {"str.pos(\"a😀b😀\", \"b\")", "Number(3.0)"},
      {"str.pos(\"abc\", \"\")", "Number(0.0)"},
      {"str.pos(\"abc\", \"x\")", "Na"},
      {"str.pos(na, 5)", "Na"},
      {"str.pos(str = \"b\", source = \"abc\")", "Number(1.0)"},
      {"str.pos(\"abc\", 5)", "error: str.pos arguments must be strings"},
      {"str.pos()", "error: str.pos expects source"},
      {"str.pos(\"abc\")", "error: str.pos expects str"},
      {"str.contains(na, \"a\")", "Bool(true)"},
      {"str.contains(\"abc\", \"\")", "Bool(true)"},
      {"str.contains(\"ab\", \"abc\")", "Bool(false)"},
      {"str.contains(12.5, 2.5)", "Bool(true)"},
      {"str.startswith(\"ab\", \"abc\")", "Bool(false)"},
      {"str.startswith(\"abc\", \"ab\")", "Bool(true)"},
      {"str.endswith(\"abc\", \"bc\")", "Bool(true)"},
      {"str.endswith(\"abc\", \"\")", "Bool(true)"},
      {"str.endswith(\"abc\")", "error: str.endswith missing argument 1"},
      {"str.contains(arr1, \"a\")", "error: str.contains expected a string argument"},
      // Case mapping: full mappings, the final sigma, the lenient reader.
      {"str.upper(\"ß\")", "String(\"SS\")"},
      {"str.lower(\"ΟΔΟΣ\")", "String(\"οδος\")"},
      {"str.lower(\"ΣΑΣ ΟΔΟΣ\")", "String(\"σας οδος\")"},
      {"str.upper(\"straße\")", "String(\"STRASSE\")"},
      {"str.lower(\"İ\")", "String(\"i̇\")"},
      {"str.lower(1.5)", "String(\"1.5\")"},
      {"str.upper(na)", "String(\"NA\")"},
      {"str.tolower(bt)", "String(\"true\")"},
      {"str.upper(1e21)", "String(\"1000000000000000000000\")"},
      {"str.tolower()", "error: str.lower missing argument 0"},
      {"str.upper(arr1)", "error: str.upper expected a string argument"},
      // Splitting.
      {"str.split(\"a,,b,\", \",\")",
       "Array(ArrayValue { items: [String(\"a\"), String(\"\"), String(\"b\"), String(\"\")], historical: "
       "false, slice: None, has_slice_views: false })"},
      {"str.split(\"\", \",\")",
       "Array(ArrayValue { items: [String(\"\")], historical: false, slice: None, has_slice_views: false })"},
      {"str.split(\"ab😀\", \"\")",
       "Array(ArrayValue { items: [String(\"a\"), String(\"b\"), String(\"😀\")], historical: false, slice: "
       "None, has_slice_views: false })"},
      {"str.split(\"\", \"\")",
       "Array(ArrayValue { items: [], historical: false, slice: None, has_slice_views: false })"},
      {"str.split(\"a--b\", \"--\")",
       "Array(ArrayValue { items: [String(\"a\"), String(\"b\")], historical: false, slice: None, "
       "has_slice_views: false })"},
      // Substrings in UTF-16 positions.
      {"str.substring(\"hello\", 1, 3)", "String(\"el\")"},
      {"str.substring(\"hello\", 3, 1)", "String(\"\")"},
      {"str.substring(\"hello\", -2)", "String(\"hello\")"},
      {"str.substring(\"hello\", 2.9)", "String(\"llo\")"},
      {"str.substring(\"hello\", 9)", "String(\"\")"},
      {"str.substring(\"a😀b\", 1, 3)", "String(\"😀\")"},
      {"str.substring(\"a😀\", 0, 2)",
       "error: str.substring splitting a UTF-16 surrogate pair is not yet supported"},
      {"str.substring(\"a😀b\", 2)",
       "error: str.substring splitting a UTF-16 surrogate pair is not yet supported"},
      {"str.substring(na, 1)", "Na"},
      {"str.substring(na, s)", "error: failed to coerce string to number: invalid float literal"},
      {"str.substring(\"abc\")", "error: str.substring expects begin_pos"},
      {"str.substring(5, 1)", "error: str.substring expected a string argument"},
      // Repetition.
      {"str.repeat(\"ab\", 3, \"-\")", "String(\"ab-ab-ab\")"},
      {"str.repeat(\"ab\", 0)", "String(\"\")"},
      {"str.repeat(\"ab\", 0, na)", "Na"},
      {"str.repeat(\"ab\", 2, na)", "String(\"abab\")"},
      {"str.repeat(\"ab\", na)", "Na"},
      {"str.repeat(na, 2)", "Na"},
      {"str.repeat(source = \"x\", repeat = 2, separator = \"+\")", "String(\"x+x\")"},
      {"str.repeat(\"ab\", 1.5)", "error: str.repeat repeat must be a nonnegative integer"},
      {"str.repeat(\"ab\", -1)", "error: str.repeat repeat must be a nonnegative integer"},
      {"str.repeat(\"ab\", -0.0)", "String(\"\")"},
      {"str.repeat(\"a\", 1e18)",
       "error: String is too long 1000000000000000000, max allowed length is 4096."},
      {"str.repeat(\"\", 1e18, \"\")", "String(\"\")"},
      {"str.repeat(\"ab\", 1e30)", "error: str.repeat output size overflow"},
      {"str.repeat(5, 2)", "error: str.repeat source must be a string"},
      {"str.repeat(\"a\", 2, 5)", "error: str.repeat separator must be a string"},
      {"str.repeat()", "error: str.repeat expects source"},
      {"str.repeat(\"a\")", "error: str.repeat expects repeat"},
      // Replacement.
      {"str.replace(\"a-b-c\", \"-\", \"+\", 1)", "String(\"a-b+c\")"},
      {"str.replace(\"a-b-c\", \"-\", \"+\")", "String(\"a+b-c\")"},
      {"str.replace(\"a-b-c\", \"-\", \"+\", 5)", "String(\"a-b-c\")"},
      {"str.replace(\"a-b-c\", \"-\", \"+\", -3)", "String(\"a+b-c\")"},
      {"str.replace(\"abc\", \"\", \"X\", 1)", "String(\"aXbc\")"},
      {"str.replace(\"abc\", \"\", \"X\", 3)", "String(\"abcX\")"},
      {"str.replace(\"abc\", \"\", \"X\", 4)", "String(\"abc\")"},
      {"str.replace(\"😀\", \"\", \"X\", 1)", "String(\"😀\")"},
      {"str.replace(\"aaa\", \"aa\", \"b\", occurrence = 1)", "String(\"aaa\")"},
      {"str.replace(na, \"a\", \"b\")", "Na"},
      {"str.replace(5, \"5\", \"x\")", "error: str.replace expected a string argument"},
      {"str.replace(\"a\", \"a\")", "error: str.replace missing argument 2"},
      {"str.replace_all(\"aaa\", \"aa\", \"b\")", "String(\"ba\")"},
      {"str.replace_all(na, \"a\", \"b\")", "String(\"nb\")"},
      {"str.replace_all(5, \"5\", \"x\")", "String(\"x\")"},
      {"str.replace_all(\"abc\", \"\", \"-\")", "String(\"-a-b-c-\")"},
      {"str.replace_all(\"\", \"\", \"-\")", "String(\"-\")"},
      {"str.replace_all(\"a😀\", \"\", \"-\")", "String(\"-a-😀-\")"},
      // Numbers from text.
      {"str.tonumber(\" 12.5 \")", "Number(12.5)"},
      {"str.tonumber(\"\u00a012\u3000\")", "Number(12.0)"},
      {"str.tonumber(\"12.\")", "Number(12.0)"},
      {"str.tonumber(\".5\")", "Number(0.5)"},
      {"str.tonumber(\"-.5\")", "Number(-0.5)"},
      {"str.tonumber(\"+7\")", "Number(7.0)"},
      {"str.tonumber(42)", "Number(42.0)"},
      {"str.tonumber(\"1e3\")", "Na"},
      {"str.tonumber(\"1,000\")", "Na"},
      {"str.tonumber(\"0x10\")", "Na"},
      {"str.tonumber(\".\")", "Na"},
      {"str.tonumber(\"-\")", "Na"},
      {"str.tonumber(\"+-1\")", "Na"},
      {"str.tonumber(\"1.2.3\")", "Na"},
      {"str.tonumber(\"inf\")", "Na"},
      {"str.tonumber(\"\")", "Na"},
      {"str.tonumber(na)", "Na"},
      {"str.tonumber(bt)", "Na"},
      {"str.tonumber(\"١٢\")", "Na"},
      {"str.tonumber(value = \"1\")", "error: str.tonumber() expects a value"},
      {"str.tonumber(void())", "error: cannot use void as a string"},
  };
  // Rows run at the default version 5, so the repeat rows among them are held to the 4096 limit.
  for (const Case& c : cases) EXPECT_EQ(eval(c.expression), c.expected) << c.expression;
}

// Overflow is kept apart from unreadable text: 400 nines are well-formed digits beyond the largest
// double, about 1.8e308, and give infinity, whereas the word "inf" does not fit the accepted form
// and gives `Na`.
TEST(StrBuiltins, TonumberOfManyDigitsIsInfinite) {
  EXPECT_EQ(eval("str.tonumber(\"" + std::string(400, '9') + "\")"), "Number(inf)");
}

// The repeat limit is 4096 units, 40960 from version 6, also without a version annotation 4096.
TEST(StrBuiltins, RepeatChecksTheLimitOfTheScriptVersion) {
  // Exactly the limit is allowed. Taking the length keeps the expected text short while still
  // proving that the whole string was built.
  EXPECT_EQ(eval("str.length(str.repeat(\"a\", 4096))", 5), "Number(4096.0)");
  // One unit over the limit fails, and the message carries the length the result would have had.
  // That length is computed from the count, which is also how 1e18 repetitions can be refused
  // without building anything.
  EXPECT_EQ(eval("str.repeat(\"a\", 4097)", 5),
            "error: String is too long 4097, max allowed length is 4096.");
  // Version 0 must fall on the side of the small limit, not the large one.
  EXPECT_EQ(eval("str.repeat(\"a\", 4097)", 0),
            "error: String is too long 4097, max allowed length is 4096.");
  // The larger limit is inclusive too.
  EXPECT_EQ(eval("str.length(str.repeat(\"a\", 40960))", 6), "Number(40960.0)");
  // The limit counts UTF-16 units, not characters: 20481 emoji are 20481 * 2 = 40962 units, two
  // more than allowed.
  EXPECT_EQ(eval("str.repeat(\"😀\", 20481)", 6),
            "error: String is too long 40962, max allowed length is 40960.");
  // Separators count towards the length. The text alone is 2048 * 2 = 4096 and would just fit, but
  // the 2047 separators between the copies bring it to 6143.
  EXPECT_EQ(eval("str.repeat(\"ab\", 2048, \"-\")", 5),
            "error: String is too long 6143, max allowed length is 4096.");
}

}  // namespace
}  // namespace duru
