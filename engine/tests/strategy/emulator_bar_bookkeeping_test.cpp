// The emulator's fixed per-bar bookkeeping against the general functions it stands in for: the bar's UTC day
// against the daily bucket of the calendar, the equity point's time (the bar driver's close time) against the
// bucket's close, the equity point's one walk over the open trades against the
// separate sums of the equity formulas, and the entries a bar keeps against their key texts.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_construction.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/strategy_emulator.hpp"
#include "strategy/strategy_values.hpp"
#include "strategy_fixtures.hpp"
#include "support/time/bar_bucket.hpp"
#include "support/time/civil_date.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

std::string bits(double x) { return std::to_string(std::bit_cast<std::uint64_t>(x)) + " (" + std::to_string(x) + ")"; }

TEST(EmulatorBarBookkeepingTest, StartBarTakesTheDayOfTheDailyBucket) {
  // On an intraday chart the filled-order day is the UTC day's open where the calendar has a daily bucket,
  // and the bar's own time where it has none; the loss day is that open too. The bars run in this order, so
  // the day kept from one bar meets the next: same day, next day, a jump back, out of the calendar and in
  // again.
  const std::int64_t first_day = days_from_civil(kMinCalendarYear, 1, 1) * kDay;
  const std::int64_t last_day = days_from_civil(kMaxCalendarYear, 12, 31) * kDay;
  const std::vector<std::int64_t> times = {
      1704067200000,            // 2024-01-01T00:00Z, a day's first instant
      1704067200000 + 3600000,  // the same day
      1704153599999,            // its last millisecond
      1704153600000,            // the next day
      1704067200000 - 1,        // back to the day before the first
      0,
      -1,  // before 1970: the floor, not the truncation
      -kDay,
      -kDay - 1,
      first_day,
      first_day - 1,  // before the calendar
      first_day + 5,
      last_day + kDay - 1,
      last_day + kDay,  // after it
      kMax,
      kMin,
      1704067200000 + 7200000,
  };
  Result<Program> program = parse_script("//@version=5\nstrategy(\"t\")\n");
  ASSERT_TRUE(program);
  ASSERT_TRUE(analyze_qualifiers(*program));
  EvaluationServices services;
  std::unique_ptr<Engine> engine =
      create_engine(std::move(*program), RunStrategySettings{}, {Candle{0, 1, 1, 1, 1, 0}}, ChartBinding{}, "60",
                    services);
  std::unique_ptr<StrategyEmulator> emulator = install_strategy_emulator(*engine, StrategyDeclaration{});
  for (std::size_t i = 0; i < times.size(); ++i) {
    const std::int64_t t = times[i];
    SCOPED_TRACE(std::to_string(t));
    engine->bar_index = i;
    emulator->start_bar(*engine, Candle{t, 100, 101, 99, 100, 0});
    const Result<std::int64_t> open = bar_open_time(t, "D", std::nullopt);
    const StrategyState& s = emulator->state;
    EXPECT_EQ(s.filled_orders_day, open ? *open : t);
    if (open) {
      EXPECT_EQ(s.loss_day, *open);
    }
  }
}

TEST(EmulatorBarBookkeepingTest, StartBarRetakesTheDayKeysWhenTheChartChanges) {
  // Bars of one UTC day while the chart turns from intraday to daily and back: the filled-order day is the
  // day's open on an intraday chart and the bar's time otherwise, and the day's order counters restart
  // exactly when it moves.
  const std::int64_t t0 = 1704067200000;  // 2024-01-01T00:00Z
  const std::int64_t hour = 3600000;
  struct Step {
    const char* timeframe;
    std::int64_t time;
  };
  const Step steps[] = {{"60", t0 + hour},     {"60", t0 + 2 * hour}, {"D", t0 + 3 * hour},
                        {"60", t0 + 4 * hour}, {"60", t0 + 5 * hour}, {"D", t0 + 6 * hour},
                        {"D", t0 + 7 * hour}};
  Result<Program> program = parse_script("//@version=5\nstrategy(\"t\")\n");
  ASSERT_TRUE(program);
  ASSERT_TRUE(analyze_qualifiers(*program));
  EvaluationServices services;
  std::unique_ptr<Engine> engine = create_engine(std::move(*program), RunStrategySettings{},
                                                 {Candle{t0, 1, 1, 1, 1, 0}}, ChartBinding{}, "60", services);
  std::unique_ptr<StrategyEmulator> emulator = install_strategy_emulator(*engine, StrategyDeclaration{});
  StrategyState& s = emulator->state;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE(std::to_string(i) + " " + step.timeframe);
    engine->chart_timeframe = Value::string(step.timeframe);
    engine->bar_index = i;
    const std::optional<std::int64_t> before = s.filled_orders_day;
    s.daily_filled_orders = 3;
    emulator->start_bar(*engine, Candle{step.time, 100, 101, 99, 100, 0});
    const std::int64_t want = std::string(step.timeframe) == "D" ? step.time : t0;
    EXPECT_EQ(s.filled_orders_day, want);
    EXPECT_EQ(s.daily_filled_orders, before == want ? 3u : 0u);
    EXPECT_EQ(s.loss_day, t0);
  }
}

TEST(EmulatorBarBookkeepingTest, EquityPointTakesTheCloseOfTheBarsBucket) {
  // Bars that open on their bucket's start and bars that open inside it, on intraday, daily and weekly
  // charts, the intraday ones running on into the next day; each point's time is its bucket's close.
  struct Case {
    const char* timeframe;
    std::vector<std::int64_t> times;
  };
  const std::int64_t t0 = 1704067200000;  // 2024-01-01T00:00Z, a Monday
  const Case cases[] = {
      {"15", {t0, t0 + 900000, t0 + 2100000, t0 + kDay - 900000, t0 + kDay, t0 + kDay + 60000}},
      {"60", {t0 + 1800000, t0 + 3600000, t0 + 3 * 3600000 + 1, t0 + kDay - 1}},
      {"D", {t0, t0 + kDay + 3600000, t0 + 3 * kDay}},
      {"W", {t0 + 2 * kDay, t0 + 7 * kDay}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeframe);
    Result<Program> program = parse_script("//@version=5\nstrategy(\"t\")\n");
    ASSERT_TRUE(program);
    ASSERT_TRUE(analyze_qualifiers(*program));
    std::vector<Candle> candles;
    for (std::int64_t t : c.times) candles.push_back(Candle{t, 100, 101, 99, 100, 0});
    EvaluationServices services;
    std::unique_ptr<Engine> engine =
        create_engine(std::move(*program), RunStrategySettings{}, candles, ChartBinding{}, c.timeframe, services);
    std::unique_ptr<StrategyEmulator> emulator = install_strategy_emulator(*engine, StrategyDeclaration{});
    emulator->state.equity_curve.emplace();
    for (std::size_t i = 0; i < candles.size(); ++i)
      ASSERT_TRUE(run_bar(*engine, i, candles[i], engine->program.statements, static_cast<double>(candles.size() - 1),
                          static_cast<double>(candles.back().time), false));
    ASSERT_EQ(emulator->state.equity_curve->size(), candles.size());
    for (std::size_t i = 0; i < candles.size(); ++i) {
      const Result<std::int64_t> close = bar_close_time(candles[i].time, c.timeframe, std::nullopt);
      ASSERT_TRUE(close);
      EXPECT_EQ((*emulator->state.equity_curve)[i].time, *close) << i;
    }
  }
}

TEST(EmulatorBarBookkeepingTest, EquityPointMatchesTheEquityFormulas) {
  // The point's sums against open_profit_at, signed_position and equity_with_open_profit, bit for bit: signed
  // zeros of a flat or balanced position, partly spent commissions, a price the open profit does not take
  // (zero, negative, NaN) and an FX rate.
  auto trade = [](TradeDirection d, double qty, double price, double commission, double basis, double carried) {
    OpenTrade t = testing::open_trade(d, qty, price);
    t.entry_commission = commission;
    t.commission_basis_qty = basis;
    t.realized_adjustment = carried;
    return t;
  };
  const auto kLong = TradeDirection::Long;
  const auto kShort = TradeDirection::Short;
  struct Case {
    const char* name;
    std::vector<OpenTrade> trades;
    double close;
    double fx;
  };
  const std::vector<Case> cases = {
      {"flat", {}, 100, 1},
      {"one long", {trade(kLong, 2, 95.5, 0, 0, 0)}, 100.25, 1},
      {"long and short balanced", {trade(kLong, 1, 90, 0.5, 1, 0), trade(kShort, 1, 110, 0.5, 1, 0)}, 100, 1},
      {"partly closed, commission spread",
       {trade(kLong, 0.3, 100.1, 0.7, 1, -0.2), trade(kLong, 1e-9, 99, 3, 2, 0.1), trade(kShort, 5, 0.3, 1, 5, 0)},
       100.7,
       1.1},
      {"close at zero", {trade(kShort, 2, 50, 0.1, 2, 0)}, 0, 1},
      {"negative close", {trade(kLong, 2, 50, 0.1, 2, 0)}, -5, 1},
      {"NaN close", {trade(kLong, 2, 50, 0.1, 2, 0)}, std::nan(""), 1},
      {"NaN rate", {trade(kLong, 2, 50, 0.1, 2, 0)}, 60, std::nan("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyState s = testing::make_state();
    s.closed_profits = {1.5, -0.25};
    s.open_trades = c.trades;
    s.bar_fx_rate = c.fx;
    s.equity_curve.emplace();
    commit_bar_equity_point(s, 3600000, c.close);
    ASSERT_EQ(s.equity_curve->size(), 1u);
    const EquityPoint p = s.equity_curve->back();
    EXPECT_EQ(bits(p.open_profit), bits(open_profit_at(s, c.close)));
    EXPECT_EQ(bits(p.position), bits(signed_position(s)));
    EXPECT_EQ(bits(p.equity), bits(equity_with_open_profit(s, c.close)));
    EXPECT_EQ(p.open_trade_count, c.trades.size());
  }
}

TEST(EmulatorBarBookkeepingTest, ARerunSkipsExactlyTheEntriesWhoseKeyTheBarQueued) {
  // The bar keeps its entries' arguments and a rerun compares their key texts: the same arguments (also
  // a NaN price, whose text is "na") are skipped, any difference is queued, and a new bar forgets them.
  Result<Program> program = parse_script(
      "//@version=5\nstrategy(\"t\")\n"
      "strategy.entry(\"L\", strategy.long, limit=90)\n"
      "strategy.entry(\"L\", strategy.long, limit=91)\n"
      "strategy.entry(\"L\", strategy.short, limit=90)\n"
      "strategy.entry(\"L\", strategy.long, limit=90, qty=2)\n"
      "strategy.entry(\"N\", strategy.long, stop=na, limit=90)\n");
  ASSERT_TRUE(program);
  ASSERT_TRUE(analyze_qualifiers(*program));
  EvaluationServices services;
  std::unique_ptr<Engine> engine = create_engine(std::move(*program), RunStrategySettings{},
                                                 {Candle{0, 100, 101, 99, 100, 0}}, ChartBinding{}, "D", services);
  StrategyDeclaration declaration;
  declaration.pyramiding = 10;
  std::unique_ptr<StrategyEmulator> emulator = install_strategy_emulator(*engine, declaration);
  std::vector<const Expression*> entries;
  for (const Statement& st : engine->program.statements)
    if (const auto* e = std::get_if<ExprStmt>(&st.node)) entries.push_back(&e->expression);
  ASSERT_EQ(entries.size(), 5u);
  StrategyState& s = emulator->state;
  struct Step {
    bool new_bar;
    bool rerun;
    std::size_t entry;
    bool queued;
  };
  const Step steps[] = {
      {false, false, 0, true},  {false, false, 0, true},  // a first run queues whatever it meets
      {false, true, 0, false},  {false, true, 1, true},   {false, true, 2, true}, {false, true, 3, true},
      {false, true, 1, false},  {false, true, 4, true},   {false, true, 4, false},
      {true, true, 0, true},  // the next bar
      {false, true, 0, false},
  };
  std::uint64_t bar = 0;
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    const Step& step = steps[i];
    SCOPED_TRACE("step " + std::to_string(i));
    if (step.new_bar || i == 0) {
      engine->bar_index = bar;
      emulator->start_bar(*engine, Candle{static_cast<std::int64_t>(bar) * kDay, 100, 101, 99, 100, 0});
      ++bar;
    }
    s.rerun = step.rerun;
    const std::uint64_t before = s.queued_entries;
    std::optional<Status> done = emulator->exec_order_statement(*engine, *entries[step.entry]);
    ASSERT_TRUE(done);
    ASSERT_TRUE(*done);
    EXPECT_EQ(s.queued_entries != before, step.queued);
  }
}

}  // namespace
}  // namespace duru
