// The program scan over whole scripts: declaration tables, unique declarations, the two closures and the
// collection-mutation flag; and the declared-name scan of input overrides.
#include "analysis/program_scan.hpp"

#include <gtest/gtest.h>

#include "analysis/declared_names_scan.hpp"
#include "analysis/program_walkers.hpp"
#include "test_scripts.hpp"

namespace duru {
namespace {

using testing::parse_test_script;

// Joins the names in the set's order, which the expected strings rely on being alphabetical rather
// than the order of declaration.
std::string names(const NameSet& set) {
  std::string out;
  for (const std::string& name : set) out += (out.empty() ? "" : " ") + name;
  return out;
}

// "unique[a c:2] declared[a b c] static[a] source[] mutates=0"
std::string describe(const ProgramScan& scan) {
  // A name that came from a tuple carries its position after a colon. The placeholder _ still
  // takes up a position, so [a, _, c] prints c:2.
  std::string unique;
  for (const auto& [name, declaration] : scan.unique_declarations) {
    unique += (unique.empty() ? "" : " ") + name;
    if (declaration.tuple_index) unique += ":" + std::to_string(*declaration.tuple_index);
  }
  return "unique[" + unique + "] declared[" + names(scan.declared_names) + "] static[" +
         names(scan.static_names) + "] source[" + names(scan.source_input_names) +
         "] mutates=" + (scan.mutates_collections ? "1" : "0");
}

// The meaning of expected depends on the test: a full describe line, a "0" or "1" flag, or a list
// of names.
struct Case {
  const char* script;
  const char* expected;
};

// A second write anywhere outside function bodies, even in a block that never runs, removes a name
// from unique and static but leaves it declared. A write inside a function body is ignored for a
// plain a = 5, yet it does disqualify var a = 5. Names first declared inside an if or a loop are
// declared but not unique, and those local to a function or to an if expression used as a value
// are not declared at all.
TEST(ProgramScanTest, UniqueDeclarationsAndDeclaredNames) {
  const Case cases[] = {
      {"a = 5", "unique[a] declared[a] static[a] source[] mutates=0"},
      {"a = 5\na := 6", "unique[] declared[a] static[] source[] mutates=0"},
      {"a = 5\nif close > 0\n    a := 6", "unique[] declared[a] static[] source[] mutates=0"},
      {"a = 5\nfor i = 0 to 2\n    a := 6", "unique[] declared[a] static[] source[] mutates=0"},
      {"a = 5\nwhile false\n    a := 6", "unique[] declared[a] static[] source[] mutates=0"},
      {"a = 5\nf() =>\n    a := 6\n    b = 1", "unique[a] declared[a] static[a] source[] mutates=0"},
      // A var or varip name declared once to a static value that nothing writes again keeps it all run.
      {"var a = 5", "unique[a] declared[a] static[a] source[] mutates=0"},
      {"varip a = 5", "unique[a] declared[a] static[a] source[] mutates=0"},
      {"var a = 5\nvar b = a * 2", "unique[a b] declared[a b] static[a b] source[] mutates=0"},
      {"var a = 5\na += 1", "unique[] declared[a] static[] source[] mutates=0"},
      {"var a = 5\nf() =>\n    a := 6\n    b = 1", "unique[] declared[a] static[] source[] mutates=0"},
      {"var a = 5\nfor a = 0 to 1\n    b = 1", "unique[] declared[a b] static[] source[] mutates=0"},
      {"var a = close", "unique[] declared[a] static[] source[] mutates=0"},
      {"if close > 0\n    b = 1", "unique[] declared[b] static[] source[] mutates=0"},
      {"if close > 0\n    b = 1\nb = 2", "unique[] declared[b] static[] source[] mutates=0"},
      {"[a, _, c] = f()", "unique[a:0 c:2] declared[a c] static[] source[] mutates=0"},
      {"var [a, b] = f()", "unique[] declared[a b] static[] source[] mutates=0"},
      {"x = if close > 0\n    y = 1\n    y\nelse\n    2",
       "unique[x] declared[x] static[] source[] mutates=0"},
      {"a.b := 3", "unique[] declared[] static[] source[] mutates=0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(scan_program(parse_test_script(5, c.script))), c.expected) << c.script;
  }
}

// The tables keep each value and overload in source order, where the unique table would drop a
// name written more than once.
TEST(ProgramScanTest, TablesKeepEveryValueAndFunction) {
  const Program program = parse_test_script(5,
                                            "a = 1\nif close > 0\n    a := 2\n[a, b] = f()\nf() => [1, "
                                            "2]\nf(x) => x\nmethod m(int this) => this\n");
  const ProgramScan scan = scan_program(program);
  // The three values are 1, the nested 2 and the call f() from the tuple.
  ASSERT_EQ(scan.assigned_values.at("a").size(), 3u);
  EXPECT_TRUE(scan.assigned_values.at("a")[0].is<NumberLiteral>());
  EXPECT_TRUE(scan.assigned_values.at("a")[2].is<Call>());
  // A tuple's right side is stored whole under each of its names: both entries are the same call
  // expression, recognisable by its id.
  EXPECT_EQ(scan.assigned_values.at("a")[2].id, scan.assigned_values.at("b")[0].id);
  ASSERT_EQ(scan.functions.at("f").size(), 2u);
  EXPECT_EQ(scan.functions.at("f")[1].parameters.size(), 1u);
  EXPECT_TRUE(scan.functions.at("m")[0].is_method);
}

// The closure doesn't depend on order, as the second row declares the names in reverse and gets
// the same result. One non-static operand stops it: d is written twice, so e = d + 1 is unique but
// not static. Tuple elements aren't static even when the tuple holds literals, and
// timeframe.period and syminfo.mintick don't count although color.red does.
TEST(ProgramScanTest, StaticNamesCloseOverInputsMathAndOtherStaticNames) {
  const Case cases[] = {
      {"p = input.int(14)\nq = p * 2\nr = math.max(q, 3)",
       "unique[p q r] declared[p q r] static[p q r] source[] mutates=0"},
      {"r = math.max(q, 3)\nq = p * 2\np = input.int(14)",
       "unique[p q r] declared[p q r] static[p q r] source[] mutates=0"},
      {"x = ta.sma(close, 14)\nt = timeframe.period\nm = syminfo.mintick * 2\nc = color.red",
       "unique[c m t x] declared[c m t x] static[c] source[] mutates=0"},
      {"d = 1\nd := 2\ne = d + 1", "unique[e] declared[d e] static[] source[] mutates=0"},
      {"[a, b] = [1, 2]\ne = a + 1", "unique[a:0 b:1 e] declared[a b e] static[] source[] mutates=0"},
      {"s = \"x\" + str.tostring(1)\nn = na\nk = s == \"x\" ? 1 : n",
       "unique[k n s] declared[k n s] static[k n s] source[] mutates=0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(scan_program(parse_test_script(5, c.script))), c.expected) << c.script;
  }
}

// A name joins through a plain copy only; s + 1 and [s] don't pass it on. In version 4 the type
// argument decides, so input(14, type = input.source) counts and input(close, type =
// input.integer) doesn't. Version 5 ignores that argument and looks at the default value, which
// reverses the two. A script function called input hides the bare input but not input.source. One
// source value among several assignments is enough for the name.
TEST(ProgramScanTest, SourceInputNamesCloseThroughNamesAndRespectShadowing) {
  struct VersionCase {
    unsigned version;
    const char* script;
    const char* expected_sources;
  };
  const VersionCase cases[] = {
      {5, "s = input.source(close, \"S\")\nt = s\nu = input(close)\nv = input(14)\nw = u", "s t u w"},
      {5, "w = t\nt = s\ns = input(hl2)", "s t w"},
      {5, "input(x) => x\nu = input(close)\ns = input.source(close)", "s"},
      {4, "s = input(close, type = input.integer)\nt = input(14, type = input.source)", "t"},
      {5, "s = input(close, type = input.integer)\nt = input(14, type = input.source)", "s"},
      {0, "s = input(close, type = input.integer)", ""},
      {5, "s = 1\nif close > 0\n    s := input.source(close)\nt = s", "s t"},
      {5, "s = input(close)\nt = s + 1\nu = [s]", "s"},
  };
  for (const VersionCase& c : cases) {
    EXPECT_EQ(names(scan_program(parse_test_script(c.version, c.script)).source_input_names),
              c.expected_sources)
        << "v" << c.version << "\n"
        << c.script;
  }
}

// The flag looks at calls, not at whether they run: a push in a function nobody calls sets it, and
// so does array.sort used as a value. Reads such as array.get and array.size leave it unset, as
// does put on a map.
TEST(ProgramScanTest, CollectionMutationAnywhereIncludingFunctionBodies) {
  const Case cases[] = {
      {"f(a, x) =>\n    a.push(x)\n    0", "1"},
      {"a = array.new_float()\nx = array.get(a, 0) + array.size(a)", "0"},
      {"a = array.new_float()\nif close > 0\n    array.unshift(a, 1)", "1"},
      {"m = map.new<string, float>()\nm.put(\"a\", 1)", "0"},
      {"x = array.sort(a)", "1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(std::to_string(scan_program(parse_test_script(5, c.script)).mutates_collections), c.expected)
        << c.script;
  }
}

// Calls the table collector on its own, without the later steps of scan_program. The count for a
// is 2, from the top level and the if block; a = 3 and d = 4 inside f add nothing, and neither
// does _.
TEST(DeclarationTablesTest, CountsTopLevelAndNestedButNotFunctionBodies) {
  const Program program = parse_test_script(
      5, "a = 1\nif close > 0\n    a := 2\n[b, _, c] = f()\nf() =>\n    a = 3\n    d = 4\n    [1, 2, 3]\n");
  ProgramScan scan;
  DeclarationCounts counts;
  collect_declaration_tables(program.statements, scan, counts);
  EXPECT_EQ(counts, (DeclarationCounts{{"a", 2}, {"b", 1}, {"c", 1}}));
}

// A name is listed when it is declared or written more than once, or when its single declaration
// isn't taken as constant. A var holding a string is accepted unless its declared type is
// something else, while a var number or colour is listed. Scopes are not separated: a parameter x
// and a global x count as two declarations, in either order, and function, type and enum names
// share the same space.
TEST(DeclaredNamesScanTest, NamesInputOverridesMustNotTreatAsConstants) {
  const Case cases[] = {
      {"var s = \"x\"", ""},
      {"var string s = \"x\"", ""},
      {"var float s = \"x\"", "s"},
      {"var c = #ff0000", "c"},
      {"var color c = #ff0000", "c"},
      {"var float x = 1.0", "x"},
      {"var x = 1.0", "x"},
      {"var x = close", "x"},
      {"varip s = \"x\"", "s"},
      {"series float y = 1", "y"},
      {"input int n = 5", "n"},
      {"simple int n = 5", "n"},
      {"const int k = 3", ""},
      {"a = 1\na := 2", "a"},
      {"a = 1\na = 2", "a"},
      {"f(x) => x\nx = 1", "x"},
      {"x = 1\nf(x) => x", "x"},
      {"f(x) => x\nf = 1", "f"},
      {"for i = 0 to 3\n    i = 2", "i"},
      {"for [i, v] in a\n    v := 1", "v"},
      {"type T\n    float v = 1\nT = 1", "T"},
      {"enum E\n    a\nE = 1", "E"},
      {"y = if close > 0\n    z = 1\n    z\nelse\n    z = 2\n    z", "z"},
      {"g(p = 1) => p\nh(q = 2) => q\nk = 3", ""},
      {"[a, b] = f()\nb := 1", "b"},
  };
  for (const Case& c : cases) {
    const Program program = parse_test_script(5, c.script);
    // The scan adds to both sets, so each row starts with empty ones; names left over from an
    // earlier script would look like repeated declarations.
    NameSet seen;
    NameSet non_constant;
    // The ids of colour literals come from the parser and let the scan tell var c = #ff0000, which
    // is listed, from var s = "x", which isn't.
    scan_declared_names(program.statements, seen, non_constant, program.color_literal_ids);
    EXPECT_EQ(names(non_constant), c.expected) << c.script;
  }
}

}  // namespace
}  // namespace duru
