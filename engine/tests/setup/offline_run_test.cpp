// The offline run: the figures collected after the last bar, and whole runs of small strategies.
#include "setup/offline_run.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace duru {
namespace {

ClosedTrade closed_with_cumulative(double cumulative) {
  ClosedTrade t;
  t.cumulative_profit = cumulative;
  return t;
}

TEST(OfflineRun, TradeCumulativeDrawdown) {
  const struct {
    std::vector<double> cumulative;
    double drawdown;
  } cases[] = {
      {{}, 0.0},
      {{-40}, 0.0},
      {{5, 3, 8, 2}, 6.0},
      {{-10, -30, -5}, 20.0},
      {{5, std::nan(""), 1}, 4.0},  // a NaN value leaves the peak and the result
  };
  for (const auto& c : cases) {
    std::vector<ClosedTrade> trades;
    for (double v : c.cumulative) trades.push_back(closed_with_cumulative(v));
    EXPECT_EQ(trade_cumulative_drawdown(trades), c.drawdown);
  }
}

TEST(OfflineRun, OpenTradeSnapshotsAndUnclosedCommission) {
  OpenTrade long_trade;
  long_trade.entry_id = "L";
  long_trade.entry_price = 100;
  long_trade.qty = 2;
  long_trade.initial_qty = 4;
  long_trade.commission_basis_qty = 4;
  long_trade.entry_commission = 8;
  long_trade.excursion = TradeExcursion{15, -3};
  OpenTrade short_trade = long_trade;
  short_trade.entry_id = "S";
  short_trade.direction = TradeDirection::Short;
  short_trade.excursion.reset();
  OpenTrade empty = long_trade;
  empty.commission_basis_qty = 0;  // nothing to spread the commission over
  empty.initial_qty = 0;

  const Candle last{5000, 0, 0, 0, 110, 0};
  auto snaps = snapshot_open_trades({long_trade, short_trade}, last, 1.0);
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_EQ(snaps[0].open_profit, 20.0);
  EXPECT_EQ(snaps[0].quantity, 2.0);
  EXPECT_EQ(snaps[0].entry_commission, 4.0);  // half the quantity is left
  EXPECT_EQ(snaps[0].max_runup, 26.0);        // 15 x 2 - 4
  EXPECT_EQ(snaps[0].max_drawdown, 10.0);     // 4 + 3 x 2
  EXPECT_EQ(snaps[0].mark_time, 5000);
  EXPECT_EQ(snaps[0].mark_price, 110.0);
  EXPECT_EQ(snaps[1].open_profit, -20.0);
  EXPECT_EQ(snaps[1].quantity, -2.0);
  EXPECT_EQ(snaps[1].max_runup, 0.0);  // no excursion recorded yet

  EXPECT_EQ(unclosed_entry_commission({long_trade, short_trade, empty}), 8.0);
  const double none = unclosed_entry_commission({});
  EXPECT_EQ(none, 0.0);
  EXPECT_TRUE(std::signbit(none));
}

std::vector<Candle> rising(std::size_t n) {
  std::vector<Candle> out;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 100 + static_cast<double>(i);
    out.push_back(Candle{1704067200000 + static_cast<std::int64_t>(i) * 3600000, p, p + 1, p - 1, p + 0.5, 10});
  }
  return out;
}

TEST(OfflineRun, RunWithoutTradesAndWithoutCandles) {
  ChartBinding chart;
  chart.symbol = "SIM";
  StrategyDeclaration declaration;
  declaration.title = "quiet";
  auto run = run_offline("//@version=5\nstrategy(\"quiet\")\nx = close\n", rising(4), chart, declaration);
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(run->stats.title, "quiet");
  EXPECT_EQ(run->stats.closed_trades, 0u);
  EXPECT_EQ(run->stats.win_rate, 0.0);
  EXPECT_EQ(run->stats.version, 5);
  EXPECT_EQ(run->equity_samples.size(), 4u);
  EXPECT_TRUE(std::signbit(run->unclosed_entry_commission));
  EXPECT_TRUE(std::signbit(run->commission_including_open_fees));

  auto empty = run_offline("strategy(\"quiet\")\n", {}, chart, declaration);
  ASSERT_TRUE(empty) << empty.error().to_string();
  EXPECT_TRUE(empty->equity_samples.empty());
  EXPECT_TRUE(empty->open_trades.empty());
  EXPECT_FALSE(empty->stats.version);
}

TEST(OfflineRun, ErrorsAreReturnedAsTheyAre) {
  ChartBinding chart;
  auto parse = run_offline("//@version=5\nstrategy(\"s\")\nx = (\n", rising(2), chart, StrategyDeclaration{});
  ASSERT_FALSE(parse);
  EXPECT_NE(parse.error().to_string().find("line"), std::string::npos);
  auto bar = run_offline("//@version=5\nstrategy(\"s\")\nx = no_such_function(close)\n", rising(2), chart,
                         StrategyDeclaration{});
  ASSERT_FALSE(bar);
}

// Bars within a day of the 64-bit time limits lie outside the calendar: the run stops with the time named,
// after the emulator's day bookkeeping has seen the bar.
TEST(OfflineRun, TimesAtTheLimitsAreInvalidTimestamps) {
  ChartBinding chart;
  chart.symbol = "SIM";
  const char* script = "//@version=5\nstrategy(\"s\")\nif bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n";
  for (std::int64_t time : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min() + 5,
                            std::numeric_limits<std::int64_t>::max() - 5}) {
    const std::vector<Candle> candles = {{time, 1, 2, 0.5, 1.5, 10}};
    auto run = run_offline(script, candles, chart, StrategyDeclaration{});
    ASSERT_FALSE(run) << time;
    EXPECT_NE(run.error().to_string().find("invalid timestamp: " + std::to_string(time)), std::string::npos)
        << run.error().to_string();
  }
}

TEST(OfflineRun, UnusedRequestDefinitionsNeedNoDataset) {
  ChartBinding chart;
  chart.symbol = "SIM";
  const std::string script =
      "//@version=5\nstrategy(\"s\")\nd = request.security(\"X:Y\", \"60\", close)\nx = close\n";
  auto run = run_offline(script, rising(3), chart, StrategyDeclaration{});
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(run->equity_samples.size(), 3u);
  // Once the definition is used, the request is made and X:Y has no dataset.
  EXPECT_FALSE(run_offline(script + "plot(d)\n", rising(3), chart, StrategyDeclaration{}));
  // Before v5 definitions are never dropped.
  std::string v4 = script;
  v4.replace(v4.find("=5"), 2, "=4");
  v4.replace(v4.find("request.security"), 16, "security");
  EXPECT_FALSE(run_offline(v4, rising(3), chart, StrategyDeclaration{}));
}

TEST(OfflineRun, OpenPositionAtTheEnd) {
  ChartBinding chart;
  chart.symbol = "SIM";
  StrategyDeclaration declaration;
  declaration.initial_capital = 1000;
  const char* script = "//@version=5\nstrategy(\"s\")\nif bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=2)\n";
  auto run = run_offline(script, rising(3), chart, declaration);
  ASSERT_TRUE(run) << run.error().to_string();
  EXPECT_EQ(run->stats.entry_orders, 1u);
  ASSERT_EQ(run->equity_samples.size(), 3u);
  EXPECT_EQ(run->equity_samples[0].equity, 1000.0);
}

// A whole run with fills: an entry signalled on bar 0 fills at bar 1's open, the close signalled on bar 1 fills
// at bar 2's open, with a percent commission on both fills.
TEST(OfflineRun, ClosedTradeOfAWholeRun) {
  ChartBinding chart;
  chart.symbol = "SIM";
  StrategyDeclaration declaration;
  declaration.title = "s";
  declaration.initial_capital = 1000;
  declaration.commission_type = CommissionType::Percent;
  declaration.commission_value = 0.1;
  const char* script =
      "//@version=5\nstrategy(\"s\")\nif bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=1)\n"
      "if bar_index == 1\n    strategy.close(\"L\")\n";
  const std::vector<Candle> candles = {{1704067200000, 100, 101, 99, 100, 1},
                                       {1704070800000, 102, 105, 101, 104, 1},
                                       {1704074400000, 106, 107, 103, 105, 1}};
  auto run = run_offline(script, candles, chart, declaration);
  ASSERT_TRUE(run) << run.error().to_string();
  ASSERT_EQ(run->closed_trades.size(), 1u);
  const ClosedTrade& t = run->closed_trades[0];
  EXPECT_EQ(t.entry_price, 102.0);
  EXPECT_EQ(t.exit_price, 106.0);
  EXPECT_NEAR(t.commission, 0.208, 1e-12);
  EXPECT_NEAR(t.profit, 3.792, 1e-12);
  EXPECT_NEAR(run->net_profit_including_open_fees, 3.792, 1e-12);
  EXPECT_EQ(run->stats.closed_trades, 1u);
  EXPECT_TRUE(run->open_trades.empty());
}

// User functions run inside and outside order calls, in versions whose calls the division analysis follows
// and in those it does not.
TEST(OfflineRun, UserFunctionsInStrategies) {
  ChartBinding chart;
  chart.symbol = "SIM";
  for (const char* version : {"//@version=5\n", "//@version=6\n"}) {
    const std::string script = std::string(version) +
                               "strategy(\"s\")\nf(int a) => a * 2\nx = f(1)\n"
                               "if bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=f(x))\n";
    auto run = run_offline(script, rising(3), chart, StrategyDeclaration{});
    ASSERT_TRUE(run) << version << run.error().to_string();
    ASSERT_EQ(run->open_trades.size(), 1u) << version;
    EXPECT_EQ(run->open_trades[0].quantity, 4.0) << version;
  }
}

}  // namespace
}  // namespace duru

namespace duru {
namespace {

// The run plans its history before the first bar: a planned reservation runs, a refused one stops the run,
// and so does a request in a local scope when dynamic requests are off.
TEST(OfflineRun, HistoryPlanAndRequestScopeGateTheRun) {
  ChartBinding chart;
  chart.symbol = "SIM";
  const std::string v5 = "//@version=5\nstrategy(\"s\")\n";
  auto planned = run_offline(v5 + "x = close\nmax_bars_back(x, 600)\ny = x[1]\n", rising(3), chart, std::nullopt);
  EXPECT_TRUE(planned) << planned.error().to_string();
  auto refused = run_offline(v5 + "x = close\nmax_bars_back(x, 5001)\n", rising(3), chart, std::nullopt);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(),
            "unsupported max_bars_back: integer literal size outside supported history range");
  auto local = run_offline(v5 + "if close > 0\n    d = request.security(\"X:Y\", \"60\", close)\n", rising(3), chart,
                           std::nullopt);
  ASSERT_FALSE(local);
  EXPECT_EQ(local.error().to_string(),
            "Duru request scope error: request.security() cannot be used in loops or conditional structures with "
            "dynamic_requests=false in Duru v5");
}

}  // namespace
}  // namespace duru
