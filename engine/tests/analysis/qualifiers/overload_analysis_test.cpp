// The overload analysis: converged written qualifiers of small scripts (golden files), and the lookups.
#include "analysis/qualifiers/overload_analysis.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "syntax/script_parser.hpp"

namespace duru {
namespace {

// Binary mode keeps the bytes as stored. A file that cannot be opened yields an empty string and
// no error, so a missing golden file shows up as a difference from the tool's output.
std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the inspect tool through the shell and returns what it writes to standard output. Its exit
// status is dropped, so the tests judge a run by its text alone.
std::string run_inspect(const std::string& command, const std::string& file) {
  std::string cmd = std::string(DURU_INSPECT_PATH) + " " + command + " " + file;
  FILE* pipe = popen(cmd.c_str(), "r");
  if (!pipe) return "cannot run " + cmd;
  std::string out;
  char buffer[4096];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  // Reached once fread returns 0, at the end of the output or on a read error. pclose also waits
  // for the tool to exit.
  pclose(pipe);
  return out;
}

// One name selects both files of a case: "tie" runs tie.duru and compares with tie.expected, so a
// new case needs the pair.
TEST(OverloadAnalysisTest, ConvergedWrittenQualifiers) {
  const std::string dir = std::string(DURU_FIXTURES_DIR) + "/qualifiers/";
  for (const char* name :
       {"simple_series_twins", "int_float", "string_twins", "method_receiver", "tie", "verify_failure"}) {
    EXPECT_EQ(run_inspect("overloads", dir + name + ".duru"), read_text(dir + name + ".expected")) << name;
  }
}

// The expected texts include the final newline that the tool prints. A refused script gives its
// error after "error: ", on standard output like the "ok".
TEST(InspectCheckTest, PrintsOkOrTheFirstError) {
  const std::string dir = std::string(DURU_FIXTURES_DIR) + "/qualifiers/";
  EXPECT_EQ(run_inspect("check", dir + "simple_series_twins.duru"), "ok\n");
  EXPECT_EQ(run_inspect("check", dir + "verify_failure.duru"),
            "error: Duru qualifier error: declaration 's' requires simple or weaker; expression is series\n");
  // The local-scope check of the risk call runs first.
  EXPECT_EQ(run_inspect("check", dir + "scope_before_qualifiers.duru"),
            "error: Duru scope error: Cannot use strategy.risk.max_intraday_filled_orders in local scope\n");
}

// Recursion that calls itself twice would need 2^32 analyses, one per call chain: past the node budget the
// recursive calls are cut off and stay unresolved, while the other calls still resolve.
TEST(OverloadAnalysisTest, RecursiveFanOutIsCutAtTheNodeBudget) {
  // The indicator line is not among program->statements: index 0 is fib, 1 and 2 are the two
  // declarations of f, 3 is a and 4 is b. The indexes below depend on this order.
  auto program = parse_script(
      "//@version=5\nindicator(\"t\")\nfib(n) => n < 2 ? n : fib(n - 1) + fib(n - 2)\nf(simple int x) => x\n"
      "f(series int x) => x\na = fib(10)\nb = f(1)\n");
  ASSERT_TRUE(program) << program.error().to_string();
  // 2000 replaces the recursion budget only; the overall node budget keeps its default. Running
  // out of the recursion budget leaves calls unresolved without setting failure, whereas the
  // overall budget would set it.
  OverloadAnalysis analysis = resolve_overloads(*program, 2000);
  ASSERT_FALSE(analysis.failure) << *analysis.failure;
  const Expression& fib = program->statements[3].as<Assign>().value;
  const Expression& f = program->statements[4].as<Assign>().value;
  // The second argument is the chain of call expression ids that leads to the expression; an empty
  // chain means top level.
  auto cut = lookup_written_qualifier(analysis, {}, fib.id);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().to_string(), "Duru qualifier overload analysis is unknown for expression " +
                                         std::to_string(fib.id) + " in written call context []");
  auto resolved = lookup_written_qualifier(analysis, {}, f.id);
  ASSERT_TRUE(resolved) << resolved.error().to_string();
  EXPECT_EQ(*resolved, (WrittenQualifier{false, Qualifier::Simple}));
  // The outermost call of the recursion is analysed before the budget runs out: its parameter is known.
  const auto& body = program->statements[0].as<FunctionDecl>().body;
  // Follows n < 2 ? n : ... to the n on the left of the comparison. Its context is {fib.id}
  // because it is looked up inside the call fib(10), and the literal 10 makes it Const.
  const Expression& n = *body[0].as<ExprStmt>().expression.as<Conditional>().condition->as<Binary>().left;
  auto parameter = lookup_written_qualifier(analysis, {fib.id}, n.id);
  ASSERT_TRUE(parameter) << parameter.error().to_string();
  EXPECT_EQ(*parameter, (WrittenQualifier{false, Qualifier::Const}));
}

TEST(OverloadAnalysisTest, LookupsReportUnknownKeysAndFailures) {
  auto program = parse_script(
      "//@version=5\nindicator(\"t\")\nf(simple int x) => x + 1\nf(series int x) => x + 2\na = f(1)\n");
  ASSERT_TRUE(program) << program.error().to_string();
  OverloadAnalysis analysis = resolve_overloads(*program);
  ASSERT_FALSE(analysis.failure) << *analysis.failure;

  const Expression& call = program->statements.back().as<Assign>().value;
  const Expression& argument = *call.as<Call>().args[0].value;
  auto literal = lookup_written_qualifier(analysis, {}, argument.id);
  ASSERT_TRUE(literal) << literal.error().to_string();
  EXPECT_EQ(*literal, (WrittenQualifier{false, Qualifier::Const}));
  // The const argument selects the simple declaration, whose parameter makes the result simple.
  auto result = lookup_written_qualifier(analysis, {}, call.id);
  ASSERT_TRUE(result) << result.error().to_string();
  EXPECT_EQ(*result, (WrittenQualifier{false, Qualifier::Simple}));

  // The same expression was found above under the empty context, so here it is the context that
  // makes the key unknown. The error prints the ids in order.
  auto unknown = lookup_written_qualifier(analysis, {999, 1000}, argument.id);
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error().to_string(), "Duru qualifier overload analysis is unknown for expression " +
                                             std::to_string(argument.id) +
                                             " in written call context [999, 1000]");
  // f(1) is not a method call, so there is no receiver entry for its id, although its written
  // qualifier was found under the same id.
  auto receiver = lookup_receiver_qualifier(analysis, {}, call.id);
  ASSERT_FALSE(receiver);
  EXPECT_EQ(receiver.error().to_string(), "Duru qualifier overload analysis is unknown for method receiver " +
                                              std::to_string(call.id) + " in written call context []");

  // A copy with failure set shows that a failed analysis refuses even a key that resolved before,
  // and that the error is the failure text itself.
  OverloadAnalysis failed = analysis;
  failed.failure = "Duru qualifier overload analysis did not converge";
  auto refused = lookup_written_qualifier(failed, {}, argument.id);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "Duru qualifier overload analysis did not converge");
  EXPECT_FALSE(lookup_receiver_qualifier(failed, {}, call.id));
}

}  // namespace
}  // namespace duru
