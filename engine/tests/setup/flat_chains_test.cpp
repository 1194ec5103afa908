// Flat chains are one level however long: an operator chain of a hundred thousand terms, an and chain, a
// string concatenation and a switch of fifty thousand cases go through every pass of a whole run, on the stack
// the engine must fit in, and give the values their terms and cases spell out bar by bar.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "setup/offline_run.hpp"
#include "support/small_stack.hpp"
#include "syntax/dump.hpp"
#include "syntax/expression_parser.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

using testing::kEngineStackBytes;
using testing::run_on_stack;

constexpr unsigned kTerms = 100000;
constexpr unsigned kCases = 50000;

// `first` followed by `terms - 1` times ` op term`.
std::string chain(const std::string& first, const std::string& op, const std::string& term, unsigned terms) {
  std::string text = first;
  text.reserve(first.size() + terms * (op.size() + term.size() + 2));
  for (unsigned i = 1; i < terms; ++i) text += " " + op + " " + term;
  return text;
}

std::string switch_cases(const std::string& condition_prefix) {
  std::string text;
  for (unsigned i = 0; i < kCases; ++i) {
    text += "    " + condition_prefix + std::to_string(i) + " => " + std::to_string(i) + "\n";
  }
  return text;
}

std::vector<Candle> candles(std::size_t n) {
  std::vector<Candle> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 100.25 + static_cast<double>(i) * 3;
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 3600000, p, p + 1, p - 1, p + 0.5, 10});
  }
  return out;
}

// Each script ends in the value of one chain `v`; an entry on every bar has `v` as its quantity, so the open
// trades show the value bar by bar (the last bar's entry is never filled).
TEST(FlatChains, LongChainsAndSwitchesRunWithTheirValues) {
  constexpr std::size_t kBars = 4;
  const std::string picked = std::to_string(kCases - kBars);
  const struct {
    const char* name;
    std::string declarations;
    double bar_values[kBars - 1];
  } cases[] = {
      {"sum", "v = " + chain("close", "+", "1", kTerms) + " - close\n", {kTerms - 1, kTerms - 1, kTerms - 1}},
      {"sum in a function", "f(x) => " + chain("x", "+", "1", kTerms) + "\nv = f(close) - close\n",
       {kTerms - 1, kTerms - 1, kTerms - 1}},
      {"and", "v = " + chain("bar_index >= 0", "and", "bar_index != 1", kTerms) + " ? 1 : 2\n", {1, 2, 1}},
      {"or", "v = " + chain("bar_index == 2", "or", "bar_index == 2", kTerms) + " ? 1 : 2\n", {2, 2, 1}},
      // (a text may be 4096 units long: most terms are empty)
      {"concatenation",
       "v = str.length(" + chain("\"ab\"", "+", "\"c\"", 1001) + chain("", "+", "\"\"", kTerms - 1000) + ")\n",
       {1002, 1002, 1002}},
      {"switch", "k = switch bar_index + " + picked + "\n" + switch_cases("") + "v = k - " + picked + " + 1\n",
       {1, 2, 3}},
      {"switch without subject",
       "k = switch\n" + switch_cases("bar_index + " + picked + " == ") + "    => -1\nv = k - " + picked + " + 1\n",
       {1, 2, 3}},
  };
  for (const auto& c : cases) {
    const std::string script = "//@version=5\nstrategy(\"chains\", pyramiding = 10, initial_capital = 1e12)\n" +
                               c.declarations + "strategy.entry(str.tostring(bar_index), strategy.long, qty = v)\n";
    std::map<std::string, double> quantities;
    std::string failure;
    ASSERT_TRUE(run_on_stack(kEngineStackBytes, [&] {
      ChartBinding chart;
      chart.symbol = "SIM";
      auto run = run_offline(script, candles(kBars), chart, std::nullopt);
      if (!run) {
        failure = run.error().to_string();
        return;
      }
      for (const OpenTradeSnapshot& trade : run->open_trades) quantities[trade.entry_id] = trade.quantity;
    }));
    ASSERT_EQ(failure, "") << c.name;
    std::map<std::string, double> expected;
    for (std::size_t bar = 0; bar + 1 < kBars; ++bar) expected[std::to_string(bar)] = c.bar_values[bar];
    EXPECT_EQ(quantities, expected) << c.name;
  }
}

TEST(FlatChains, TreesCopyAndDestroyWithoutRecursion) {
  ASSERT_TRUE(run_on_stack(kEngineStackBytes, [] {
    ParseContext context;
    auto sum = parse_expression(context, chain("a", "-", "b * c", kTerms));
    ASSERT_TRUE(sum) << sum.error().to_string();
    Expression copy = *sum;
    // The copy has the original's shape and ids: compare the innermost link and the top.
    const Expression* left = &copy;
    const Expression* right = &*sum;
    unsigned links = 0;
    for (; left->is<Binary>(); left = left->as<Binary>().left.get(), right = right->as<Binary>().left.get()) {
      ASSERT_EQ(left->id, right->id);
      ASSERT_EQ(dump_expression(*left->as<Binary>().right), dump_expression(*right->as<Binary>().right));
      ++links;
    }
    EXPECT_EQ(links, kTerms - 1);
    EXPECT_EQ(dump_expression(*left), "Identifier#1 a\n");
    EXPECT_EQ(dump_expression(*left), dump_expression(*right));

    std::string script = "//@version=5\nindicator(\"s\")\nk = switch close\n";
    for (unsigned i = 0; i < kCases; ++i) script += "    " + std::to_string(i) + " => " + std::to_string(i) + "\n";
    auto program = parse_script(script);
    ASSERT_TRUE(program) << program.error().to_string();
    Program program_copy = *program;
    EXPECT_EQ(program_copy.statements.size(), program->statements.size());
  }));
}

}  // namespace
}  // namespace duru
