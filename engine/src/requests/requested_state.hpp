// What requested-series evaluation keeps in an engine for the whole run: the request plan, the requested
// series by dataset, the column of every request expression by dataset and call-site slot, the requests found
// not evaluable, the close times of the chart bars and the program's declaration tables. Nothing is evicted;
// everything is built at first use, so a bar of a running request costs lookups only.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "analysis/program_scan.hpp"
#include "interpreter/engine_state.hpp"
#include "requests/request_plan.hpp"
#include "requests/requested_column.hpp"
#include "requests/requested_series.hpp"
#include "support/error.hpp"

namespace duru {

// A request expression's column: the dataset and the expression's slot in the current call frame.
struct RequestedValuesKey {
  RequestKey key;
  std::uint32_t slot = 0;
  friend auto operator<=>(const RequestedValuesKey&, const RequestedValuesKey&) = default;
};

struct RequestedState {
  RequestPlan plan;
  std::map<RequestKey, RequestedSeries> series_cache;
  std::map<RequestedValuesKey, Column> values;
  std::set<RequestedValuesKey> unsupported_values;
  BarWindow<std::int64_t> chart_close_times;  // per chart candle kept, filled at first use
  std::optional<ProgramScan> scan;
  // Request expressions of a pivot-bearing program found free of script names, which the chart may evaluate
  // (checked once, not on every bar).
  std::set<ExprId> chart_evaluable_pivot_expressions;
  // Values built by the request being evaluated, and the most it may build (requested_budget.hpp).
  std::uint64_t values_built = 0;
  std::uint64_t value_budget = 50'000'000;
};

// The engine's state, made on first use.
RequestedState& requested_state(Engine& engine);

// The series of a key, built and cached on first use.
Result<const RequestedSeries*> load_requested_series(Engine& engine, const RequestKey& key);

// The close time of chart bar `index` (the chart timeframe's bucket of its open time, in UTC); 0 past the
// last candle. Computed for every kept candle at first use; a bar the candle list no longer keeps is an
// error.
Result<std::int64_t> chart_close_at(Engine& engine, std::uint64_t index);

// The program's declaration tables, scanned at first use.
const ProgramScan& requested_program_scan(Engine& engine);

}  // namespace duru
