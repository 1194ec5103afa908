// Strategy values, trade statistics, equity trackers and the intrabar path walk.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>

#include "strategy/equity_trackers.hpp"
#include "strategy/intrabar_path.hpp"
#include "strategy/strategy_values.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

ClosedTrade closed(double profit, double entry_price = 100, double size = 1, double share = 0) {
  ClosedTrade c;
  c.profit = profit;
  c.entry_price = entry_price;
  c.size = size;
  c.entry_commission_share = share;
  return c;
}

void add_closed(StrategyState& s, const ClosedTrade& c) {
  s.closed_trades.push_back(c);
  s.closed_profits.push_back(c.profit);
}

TEST(StrategyValuesTest, FlatValuesAreNegativeZeroAndNa) {
  StrategyState s = make_state();
  strategy_series_values(s, 100);
  const StrategySeriesValues& v = s.series_values;
  EXPECT_TRUE(std::signbit(v.position_size));
  EXPECT_EQ(v.position_size, 0);
  EXPECT_TRUE(std::signbit(v.openprofit));
  EXPECT_FALSE(v.position_avg_price.has_value());
  EXPECT_TRUE(std::signbit(s.trade_statistics.grossprofit));
  strategy_series_values(s, 0);  // a price that is not positive: open profit 0
  EXPECT_FALSE(std::signbit(s.series_values.openprofit));
}

TEST(StrategyValuesTest, PositionValuesAndMaximumContracts) {
  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 2, 100, "A", 1), open_trade(kLong, 1, 130, "B", 2)};
  s.filled_exit_ids["X"] = std::nullopt;
  strategy_series_values(s, 110);
  const StrategySeriesValues& v = s.series_values;
  EXPECT_EQ(v.position_size, 3);
  EXPECT_EQ(*v.position_avg_price, 110);
  EXPECT_EQ(v.capital_held, 330);
  EXPECT_EQ(v.openprofit, 20 - 20);
  EXPECT_EQ(v.equity, s.settings.initial_capital);
  EXPECT_TRUE(s.filled_exit_ids.empty());
  EXPECT_EQ(s.open_trades_copy.size(), 2u);
  EXPECT_EQ(s.open_trades[1].excursion->worst_unit_profit, -20);
  // The larger side at one time, not the sum of both sides over time.
  s.open_trades = {open_trade(kShort, 2, 100)};
  strategy_series_values(s, 110);
  EXPECT_EQ(s.max_contracts_held_all, 3);
  EXPECT_EQ(s.max_contracts_held_long, 3);
  EXPECT_EQ(s.max_contracts_held_short, 2);
}

TEST(StrategyValuesTest, StatisticsAreComputedOnceAndAgainOnlyWhenTheClosedCountChanges) {
  StrategyState s = make_state();
  EXPECT_TRUE(strategy_trade_statistics(s));  // first call, no trade: counts 0, averages 0, percents NaN
  EXPECT_EQ(s.trade_statistics.wintrades, 0);
  EXPECT_EQ(s.trade_statistics.avg_trade, 0);
  EXPECT_TRUE(std::isnan(s.trade_statistics.avg_trade_percent));
  EXPECT_FALSE(strategy_trade_statistics(s));
  add_closed(s, closed(5e-10));  // a win and an even trade at once
  s.trade_statistics.wintrades = 99;  // a stale value stays until the closed count changes
  EXPECT_TRUE(strategy_trade_statistics(s));
  EXPECT_EQ(s.trade_statistics.wintrades, 1);
  EXPECT_EQ(s.trade_statistics.eventrades, 1);
  EXPECT_EQ(s.trade_statistics.percentprofitable, 100);
  s.trade_statistics.wintrades = 99;
  EXPECT_FALSE(strategy_trade_statistics(s));
  EXPECT_EQ(s.trade_statistics.wintrades, 99);
}

TEST(StrategyValuesTest, TradeStatistics) {
  StrategyState s = make_state();
  add_closed(s, closed(10, 100, 1));     // +10 %
  add_closed(s, closed(-30, 100, -2));   // -15 %
  add_closed(s, closed(20, 0, 0));       // percent NaN: left out of the percent averages
  s.open_trades = {open_trade(kLong, 1, 100)};
  s.open_trades[0].realized_adjustment = 4;
  strategy_trade_statistics(s);
  const StrategyTradeStatistics& t = s.trade_statistics;
  EXPECT_EQ(t.grossprofit, 34);
  EXPECT_EQ(t.grossloss, 30);
  EXPECT_EQ(t.wintrades, 2);
  EXPECT_EQ(t.losstrades, 1);
  EXPECT_EQ(t.avg_trade, 0);
  EXPECT_EQ(t.avg_winning_trade, 15);
  EXPECT_EQ(t.avg_losing_trade, -30);
  EXPECT_EQ(t.largest_winning_trade, 20);
  EXPECT_EQ(t.largest_losing_trade, -30);
  EXPECT_DOUBLE_EQ(t.avg_trade_percent, -2.5);
  EXPECT_EQ(t.avg_winning_trade_percent, 10);
  EXPECT_EQ(t.largest_losing_trade_percent, -15);
  // The only trade with a NaN percent: the percent averages are NaN.
  StrategyState n = make_state();
  add_closed(n, closed(5, 0, 0));
  strategy_trade_statistics(n);
  EXPECT_TRUE(std::isnan(n.trade_statistics.avg_trade_percent));
  EXPECT_TRUE(std::isnan(n.trade_statistics.avg_winning_trade_percent));
  EXPECT_EQ(n.trade_statistics.largest_winning_trade_percent, 0);
}

TEST(StrategyValuesTest, AnOpenLossWidensTheDrawdownButMovesNeitherPeakNorLow) {
  StrategyDeclaration d;
  d.initial_capital = 1000;
  StrategyState s = make_state(d);
  s.open_trades = {open_trade(kLong, 1, 100)};
  s.bar_index = 1;  // the trade was opened on an earlier bar
  update_equity_extremes(s, 50, 50, 1.5, true);
  EXPECT_EQ(s.path_point, 1.5);
  EXPECT_EQ(s.equity_peak, 1000);
  EXPECT_EQ(s.closed_equity_low, 1000);
  EXPECT_EQ(s.max_drawdown, 50);
  EXPECT_EQ(s.open_trades[0].excursion->worst_unit_profit, -50);
}

TEST(StrategyValuesTest, ExcursionsWaitForAPathPositionAfterTheEntryOnItsBar) {
  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 1, 100)};
  s.open_trades[0].entry_path_point = 1.0;  // opened on this bar (index 0) at position 1
  EXPECT_FALSE(update_trade_excursions(s, 90, 1.0));
  EXPECT_FALSE(s.open_trades[0].excursion.has_value());
  EXPECT_TRUE(update_trade_excursions(s, 90.004, 1.5));  // snapped to the tick
  EXPECT_EQ(s.open_trades[0].excursion->worst_unit_profit, 90.0 - 100);
  StrategyState flat = make_state();
  EXPECT_TRUE(update_trade_excursions(flat, 90, 0));
}

// The excursion price is snapped to the tick in force at each call: a tick that changes between calls (and
// one without a decimal form) is taken as it is then.
TEST(StrategyValuesTest, ExcursionsSnapToTheTickOfEachCall) {
  struct Step {
    std::optional<double> tick;
    double price, worst;
  };
  const Step steps[] = {{std::nullopt, 90.004, 90.0 - 100}, {0.25, 89.9, 90.0 - 100}, {0.25, 89.3, 89.25 - 100},
                        {0.3, 88.0, 87.9 - 100},            {0.01, 87.891, 87.89 - 100},
                        {std::ldexp(1.0, -50), 87.5, 87.5 - 100}};
  StrategyState s = make_state();
  s.open_trades = {open_trade(kLong, 1, 100)};
  s.bar_index = 1;
  for (const Step& step : steps) {
    s.symbol.mintick = step.tick;
    ASSERT_TRUE(update_trade_excursions(s, step.price, 1.0));
    EXPECT_EQ(s.open_trades[0].excursion->worst_unit_profit, step.worst) << step.price;
  }
}

TEST(StrategyValuesTest, IntrabarPathPriceReturnsThePositionAndMovesTheTrackers) {
  StrategyDeclaration d;
  d.initial_capital = 1000;
  StrategyState s = make_state(d);
  s.open_trades = {open_trade(kLong, 1, 100)};
  s.bar_index = 1;
  const Candle c = candle(100, 110, 95, 105);
  const PathPoint pure = intrabar_path_point(c, 1, 0.5);
  EXPECT_EQ(pure.price, 102.5);
  EXPECT_EQ(s.max_drawdown, 0);  // the pure interpolation moved nothing
  EXPECT_EQ(intrabar_path_price(s, c, 0, 1.0, std::nullopt, false), 1.0);  // at the low, 95
  EXPECT_EQ(s.path_point, 1.0);
  EXPECT_EQ(s.max_drawdown, 5);
  // With a section and open equal to close, position 1.5 of the candle maps to 1.5.
  EXPECT_EQ(intrabar_path_price(s, candle(100, 110, 90, 100), 1, 0.5, PathSection{1.0, 2.0}, false), 1.5);
}

TEST(StrategyValuesTest, EquityCurvePointsUseTheBarCloseTime) {
  StrategyState s = make_state();
  ASSERT_TRUE(commit_bar_equity_stats(s, 0, 100, "60"));  // no curve kept: nothing happens
  s.equity_curve.emplace();
  s.open_trades = {open_trade(kShort, 2, 100)};
  ASSERT_TRUE(commit_bar_equity_stats(s, 0, 90, "60"));
  ASSERT_EQ(s.equity_curve->size(), 1u);
  const EquityPoint& p = s.equity_curve->front();
  EXPECT_EQ(p.time, 3600000);
  EXPECT_EQ(p.open_profit, 20);
  EXPECT_EQ(p.position, -2);
  EXPECT_EQ(p.open_trade_count, 1u);
  EXPECT_FALSE(commit_bar_equity_stats(s, 0, 90, "bogus"));
}

}  // namespace
}  // namespace duru
