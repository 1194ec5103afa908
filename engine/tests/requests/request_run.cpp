// The request script harness.
#include "request_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/script_run.hpp"
#include "requests/requested_evaluator.hpp"
#include "setup/chart_binders.hpp"
#include "setup/builtin_library.hpp"
#include "setup/request_planning.hpp"
#include "syntax/script_parser.hpp"

namespace duru::testing {

// `k` indexes `vars` as given to run_request_script, so it must be below that count; nothing
// checks it. A space goes in front of each text once `out` holds something, so rows "1.0" and "na"
// give "1.0 na". After a bar error the column covers just the bars before it.
std::string RequestRun::column(std::size_t k) const {
  std::string out;
  for (const auto& row : rows) out += (out.empty() ? "" : " ") + row[k];
  return out;
}

// The steps depend on each other: the parsed program is analyzed before it is moved into the
// engine, and the engine gets its builtins, request plans and captures before the chart constants
// and the bars run. A failure in any checked step returns early with `error` set and whatever was
// built so far.
RequestRun run_request_script(const std::string& script, const std::vector<Candle>& candles,
                              const ChartBinding& binding, const std::string& timeframe,
                              const std::vector<std::string>& vars, const RunStrategySettings& settings) {
  RequestRun run;
  auto program = parse_script(script);
  if (!program) {
    run.error = program.error().to_string();
    return run;
  }
  // Must come before create_engine, which takes the program by move and leaves nothing here to
  // analyze.
  auto captures = analyze_qualifiers(*program);
  if (!captures) {
    run.error = captures.error().to_string();
    return run;
  }
  // The services live on the heap because the engine is built on a reference to them: their
  // address stays the same when the RequestRun is moved. They are declared before the engine, so
  // the engine is destroyed first.
  run.services = std::make_unique<EvaluationServices>();
  run.engine = create_engine(std::move(*program), settings, candles, binding, timeframe, *run.services);
  Engine& engine = *run.engine;
  attach_builtin_library(engine);
  plan_engine_requests(engine);
  engine.request_captures = std::move(*captures);
  if (Status ready = init_chart_constants(engine); !ready) {
    run.error = ready.error().to_string();
    return run;
  }
  // Every bar is told the index and time of the final candle, not its own. With no candles both
  // are 0, since back() must not be called on an empty vector.
  const double last_index = candles.empty() ? 0.0 : static_cast<double>(candles.size() - 1);
  const double last_time = candles.empty() ? 0.0 : static_cast<double>(candles.back().time);
  // With no candles the loop does nothing and the prepared engine is returned, which is what
  // expect_requested_columns relies on.
  for (std::size_t i = 0; i < engine.candles.size(); ++i) {
    Status bar = run_bar(engine, i, engine.candles[i], engine.program.statements, last_index, last_time, false);
    if (!bar) {
      // The first failing bar ends the run; the rows of earlier bars stay, and the failing bar
      // adds none.
      run.error = bar.error().to_string();
      return run;
    }
    std::vector<std::string>& row = run.rows.emplace_back();
    for (const std::string& name : vars) {
      // A name without a stored value gives "-", which keeps a misspelled or not yet assigned
      // variable apart from one that holds na.
      const Value* v = engine.store.lookup_scoped_value(engine.names.find(name));
      if (!v)
        row.push_back("-");
      else if (v->is_number() && std::isnan(v->as_number()))
        row.push_back("na");
      else
        row.push_back(short_text(*v));
    }
  }
  return run;
}

namespace {

// The outcome has three layers, tested from the outside in: an error, then an absent column, then
// the entries. An empty column gives "", which differs from "not handled".
std::string column_text(const RequestedOutcome& outcome) {
  if (!outcome) return "error: " + outcome.error().to_string();
  if (!*outcome) return "not handled";
  std::string out;
  for (const Value& v : **outcome)
    out += (out.empty() ? "" : " ") + (v.is_number() && std::isnan(v.as_number()) ? "na" : short_text(v));
  return out;
}

}  // namespace

// Each expression becomes the right side of an assignment appended to the header, so the parser
// builds it exactly as in a script. The script is run without candles, and the expressions are
// then evaluated directly over `context`.
void expect_requested_columns(const std::string& header, const std::vector<RequestedCase>& cases,
                              const RequestedSeries& context, const RequestedScope& scope) {
  std::string script = header;
  for (std::size_t k = 0; k < cases.size(); ++k)
    script += "requested_case_" + std::to_string(k) + " = " + cases[k].expression + "\n";
  RequestRun run = run_request_script(script, {}, new_chart_binding(context.key.symbol), context.key.timeframe, {});
  ASSERT_EQ(run.error, "");
  const std::vector<Statement>& statements = run.engine->program.statements;
  ASSERT_GE(statements.size(), cases.size());
  // The cases are the script's last statements: with 5 statements and 3 cases the first case is
  // statement 2. Counting from the end makes the number of header statements irrelevant.
  const std::size_t first = statements.size() - cases.size();
  for (std::size_t k = 0; k < cases.size(); ++k) {
    const RequestedOutcome outcome =
        eval_requested_expression(*run.engine, statements[first + k].as<Assign>().value, context, scope, 0);
    EXPECT_EQ(column_text(outcome), cases[k].column) << cases[k].expression;
  }
}

// The length comes from `closes`, and `opens` must have at least as many entries because it is
// read at the same index. An open of 3 with a close of 5 gives high 6 and low 2.
RequestedSeries requested_days(const std::vector<double>& opens, const std::vector<double>& closes,
                               const std::string& symbol) {
  RequestedSeries context;
  context.key = RequestKey{symbol, "D"};
  for (std::size_t k = 0; k < closes.size(); ++k) {
    const std::int64_t open_time = 1704067200000 + static_cast<std::int64_t>(k) * 86400000;
    const double o = opens[k], c = closes[k];
    context.bars.push_back(
        RequestedBar{open_time, o, std::max(o, c) + 1, std::min(o, c) - 1, c, 10, open_time + 86400000});
  }
  return context;
}

std::vector<Candle> hourly_candles(std::size_t count) {
  std::vector<Candle> candles;
  for (std::size_t k = 0; k < count; ++k) {
    const double p = static_cast<double>(k);
    candles.push_back(Candle{1704067200000 + static_cast<std::int64_t>(k) * 3600000, p, p + 0.5, p - 0.5, p, 1});
  }
  return candles;
}

}  // namespace duru::testing
