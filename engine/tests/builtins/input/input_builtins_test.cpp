// Input calls: the default argument, the cacheable rule and the per-call-site cache.
#include "builtins/input/input_builtins.hpp"

#include <gtest/gtest.h>

#include "../../interpreter/call_harness.hpp"
#include "setup/builtin_library.hpp"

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
