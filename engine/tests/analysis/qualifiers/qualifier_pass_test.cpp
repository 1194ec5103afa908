// The qualifier pass on whole scripts: the version gate, declarations, branches and loops, builtin and
// user-function requirements, error precedence, request expressions, captures and the profiling lines.
#include "analysis/qualifiers/qualifier_pass.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Scripts carry their declaration line after the version line (or first, without one).
std::string with_declaration(const std::string& text) {
  // rfind with position 0 tests for the prefix. For "//@version=5\nx = 1\n" the newline is at 12,
  // so the declaration goes in at 13; without a version line it goes in at 0.
  std::size_t at = text.rfind("//@version", 0) == 0 ? text.find('\n') + 1 : 0;
  return text.substr(0, at) + "indicator(\"t\")\n" + text.substr(at);
}

// Reduces a run to one string: "ok", the error text of the pass, or a text starting with "parse
// error: ", so that a script which does not parse cannot match an expected qualifier error.
std::string check(const std::string& text, bool reuse = true) {
  auto program = parse_script(with_declaration(text));
  if (!program) return "parse error: " + program.error().to_string();
  QualifierPassOptions options;
  options.reuse_inline_analyses = reuse;
  auto table = analyze_qualifiers(*program, options);
  return table ? "ok" : table.error().to_string();
}

// Fits only declarations named s, since the name is part of the text. Cases that declare another
// name spell out their own message.
const std::string kSimpleSeries =
    "Duru qualifier error: declaration 's' requires simple or weaker; expression is series";

// The label joins the function and the parameter with a dot, as in "ta.ema.length" for a builtin
// or "f.n" for a user function.
std::string requires_simple(const std::string& label) {
  return "Duru qualifier error: " + label + " requires simple or weaker; expression is series";
}

// A row gives the script without its indicator line, which check() adds. expected is the complete
// outcome and is compared for equality, so a row also fixes which of several possible errors is
// reported.
struct Case {
  const char* name;
  std::string script;
  std::string expected;
  bool plain_form_feasible = true;  // false where one analysis per call would take exponential time
};

// Built once, on the first call. Some rows differ in a single detail and belong together, such as
// the v5 and v6 accumulators or the global declared before and after the function. The expression
// numbers in the v6 comparison errors depend on all that is parsed earlier: the comparison is 6 as
// the first statement and 7 after one more simple declaration, so changing the line that
// with_declaration adds would shift them.
const std::vector<Case>& cases() {
  static const std::vector<Case> table = {
      // The gate: only version 5 and later are checked.
      {"v4 not checked", "//@version=4\nsimple float s = close\n", "ok"},
      {"unversioned not checked", "simple float s = close\n", "ok"},
      {"v5 checked", "//@version=5\nsimple float s = close\n", kSimpleSeries},
      {"v6 checked", "//@version=6\nsimple float s = close\n", kSimpleSeries},
      {"v7 checked", "//@version=7\nsimple float s = close\n", kSimpleSeries},
      // Declarations and reassignments.
      {"series keyword and untyped", "//@version=5\nseries float s = close\nfloat t = close\nu = close\n",
       "ok"},
      {"const reassigned", "//@version=5\nconst int n = 1\nn := 2\n",
       "Duru qualifier error: cannot reassign const variable 'n'"},
      {"int reassigned", "//@version=5\nint n = 1\nn := 2\n", "ok"},
      {"input keyword", "//@version=5\ninput int n = 5\n",
       "Duru qualifier error: input is an inferred qualifier, not a declaration keyword"},
      {"reassign of unbound declares", "//@version=5\nx := 1\nsimple int y = x\n", "ok"},
      {"const requirement sees input", "//@version=5\nconst int n = input.int(5)\n",
       "Duru qualifier error: declaration 'n' requires const or weaker; expression is input"},
      {"input value is simple enough", "//@version=5\nsimple int n = input.int(close > open ? 1 : 2)\n",
       "ok"},
      {"input.source is series", "//@version=5\nsimple float s = input.source(close, \"Source\")\n",
       kSimpleSeries},
      {"later series reassignment counts everywhere",
       "//@version=5\nx = 1\nsimple int s = x\nx := bar_index\n",
       "Duru qualifier error: declaration 's' requires simple or weaker; expression is series"},
      {"reference types carry no requirement", "//@version=5\nsimple array<float> a = array.new<float>()\n",
       "ok"},
      {"simple builtin variables",
       "//@version=5\nsimple float s = syminfo.mintick\nsimple string t = syminfo.tickerid\n", "ok"},
      // Branches and loops.
      {"reassigned under a series condition", "//@version=5\nsimple int a = 1\nif close > open\n    a := 2\n",
       "Duru qualifier error: declaration 'a' requires simple or weaker; expression is series"},
      {"reassigned in a for body", "//@version=5\nsimple int a = 1\nfor i = 0 to 3\n    a := 2\n",
       "Duru qualifier error: declaration 'a' requires simple or weaker; expression is series"},
      {"reassigned in a while body with a simple condition",
       "//@version=5\nsimple int a = 1\nwhile a < 3\n    a := 2\n", "ok"},
      {"v6 var accumulator is series", "//@version=6\nvar int c = 0\nc := c + 1\nsimple int d = c\n",
       "Duru qualifier error: declaration 'd' requires simple or weaker; expression is series"},
      {"v5 var accumulator stays const", "//@version=5\nvar int c = 0\nc := c + 1\nsimple int d = c\n", "ok"},
      {"cycle terminates", "//@version=5\na = 1\nb = a + 1\na := b * 2\nsimple int c = a\n", "ok"},
      // Precedence: deferred texts, then comparisons, then requirements in order, then request expressions.
      {"deferred before requirement", "//@version=5\nsimple float s = close\nconst int n = 1\nn := 2\n",
       "Duru qualifier error: cannot reassign const variable 'n'"},
      {"first requirement wins", "//@version=5\nsimple float s = close\nconst float m = syminfo.mintick\n",
       kSimpleSeries},
      {"first requirement wins, other order",
       "//@version=5\nconst float m = syminfo.mintick\nsimple float s = close\n",
       "Duru qualifier error: declaration 'm' requires const or weaker; expression is simple"},
      {"v6 bool/number comparison", "//@version=6\nb = close == true\n",
       "Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 6)"},
      {"v6 comparison before requirement", "//@version=6\nsimple float s = close\nb = 1 != false\n",
       "Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 7)"},
      {"v6 deferred before comparison", "//@version=6\nb = close == true\ninput int n = 1\n",
       "Duru qualifier error: input is an inferred qualifier, not a declaration keyword"},
      {"v6 comparisons that pass", "//@version=6\nt = true == false\nu = close == 1\nv = true == na\n", "ok"},
      {"v5 records no comparison", "//@version=5\nb = close == true\n", "ok"},
      {"request in a loop uses the loop variable",
       "//@version=5\nfor i = 0 to 3\n    x = request.security(syminfo.tickerid, \"D\", close + i)\n",
       "Duru request expression error: loop variables or mutable loop-local variables cannot be used in a "
       "request "
       "expression"},
      {"request in a loop uses a reassigned loop local",
       "//@version=5\nfor i = 0 to 3\n    y = close\n    y := open\n    x = "
       "request.security(syminfo.tickerid, \"D\", y)\n",
       "Duru request expression error: loop variables or mutable loop-local variables cannot be used in a "
       "request "
       "expression"},
      {"request in a loop uses a plain loop local",
       "//@version=5\nfor i = 0 to 3\n    y = close * 2\n    x = request.security(syminfo.tickerid, \"D\", "
       "y)\n",
       "ok"},
      {"requirement before request error",
       "//@version=5\nfor i = 0 to 3\n    x = request.security(syminfo.tickerid, \"D\", close + i)\nsimple "
       "float s = "
       "close\n",
       kSimpleSeries},
      // Builtin parameters that must be simple.
      {"ta.ema literal length", "//@version=5\nx = ta.ema(close, 10)\n", "ok"},
      {"ta.ema series length", "//@version=5\nlen = close > open ? 10 : 20\nx = ta.ema(close, len)\n",
       requires_simple("ta.ema.length")},
      {"ta.ema named length", "//@version=5\nx = ta.ema(close, length = bar_index)\n",
       requires_simple("ta.ema.length")},
      {"ta.rma series length", "//@version=5\nx = ta.rma(close, bar_index)\n",
       requires_simple("ta.rma.length")},
      {"ta.sma has no requirement", "//@version=5\nx = ta.sma(close, bar_index)\n", "ok"},
      {"percentile nearest rank", "//@version=5\nx = ta.percentile_nearest_rank(close, 10, close)\n",
       requires_simple("ta.percentile_nearest_rank.percentage")},
      {"percentile linear interpolation",
       "//@version=5\nx = ta.percentile_linear_interpolation(close, bar_index, close)\n",
       requires_simple("ta.percentile_linear_interpolation.percentage")},
      {"percentile with series length only",
       "//@version=5\nx = ta.percentile_linear_interpolation(close, bar_index, 50)\n", "ok"},
      {"request.security named calc_bars_count",
       "//@version=5\nx = request.security(syminfo.tickerid, \"D\", close, calc_bars_count = bar_index)\n",
       requires_simple("request.security.calc_bars_count")},
      {"request.security eighth positional",
       "//@version=5\nx = request.security(syminfo.tickerid, \"D\", close, barmerge.gaps_off, "
       "barmerge.lookahead_off, "
       "false, na, bar_index)\n",
       requires_simple("request.security.calc_bars_count")},
      {"request.security_lower_tf seventh positional",
       "//@version=5\nx = request.security_lower_tf(syminfo.tickerid, \"1\", close, false, na, false, "
       "bar_index)\n",
       requires_simple("request.security_lower_tf.calc_bars_count")},
      {"request.security_lower_tf eighth positional is not checked",
       "//@version=5\nx = request.security_lower_tf(syminfo.tickerid, \"1\", close, false, na, false, 10, "
       "bar_index)\n",
       "ok"},
      // User functions, analysed at each call.
      {"simple parameter given series", "//@version=5\nf(simple int n) => n * 2\nx = f(bar_index)\n",
       requires_simple("f.n")},
      {"simple parameter given const", "//@version=5\nf(simple int n) => n * 2\nx = f(3)\n", "ok"},
      {"series parameter", "//@version=5\nf(series int n) => n\nx = f(bar_index)\n", "ok"},
      {"input parameter keyword", "//@version=5\nf(input int n) => n\nx = f(1)\n",
       "Duru qualifier error: input is an inferred qualifier, not a parameter keyword"},
      {"parameter reaching ta.ema", "//@version=5\nf(int n) => ta.ema(close, n)\nx = f(bar_index)\n",
       requires_simple("ta.ema.length")},
      {"typed parameter not reaching a requirement is series",
       "//@version=5\nf(int n) => n\nsimple int y = f(1)\n",
       "Duru qualifier error: declaration 'y' requires simple or weaker; expression is series"},
      {"typed parameter reaching ta.ema is simple",
       "//@version=5\nf(int n) =>\n    e = ta.ema(close, n)\n    n\nsimple int y = f(1)\n", "ok"},
      {"untyped parameter follows its argument", "//@version=5\nf(n) => n\nsimple int y = f(1)\n", "ok"},
      {"each call analysed on its own",
       "//@version=5\nf(n) => ta.ema(close, n)\na = f(10)\nb = f(bar_index)\n",
       requires_simple("ta.ema.length")},
      {"default argument", "//@version=5\nf(simple int n = 5) => n\nx = f()\n", "ok"},
      {"parameter requirement before a later parameter's default",
       "//@version=5\nf(simple int a, int b = ta.ema(close, bar_index)) => a + b\nx = f(bar_index)\ny = "
       "f(bar_index)\n",
       requires_simple("f.a")},
      {"requirement of a default after the earlier parameter's",
       "//@version=5\nf(int b = ta.ema(close, bar_index), simple int a = 1) => a + b\nx = f(a = bar_index)\n",
       requires_simple("ta.ema.length")},
      {"global declared after the function is not seen",
       "//@version=5\nf() => g\ng = bar_index\nsimple int y = f()\n", "ok"},
      {"global declared before the function is seen",
       "//@version=5\ng = bar_index\nf() => g\nsimple int y = f()\n",
       "Duru qualifier error: declaration 'y' requires simple or weaker; expression is series"},
      {"recursion with two calls per level is cut", "//@version=5\nf(x) => f(x) + f(x + 1)\ny = f(1)\n", "ok",
       false},
      // Two calls per level make the one-analysis-per-call form pass the node budget, which cuts the
      // recursive calls of g that f makes: their results are then taken as a builtin's, series here.
      {"recursion past the node budget",
       "//@version=5\nf(x) => ta.ema(close, g(close))\ng(x) => input.int(f(x) + f(x))\nh(x) => g(x)\ny = "
       "h(1)\n",
       requires_simple("ta.ema.length")},
      {"recursion reaches the depth cut", "//@version=5\nf(simple int x) => f(x)\ny = f(bar_index)\n",
       requires_simple("f.x")},
      {"overloads are builtins in the plain pass",
       "//@version=5\nf(simple int x) => x\nf(series int x) => x\ny = f(bar_index)\n", "ok"},
      {"method call on a dotted receiver",
       "//@version=5\nmethod dbl(self) => self * 2\nsimple float s = close.dbl()\n", kSimpleSeries},
      {"method call on a simple receiver",
       "//@version=5\nmethod dbl(self) => self * 2\nsimple float s = syminfo.mintick.dbl()\n", "ok"},
      {"typed receiver parameter is inferred",
       "//@version=5\nmethod dbl(float self) => self * 2\nsimple float s = syminfo.mintick.dbl()\n",
       kSimpleSeries},
      {"no method form without a user method of that name",
       "//@version=5\ndbl(self) => self * 2\nsimple float s = close.dbl()\n", "ok"},
      {"dotted builtin without a user method", "//@version=5\nf(x) => x\nx = ta.ema(close, bar_index)\n",
       requires_simple("ta.ema.length")},
      // Calls whose analyses are reused: the outcome is that of analysing every call.
      {"v6 comparison inside a function, per argument type",
       "//@version=6\nf(x) =>\n    y = x\n    y == true\na = f(true)\nb = f(1)\n",
       "Duru v6 type error: cannot compare bool and numeric operands using == or != (expression 7)"},
      {"reused call in a loop with the loop variable",
       "//@version=5\nf(x) => request.security(syminfo.tickerid, \"D\", close + x)\nfor i = 0 to 3\n    a = "
       "f(1)\n"
       "    b = f(i)\n",
       "Duru request expression error: loop variables or mutable loop-local variables cannot be used in a "
       "request "
       "expression"},
      {"reused result that depends on a loop inside the function",
       "//@version=5\nf(x) =>\n    r = 0\n    for i = 0 to 2\n        r := r + i + x\n    r\nfor j = 0 to 1\n"
       "    a = f(1)\n    b = request.security(syminfo.tickerid, \"D\", f(2))\n",
       "Duru request expression error: loop variables or mutable loop-local variables cannot be used in a "
       "request "
       "expression"},
      {"tuple from an earlier analysis reassigned",
       "//@version=5\nf(x) => [x, x + 1]\n[a, b] = f(1)\na := close\n[c, d] = f(2)\nsimple int e = c\n",
       "ok"},
      {"tuple from a reused analysis reassigned",
       "//@version=5\nf(x) => [x, x + 1]\n[a, b] = f(1)\n[c, d] = f(2)\nc := close\nsimple int e = d\n",
       "Duru qualifier error: declaration 'e' requires simple or weaker; expression is series"},
      {"function reassigning a global",
       "//@version=5\ng = 1\nf(x) =>\n    g := x\n    x\na = f(1)\nb = f(bar_index)\nsimple int e = g\n",
       "Duru qualifier error: declaration 'e' requires simple or weaker; expression is series"},
      {"helpers calling helpers",
       "//@version=5\nh0(int n) => ta.ema(close, n)\nh1(int n) => h0(n) + h0(n + 1)\nh2(int n) => h1(n) + "
       "h1(2)\n"
       "a = h2(5)\nb = h2(bar_index)\n",
       requires_simple("ta.ema.length")},
  };
  return table;
}

// Runs the table with reuse and, where feasible, without it. The tuple rows guard against results
// shared between calls: after a := close, the c of a later f(2) must still be const, while after c
// := close the d of the same call is series, because d is x + 1 and c names x.
TEST(QualifierPassTest, ScriptTable) {
  for (const Case& c : cases()) {
    EXPECT_EQ(check(c.script), c.expected) << c.name;
    // Reusing analyses of identical calls never changes the outcome.
    if (c.plain_form_feasible) {
      // Skipped for recursion with two calls per level, where the number of analyses doubles with
      // each level of depth. The suffix in the message tells which of the two runs failed.
      EXPECT_EQ(check(c.script, false), c.expected) << c.name << " (without reuse)";
    }
  }
}

// A recursive function whose body is nested nearly as deep as the parser allows: analysing it inside itself
// up to the call-depth limit would exhaust the native stack, so calls that deep in the analysis are cut off.
TEST(QualifierPassTest, DeeplyNestedRecursiveBodyIsCut) {
  // Innermost expression. Its two recursive calls make the analysis branch as well as descend.
  std::string value = "f(x) + f(x + 1)";
  // After two rounds the text is 1 + (1 + (f(x) + f(x + 1))); after 120 the calls sit under 120
  // pairs of parentheses, so a single level of recursion already costs many native stack frames.
  for (int i = 0; i < 120; ++i) value = "1 + (" + value + ")";
  std::string text = "//@version=5\nf(simple int x) =>\n    y = " + value + "\n    y\nz = f(bar_index)\n";
  // The error comes from the outermost call, which passes the series bar_index to the simple
  // parameter x. It has to be reported although the calls deeper down are cut off, with reuse and
  // without.
  EXPECT_EQ(check(text), requires_simple("f.x"));
  EXPECT_EQ(check(text, false), requires_simple("f.x"));
}

TEST(QualifierPassTest, ProfilingSwitch) {
  // Clears a value inherited from the environment the tests run in, which would make the first
  // expectation fail.
  unsetenv("DURU_PROFILE_QUALIFIERS");
  EXPECT_FALSE(qualifier_profiling_requested());
  // Being set is enough: an empty value switches profiling on. The last argument makes setenv
  // overwrite an existing value.
  setenv("DURU_PROFILE_QUALIFIERS", "", 1);
  EXPECT_TRUE(qualifier_profiling_requested());
  // The byte 0xff cannot occur in UTF-8 text, and a variable holding it reads as not set.
  setenv("DURU_PROFILE_QUALIFIERS", "\xff", 1);
  EXPECT_FALSE(qualifier_profiling_requested());
  // The environment belongs to the whole process, so the variable is removed again before other
  // tests run.
  unsetenv("DURU_PROFILE_QUALIFIERS");
}

// Collects the expression ids of calls and binary operations in pre-order.
void collect_ids(const Expression& e, std::vector<ExprId>& out) {
  // Added before the operands are visited, which gives the pre-order. Leaves are added too, but
  // only calls and binary operations are descended into; another kind of expression contributes
  // just its own id.
  out.push_back(e.id);
  if (const auto* c = e.get_if<Call>()) {
    collect_ids(*c->callee, out);
    for (const CallArg& a : c->args) collect_ids(*a.value, out);
  } else if (const auto* b = e.get_if<Binary>()) {
    collect_ids(*b->left, out);
    collect_ids(*b->right, out);
  }
}

// The request call of the script's first function body, and the ids inside its expression argument.
std::vector<ExprId> request_expression_ids(const Program& program) {
  // Only the first function declaration is looked at, and the loop returns after it even when its
  // body holds no matching call.
  for (const Statement& s : program.statements) {
    const auto* f = s.get_if<FunctionDecl>();
    if (!f) continue;
    std::vector<ExprId> ids;
    for (const Statement& b : f->body) {
      const Expression* e = nullptr;
      // The call may be the value of an assignment or a statement of its own. Any other statement
      // leaves e null and is passed over.
      if (const auto* a = b.get_if<Assign>()) e = &a->value;
      if (const auto* x = b.get_if<ExprStmt>()) e = &x->expression;
      // The third argument is taken by position and the callee's name is not checked, so the
      // function under test must not contain another call with three or more arguments.
      if (e && e->is<Call>() && e->as<Call>().args.size() >= 3)
        collect_ids(*e->as<Call>().args[2].value, ids);
    }
    return ids;
  }
  // A script without a function gives no ids, which the size check in the caller reports.
  return {};
}

// A name stays in the table only if it is below series in all the analysed calls of f. The global
// g and the builtin close are used in the expression too, but they are not parameters or locals of
// f and do not appear in the expected sets.
TEST(QualifierPassTest, CaptureTableKeepsNamesBelowSeriesInEveryAnalysis) {
  struct CaptureCase {
    const char* calls;
    std::set<std::string> expected;
  };
  // In the first row both arguments are const, so both names stay. In the second, bar_index makes
  // n series in one call and only k is left. In the third, close does the same to k, while n is 5,
  // 5 and 6 and stays.
  const CaptureCase cases[] = {
      {"a = f(5, 2)\n", {"k", "n"}},
      {"a = f(5, 2)\nb = f(bar_index, 3)\n", {"k"}},
      {"a = f(5, 2)\nb = f(5, close)\nc = f(6, 1)\n", {"n"}},
  };
  const std::string header =
      "//@version=5\ng = 1\nf(n, k) =>\n    m = n * k\n    request.security(syminfo.tickerid, \"D\", close * "
      "n + k + g)\n";
  for (const CaptureCase& c : cases) {
    // The last call of the third row differs from the first only in its literals, so with reuse
    // on, the series argument of the middle call must still count.
    for (bool reuse : {true, false}) {
      auto program = parse_script(with_declaration(header + c.calls));
      ASSERT_TRUE(program) << program.error().to_string();
      std::vector<ExprId> ids = request_expression_ids(*program);
      // Three binary operations and four names make seven. This also confirms that the helper
      // found the request call.
      ASSERT_EQ(ids.size(), 7u);  // ((close * n) + k) + g
      QualifierPassOptions options;
      options.reuse_inline_analyses = reuse;
      auto table = analyze_qualifiers(*program, options);
      ASSERT_TRUE(table) << table.error().to_string();
      // Equal sizes, with the loop below finding each id, mean the table holds the request
      // expression and nothing else; the operands of m = n * k are absent.
      EXPECT_EQ(table->size(), ids.size()) << c.calls;
      for (ExprId id : ids) {
        ASSERT_TRUE(table->count(id)) << c.calls << " id " << id;
        // The whole set is attached to each part of the expression, so even the id of close
        // carries the names captured by the full expression.
        EXPECT_EQ(table->at(id), c.expected) << c.calls << " id " << id << (reuse ? "" : " without reuse");
      }
    }
  }
  // Already contains its indicator line, so with_declaration is not used. The request expression
  // uses the parameter n, which version 5 would record, but version 4 is not checked and the table
  // stays empty.
  auto unchecked = parse_script(
      "//@version=4\nindicator(\"t\")\nf(n) => request.security(syminfo.tickerid, \"D\", close * n)\na = "
      "f(1)\n");
  ASSERT_TRUE(unchecked);
  auto table = analyze_qualifiers(*unchecked);
  ASSERT_TRUE(table);
  EXPECT_TRUE(table->empty());
}

// A clock that makes each statement take the time given for it.
class ScriptedProfiler : public QualifierProfiler {
 public:
  // The keys are statement indexes from 0. A statement without an entry takes no time at all.
  explicit ScriptedProfiler(std::map<std::size_t, std::chrono::nanoseconds> durations)
      : durations_(std::move(durations)) {}
  // Relies on the pass reading the clock twice per statement, at its start and at its end. Calls 0
  // and 1 belong to statement 0, and calls 6 and 7 to statement 3. Only the second call of a pair
  // moves the time on, so an extra reading anywhere would shift the durations to the wrong
  // statements.
  std::chrono::nanoseconds now() override {
    bool finishing = calls_++ % 2 == 1;
    if (finishing) {
      // statement_ advances for each finished statement, whether or not it has a duration, to stay
      // in step with the script.
      auto it = durations_.find(statement_++);
      if (it != durations_.end()) time_ += it->second;
    }
    return time_;
  }
  // Copies the text, since a string_view does not keep the characters it points to alive.
  void write_line(std::string_view line) override { lines.emplace_back(line); }
  std::vector<std::string> lines;

 private:
  std::map<std::size_t, std::chrono::nanoseconds> durations_;
  // The starting value is arbitrary: the reported times are differences between two readings.
  std::chrono::nanoseconds time_{1000000000};
  std::size_t calls_ = 0;
  std::size_t statement_ = 0;
};

TEST(QualifierPassTest, ProfilingLines) {
  std::string text = "//@version=5\n";
  // Each statement declares a new variable from a literal, so the node count grows by the same
  // amount every time and the expected lines can be calculated.
  for (int i = 0; i < 500; ++i) text += "x" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  auto program = parse_script(with_declaration(text));
  ASSERT_TRUE(program);
  using std::chrono::nanoseconds;
  // Statement 3 takes 0.4995 s and must produce no slow line, while statement 7 takes exactly 0.5
  // s and must. This fixes the limit at half a second, inclusive.
  ScriptedProfiler profiler(
      {{3, nanoseconds(499500000)}, {7, nanoseconds(500000000)}, {9, nanoseconds(2250000000)}});
  QualifierPassOptions options;
  options.profiler = &profiler;
  ASSERT_TRUE(analyze_qualifiers(*program, options));

  std::vector<std::string> expected;
  for (int i = 0; i < 500; ++i) {
    // A progress line is expected for each tenth statement and for each one from 380 to 399. It is
    // written before its statement is analysed, so statement 10 reports 2 + 2 * 10 = 22 nodes.
    if (i % 10 == 0 || (i >= 380 && i <= 399)) {
      // The declaration's literal and the pass's first node, then two nodes (literal, variable) per
      // statement.
      expected.push_back("DURU_QUALIFIERS statement=" + std::to_string(i) +
                         "/500 nodes=" + std::to_string(2 + 2 * i));
    }
    // Slow lines follow the statement and include its nodes: statement 7 starts with 2 + 2 * 7 =
    // 16 and ends with 18. Statement 9 ends with 22, the count that statement 10 then starts with.
    if (i == 7) expected.push_back("DURU_QUALIFIERS slow_statement=7 elapsed=0.500s nodes=18");
    if (i == 9) expected.push_back("DURU_QUALIFIERS slow_statement=9 elapsed=2.250s nodes=22");
  }
  // After 500 statements the count is 2 + 2 * 500 = 1002. Verification reports the same number, so
  // it adds no nodes. There are no request expressions in the script, hence no candidates.
  expected.push_back("DURU_QUALIFIERS built nodes=1002 candidates=0");
  expected.push_back("DURU_QUALIFIERS verified nodes=1002");
  EXPECT_EQ(profiler.lines, expected);
}

// A reassignment that voids the reused analyses makes the pass start again without reuse; the lines already
// written are not written twice, so the lines are those of a pass without reuse.
TEST(QualifierPassTest, ProfilingLinesWhenReuseIsVoided) {
  // f is statement 0, the two tuple declarations are 1 and 2, and c := close is 3. That
  // reassignment changes a result of the second call of f, which reuse would have taken from the
  // first. The eight plain declarations bring the total to 12.
  std::string text = "//@version=5\nf(x) => [x, x + 1]\n[a, b] = f(1)\n[c, d] = f(2)\nc := close\n";
  for (int i = 0; i < 8; ++i) text += "y" + std::to_string(i) + " = " + std::to_string(i) + "\n";
  auto program = parse_script(with_declaration(text));
  ASSERT_TRUE(program);
  using std::chrono::nanoseconds;
  // Each run gets its own profiler, because the clock's counters and the collected lines must
  // start afresh.
  auto lines = [&](bool reuse) {
    // One slow statement lies before the reassignment at index 3 and one after it, so the lines on
    // both sides of the restart are compared.
    ScriptedProfiler profiler({{1, nanoseconds(600000000)}, {7, nanoseconds(700000000)}});
    QualifierPassOptions options;
    options.profiler = &profiler;
    options.reuse_inline_analyses = reuse;
    EXPECT_TRUE(analyze_qualifiers(*program, options));
    return profiler.lines;
  };
  std::vector<std::string> plain = lines(false);
  // The six are progress at 0, slow 1, slow 7, progress at 10, then the built and verified lines.
  ASSERT_EQ(plain.size(), 6u);
  EXPECT_EQ(plain[0], "DURU_QUALIFIERS statement=0/12 nodes=2");
  EXPECT_EQ(plain[2], "DURU_QUALIFIERS slow_statement=7 elapsed=0.700s nodes=24");
  // The clock counts statements by its own calls, so equality also shows that the restart does not
  // time the first statements again: repeated readings would move the 0.7 s away from statement 7.
  EXPECT_EQ(lines(true), plain);
}

}  // namespace
}  // namespace duru
