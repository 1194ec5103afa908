// The chart constants.
#include "interpreter/chart_constants.hpp"

#include "support/time/timeframe.hpp"

namespace duru {

// The checks and the capacity plan come first, and a failure in one of them returns before any
// built-in value is set.
Status init_chart_constants(Engine& e) {
  ChartHooks& hooks = *e.chart_hooks;
  DURU_TRY(hooks.check_chart_binding(e.chart));
  DURU_TRY(hooks.check_account_fx_feed(e.chart, e.strategy.account_currency, e.candles.kept()));
  DURU_TRY_ASSIGN(HistoryCapacityPlan plan, hooks.plan_history_capacity(e.program, e.names));
  // The names are registered while `plan` still holds them, as the next line moves it away.
  for (const auto& [name, capacity] : plan.history_capacity_by_name) e.store.add_history_name(name);
  e.store.capacity_plan = std::move(plan);

  const std::string_view period = e.chart_timeframe.as_text();
  // A period that does not parse is no error: every unit flag below becomes false and the
  // multiplier is 1.
  std::optional<Timeframe> tf = parse_timeframe(period);
  auto unit_is = [&](TimeUnit u) { return tf && tf->unit == u; };

  VariableScope& out = e.store.builtin_values;
  auto set = [&](std::string_view name, Value v) { out.set(e.names.intern(name), std::move(v)); };
  const std::string& symbol = e.chart.symbol;
  // The ticker is what follows the last colon, so "A:B" gives "B", and a symbol without a colon is
  // its own ticker.
  const std::size_t colon = symbol.rfind(':');
  // Without a bound currency the chart counts as USD, and the account currency falls back to the
  // chart's when the strategy states none.
  const std::string chart_currency = e.chart.currency ? e.chart.currency->text : "USD";
  set("barstate.isnew", Value::boolean(true));
  set("barstate.ishistory", Value::boolean(true));
  set("barstate.isrealtime", Value::boolean(false));
  set("syminfo.tickerid", Value::string(symbol));
  set("syminfo.ticker", Value::string(colon == std::string::npos ? symbol : symbol.substr(colon + 1)));
  set("syminfo.currency", Value::string(chart_currency));
  set("strategy.account_currency", Value::string(e.strategy.account_currency.value_or(chart_currency)));
  set("session.ismarket", Value::boolean(true));
  set("session.ispremarket", Value::boolean(false));
  set("session.ispostmarket", Value::boolean(false));
  set("timeframe.period", Value::string(period));
  set("timeframe.multiplier", Value::number(tf ? tf->count : 1));
  set("timeframe.isseconds", Value::boolean(unit_is(TimeUnit::Seconds)));
  set("timeframe.isminutes", Value::boolean(unit_is(TimeUnit::Minutes)));
  set("timeframe.isintraday", Value::boolean(unit_is(TimeUnit::Seconds) || unit_is(TimeUnit::Minutes)));
  set("timeframe.isdaily", Value::boolean(unit_is(TimeUnit::Days)));
  set("timeframe.isweekly", Value::boolean(unit_is(TimeUnit::Weeks)));
  set("timeframe.ismonthly", Value::boolean(unit_is(TimeUnit::Months)));
  set("timeframe.isdwm",
      Value::boolean(unit_is(TimeUnit::Days) || unit_is(TimeUnit::Weeks) || unit_is(TimeUnit::Months)));
  // The order gives the values: sunday is 1, monday 2, and so on to saturday, 7.
  static constexpr std::string_view kDays[] = {"sunday",   "monday", "tuesday", "wednesday",
                                               "thursday", "friday", "saturday"};
  for (int d = 0; d < 7; ++d) set("dayofweek." + std::string(kDays[d]), Value::number(d + 1));
  return {};
}

}  // namespace duru
