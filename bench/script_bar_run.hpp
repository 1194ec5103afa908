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

// A script's engine over `bars`, ready to run them in order, a stretch at a time; aborts on any failure.
class ScriptBarRun {
 public:
  ScriptBarRun(const std::string& script, const std::vector<Candle>& bars)
      : last_(static_cast<double>(bars.size()) - 1.0) {
    auto program = parse_script(script);
    if (!program) std::abort();
    engine_ = create_engine(std::move(*program), RunStrategySettings{}, bars, ChartBinding{}, "1", services_);
    attach_builtin_library(*engine_);
    if (!init_chart_constants(*engine_)) std::abort();
    statements_ = engine_->program.statements;
  }

  // Runs the bars from `from` to `to` (exclusive), the next ones in order; the thread's CPU seconds taken.
  double run(std::size_t from, std::size_t to) {
    const double start = thread_cpu_seconds();
    for (std::size_t i = from; i < to; ++i)
      if (!run_bar(*engine_, i, engine_->candles[i], statements_, last_, 0.0, false)) std::abort();
    return thread_cpu_seconds() - start;
  }

  const Engine& engine() const { return *engine_; }

 private:
  EvaluationServices services_;
  std::unique_ptr<Engine> engine_;
  std::vector<Statement> statements_;
  double last_;
};

// The thread's CPU seconds for running `script` over every bar of `bars`.
inline double run_script_bars(const std::string& script, const std::vector<Candle>& bars) {
  ScriptBarRun run(script, bars);
  return run.run(0, bars.size());
}

}  // namespace duru::bench
