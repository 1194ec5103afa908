// Lexing and parsing typical expressions.
#include <benchmark/benchmark.h>

#include "syntax/expression_parser.hpp"
#include "syntax/lexer.hpp"

namespace {

// Both benchmarks walk this whole list in every iteration, so adding or changing an entry shifts
// the figures of both.
const char* const kExpressions[] = {
    "ta.sma(close, 14) > ta.ema(close, 50) and volume > volume[1] * 1.5",
    "strategy.entry(\"Long\", strategy.long, qty = math.max(1, math.floor(equity / close)))",
    "high - low > 2.5 * ta.atr(14) ? color.new(#ff0000, 50) : na",
    "array.new<float>(0)",
    "(open + high + low + close) / 4 - hlc3[2]",
};

void BM_Tokenize(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (const char* text : kExpressions) {
      auto tokens = duru::tokenize(text);
      benchmark::DoNotOptimize(tokens);
      // Summed over all iterations, because SetBytesProcessed takes the run's total and divides by
      // the time itself.
      bytes += std::char_traits<char>::length(text);
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(bytes));
}
BENCHMARK(BM_Tokenize);

void BM_ParseExpression(benchmark::State& state) {
  std::size_t count = 0;
  for (auto _ : state) {
    // A new context for each round keeps what parsing leaves in it from piling up across
    // iterations; building it is part of the measured time.
    duru::ParseContext ctx;
    for (const char* text : kExpressions) {
      auto expr = duru::parse_expression(ctx, text);
      benchmark::DoNotOptimize(expr);
      ++count;
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(count));
}
BENCHMARK(BM_ParseExpression);

}  // namespace
