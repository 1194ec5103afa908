// Tick snapping, slippage, the limit-fill assumption and the intrabar path.
#include <gtest/gtest.h>

#include <cmath>

#include "strategy/intrabar_path.hpp"
#include "strategy/order_prices.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::candle;
using testing::entry_order;
using testing::make_state;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

TEST(OrderPricesTest, MulDecimalStepCountsStepsInDecimal) {
  struct Case {
    double n, step, expected;
  };
  const Case cases[] = {
      {3, 0.1, 0.3},                  // not 0.30000000000000004
      {200, 0.5, 100},
      {1001, 0.01, 10.01},
      {7, 0.25, 1.75},
      {-3, 0.1, -0.3},
      {3, 1e-14, 3 * 1e-14},          // no power of ten up to 10^12 makes the step whole
      {1, 0.000000000001, 1e-12},
  };
  for (const Case& c : cases) EXPECT_EQ(mul_decimal_step(c.n, c.step), c.expected) << c.n << " x " << c.step;
}

// The tick each rule uses when syminfo.mintick is missing, not usable, or usable.
TEST(OrderPricesTest, StopAndLimitSnapping) {
  struct Case {
    std::optional<double> mintick;
    double price;
    TradeDirection direction;
    bool closing;
    double stop, limit;  // adjust_stop_price, adjust_limit_price_to_tick
  };
  const Case cases[] = {
      // An exit of a long sells: its stop snaps down, its limit up; an entry's stop stays as written.
      {0.01, 10.004, kLong, true, 10.0, 10.01},
      {0.01, 10.004, kLong, false, 10.004, 10.0},
      {0.01, 10.005, kShort, true, 10.01, 10.0},  // an exit of a short buys: limit down, stop up
      {0.01, 10.005, kShort, false, 10.005, 10.01},
      {0.01, 10.0000005, kLong, true, 10.0, 10.0},  // within 0.0001 tick of a tick: the nearest
      {std::nullopt, 10.004, kLong, true, 10.0, 10.01},  // no tick: 0.01
      {0.0, 10.004, kLong, true, 10.0, 10.01},
      {-0.5, 10.004, kLong, true, 10.0, 10.01},
      {0.25, 10.1, kLong, true, 10.0, 10.25},
      {0.25, NAN, kLong, true, NAN, NAN},
      {0.25, INFINITY, kShort, true, INFINITY, INFINITY},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    s.symbol.mintick = c.mintick;
    SCOPED_TRACE(::testing::Message() << c.mintick.value_or(-99) << " " << c.price << " dir "
                                      << int(c.direction) << " closing " << c.closing);
    double stop = adjust_stop_price(s, c.price, c.direction, c.closing);
    double limit = adjust_limit_price_to_tick(s, c.price, c.direction, c.closing);
    if (std::isnan(c.stop)) {
      EXPECT_TRUE(std::isnan(stop));
      EXPECT_TRUE(std::isnan(limit));
    } else {
      EXPECT_EQ(stop, c.stop);
      EXPECT_EQ(limit, c.limit);
    }
  }
}

TEST(OrderPricesTest, AnOpeningLimitOnlyMovesWhenItIsOffTheTickBeyondRounding) {
  StrategyState s = make_state();
  s.symbol.mintick = 0.1;
  // 10.3 / 0.1 is 102.99999999999999: within 1e-9 of 103 for an entry, so it stays 10.3.
  EXPECT_EQ(adjust_limit_price_to_tick(s, 10.3, kLong, false), 10.3);
}

TEST(OrderPricesTest, VersionSixEntryLimitsUseATickProduct) {
  StrategyOrder entry = entry_order(kLong);
  struct Case {
    std::optional<std::uint8_t> version;
    std::uint64_t assumption;
    bool has_stop;
    TradeDirection direction;
    double expected;
  };
  const Case cases[] = {
      {6, 0, false, kLong, 0.01 * 1000},   // floor for a long entry, a plain product
      {6, 0, false, kShort, 0.01 * 1001},  // ceil for a short one
      {5, 0, false, kLong, 10.0},          // otherwise the general rule
      {6, 1, false, kShort, 10.01},
      {6, 0, true, kShort, 10.01},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state({}, c.version);
    s.symbol.mintick = 0.01;
    s.settings.backtest_fill_limits_assumption = c.assumption;
    StrategyOrder o = entry;
    if (c.has_stop) o.stop = 11;
    EXPECT_EQ(adjust_limit_price(s, o, 10.005, c.direction, false), c.expected);
  }
}

TEST(OrderPricesTest, LimitAssumptionShiftsByTheRawTick) {
  struct Case {
    std::optional<double> mintick;
    std::uint64_t k;
    TradeDirection direction;
    bool closing;
    double expected;
  };
  const Case cases[] = {
      {0.25, 2, kLong, false, 99.5},          // a buy limit is lowered
      {0.25, 2, kLong, true, 100.5},          // a sell limit raised
      {std::nullopt, 2, kShort, false, 100.02},  // no tick: 0.01
      {-1.0, 2, kLong, false, 102},           // the constant as it is, without a validity test
      {0.25, 0, kLong, false, 100},
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    s.symbol.mintick = c.mintick;
    s.settings.backtest_fill_limits_assumption = c.k;
    EXPECT_EQ(shift_limit_by_assumption(s, 100, c.direction, c.closing), c.expected);
  }
}

TEST(OrderPricesTest, RoundOrderPriceSnapsMarketFillsAndAppliesSlippage) {
  struct Case {
    double tick;
    std::uint64_t slippage;
    FillTrigger trigger;
    TradeDirection direction;
    bool closing;
    double price, expected;
  };
  const Case cases[] = {
      {0.5, 2, FillTrigger::Market, kLong, false, 100.2, 101.0},   // 100.0 on the tick, then 2 x 0.5
      {0.5, 2, FillTrigger::Market, kLong, true, 100.2, 99.0},     // a sell slips down
      {0.5, 0, FillTrigger::Market, kShort, false, 100.3, 100.5},
      {0.5, 2, FillTrigger::Stop, kLong, false, 100.2, 101.2},     // stops slip without snapping
      {0.5, 0, FillTrigger::Stop, kLong, false, 100.2, 100.2},
      {0.5, 2, FillTrigger::Planned, kShort, true, 100.2, 101.2},
      {0.5, 2, FillTrigger::Limit, kLong, false, 100.2, 100.2},    // limits never slip
      {0.5, 2, FillTrigger::StopLimit, kLong, false, 100.2, 100.2},
      {0.01, 1, FillTrigger::Market, kLong, false, 100.004, 100.01},
      {0.1, 3, FillTrigger::Market, kShort, false, 0.9, 0.6},      // snapped again as a tick product
  };
  for (const Case& c : cases) {
    StrategyState s = make_state();
    s.symbol.mintick = c.tick;
    s.settings.slippage = c.slippage;
    FillPoint p{1, 0.25, c.price, c.trigger};
    FillPoint r = round_order_price(s, p, c.direction, c.closing);
    EXPECT_DOUBLE_EQ(r.price, c.expected) << c.price << " trigger " << int(c.trigger);
    EXPECT_EQ(r.segment, 1u);
    EXPECT_EQ(r.fraction, 0.25);
    EXPECT_EQ(r.trigger, c.trigger);
  }
}

TEST(IntrabarPathTest, VisitsTheNearerExtremeFirstAndTheLowOnATie) {
  struct Case {
    double o, h, l, c;
    std::array<double, 4> path;
  };
  const Case cases[] = {
      {100, 110, 95, 105, {100, 95, 110, 105}},
      {100, 105, 95, 101, {100, 95, 105, 101}},  // equally far: low first
      {100, 102, 90, 95, {100, 102, 90, 95}},
  };
  for (const Case& c : cases) EXPECT_EQ(intrabar_path(candle(c.o, c.h, c.l, c.c)), c.path);
}

TEST(IntrabarPathTest, PricesAndPositionsOnThePath) {
  struct Case {
    Candle bar;
    std::uint64_t segment;
    double fraction;
    std::optional<PathSection> section;
    double price, position;
  };
  const Case cases[] = {
      {candle(100, 110, 95, 105), 1, 0.5, std::nullopt, 102.5, 1.5},
      {candle(100, 110, 95, 105), 0, 0, std::nullopt, 100, 0},
      {candle(100, 110, 95, 105), 2, 1, std::nullopt, 105, 3},
      // A candle standing for a part of a bar maps its positions into that part by its price's progress.
      {candle(100, 110, 95, 105), 2, 1, PathSection{1, 2}, 105, 2},
      {candle(100, 110, 95, 105), 1, 0.5, PathSection{1, 2}, 102.5, 1.5},
      {candle(100, 110, 95, 105), 1, 0, PathSection{1, 2}, 95, 1},  // progress clamped at 0
      {candle(100, 110, 95, 100), 1, 0.5, PathSection{1, 2}, 102.5, 1.5},  // open = close: by position
  };
  for (const Case& c : cases) {
    PathPoint p = intrabar_path_point(c.bar, c.segment, c.fraction, c.section);
    EXPECT_EQ(p.price, c.price);
    EXPECT_EQ(p.position, c.position);
  }
}

}  // namespace
}  // namespace duru
