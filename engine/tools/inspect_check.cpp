// duru_inspect check FILE: runs the checks that precede a script's first bar in an offline run, in the run's
// order (the compile with its checks of the linked program, the strategy declaration, the history capacity
// plan); "ok" or the first error. The chart binding's checks are left out: there is no chart.
#include <cstdio>

#include "interpreter/name_table.hpp"
#include "requests/history_capacity.hpp"
#include "setup/compile_entry.hpp"
#include "setup/strategy_declaration_reader.hpp"
#include "inspect_registry.hpp"

namespace {

using namespace duru;

Status check_script(const std::string& text) {
  DURU_TRY_ASSIGN(Program program, compile_offline_program(text, CompileOptions{}));
  DURU_TRY(read_strategy_declaration(program));
  NameTable names;
  DURU_TRY(plan_history_capacity(program, names));
  return {};
}

int check(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::fprintf(stderr, "usage: duru_inspect check FILE\n");
    return 2;
  }
  std::string text;
  if (!inspect::read_file(args[0], text)) return 1;
  if (Status checked = check_script(text); !checked) return inspect::fail(checked.error().to_string());
  std::printf("ok\n");
  return 0;
}

}  // namespace

DURU_INSPECT_COMMAND("check", check);
