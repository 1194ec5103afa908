// duru_inspect check FILE: parses a script and runs the checks that precede its first bar; "ok" or the error.
#include <cstdio>

#include "syntax/script_parser.hpp"
#include "analysis/risk_call_scope.hpp"
#include "analysis/qualifiers/qualifier_pass.hpp"
#include "inspect_registry.hpp"

namespace {

int check(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: duru_inspect check FILE\n");
    return 2;
  }
  std::string text;
  if (!duru::inspect::read_file(args[0], text)) return 1;
  auto program = duru::parse_script(text);
  if (!program) return duru::inspect::fail(program.error().to_string());
  if (program->version && *program->version >= 5) {
    auto scope = duru::check_risk_call_scope(*program);
    if (!scope) return duru::inspect::fail(scope.error().to_string());
  }
  auto table = duru::analyze_qualifiers(*program);
  if (!table) return duru::inspect::fail(table.error().to_string());
  std::printf("ok\n");
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("check", check);
