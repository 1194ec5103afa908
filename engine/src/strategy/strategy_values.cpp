// Strategy values, trade statistics and the equity curve.
#include "strategy/strategy_values.hpp"

#include <algorithm>
#include <cmath>

#include "strategy/equity_terms.hpp"
#include "strategy/equity_trackers.hpp"
#include "support/float_extremes.hpp"
#include "support/time/bar_bucket.hpp"

namespace duru {

// Brings the values a script reads up to date with the trades and a price. strategy_series_values
// stores the price as the mark and widens the excursions, refreshes the position and the
// open-trade copy, then fills series_values from them. On the way it asks for the trade
// statistics, which reach recompute_trade_statistics only when the closed count has changed; that
// function adds the new closed trades to a tally kept in the state. commit_bar_equity_stats stands
// apart and appends one point to the equity curve.
void strategy_series_values(StrategyState& state, double price) {
  state.mark_price = price;
  for (OpenTrade& t : state.open_trades) {
    const double u = trade_unit_profit(t, price, state.bar_fx_rate);
    // A NaN or infinite unit profit is skipped so that it cannot become a recorded extreme.
    if (std::isfinite(u)) widen_excursion(t, u);
  }
  state.filled_exit_ids.clear();
  state.position_size = signed_position(state);
  refresh_open_trades_copy(state);

  StrategySeriesValues& v = state.series_values;
  v.position_size = state.position_size;
  // Negative zero is the neutral start of a floating-point sum: -0.0 + x is x even when x is -0.0,
  // while 0.0 + -0.0 is 0.0. With no open trades the sums stay -0.0, the same as the default of
  // capital_held.
  double cost = -0.0, qty = -0.0, held = -0.0, longs = -0.0, shorts = -0.0;
  for (const OpenTrade& t : state.open_trades) {
    cost += t.entry_price * t.qty;
    qty += t.qty;
    held += std::fabs(t.entry_price * t.qty);
    (t.direction == TradeDirection::Long ? longs : shorts) += t.qty;
  }
  // The average is weighted by quantity: 1 at 100 and 3 at 120 give 460 / 4 = 115. A flat position
  // has no average, and the test avoids dividing by a zero quantity.
  v.position_avg_price = state.open_trades.empty() ? std::nullopt : std::optional<double>(cost / qty);
  v.opentrades = static_cast<double>(state.open_trades.size());
  v.capital_held = held;
  v.closedtrades = static_cast<double>(state.closed_trades.size());
  v.equity = equity_with_open_profit(state, price);
  v.netprofit = closed_profit_sum(state);
  v.openprofit = open_profit_at(state, price);
  strategy_trade_statistics(state);
  // Long and short quantities are compared, not added, so the overall figure follows the larger
  // side. The running maxima live in the state; series_values receives copies.
  state.max_contracts_held_all = raise_to(state.max_contracts_held_all, fmax_inline(longs, shorts));
  state.max_contracts_held_long = raise_to(state.max_contracts_held_long, longs);
  state.max_contracts_held_short = raise_to(state.max_contracts_held_short, shorts);
  v.max_contracts_held_all = state.max_contracts_held_all;
  v.max_contracts_held_long = state.max_contracts_held_long;
  v.max_contracts_held_short = state.max_contracts_held_short;
  v.max_drawdown = state.max_drawdown;
  v.max_runup = state.max_runup;
}

// The sign of the size drops out of the entry value, so the result takes its sign from the profit
// alone. An entry value of 100 with no commission share and a profit of 5 gives 5.
double closed_trade_percent(const ClosedTrade& trade) {
  const double d = std::fabs(trade.entry_price * trade.entry_fx_rate * trade.size) + trade.entry_commission_share;
  if (std::isnan(d) || d <= 1e-12) return std::numeric_limits<double>::quiet_NaN();
  return trade.profit / d * 100;
}

bool recompute_trade_statistics(StrategyState& state) {
  // Recording the count is what lets strategy_trade_statistics return early until another trade
  // closes.
  state.statistics_closed_count = state.closed_trades.size();
  StrategyTradeStatistics s;
  // The closed lists only grow: the tally continues from the trades it has already seen.
  ClosedTradeTally& t = state.closed_trade_tally;
  // A list shorter than what the tally has seen would make its sums stale, so the count starts
  // again from the first entry.
  if (t.profits_seen > state.closed_profits.size() || t.trades_seen > state.closed_trades.size()) t = ClosedTradeTally{};
  for (; t.profits_seen < state.closed_profits.size(); ++t.profits_seen) {
    const double p = state.closed_profits[t.profits_seen];
    t.all += p;
    if (p > 0) {
      t.wins += p;
      ++t.n_win;
      t.largest_win = t.any_win ? std::fmax(t.largest_win, p) : p;
      t.any_win = true;
    } else if (p < 0) {
      t.losses += p;
      ++t.n_loss;
      t.largest_loss = t.any_loss ? std::fmin(t.largest_loss, p) : p;
      t.any_loss = true;
    }
    // Tested apart from the sign, so a tiny non-zero profit counts both as even and as a win or
    // loss.
    if (std::fabs(p) <= kQuantityEpsilon) ++t.n_even;
  }
  const double wins = t.wins, losses = t.losses, all = t.all;
  const std::uint64_t n_win = t.n_win, n_loss = t.n_loss, n_even = t.n_even;
  const double largest_win = t.largest_win, largest_loss = t.largest_loss;
  double open_gain = -0.0, open_loss = -0.0;
  // Adjustments of open trades stay out of the tally and are summed afresh here: +30 and -10 add
  // 30 to the gross profit and 10 to the gross loss.
  for (const OpenTrade& t : state.open_trades) {
    open_gain += std::fmax(t.realized_adjustment, 0.0);
    open_loss += std::fmax(-t.realized_adjustment, 0.0);
  }
  const std::size_t n = state.closed_profits.size();
  s.grossprofit = wins + open_gain;
  // The losses are summed as negatives and turned positive only for this figure; the average and
  // largest losing trade stay negative.
  s.grossloss = -losses + open_loss;
  s.wintrades = static_cast<double>(n_win);
  s.losstrades = static_cast<double>(n_loss);
  s.eventrades = static_cast<double>(n_even);
  s.percentprofitable = n ? static_cast<double>(n_win) / static_cast<double>(n) * 100 : 0;
  s.avg_trade = n ? all / static_cast<double>(n) : 0;
  s.avg_winning_trade = n_win ? wins / static_cast<double>(n_win) : 0;
  s.avg_losing_trade = n_loss ? losses / static_cast<double>(n_loss) : 0;
  s.largest_winning_trade = largest_win;
  s.largest_losing_trade = largest_loss;

  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (; t.trades_seen < state.closed_trades.size(); ++t.trades_seen) {
    const double pct = closed_trade_percent(state.closed_trades[t.trades_seen]);
    // A trade without a usable percentage is left out of the count as well as the sum, so it does
    // not pull the averages down. The loop still moves past it.
    if (!std::isfinite(pct)) continue;
    t.pct_all += pct;
    ++t.c_all;
    if (pct > 0) {
      t.pct_win += pct;
      t.best_pct = t.c_win ? std::fmax(t.best_pct, pct) : pct;
      ++t.c_win;
    } else if (pct < 0) {
      t.pct_loss += pct;
      t.worst_pct = t.c_loss ? std::fmin(t.worst_pct, pct) : pct;
      ++t.c_loss;
    }
  }
  const double pct_all = t.pct_all, pct_win = t.pct_win, pct_loss = t.pct_loss;
  const std::uint64_t c_all = t.c_all, c_win = t.c_win, c_loss = t.c_loss;
  const double best_pct = t.best_pct, worst_pct = t.worst_pct;
  // With nothing to average the percent averages are NaN, whereas the money averages above are 0.
  s.avg_trade_percent = c_all ? pct_all / static_cast<double>(c_all) : nan;
  s.avg_winning_trade_percent = c_win ? pct_win / static_cast<double>(c_win) : nan;
  s.avg_losing_trade_percent = c_loss ? pct_loss / static_cast<double>(c_loss) : nan;
  s.largest_winning_trade_percent = best_pct;
  s.largest_losing_trade_percent = worst_pct;
  state.trade_statistics = s;
  return true;
}

Status commit_bar_equity_stats(StrategyState& state, std::int64_t bar_time, double close, std::string_view timeframe) {
  // Tested before the timeframe is used, so a run without a curve does not report a timeframe
  // error.
  if (!state.equity_curve) return {};
  DURU_TRY_ASSIGN(std::int64_t time, bar_close_time(bar_time, timeframe, std::nullopt));
  commit_bar_equity_point(state, time, close);
  return {};
}

}  // namespace duru
