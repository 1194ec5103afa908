// duru_inspect division FILE: the integer divisions of each analysis unit and the unit of each followed call.
#include <cstdio>

#include "analysis/division/division_analysis.hpp"
#include "syntax/script_parser.hpp"
#include "inspect_registry.hpp"

namespace {

// Parses a script, runs the division analysis on it and prints the result as plain lines. Units
// come first, numbered by their index, and the calls follow, so the unit numbers in the call lines
// refer back to the list above them.
int division_command(const std::vector<std::string>& args) {
  if (args.size() != 1) return duru::inspect::fail("usage: division FILE");
  std::string text;
  if (!duru::inspect::read_file(args[0], text)) return 1;
  auto program = duru::parse_script(text);
  if (!program) return duru::inspect::fail(program.error().to_string());
  const duru::DivisionAnalysis analysis = duru::analyze_division(*program);
  std::printf("units: %zu\n", analysis.units.size());
  for (std::size_t unit = 0; unit < analysis.units.size(); ++unit) {
    std::printf("unit %zu:", unit);
    for (duru::ExprId id : analysis.units[unit]) std::printf(" #%u", id);
    std::printf("\n");
  }
  // A key of unit 0 and call id 12 with the value 1 prints "call unit 0 #12 -> unit 1".
  for (const auto& [key, unit] : analysis.call_units) {
    std::printf("call unit %zu #%u -> unit %zu\n", key.first, key.second, unit);
  }
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("division", division_command);
