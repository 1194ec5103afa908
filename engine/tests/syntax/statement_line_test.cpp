// Statement lines as text: assignment operators, declaration targets, word tests, statement splitting and the
// logical lines of the layout pass.
#include <gtest/gtest.h>

#include <string>

#include "syntax/script_layout.hpp"
#include "syntax/statement_line.hpp"

namespace duru {
namespace {

// A field that is not set prints nothing, so an expected text without "type=" or "var" also
// asserts that the field is absent. For a tuple only the names are printed: types written on its
// elements are accepted by the split but do not show here.
std::string describe(std::string_view text) {
  auto line = split_statement_line(text);
  if (!line) return "none";
  const DeclarationTarget& t = line->target;
  std::string out;
  if (t.is_tuple) {
    out += '[';
    // An ignored element is held as an empty optional, not as the text "_"; it is turned back into
    // an underscore only for printing.
    for (std::size_t i = 0; i < t.names.size(); ++i) out += (i ? ", " : "") + t.names[i].value_or("_");
    out += ']';
  } else {
    for (std::size_t i = 0; i < t.target.segments.size(); ++i) out += (i ? "." : "") + t.target.segments[i];
  }
  if (t.qualifier) out += " qualifier=" + *t.qualifier;
  if (t.declared_type) out += " type=" + *t.declared_type;
  if (t.is_var) out += " var";
  if (t.is_varip) out += " varip";
  if (line->reassign) out += " reassign";
  return out + " value=" + line->value_text;
}

// Compound assignments are rewritten as plain ones, with the right side in parentheses to keep
// precedence: "a.b *= c + d" becomes "a.b * (c + d)", not "a.b * c + d". Only the first statement
// of a line is split, so "x = 1, y = 2" ends at the top-level comma, while commas inside brackets
// or type arguments stay. A qualifier has to precede the type, varip implies var, and "type" and
// "var" directly before "=" are ordinary names.
TEST(StatementLineTest, SplitsAssignments) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"x += 1", "x reassign value=x + (1)"},
      {"a.b *= c + d", "a.b reassign value=a.b * (c + d)"},
      {"n /= 2", "n reassign value=n / (2)"},
      {"[a, b] += 1", "none"},
      {"x = 1, y = 2", "x value=1"},
      {"x = f(a, b)", "x value=f(a, b)"},
      {"m = map.new<string, float>(), k = 1", "m value=map.new<string, float>()"},
      {"var x = 0", "x var value=0"},
      {"varip x = 0", "x var varip value=0"},
      {"varip int n = 0", "n type=int var varip value=0"},
      {"const int n = 5", "n qualifier=const type=int value=5"},
      {"series float y = close", "y qualifier=series type=float value=close"},
      {"float series y = close", "none"},
      {"array<float> a = x", "a type=array<float> value=x"},
      {"map<string, float> m = x", "m type=map<string,float> value=x"},
      {"int[] a = x", "a type=int[] value=x"},
      {"chart.point p = x", "p type=chart.point value=x"},
      {"float x y = 1", "none"},
      {"int 1x = 1", "none"},
      {"[a, _, c] = f()", "[a, _, c] value=f()"},
      {"var [float a, var float b] = f()", "[a, b] var value=f()"},
      {"[a b c d] = f()", "none"},
      {"[] = f()", "none"},
      {"p.x := 5", "p.x reassign value=5"},
      {"this.count := 1", "this.count reassign value=1"},
      {"a..b = 1", "none"},
      {"f(x) = 1", "none"},
      {"a == b", "none"},
      {"a <= b", "none"},
      {"a != b", "none"},
      {"f(x = 1)", "none"},
      {"x = a == b", "x value=a == b"},
      {"s = 'a=b'", "s value='a=b'"},
      {"type = 1", "type value=1"},
      {"var = 1", "var value=1"},
  };
  // "none" means the line is no assignment, not that it is an error; comparisons and calls with
  // named arguments come out this way.
  for (const Case& c : cases) EXPECT_EQ(describe(c.text), c.expected) << c.text;
}

// A keyword has to end where the word ends, so "ifx", "elsewhere" and "whiles" are no headers. An
// opening parenthesis may follow if, else if and while directly, but not switch.
TEST(StatementLineTest, WordTests) {
  EXPECT_EQ(if_header_condition("if(x > 1)"), "(x > 1)");
  EXPECT_EQ(if_header_condition("if  c"), "c");
  EXPECT_FALSE(if_header_condition("ifx = 1"));
  EXPECT_FALSE(if_header_condition("if"));
  EXPECT_EQ(else_if_condition("elseif x > 1"), "x > 1");
  EXPECT_EQ(else_if_condition("else if(c)"), "(c)");
  EXPECT_FALSE(else_if_condition("elsewhere = 1"));
  EXPECT_EQ(while_header_condition("while(c)"), "(c)");
  EXPECT_FALSE(while_header_condition("whiles"));
  // The result has two levels: the outer one says whether the line is a switch header, the inner
  // one whether it has a subject. A bare "switch" is a header without a subject, so testing only
  // the subject would confuse it with other lines.
  ASSERT_TRUE(switch_header_subject("switch"));
  EXPECT_FALSE(switch_header_subject("switch")->subject);
  EXPECT_EQ(switch_header_subject("switch x + 1")->subject, "x + 1");
  EXPECT_FALSE(switch_header_subject("switchy"));
  EXPECT_FALSE(switch_header_subject("switch(x)"));
  // Arrows inside brackets or quotes are passed over: the one at 4 is within the call, so the
  // result is 10, the position of the "=" of the outer arrow.
  EXPECT_EQ(find_arrow("f(a => b) => c"), 10u);
  EXPECT_EQ(find_arrow("'=>' => c"), 5u);
  EXPECT_FALSE(find_arrow("a >= b"));
  EXPECT_TRUE(starts_with_word("and x", "and"));
  EXPECT_TRUE(starts_with_word("or", "or"));
  EXPECT_FALSE(starts_with_word("order", "or"));
  // Again two levels: an underscore, with spaces around it allowed, is a valid binding that has no
  // name, while "1v" is no binding at all.
  auto underscore = parse_binding_name(" _ ");
  ASSERT_TRUE(underscore);
  EXPECT_FALSE(*underscore);
  EXPECT_EQ(parse_binding_name("v").value_or(std::nullopt), "v");
  EXPECT_FALSE(parse_binding_name("1v"));
}

// The flag decides whether ';' separates statements as a comma does. A trailing separator leaves
// an empty last piece, and a name directly after a closing parenthesis starts a new statement, as
// in "f(x)y = 1". A comma inside map<string, float> does not split, but after the comparison in "a
// < b, c" it does.
TEST(StatementLineTest, SplitsStatementsAndTestsContinuation) {
  using Pieces = std::vector<std::string_view>;
  EXPECT_EQ(split_statements("a = 1, b = 2; c = 3", true), (Pieces{"a = 1", "b = 2", "c = 3"}));
  EXPECT_EQ(split_statements("a = 1, b = 2; c = 3", false), (Pieces{"a = 1", "b = 2; c = 3"}));
  EXPECT_EQ(split_statements("map<string, float> m = map.new<string, float>()", true),
            (Pieces{"map<string, float> m = map.new<string, float>()"}));
  EXPECT_EQ(split_statements("[a, b] = f(a, b)", true), (Pieces{"[a, b] = f(a, b)"}));
  EXPECT_EQ(split_statements("x = a < b, c", true), (Pieces{"x = a < b", "c"}));
  EXPECT_EQ(split_statements("s = 'a, b';", true), (Pieces{"s = 'a, b'", ""}));
  EXPECT_EQ(split_statements("f(x)y = 1", true), (Pieces{"f(x)", "y = 1"}));

  // A trailing operator, word operator or comma keeps a line open, even with spaces after it.
  // "band" merely ends in the letters of "and", and "=>" ends a header rather than asking for an
  // operand.
  EXPECT_TRUE(line_continues("x = a +"));
  EXPECT_TRUE(line_continues("x = a and"));
  EXPECT_TRUE(line_continues("x = f(a,  "));
  EXPECT_FALSE(line_continues("x = band"));
  EXPECT_FALSE(line_continues("f(x) =>"));
  EXPECT_FALSE(line_continues("x = a"));
  EXPECT_FALSE(line_continues(""));
}

TEST(ScriptLayoutTest, LogicalLines) {
  // The indents show how columns are counted: a tab goes to the next multiple of four, so "  \t"
  // gives 4 and "\t  " gives 6, and a no-break space counts as one column.
  auto layout = lay_out_script(
      "a = 1, b = 2; c = 3\n"
      "\tt = 1\n"
      "  \tu = 2\n"
      "\t  v = 3\n"
      "\xC2\xA0\xC2\xA0w = 4\n"
      "f(x) => a = x, a\n"
      "x = a +\n"
      "    b\n");
  ASSERT_TRUE(layout) << layout.error().to_string();
  std::vector<std::string> got;
  for (const auto& line : layout->lines) {
    got.push_back(std::to_string(line.line_number) + "/" + std::to_string(line.indent) + " " + line.text);
  }
  EXPECT_EQ(got, (std::vector<std::string>{"1/0 a = 1", "1/0 b = 2", "1/0 c = 3", "2/4 t = 1", "3/4 u = 2",
                                           "4/6 v = 3", "5/2 w = 4", "6/0 f(x) => a = x, a", "7/0 x = a + b"}));
}

}  // namespace
}  // namespace duru
