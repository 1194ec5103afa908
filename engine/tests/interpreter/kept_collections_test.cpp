// What collections kept from bar to bar cost: a var array or map that changes every bar keeps its elements
// without a copy per bar, a history keeps no more entries than its reads reach, and a scope's list of written
// names stays bounded however often a loop enters its variable anew.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "analysis/qualifiers/qualifier_pass.hpp"
#include "collections/array_script.hpp"
#include "collections/collection_state.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "syntax/script_parser.hpp"
#include "values/array_value.hpp"
#include "values/map_value.hpp"

namespace duru {
namespace {

// A script under "//@version=5" and an indicator declaration, run bar by bar with the builtin library
// (closes 10, 11, 12, ...).
class KeptRun {
 public:
  KeptRun(const std::string& body, int bars) {
    auto program = parse_script("//@version=5\nindicator(\"t\")\n" + body);
    EXPECT_TRUE(program) << (program ? "" : program.error().to_string());
    if (!program) return;
    EXPECT_TRUE(analyze_qualifiers(*program));
    std::vector<Candle> candles;
    for (int i = 0; i < bars; ++i) {
      const double close = 10 + i;
      candles.push_back(Candle{1704067200000 + 86400000LL * i, close, close + 1, close - 1, close, 100});
    }
    engine_ = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{},
                            std::nullopt, services_);
    engine_->builtin_handlers = &builtin_library();
    engine_->collection_capture = make_collection_state;
    engine_->snapshot_object_arrays = snapshot_object_arrays;
    EXPECT_TRUE(init_chart_constants(*engine_));
  }

  // Runs the next bar; "" or the error's text.
  std::string bar() {
    const std::size_t i = next_++;
    const Candle& candle = engine_->candles[i];
    Status s = run_bar(*engine_, i, candle, engine_->program.statements,
                       static_cast<double>(engine_->candles.size() - 1), static_cast<double>(candle.time), false);
    return s ? "" : s.error().to_string();
  }

  Engine& engine() { return *engine_; }
  const Value* kept(const std::string& name) const {
    const NameId n = engine_->names.find(name);
    return n == kNoName ? nullptr : engine_->store.lookup_scoped_value(n);
  }
  // The names with a history that are `name`, or start with it when it ends in "_".
  std::vector<NameId> histories_of(std::string_view name) const {
    std::vector<NameId> out;
    for (NameId n : engine_->store.history_order) {
      std::string_view text = engine_->names.text(n);
      if (text == name || (name.ends_with("_") && text.starts_with(name))) out.push_back(n);
    }
    return out;
  }
  std::size_t history_size(const std::string& name) const {
    const NameId n = engine_->names.find(name);
    const HistoryList* list = n == kNoName ? nullptr : engine_->store.series_history_of(n);
    return list ? list->size() : 0;
  }

 private:
  EvaluationServices services_;
  std::unique_ptr<Engine> engine_;
  std::size_t next_ = 0;
};

// Without history reads and reruns, a var array or map that changes every bar keeps one element list from the
// first bar to the last (no bar copies it), and holds what every bar added.
TEST(KeptCollectionsTest, ChangedEveryBarWithoutCopies) {
  struct Case {
    const char* body;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"var a = array.new_float(0)\narray.push(a, close)\n", "a", "[10, 11, 12, 13, 14, 15, 16, 17, 18, 19]"},
      {"var a = array.new_float(4, 0)\narray.set(a, bar_index % 4, close)\n", "a", "[18, 19, 16, 17]"},
      {"var m = map.new<int, float>()\nmap.put(m, bar_index % 3, close)\n", "m", "{0: 19, 1: 17, 2: 18}"},
      // Declared inside a function: the per-call copy of the local is kept the same way.
      {"f() =>\n    var a = array.new_float(0)\n    array.push(a, close)\n    array.size(a)\nn = f()\n",
       "__user_call_", "[10, 11, 12, 13, 14, 15, 16, 17, 18, 19]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    KeptRun run(c.body, 10);
    const void* first = nullptr;
    std::string name = c.name;
    for (int bar = 0; bar < 10; ++bar) {
      ASSERT_EQ(run.bar(), "");
      if (name.ends_with("_")) {
        for (NameId n = 0; n < run.engine().names.size(); ++n)
          if (run.engine().names.text(n).starts_with(c.name) && run.kept(std::string(run.engine().names.text(n))))
            name = run.engine().names.text(n);
      }
      const Value* v = run.kept(name);
      ASSERT_NE(v, nullptr);
      const void* list = v->is(ValueKind::Array) ? v->array().items.list_identity()
                                                 : static_cast<const void*>(v->map().data.get());
      if (bar == 0) first = list;
      EXPECT_EQ(list, first) << "copied on bar " << bar;
    }
    EXPECT_EQ(testing::array_test_text(*run.kept(name)), c.expected);
  }
}

// With its history read, a changing array is copied once per bar, the history entries keep each bar's
// contents, and the entries of bars that changed nothing share one list.
TEST(KeptCollectionsTest, HistoryEntriesShareUnchangedLists) {
  KeptRun run("var a = array.new_float(0)\nif bar_index % 2 == 0\n    array.push(a, close)\n"
              "s = array.size(a[1])\n",
              6);
  for (int bar = 0; bar < 6; ++bar) ASSERT_EQ(run.bar(), "");
  EXPECT_EQ(testing::array_test_text(*run.kept("s")), "3");  // bar 5 reads bar 4's array: 10, 12, 14
  const NameId a = run.engine().names.find("a");
  const HistoryList& history = *run.engine().store.series_history_of(a);
  ASSERT_EQ(history.size(), 6u);
  auto list = [&](std::size_t bar) { return history[bar].array().items.list_identity(); };
  EXPECT_EQ(list(0), list(1));  // bar 1 pushed nothing
  EXPECT_EQ(list(2), list(3));
  EXPECT_EQ(list(4), list(5));
  EXPECT_NE(list(1), list(2));
  EXPECT_EQ(testing::array_test_text(history[3]), "[10, 12]");
  EXPECT_EQ(testing::array_test_text(*run.kept("a")), "[10, 12, 14]");
}

// A history read only at literal offsets keeps about twice the deepest offset (a new 1000-element array per
// bar held for a thousand bars before); a read at an offset known only at run time, or by a builtin that
// reads pasts, keeps the whole history as before. The values read are the same either way.
TEST(KeptCollectionsTest, HistoriesKeepWhatTheirReadsReach) {
  struct Case {
    const char* body;
    const char* name;
    bool bounded;
    const char* expected;
  };
  const Case cases[] = {
      {"a = array.new_float(1000, close)\ns = array.size(a[1]) + array.get(a[3], 0)\n", "a", true, "s=1206"},
      {"x = close * 2\ns = x[2]\n", "x", true, "s=414"},
      {"n = 2\nx = close * 2\ns = x[n]\n", "x", false, "s=414"},
      {"x = close * 2\ns = x[2] + ta.sma(x, 2)\n", "x", false, "s=831"},
      // The per-call copies of a function's local are read as deep as the local.
      {"f(v) =>\n    y = v * 2\n    y[1]\ns = f(close) + f(open)\n", "__user_call_", true, "s=832"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    KeptRun run(c.body, 200);
    std::size_t largest = 0;
    for (int bar = 0; bar < 200; ++bar) {
      ASSERT_EQ(run.bar(), "");
      for (NameId n : run.histories_of(c.name))
        largest = std::max(largest, run.engine().store.histories[n].values.size());
    }
    EXPECT_FALSE(run.histories_of(c.name).empty());
    if (c.bounded)
      EXPECT_LE(largest, 16u);
    else
      EXPECT_EQ(largest, 200u);
    EXPECT_EQ("s=" + testing::array_test_text(*run.kept("s")), c.expected);
  }
}

// A name erased and set again over and over (a loop's variable entered anew by every pass of an outer loop)
// is listed once, so the walk over the table's names stays as long as the names it holds.
TEST(KeptCollectionsTest, ScopeListsANameOnce) {
  VariableScope scope;
  for (int pass = 0; pass < 100000; ++pass) {
    scope.set(NameId{200}, Value::number(pass));
    scope.set(static_cast<NameId>(201 + pass % 3), Value::number(pass));
    scope.erase(NameId{200});
  }
  scope.set(NameId{200}, Value::number(1));
  std::vector<NameId> walked;
  scope.for_each_name([&](NameId n) { walked.push_back(n); });
  EXPECT_LE(walked.size(), 2048u);
  // The drain reaches each name that holds a value once, in order of its first setting.
  std::vector<NameId> drained;
  scope.drain([](OptValue*, NameId) {}, [&](NameId n, OptValue& entry) {
    drained.push_back(n);
    entry.reset();
  });
  EXPECT_EQ(drained, (std::vector<NameId>{200, 201, 202, 203}));
}

// Loops nested sixteen deep, each with its own variable: the inner variables are set anew on every pass of
// the loops around them, and the bar's table of names stays small.
TEST(KeptCollectionsTest, NestedLoopsKeepTheScopeSmall) {
  std::string body;
  for (int depth = 0; depth < 16; ++depth)
    body += std::string(4 * static_cast<std::size_t>(depth), ' ') + "for i" + std::to_string(depth) + " = 0 to 1\n";
  body += std::string(64, ' ') + "s += 1\n";
  KeptRun run("s = 0\n" + body, 1);
  Engine& e = run.engine();
  ASSERT_TRUE(run_script_statements(e, e.program.statements));
  std::size_t walked = 0;
  e.store.variables.for_each_name([&](NameId) { ++walked; });
  EXPECT_LE(walked, 2048u);
  EXPECT_EQ(testing::array_test_text(*e.store.variables.find(e.names.find("s"))), "65536");
}

// The resident set of a process in KiB, the peak when `peak` is set; 0 when it cannot be read.
std::size_t resident_kib(pid_t pid, bool peak) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = peak ? "VmHWM:" : "VmRSS:";
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key)) return static_cast<std::size_t>(std::stoull(line.substr(key.size())));
  return 0;
}

// The processor time a process has used so far (user and system), 0 when it cannot be read.
std::chrono::milliseconds cpu_time(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const std::size_t name_end = text.rfind(')');
  if (name_end == std::string::npos) return std::chrono::milliseconds(0);
  std::istringstream fields(text.substr(name_end + 1));
  std::string field;
  unsigned long long ticks = 0;
  // After the name: state is field 3, utime field 14 and stime field 15.
  for (int index = 3; index <= 15 && fields >> field; ++index)
    if (index >= 14) ticks += std::stoull(field);
  return std::chrono::milliseconds(ticks * 1000 / static_cast<unsigned long long>(sysconf(_SC_CLK_TCK)));
}

// Waits until a process has used `amount` of processor time, however long a loaded machine takes to give it
// that, up to a bound far beyond any.
void wait_for_cpu_time(pid_t pid, std::chrono::milliseconds amount) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::minutes(5);
  while (cpu_time(pid) < amount && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// A hundred nested loops over one bar run 2^100 passes: the run is stopped after a few seconds of its work, and
// its memory must not have grown meanwhile, whether the loops share their variable's name or each has its own.
TEST(KeptCollectionsTest, HundredNestedLoopsStayInBoundedMemory) {
  for (const bool own_names : {false, true}) {
    std::string body = "x = 0\n";
    for (int depth = 0; depth < 100; ++depth)
      body += std::string(4 * static_cast<std::size_t>(depth), ' ') + "for i" +
              (own_names ? std::to_string(depth) : std::string()) + " = 0 to 1\n";
    body += std::string(400, ' ') + "x += 1\n";
    KeptRun run(body, 1);
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      run.bar();
      _exit(0);
    }
    // Measured in the run's own processor time: on a busy machine wall time says little of how far it got.
    wait_for_cpu_time(child, std::chrono::milliseconds(500));
    const std::size_t start = resident_kib(child, false);
    wait_for_cpu_time(child, std::chrono::milliseconds(3500));
    const std::size_t peak = resident_kib(child, true);
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the run ended by itself";
    ASSERT_GT(start, 0u);
    // The high-water mark is only brought up to date lazily: memory the allocator handed back in between can
    // leave it below the earlier resident size, which is no growth at all.
    const std::size_t growth = peak > start ? peak - start : 0;
    EXPECT_LT(growth, 100u * 1024) << (own_names ? "own names" : "one name");
  }
}

}  // namespace
}  // namespace duru
