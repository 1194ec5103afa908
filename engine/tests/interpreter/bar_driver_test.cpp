// The bar driver: per-bar series and values, strategy bookkeeping, traces, profiling, chart constants and
// engine construction. Statements run through the evaluator's test double (plain assignments and
// expressions).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "interpreter/bar_commit.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/bar_trace.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "syntax/script_parser.hpp"
#include "support/number_text.hpp"
#include "values/value_text.hpp"
#include "eval_harness.hpp"

namespace duru {
namespace {

// Each test parses a short script, builds an engine over hand-made candles, then runs bars in
// ascending order and compares what was committed as debug text. The order matters, because
// histories, equity peaks and the trading day carry over in the engine from bar to bar. State that
// the one-line scripts can't produce, such as open trades, a live bridge or a profile clock, is
// written straight into the engine before a bar runs. The last two tests put a recorder in place
// of the strategy hooks and compare the order of the driver's steps instead of values.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t k2024 = 1704067200000;  // 2024-01-01T00:00:00Z, a Monday

// Members are destroyed in reverse order, so the engine goes first and the services it was created
// with outlive it. Keep `services` above `engine`.
struct ScriptRun {
  testing::TestServices services;
  std::unique_ptr<Engine> engine;

  // The indicator line is added here, so tests pass only the statements they care about. With no
  // timeframe given, the engine works one out from the candle times.
  explicit ScriptRun(const std::string& script, std::vector<Candle> candles, std::optional<std::string> timeframe = {},
               ChartBinding chart = {}, RunStrategySettings declaration = {}) {
    auto program = parse_script("indicator(\"t\")\n" + script);
    EXPECT_TRUE(program) << program.error().to_string();
    engine = create_engine(std::move(*program), declaration, std::move(candles), chart, timeframe, services);
    // Has to come before the first bar. Several tests read values such as timeframe.period without
    // running a bar at all.
    Status ready = init_chart_constants(*engine);
    EXPECT_TRUE(ready) << ready.error().to_string();
  }
  // Passes the index and time of the final candle as the end of the chart, whichever bar runs.
  // With three candles, bar 0 already sees last_bar_index 2.
  Status bar(std::size_t i, bool recalc = false) {
    const auto& c = engine->candles;
    return run_bar(*engine, i, c[i], engine->program.statements, static_cast<double>(c.size() - 1),
                   static_cast<double>(c.back().time), recalc);
  }
  void all_bars() {
    // A failed ASSERT returns from this function only: the later bars are skipped, but the calling
    // test goes on to its own checks.
    for (std::size_t i = 0; i < engine->candles.size(); ++i) ASSERT_TRUE(bar(i)) << "bar " << i;
  }
  // The committed value of a variable, as debug text.
  std::string var(const char* name) {
    const Value* v = engine->store.lookup_scoped_value(engine->names.intern(name));
    // "absent" means the store has no value under the name, which differs from a stored na,
    // printed as "Na".
    return v ? debug_text(*v) : "absent";
  }
  // Reads the table of builtin values and not the script's variables, so it also works for names
  // the script never mentions.
  std::string builtin(const char* name) {
    const Value* v = engine->store.builtin_values.find(engine->names.intern(name));
    return v ? debug_text(*v) : "absent";
  }
};

// A close c becomes a candle with open c, high c + 1, low c - 1 and volume 100, one day after the
// one before. High and low lie evenly around the close, so hlc3 equals it: (6 + 4 + 5) / 3 = 5.
std::vector<Candle> daily_candles(std::int64_t start, std::initializer_list<double> closes) {
  std::vector<Candle> out;
  for (double c : closes) {
    out.push_back(Candle{start, c, c + 1, c - 1, c, 100});
    start += kDay;
  }
  return out;
}

TEST(BarDriverTest, SeriesHistoryAndBarValues) {
  ScriptRun run("p = close[1]\nb = bar_index\nl = last_bar_index\nt = time_close\nh = hlc3", daily_candles(k2024, {5, 6, 7}),
          "D");
  ASSERT_TRUE(run.bar(0));
  EXPECT_EQ(run.var("p"), "Na");  // no earlier bar
  EXPECT_EQ(run.var("b"), "Number(0.0)");
  EXPECT_EQ(run.var("l"), "Number(2.0)");
  // A daily bar closes one day after it opens, so the expected time is that of the next candle.
  EXPECT_EQ(run.var("t"), "Number(" + format_number(static_cast<double>(k2024 + kDay)) + ")");
  EXPECT_EQ(run.var("h"), "Number(5.0)");
  ASSERT_TRUE(run.bar(1));
  EXPECT_EQ(run.var("p"), "Number(5.0)");
  ASSERT_TRUE(run.bar(2));
  EXPECT_EQ(run.var("p"), "Number(6.0)");
  EXPECT_EQ(run.var("b"), "Number(2.0)");
  // One entry for each of the three committed bars. The position size has its own history, which
  // grows too although the script never reads it.
  EXPECT_EQ(run.engine->store.series_history_of(kNameClose)->size(), 3u);
  EXPECT_EQ(run.engine->store.position_size_history.size(), 3u);
}

// The values the driver writes leave the variables table at the commit and stay readable as kept values and,
// for names that need history, as history entries; a script's own value under such a name, also one that is
// not a number, is committed in its place.
TEST(BarDriverTest, DriverValuesBetweenBars) {
  // The candles start at 01:00 UTC, so the driver's hour is 1. On the second bar the close of 7
  // passes the test and the script stores "late" as the hour. On the third the close of 6 does
  // not, so hour is 1 again while hour[1] reads "late".
  ScriptRun run("p = hour[1]\nb = bar_index[1]\nif close > 6\n    hour := \"late\"", daily_candles(k2024 + 3600000, {5, 7, 6}),
                "D");
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.bar(i));
    // The names are of different kinds on purpose: hour and bar_index are read with an offset,
    // close only plainly, and weekofyear not at all. All four must be gone from the variables
    // table after the commit.
    for (NameId n : {NameId{kNameClose}, NameId{kNameHour}, NameId{kNameBarIndex}, NameId{kNameWeekofyear}})
      EXPECT_EQ(find_variable_in_store(run.engine->store, n), nullptr) << i;
  }
  EXPECT_EQ(run.var("close"), "Number(6.0)");
  EXPECT_EQ(run.var("bar_index"), "Number(2.0)");
  EXPECT_EQ(run.var("hour"), "Number(1.0)");
  EXPECT_EQ(run.var("weekofyear"), "Number(1.0)");
  EXPECT_EQ(run.var("p"), "String(\"late\")");
  EXPECT_EQ(run.var("b"), "Number(1.0)");
  const HistoryList* hours = run.engine->store.series_history_of(kNameHour);
  ASSERT_NE(hours, nullptr);
  ASSERT_EQ(hours->size(), 3u);
  EXPECT_EQ(debug_text((*hours)[1]), "String(\"late\")");
  EXPECT_EQ(run.engine->store.series_history_of(kNameMinute), nullptr);  // never read through history
}

TEST(BarDriverTest, CalendarVariablesInUtc) {
  // A new UTC day on each of the first three bars; then bars later on the third day, up to just before the
  // next midnight, which keep its date and move the time of day.
  const std::int64_t last_day = 1735516800000;
  std::vector<Candle> candles;
  for (std::int64_t t : {std::int64_t{0}, std::int64_t{1609632000000}, last_day, last_day + 3723000,
                         last_day + 13 * 3600000 + 59 * 60000 + 7000, last_day + kDay - 1})
    candles.push_back(Candle{t, 1, 1, 1, 1, 0});
  ScriptRun run("d = dayofweek\nw = weekofyear\ny = year\nm = month\ndm = dayofmonth\nhr = hour\nmi = minute\n"
                "se = second",
                candles, "D");
  struct Expect {
    const char *d, *w, *y, *m, *dm;
  };
  // Days of the week count from Sunday as 1: 1970-01-01 was a Thursday, so 5. Weeks follow ISO
  // 8601 while the year stays the calendar year. Sunday 2021-01-03 therefore still falls in week
  // 53 with year 2021, and Monday 2024-12-30 is already in week 1 with year 2024.
  const Expect dates[] = {
      {"Number(5.0)", "Number(1.0)", "Number(1970.0)", "Number(1.0)", "Number(1.0)"},
      {"Number(1.0)", "Number(53.0)", "Number(2021.0)", "Number(1.0)", "Number(3.0)"},
      {"Number(2.0)", "Number(1.0)", "Number(2024.0)", "Number(12.0)", "Number(30.0)"},
  };
  // The fourth bar is 3723 seconds past midnight: 3600 + 120 + 3, or 01:02:03. The last is one
  // millisecond before midnight and must round down to 23:59:59, not up into the next day.
  const char* const times[][3] = {{"Number(0.0)", "Number(0.0)", "Number(0.0)"},
                                  {"Number(0.0)", "Number(0.0)", "Number(0.0)"},
                                  {"Number(0.0)", "Number(0.0)", "Number(0.0)"},
                                  {"Number(1.0)", "Number(2.0)", "Number(3.0)"},
                                  {"Number(13.0)", "Number(59.0)", "Number(7.0)"},
                                  {"Number(23.0)", "Number(59.0)", "Number(59.0)"}};
  for (std::size_t i = 0; i < candles.size(); ++i) {
    ASSERT_TRUE(run.bar(i));
    // Bars 2 to 5 all fall on the third date, so the index stops at 2.
    const Expect& date = dates[std::min<std::size_t>(i, 2)];
    EXPECT_EQ(run.var("d"), date.d) << i;
    EXPECT_EQ(run.var("w"), date.w) << i;
    EXPECT_EQ(run.var("y"), date.y) << i;
    EXPECT_EQ(run.var("m"), date.m) << i;
    EXPECT_EQ(run.var("dm"), date.dm) << i;
    EXPECT_EQ(run.var("hr"), times[i][0]) << i;
    EXPECT_EQ(run.var("mi"), times[i][1]) << i;
    EXPECT_EQ(run.var("se"), times[i][2]) << i;
  }
}

TEST(BarDriverTest, BarStates) {
  ScriptRun run("x = 1", daily_candles(k2024, {5, 6, 7}), "D");
  // All three candles are loaded history, so the last confirmed historical bar is simply the last
  // bar and one table serves both checks.
  const char* first[] = {"Bool(true)", "Bool(false)", "Bool(false)"};
  const char* last[] = {"Bool(false)", "Bool(false)", "Bool(true)"};
  for (std::size_t i = 0; i < 3; ++i) {
    ASSERT_TRUE(run.bar(i));
    EXPECT_EQ(run.builtin("barstate.isfirst"), first[i]) << i;
    EXPECT_EQ(run.builtin("barstate.islast"), last[i]) << i;
    EXPECT_EQ(run.builtin("barstate.islastconfirmedhistory"), last[i]) << i;
    EXPECT_EQ(run.builtin("barstate.ishistory"), "Bool(true)") << i;
    EXPECT_EQ(run.builtin("barstate.isconfirmed"), "Bool(true)") << i;
  }
  // A live engine: every live bar is its own last bar; the history flag decides the rest.
  ScriptRun live("x = 1", daily_candles(k2024, {5, 6}), "D");
  // The presence of the bridge is what makes the engine live; its history flag then tells replayed
  // bars from realtime ones.
  live.engine->live_bridge.emplace();
  live.engine->live_bridge->history = true;
  Engine& e = *live.engine;
  // Calls run_bar directly, because the helper would pass index 1 as the last bar for both
  // candles. Here each bar gives its own index and time as the end of the chart.
  ASSERT_TRUE(run_bar(e, 0, e.candles[0], e.program.statements, 0, static_cast<double>(e.candles[0].time), false));
  EXPECT_EQ(live.builtin("barstate.ishistory"), "Bool(true)");
  EXPECT_EQ(live.builtin("barstate.isrealtime"), "Bool(false)");
  EXPECT_EQ(live.builtin("barstate.islastconfirmedhistory"), "Bool(true)");
  // Only the flag changes between the two bars. The second is still the last bar, but no longer
  // the last confirmed historical one.
  e.live_bridge->history = false;
  ASSERT_TRUE(run_bar(e, 1, e.candles[1], e.program.statements, 1, static_cast<double>(e.candles[1].time), false));
  EXPECT_EQ(live.builtin("barstate.islast"), "Bool(true)");
  EXPECT_EQ(live.builtin("barstate.ishistory"), "Bool(false)");
  EXPECT_EQ(live.builtin("barstate.isrealtime"), "Bool(true)");
  EXPECT_EQ(live.builtin("barstate.islastconfirmedhistory"), "Bool(false)");
}

TEST(BarDriverTest, PositionValuesWithoutTrades) {
  std::vector<Candle> candles = {{k2024, 1, 1, 0, 0, 0}};
  ScriptRun run("x = 1", candles, "D");
  ASSERT_TRUE(run.bar(0));
  const Value* size = run.engine->store.builtin_values.find(run.engine->names.intern("strategy.position_size"));
  ASSERT_TRUE(size && size->is_number());
  EXPECT_TRUE(std::signbit(size->as_number()));  // an empty sum is -0.0
  // -0.0 compares equal to 0.0, so this check alone would not notice a lost sign; the signbit
  // check above does that.
  EXPECT_EQ(size->as_number(), 0.0);
  EXPECT_EQ(run.builtin("strategy.position_avg_price"), "Na");
  const Value* open_profit = run.engine->store.builtin_values.find(run.engine->names.intern("strategy.openprofit"));
  ASSERT_TRUE(open_profit && open_profit->is_number());
  EXPECT_FALSE(std::signbit(open_profit->as_number()));  // a close of 0 gives +0.0
  // The first 23 characters end right after the position size, where the sign of the zero has to
  // show in the printed text.
  EXPECT_EQ(bar_trace_line(*run.engine, 0, candles[0]).substr(0, 23), "BAR     0 spos=   -0.00");
}

TEST(BarDriverTest, EquityMarksOverOpenTrades) {
  RunStrategySettings declaration;
  declaration.initial_capital = 1000;
  ScriptRun run("x = 1", daily_candles(k2024, {12, 8}), "D", {}, declaration);
  HeldTrade trade;
  trade.entry_price = 10;
  trade.quantity = trade.initial_quantity = 2;
  // The script places no orders, so the trade is put in directly. It keeps the default direction,
  // which the expected size of +2 shows to be long.
  run.engine->trading.open_trades.push_back(trade);
  struct Expect {
    const char *equity, *openprofit, *drawdown, *runup;
  };
  // At a close of 12 the trade gains (12 - 10) * 2 = 4, so equity is 1004. At 8 it loses 4 and
  // equity is 996. The expected drawdown of 4 equals 1000 - 996, not the 8 between 1004 and 996.
  // The run-up keeps its 4, and the capital held is the entry value, 10 * 2 = 20, at either close.
  const Expect expected[] = {{"Number(1004.0)", "Number(4.0)", "Number(0.0)", "Number(4.0)"},
                             {"Number(996.0)", "Number(-4.0)", "Number(4.0)", "Number(4.0)"}};
  for (std::size_t i = 0; i < 2; ++i) {
    ASSERT_TRUE(run.bar(i));
    EXPECT_EQ(run.builtin("strategy.equity"), expected[i].equity) << i;
    EXPECT_EQ(run.builtin("strategy.openprofit"), expected[i].openprofit) << i;
    EXPECT_EQ(run.builtin("strategy.max_drawdown"), expected[i].drawdown) << i;
    EXPECT_EQ(run.builtin("strategy.max_runup"), expected[i].runup) << i;
    EXPECT_EQ(run.builtin("strategy.position_size"), "Number(2.0)") << i;
    EXPECT_EQ(run.builtin("strategy.position_avg_price"), "Number(10.0)") << i;
    EXPECT_EQ(run.builtin("strategy.opentrades.capital_held"), "Number(20.0)") << i;
    EXPECT_EQ(run.builtin("strategy.max_contracts_held_long"), "Number(2.0)") << i;
  }
  // The peak stays at the first bar's equity although the second bar ends at 996.
  EXPECT_EQ(run.engine->trading.marks.equity_peak, 1004.0);
}

// The position values follow the open trades as each bar starts, whichever way they changed since the bar
// before: the sizes signed by side, the average price over the unsigned quantity, and back to the empty sums.
TEST(BarDriverTest, PositionValuesFollowTheOpenTrades) {
  auto trade = [](TradeDirection d, double price, double quantity) {
    HeldTrade t;
    t.direction = d;
    t.entry_price = price;
    t.quantity = t.initial_quantity = quantity;
    return t;
  };
  const HeldTrade long_trade = trade(TradeDirection::Long, 10, 2);
  const HeldTrade short_trade = trade(TradeDirection::Short, 13, 1);
  const HeldTrade small_short = trade(TradeDirection::Short, 4, 0.5);
  // The most contracts held, overall and by side, only rise: a bar without open trades keeps them.
  struct Step {
    std::vector<HeldTrade> trades;
    const char *size, *avg, *opentrades, *held, *max_all, *max_long, *max_short;
  };
  // In the second step the size is 2 - 1 = 1, the capital held 10 * 2 + 13 * 1 = 33 and the
  // average 33 / 3 = 11. The overall maximum stays 2 there, so it is not the sum of both sides. In
  // the fourth step 13 * 1 + 4 * 0.5 = 15, and 15 / 1.5 = 10. Without trades the sums are -0.0 and
  // the average is na, as there is no quantity to divide by.
  const Step steps[] = {
      {{long_trade}, "Number(2.0)", "Number(10.0)", "Number(1.0)", "Number(20.0)", "Number(2.0)", "Number(2.0)",
       "Number(0.0)"},
      {{long_trade, short_trade}, "Number(1.0)", "Number(11.0)", "Number(2.0)", "Number(33.0)", "Number(2.0)",
       "Number(2.0)", "Number(1.0)"},
      {{}, "Number(-0.0)", "Na", "Number(0.0)", "Number(-0.0)", "Number(2.0)", "Number(2.0)", "Number(1.0)"},
      {{short_trade, small_short}, "Number(-1.5)", "Number(10.0)", "Number(2.0)", "Number(15.0)", "Number(2.0)",
       "Number(2.0)", "Number(1.5)"},
      {{small_short}, "Number(-0.5)", "Number(4.0)", "Number(1.0)", "Number(2.0)", "Number(2.0)", "Number(2.0)",
       "Number(1.5)"},
  };
  ScriptRun run("x = 1", daily_candles(k2024, {1, 2, 3, 4, 5}), "D");
  for (std::size_t i = 0; i < std::size(steps); ++i) {
    run.engine->trading.open_trades = steps[i].trades;
    ASSERT_TRUE(run.bar(i));
    EXPECT_EQ(run.builtin("strategy.position_size"), steps[i].size) << i;
    EXPECT_EQ(run.builtin("strategy.position_avg_price"), steps[i].avg) << i;
    EXPECT_EQ(run.builtin("strategy.opentrades"), steps[i].opentrades) << i;
    EXPECT_EQ(run.builtin("strategy.opentrades.capital_held"), steps[i].held) << i;
    EXPECT_EQ(run.builtin("strategy.max_contracts_held_all"), steps[i].max_all) << i;
    EXPECT_EQ(run.builtin("strategy.max_contracts_held_long"), steps[i].max_long) << i;
    EXPECT_EQ(run.builtin("strategy.max_contracts_held_short"), steps[i].max_short) << i;
  }
}

TEST(BarDriverTest, TradingDays) {
  // A 15-minute chart restarts the daily count at the first bar after UTC midnight; a daily chart every bar.
  std::vector<Candle> quarter;
  // Bars at 23:30, 23:45, 00:00 and 00:15 UTC, two on each side of midnight.
  for (std::int64_t t : {k2024 + kDay - 1800000, k2024 + kDay - 900000, k2024 + kDay, k2024 + kDay + 900000})
    quarter.push_back(Candle{t, 1, 1, 1, 1, 0});
  ScriptRun intraday("x = 1", quarter, "15");
  // The count is set to 5 before each bar, so a 0 afterwards means the bar restarted it and a 5
  // that it was left alone. The very first bar restarts it too, as no day has been seen yet.
  const std::uint64_t counts_after[] = {0, 5, 0, 5};
  for (std::size_t i = 0; i < 4; ++i) {
    intraday.engine->trading.daily_filled_orders = 5;
    ASSERT_TRUE(intraday.bar(i));
    EXPECT_EQ(intraday.engine->trading.daily_filled_orders, counts_after[i]) << i;
  }
  // Holds the midnight that began the current day, not the time of the last bar, which is 00:15.
  EXPECT_EQ(intraday.engine->trading.equity_day, k2024 + kDay);
  ScriptRun daily("x = 1", daily_candles(k2024, {1, 2}), "D");
  for (std::size_t i = 0; i < 2; ++i) {
    daily.engine->trading.daily_filled_orders = 5;
    ASSERT_TRUE(daily.bar(i));
    EXPECT_EQ(daily.engine->trading.daily_filled_orders, 0u) << i;
  }
}

TEST(BarDriverTest, TrueRange) {
  // On the second bar the candidates are 16 - 14 = 2, |16 - 11| = 5 and |14 - 11| = 3. The gap
  // above the previous close wins over the bar's own range.
  std::vector<Candle> candles = {{k2024, 10, 12, 9, 11, 0}, {k2024 + kDay, 15, 16, 14, 15, 0}};
  ScriptRun run("x = ta.tr", candles, "D");
  ASSERT_TRUE(run.bar(0));
  EXPECT_EQ(run.builtin("ta.tr"), "Number(3.0)");  // high - low without a previous close
  ASSERT_TRUE(run.bar(1));
  EXPECT_EQ(run.builtin("ta.tr"), "Number(5.0)");  // |16 - 11|
  // The script names only ta.tr, but the short name has to carry the same value.
  EXPECT_EQ(run.builtin("tr"), "Number(5.0)");
}

TEST(BarDriverTest, SymbolDefaultsAndFxRate) {
  ChartBinding chart;
  chart.symbol = "EX:BTCUSDT";
  // Only the tick size is known; the two empty fields must be filled with defaults when a bar
  // runs.
  chart.metadata = SymbolMetadata{"EX:BTCUSDT", 0.5, std::nullopt, std::nullopt};
  // The first rate has exactly the time of bar 0. The second comes one millisecond after bar 1, so
  // that bar finds no rate and uses 1.0, rather than holding on to 0.9 or taking 0.8.
  chart.account_fx = AccountFxFeed{"USDT", "EUR", {{k2024, 0.9}, {k2024 + kDay + 1, 0.8}}};
  ScriptRun run("x = 1", daily_candles(k2024, {1, 2}), "D", chart);
  EXPECT_EQ(run.builtin("syminfo.mincontract"), "absent");  // only what the metadata holds
  ASSERT_TRUE(run.bar(0));
  EXPECT_EQ(run.engine->bar_fx_rate, 0.9);
  // The given tick size is kept, while the minimum contract, absent before the bar, now has its
  // default of 1e-5 and the point value is 1.
  EXPECT_EQ(run.builtin("syminfo.mintick"), "Number(0.5)");
  EXPECT_EQ(run.builtin("syminfo.mincontract"), "Number(1e-5)");
  EXPECT_EQ(run.builtin("syminfo.pointvalue"), "Number(1.0)");
  ASSERT_TRUE(run.bar(1));
  EXPECT_EQ(run.engine->bar_fx_rate, 1.0);  // a row one millisecond away does not count
  ScriptRun unbound("x = 1", daily_candles(k2024, {1}), "D");
  ASSERT_TRUE(unbound.bar(0));
  EXPECT_EQ(unbound.builtin("syminfo.mintick"), "Number(0.01)");
}

TEST(BarDriverTest, TraceLines) {
  std::vector<Candle> candles = {{k2024, 10, 12, 8.0625, 11.5, 0}};
  ScriptRun run("x = 1", candles, "D");
  Engine& e = *run.engine;
  ASSERT_TRUE(run.bar(0));
  // Writes after the bar has been committed, so the values stay in the variables table for the
  // trace functions to read.
  auto set = [&](const char* name, Value v) { e.store.variables.set(e.names.intern(name), std::move(v)); };
  set("hi", Value::number(12.5));
  set("pairFound", Value::boolean(true));
  set("tradeCount", Value::na());
  set("trade_state", Value::string("long"));
  set("trailing_stop", Value::number(-1.005));
  // A name without a value prints as "?", while one that holds na prints as "na". The bar number
  // is padded to five columns, so lines stay aligned up to bar 99999.
  EXPECT_EQ(bar_trace_line(e, 3, candles[0]),
            "BAR     3 spos=   -0.00 open=0 cl=11.5000 hi_var=12.5000 lo_var=? pairFound=true tradeCount=na "
            "isNewDay=?\n");
  // Numbers are cut to two decimals here: 8.0625 shows as 8.06. The stop of -1.005 shows as -1.00,
  // because the nearest double lies slightly closer to zero than the written number.
  EXPECT_EQ(vars_trace_line(e, 12345, candles[0]),
            "BAR 12345 lo=8.06 hi=12.00 cl=11.50 | state=String(\"long\") ls=? ss=? | trailing=-1.00 advised=? "
            "cur_stop=? | stop_hit_l=? tp_hit_l=?\n");
  // A switch set to the empty text still writes its line.
  setenv("DURU_LOG_BARS", "", 1);
  // Cleared in case the environment of the test run sets it; a second trace line would break the
  // newline count below.
  unsetenv("DURU_LOG_VARS");
  ::testing::internal::CaptureStderr();
  write_bar_traces(e, 0, candles[0]);
  std::string written = ::testing::internal::GetCapturedStderr();
  // The environment belongs to the whole process, so a switch left set would make later tests
  // write traces too.
  unsetenv("DURU_LOG_BARS");
  EXPECT_EQ(written.substr(0, 10), "BAR     0 ");
  EXPECT_EQ(std::count(written.begin(), written.end(), '\n'), 1);
}

// Time moves only when the clock is read, so a measured phase depends on the number of readings
// and not on the speed of the machine.
class StepClock : public ProfileClock {
 public:
  std::uint64_t now = 0;
  std::uint64_t now_nanos() override {
    std::uint64_t t = now;
    now += 250000000;  // every reading is a quarter second after the previous one
    return t;
  }
};

TEST(BarDriverTest, ProfilesThePhasesOfEveryBar) {
  ScriptRun run("x = 1", daily_candles(k2024, {1, 2, 3, 4}), "D");
  StepClock clock;
  run.engine->profile = EngineProfile{};
  // The profile keeps a plain pointer, so the clock has to live until the bars have run.
  run.engine->profile->clock = &clock;
  run.all_bars();
  const auto lines = profile_report_lines(*run.engine->profile, run.engine->loop_cache_counters);
  // Each phase spans one step of the clock, so four bars give 4 * 0.25 = 1 second. One more
  // reading inside a phase would double its total. The close orders and script reruns don't take
  // place and stay at zero.
  EXPECT_EQ(lines[0],
            "DURU_PROFILE apply_pending=1.000s script=1.000s close_orders=0.000s recalc_script=0.000s "
            "commit=1.000s recalc_count=0\n");
}

TEST(BarDriverTest, ChartConstants) {
  struct Case {
    const char* symbol;
    const char* timeframe;
    const char* ticker;
    const char* multiplier;
    const char* true_flags;  // the timeframe flags that are true, by first letter after "is"
  };
  // The ticker is the text after the last colon, so "A:B:C" gives "C". Hours are counted in
  // minutes: "4H" has a multiplier of 240 and is a minute chart. A timeframe that can't be read
  // gets multiplier 1 and no flag at all.
  const Case cases[] = {
      {"EXCHANGE:BTCUSDT", "1", "String(\"BTCUSDT\")", "Number(1.0)", "mi"},
      {"A:B:C", "60", "String(\"C\")", "Number(60.0)", "mi"},
      {"BTCUSDT", "4H", "String(\"BTCUSDT\")", "Number(240.0)", "mi"},
      {"X", "D", "String(\"X\")", "Number(1.0)", "dD"},
      {"X", "2W", "String(\"X\")", "Number(2.0)", "wD"},
      {"X", "3M", "String(\"X\")", "Number(3.0)", "oD"},
      {"X", "30S", "String(\"X\")", "Number(30.0)", "si"},
      {"X", "xyz", "String(\"X\")", "Number(1.0)", ""},
  };
  // Two letters differ from the rule: monthly is "o" because "m" stands for minutes, and the
  // combined day, week and month flag is a capital "D" next to daily's "d".
  const std::pair<const char*, char> flags[] = {
      {"timeframe.isseconds", 's'}, {"timeframe.isminutes", 'm'}, {"timeframe.isintraday", 'i'},
      {"timeframe.isdaily", 'd'},   {"timeframe.isweekly", 'w'},  {"timeframe.ismonthly", 'o'},
      {"timeframe.isdwm", 'D'},
  };
  for (const Case& c : cases) {
    ChartBinding chart;
    chart.symbol = c.symbol;
    ScriptRun run("x = 1", daily_candles(k2024, {1}), c.timeframe, chart);
    EXPECT_EQ(run.builtin("syminfo.ticker"), c.ticker) << c.symbol;
    // Unlike the ticker, the ticker id keeps the whole symbol with its prefix.
    EXPECT_EQ(run.builtin("syminfo.tickerid"), "String(\"" + std::string(c.symbol) + "\")");
    EXPECT_EQ(run.builtin("timeframe.period"), "String(\"" + std::string(c.timeframe) + "\")");
    EXPECT_EQ(run.builtin("timeframe.multiplier"), c.multiplier) << c.timeframe;
    for (const auto& [name, letter] : flags)
      EXPECT_EQ(run.builtin(name), std::string(c.true_flags).find(letter) != std::string::npos ? "Bool(true)"
                                                                                               : "Bool(false)")
          << c.timeframe << " " << name;
  }
  EXPECT_EQ(ScriptRun("x = 1", daily_candles(k2024, {1})).builtin("dayofweek.saturday"), "Number(7.0)");
}

TEST(BarDriverTest, Currencies) {
  struct Case {
    std::optional<std::string> chart_currency, account_currency;
    const char *syminfo, *account;
  };
  // The account currency falls back to the chart's currency, and that to USD. The last row shows
  // that a separate account currency leaves the chart's own unchanged.
  const Case cases[] = {
      {std::nullopt, std::nullopt, "String(\"USD\")", "String(\"USD\")"},
      {"EUR", std::nullopt, "String(\"EUR\")", "String(\"EUR\")"},
      {"EUR", "JPY", "String(\"EUR\")", "String(\"JPY\")"},
  };
  for (const Case& c : cases) {
    ChartBinding chart;
    if (c.chart_currency) chart.currency = SymbolFact{"", *c.chart_currency};
    RunStrategySettings declaration;
    declaration.account_currency = c.account_currency;
    ScriptRun run("x = 1", daily_candles(k2024, {1}), "D", chart, declaration);
    EXPECT_EQ(run.builtin("syminfo.currency"), c.syminfo);
    EXPECT_EQ(run.builtin("strategy.account_currency"), c.account);
  }
}

// Refuses every binding but lets the other two calls succeed, so a failure seen by the test can
// come only from the binding check.
class RefusingChecks : public ChartHooks {
 public:
  Status check_chart_binding(const ChartBinding&) override { return EngineError("chart symbol changed"); }
  Status check_account_fx_feed(const ChartBinding&, const std::optional<std::string>&,
                               std::span<const Candle>) override {
    return {};
  }
  Result<HistoryCapacityPlan> plan_history_capacity(const Program&, NameTable&) override {
    return HistoryCapacityPlan{};
  }
};

// Accepts the binding, inherits the passing feed check, and returns a plan whose numbers a test
// can recognise in the store.
class ReservingPlan : public RefusingChecks {
 public:
  Status check_chart_binding(const ChartBinding&) override { return {}; }
  Result<HistoryCapacityPlan> plan_history_capacity(const Program&, NameTable& names) override {
    HistoryCapacityPlan plan;
    plan.default_history_capacity = 900;
    // Interned through the table passed in, so that the id is the one the engine's own table gives
    // for "kept".
    plan.history_capacity_by_name[names.intern("kept")] = 2000;
    return plan;
  }
};

TEST(BarDriverTest, ChartConstantChecks) {
  testing::TestServices services;
  // Built by hand, because the ScriptRun constructor sets up the chart constants itself and
  // expects that to succeed, before a test could install its hooks.
  auto program = parse_script("indicator(\"t\")\nx = 1");
  ASSERT_TRUE(program);
  auto engine = create_engine(std::move(*program), {}, daily_candles(k2024, {1}), {}, "D", services);
  RefusingChecks refusing;
  engine->chart_hooks = &refusing;
  Status s = init_chart_constants(*engine);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), "chart symbol changed");
  // The check has to come before the first constant is written: a refused chart leaves none of
  // them behind.
  EXPECT_EQ(engine->store.builtin_values.find(engine->names.intern("timeframe.period")), nullptr);
  ReservingPlan reserving;
  engine->chart_hooks = &reserving;
  // The same engine is used again, so the refusal must not have left anything that blocks a second
  // attempt.
  ASSERT_TRUE(init_chart_constants(*engine));
  EXPECT_EQ(engine->store.capacity_plan.default_history_capacity, 900u);
  // The script never mentions "kept", so only the plan can have made it a history name.
  EXPECT_TRUE(engine->store.is_history_name(engine->names.intern("kept")));
}

TEST(BarDriverTest, Construction) {
  struct Case {
    std::vector<std::int64_t> times;
    const char* timeframe;
  };
  // The smallest positive spacing is written in the largest fitting unit among those shown: 30000
  // is "30S", 3600000 is "60" minutes, and two days are 172800000 / 60000 = "2880". A spacing that
  // is no whole second, such as 1500, stays in milliseconds. With nothing to measure the answer is
  // "1". That includes a spacing of exactly the largest 64-bit value; one less, in the last row,
  // is measured.
  const Case cases[] = {
      {{}, "1"},
      {{5}, "1"},
      {{0, kDay, 2 * kDay}, "D"},
      {{0, 604800000}, "W"},
      {{0, 900000, 1800000, 1860000}, "1"},  // the smallest spacing decides
      {{0, 3600000}, "60"},
      {{0, 30000}, "30S"},
      {{0, 90000}, "90S"},  // a bare 90000 would be minutes
      {{0, 60000}, "1"},
      {{0, 1500}, "1500"},
      {{0, 2 * kDay}, "2880"},
      {{0, 300000, 900000}, "5"},
      {{600000, 600000, 0, 60000, 180000}, "1"},  // equal and falling times measure nothing
      {{600000, 0}, "1"},
      // Spacings beyond the signed 64-bit range measure nothing; those within it still count.
      {{std::numeric_limits<std::int64_t>::min(), 0, 120000}, "2"},
      {{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}, "1"},
      {{-1, std::numeric_limits<std::int64_t>::max()}, "1"},
      {{0, std::numeric_limits<std::int64_t>::max()}, "1"},
      {{-120000, 0}, "2"},
      {{-1, std::numeric_limits<std::int64_t>::max() - 1}, "1"},
      {{-1, std::numeric_limits<std::int64_t>::max() - 2}, "9223372036854775806"},
  };
  for (const Case& c : cases) {
    std::vector<Candle> candles;
    for (std::int64_t t : c.times) candles.push_back(Candle{t, 1, 1, 1, 1, 0});
    EXPECT_EQ(infer_chart_timeframe(candles), c.timeframe);
  }
  RunStrategySettings declaration;
  declaration.initial_capital = 5000;
  // No timeframe is passed, so "D" below is inferred from the two candles, one day apart.
  ScriptRun run("x = 1\ny = close", daily_candles(k2024, {1, 2}), std::nullopt, {}, declaration);
  EXPECT_EQ(run.engine->chart_timeframe.as_text(), "D");
  // x gets the same constant on every bar, while y follows the close and so must stay out of the
  // set.
  EXPECT_EQ(run.engine->static_globals, NameSet{"x"});
  // Both peaks start at the initial capital, before any bar has run.
  EXPECT_EQ(run.engine->trading.marks.equity_peak, 5000);
  EXPECT_EQ(run.engine->trading.day_peak_equity, 5000);
  EXPECT_EQ(run.builtin("syminfo.type"), "absent");
  ChartBinding chart;
  chart.instrument_type = SymbolFact{"X", "crypto"};
  chart.timezone = SymbolFact{"X", "UTC"};
  ScriptRun bound("x = 1", daily_candles(k2024, {1}), "D", chart);
  EXPECT_EQ(bound.builtin("syminfo.type"), "String(\"crypto\")");
  EXPECT_EQ(bound.builtin("syminfo.timezone"), "String(\"UTC\")");
}

TEST(BarDriverTest, FailingStatementStopsTheBarWithoutCommit) {
  // The first statement succeeds and the second fails, so the bar stops half-way with x already
  // assigned.
  ScriptRun run("x = close\ny = undefined_call()", daily_candles(k2024, {1, 2}), "D");
  Status s = run.bar(0);
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), "test double has no function undefined_call");
  // Neither the bar count nor the close history may move: a failed bar leaves no entry that a
  // later offset would count.
  EXPECT_EQ(run.engine->store.committed_bars, 0u);
  EXPECT_EQ(run.engine->store.series_history_of(kNameClose), nullptr);
}

}  // namespace
}  // namespace duru

namespace duru {
namespace {

// Records the order of the strategy steps; with `fill_segments` every segment pass before the close fills.
class RecordingHooks : public StrategyHooks {
 public:
  // One text per hook call, in the order the driver makes them; tests compare the whole list.
  std::vector<std::string> events;
  bool fill_segments = false;
  // The script calls seq() once per run, so its call count tells how many runs came before a step.
  // A test must set this pointer before the first bar, as the hooks use it without a check.
  testing::TestServices* services = nullptr;

  Status apply_pending_orders(Engine& e, const Candle& c, bool before_script,
                              std::optional<std::pair<double, double>> segment) override {
    // A pass that is not the open pass must carry a segment, since its number is read here. The
    // candle handed over ends at the price reached so far, which is why its close is the segment's
    // end.
    events.push_back(before_script ? "open pass" : "segment " + format_number(segment->second) + " to " +
                                                         format_number(c.close));
    // Fills on segments 0, 1 and 2 but not on the last one. The raised counter is the only sign of
    // a fill given here, so the rerun has to follow from it.
    if (segment && segment->second < 3 && fill_segments) e.trading.fill_counter += 1;
    return {};
  }
  Status apply_orders_on_close(Engine& e, const Candle&, bool on_close) override {
    // Records the flag as it stands during the call, to show that the driver raises it before the
    // pass and not after.
    events.push_back(std::string("close pass") + (on_close ? " on close" : "") +
                     (e.trading.close_pass_active ? " (flag set)" : ""));
    return {};
  }
  bool has_on_close_orders(const Engine&) const override { return true; }
  void close_on_max_intraday_orders(Engine&, double) override { events.push_back("intraday close"); }
  void strategy_series_values(Engine& e, double price) override {
    events.push_back("values at " + format_number(price) + " after " + std::to_string(services->calls["seq"]) +
                     " runs" + (e.trading.in_recalc ? " (in recalc)" : ""));
  }
  void strategy_trade_statistics(Engine&) override { events.push_back("statistics"); }
  Status commit_bar_equity_stats(Engine& e, std::int64_t, double) override {
    // Includes the number of committed bars, to show on which side of the commit this step falls.
    events.push_back("equity after " + std::to_string(services->calls["seq"]) + " runs, committed " +
                     std::to_string(e.store.committed_bars));
    return {};
  }
};

TEST(BarDriverTest, OrderOfTheStepsOfABar) {
  RunStrategySettings settings;
  settings.process_orders_on_close = true;
  ScriptRun run("x = seq()", {{k2024, 10, 12, 8, 11, 0}}, "D", {}, settings);
  RecordingHooks hooks;
  hooks.services = &run.services;
  run.engine->strategy_hooks = &hooks;
  ASSERT_TRUE(run.bar(0));
  // Without recalculation there is a single pass for pending orders and no segments. The equity
  // step comes last and already sees one committed bar, so it runs after the commit.
  const std::vector<std::string> plain = {"open pass", "statistics", "close pass on close (flag set)",
                                          "equity after 1 runs, committed 1"};
  EXPECT_EQ(hooks.events, plain);
}

TEST(BarDriverTest, RerunsComeBeforeTheMainRun) {
  ScriptRun run("x = seq()", {{k2024, 10, 12, 8, 11, 0}}, "D");
  RecordingHooks hooks;
  hooks.services = &run.services;
  hooks.fill_segments = true;
  run.engine->strategy_hooks = &hooks;
  // The profile is here for its rerun counter; the step clock only keeps real time out of it.
  StepClock clock;
  run.engine->profile = EngineProfile{};
  run.engine->profile->clock = &clock;
  ASSERT_TRUE(run.bar(0, true));
  // The open (10) is half-way between high and low, so the path takes the low first: 10, 8, 12, 11.
  const std::vector<std::string> expected = {
      "statistics",
      "segment 0.0 to 10.0",
      "values at 10.0 after 0 runs",
      "close pass on close (flag set)",
      "segment 1.0 to 8.0",
      "values at 8.0 after 1 runs",
      "close pass on close (flag set)",
      "segment 2.0 to 12.0",
      "values at 12.0 after 2 runs (in recalc)",
      "close pass on close (flag set)",
      "segment 3.0 to 11.0",
      "values at 11.0 after 3 runs (in recalc)",
      "close pass (flag set)",
      "equity after 4 runs, committed 1",
  };
  // Each of the first three segments fills, so the values are refreshed at that price, the script
  // runs and a close pass follows. The last segment fills nothing; its values at 11 belong to the
  // main run, which makes four runs in all. The statistics are taken once, ahead of the first
  // segment.
  EXPECT_EQ(hooks.events, expected);
  // Counts only the reruns after fills, so it is one less than the four runs of the script.
  EXPECT_EQ(run.engine->profile->recalc_count, 3u);
  // The flag is still set once the bar has ended, so code that reads it between bars must expect
  // that.
  EXPECT_TRUE(run.engine->trading.in_recalc);
  EXPECT_EQ(run.var("x"), "Number(4.0)");  // the main run is the bar's last run
}

}  // namespace
}  // namespace duru
