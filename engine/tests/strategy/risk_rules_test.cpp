// Risk rules: the loss limits, halting and the position-size cap, on the emulator's state.
#include <gtest/gtest.h>

#include "strategy/risk_rules.hpp"
#include "strategy_fixtures.hpp"

namespace duru {
namespace {

using testing::make_state;
using testing::open_trade;
constexpr auto kLong = TradeDirection::Long;
constexpr auto kShort = TradeDirection::Short;

// The trade is put straight into the state instead of being filled, with no commission set, so
// equity at a close is simply capital + qty * (close - price).
StrategyState holding_long(double capital, double qty, double price) {
  StrategyDeclaration d;
  d.initial_capital = capital;
  StrategyState s = make_state(d);
  s.open_trades = {open_trade(kLong, qty, price)};
  return s;
}

TEST(RiskRulesTest, DrawdownLimitInPercentOfTheRiskPeak) {
  struct Case {
    double close;
    bool halted;
  };
  // The limit is inclusive. Ten percent of the 100000 peak is 10000, and 1000 units bought at 100
  // lose exactly that at 90; at 90.001 they lose 9999 and nothing may change.
  for (const Case& c : {Case{90, true}, Case{90.001, false}}) {
    StrategyState s = holding_long(100000, 1000, 100);
    s.max_drawdown_rule = RiskLimit{10, RiskLimitType::PercentOfEquity};
    // Queued so that the halt has something to clear; the kept order in the second case shows the
    // check alone does not drop it.
    s.pending_orders.push_back(testing::entry_order(kLong));
    check_risk_rules(s, c.close);
    EXPECT_EQ(s.halted, c.halted) << c.close;
    EXPECT_EQ(s.open_trades.empty(), c.halted);
    EXPECT_EQ(s.pending_orders.empty(), c.halted);
    EXPECT_EQ(entries_blocked(s), c.halted);
    if (c.halted) {
      EXPECT_EQ(s.closed_trades[0].exit_id, std::optional<std::string>("strategy.risk"));
    }
  }
  // Cash: a drawdown of exactly the value breaks it; no close price: nothing happens.
  StrategyState cash = holding_long(1000, 1, 100);
  cash.max_drawdown_rule = RiskLimit{50, RiskLimitType::Cash};
  check_risk_rules(cash, std::nullopt);
  EXPECT_FALSE(cash.halted);
  check_risk_rules(cash, 50);
  EXPECT_TRUE(cash.halted);
}

TEST(RiskRulesTest, IntradayLossStopsTheDayOnly) {
  StrategyState s = holding_long(100000, 1000, 100);
  s.loss_day = 5;
  s.max_intraday_loss_rule = RiskLimit{500, RiskLimitType::Cash};
  check_risk_rules(s, 99.6);  // a loss of 400
  EXPECT_FALSE(s.loss_stop_day.has_value());
  // 1000 * 0.5 is a loss of 500, equal to the limit. The stop is stored as the current loss_day,
  // so entries are free again once loss_day moves on, without a reset.
  check_risk_rules(s, 99.5);
  EXPECT_EQ(s.loss_stop_day, std::optional<std::int64_t>(5));
  EXPECT_FALSE(s.halted);
  EXPECT_TRUE(entries_blocked(s));
  EXPECT_TRUE(s.open_trades.empty());
  s.loss_day = 6;  // a new day
  EXPECT_FALSE(entries_blocked(s));
}

TEST(RiskRulesTest, TrackersFollowTheCheck) {
  StrategyState s = holding_long(1000, 1, 100);
  check_risk_rules(s, 150);
  EXPECT_EQ(s.risk_equity_peak, 1050);
  EXPECT_EQ(s.max_runup, 50);
  EXPECT_EQ(s.equity_peak, 1000);  // open profit never raises it
  EXPECT_EQ(s.day_equity_peak, 1050);
  // Equity falls to 960. The drawdown is taken from equity_peak, 1000 - 960 = 40, not from the
  // 1050 that the earlier check left in risk_equity_peak.
  check_risk_rules(s, 60);
  EXPECT_EQ(s.max_drawdown, 40);
}

TEST(RiskRulesTest, PositionSizeCap) {
  StrategyDeclaration d;
  d.initial_capital = 1000;
  StrategyState s = make_state(d);
  s.symbol.mincontract = 1;
  EXPECT_TRUE(cap_entry_quantity(s, "L", kLong, OrderQty::Default(), 100).is_default);  // no maximum
  s.max_position_size = 3;
  s.open_trades = {open_trade(kLong, 2, 100)};
  // With 2 long held and a maximum of 3, a further long has room for 1. The short turns the
  // position around, so it gets the full 3.
  EXPECT_EQ(cap_entry_quantity(s, "L", kLong, OrderQty::Fixed(5), 100).fixed, 1);
  EXPECT_EQ(cap_entry_quantity(s, "S", kShort, OrderQty::Fixed(5), 100).fixed, 3);
  // A pending market short of another id reverses the counted position.
  StrategyOrder pending = testing::entry_order(kShort, "S");
  pending.action.qty = OrderQty::Fixed(4);
  s.pending_orders.push_back(pending);
  // With the pending short counted, a long is the reversing side and gets 3, while another short
  // finds no room and gets 0, not a negative quantity.
  EXPECT_EQ(cap_entry_quantity(s, "L", kLong, OrderQty::Fixed(5), 100).fixed, 3);
  EXPECT_EQ(cap_entry_quantity(s, "X", kShort, OrderQty::Fixed(5), 100).fixed, 0);
}

}  // namespace
}  // namespace duru
