// The emulator's per-bar steps that skip work when nothing changed, checked against the full work: the entry
// checks' copy of the open trades against a fresh copy, and the bar driver's trading view against a sync that
// copies everything again.
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <string>
#include <vector>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/engine_construction.hpp"
#include "strategy/forced_closes.hpp"
#include "strategy/open_pass.hpp"
#include "strategy/position_fills.hpp"
#include "strategy/strategy_emulator.hpp"
#include "strategy/strategy_values.hpp"
#include "strategy/trade_bookkeeping.hpp"
#include "syntax/script_parser.hpp"

namespace duru {
namespace {

constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t k2024 = 1704067200000;  // 2024-01-01T00:00:00Z

struct EmulatorRun {
  EvaluationServices services;
  std::unique_ptr<Engine> engine;
  std::unique_ptr<StrategyEmulator> emulator;
  std::uint64_t bar = 0;

  explicit EmulatorRun(StrategyDeclaration declaration) {
    Result<Program> program = parse_script("//@version=5\nstrategy(\"t\")\n");
    EXPECT_TRUE(program);
    EXPECT_TRUE(analyze_qualifiers(*program));
    engine = create_engine(std::move(*program), RunStrategySettings{}, {candle(0)}, ChartBinding{}, "D", services);
    emulator = install_strategy_emulator(*engine, std::move(declaration));
  }

  static Candle candle(std::uint64_t bar, double low = 99) {
    return Candle{k2024 + static_cast<std::int64_t>(bar) * kDay, 100, 101, low, 100, 0};
  }

  // The bar driver's first step of the next bar.
  void start_bar(double low = 99) {
    engine->bar_index = bar;
    emulator->start_bar(*engine, candle(bar, low));
  }
  void open_pass(double low, std::optional<std::pair<double, double>> segment) {
    ASSERT_TRUE(emulator->apply_pending_orders(*engine, candle(bar, low), true, segment));
  }
  StrategyState& state() { return emulator->state; }
};

std::string describe_copy(const std::vector<OpenTradeCopy>& copy) {
  std::string out;
  for (const OpenTradeCopy& c : copy)
    out += c.entry_id + " seq=" + std::to_string(c.fill_seq) + " qty=" + std::to_string(c.qty) +
           (c.direction == TradeDirection::Long ? " long; " : " short; ");
  return out;
}

// The copy start_bar left against the copy a refresh makes of the same trades.
void expect_fresh_copy(const StrategyState& state) {
  StrategyState fresh = state;
  fresh.open_trades_copy.clear();
  refresh_open_trades_copy(fresh);
  EXPECT_EQ(describe_copy(state.open_trades_copy), describe_copy(fresh.open_trades_copy));
}

std::string describe_view(const TradingState& v) {
  std::string out = "fills=" + std::to_string(v.fill_counter) + " daily=" + std::to_string(v.daily_filled_orders) +
                    (v.daily_limit_hit ? " hit" : "") + " trades:";
  for (const HeldTrade& t : v.open_trades)
    out += " " + t.entry_id + "/" + std::to_string(t.fill_id) + "/" + std::to_string(t.quantity) + "/" +
           std::to_string(t.initial_quantity) + "/" + std::to_string(t.entry_price) + "/" +
           std::to_string(t.carried_amount);
  out += " closed:";
  for (double p : v.closed_trade_profits) out += " " + std::to_string(p);
  const EquityMarks& m = v.marks;
  for (double x : {m.equity_peak, m.realized_trough, m.drawdown_peak, m.max_drawdown, m.max_runup, v.max_held_all,
                   v.max_held_long, v.max_held_short})
    out += " " + std::to_string(x);
  return out;
}

// The view the last step left against the view after a sync that copies everything again.
void expect_full_sync_view(EmulatorRun& run) {
  const std::string left = describe_view(run.engine->trading);
  run.emulator->resync_trading_view(*run.engine);
  EXPECT_EQ(left, describe_view(run.engine->trading));
}

// The view's trades and closed profits against the emulator's own records (without a sync of its own,
// which would make the next bar's start refresh everything).
void expect_view_of_records(EmulatorRun& run) {
  const TradingState& view = run.engine->trading;
  const StrategyState& s = run.state();
  std::string want, got;
  for (const OpenTrade& t : s.open_trades) want += t.entry_id + "/" + std::to_string(t.qty) + " ";
  for (const HeldTrade& t : view.open_trades) got += t.entry_id + "/" + std::to_string(t.quantity) + " ";
  EXPECT_EQ(got, want);
  EXPECT_EQ(view.closed_trade_profits, s.closed_profits);
  EXPECT_EQ(view.fill_counter, s.fill_counter);
}

std::uint64_t next_fill(StrategyState& s) { return ++s.fill_counter; }

// A market entry filled at 100, as the fill passes fill one.
void enter(StrategyState& s, const char* id, double qty) {
  ASSERT_TRUE(fill_strategy_entry(s, 100, id, TradeDirection::Long, qty, next_fill(s), 0, std::nullopt,
                                  MarginCheck::NotTested, std::nullopt, true));
}

// A close at `price` of a fraction of the open trades (of one entry's when given).
void close_part(StrategyState& s, std::optional<std::string> entry, double fraction, double price = 100) {
  close_trades_fraction(s, price, entry, std::nullopt, fraction, "X", std::nullopt, next_fill(s));
}

TEST(StrategyEmulatorTest, StartBarKeepsTheEntryChecksCopyCurrent) {
  StrategyDeclaration declaration;
  declaration.pyramiding = 3;
  EmulatorRun run(declaration);
  // Each step changes the trades the way one writer does (or not at all) before the next bar starts.
  struct Step {
    const char* name;
    std::function<void(EmulatorRun&)> change;
  };
  const std::vector<Step> steps = {
      {"flat, nothing changed", [](EmulatorRun&) {}},
      {"entry filled", [](EmulatorRun& r) { enter(r.state(), "L", 2); }},
      {"holding, nothing changed", [](EmulatorRun&) {}},
      {"pyramided", [](EmulatorRun& r) { enter(r.state(), "L2", 1); }},
      {"half closed", [](EmulatorRun& r) { close_part(r.state(), std::nullopt, 0.5); }},
      // A live fill merged into the open trade changes neither the fill counter nor the number of trades.
      {"quantity merged from outside",
       [](EmulatorRun& r) {
         r.state().open_trades.front().qty += 1;
         r.emulator->resync_trading_view(*r.engine);
       }},
      {"entry replaced by the same count",
       [](EmulatorRun& r) {
         close_part(r.state(), std::string("L"), 1.0);
         enter(r.state(), "L3", 4);
       }},
      {"all closed", [](EmulatorRun& r) { close_part(r.state(), std::nullopt, 1.0); }},
      {"flat again, nothing changed", [](EmulatorRun&) {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(run);
    run.start_bar();
    expect_fresh_copy(run.state());
    expect_view_of_records(run);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(run.state().position_size),
              std::bit_cast<std::uint64_t>(signed_position(run.state())));
    ++run.bar;
  }
  EXPECT_TRUE(run.state().open_trades.empty());
}

// The bar's equity point the hook appends, with the terms it keeps while the trades stand still, against the
// point taken afresh from the trades as they are; each step changes them the way one writer does.
TEST(StrategyEmulatorTest, EquityPointFollowsEveryChangeOfTheTrades) {
  StrategyDeclaration declaration;
  declaration.pyramiding = 3;
  declaration.commission_type = CommissionType::CashPerOrder;
  declaration.commission_value = 1.5;  // unspent entry commission is part of the point's base
  EmulatorRun run(declaration);
  run.state().equity_curve.emplace();
  struct Step {
    const char* name;
    std::function<void(EmulatorRun&)> change;
  };
  const std::vector<Step> steps = {
      {"flat", [](EmulatorRun&) {}},
      {"entry filled", [](EmulatorRun& r) { enter(r.state(), "L", 2); }},
      {"holding", [](EmulatorRun&) {}},
      {"pyramided", [](EmulatorRun& r) { enter(r.state(), "L2", 1); }},
      {"half closed", [](EmulatorRun& r) { close_part(r.state(), std::nullopt, 0.5, 104); }},
      {"quantity merged from outside",
       [](EmulatorRun& r) {
         r.state().open_trades.front().qty += 1;
         r.emulator->resync_trading_view(*r.engine);
       }},
      {"all closed", [](EmulatorRun& r) { close_part(r.state(), std::nullopt, 1.0, 97); }},
      {"flat again", [](EmulatorRun&) {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(run);
    run.start_bar();
    const double close = 100 + static_cast<double>(run.bar);
    const std::int64_t time = EmulatorRun::candle(run.bar).time;
    ASSERT_TRUE(run.emulator->commit_bar_equity_stats(*run.engine, time, close));
    StrategyState fresh = run.state();
    fresh.equity_curve.emplace();
    commit_bar_equity_point(fresh, time, close);
    const EquityPoint got = run.state().equity_curve->back(), want = fresh.equity_curve->back();
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.equity), std::bit_cast<std::uint64_t>(want.equity));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got.position), std::bit_cast<std::uint64_t>(want.position));
    EXPECT_EQ(got.open_trade_count, want.open_trade_count);
    ++run.bar;
  }
}

// What the open pass leaves that the hook's shortcuts could get wrong.
std::string describe_pass(const StrategyState& s) {
  std::string out = "fills=" + std::to_string(s.fill_counter) + " open=" + std::to_string(s.open_trades.size()) +
                    " closed=" + std::to_string(s.closed_trades.size()) + " pending=" +
                    std::to_string(s.pending_orders.size()) + " close_pass=" + std::to_string(s.close_pass);
  for (double x : {s.path_point, s.risk_equity_peak, s.closed_equity_low, s.equity_peak, s.max_drawdown, s.max_runup})
    out += " " + std::to_string(x);
  for (const OpenTrade& t : s.open_trades) {
    out += " " + t.entry_id + "/" + std::to_string(t.qty);
    if (t.excursion)
      out += "/" + std::to_string(t.excursion->best_unit_profit) + "/" + std::to_string(t.excursion->worst_unit_profit);
  }
  return out;
}

TEST(StrategyEmulatorTest, OpenPassWithNothingPendingAgreesWithTheFullPass) {
  // Flat, with the trackers where the last close left them and with a closed profit they have not seen yet
  // (so that the close moves them and the view must take them in); holding without a margin call; holding
  // through a margin call on the bar's path (the one change of the trades such a pass makes); and the passes
  // the shortcuts leave to the full one: an order pending that does not fill, and a part of a bar (a
  // recalculation point).
  struct Case {
    const char* name;
    double qty;        // of the trade held into the bar, none when 0
    double closed_at;  // the price that trade was closed at before the bar, when not 0
    double low;
    bool pending;
    std::optional<std::pair<double, double>> segment;
    bool margin_call;
    bool trackers_move;
  };
  const Case cases[] = {
      {"flat", 0, 0, 99, false, std::nullopt, false, false},
      {"flat after a closed profit", 2, 110, 99, false, std::nullopt, false, true},
      {"holding", 1, 0, 99, false, std::nullopt, false, true},
      {"margin call", 150, 0, 50, false, std::nullopt, true, true},
      {"pending, not filled", 1, 0, 99, true, std::nullopt, false, true},
      {"flat, part of a bar", 0, 0, 99, false, std::pair<double, double>{1, 2}, false, false},
      {"holding, part of a bar", 1, 0, 99, false, std::pair<double, double>{1, 2}, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StrategyDeclaration declaration;
    declaration.initial_capital = 10000;
    declaration.margin_long = 50;
    declaration.margin_long_set = true;
    EmulatorRun run(declaration);
    run.start_bar();
    StrategyState& s = run.state();
    if (c.qty > 0) {
      enter(s, "L", c.qty);
      ASSERT_EQ(s.open_trades.size(), 1u);
    }
    if (c.closed_at > 0) {
      close_part(s, std::nullopt, 1.0, c.closed_at);
      ASSERT_TRUE(s.open_trades.empty());
    }
    run.emulator->resync_trading_view(*run.engine);
    ++run.bar;
    run.start_bar(c.low);
    if (c.pending) {
      StrategyOrder o;
      o.action = StrategyOrderAction::entry(TradeDirection::Long, "P", OrderQty::Default());
      o.id = "P";
      o.limit = 1;  // far below the bar
      s.pending_orders.push_back(o);
    }
    const std::uint64_t fills = s.fill_counter;
    const std::size_t closed = s.closed_trades.size();
    const std::vector<double> trackers = {s.equity_peak, s.max_drawdown, s.closed_equity_low, s.max_runup};
    StrategyState full = s;
    std::optional<PathSection> section;
    if (c.segment) section = PathSection{c.segment->first, c.segment->second};
    apply_pending_orders(full, EmulatorRun::candle(run.bar, c.low), true, section);
    run.open_pass(c.low, c.segment);
    EXPECT_EQ(describe_pass(s), describe_pass(full));
    EXPECT_EQ(s.fill_counter != fills, c.margin_call);
    EXPECT_EQ(s.closed_trades.size() != closed, c.margin_call);
    const std::vector<double> trackers_after = {s.equity_peak, s.max_drawdown, s.closed_equity_low, s.max_runup};
    EXPECT_EQ(trackers != trackers_after, c.trackers_move);
    expect_full_sync_view(run);
  }
}

TEST(StrategyEmulatorTest, FlatOpenPassFollowsEveryChangeOfItsInputs) {
  // Flat bars with nothing pending, each after one change of what the walk of a flat bar takes in (none at
  // all, trackers moved from outside the walk, a closed profit, the close-pass flag), against the full pass
  // on a copy of the state; the view must hold the trackers as a full sync leaves them.
  StrategyDeclaration declaration;
  declaration.initial_capital = 10000;
  EmulatorRun run(declaration);
  struct Step {
    const char* name;
    std::function<void(EmulatorRun&)> change;
  };
  const std::vector<Step> steps = {
      {"flat", [](EmulatorRun&) {}},
      {"flat, nothing changed", [](EmulatorRun&) {}},
      {"peak raised from outside", [](EmulatorRun& r) { r.state().equity_peak += 500; }},
      {"closed-equity low lowered from outside", [](EmulatorRun& r) { r.state().closed_equity_low -= 300; }},
      {"a closed profit",
       [](EmulatorRun& r) {
         enter(r.state(), "L", 2);
         close_part(r.state(), std::nullopt, 1.0, 110);
       }},
      {"a closed profit inside a close pass",
       [](EmulatorRun& r) {
         r.state().close_pass = true;
         enter(r.state(), "L", 2);
         close_part(r.state(), std::nullopt, 1.0, 130);
       }},
      {"the close pass over", [](EmulatorRun& r) { r.state().close_pass = false; }},
      {"flat again, nothing changed", [](EmulatorRun&) {}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change(run);
    run.start_bar();
    StrategyState& s = run.state();
    ASSERT_TRUE(s.open_trades.empty());
    StrategyState full = s;
    apply_pending_orders(full, EmulatorRun::candle(run.bar), true, std::nullopt);
    run.open_pass(99, std::nullopt);
    EXPECT_EQ(describe_pass(s), describe_pass(full));
    expect_full_sync_view(run);
    ++run.bar;
  }
}

}  // namespace
}  // namespace duru
