// Intrabar recalculation: which fills make the script run again within a bar, and what each rerun starts
// from (the bar's starting state, except varip variables, with collections and builtin marks put back).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "interpreter/intrabar_recalculation.hpp"
#include "support/number_text.hpp"
#include "syntax/script_parser.hpp"
#include "values/value_text.hpp"
#include "script_run.hpp"

namespace duru {
namespace {

// Fills in the listed segments of every bar (0 to 3), and in the close pass of the reruns at the listed
// points; every other pass fills nothing.
class SegmentFills : public NoOrderStrategyHooks {
 public:
  std::set<double> segments, close_passes;
  double current = -1;

  Status apply_pending_orders(Engine& e, const Candle&, bool, std::optional<std::pair<double, double>> s) override {
    current = s ? s->second : -1;
    if (s && segments.contains(s->second)) e.trading.fill_counter += 1;
    return {};
  }
  Status apply_orders_on_close(Engine& e, const Candle&, bool on_close) override {
    if (on_close && close_passes.contains(current)) e.trading.fill_counter += 1;
    return {};
  }
};

struct RecalcRun {
  EvaluationServices services;
  SegmentFills fills;
  std::unique_ptr<Engine> engine;
  std::size_t next = 0;

  explicit RecalcRun(const std::string& body, std::size_t bars = 3) {
    auto program = parse_script("//@version=5\nindicator(\"t\")\n" + body);
    EXPECT_TRUE(program) << program.error().to_string();
    std::vector<Candle> candles;
    for (std::size_t i = 0; i < bars; ++i) {
      const double o = 10.0 + static_cast<double>(i);
      candles.push_back(Candle{1704067200000 + 86400000 * static_cast<std::int64_t>(i), o, o + 2, o - 1, o + 1, 100});
    }
    engine = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{}, "D",
                           services);
    engine->strategy_hooks = &fills;
    Status ready = init_chart_constants(*engine);
    EXPECT_TRUE(ready) << ready.error().to_string();
  }
  Status bar() {
    const auto& c = engine->candles;
    Status s = run_bar(*engine, next, c[next], engine->program.statements, static_cast<double>(c.size() - 1),
                       static_cast<double>(c.back().time), true);
    ++next;
    return s;
  }
  std::string var(const char* name) {
    const Value* v = engine->store.lookup_scoped_value(engine->names.intern(name));
    return v && v->is_number() ? shortest_decimal_text(v->as_number()) : v ? testing::short_text(*v) : "-";
  }
};

const char* kCounters = "var c = 0\nc += 1\nvarip v = 0\nv += 1\n";

TEST(IntrabarRecalculationTest, RunsPerBar) {
  struct Case {
    std::set<double> segments, close_passes;
    int runs;  // runs of the script on each bar
  };
  const Case cases[] = {
      {{}, {}, 1},
      {{3}, {}, 1},         // a fill after the far extreme: the main run follows anyway
      {{0, 1, 2}, {}, 4},   // three reruns and the main run
      {{0, 1, 2, 3}, {}, 4},
      {{1}, {}, 2},
      {{0}, {0}, 3},        // the close pass of the rerun at the open fills: the next point reruns
      {{2}, {2}, 2},        // ... but the close never reruns
      {{}, {0}, 1},         // a close pass runs only after a rerun
  };
  for (const Case& c : cases) {
    RecalcRun run(kCounters);
    run.fills.segments = c.segments;
    run.fills.close_passes = c.close_passes;
    for (int bar = 1; bar <= 3; ++bar) {
      ASSERT_TRUE(run.bar());
      // The var counter counts bars, the varip counter every run.
      EXPECT_EQ(run.var("c"), std::to_string(bar));
      EXPECT_EQ(run.var("v"), std::to_string(bar * c.runs));
      EXPECT_EQ(run.engine->trading.in_recalc, c.runs > 1);
    }
  }
}

// A rerun reads what the bar began with: the var counter is the previous bar's in every run of a bar,
// while a varip variable keeps what the earlier runs wrote.
TEST(IntrabarRecalculationTest, RerunsStartFromTheBarStart) {
  RecalcRun run("var c = 0\nvarip runs = 0\nvarip seen = 0\nruns += 1\nseen := seen * 10 + c\nc += 1\n", 2);
  run.fills.segments = {0, 2};
  ASSERT_TRUE(run.bar());
  EXPECT_EQ(run.var("seen"), "0");
  ASSERT_TRUE(run.bar());
  EXPECT_EQ(run.var("seen"), "111");
  EXPECT_EQ(run.var("runs"), "6");
  EXPECT_EQ(run.var("c"), "2");
}

// The bar's series and per-bar values are part of the bar-start state: a run that changes one does not
// hand the change to the next run.
TEST(IntrabarRecalculationTest, RerunsSeeTheBarsOwnSeries) {
  RecalcRun run("varip seen = 0\nseen := seen * 10 + bar_index + 1\nbar_index := bar_index + 5\nseen2 = close\n", 2);
  run.fills.segments = {0, 2};
  ASSERT_TRUE(run.bar());
  EXPECT_EQ(run.var("seen"), "111");
  EXPECT_EQ(run.var("bar_index"), "5");
  ASSERT_TRUE(run.bar());
  EXPECT_EQ(run.var("seen"), "111222");
  EXPECT_EQ(run.var("seen2"), "12");
}

// Records the capture's calls; the collections layer does the real work.
struct CaptureLog {
  static std::vector<std::string>& events() {
    static std::vector<std::string> log;
    return log;
  }
};

class RecordingCapture : public CollectionCapture {
 public:
  void capture(const Value& value, bool varip) override {
    CaptureLog::events().push_back("capture " + testing::short_text(value) + (varip ? " varip" : ""));
  }
  void restore() override { CaptureLog::events().push_back("restore"); }
};

std::unique_ptr<CollectionCapture> recording_capture(const Engine&) { return std::make_unique<RecordingCapture>(); }

// A builtin's state table that keeps a mark of the bar it was computed on.
struct MarkedTable {
  std::vector<std::uint64_t> restored;
  void restore_bar_start(std::uint64_t bar_index) { restored.push_back(bar_index); }
};
struct UnmarkedTable {
  int calls = 0;
};

TEST(IntrabarRecalculationTest, CollectionsAndBuiltinMarksAreRestoredBeforeEachLaterRun) {
  RecalcRun run("var c = 0\nc += 1\nvarip v = 10\nv += 1\n");
  run.engine->collection_capture = recording_capture;
  MarkedTable& marked = run.engine->builtin_states.get<MarkedTable>();
  run.engine->builtin_states.get<UnmarkedTable>();
  CaptureLog::events().clear();
  ASSERT_TRUE(run.bar());  // nothing kept yet, no fill: captured empty, never restored
  EXPECT_TRUE(CaptureLog::events().empty());
  run.fills.segments = {0, 1};
  ASSERT_TRUE(run.bar());
  // Every kept value is captured once before the first segment, the varip one flagged (the bar's series are
  // kept values too); the first rerun starts from the bar start as it is, the main run after a restore.
  const auto& events = CaptureLog::events();
  ASSERT_GE(events.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()), (std::vector<std::string>{"restore", "restore"}));
  EXPECT_EQ(std::count(events.begin(), events.end(), "capture 11.0 varip"), 1);
  EXPECT_EQ(std::count_if(events.begin(), events.end(), [](const std::string& x) { return x.ends_with("varip"); }), 1);
  EXPECT_EQ(marked.restored, (std::vector<std::uint64_t>{1, 1}));
}

// A failing rerun ends the bar with its error and restores nothing.
TEST(IntrabarRecalculationTest, AFailingRerunEndsTheBar) {
  RecalcRun run("varip v = 0\nv += 1\nif v == 2\n    y = undefined_f()\n");
  run.engine->collection_capture = recording_capture;
  run.fills.segments = {0, 1, 2};
  CaptureLog::events().clear();
  Status s = run.bar();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().to_string(), "unsupported function call: undefined_f");
  EXPECT_EQ(CaptureLog::events(), (std::vector<std::string>{"restore"}));  // before the failing second run
  EXPECT_EQ(run.engine->store.committed_bars, 0u);
}

}  // namespace
}  // namespace duru
