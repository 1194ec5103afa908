// The strategy scenario runner.
#include "strategy_scenario.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/version_check.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "strategy/strategy_emulator.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "values/value_text.hpp"

namespace duru::testing {

namespace {

// Takes one strategy script from text to a finished run over its candles and compares what is left
// with the row's expectations. The script is compiled first, and an error there ends the scenario;
// otherwise an engine is created, the emulator installed, the chart constants set and the starting
// state seeded, in that order, before the first bar. The bars then run with the trace switches set
// and stderr captured. Afterwards the emulator's orders and trades and the engine's script values
// are mostly rendered as text, so that a row can state them as short strings.
constexpr std::int64_t kDay = 86400000;
constexpr std::int64_t k2024 = 1704067200000;  // 2024-01-01T00:00:00Z

// The passes run in order and the first error is returned, so a later pass sees a program that got
// through the earlier ones. The risk call scope check applies from version 5 on; a script of
// version 4, or one without a version, skips it.
Result<Program> compile(const std::string& text) {
  DURU_TRY_ASSIGN(Program program, parse_script(text));
  DURU_TRY(check_version_availability(program));
  if (program.version && *program.version >= 5) DURU_TRY(check_risk_call_scope(program));
  DURU_TRY(analyze_qualifiers(program));
  return program;
}

const char* kind_name(OrderKind k) {
  switch (k) {
    case OrderKind::Entry: return "Entry";
    case OrderKind::Order: return "Order";
    case OrderKind::CloseAll: return "CloseAll";
    case OrderKind::Close: return "Close";
    case OrderKind::Exit: return "Exit";
  }
  // Reached only for a value that is none of the listed kinds. The switch has no default case, so
  // a compiler can warn when a new kind is not named here.
  return "?";
}

// The separating space belongs to the label, so an absent value leaves no gap: a stop of 90 adds "
// stop=90.0" and an empty optional adds nothing.
void append_opt(std::string& out, const char* label, const std::optional<double>& v) {
  if (!v) return;
  out += ' ';
  out += label;
  out += '=';
  append_number(out, *v);
}

// Sets or clears an environment variable for the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string before the variable changes, because the pointer from
    // getenv may not survive setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    // Null removes the variable, while an empty string sets it to empty. The difference matters: a
    // row with an empty switch still expects trace output.
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Runs every bar (with intrabar recalculation when the strategy recalculates on fills); the first error's
// text, else "".
std::string run_all_bars(Engine& engine) {
  for (std::size_t i = 0; i < engine.candles.size(); ++i) {
    // The last bar's index and time come from the full candle list, so each bar is given the same
    // end of data. With no candles the body is not entered, so size() - 1 cannot wrap and back()
    // is not called on an empty list.
    Status bar = run_bar(engine, i, engine.candles[i], engine.program.statements,
                         static_cast<double>(engine.candles.size() - 1),
                         static_cast<double>(engine.candles.back().time), engine.strategy.calc_on_order_fills);
    if (!bar) return bar.error().to_string();
  }
  return "";
}

}  // namespace

// Rows compare the whole string, so the order of the parts and their spelling are fixed: changing
// either here means changing the expected text of the scenarios.
std::string describe_order(const StrategyOrder& o) {
  std::string out = kind_name(o.kind());
  if (o.id) out += " " + *o.id;
  if (o.kind() == OrderKind::Entry || o.kind() == OrderKind::Order) {
    out += o.action.direction == TradeDirection::Long ? " Long " : " Short ";
    if (o.action.qty.is_default) {
      out += "Default";
    } else {
      out += "Fixed(";
      append_number(out, o.action.qty.fixed);
      out += ')';
    }
  }
  if (o.action.from_entry) out += " from=" + *o.action.from_entry;
  append_opt(out, "stop", o.stop);
  append_opt(out, "limit", o.limit);
  // Entry and Order have already shown their size as Default or Fixed, so qty is printed for the
  // closing kinds alone.
  if (o.kind() != OrderKind::Entry && o.kind() != OrderKind::Order) append_opt(out, "qty", o.qty);
  append_opt(out, "trail_points", o.trail_points);
  if (o.entry_seq) out += " seq=" + std::to_string(*o.entry_seq);
  if (o.comment) out += " comment=" + *o.comment;
  return out;
}

// Candle i is stamped i days after the first, so the third one gets 1704067200000 + 2 * 86400000 =
// 1704240000000.
std::vector<Candle> daily_candles(const std::vector<std::array<double, 4>>& prices) {
  std::vector<Candle> out;
  for (std::size_t i = 0; i < prices.size(); ++i)
    out.push_back(Candle{k2024 + static_cast<std::int64_t>(i) * kDay, prices[i][0], prices[i][1], prices[i][2],
                         prices[i][3], 0});
  return out;
}

std::vector<Candle> flat_candles(const std::vector<double>& closes) {
  std::vector<std::array<double, 4>> prices;
  for (double c : closes) prices.push_back({c, c, c, c});
  return daily_candles(prices);
}

void run_strategy_scenario(const StrategyScenario& s) {
  SCOPED_TRACE(s.name);
  auto program = compile(s.script);
  if (!program) {
    // A row that expects success has an empty error text, so an unexpected compile error fails
    // here. No later expectation is looked at, since there was no run.
    EXPECT_EQ(program.error().to_string(), s.error);
    return;
  }
  ChartBinding chart;
  chart.symbol = "TEST";
  if (s.mintick || s.mincontract) chart.metadata = SymbolMetadata{"TEST", s.mintick, s.mincontract, std::nullopt};
  EvaluationServices services;
  // The program is moved into the engine, so from here on it is read through engine->program.
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, s.candles, chart, s.timeframe, services);
  engine->builtin_handlers = &builtin_library();
  auto emulator = install_strategy_emulator(*engine, s.settings);
  Status ready = init_chart_constants(*engine);
  // ASSERT_TRUE returns from this function only; a test that loops over rows goes on with the next
  // one.
  ASSERT_TRUE(ready) << ready.error().to_string();
  // The seed comes after the set-up and before the first bar, so the set-up steps above cannot
  // overwrite what it stores.
  if (s.seed) s.seed(emulator->state);
  if (!s.reuse_closed_trade_loops) engine->closed_trade_loops = nullptr;

  std::string error;
  std::string captured;
  {
    // The block limits both switches to the run: its end restores the old environment, so one
    // row's switch does not reach the next row.
    ScopedEnv entry_log("DURU_LOG_ENTRY", s.log_entry);
    ScopedEnv exit_log("DURU_LOG_EXIT", s.log_exit);
    ::testing::internal::CaptureStderr();
    error = run_all_bars(*engine);
    captured = ::testing::internal::GetCapturedStderr();
  }
  // The comparison goes on after a runtime error, so such a row also has its closed trades
  // checked, against an empty list unless it says otherwise.
  EXPECT_EQ(error, s.error);
  if (s.stderr_text) {
    EXPECT_EQ(captured, *s.stderr_text);
  }

  const StrategyState& state = emulator->state;
  if (s.check_state) s.check_state(state);
  if (s.check_trades) {
    EXPECT_EQ(state.closed_trades.size(), s.trades.size());
  }
  // Stops at the shorter of the two lists, so a wrong count, reported above, still gets the common
  // trades compared without reading past either end.
  for (std::size_t i = 0; i < s.trades.size() && i < state.closed_trades.size(); ++i) {
    const ClosedTrade& got = state.closed_trades[i];
    const ExpectedTrade& want = s.trades[i];
    EXPECT_EQ(got.entry_id, want.entry_id) << "trade " << i;
    // A trade without an exit id reads as an empty string here, so a row cannot tell a missing id
    // from an empty one.
    EXPECT_EQ(got.exit_id.value_or(""), want.exit_id) << "trade " << i;
    EXPECT_EQ(got.size, want.size) << "trade " << i;
    EXPECT_EQ(got.exit_price, want.exit_price) << "trade " << i;
    EXPECT_EQ(got.profit, want.profit) << "trade " << i;
    EXPECT_EQ(got.exit_comment, want.exit_comment) << "trade " << i;
  }
  if (s.pending) {
    std::string pending;
    for (const StrategyOrder& o : state.pending_orders) pending += (pending.empty() ? "" : "; ") + describe_order(o);
    EXPECT_EQ(pending, *s.pending);
  }
  if (s.open) {
    std::string open;
    for (const OpenTrade& t : state.open_trades) {
      if (!open.empty()) open += ' ';
      open += t.entry_id + ":";
      append_number(open, t.qty);
    }
    EXPECT_EQ(open, *s.open);
  }
  for (const std::string& expected : s.values) {
    const std::string name = expected.substr(0, expected.find('='));
    const NameId id = engine->names.find(name);
    const Value* v = id == kNoName ? nullptr : engine->store.lookup_scoped_value(id);
    // A name that is unknown or has no value gives "name=-". Comparing text instead of numbers
    // keeps the sign of zero visible: "p=-0.0" differs from "p=0.0", although the two numbers
    // compare equal.
    std::string got = name + "=" + (v ? (v->is_number() ? format_number(v->as_number()) : debug_text(*v)) : "-");
    EXPECT_EQ(got, expected);
  }
}

}  // namespace duru::testing
