// Input calls: the default argument, the cacheable rule and the per-call-site cache.
#include "builtins/input/input_builtins.hpp"

#include <gtest/gtest.h>

#include "../../interpreter/call_harness.hpp"
#include "interpreter/bar_driver.hpp"
#include "interpreter/call_dispatcher.hpp"
#include "interpreter/chart_constants.hpp"
#include "interpreter/engine_construction.hpp"
#include "setup/builtin_library.hpp"
#include "setup/compile_entry.hpp"
#include "support/number_text.hpp"
#include "support/sha256.hpp"
#include "values/value_text.hpp"

namespace duru {
namespace {

std::string run(const std::string& body, int bars, const std::vector<std::string>& names) {
  testing::CallHarness h("//@version=5\n" + body, &builtin_library());
  return h.run_bars(bars, names);
}

TEST(InputBuiltins, DefaultArgument) {
  const std::pair<const char*, const char*> cases[] = {
      {"x = input.int(14, \"Length\")", "x=14.0"},
      {"x = input.int(title = \"Len\", 5)", "x=5.0"},
      {"x = input.int(5, defval = 7)", "x=7.0"},
      {"x = input.int(defval = 7, 5)", "x=7.0"},
      {"x = input.int(2.5)", "x=2.5"},
      {"x = input.string(\"strategy.long\")", "x=\"strategy.long\""},
      {"x = input(close)", "x=10.0"},
      {"x = input.source(close)", "x=10.0"},
      {"x = input.color(#FF0000)", "x=Color(ColorValue { rgb: #FF0000, opacity: HexByte(255) })"},
      {"x = input.string(title = \"Symbol\")", "error: input call is missing a default value"},
      {"x = input.source(title = \"Src\")", "error: input call is missing a default value"},
      {"x = input.int(undefined_f())", "error: unsupported function call: undefined_f"},
  };
  for (const auto& [body, expected] : cases) EXPECT_EQ(run(body, 1, {"x"}), expected) << body;
}

TEST(InputBuiltins, CacheableDefaultsAreEvaluatedOnce) {
  // A cached default keeps its first value; any other default is evaluated at every call.
  EXPECT_EQ(run("x = input(close)\ny = input.source(close)\n", 3, {"x", "y"}),
            "x=10.0 y=10.0 | x=11.0 y=11.0 | x=12.0 y=12.0");
  testing::CallHarness h("//@version=5\nx = input.int(3)\n", &builtin_library());
  EXPECT_EQ(h.run_bars(2, {"x"}), "x=3.0 | x=3.0");
  EXPECT_EQ(h.engine().builtin_states.get<InputCache>().values.size(), 1u);
  testing::CallHarness g("//@version=5\nx = input.float(close)\n", &builtin_library());
  EXPECT_EQ(g.run_bars(2, {"x"}), "x=10.0 | x=11.0");
  EXPECT_TRUE(g.engine().builtin_states.get<InputCache>().values.empty());
}

std::string text_of(const Value& v) {
  if (v.is_number()) return format_number(v.as_number());
  if (v.is_string()) return std::string(v.as_text());
  return debug_text(v);
}

// The named variables after each bar of a run of `source` compiled with `overrides` through the bar driver,
// where a cached input at top level is answered from its call node; with `handlers_only`, per-call profiling
// sends every call to its handler instead.
std::string run_compiled(const std::string& source, const std::vector<InputOverride>& overrides,
                         std::size_t bars, const std::vector<std::string>& names, bool handlers_only) {
  auto program = compile_script(source, CompileOptions{overrides, {}});
  if (!program) return "error: " + program.error().to_string();
  std::vector<Candle> candles;
  for (std::size_t i = 0; i < bars; ++i) {
    const double c = 10.0 + static_cast<double>(i);
    candles.push_back(Candle{1704067200000 + 60000 * static_cast<std::int64_t>(i), c, c, c, c, 100});
  }
  EvaluationServices services;
  auto engine = create_engine(std::move(*program), RunStrategySettings{}, std::move(candles), ChartBinding{},
                              "1", services);
  engine->builtin_handlers = &builtin_library();
  if (handlers_only) {
    engine->profile.emplace();
    engine->profile->call_profiling = true;
  }
  if (Status ready = init_chart_constants(*engine); !ready) return "error: " + ready.error().to_string();
  std::string out;
  for (std::size_t i = 0; i < bars; ++i) {
    Status bar = run_bar(*engine, i, engine->candles[i], engine->program.statements,
                         static_cast<double>(bars - 1), 0.0, false);
    out += i ? " |" : "";
    if (!bar) return out + " error: " + bar.error().to_string();
    for (const std::string& name : names) {
      const Value* v = engine->store.lookup_scoped_value(engine->names.intern(name));
      out += " " + name + "=" + (v ? text_of(*v) : std::string("-"));
    }
  }
  return out;
}

// An input at top level is answered from its call node once its default is cached: each site keeps its own
// value (an override's in place of the default), a site first reached on a later bar or inside a function
// still gets its own, a site whose past values are read records its value on every bar, and everything matches
// what the handler alone gives.
TEST(InputBuiltins, CachedInputsAtTopLevelKeepTheirSitesValues) {
  const std::string body =
      "f() => input.int(7)\n"
      "a = input.int(3, \"A\")\n"
      "b = input.int(4, \"B\")\n"
      "s = input.string(\"abc\")\n"
      "c = bar_index >= 2 ? input.float(2.5) : -1\n"
      "d = f() + f()\n"
      "e = input(close)\n"
      "g = str.length(input.string(\"xyz\")[1]) + input.int(9)[1]\n";
  const std::vector<std::string> names = {"a", "b", "s", "c", "d", "e", "g"};
  for (unsigned version : {5u, 6u}) {
    const std::string source = "//@version=" + std::to_string(version) + "\nindicator(\"t\")\n" + body;
    auto sites = list_input_sites(source);
    ASSERT_TRUE(sites);
    const InputSite* b_site = nullptr;
    for (const InputSite& site : *sites)
      if (site.title == "B") b_site = &site;
    ASSERT_NE(b_site, nullptr);
    const std::vector<InputOverride> overrides = {
        {sha256_hex(source), InputValue::of_number(40), b_site->call_id}};
    const std::string plain = run_compiled(source, {}, 4, names, false);
    EXPECT_EQ(plain,
              " a=3.0 b=4.0 s=abc c=-1.0 d=14.0 e=10.0 g=Na | a=3.0 b=4.0 s=abc c=-1.0 d=14.0 e=11.0 g=12.0 |"
              " a=3.0 b=4.0 s=abc c=2.5 d=14.0 e=12.0 g=12.0 | a=3.0 b=4.0 s=abc c=2.5 d=14.0 e=13.0 g=12.0")
        << "v" << version;
    EXPECT_EQ(run_compiled(source, {}, 4, names, true), plain) << "v" << version;
    const std::string overridden = run_compiled(source, overrides, 4, names, false);
    EXPECT_EQ(overridden,
              " a=3.0 b=40.0 s=abc c=-1.0 d=14.0 e=10.0 g=Na | a=3.0 b=40.0 s=abc c=-1.0 d=14.0 e=11.0 g=12.0 |"
              " a=3.0 b=40.0 s=abc c=2.5 d=14.0 e=12.0 g=12.0 | a=3.0 b=40.0 s=abc c=2.5 d=14.0 e=13.0 g=12.0")
        << "v" << version;
    EXPECT_EQ(run_compiled(source, overrides, 4, names, true), overridden) << "v" << version;
  }
}

// An assignment of a cached input at top level stores the input's value on every bar, also once its site
// keeps the value; per-call profiling, switched on between bars, still counts the call on each bar it runs.
TEST(InputBuiltins, SettledInputAssignmentsKeepStoringAndCounting) {
  testing::CallHarness h("//@version=5\nx = input.int(3)\ny = x + input.float(0.5)\n", &builtin_library());
  EXPECT_EQ(h.run_bars(4, {"x", "y"}), "x=3.0 y=3.5 | x=3.0 y=3.5 | x=3.0 y=3.5 | x=3.0 y=3.5");
  h.engine().profile.emplace();
  h.engine().profile->call_profiling = true;
  EXPECT_EQ(h.run_bars(3, {"x", "y"}), "x=3.0 y=3.5 | x=3.0 y=3.5 | x=3.0 y=3.5");
  std::string counted;
  for (const auto& [name, entry] : h.engine().profile->top_calls)
    counted += name + "=" + std::to_string(entry.count) + " ";
  EXPECT_EQ(counted, "input.float=3 input.int=3 ");
}

TEST(InputBuiltins, CacheableRule) {
  const std::pair<const char*, bool> cases[] = {
      {"14", true},           {"\"s\"", true},          {"#FF0000", true},         {"true", true},
      {"na", true},           {"strategy.long", true},  {"strategy.short", true},  {"strategy.fixed", true},
      {"strategy.direction.long", true}, {"close", false}, {"Mode.fast", false},   {"-1", false},
      {"f()", false},         {"1 + 1", false},         {"a.b", false},
  };
  for (const auto& [text, expected] : cases) {
    testing::CallHarness h("//@version=5\nx = input(" + std::string(text) + ")\n");
    const auto& call = h.engine().program.statements.back().as<Assign>().value.as<Call>();
    EXPECT_EQ(is_cacheable_input_default(*call.args[0].value), expected) << text;
  }
}

}  // namespace
}  // namespace duru
