// Parsing a whole generated script of 5,000 lines that mixes every statement form.
#include <benchmark/benchmark.h>

#include <string>

#include "syntax/script_parser.hpp"

namespace {

// One group of 25 lines: declarations, a function, an if chain, loops, a switch, a type and an enum.
std::string script_group(int k) {
  // The group number is appended to the top-level variable, function and type names, so that the
  // groups can follow one another in one script without declaring the same name twice.
  const std::string n = std::to_string(k);
  std::string s;
  s += "// group " + n + "\n";
  s += "var float acc" + n + " = 0.0\n";
  s += "len" + n + " = input.int(14, 'Length " + n + "', minval = 1)\n";
  s += "fast" + n + " = ta.sma(close, len" + n + "), slow" + n + " = ta.ema(close, len" + n + " * 2)\n";
  s += "f" + n + "(simple int a, series float b = 1.5) =>\n";
  s += "    c = a * b + math.max(a, 2)\n";
  s += "    c > 10 ? c : -c\n";
  s += "if fast" + n + " > slow" + n + " and volume > volume[1]\n";
  s += "    acc" + n + " += f" + n + "(3, close)\n";
  s += "else if fast" + n + " < slow" + n + "\n";
  s += "    acc" + n + " -= 1\n";
  s += "else\n";
  s += "    acc" + n + " := na\n";
  s += "for i = 0 to 10 by 2\n";
  s += "    if i > 5\n";
  s += "        break\n";
  s += "    acc" + n + " += i\n";
  s += "[hi" + n + ", _, lo" + n + "] = request.security(syminfo.tickerid, 'D', [high, low, close])\n";
  s += "mode" + n + " = switch len" + n + "\n";
  s += "    14 => 'short'\n";
  s += "    28 => 'long'\n";
  s += "    => 'other'\n";
  s += "type Bar" + n + "\n";
  s += "    float price = 0.0\n";
  s += "    varip int count\n";
  return s;
}

// At least the two header lines come out, even when fewer are asked for. For 5000 lines, 199
// groups bring the count to 2 + 199 * 25 = 4977, and 23 plot lines fill the rest.
std::string generated_script(int lines) {
  std::string text = "//@version=5\nstrategy('bench', overlay = true, initial_capital = 10000)\n";
  int written = 2;
  // The step of 25 must equal the number of line breaks script_group() writes; change both
  // together, or the script's length drifts from the request.
  for (int k = 0; written + 25 <= lines; ++k, written += 25) text += script_group(k);
  while (written++ < lines) text += "plot(close)\n";
  return text;
}

void BM_ParseScript5000Lines(benchmark::State& state) {
  // Built once before the loop, so generating the text is not timed.
  const std::string text = generated_script(5000);
  for (auto _ : state) {
    auto program = duru::parse_script(text);
    if (!program) state.SkipWithError(program.error().to_string().c_str());
    // Keeps the parse from being optimized away; the result is also destroyed inside the loop, so
    // freeing it is timed.
    benchmark::DoNotOptimize(program);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseScript5000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
