// Cost of the qualifier pass (and of the overload analysis) on generated scripts: a library whose helpers
// call helpers several times per level, and a long script of about 3,000 lines.
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/script_parser.hpp"
#include "analysis/qualifiers/overload_analysis.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"

namespace {

// "h" + 3 -> "h3", built by appending (GCC 12 misreports operator+ on a literal here with -Wrestrict).
std::string numbered(const char* prefix, int n) {
  std::string s(prefix);
  s += std::to_string(n);
  return s;
}

// Helper level k calls level k-1 three times, with different argument expressions.
std::string library_script(int depth) {
  std::string s = "//@version=5\nindicator(\"library\")\n";
  s += "h0(float x, int n) =>\n    a = ta.ema(x, n)\n    b = x * 2 + a\n    b\n";
  for (int k = 1; k <= depth; ++k) {
    std::string prev = numbered("h", k - 1);
    s += numbered("h", k) + "(float x, int n) =>\n";
    s += "    a = " + prev + "(x, n)\n";
    s += "    b = " + prev + "(x * 2, n) + " + prev + "(a, n)\n";
    s += "    c = b > a ? b : a\n";
    s += "    c\n";
  }
  s += "len = input.int(14)\nplot(h" + std::to_string(depth) + "(close, len))\n";
  return s;
}

// About 3,000 lines: inputs, 150 helpers in short chains that call the previous helper twice, and top-level
// code with branches and loops that calls them.
std::string long_script() {
  std::string s = "//@version=5\nindicator(\"long\")\n";
  for (int i = 0; i < 50; ++i)
    s += numbered("len", i) + " = input.int(" + std::to_string(5 + i) + ")\n";
  for (int i = 0; i < 150; ++i) {
    std::string name = numbered("f", i);
    s += name + "(float src, int len) =>\n";
    s += "    e = ta.ema(src, len)\n";
    if (i % 5 != 0) {
      std::string prev = numbered("f", i - 1);
      s += "    d = " + prev + "(src, len) - " + prev + "(e, len)\n";
    } else {
      s += "    d = src - e\n";
    }
    s += "    r = d > 0 ? d : -d\n";
    s += "    r / 2\n";
  }
  int lines = 50 + 150 * 5;
  for (int i = 0; lines < 3000; ++i) {
    std::string v = numbered("v", i);
    std::string f = numbered("f", (i * 7) % 150);
    std::string len = numbered("len", i % 50);
    s += v + " = " + f + "(close, " + len + ")\n";
    s += "var float s" + std::to_string(i) + " = 0.0\n";
    s += "if " + v + " > 0\n    s" + std::to_string(i) + " := " + v + " * 2\nelse\n    s" +
         std::to_string(i) + " := ta.sma(close, 10)\n";
    s += "for j = 0 to 3\n    s" + std::to_string(i) + " := s" + std::to_string(i) + " + j\n";
    lines += 8;
  }
  return s;
}

duru::Program parse_or_die(const std::string& text, benchmark::State& state) {
  auto program = duru::parse_script(text);
  if (!program) {
    state.SkipWithError(program.error().to_string().c_str());
    return duru::Program{};
  }
  return std::move(*program);
}

void run_pass(benchmark::State& state, const duru::Program& program, bool reuse) {
  duru::QualifierPassOptions options;
  options.reuse_inline_analyses = reuse;
  for (auto _ : state) {
    auto table = duru::analyze_qualifiers(program, options);
    if (!table) state.SkipWithError(table.error().to_string().c_str());
    benchmark::DoNotOptimize(table);
  }
}

void BM_LibraryHelpers(benchmark::State& state) {
  auto program = parse_or_die(library_script(static_cast<int>(state.range(0))), state);
  run_pass(state, program, true);
}
BENCHMARK(BM_LibraryHelpers)->DenseRange(2, 10, 2)->Arg(20)->Arg(30)->Unit(benchmark::kMillisecond);

// One analysis per call: the growth the reuse avoids (three calls per level).
void BM_LibraryHelpersWithoutReuse(benchmark::State& state) {
  auto program = parse_or_die(library_script(static_cast<int>(state.range(0))), state);
  run_pass(state, program, false);
}
BENCHMARK(BM_LibraryHelpersWithoutReuse)->DenseRange(2, 8, 2)->Unit(benchmark::kMillisecond);

void BM_LongScript(benchmark::State& state) {
  auto program = parse_or_die(long_script(), state);
  run_pass(state, program, state.range(0) != 0);
}
BENCHMARK(BM_LongScript)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The overload analysis repeats the pass in recording mode, one analysis per call and context.
void BM_LibraryOverloadAnalysis(benchmark::State& state) {
  auto program = parse_or_die(library_script(static_cast<int>(state.range(0))), state);
  for (auto _ : state) benchmark::DoNotOptimize(duru::resolve_overloads(program));
}
BENCHMARK(BM_LibraryOverloadAnalysis)->DenseRange(2, 8, 2)->Unit(benchmark::kMillisecond);

void BM_LongScriptOverloadAnalysis(benchmark::State& state) {
  auto program = parse_or_die(long_script(), state);
  for (auto _ : state) benchmark::DoNotOptimize(duru::resolve_overloads(program));
}
BENCHMARK(BM_LongScriptOverloadAnalysis)->Unit(benchmark::kMillisecond);

}  // namespace
