// Strategy scenarios with fills: the open pass at the next bar's open and along the bar's path, the close
// pass, commissions and excursions of the resulting trades, one-cancels-all groups and the pass traces.
#include <gtest/gtest.h>

#include "strategy_scenario.hpp"

// The rows name only the fields they set; every other field keeps its default.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace duru {
namespace {

using testing::daily_candles;
using testing::ExpectedTrade;
using testing::flat_candles;
using testing::StrategyScenario;

// The header takes two lines, so a row's body starts on the script's third line. The strategy call
// gives only a title; a row that needs other settings passes them through its settings field.
std::string v5(const std::string& body) { return "//@version=5\nstrategy(\"s\")\n" + body; }

// Takes a plain function pointer, so the lambdas in the rows cannot capture anything; each starts
// from a default declaration and changes only what its row is about.
StrategyDeclaration declaration(void (*change)(StrategyDeclaration&)) {
  StrategyDeclaration d;
  change(d);
  return d;
}

// Unless a row says otherwise, a script runs at a bar's close and its market orders fill at the
// next bar's open. The candles therefore need at least one bar after the signal for a fill to
// show.
TEST(StrategyFillsTest, TradesOfTheOpenPass) {
  // In the first row the entry queued on bar 0 fills at 102 and the close queued on bar 1 fills at
  // 106. The fees are 0.102 + 0.106 = 0.208, which leaves 4 - 0.208 = 3.792. Excursions carry the
  // entry fee alone: the best is 106 - 102 - 0.102 = 3.898, because the trade ends at the last
  // bar's open and never sees its high of 107, and the worst is 102 - 101 + 0.102 = 1.102.
  const StrategyScenario rows[] = {
      {.name = "percent commission: entry and close fill at the next opens",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n"
                    "if bar_index == 1\n    strategy.close(\"L\")\n"
                    "cm = math.round(strategy.closedtrades.commission(0) * 1e9) / 1e9\nru = strategy.closedtrades.max_runup(0)\n"
                    "dd = strategy.closedtrades.max_drawdown(0)\nnp = strategy.netprofit\n"
                    "eb = strategy.closedtrades.entry_bar_index(0)\nxb = strategy.closedtrades.exit_bar_index(0)\n"
                    "ep = strategy.closedtrades.entry_price(0)"),
       .candles = daily_candles({{100, 101, 99, 100}, {102, 105, 101, 104}, {106, 107, 103, 105}}),
       .settings = declaration([](StrategyDeclaration& d) { d.commission_value = 0.1; }),
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "Close entry(s) order L", 1, 106, 3.792, std::nullopt}},
       .pending = "",
       .values = {"cm=0.208", "ru=3.898", "dd=1.102", "np=3.792", "eb=1.0", "xb=2.0", "ep=102.0"},
       .open = ""},
      {.name = "cash per order: a netting order closes three and opens a short of two",
       .script = v5("if bar_index == 0\n    strategy.order(\"B\", strategy.long, 3)\n"
                    "if bar_index == 1\n    strategy.order(\"S\", strategy.short, 5)\n"
                    "np = strategy.netprofit\nps = strategy.position_size\n"
                    "oc = strategy.opentrades.commission(0)\ncm = strategy.closedtrades.commission(0)\n"
                    "op = strategy.opentrades.entry_price(0)"),
       .candles = flat_candles({100, 100, 110}),
       .settings = declaration([](StrategyDeclaration& d) {
         d.commission_type = CommissionType::CashPerOrder;
         // The fee is charged once per order and shared by quantity. The sell of 5 puts 6 * 3/5 =
         // 3.6 on the closed part and 2.4 on the new short. The closed trade carries 6 + 3.6 = 9.6
         // and makes 30 - 9.6 = 20.4; net profit is 18 because the open short's 2.4 is already
         // taken off.
         d.commission_value = 6;
       }),
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"B", "S", 3, 110, 20.4, std::nullopt}},
       .values = {"np=18.0", "ps=-2.0", "oc=2.4", "cm=9.6", "op=110.0"},
       .open = "S:2.0"},
      {.name = "cash sizing is fixed at queueing with the signal bar's close",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)"),
       .candles = daily_candles({{250, 250, 250, 250}, {260, 260, 260, 260}}),
       .settings = declaration([](StrategyDeclaration& d) {
         d.default_qty_type = QuantityType::Cash;
         // 1000 / 250 gives 4 units at the signal bar's close. Sizing at the fill price of 260
         // would give fewer than 4, so the expected quantity tells the two apart.
         d.default_qty_value = 1000;
       }),
       .mintick = 0.01,
       .mincontract = 1,
       .open = "L:4.0"},
      {.name = "a buy stop inside the bar fills at its stop",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, stop=105)\n"
                    "ep = strategy.opentrades.entry_price(0)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 110, 95, 108}}),
       .mintick = 0.01,
       .mincontract = 1,
       .values = {"ep=105.0"},
       .open = "L:1.0"},
      {.name = "a buy stop below a gap fills at the open",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, stop=105)\n"
                    "ep = strategy.opentrades.entry_price(0)"),
       .candles = daily_candles({{100, 100, 100, 100}, {107, 110, 106, 108}}),
       .mintick = 0.01,
       .mincontract = 1,
       .values = {"ep=107.0"},
       .open = "L:1.0"},
      {.name = "a buy stop above the bar stays pending",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, stop=115)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 110, 95, 108}}),
       .mintick = 0.01,
       .pending = "Entry L Long Default stop=115.0 seq=1",
       .open = ""},
      {.name = "one-cancels-all cancel: only the member reached first on the path fills",
       .script = v5("if bar_index == 0\n"
                    "    strategy.order(\"A\", strategy.long, 1, stop=106, oca_name=\"g\", oca_type=strategy.oca.cancel)\n"
                    "    strategy.order(\"B\", strategy.long, 1, limit=97, oca_name=\"g\", oca_type=strategy.oca.cancel)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 110, 95, 108}}),
       .mintick = 0.01,
       .mincontract = 1,
       .pending = "",
       .open = "B:1.0"},
      {.name = "one-cancels-all reduce: 3 of 5 filled leaves 2",
       .script = v5("if bar_index == 0\n"
                    "    strategy.order(\"A\", strategy.long, 3, stop=103, oca_name=\"g\", oca_type=strategy.oca.reduce)\n"
                    "    strategy.order(\"B\", strategy.long, 5, stop=120, oca_name=\"g\", oca_type=strategy.oca.reduce)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 110, 95, 108}}),
       .mintick = 0.01,
       .mincontract = 1,
       .pending = "Order B Long Fixed(2.0) stop=120.0",
       .open = "A:3.0"},
      {.name = "a stop-loss exit fills at its stop on the way down",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n"
                    "strategy.exit(\"X\", \"L\", stop=97)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 101, 99, 100}, {99, 104, 95, 96}}),
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "X", 1, 97, -3, "X"}},
       .pending = "",
       .open = ""},
  };
  // The path rows depend on which corner comes first: the one nearer the open. For open 100, high
  // 110, low 95 the low is nearer, so the limit at 97 fills before the stop at 106 and cancels it.
  // In the reduce row the stop at 103 fills 3 and the other order drops from 5 to 2, still pending
  // since 120 lies above the high. The stop-loss bar opens at 99, goes down first and fills at 97,
  // a loss of 3 from the entry at 100.
  for (const StrategyScenario& row : rows) testing::run_strategy_scenario(row);
}

TEST(StrategyFillsTest, OrdersOnTheClose) {
  // In the first row the close pass fills the entry on the bar that queued it, at 100.5 instead of
  // the next open of 102. The second row leaves process_orders_on_close off, so only the immediate
  // close runs at bar 1's close: 103 - 101 = 2. M was queued in the same calculation but stays
  // pending, as no later bar opens.
  const StrategyScenario rows[] = {
      {.name = "orders processed on close: an entry fills at its own bar's close",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n"
                    "eb = strategy.opentrades.entry_bar_index(0)\nep = strategy.opentrades.entry_price(0)"),
       .candles = daily_candles({{100, 101, 99, 100.5}, {102, 103, 101, 102}}),
       .settings = declaration([](StrategyDeclaration& d) { d.process_orders_on_close = true; }),
       .mintick = 0.01,
       .mincontract = 1,
       .values = {"eb=0.0", "ep=100.5"},
       .open = "L:1.0"},
      {.name = "close immediately closes at the same bar's close while a new entry waits for the open",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n"
                    "if bar_index == 1\n    strategy.close(\"L\", immediately=true)\n"
                    "    strategy.order(\"M\", strategy.long, 1)"),
       .candles = daily_candles({{100, 100, 100, 100}, {101, 104, 100, 103}}),
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "Close entry(s) order L", 1, 103, 2, std::nullopt}},
       .pending = "Order M Long Fixed(1.0)",
       .open = ""},
  };
  for (const StrategyScenario& row : rows) testing::run_strategy_scenario(row);
}

TEST(StrategyFillsTest, PassTraces) {
  // The stop at 105 is above every high here, so the entry never fills and stays listed through
  // both bars. That gives the traces an order to show in each pass, next to a close_all that has
  // no trade to close.
  StrategyScenario row{
      .name = "open, deferral and close traces",
      .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, stop=105)\n"
                   "if bar_index == 1\n    strategy.close_all(comment=\"a\\\"b\")"),
      .candles = daily_candles({{100, 100, 100, 100}, {100, 101, 99, 100}}),
      .settings = declaration([](StrategyDeclaration& d) { d.process_orders_on_close = true; }),
      .mintick = 0.01,
      .log_exit = "",
  };
  // Each bar writes its open pass before its close pass. Bar 1 takes two orders on the close, the
  // waiting entry and the close_all; the close_all is used up although nothing is open, so one
  // remains. created_at keeps the time of bar 0, where the entry was queued, and the entry is
  // action 0.
  row.stderr_text =
      "APPLY_PENDING_ORDERS bar=0 pending_before=0 process_oc=true\n"
      "APPLY_ORDERS_ON_CLOSE bar=0 pending_before_take=1\n"
      "APPLY_ORDERS_ON_CLOSE_DONE bar=0 remaining=1\n"
      "  REMAIN id=Some(\"L\") action=Discriminant(0)\n"
      "APPLY_PENDING_ORDERS bar=1 pending_before=1 process_oc=true\n"
      "  PENDING id=Some(\"L\") action=Discriminant(0) stop=Some(105.0) limit=None created_at=1704067200000\n"
      "APPLY_ORDERS_ON_CLOSE bar=1 pending_before_take=2\n"
      "APPLY_ORDERS_ON_CLOSE_DONE bar=1 remaining=1\n"
      "  REMAIN id=Some(\"L\") action=Discriminant(0)\n";
  testing::run_strategy_scenario(row);

  // Both passes still trace a bar with nothing pending, with and without an open trade.
  StrategyScenario idle{
      .name = "traces of bars with nothing pending",
      .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long)"),
      .candles = daily_candles({{100, 100, 100, 100}, {100, 101, 99, 100}}),
      .settings = declaration([](StrategyDeclaration& d) { d.process_orders_on_close = true; }),
      .mintick = 0.01,
      .mincontract = 1,
      .log_exit = "",
      .open = "L:1.0",
  };
  // The entry is taken and filled at bar 0's close, so none remains and no REMAIN line follows.
  // Bar 1 holds the trade with nothing pending, yet the headers of both passes must still appear,
  // with zero counts.
  idle.stderr_text =
      "APPLY_PENDING_ORDERS bar=0 pending_before=0 process_oc=true\n"
      "APPLY_ORDERS_ON_CLOSE bar=0 pending_before_take=1\n"
      "APPLY_ORDERS_ON_CLOSE_DONE bar=0 remaining=0\n"
      "APPLY_PENDING_ORDERS bar=1 pending_before=0 process_oc=true\n"
      "APPLY_ORDERS_ON_CLOSE bar=1 pending_before_take=0\n"
      "APPLY_ORDERS_ON_CLOSE_DONE bar=1 remaining=0\n";
  testing::run_strategy_scenario(idle);
}

TEST(StrategyFillsTest, MarginCallsAndRecalculationOnFills) {
  StrategyDeclaration margined;
  margined.initial_capital = 1000;
  // The margin is in percent. At the low of 94 the 100 units have lost 600, so equity is 400
  // against a required 9400 * 5% = 470. The shortfall of 70 at 4.7 a unit is 14.89 units, cut to
  // 14 before it is multiplied by four: 56 units go at a loss of 6 each, -336, and 44 stay. At 100
  // the equity of 1000 covers the required 500, so the earlier bars cause no call.
  margined.margin_long = 5;
  StrategyDeclaration on_fills;
  on_fills.calc_on_order_fills = true;
  // The exit can only be placed once a calculation sees the position, so the bar it fills on shows
  // when the script ran after the entry's fill.
  const std::string exit_after_fill = v5(
      "if bar_index == 0\n    strategy.entry(\"L\", strategy.long)\n"
      "if strategy.position_size > 0\n    strategy.exit(\"X\", \"L\", limit=strategy.position_avg_price + 5)\n"
      "xb = strategy.closedtrades.exit_bar_index(0)");
  // The entry fills at bar 1's open of 100, which puts the limit at 105. Bar 1 reaches it with a
  // high of 106, and bar 2 opens exactly there, so both rows end with the same price and profit
  // and only the exit bar index, 1 or 2, separates them.
  const auto bars = daily_candles({{100, 100, 100, 100}, {100, 106, 99, 105}, {105, 105, 105, 105}});
  const StrategyScenario rows[] = {
      {.name = "a margin call at the low corner liquidates four times the shortfall",
       .script = v5("if bar_index == 0\n    strategy.entry(\"L\", strategy.long, 100)"),
       .candles = daily_candles({{100, 100, 100, 100}, {100, 100, 100, 100}, {100, 100, 100, 100}, {99, 99.5, 94, 96}}),
       .settings = margined,
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "Close position order", 56, 94, -336, "Margin call"}},
       .open = "L:44.0"},
      {.name = "recalculation on fills: the exit placed after the entry's fill fills on the same bar",
       .script = exit_after_fill,
       .candles = bars,
       .settings = on_fills,
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "X", 1, 105, 5, "X"}},
       .values = {"xb=1.0"},
       .open = ""},
      {.name = "without it the exit waits for the next bar",
       .script = exit_after_fill,
       .candles = bars,
       .mintick = 0.01,
       .mincontract = 1,
       .trades = {ExpectedTrade{"L", "X", 1, 105, 5, "X"}},
       .values = {"xb=2.0"},
       .open = ""},
  };
  for (const StrategyScenario& row : rows) testing::run_strategy_scenario(row);
}

}  // namespace
}  // namespace duru
