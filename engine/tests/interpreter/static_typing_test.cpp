// Static types of expressions: literals, operators, names, builtin calls, user functions, blocks and the
// depth limit; and the type-text operations.
#include "interpreter/static_typing.hpp"

#include <gtest/gtest.h>

#include "analysis/declared_names_scan.hpp"
#include "interpreter/statement_executor.hpp"
#include "interpreter/type_names.hpp"
#include "script_run.hpp"

namespace duru {
namespace {

using testing::ScriptRun;

// The type of the value of the script's last statement (an assignment), after the statements before it ran
// once (so their declarations have recorded their types).
std::string type_of(const std::string& body, unsigned version = 5) {
  // Each call builds its own ScriptRun, so names declared by one body cannot change the type found
  // for another.
  ScriptRun run(body, version);
  // No table row expects this text, so a body that fails to parse shows up as a failed row that
  // names the reason.
  if (!run.parsed()) return "parse error";
  Engine& e = run.engine();
  const auto& statements = e.program.statements;
  // Stops one short of the last statement, which is typed but not executed here. For "a = 1\nb =
  // 2\nx = a / b" only a and b run. The body needs at least one statement, because back() below
  // reads the last one.
  for (std::size_t i = 0; i + 1 < statements.size(); ++i) {
    Status r = exec_statement(e, statements[i]);
    // A failed declaration ends the helper at once, since typing the last statement with some
    // names missing would give a misleading answer.
    if (!r) return "error: " + r.error().to_string();
  }
  // The last statement must be an assignment: its right-hand side alone is typed. An empty
  // TypeName becomes "unknown", the word the tables use for a type that cannot be told.
  TypeName t = infer_type_fresh(e, statements.back().as<Assign>().value);
  return t ? *t : "unknown";
}

// One table row: a script, the type text expected for its last assignment and the language version
// to parse it under.
struct Case {
  const char* body;
  const char* expected;
  // Rows that leave this out run as version 5; a row names another version where the result
  // depends on it, as integer division does.
  unsigned version = 5;
};

// EXPECT_EQ lets the remaining rows run after a mismatch, and the message adds the script and
// version because the two compared texts alone would not identify the row.
void run_table(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(type_of(c.body, c.version), c.expected) << c.body << " v" << c.version;
}

// Two ints divide to an int under version 5 and to a float under version 6. Conditional branches
// of int and float give float, int and string give unknown, and an na branch takes the type of the
// other. A tuple stays known when one element is not: that element is written as "?". A script's
// own variable wins over a built-in series of the same name, so close assigned a string is a
// string.
TEST(StaticTypingTest, LiteralsOperatorsAndNames) {
  run_table({
      {"x = 1", "int"},
      {"x = 1.0", "float"},
      {"x = #ff0000", "color"},
      {"x = \"s\"", "string"},
      {"x = true", "bool"},
      {"x = na", "unknown"},
      {"a = 1\nb = 2\nx = a / b", "int"},
      {"a = 1\nb = 2\nx = a / b", "float", 6},
      {"a = 1\nx = a * 2.5", "float"},
      {"x = 1 + \"s\"", "unknown"},
      {"x = na == 1", "bool"},
      {"x = not 1", "bool"},
      {"x = -close", "float"},
      {"x = close > 1 ? 1 : 2.0", "float"},
      {"x = close > 1 ? 1 : \"s\"", "unknown"},
      {"x = close > 1 ? 1 : na", "int"},
      {"x = [close, volume > 0]", "tuple<float,bool>"},
      {"x = [na, 1]", "tuple<?,int>"},
      {"x = close[1]", "float"},
      {"x = bar_index", "int"},
      {"x = undeclared", "unknown"},
      {"float f = na\nx = f", "float"},
      {"int[] f = na\nx = f", "array<int>"},
      {"close = \"shadow\"\nx = close", "string"},
      {"x = syminfo.ticker", "string"},
      {"x = syminfo.mintick", "float"},
      {"x = syminfo.pricescale", "int"},
      {"x = strategy.position_size", "float"},
      {"x = strategy.wintrades", "int"},
      {"x = chart.bg_color", "color"},
      {"x = chart.is_standard", "unknown"},
      {"x = barstate.islast", "bool"},
      {"x = timeframe.period", "string"},
      {"x = foo.bar", "unknown"},
  });
}

// Some results follow the arguments: request.security takes the type of its expression, given by
// position or by name, and request.security_lower_tf wraps that type in an array, element by
// element for a tuple. The argument count can matter too: math.round is int with one argument and
// float with a precision. The bare name ema is typed under version 4 but unknown under version 5.
TEST(StaticTypingTest, BuiltinCalls) {
  run_table({
      {"x = na(close)", "bool"},
      {"x = nz(1.5)", "float"},
      {"x = int(close)", "int"},
      {"x = request.security(\"A\", \"D\", close > 1)", "bool"},
      {"x = request.security(\"A\", \"D\", expression = 1)", "int"},
      {"x = request.security_lower_tf(\"A\", \"5\", [close, 1])", "tuple<array<float>,array<int>>"},
      {"x = request.security_lower_tf(\"A\", \"5\", close)", "array<float>"},
      {"x = str.length(\"a\")", "int"},
      {"x = str.tonumber(\"1\")", "float"},
      {"x = str.contains(\"a\", \"b\")", "bool"},
      {"x = str.format(\"a\")", "string"},
      {"x = tostring(1)", "string"},
      {"x = input.source(close)", "float"},
      {"x = input.timeframe(\"D\")", "string"},
      {"x = input.int(1)", "int"},
      {"x = input(5)", "int"},
      {"x = color.new(color.red, 50)", "color"},
      {"x = color.r(color.red)", "float"},
      {"x = array.from(1, 2.5)", "array<float>"},
      {"x = array.from(1, \"s\")", "unknown"},
      {"x = array.from(1, \"s\", 2.5)", "array<float>"},
      {"x = array.new<float>(3)", "array<float>"},
      {"x = array.new_string(2)", "array<string>"},
      {"x = array.new(3)", "array<>"},
      {"x = map.new<string, int>()", "map<string,int>"},
      {"array<int> a = na\nx = array.get(a, 0)", "int"},
      {"array<int> a = na\nx = array.size(a)", "int"},
      {"x = math.round(close)", "int"},
      {"x = math.round(close, 2)", "float"},
      {"x = math.max(1, 2.5)", "float"},
      {"a = 1\nx = math.abs(a)", "int"},
      {"a = 1\nx = abs(a)", "int", 3},
      {"x = math.sqrt(4)", "float"},
      {"x = math.floor(4.5)", "int"},
      {"x = ta.sma(close, 10)", "float"},
      {"x = ta.barssince(close > 1)", "int"},
      {"x = ta.crossover(close, open)", "bool"},
      {"x = ta.pivot_point_levels(\"Traditional\", true)", "array<float>"},
      {"x = ema(close, 10)", "float", 4},
      {"x = ema(close, 10)", "unknown", 5},
      {"x = timestamp(2020, 1, 1)", "int"},
      {"x = strategy.closedtrades.entry_bar_index(0)", "unknown"},
      {"x = something(1)", "unknown"},
  });
}

// input() takes the type of its default value wherever the call writes it, and ta.valuewhen the type of its
// source; the typed inputs keep theirs.
TEST(StaticTypingTest, InputAndValuewhenFollowTheirArguments) {
  // Position must not decide which argument is looked at: in the row starting with occurrence = 1
  // the int comes from source = bar_index. input.float stays float although its default is written
  // as the int 3.
  run_table({
      {"x = input(title = \"Start Year\", defval = 2019)", "int"},
      {"x = input(defval = 1.5, title = \"f\")", "float"},
      {"x = input(title = \"On\", defval = true)", "bool"},
      {"x = input(title = \"t\", defval = \"D\")", "string"},
      {"x = input(2019, \"Start Year\")", "int"},
      {"x = input(true, title = \"On\")", "bool"},
      {"x = input(close, \"Source\")", "float"},
      {"x = input(title = \"No default\")", "unknown"},
      {"x = input.int(title = \"n\", defval = 3)", "int"},
      {"x = input.float(defval = 3, title = \"f\")", "float"},
      {"x = input.bool(title = \"b\", defval = true)", "bool"},
      {"c = close > open\nx = ta.valuewhen(c, bar_index, 1)", "int"},
      {"c = close > open\nx = ta.valuewhen(c, close, 0)", "float"},
      {"c = close > open\nx = ta.valuewhen(c, c, 2)", "bool"},
      {"x = ta.valuewhen(occurrence = 1, source = bar_index, condition = close > open)", "int"},
      {"x = ta.valuewhen(close > open, source = high > low, occurrence = 0)", "bool"},
      {"x = ta.valuewhen(close > open, \"s\", 0)", "string"},
      {"x = ta.valuewhen(close > open, undeclared, 1)", "unknown"},
  });
}

// The receivers hold na, so their types can come only from the declarations. A map needs both a
// key and a value type: with map<int> even size() is unknown.
TEST(StaticTypingTest, CollectionMethods) {
  run_table({
      {"map<string, array<int>> m = na\nx = m.get(\"k\")", "array<int>"},
      {"map<string, array<int>> m = na\nx = m.keys()", "array<string>"},
      {"map<string, array<int>> m = na\nx = m.values()", "array<array<int>>"},
      {"map<string, array<int>> m = na\nx = m.size()", "int"},
      {"map<int> m = na\nx = m.get(1)", "unknown"},
      {"map<int> m = na\nx = m.size()", "unknown"},
      {"matrix<float> m = na\nx = m.row(0)", "array<float>"},
      {"matrix<float> m = na\nx = m.eigenvalues()", "array<float>"},
      {"matrix<float> m = na\nx = m.det()", "float"},
      {"array<float> a = na\nx = a.copy()", "array<float>"},
      {"array<float> a = na\nx = a.includes(1)", "bool"},
      {"array<float> a = na\nx = a.push(1)", "unknown"},
      {"x = foo.size()", "unknown"},
  });
}

// Parameters take the types of the arguments or defaults unless they declare one: g(float a)
// called with 1 gives float. Too many arguments give unknown, and so does the self-calling r,
// whose typing has to end without an answer.
TEST(StaticTypingTest, UserFunctionsTypesAndBlocks) {
  // Block rows check scope as well as type: a y declared inside a nested if is not visible after
  // it, so that branch is unknown, and merging with na leaves it so. In the two-name for loop the
  // first name is the int index and the second has the element type.
  run_table({
      {"f(a, b) => a + b\nx = f(1, 2)", "int"},
      {"f(a, b) => a + b\nx = f(1, 2.0)", "float"},
      {"f(a, b = 2.5) => a + b\nx = f(1)", "float"},
      {"g(float a) => a\nx = g(1)", "float"},
      {"g(a) => a\nx = g(1, 2)", "unknown"},
      {"r(n) => r(n)\nx = r(1)", "unknown"},
      {"method twice(float this) => this * 2\ny = 1.5\nx = y.twice()", "float"},
      {"type P\n    float x\n    Q q\ntype Q\n    int y\n    z\nP p = na\nx = p.x", "float"},
      {"type P\n    float x\n    Q q\ntype Q\n    int y\n    z\nP p = na\nx = p.q.y", "int"},
      {"type P\n    float x\n    Q q\ntype Q\n    int y\n    z\nP p = na\nx = p.q.z", "unknown"},
      {"type P\n    float x\nx = P.new(1)", "P"},
      {"x = if close > 1\n    float y = na\n    y\nelse\n    1", "float"},
      {"x = if close > 1\n    if true\n        int y = 1\n    y\nelse\n    na", "unknown"},
      {"x = for i = 0 to 3\n    i", "int"},
      {"array<float> a = na\nx = for v in a\n    v", "float"},
      {"array<float> a = na\nx = for [i, v] in a\n    i", "int"},
      {"x = if close > 1\n    [p, q] = [1, \"s\"]\n    q\nelse\n    na", "string"},
  });
}

// Whether the last statement's value types the same whenever it is typed: a name the script declares
// anywhere, a script function or a block makes it follow the running state.
TEST(StaticTypingTest, FixedTypes) {
  // Unrelated declarations do no harm: f(v) beside close[1] + 1 leaves it fixed. A parameter
  // called close does, even though the typed expression lies outside that function, because names
  // are matched over the whole script.
  const std::pair<const char*, bool> cases[] = {
      {"x = ta.sma(close, 3) + 1", true},
      {"x = close > 1 ? 1 : na", true},
      {"x = [close, volume > 0]", true},
      {"x = syminfo.ticker", true},
      {"f(v) => v\nx = close[1] + 1", true},
      {"close = \"shadow\"\nx = close", false},
      {"a = 1\nx = a * 2", false},
      {"f(close) => close\nx = -close", false},
      {"f(v) => v\nx = f(1)", false},
      {"f(v) => v\nx = math.max(f(1), 2)", false},
      {"ta = 1\nx = ta.sma(close, 3)", false},
      {"for i = 0 to 3\n    i\nx = i", false},
      {"x = if close > 1\n    1\nelse\n    2", false},
  };
  for (const auto& [body, fixed] : cases) {
    ScriptRun run(body, 5);
    // ASSERT ends the whole test here, since the code below reads the last statement of a parsed
    // program.
    ASSERT_TRUE(run.parsed()) << body;
    Engine& e = run.engine();
    // The sets are made anew for each script, so names from an earlier case cannot make a later
    // one look unfixed.
    NameSet declared;
    NameSet non_constant;
    // Has to come before type_is_fixed, which reads the names collected in declared. No statement
    // is executed in this test, so the answer rests on the program text alone.
    scan_declared_names(e.program.statements, declared, non_constant, e.program.color_literal_ids);
    EXPECT_EQ(type_is_fixed(e, e.program.statements.back().as<Assign>().value, declared), fixed) << body;
  }
}

TEST(StaticTypingTest, DepthLimit) {
  // Builds an assignment with n minus signs before the literal: nested(3) is "x = ---1".
  auto nested = [](int n) {
    std::string s = "x = ";
    for (int i = 0; i < n; ++i) s += "-";
    return s + "1";
  };
  // Unary minus written n times puts the literal n levels deep.
  EXPECT_EQ(type_of(nested(24)), "int");
  // One level past the limit the type is unknown, not an error; the script itself still parses, or
  // type_of would return "parse error".
  EXPECT_EQ(type_of(nested(25)), "unknown");
}

TEST(TypeNamesTest, TextOperations) {
  EXPECT_EQ(normalize_type_name(" int [ ] "), "array<int>");
  // Only the outermost [] is rewritten; the element type keeps its own suffix.
  EXPECT_EQ(normalize_type_name("int[][]"), "array<int[]>");
  EXPECT_EQ(normalize_type_name("map< string , int >"), "map<string,int>");
  EXPECT_EQ(normalize_type_name("[]"), "array<>");
  EXPECT_EQ(type_argument_text("map<string,int>"), "string,int");
  EXPECT_EQ(type_argument_text("float"), std::nullopt);
  // Without the closing bracket there is no argument text, not a partial "int".
  EXPECT_EQ(type_argument_text("array<int"), std::nullopt);

  // Flattens the result to one comparable string: elements joined by "|", an unknown element as
  // "?", and "none" when the text is not a well-formed tuple.
  auto elements = [](const char* t) {
    auto list = tuple_element_types(t);
    if (!list) return std::string("none");
    std::string out;
    for (std::size_t i = 0; i < list->size(); ++i) out += (i ? "|" : "") + (*list)[i].value_or("?");
    return out;
  };
  // The comma inside map<string,int> does not separate elements, so there are three and not four.
  EXPECT_EQ(elements("tuple<float,?,map<string,int>>"), "float|?|map<string,int>");
  // An empty place before the comma is kept as an empty element, so later elements do not shift.
  EXPECT_EQ(elements("tuple<,int>"), "|int");
  // Brackets must balance: one closing too many here, one too few in the next check, and both
  // refuse the whole text.
  EXPECT_EQ(elements("tuple<a>>"), "none");
  EXPECT_EQ(elements("tuple<a<b>"), "none");
  // An empty tuple is still a tuple, so the joined text is empty and not "none".
  EXPECT_EQ(elements("tuple<>"), "");
  EXPECT_EQ(elements("array<int>"), "none");

  EXPECT_EQ(array_type_of("int"), "array<int>");
  // A tuple is wrapped element by element, and an unknown element stays "?" instead of becoming an
  // array of unknown.
  EXPECT_EQ(array_type_of("tuple<float,?>"), "tuple<array<float>,?>");

  EXPECT_EQ(merge_branch_types(std::string("int"), std::string("float")), "float");
  EXPECT_EQ(merge_branch_types(std::string("float"), std::string("int")), "float");
  EXPECT_EQ(merge_branch_types(std::string("string"), std::string("int")), std::nullopt);
  // An unknown side gives way to the known one, which is how a conditional with an na branch gets
  // its type.
  EXPECT_EQ(merge_branch_types(std::nullopt, std::string("bool")), "bool");
  // Order matters when merging from the left: int with string gives nothing, then nothing with
  // float gives float. The array.from(1, "s", 2.5) row expects the same outcome.
  EXPECT_EQ(merge_type_list({std::string("int"), std::string("string"), std::string("float")}), "float");
}

}  // namespace
}  // namespace duru
