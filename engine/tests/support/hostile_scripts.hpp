// Test support: scripts shaped to make the front-end passes work hard, each sized by its parameters.
#pragma once

#include <string>
#include <string_view>

namespace duru::testing {

inline std::string hostile_script_head(unsigned version = 5) {
  return "//@version=" + std::to_string(version) + "\nindicator(\"r\")\n";
}

// f{depth} returns its argument; each f{i} below returns f{i + 1}(x) + f{i + 1}(x); f0 is plotted. Without
// recursion the call tree has 2^depth leaves.
inline std::string doubling_calls_script(unsigned depth) {
  std::string text = hostile_script_head() + "f" + std::to_string(depth) + "(x) => x\n";
  for (unsigned i = depth; i-- > 0;) {
    const std::string next = "f" + std::to_string(i + 1) + "(x)";
    text += "f" + std::to_string(i) + "(x) => " + next + " + " + next + "\n";
  }
  return text + "plot(f0(close))\n";
}

// f0 .. f{functions - 1}, each calling the `calls` functions after it (fewer near the end); f0 is plotted.
inline std::string fan_out_calls_script(unsigned functions, unsigned calls) {
  std::string text = hostile_script_head();
  for (unsigned i = functions; i-- > 0;) {
    text += "f" + std::to_string(i) + "(x) => ";
    if (i + 1 == functions) text += "x";
    for (unsigned k = 1; k <= calls && i + k < functions; ++k) {
      if (k > 1) text += " + ";
      text += "f" + std::to_string(i + k) + "(x)";
    }
    text += '\n';
  }
  return text + "plot(f0(close))\n";
}

// f{levels} returns its argument; each f{i} below calls f{i + 1}, reassigns `a` `reassignments` times on one
// line and calls f{i + 1} again.
inline std::string reassigning_calls_script(unsigned levels, unsigned reassignments) {
  std::string text = hostile_script_head() + "f" + std::to_string(levels) + "(x) => x\n";
  for (unsigned i = levels; i-- > 0;) {
    const std::string next = "f" + std::to_string(i + 1) + "(x)";
    text += "f" + std::to_string(i) + "(x) =>\n    a = " + next + "\n    ";
    for (unsigned r = 0; r < reassignments; ++r) text += r ? ", a := a + 1" : "a := a + 1";
    text += "\n    a + " + next + "\n";
  }
  return text + "plot(f0(close))\n";
}

// `x = 1` continued on `lines` deeper lines, each `continuation` (such as "+ 1" or "and true").
inline std::string continued_line_script(unsigned lines, std::string_view continuation) {
  std::string text = hostile_script_head() + "x = 1\n";
  for (unsigned i = 0; i < lines; ++i) {
    text += "    ";
    text += continuation;
    text += '\n';
  }
  return text + "plot(x)\n";
}

// A switch without subject of `cases` case lines `close > i => i`.
inline std::string long_switch_script(unsigned cases) {
  std::string text = hostile_script_head() + "x = switch\n";
  for (unsigned i = 0; i < cases; ++i) {
    text += "    close > " + std::to_string(i) + " => " + std::to_string(i) + "\n";
  }
  return text + "plot(x)\n";
}

// k0 .. k{functions - 1}: each returns `depth` prefix minus signs applied to a call of the next; the last
// function returns its argument.
inline std::string deep_prefix_calls_script(unsigned functions, unsigned depth) {
  std::string text = hostile_script_head() + "k" + std::to_string(functions) + "(x) => x\n";
  for (unsigned i = functions; i-- > 0;) {
    text +=
        "k" + std::to_string(i) + "(x) => " + std::string(depth, '-') + "k" + std::to_string(i + 1) + "(x)\n";
  }
  return text + "plot(k0(close))\n";
}

// k0 .. k{functions - 1}: each body is `depth` tab-nested `if x` blocks with a call of the next innermost;
// the last function divides its argument by 2.
inline std::string deep_block_calls_script(unsigned functions, unsigned depth) {
  std::string text = hostile_script_head() + "k" + std::to_string(functions) + "(x) => x / 2\n";
  for (unsigned i = functions; i-- > 0;) {
    text += "k" + std::to_string(i) + "(x) =>\n";
    for (unsigned d = 1; d <= depth; ++d) text += std::string(d, '\t') + "if x\n";
    text += std::string(depth + 1, '\t') + "k" + std::to_string(i + 1) + "(x)\n";
  }
  return text + "plot(k0(close))\n";
}

}  // namespace duru::testing
