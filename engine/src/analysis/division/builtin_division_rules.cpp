// The builtin calls whose results the division analysis can see through, by callee text and version.
#include "analysis/division/builtin_division_rules.hpp"

namespace duru::division {

BuiltinFacts builtin_division_facts(std::string_view callee, unsigned version, std::size_t argument_count) {
  using enum BuiltinFact;
  // The namespace-less math names were removed in version 5.
  const bool bare_math = version == 3 || version == 4;
  if (callee == "int") return {Arguments, Always};
  if (callee == "float" || callee == "bool") return {Arguments, Never};
  if (callee == "nz") return {Arguments, Arguments};
  if (callee == "fixnan") return {Never, Arguments};
  if (callee == "math.max" || callee == "math.min" || callee == "math.abs") return {Arguments, Arguments};
  if (bare_math && (callee == "max" || callee == "min" || callee == "abs")) return {Arguments, Arguments};
  if (callee == "math.ceil" || callee == "math.floor" || callee == "str.length") return {Arguments, Always};
  if (bare_math && (callee == "ceil" || callee == "floor")) return {Arguments, Always};
  if (callee == "math.round" || (bare_math && callee == "round")) {
    return {Arguments, argument_count == 1 ? Always : Never};
  }
  return {Never, Never};
}

}  // namespace duru::division
