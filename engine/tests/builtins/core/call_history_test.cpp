// Windowed extremes of ta.highest and ta.lowest, bar by bar through the bar driver and the dispatcher.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "builtins/core/builtin_call.hpp"
#include "builtins/core/call_history.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/interpreter_handlers.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "../../interpreter/script_run.hpp"

namespace duru {
namespace {

// na and NaN as "na", numbers as their shortest digits ("3", "-1").
std::string number_text(const Value& v) {
  if (v.is_na() || (v.is_number() && std::isnan(v.as_number()))) return "na";
  return v.is_number() ? shortest_decimal_text(v.as_number()) : testing::short_text(v);
}

template <bool Highest>
Result<Value> extreme(Engine& e, const BuiltinCall& call) {
  const Expression* first = positional_arg(call.args, 0);
  const Expression* second = positional_arg(call.args, 1);
  if (second) return call_history_value(e, call.slot, *first, *second, Highest);
  return highest_lowest_window(e, Highest ? kNameHigh : kNameLow, *first, Highest);
}

// A version 5 script over daily candles whose close (and open) is the given value, high = close + 1 and
// low = close - 1 unless given.
struct ExtremeRun {
  EvaluationServices services;
  BuiltinHandlerTable table = interpreter_builtin_handlers();
  std::unique_ptr<Engine> engine;

  ExtremeRun(const std::string& script, std::vector<Candle> candles) {
    auto program = parse_script("//@version=5\nindicator(\"t\")\n" + script);
    EXPECT_TRUE(program) << program.error().to_string();
    engine = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{}, "D",
                           services);
    table.set(HandlerId::builtin_ta_highest, extreme<true>);
    table.set(HandlerId::builtin_ta_lowest, extreme<false>);
    engine->builtin_handlers = &table;
    Status ready = init_chart_constants(*engine);
    EXPECT_TRUE(ready) << ready.error().to_string();
  }

  // The variable after every bar, joined with ","; a failing bar ends the text with its error.
  std::string values(const char* name) {
    std::string out;
    const auto& c = engine->candles;
    for (std::size_t i = 0; i < c.size(); ++i) {
      Status s = run_bar(*engine, i, c[i], engine->program.statements, static_cast<double>(c.size() - 1),
                         static_cast<double>(c.back().time), false);
      if (i) out += ",";
      if (!s) return out + "error: " + s.error().to_string();
      const Value* v = engine->store.lookup_scoped_value(engine->names.intern(name));
      out += v ? number_text(*v) : "-";
    }
    return out;
  }
};

std::vector<Candle> closes(std::initializer_list<double> values) {
  std::vector<Candle> out;
  std::int64_t time = 1704067200000;
  for (double c : values) {
    out.push_back(Candle{time, c, c + 1, c - 1, c, 100});
    time += 86400000;
  }
  return out;
}

TEST(CallHistoryTest, WindowedExtremes) {
  struct Case {
    const char* script;
    const char* expected;
  };
  const Case cases[] = {
      {"h = ta.highest(close, 3)", "na,na,3,5,5,5,4,1"},
      {"h = ta.lowest(close, 3)", "na,na,1,2,2,1,1,1"},
      {"h = ta.highest(close, 1)", "1,3,2,5,4,1,1,1"},
      // A NaN source gives na on its bar and is ignored afterwards.
      {"h = ta.highest(bar_index == 3 ? na : close, 2)", "na,3,3,na,4,4,1,1"},
      // Every evaluation on a bar replaces the bar's previous one: the last pass of the loop counts.
      {"h = 0.0\nfor i = 0 to 2\n    h := ta.highest(close - i, 3)", "na,na,1,3,3,3,2,-1"},
      // Another length at the same call site: the history of the source from then on.
      {"h = ta.highest(close, bar_index < 3 ? 2 : 3)", "na,3,3,5,5,5,4,1"},
      // A length that cannot fit the chart: na, and the source is never evaluated.
      {"h = ta.highest(undefined_f(), 9)", "na,na,na,na,na,na,na,na"},
      {"h = ta.highest(close, 0)", "na,na,na,na,na,na,na,na"},
      // One window per chain of call sites.
      {"f(x) => ta.lowest(x, 2)\na = f(close)\nb = f(close * 10)\nh = a * 1000 + b",
       "na,1010,2020,2020,4040,1010,1010,1010"},
      // The one-argument form over the high series (close + 1).
      {"h = ta.highest(3)", "na,na,4,6,6,6,5,2"},
      {"h = ta.lowest(2)", "na,0,1,1,3,0,0,0"},
  };
  for (const Case& c : cases) {
    ExtremeRun run(c.script, closes({1, 3, 2, 5, 4, 1, 1, 1}));
    EXPECT_EQ(run.values("h"), c.expected) << c.script;
  }
}

// A call site skipped on some bars never answers a value written outside its window: here the 9 of bar 0 is
// not in the window of bars 3 to 5, although its ring place was not overwritten.
TEST(CallHistoryTest, SkippedBarsDoNotWidenTheWindow) {
  const char* script = "h = float(na)\nif bar_index == 0 or bar_index >= 5\n    h := ta.highest(close, 3)";
  ExtremeRun run(script, closes({9, 0, 0, 0, 0, 1, 2, 3}));
  EXPECT_EQ(run.values("h"), "na,na,na,na,na,1,2,3");
  // Never-written places are not zeros either.
  ExtremeRun lowest("h = float(na)\nif bar_index == 0 or bar_index >= 5\n    h := ta.lowest(close, 3)",
                    closes({1, 5, 5, 5, 5, 8, 7, 9}));
  EXPECT_EQ(lowest.values("h"), "na,na,na,na,na,8,7,7");
}

TEST(CallHistoryTest, NaInTheHighHistoryGivesNa) {
  std::vector<Candle> candles = closes({1, 2, 3, 4, 5, 6});
  candles[1].high = std::numeric_limits<double>::quiet_NaN();
  ExtremeRun run("h = ta.highest(3)", candles);
  EXPECT_EQ(run.values("h"), "na,na,na,na,6,7");
}

TEST(CallHistoryTest, ErrorsOfTheArguments) {
  ExtremeRun length("h = ta.highest(close, \"x\")", closes({1, 2}));
  EXPECT_EQ(length.values("h"), "error: failed to coerce string to number: invalid float literal");
  ExtremeRun source("h = ta.highest(\"x\", 2)", closes({1, 2}));
  EXPECT_EQ(source.values("h"), "error: failed to coerce string to number: invalid float literal");
}

}  // namespace
}  // namespace duru
