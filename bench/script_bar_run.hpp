// Benchmark support: a script run bar by bar by the bar driver with the builtin library, timed over the bar
// loop alone (engine construction and chart constants are not charged).
#pragma once

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "thread_cpu_time.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "syntax/script_parser.hpp"

namespace duru::bench {

// The thread's CPU seconds for running `script` over every bar of `bars`; aborts on any failure.
inline double run_script_bars(const std::string& script, const std::vector<Candle>& bars) {
  EvaluationServices services;
  auto program = parse_script(script);
  if (!program) std::abort();
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, bars, ChartBinding{}, "1", services);
  engine->builtin_handlers = &builtin_library();
  if (!init_chart_constants(*engine)) std::abort();
  const std::vector<Statement> statements = engine->program.statements;
  const std::size_t count = bars.size();
  const double last = static_cast<double>(count) - 1.0;
  const double start = thread_cpu_seconds();
  for (std::size_t i = 0; i < count; ++i)
    if (!run_bar(*engine, i, engine->candles[i], statements, last, 0.0, false)) std::abort();
  return thread_cpu_seconds() - start;
}

}  // namespace duru::bench
