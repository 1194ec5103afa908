// Intrabar recalculation: segments, fills and reruns.
#include "interpreter/intrabar_recalculation.hpp"

#include <cmath>
#include <memory>

#include "interpreter/equity_marks.hpp"
#include "interpreter/script_statements.hpp"

namespace duru {

namespace {

// Segment j of the bar: from the previous point of the path (the open itself for j = 0) to point j.
Candle segment_candle(const Candle& bar, const std::array<double, 4>& path, std::size_t j) {
  Candle c = bar;
  c.open = path[j == 0 ? 0 : j - 1];
  c.close = path[j];
  // The larger and the smaller point; a NaN point yields the other one.
  c.high = std::fmax(c.open, c.close);
  c.low = std::fmin(c.open, c.close);
  return c;
}

// Everything reachable from the values kept from earlier bars, each flagged when its variable is varip.
std::unique_ptr<CollectionCapture> capture_collections(Engine& e) {
  if (!e.collection_capture) return nullptr;
  std::unique_ptr<CollectionCapture> capture = e.collection_capture(e);
  for (const VariableScope* kept : {&e.store.kept_containers, &e.store.kept_values})
    kept->for_each_name([&](NameId n) {
      if (const Value* v = kept->find(n)) capture->capture(*v, e.is_varip_name(n));
    });
  return capture;
}

}  // namespace

void restore_bar_start_state(Engine& e, const VariableScope& saved, CollectionCapture* collections) {
  if (collections) collections->restore();
  e.builtin_states.restore_bar_start(e.bar_index);
  VariableScope& vars = e.store.variables;
  vars.for_each_name([&](NameId n) {
    if (!e.is_varip_name(n)) vars.erase(n);
  });
  saved.for_each_name([&](NameId n) {
    if (const Value* v = saved.find(n)) vars.set(n, *v);
  });
  e.store.reset_written_slots();
}

Status run_intrabar_recalculation(Engine& e, const Candle& candle, const std::vector<Statement>& statements) {
  TradingState& trading = e.trading;
  StrategyHooks& strategy = *e.strategy_hooks;
  const std::array<double, 4> path = intrabar_path(candle);
  const VariableScope saved = e.store.variables;
  const std::unique_ptr<CollectionCapture> collections = capture_collections(e);
  std::uint64_t reruns = 0;
  bool carry = false;
  for (std::size_t j = 0; j < 4; ++j) {
    const Candle segment = segment_candle(candle, path, j);
    const std::pair<double, double> position{static_cast<double>(j == 0 ? 0 : j - 1), static_cast<double>(j)};
    std::uint64_t fills = trading.fill_counter;
    const bool was_active = trading.close_pass_active;
    Status applied = strategy.apply_pending_orders(e, segment, false, position);
    trading.close_pass_active = was_active;
    DURU_TRY(std::move(applied));
    const bool filled = trading.fill_counter != fills;
    mark_equity(e, path[j]);
    if (j == 3) break;
    if (!filled && !carry) continue;
    // Rerun at this point of the path, from the bar's starting state.
    if (reruns >= 1) restore_bar_start_state(e, saved, collections.get());
    strategy.strategy_series_values(e, path[j]);
    trading.order_keys_this_run.clear();
    trading.in_recalc = reruns >= 1;
    auto start = EngineProfile::start(e.profile);
    DURU_TRY(run_script_statements(e, statements));
    if (e.profile) {
      e.profile->recalc_count += 1;
      e.profile->add_since(e.profile->recalc_script, start);
    }
    fills = trading.fill_counter;
    DURU_TRY(post_script_orders(e, segment, true));
    reruns += 1;
    carry = trading.fill_counter != fills;
  }
  if (reruns >= 1) restore_bar_start_state(e, saved, collections.get());
  strategy.strategy_series_values(e, candle.close);
  trading.in_recalc = reruns >= 1;
  trading.order_keys_this_run.clear();
  return {};
}

}  // namespace duru
