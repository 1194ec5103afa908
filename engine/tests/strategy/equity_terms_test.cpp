// Equity terms, the margin test, the derived values of an open trade and currency conversion.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "strategy/currency_conversion.hpp"
#include "strategy/equity_terms.hpp"
#include "strategy/risk_settings.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

TEST(EquityTermsTest, RemainingEntryCommissionIsCappedAndVanishesWithItsBasis) {
  struct Case {
    double qty, basis, commission, realized, remaining;
  };
  const Case cases[] = {
      {2, 4, 10, 0, 5},     // half the basis left
      {6, 4, 10, 0, 10},    // more open than the basis: never above the commission
      {-2, 4, 10, 0, 5},    // the quantity counts by its size
      {2, 1e-9, 10, 3, 0},  // a used-up basis leaves nothing to charge
      {2, 0, 10, 3, 0},
  };
  for (const Case& c : cases) {
    OpenTrade t = open_trade(kLong, c.qty, 100);
    t.commission_basis_qty = c.basis;
    t.entry_commission = c.commission;
    t.realized_adjustment = c.realized;
    EXPECT_EQ(remaining_entry_commission(t), c.remaining) << c.qty << " of " << c.basis;
    EXPECT_EQ(trade_adjustment(t), c.realized - c.remaining);
  }
}

TEST(EquityTermsTest, EquitySumsClosedProfitsAdjustmentsAndOpenProfitInAccountCurrency) {
  StrategyDeclaration d;
  d.initial_capital = 1000;
  StrategyState s = make_state(d);
  EXPECT_TRUE(std::signbit(closed_sum(s)));  // a sum over nothing is -0.0
  EXPECT_TRUE(std::signbit(open_profit_at(s, 50)));
  EXPECT_TRUE(std::signbit(signed_position(s)));

  s.closed_profits = {30, -10};
  s.open_trades.push_back(open_trade(kLong, 2, 100));
  s.open_trades.push_back(open_trade(kShort, 1, 120));
  s.open_trades[0].entry_commission = 4;  // all of it still unspent
  s.bar_fx_rate = 2;
  // Open profit at 110: (110 - 100) x 2 + (120 - 110) x 1 = 30, times the rate 2.
  EXPECT_EQ(open_profit_at(s, 110), 60);
  EXPECT_EQ(open_profit_at(s, 0), 0);
  EXPECT_EQ(open_profit_at(s, NAN), 0);
  EXPECT_EQ(closed_profit_sum(s), 16);
  EXPECT_EQ(equity_with_open_profit(s, 110), 1076);
  EXPECT_EQ(equity_with_open_profit(s, -1), 1016);
  EXPECT_EQ(signed_position(s), 1);
}

// The running sums of the closed profits must equal a walk over the whole list, bit for bit, while the list
// grows and after a correction of an earlier profit (a cash-per-order commission split after the closes).
TEST(EquityTermsTest, ClosedProfitRunningSumsFollowGrowthAndCorrections) {
  StrategyDeclaration d;
  d.initial_capital = 1000.1;
  StrategyState s = make_state(d);
  const auto walk = [&](double start, std::size_t count) {
    double sum = start;
    for (std::size_t k = 0; k < count; ++k) sum += s.closed_profits[k];
    return sum;
  };
  const auto expect_sums = [&](const char* when) {
    EXPECT_EQ(closed_sum(s), walk(-0.0, s.closed_profits.size())) << when;
    for (std::size_t count = 0; count <= s.closed_profits.size() + 1; ++count)
      EXPECT_EQ(closed_partial_sum(s, s.closed_equity_sums, 1000.1, count),
                walk(1000.1, std::min(count, s.closed_profits.size())))
          << when << ", first " << count;
  };
  for (double p : {0.1, 0.2, -0.3, 1e16, 1.0, -1e16}) {
    s.closed_profits.push_back(p);
    expect_sums("after an append");
  }
  correct_closed_profit(s, 2, 0.7);
  EXPECT_EQ(s.closed_profits[2], -0.3 + 0.7);
  expect_sums("after a correction of an earlier profit");
  correct_closed_profit(s, 6, 5);  // past the list: nothing
  expect_sums("after a correction past the list");
  // The statistics' tally, once it has seen a profit, starts again when that profit changes.
  s.closed_trade_tally.profits_seen = 6;
  correct_closed_profit(s, 5, 1);
  EXPECT_EQ(s.closed_trade_tally.profits_seen, 0u);
  expect_sums("after a correction of the newest profit");
  // Another start value starts the sums again.
  EXPECT_EQ(closed_partial_sum(s, s.closed_equity_sums, 5.0, 3), walk(5.0, 3));
}

TEST(EquityTermsTest, MarginTest) {
  StrategyDeclaration d;
  d.initial_capital = 1000;
  d.margin_long = 50;
  d.margin_short = 0;
  StrategyState s = make_state(d);
  struct Case {
    TradeDirection direction;
    double qty, price;
    bool ok;
  };
  const Case cases[] = {
      {kLong, 20, 100, true},      // 20 x 100 x 0.5 = 1000: exactly the equity passes
      {kLong, 20.0001, 100, false},
      {kShort, 1e9, 100, true},    // margin 0 switches the test off
      {kLong, 1, 0, false},        // no price
      {kLong, 1, INFINITY, false},
      {kLong, 1e-9, 100, false},   // nothing to hold
      {kLong, INFINITY, 100, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(has_margin_for(s, c.direction, c.qty, c.price), c.ok) << c.qty << " at " << c.price;
  s.settings.margin_short = NAN;
  EXPECT_TRUE(has_margin_for(s, kShort, 1e9, 100));
}

TEST(CurrencyConversionTest, ConvertsWithTheChartToAccountRateAtTheBarTime) {
  StrategyDeclaration d;
  d.currency = "USD";
  StrategyState s = make_state(d);
  s.bar_time = 1700000000000;
  std::string asked;
  CurrencyRateLookup lookup = [&](std::string_view from, std::string_view to,
                                  std::int64_t time) -> Result<std::optional<double>> {
    asked = std::string(from) + ">" + std::string(to) + "@" + std::to_string(time);
    if (from == to) return std::optional<double>(1.0);
    if (from == "EUR" && to == "USD") return std::optional<double>(1.1);
    if (from == "GBP") return std::optional<double>();
    return EngineError("no feed");
  };
  std::optional<std::string> eur = "EUR";

  auto to_account =
      convert_strategy_currency(s.settings.currency, eur, lookup, Value::number(100), s.bar_time, true);
  ASSERT_TRUE(to_account);
  EXPECT_DOUBLE_EQ(to_account->as_number(), 110);
  EXPECT_EQ(asked, "EUR>USD@1700000000000");
  auto to_symbol =
      convert_strategy_currency(s.settings.currency, eur, lookup, Value::number(100), s.bar_time, false);
  ASSERT_TRUE(to_symbol);
  EXPECT_DOUBLE_EQ(to_symbol->as_number(), 90.909090909090907);

  // Without a declared account currency the account is the chart's.
  StrategyState same = make_state();
  auto unchanged = convert_strategy_currency(same.settings.currency, eur, lookup, Value::number(42.5),
                                             same.bar_time, false);
  ASSERT_TRUE(unchanged);
  EXPECT_EQ(unchanged->as_number(), 42.5);
  EXPECT_EQ(asked, "EUR>EUR@0");

  EXPECT_TRUE(
      convert_strategy_currency(s.settings.currency, eur, lookup, Value::na(), s.bar_time, true)->is_na());
  EXPECT_TRUE(
      convert_strategy_currency(s.settings.currency, eur, lookup, Value::number(NAN), s.bar_time, true)
          ->is_na());
  EXPECT_TRUE(convert_strategy_currency(s.settings.currency, std::string("GBP"), lookup, Value::number(1),
                                        s.bar_time, true)
                  ->is_na());

  struct Failure {
    std::optional<std::string> chart;
    Value value;
    const char* message;
  };
  const Failure failures[] = {
      {eur, Value::string("1"), "strategy currency conversion value must be a number"},
      {std::nullopt, Value::string("1"), "strategy currency conversion value must be a number"},
      {std::nullopt, Value::number(1), "strategy currency conversion requires explicit chart currency"},
      {std::string("JPY"), Value::number(1), "no feed"},
  };
  for (const Failure& f : failures) {
    auto r = convert_strategy_currency(s.settings.currency, f.chart, lookup, f.value, s.bar_time, true);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), f.message);
  }
}

TEST(RiskSettingsTest, IntradayFilledOrdersCountIsAWholeNumberThatSaturates) {
  EXPECT_EQ(*intraday_filled_orders_limit(0), 0u);
  EXPECT_EQ(*intraday_filled_orders_limit(-0.0), 0u);
  EXPECT_EQ(*intraday_filled_orders_limit(7), 7u);
  EXPECT_EQ(*intraday_filled_orders_limit(1e30), std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(*intraday_filled_orders_limit(18446744073709551616.0), std::numeric_limits<std::uint64_t>::max());
  for (double bad : {2.5, -1.0, double(NAN), double(INFINITY)}) {
    auto r = intraday_filled_orders_limit(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message(),
              "strategy.risk.max_intraday_filled_orders count must be a nonnegative integer");
  }
}

}  // namespace
}  // namespace duru
