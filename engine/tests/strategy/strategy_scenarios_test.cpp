// Strategy scenarios: order statements, their refusals and messages, risk rules and forced closes, run as
// whole scripts over candles. Each row is one case; rows with fills join as the fill passes arrive.
#include <gtest/gtest.h>

#include "strategy/trade_bookkeeping.hpp"
#include "strategy_scenario.hpp"

// The rows name only the fields they set; every other field keeps its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace duru {
namespace {

using testing::ExpectedTrade;
using testing::flat_candles;
using testing::StrategyScenario;

// Runs short scripts as complete strategies and checks the orders, trades, messages and trace
// lines they leave behind. A body gets its version line and strategy declaration from a small
// wrapper, and helper functions supply candles, settings and a position that is already open when
// the first bar runs. Three tables split the cases: order statements that queue, replace, refuse
// or cancel; bad calls that end in an exact message; and risk rules that close positions or follow
// the trading day. An expectation a row leaves out is not checked, except that the run must
// succeed and close no trades.
std::string v5(const std::string& body) { return "//@version=5\nstrategy(\"s\")\n" + body; }
// Version 4 matters for the bool direction: strategy.entry("L", true) is queued as a long entry
// here, while the message table expects the same call to fail under version 5.
std::string v4(const std::string& body) { return "//@version=4\nstrategy(\"s\")\n" + body; }

// `count` flat hourly candles at 100 from `start` (ms).
std::vector<Candle> hourly_candles(std::int64_t start, int count) {
  std::vector<Candle> out;
  // The LL suffix makes the offset a 64-bit product. From 1704146400000 the fifth candle, i = 4,
  // is stamped 1704160800000.
  for (int i = 0; i < count; ++i) out.push_back(Candle{start + i * 3600000LL, 100, 100, 100, 100, 0});
  return out;
}

StrategyDeclaration with_pyramiding(std::uint64_t n) {
  StrategyDeclaration d;
  d.pyramiding = n;
  return d;
}

StrategyDeclaration capital(double c) {
  StrategyDeclaration d;
  d.initial_capital = c;
  return d;
}

// An open trade of `qty` at `price` opened before the first bar, with its fill event.
std::function<void(StrategyState&)> holding(TradeDirection d, double qty, double price, std::string id = "L") {
  // Captures by copy, because the returned function is called by the runner long after the
  // arguments of holding are gone; captured references would dangle.
  return [=](StrategyState& s) {
    // Script bars count from 0, so -1 lies before the run. It is stored before the bookkeeping
    // calls below receive the state.
    s.bar_index = -1;
    // One fill is counted as done, in step with the 1 that both calls below are given.
    s.fill_counter = 1;
    open_new_trade(s, price, id, d, qty, 1, 0, std::nullopt);
    // The position is recorded twice, as an open trade and as a fill event, and both need the same
    // id, direction and quantity.
    record_fill_event(s, id, d, qty, 1);
  };
}

constexpr auto kLong = TradeDirection::Long;

// The trace switches depend on the variable being present, not on its text: an empty value still
// gives the ENTRY_QUEUE line, and without the variable stderr stays empty. Sequence numbers belong
// to the pending entry: A takes 1 and L takes 2, and when a second L with qty 2 replaces the first
// it keeps 2 instead of taking 3. A strategy.order that replaces an entry of the same id shows no
// sequence at all. Cancelling X removes both the entry and the exit of that id and leaves Y with
// its 2.
TEST(StrategyScenarioTest, OrderStatements) {
  // With a contract step of 1, 50 percent of three contracts is 1.5 and becomes 1, while 150
  // percent is held to 3. A cap of 3 with 2 already held cuts an entry for 5 down to 1. At a close
  // of 100 a long stop of 99 is already reached, so only the limit of 98 stays on the order. With
  // one long open, pyramiding 0 and 1 both refuse another and 2 accepts it. When L is queued on
  // bar 1 under pyramiding 0, S0 from bar 0 goes but S1 stays, and the numbers 2 and 3 show that
  // S0 had used 1.
  const StrategyScenario rows[] = {
      {.name = "entry trace with an empty switch",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, qty=5)"),
       .candles = flat_candles({100}),
       .log_entry = "",
       .pending = "Entry L Long Fixed(5.0) seq=1",
       .stderr_text = "ENTRY_QUEUE bar=0 id=L dir=L stop=None limit=None size=Fixed(5.0)\n"},
      {.name = "the switch holds for the whole run",
       .script = v5("if bar_index == 1\n    strategy.entry(\"L\", strategy.long, qty=5)"),
       .candles = flat_candles({100, 100}),
       .log_entry = "1",
       .pending = "Entry L Long Fixed(5.0) seq=1",
       .stderr_text = "ENTRY_QUEUE bar=1 id=L dir=L stop=None limit=None size=Fixed(5.0)\n"},
      {.name = "no trace without the switch",
       .script = v5("strategy.entry(\"L\", strategy.long, qty=5)"),
       .candles = flat_candles({100}),
       .stderr_text = ""},
      {.name = "close_all without parentheses",
       .script = v5("strategy.close_all"),
       .candles = flat_candles({100}),
       .pending = "CloseAll"},
      {.name = "cancel_all without parentheses empties the list",
       .script = v5("strategy.entry(\"L\", strategy.long)\nstrategy.cancel_all"),
       .candles = flat_candles({100}),
       .pending = ""},
      {.name = "a version 4 bool direction",
       .script = v4("strategy.entry(\"L\", true)\nstrategy.entry(\"S\", false)"),
       .candles = flat_candles({100}),
       .pending = "Entry L Long Default seq=1; Entry S Short Default seq=2"},
      {.name = "the same id replaces the pending entry and keeps its sequence",
       .script = v5("strategy.entry(\"A\", strategy.long)\nstrategy.entry(\"L\", strategy.long)\n"
                    "strategy.entry(\"L\", strategy.long, qty=2)"),
       .candles = flat_candles({100}),
       .pending = "Entry A Long Default seq=1; Entry L Long Fixed(2.0) seq=2"},
      {.name = "strategy.order with the same id replaces a pending entry",
       .script = v5("strategy.entry(\"L\", strategy.long)\nstrategy.order(\"L\", strategy.short, 3)"),
       .candles = flat_candles({100}),
       .pending = "Order L Short Fixed(3.0)"},
      {.name = "pyramiding 1 refuses a second long entry",
       .script = v5("strategy.entry(\"L2\", strategy.long)"),
       .candles = flat_candles({100}),
       .settings = with_pyramiding(1),
       .seed = holding(kLong, 1, 100),
       .pending = ""},
      {.name = "pyramiding 0 refuses a second long entry",
       .script = v5("strategy.entry(\"L2\", strategy.long)"),
       .candles = flat_candles({100}),
       .settings = with_pyramiding(0),
       .seed = holding(kLong, 1, 100),
       .pending = ""},
      {.name = "pyramiding 2 accepts it",
       .script = v5("strategy.entry(\"L2\", strategy.long)"),
       .candles = flat_candles({100}),
       .settings = with_pyramiding(2),
       .seed = holding(kLong, 1, 100),
       .pending = "Entry L2 Long Default seq=1"},
      {.name = "pyramiding 0 drops the pending short entries of earlier bars only",
       .script = v5("if bar_index == 0\n    strategy.entry(\"S0\", strategy.short, stop=50)\n"
                    "if bar_index == 1\n    strategy.entry(\"S1\", strategy.short, stop=90)\n"
                    "    strategy.entry(\"L\", strategy.long)"),
       .candles = flat_candles({100, 100}),
       .settings = with_pyramiding(0),
       .pending = "Entry S1 Short Default stop=90.0 seq=2; Entry L Long Default seq=3"},
      {.name = "a stop-limit entry whose stop is reached at the close waits as a limit order",
       .script = v5("strategy.entry(\"L\", strategy.long, stop=99, limit=98)"),
       .candles = flat_candles({100}),
       .pending = "Entry L Long Default limit=98.0 seq=1"},
      {.name = "trail_points with stop=na trails",
       .script = v5("strategy.exit(\"X\", trail_points=50, stop=na)"),
       .candles = flat_candles({100}),
       .pending = "Exit X trail_points=50.0"},
      {.name = "an exit whose prices are both na queues nothing",
       .script = v5("strategy.exit(\"X\", stop=na, limit=na)"),
       .candles = flat_candles({100}),
       .pending = ""},
      {.name = "a FIFO exit of an entry that is neither open nor issued on this bar queues nothing",
       .script = v5("strategy.exit(\"X\", \"L\", stop=90)"),
       .candles = flat_candles({100}),
       .pending = ""},
      {.name = "issued on the bar of its entry it is queued",
       .script = v5("strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop=90)"),
       .candles = flat_candles({100}),
       .pending = "Entry L Long Default seq=1; Exit X from=L stop=90.0"},
      {.name = "exit trace",
       .script = v5("strategy.entry(\"L\", strategy.long)\nstrategy.exit(\"X\", \"L\", stop=90)"),
       .candles = flat_candles({100}),
       .log_exit = "1",
       .stderr_text = "APPLY_PENDING_ORDERS bar=0 pending_before=0 process_oc=false\n"
                      "EXIT_QUEUE id=X from_entry=Some(\"L\") stop=Some(90.0) limit=None order_time=1704067200000 "
                      "created_at=1704067200000 filled_ids={}\n"},
      {.name = "an exit whose id already filled for the position is skipped",
       .script = v5("strategy.exit(\"X\", stop=90)"),
       .candles = flat_candles({100}),
       .seed = [](StrategyState& s) {
         // The position is seeded first, by calling the function that holding returns on the same
         // state.
         holding(kLong, 1, 100)(s);
         // Marks exit X as already filled before the first bar. The statement in the script then
         // queues nothing, and the trace shows EXIT_SKIP where an accepted exit would show
         // EXIT_QUEUE.
         s.filled_exit_ids["X"] = std::nullopt;
       },
       .log_exit = "",
       .pending = "",
       .stderr_text = "APPLY_PENDING_ORDERS bar=0 pending_before=0 process_oc=false\n"
                      "EXIT_SKIP id=X (already filled)\n"},
      {.name = "strategy.cancel removes the orders of its id of every kind",
       .script = v5("strategy.entry(\"X\", strategy.long)\nstrategy.entry(\"Y\", strategy.long)\n"
                    "strategy.exit(\"X\", stop=90)\nstrategy.cancel(\"X\")"),
       .candles = flat_candles({100}),
       .pending = "Entry Y Long Default seq=2"},
      {.name = "a FIFO close with qty_percent 50 of three contracts takes one",
       .script = v5("strategy.close(\"L\", qty_percent=50)"),
       .candles = flat_candles({100}),
       .mincontract = 1,
       .seed = holding(kLong, 3, 100),
       .pending = "Close L qty=1.0"},
      {.name = "qty_percent 150 takes all three",
       .script = v5("strategy.close(\"L\", qty_percent=150)"),
       .candles = flat_candles({100}),
       .mincontract = 1,
       .seed = holding(kLong, 3, 100),
       .pending = "Close L qty=3.0"},
      {.name = "a close is replaced by the next run of its call",
       .script = v5("for i = 0 to 1\n    strategy.close(\"L\", \"c\")"),
       .candles = flat_candles({100}),
       .seed = holding(kLong, 3, 100),
       .pending = "Close L qty=3.0 comment=c"},
      {.name = "the position size when flat is negative zero",
       .script = v5("p = strategy.position_size"),
       .candles = flat_candles({100}),
       .values = {"p=-0.0"}},
      {.name = "the position size cap leaves room for one",
       .script = v5("strategy.risk.max_position_size(3)\nstrategy.entry(\"L2\", strategy.long, qty=5)"),
       .candles = flat_candles({100}),
       .settings = with_pyramiding(2),
       .mincontract = 1,
       .seed = holding(kLong, 2, 100),
       .pending = "Entry L2 Long Fixed(1.0) seq=1"},
  };
  // Each row builds its own engine and emulator, so no orders or trades carry over, and a row that
  // fails does not keep the later ones from running.
  for (const StrategyScenario& row : rows) testing::run_strategy_scenario(row);
}

// An error may come from compiling or from running the bar; the runner compares both with the same
// field, so a row does not say at which stage its message arises. The whole text has to match,
// including the name of the function at its start.
TEST(StrategyScenarioTest, OrderStatementMessages) {
  struct Case {
    std::string body;
    std::string message;
  };
  // A missing argument and one of the wrong type have separate messages. Some rows pair with a
  // case in the order statement table: trail_points alone is refused here, but is queued there
  // once stop=na is also written, and a bare strategy.entry or strategy.exit is an error, while a
  // bare strategy.close_all or strategy.cancel_all runs. For max_position_size, na gets the same
  // message as -1.
  const Case cases[] = {
      {"strategy.entry(direction=strategy.long)", "strategy.entry is missing the order id"},
      {"strategy.entry(\"L\")", "strategy.entry is missing the direction"},
      {"strategy.entry(1, strategy.long)", "strategy.entry order id must be a string"},
      {"strategy.entry(\"L\", true)", "strategy.entry direction must be strategy.long or strategy.short"},
      {"strategy.order(direction=strategy.long)", "strategy.order is missing the order id"},
      {"strategy.order(\"L\")", "strategy.order is missing the direction"},
      {"strategy.order(1, strategy.long)", "strategy.order id must be a string"},
      {"strategy.order(\"L\", 1)", "strategy.order direction must be strategy.long or strategy.short"},
      {"strategy.exit(stop=1)", "strategy.exit is missing the exit id"},
      {"strategy.exit(1, stop=1)", "strategy.exit id must be a string"},
      {"strategy.exit(\"X\", 1, stop=1)", "strategy.exit from_entry must be a string"},
      {"strategy.exit(\"X\", trail_points=50)", "strategy.exit requires profit, limit, loss, stop, or a trail_offset pair"},
      {"strategy.close(id=\"L\")", "strategy.close is missing the entry id"},
      {"strategy.close(1)", "strategy.close id must be a string"},
      {"strategy.close(\"L\", 1)", "strategy.close comment must be a string"},
      {"strategy.close_all(1)", "strategy.close_all comment must be a string"},
      {"strategy.cancel()", "strategy.cancel is missing the order id"},
      {"strategy.cancel(1)", "strategy.cancel id must be a string"},
      {"strategy.exit", "strategy.exit must be a call expression"},
      {"strategy.entry", "strategy.entry must be a call expression"},
      {"strategy.entry(\"L\", strategy.long, comment=1)", "expected named string argument 'comment'"},
      {"strategy.entry(\"L\", strategy.long, oca_name=na)", "expected named string argument 'oca_name'"},
      {"strategy.exit(\"X\", stop=1, comment_loss=1)", "expected named string argument 'comment_loss'"},
      {"strategy.risk.allow_entry_in()", "strategy.risk.allow_entry_in is missing value"},
      {"strategy.risk.allow_entry_in(1)", "strategy.risk.allow_entry_in requires strategy.direction.all, long or short"},
      {"strategy.risk.max_position_size()", "strategy.risk.max_position_size is missing contracts"},
      {"strategy.risk.max_position_size(-1)", "strategy.risk.max_position_size requires a nonnegative finite quantity"},
      {"strategy.risk.max_position_size(na)", "strategy.risk.max_position_size requires a nonnegative finite quantity"},
      {"strategy.risk.max_intraday_filled_orders()", "strategy.risk.max_intraday_filled_orders is missing count"},
      {"strategy.risk.max_intraday_filled_orders(2.5)",
       "strategy.risk.max_intraday_filled_orders count must be a nonnegative integer"},
  };
  for (const Case& c : cases) {
    StrategyScenario row;
    // The body doubles as the trace name, so a failure shows the statement that caused it.
    row.name = c.body;
    row.script = v5(c.body);
    // One bar is enough, because each body stands at the top level and runs on bar 0. An empty
    // list would run no bar, and an error raised while running would not appear.
    row.candles = flat_candles({100});
    row.error = c.message;
    testing::run_strategy_scenario(row);
  }
}

// The drawdown rows hold 1000 contracts bought at 100 with a capital of 100000. At 90 the loss is
// 1000 * 10 = 10000, equity is 90000 and the 10 percent limit is met exactly, so the position
// closes with a profit of -10000. At 90.001 the loss is 9999, equity is 90001 and the trade stays
// open. The second candle, at 95, shows that L2 is still refused after the position is gone. With
// the rule off, even a fall to 10 closes nothing.
TEST(StrategyScenarioTest, RiskRulesAndForcedCloses) {
  // A limit of 0 filled orders closes the seeded position at the close of 101, so two contracts
  // earn 2 * (101 - 100) = 2. The exit id tells which rule acted: the drawdown rule leaves
  // strategy.risk, the order count a full sentence. The daily row uses hourly candles on the
  // default timeframe D, so its order day is the second candle's own time, 1704146400000 + 3600000
  // = 1704150000000, and is not cut to midnight. Initializers must follow the order in which
  // StrategyScenario declares its fields, or the row does not compile.
  const StrategyScenario rows[] = {
      {.name = "max drawdown 10 percent reached at 90000 closes everything and stops entries",
       .script = v5("strategy.risk.max_drawdown(10, strategy.percent_of_equity)\n"
                    "strategy.entry(\"L2\", strategy.long)"),
       .candles = flat_candles({90, 95}),
       .settings = capital(100000),
       .seed = holding(kLong, 1000, 100),
       .trades = {ExpectedTrade{"L", "strategy.risk", 1000, 90, -10000, std::nullopt}},
       .pending = "",
       .open = ""},
      {.name = "at 90001 nothing happens",
       .script = v5("strategy.risk.max_drawdown(10, strategy.percent_of_equity)"),
       .candles = flat_candles({90.001}),
       .settings = capital(100000),
       .seed = holding(kLong, 1000, 100),
       .open = "L:1000.0"},
      {.name = "max drawdown 0, negative or na turns the rule off",
       .script = v5("strategy.risk.max_drawdown(0)\nstrategy.risk.max_drawdown(-5)\nstrategy.risk.max_drawdown(na)"),
       .candles = flat_candles({10}),
       .settings = capital(100000),
       .seed = holding(kLong, 1000, 100),
       .open = "L:1000.0"},
      {.name = "max intraday filled orders 0 closes at the mark price and blocks entries",
       .script = v5("strategy.risk.max_intraday_filled_orders(0)\nstrategy.entry(\"L2\", strategy.long)"),
       .candles = flat_candles({101}),
       .seed = holding(kLong, 2, 100),
       .trades = {ExpectedTrade{"L", "Close Position (Max number of filled orders in one day)", 2, 101, 2,
                                std::nullopt}},
       .pending = ""},
      {.name = "on an intraday chart the order day and the loss day follow the UTC day across midnight",
       .script = v5("strategy.risk.max_intraday_filled_orders(5)"),
       .candles = hourly_candles(1704146400000, 5),  // 2024-01-01T22:00Z to 2024-01-02T02:00Z
       .timeframe = "60",
       .check_state =
           [](const StrategyState& state) {
             // The last bar is stamped 1704160800000, which is 02:00 UTC; the start of its day
             // lies 7200000 ms earlier. A day kept from the first bar would still read
             // 1704067200000.
             EXPECT_EQ(state.filled_orders_day, 1704153600000);  // 2024-01-02T00:00Z
             // The loss day moves on as well, although the script sets only the filled orders
             // rule.
             EXPECT_EQ(state.loss_day, 1704153600000);
           }},
      {.name = "on a daily chart every bar is its own order day",
       .script = v5("strategy.risk.max_intraday_filled_orders(5)"),
       .candles = hourly_candles(1704146400000, 2),
       .check_state = [](const StrategyState& state) { EXPECT_EQ(state.filled_orders_day, 1704150000000); }},
      {.name = "allow_entry_in long: entries are still queued (the fill refuses them)",
       .script = v5("strategy.risk.allow_entry_in(strategy.direction.long)\nstrategy.entry(\"S\", strategy.short)"),
       .candles = flat_candles({100}),
       .pending = "Entry S Short Default seq=1"},
  };
  for (const StrategyScenario& row : rows) testing::run_strategy_scenario(row);
}

}  // namespace
}  // namespace duru
